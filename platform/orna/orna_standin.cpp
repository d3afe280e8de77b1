// Host stand-in of the neural-network runtime liborna.so: every function the
// adapter resolves exists; those the adapter calls work on a small model
// format of our own and run the model's network for real, deterministically.
// The rest return 0 or null. Test hooks: a call trace (kept only while a test
// asks for it), live-object counts, failure injection per function and
// read-back of the uploaded inputs.
//
// Model file (text; '#' starts a comment; blank-separated tokens):
//   ornamodel 1
//   input  <name> <batch> <height> <width> <channels> <type> <scale> <zeroPoint>
//   output <name> <batch> <height> <width> <channels> <type> <scale> <zeroPoint> <op> <args...>
// Types: f32 (runtime code 0), i32 (1), u8 (2), f16 (3), i16 (4). A stored
// value q means the real value scale * (q - zeroPoint). Output ops, on real
// values:
//   const <v>            every element is v
//   maskdiff <a> <b> <m> <k>
//                        (a - b) * (k - m), elementwise; a and b have the
//                        output's shape, m its batch, height and width with
//                        one channel or as many as the output
// Integer outputs store round(real / scale) + zeroPoint (ties away from zero)
// saturated to the type; float outputs store real / scale + zeroPoint.

#pragma GCC visibility push(default)
#include "orna_api.h"
#include "orna_standin.h"
#pragma GCC visibility pop

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

enum ElemType { T_F32 = 0, T_I32 = 1, T_U8 = 2, T_F16 = 3, T_I16 = 4 };

int elemBytes(int type) {
    switch (type) {
        case T_U8: return 1;
        case T_F16:
        case T_I16: return 2;
        case T_F32:
        case T_I32: return 4;
        default: return 0;
    }
}

bool typeFromName(const std::string &s, int *type) {
    static const std::map<std::string, int> names = {
        {"f32", T_F32}, {"i32", T_I32}, {"u8", T_U8}, {"f16", T_F16}, {"i16", T_I16}};
    auto it = names.find(s);
    if (it == names.end()) return false;
    *type = it->second;
    return true;
}

uint16_t floatToHalf(float f) {
    uint32_t x;
    memcpy(&x, &f, 4);
    uint32_t sign = (x >> 16) & 0x8000u;
    uint32_t a = x & 0x7fffffffu;
    if (a >= 0x7f800000u) return static_cast<uint16_t>(sign | (a > 0x7f800000u ? 0x7e00u : 0x7c00u));
    if (a >= 0x477ff000u) return static_cast<uint16_t>(sign | 0x7c00u);  // 65520 and up
    if (a < 0x38800000u) {                                               // half subnormal
        float af;
        memcpy(&af, &a, 4);
        return static_cast<uint16_t>(sign | static_cast<uint32_t>(std::nearbyint(af * 16777216.0f)));
    }
    uint32_t h = ((((a >> 23) - 127 + 15) << 10) | ((a & 0x7fffffu) >> 13));
    uint32_t rem = a & 0x1fffu;
    if (rem > 0x1000u || (rem == 0x1000u && (h & 1u))) ++h;
    return static_cast<uint16_t>(sign | h);
}

float halfToFloat(uint16_t h) {
    int exp = (h >> 10) & 0x1f;
    uint32_t mant = h & 0x3ffu;
    float v;
    if (exp == 0) v = std::ldexp(static_cast<float>(mant), -24);
    else if (exp == 31) v = mant ? NAN : INFINITY;
    else v = std::ldexp(static_cast<float>(mant | 0x400u), exp - 25);
    return (h & 0x8000u) ? -v : v;
}

template <class T> T saturate(double v) {
    double lo = static_cast<double>(std::numeric_limits<T>::lowest());
    double hi = static_cast<double>(std::numeric_limits<T>::max());
    if (std::isnan(v)) return 0;
    return static_cast<T>(std::min(hi, std::max(lo, v)));
}

struct NodeDesc {
    std::string name;
    int32_t batch = 0, height = 0, width = 0, channel = 0;
    int type = T_U8;
    float scale = 1.0f;
    int32_t zeroPoint = 0;
    // outputs only
    std::string op;
    double value = 0;                // const
    int a = -1, b = -1, m = -1;      // maskdiff: input indexes
    double k = 0;

    int64_t elements() const { return int64_t(batch) * height * width * channel; }
};

struct Model {
    std::vector<NodeDesc> inputs, outputs;
};

}  // namespace

struct OrnaTensorObj {
    int32_t batch, height, width, channel, format, type;
    float scale = 1.0f;
    int32_t zeroPoint = 0;
    std::vector<uint8_t> data;
    int64_t elements() const { return int64_t(batch) * height * width * channel; }
};

struct OrnaSessionObj {
    OrnaNetObj *net = nullptr;
    std::shared_ptr<const Model> model;
    std::vector<std::unique_ptr<OrnaTensorObj>> inputs, outputs;
};

struct OrnaNetObj {
    std::shared_ptr<const Model> model;
    std::vector<OrnaSessionObj *> sessions;
};

namespace {

std::mutex gMutex;
bool gRecordTrace = false;
std::vector<std::string> gTrace;
std::set<OrnaNetObj *> gNets;
std::vector<OrnaSessionObj *> gSessions;  // in creation order
std::set<OrnaTensorObj *> gHostTensors;
std::set<const OrnaTensorObj *> gSessionTensors;

struct Failure {
    int32_t code;
    int32_t skip;
};
std::map<std::string, Failure> gFailures;

#define ORNA_NAME_STRING(ret, name, params) #name,
const char *const kNames[] = {ORNA_FUNCTION_LIST(ORNA_NAME_STRING)};
#undef ORNA_NAME_STRING

// Records the call and tells whether an injected failure hits it. Called with
// the lock held.
bool enter(const char *name, std::initializer_list<int64_t> ints = {}) {
    if (gRecordTrace) {
        std::string line = name;
        for (int64_t v : ints) line += " " + std::to_string(v);
        gTrace.push_back(line);
    }
    auto it = gFailures.find(name);
    if (it == gFailures.end()) return false;
    if (it->second.skip > 0) {
        --it->second.skip;
        return false;
    }
    return true;
}

int32_t injectedCode(const char *name) { return gFailures[name].code; }

bool liveNet(OrnaNet n) { return n && gNets.count(n); }
bool liveSession(OrnaSession s) {
    return s && std::find(gSessions.begin(), gSessions.end(), s) != gSessions.end();
}
bool liveTensor(const OrnaTensorObj *t) {
    return t && (gHostTensors.count(const_cast<OrnaTensorObj *>(t)) || gSessionTensors.count(t));
}

// Bytes of a tensor of these dimensions; false for a dimension below 1, an
// unknown type or more than 2^30 bytes. Each partial product is tested, so
// no product of the factors can overflow.
bool tensorBytes(int32_t b, int32_t h, int32_t w, int32_t c, int type, int64_t *bytes) {
    constexpr int64_t kMaxBytes = int64_t(1) << 30;
    int64_t n = elemBytes(type);
    if (n == 0) return false;
    for (int32_t f : {b, h, w, c}) {
        if (f <= 0) return false;
        n *= f;  // both factors below 2^31
        if (n > kMaxBytes) return false;
    }
    *bytes = n;
    return true;
}

std::unique_ptr<OrnaTensorObj> makeTensor(int32_t b, int32_t h, int32_t w, int32_t c, int32_t format,
                                          int32_t type) {
    int64_t bytes = 0;
    if (!tensorBytes(b, h, w, c, type, &bytes)) return nullptr;
    auto t = std::make_unique<OrnaTensorObj>();
    t->batch = b;
    t->height = h;
    t->width = w;
    t->channel = c;
    t->format = format;
    t->type = type;
    t->data.assign(static_cast<size_t>(bytes), 0);
    return t;
}

double loadReal(const OrnaTensorObj &t, int64_t i) {
    const uint8_t *p = t.data.data() + i * elemBytes(t.type);
    double q;
    switch (t.type) {
        case T_U8: q = *p; break;
        case T_I16: { int16_t v; memcpy(&v, p, 2); q = v; break; }
        case T_I32: { int32_t v; memcpy(&v, p, 4); q = v; break; }
        case T_F16: { uint16_t v; memcpy(&v, p, 2); q = halfToFloat(v); break; }
        default: { float v; memcpy(&v, p, 4); q = v; break; }
    }
    return double(t.scale) * (q - t.zeroPoint);
}

void storeReal(OrnaTensorObj &t, int64_t i, double real) {
    uint8_t *p = t.data.data() + i * elemBytes(t.type);
    double q = real / t.scale;
    if (t.type == T_F32 || t.type == T_F16) {
        float f = static_cast<float>(q + t.zeroPoint);
        if (t.type == T_F32) {
            memcpy(p, &f, 4);
        } else {
            uint16_t h = floatToHalf(f);
            memcpy(p, &h, 2);
        }
        return;
    }
    q = std::round(q) + t.zeroPoint;  // std::round: ties away from zero
    switch (t.type) {
        case T_U8: *p = saturate<uint8_t>(q); break;
        case T_I16: { int16_t v = saturate<int16_t>(q); memcpy(p, &v, 2); break; }
        default: { int32_t v = saturate<int32_t>(q); memcpy(p, &v, 4); break; }
    }
}

bool readDims(std::istringstream &in, NodeDesc *d) {
    std::string type;
    if (!(in >> d->name >> d->batch >> d->height >> d->width >> d->channel >> type >> d->scale >>
          d->zeroPoint))
        return false;
    if (!typeFromName(type, &d->type)) return false;
    if (!std::isfinite(d->scale) || d->scale == 0.0f) return false;
    int64_t bytes = 0;
    return tensorBytes(d->batch, d->height, d->width, d->channel, d->type, &bytes);
}

int findInput(const Model &m, const std::string &name) {
    for (size_t i = 0; i < m.inputs.size(); ++i)
        if (m.inputs[i].name == name) return static_cast<int>(i);
    return -1;
}

bool sameMap(const NodeDesc &x, const NodeDesc &y) {
    return x.batch == y.batch && x.height == y.height && x.width == y.width;
}

bool readOp(std::istringstream &in, const Model &m, NodeDesc *d) {
    if (!(in >> d->op)) return false;
    if (d->op == "const") return static_cast<bool>(in >> d->value) && std::isfinite(d->value);
    if (d->op != "maskdiff") return false;
    std::string a, b, mk;
    if (!(in >> a >> b >> mk >> d->k) || !std::isfinite(d->k)) return false;
    d->a = findInput(m, a);
    d->b = findInput(m, b);
    d->m = findInput(m, mk);
    if (d->a < 0 || d->b < 0 || d->m < 0) return false;
    const NodeDesc &na = m.inputs[d->a], &nb = m.inputs[d->b], &nm = m.inputs[d->m];
    return sameMap(na, *d) && na.channel == d->channel && sameMap(nb, *d) &&
           nb.channel == d->channel && sameMap(nm, *d) &&
           (nm.channel == 1 || nm.channel == d->channel);
}

int32_t parseModel(const std::string &text, Model *model) {
    std::istringstream lines(text);
    std::string line;
    bool header = false;
    while (std::getline(lines, line)) {
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream in(line);
        std::string kind;
        if (!(in >> kind)) continue;
        if (!header) {
            int version = 0;
            if (kind != "ornamodel" || !(in >> version) || version != 1) return ORNA_STANDIN_ERR_MODEL;
            header = true;
        } else if (kind == "input") {
            NodeDesc d;
            if (!readDims(in, &d) || findInput(*model, d.name) >= 0 || !model->outputs.empty())
                return ORNA_STANDIN_ERR_MODEL;
            model->inputs.push_back(d);
        } else if (kind == "output") {
            NodeDesc d;
            if (!readDims(in, &d) || !readOp(in, *model, &d)) return ORNA_STANDIN_ERR_MODEL;
            for (auto &o : model->outputs)
                if (o.name == d.name) return ORNA_STANDIN_ERR_MODEL;
            model->outputs.push_back(d);
        } else {
            return ORNA_STANDIN_ERR_MODEL;
        }
        std::string extra;
        if (in >> extra) return ORNA_STANDIN_ERR_MODEL;
    }
    return header && !model->outputs.empty() ? 0 : ORNA_STANDIN_ERR_MODEL;
}

std::unique_ptr<OrnaTensorObj> sessionTensor(const NodeDesc &d) {
    auto t = makeTensor(d.batch, d.height, d.width, d.channel, 1, d.type);
    t->scale = d.scale;
    t->zeroPoint = d.zeroPoint;
    gSessionTensors.insert(t.get());
    return t;
}

void dropSession(OrnaSessionObj *s) {
    for (auto &t : s->inputs) gSessionTensors.erase(t.get());
    for (auto &t : s->outputs) gSessionTensors.erase(t.get());
    gSessions.erase(std::find(gSessions.begin(), gSessions.end(), s));
    auto &own = s->net->sessions;
    own.erase(std::find(own.begin(), own.end(), s));
    delete s;
}

void runSession(OrnaSessionObj &s) {
    const Model &m = *s.model;
    for (size_t o = 0; o < m.outputs.size(); ++o) {
        const NodeDesc &d = m.outputs[o];
        OrnaTensorObj &out = *s.outputs[o];
        int64_t n = out.elements();
        if (d.op == "const") {
            for (int64_t i = 0; i < n; ++i) storeReal(out, i, d.value);
            continue;
        }
        const OrnaTensorObj &a = *s.inputs[d.a], &b = *s.inputs[d.b], &mk = *s.inputs[d.m];
        int32_t c = out.channel;
        bool perChannel = mk.channel == c;
        for (int64_t i = 0; i < n; ++i) {
            int64_t mi = perChannel ? i : i / c;
            storeReal(out, i, (loadReal(a, i) - loadReal(b, i)) * (d.k - loadReal(mk, mi)));
        }
    }
}

int32_t copyData(OrnaTensorObj *dst, const OrnaTensorObj *src) {
    if (!liveTensor(dst) || !liveTensor(src)) return ORNA_STANDIN_ERR_ARG;
    if (dst->type != src->type || dst->batch != src->batch || dst->height != src->height ||
        dst->width != src->width || dst->channel != src->channel)
        return ORNA_STANDIN_ERR_SHAPE;
    dst->data = src->data;
    return 0;
}

OrnaTensor findNode(OrnaSession s, const char *name, bool input) {
    if (!liveSession(s) || !name) return nullptr;
    const auto &descs = input ? s->model->inputs : s->model->outputs;
    const auto &tensors = input ? s->inputs : s->outputs;
    for (size_t i = 0; i < descs.size(); ++i)
        if (descs[i].name == name) return tensors[i].get();
    return nullptr;
}

using Lock = std::lock_guard<std::mutex>;

}  // namespace

// Helpers for the functions that only exist: record, then 0 or null.
#define ORNA_INERT(name, ...)                               \
    Lock lock(gMutex);                                      \
    if (enter(#name, {__VA_ARGS__})) return injectedCode(#name); \
    return 0
#define ORNA_INERT_PTR(name, ...) \
    Lock lock(gMutex);            \
    enter(#name, {__VA_ARGS__});  \
    return nullptr

extern "C" {

const char *ornaGetVersion(void) { ORNA_INERT_PTR(ornaGetVersion); }
int32_t ornaCheckVersion(const char *) { ORNA_INERT(ornaCheckVersion); }
int32_t ornaBuildOpenclKernels(const char *) { ORNA_INERT(ornaBuildOpenclKernels); }

OrnaNet ornaNetCreate(void) {
    Lock lock(gMutex);
    if (enter("ornaNetCreate")) return nullptr;
    OrnaNet n = new OrnaNetObj;
    gNets.insert(n);
    return n;
}

void ornaNetDestroy(OrnaNet net) {
    Lock lock(gMutex);
    enter("ornaNetDestroy");
    if (!liveNet(net)) return;
    while (!net->sessions.empty()) dropSession(net->sessions.back());
    gNets.erase(net);
    delete net;
}

#define ORNA_NET_SETTER(name)                              \
    int32_t name(OrnaNet net, int32_t v) {                  \
        Lock lock(gMutex);                                 \
        if (enter(#name, {v})) return injectedCode(#name); \
        return liveNet(net) ? 0 : ORNA_STANDIN_ERR_ARG;    \
    }
ORNA_NET_SETTER(ornaNetSetInferenceType)
ORNA_NET_SETTER(ornaNetSetPowerMode)
ORNA_NET_SETTER(ornaNetSetFrequencyHint)
#undef ORNA_NET_SETTER

int32_t ornaNetSetThreadsNum(OrnaNet, int32_t v) { ORNA_INERT(ornaNetSetThreadsNum, v); }
int32_t ornaNetSetGpuFloat16(OrnaNet, int32_t v) { ORNA_INERT(ornaNetSetGpuFloat16, v); }
int32_t ornaNetSetTuningGpuKernels(OrnaNet, int32_t v) { ORNA_INERT(ornaNetSetTuningGpuKernels, v); }
int32_t ornaNetSetPathToSaveTunedModel(OrnaNet, const char *) {
    ORNA_INERT(ornaNetSetPathToSaveTunedModel);
}
int32_t ornaNetLoadModelFromMemory(OrnaNet, const void *, int64_t size) {
    ORNA_INERT(ornaNetLoadModelFromMemory, size);
}

int32_t ornaNetLoadModelFromPath(OrnaNet net, const char *path) {
    Lock lock(gMutex);
    if (enter("ornaNetLoadModelFromPath")) return injectedCode("ornaNetLoadModelFromPath");
    if (!liveNet(net) || !path) return ORNA_STANDIN_ERR_ARG;
    std::ifstream f(path, std::ios::binary);
    if (!f) return ORNA_STANDIN_ERR_FILE;
    std::string text;
    char buf[4096];
    while (f.read(buf, sizeof buf) || f.gcount() > 0) {
        text.append(buf, static_cast<size_t>(f.gcount()));
        if (text.size() > (1u << 20)) return ORNA_STANDIN_ERR_MODEL;
    }
    auto model = std::make_shared<Model>();
    int32_t r = parseModel(text, model.get());
    if (r != 0) return r;
    net->model = model;
    return 0;
}

int32_t ornaNetUnloadModel(OrnaNet net) {
    Lock lock(gMutex);
    if (enter("ornaNetUnloadModel")) return injectedCode("ornaNetUnloadModel");
    if (!liveNet(net)) return ORNA_STANDIN_ERR_ARG;
    if (!net->model) return ORNA_STANDIN_ERR_STATE;
    net->model.reset();  // sessions keep their own reference
    return 0;
}

OrnaSession ornaNetCreateSession(OrnaNet net, const char *) {
    Lock lock(gMutex);
    if (enter("ornaNetCreateSession")) return nullptr;
    if (!liveNet(net) || !net->model) return nullptr;
    auto s = new OrnaSessionObj;
    s->net = net;
    s->model = net->model;
    for (auto &d : s->model->inputs) s->inputs.push_back(sessionTensor(d));
    for (auto &d : s->model->outputs) s->outputs.push_back(sessionTensor(d));
    net->sessions.push_back(s);
    gSessions.push_back(s);
    return s;
}

OrnaSession ornaNetGetSession(OrnaNet, int32_t index) { ORNA_INERT_PTR(ornaNetGetSession, index); }

void ornaNetReleaseSession(OrnaNet net, OrnaSession session) {
    Lock lock(gMutex);
    enter("ornaNetReleaseSession");
    if (liveNet(net) && liveSession(session) && session->net == net) dropSession(session);
}

const char *ornaNetGetInfoString(OrnaNet) { ORNA_INERT_PTR(ornaNetGetInfoString); }
OrnaSession ornaSessionClone(OrnaSession) { ORNA_INERT_PTR(ornaSessionClone); }

int32_t ornaSessionWarmup(OrnaSession session) {
    Lock lock(gMutex);
    if (enter("ornaSessionWarmup")) return injectedCode("ornaSessionWarmup");
    return liveSession(session) ? 0 : ORNA_STANDIN_ERR_ARG;
}

int32_t ornaSessionCooldown(OrnaSession session) {
    Lock lock(gMutex);
    if (enter("ornaSessionCooldown")) return injectedCode("ornaSessionCooldown");
    return liveSession(session) ? 0 : ORNA_STANDIN_ERR_ARG;
}

int32_t ornaSessionRun(OrnaSession session) {
    Lock lock(gMutex);
    if (enter("ornaSessionRun")) return injectedCode("ornaSessionRun");
    if (!liveSession(session)) return ORNA_STANDIN_ERR_ARG;
    runSession(*session);
    return 0;
}

OrnaTensor ornaSessionGetInputTensor(OrnaSession session, const char *name) {
    Lock lock(gMutex);
    if (enter("ornaSessionGetInputTensor")) return nullptr;
    return findNode(session, name, true);
}

OrnaTensor ornaSessionGetOutputTensor(OrnaSession session, const char *name) {
    Lock lock(gMutex);
    if (enter("ornaSessionGetOutputTensor")) return nullptr;
    return findNode(session, name, false);
}

OrnaTensor ornaSessionGetInputTensorByIndex(OrnaSession, int32_t index) {
    ORNA_INERT_PTR(ornaSessionGetInputTensorByIndex, index);
}
OrnaTensor ornaSessionGetOutputTensorByIndex(OrnaSession, int32_t index) {
    ORNA_INERT_PTR(ornaSessionGetOutputTensorByIndex, index);
}
int32_t ornaSessionGetNumInputs(OrnaSession) { ORNA_INERT(ornaSessionGetNumInputs); }
int32_t ornaSessionGetNumOutputs(OrnaSession) { ORNA_INERT(ornaSessionGetNumOutputs); }

OrnaTensor ornaTensorCreate(int32_t batch, int32_t height, int32_t width, int32_t channel,
                            int32_t format, int32_t type, int32_t allocate) {
    Lock lock(gMutex);
    if (enter("ornaTensorCreate", {batch, height, width, channel, format, type, allocate}))
        return nullptr;
    OrnaTensor t = makeTensor(batch, height, width, channel, format, type).release();
    if (t) gHostTensors.insert(t);
    return t;
}

OrnaTensor ornaTensorCreateIon(int32_t batch, int32_t height, int32_t width, int32_t channel,
                               int32_t format, int32_t type) {
    Lock lock(gMutex);
    if (enter("ornaTensorCreateIon", {batch, height, width, channel, format, type})) return nullptr;
    OrnaTensor t = makeTensor(batch, height, width, channel, format, type).release();
    if (t) gHostTensors.insert(t);
    return t;
}

void ornaTensorDestroy(OrnaTensor tensor) {
    Lock lock(gMutex);
    enter("ornaTensorDestroy");
    // Session tensors belong to their session.
    if (tensor && gHostTensors.erase(tensor)) delete tensor;
}

int32_t ornaTensorUpload(OrnaTensor sessionTensor, OrnaTensor hostTensor) {
    Lock lock(gMutex);
    if (enter("ornaTensorUpload")) return injectedCode("ornaTensorUpload");
    return copyData(sessionTensor, hostTensor);
}

int32_t ornaTensorDownload(OrnaTensor sessionTensor, OrnaTensor hostTensor) {
    Lock lock(gMutex);
    if (enter("ornaTensorDownload")) return injectedCode("ornaTensorDownload");
    return copyData(hostTensor, sessionTensor);
}

int32_t ornaTensorSetFormat(OrnaTensor, int32_t v) { ORNA_INERT(ornaTensorSetFormat, v); }
int32_t ornaTensorSetType(OrnaTensor, int32_t v) { ORNA_INERT(ornaTensorSetType, v); }
int32_t ornaTensorSetShape(OrnaTensor, int32_t b, int32_t h, int32_t w, int32_t c) {
    ORNA_INERT(ornaTensorSetShape, b, h, w, c);
}
int32_t ornaTensorInferStride(OrnaTensor) { ORNA_INERT(ornaTensorInferStride); }
int32_t ornaTensorSetHostBuffer(OrnaTensor, void *) { ORNA_INERT(ornaTensorSetHostBuffer); }

void *ornaTensorGetHostBuffer(OrnaTensor tensor) {
    Lock lock(gMutex);
    if (enter("ornaTensorGetHostBuffer")) return nullptr;
    return liveTensor(tensor) ? tensor->data.data() : nullptr;
}

int32_t ornaTensorGetFormat(OrnaTensor) { ORNA_INERT(ornaTensorGetFormat); }

// Getters the adapter reads: the tensor's own value, 0 for a bad handle.
#define ORNA_TENSOR_GETTER(name, expr)                     \
    int32_t name(OrnaTensor t) {                            \
        Lock lock(gMutex);                                 \
        if (enter(#name)) return injectedCode(#name);      \
        return liveTensor(t) ? static_cast<int32_t>(expr) : 0; \
    }
ORNA_TENSOR_GETTER(ornaTensorGetType, t->type)
ORNA_TENSOR_GETTER(ornaTensorGetSizeInBytes, t->data.size())
ORNA_TENSOR_GETTER(ornaTensorGetBatch, t->batch)
ORNA_TENSOR_GETTER(ornaTensorGetChannel, t->channel)
ORNA_TENSOR_GETTER(ornaTensorGetHeight, t->height)
ORNA_TENSOR_GETTER(ornaTensorGetWidth, t->width)
#undef ORNA_TENSOR_GETTER

int32_t ornaTensorGetSizeInElements(OrnaTensor) { ORNA_INERT(ornaTensorGetSizeInElements); }
int32_t ornaTensorGetElementBytes(OrnaTensor) { ORNA_INERT(ornaTensorGetElementBytes); }
int32_t ornaTensorGetBatchStride(OrnaTensor) { ORNA_INERT(ornaTensorGetBatchStride); }
int32_t ornaTensorGetChannelStride(OrnaTensor) { ORNA_INERT(ornaTensorGetChannelStride); }
int32_t ornaTensorGetHeightStride(OrnaTensor) { ORNA_INERT(ornaTensorGetHeightStride); }
int32_t ornaTensorGetWidthStride(OrnaTensor) { ORNA_INERT(ornaTensorGetWidthStride); }

int32_t ornaTensorGetScale(OrnaTensor tensor, float *scale) {
    Lock lock(gMutex);
    if (enter("ornaTensorGetScale")) return injectedCode("ornaTensorGetScale");
    if (!liveTensor(tensor) || !scale) return ORNA_STANDIN_ERR_ARG;
    *scale = tensor->scale;
    return 0;
}

int32_t ornaTensorGetZeroPoint(OrnaTensor tensor, int32_t *zeroPoint) {
    Lock lock(gMutex);
    if (enter("ornaTensorGetZeroPoint")) return injectedCode("ornaTensorGetZeroPoint");
    if (!liveTensor(tensor) || !zeroPoint) return ORNA_STANDIN_ERR_ARG;
    *zeroPoint = tensor->zeroPoint;
    return 0;
}

int32_t ornaPlatformInit(void) { ORNA_INERT(ornaPlatformInit); }
int32_t ornaPlatformUninit(void) { ORNA_INERT(ornaPlatformUninit); }
int32_t ornaNetSetAllocateOutput(OrnaNet, int32_t v) { ORNA_INERT(ornaNetSetAllocateOutput, v); }
int32_t ornaTensorSetHostBufferIon(OrnaTensor, int32_t fd, void *) {
    ORNA_INERT(ornaTensorSetHostBufferIon, fd);
}
#ifndef ORNA_STANDIN_WITHOUT_ION_DESCRIPTOR
int32_t ornaTensorGetIonDescriptor(OrnaTensor) { ORNA_INERT(ornaTensorGetIonDescriptor); }
#endif
int32_t ornaNetSetRuntimeSharedBuffer(OrnaNet, void *, int64_t size) {
    ORNA_INERT(ornaNetSetRuntimeSharedBuffer, size);
}
int32_t ornaNetSetMemoryPoolBuffer(OrnaNet, void *, int64_t size) {
    ORNA_INERT(ornaNetSetMemoryPoolBuffer, size);
}
int32_t ornaNetSetForwardPowerModeValid(OrnaNet, int32_t v) {
    ORNA_INERT(ornaNetSetForwardPowerModeValid, v);
}

// ---- test hooks ----

void ornaTestReset(void) {
    Lock lock(gMutex);
    gTrace.clear();
    gFailures.clear();
}

void ornaTestRecordTrace(int on) {
    Lock lock(gMutex);
    gRecordTrace = on != 0;
    if (!gRecordTrace) std::vector<std::string>().swap(gTrace);
}

size_t ornaTestTraceCount(void) {
    Lock lock(gMutex);
    return gTrace.size();
}

int ornaTestTraceLine(size_t i, char *text, size_t cap) {
    Lock lock(gMutex);
    if (i >= gTrace.size()) return -1;
    if (text && cap) {
        size_t n = std::min(cap - 1, gTrace[i].size());
        memcpy(text, gTrace[i].data(), n);
        text[n] = '\0';
    }
    return 0;
}

long ornaTestLiveNets(void) {
    Lock lock(gMutex);
    return static_cast<long>(gNets.size());
}

long ornaTestLiveSessions(void) {
    Lock lock(gMutex);
    return static_cast<long>(gSessions.size());
}

long ornaTestLiveTensors(void) {
    Lock lock(gMutex);
    return static_cast<long>(gHostTensors.size());
}

int ornaTestFail(const char *function, int32_t code, int32_t skip) {
    Lock lock(gMutex);
    if (!function) return -1;
    for (const char *n : kNames)
        if (strcmp(n, function) == 0) {
            gFailures[n] = Failure{code, skip < 0 ? 0 : skip};
            return 0;
        }
    return -1;
}

long ornaTestReadInput(const char *name, void *dst, size_t cap) {
    Lock lock(gMutex);
    if (gSessions.empty() || !name) return -1;
    OrnaTensor t = findNode(gSessions.back(), name, true);
    if (!t) return -1;
    size_t n = std::min(cap, t->data.size());
    if (n) memcpy(dst, t->data.data(), n);
    return static_cast<long>(n);
}

}  // extern "C"
