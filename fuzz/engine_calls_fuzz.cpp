// Call sequences on the engine's exported functions: create, set and get
// parameters, set the debug level, init, process, abort, uninit, destroy
// and get the version, in any order on two handles, over configurations and
// runtime stand-in models written from the input into a directory of this
// process (the samples, truncated, garbage, mutated, missing, or models of
// odd tensor shapes), with properties switched and failures injected into
// the runtime and the memory pool. What must hold, besides no access outside
// memory, no undefined behaviour and no leak (the sanitizer's leak check):
//   - every function answers within its documented set, and as the engine's
//     states say it must (init 0 or 2 once, 6 after; a frame on an engine
//     that is not ready is the bypass copy and -1; force-close answers 0);
//   - the samples, unspoilt and with nothing injected, always make a ready
//     engine;
//   - get-parameter writes nothing; destroy clears the handle;
//   - once both handles are destroyed, no runtime net, session or tensor
//     and no memory-pool block is left alive.
#include <string>

#include "fuzz_images.h"
#include "orna_standin.h"
#include "zentu/zentu_lumora.h"

namespace {

using zfuzz::ByteReader;

zfuzz::ScratchDir *gDir = nullptr;
void *gPool = nullptr;
std::string gSample256, gSample512, gSampleConfig;
std::string gSmall;  // the 256 sample at 32 x 32: the same network, far cheaper to run

std::string readText(const std::string &path) {
    std::string out;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        fclose(f);
    }
    return out;
}

void writeText(const std::string &name, const std::string &text) { gDir->write(name, text.data(), text.size()); }

const char *const kTypes[] = {"u8", "f32", "i32", "f16", "i16", "u16", "x"};
const int32_t kDims[] = {256, 1, 2, 3, 4, 16, 255, 257, 512, 0, -1, 1024};
const int32_t kChannels[] = {3, 1, 2, 4, 0, 5};

// A model of the stand-in's text format with fuzzed shapes: the three inputs
// the sample configuration names (or others), one or more outputs.
std::string oddModel(ByteReader &in) {
    auto dims = [&in](int32_t channels) {
        const int32_t b = in.below(4) == 3 ? in.pick(kDims) : 1;
        const int32_t hw = in.pick(kDims);
        const int32_t h = in.below(4) == 3 ? in.pick(kDims) : hw, w = in.below(4) == 3 ? in.pick(kDims) : hw;
        const int32_t c = in.below(4) == 3 ? in.pick(kChannels) : channels;
        const char *type = in.below(4) == 3 ? in.pick(kTypes) : "u8";
        return std::to_string(b) + " " + std::to_string(h) + " " + std::to_string(w) + " " + std::to_string(c) + " " +
               type;
    };
    std::string t = "ornamodel 1\n";
    const char *names[] = {"source", "bokeh", "matte_inv", "extra"};
    const uint32_t inputs = in.below(8) == 7 ? in.below(5) : 3;
    for (uint32_t i = 0; i < inputs; ++i)
        t += std::string("input ") + names[i] + " " + dims(i == 2 ? 1 : 3) + " 1 0\n";
    const uint32_t outputs = in.below(4) == 3 ? in.below(3) : 1;
    for (uint32_t o = 0; o < outputs; ++o) {
        t += "output residual" + std::string(o ? std::to_string(o) : "") + " " + dims(3) + " " +
             (in.flag() ? "510 128" : "1 0") + " ";
        t += in.flag() ? "maskdiff source bokeh matte_inv 255\n" : "const " + std::to_string(in.range(-300, 300)) + "\n";
    }
    return t;
}

// One model file: the sample, truncated, garbage, one token replaced, of
// odd shapes, or missing.
void writeModel(ByteReader &in, const std::string &name, const std::string &sample) {
    switch (in.below(8)) {
    case 0: case 1: case 2: writeText(name, sample); break;
    case 3: writeText(name, sample.substr(0, in.below(static_cast<uint32_t>(sample.size())))); break;
    case 4: {
        const std::vector<uint8_t> junk = in.bytes(in.below(64));
        gDir->write(name, junk.data(), junk.size());
        break;
    }
    case 5: {
        // One whitespace-separated token of a data line replaced.
        std::string t = sample;
        const size_t at = t.find("input", in.below(static_cast<uint32_t>(t.size())));
        if (at != std::string::npos) {
            const size_t s = t.find(' ', at + 6 + in.below(20));
            const size_t e = s == std::string::npos ? s : t.find(' ', s + 1);
            if (e != std::string::npos) t.replace(s + 1, e - s - 1, std::to_string(in.pick(kDims)));
        }
        writeText(name, t);
        break;
    }
    case 6: writeText(name, oddModel(in)); break;
    default: gDir->remove(name); break;
    }
}

// The configuration: the sample, with one member replaced, truncated,
// garbage, naming a raw tensor file (which may be missing or short), or
// missing.
bool writeConfig(ByteReader &in) {
    const uint32_t v = in.below(8);
    std::string cfg = gSampleConfig;
    switch (v) {
    case 0: case 1: case 2: break;
    case 3: {
        static const char *const kMembers[] = {"\"modelNames\"", "\"iNodeNames\"", "\"outputScales\"",
                                               "\"outputZeps\"", "\"iouThres\"", "\"matThres\"",
                                               "\"borderResolution\"", "\"networkRuntime\""};
        static const char *const kValues[] = {"[]", "\"x\"", "[\"a\", \"b\", \"c\"]", "7", "[1e40, -1e40, 0]", "null",
                                              "[\"m256.orna\", \"missing.orna\"]", "\"other\""};
        const size_t at = cfg.find(in.pick(kMembers));
        if (at != std::string::npos) {
            const size_t colon = cfg.find(':', at), end = cfg.find('\n', at);
            cfg.replace(colon + 1, end - colon - 1, std::string(" ") + in.pick(kValues) + ",");
        }
        break;
    }
    case 4: cfg = cfg.substr(0, in.below(static_cast<uint32_t>(cfg.size()))); break;
    case 5: {
        const std::vector<uint8_t> junk = in.bytes(in.below(64));
        cfg.assign(junk.begin(), junk.end());
        break;
    }
    case 6: {
        // A raw tensor file for a fourth input.
        const size_t at = cfg.find("\"shareBinName\": \"\"");
        if (at != std::string::npos) cfg.replace(at, 18, "\"shareBinName\": \"raw.bin\"");
        const size_t names = cfg.find("\"matte_inv\"]");
        if (names != std::string::npos) cfg.replace(names, 12, "\"matte_inv\", \"extra\"]");
        const uint32_t bytes = in.below(4) == 3 ? 0 : in.below(300000);
        if (bytes == 0) {
            gDir->remove("raw.bin");
        } else {
            std::string raw(bytes, '\x11');
            writeText("raw.bin", raw);
        }
        break;
    }
    default: gDir->remove("lumora_config.json"); return false;
    }
    writeText("lumora_config.json", cfg);
    return v <= 2;
}

// The engine's states as the calls should leave them.
enum State { kNone, kNotInit, kReady, kInitFail };

struct Slot {
    void *handle = nullptr;
    State state = kNone;
};

// A packed NV21 frame of 48 x 32 pixels; `broken` spoils one record.
struct Frame {
    static constexpr int32_t kW = 48, kH = 32;
    std::vector<uint8_t> image, bokeh, matte, dof, output;
    ZImage img{}, bok{}, mat{}, df{}, out{};
    LumoraPreInfo pre{4, 4, kW - 5, kH - 5, nullptr, 0};

    explicit Frame(uint32_t seed) {
        const size_t yuv = size_t(kW) * kH * 3 / 2, gray = size_t(kW) * kH;
        image.resize(yuv);
        bokeh.resize(yuv);
        output.resize(yuv);
        matte.resize(gray);
        dof.resize(gray);
        uint32_t s = seed | 1u;
        for (auto *v : {&image, &bokeh, &output, &matte, &dof})
            for (uint8_t &b : *v) {
                s ^= s << 13;
                s ^= s >> 17;
                s ^= s << 5;
                b = static_cast<uint8_t>(s >> 9);
            }
        auto rec = [](ZImage &z, uint32_t fmt, std::vector<uint8_t> &buf) {
            z.fmt = fmt;
            z.w = kW;
            z.h = kH;
            z.data[0] = buf.data();
            z.stride[0] = kW;
            if (fmt == QIM_FMT_NV21) {
                z.data[1] = buf.data() + size_t(kW) * kH;
                z.stride[1] = kW;
            }
        };
        rec(img, QIM_FMT_NV21, image);
        rec(bok, QIM_FMT_NV21, bokeh);
        rec(out, QIM_FMT_NV21, output);
        rec(mat, QIM_FMT_GRAY, matte);
        rec(df, QIM_FMT_GRAY, dof);
        // A subject matte with one hole, which the decision measures (a
        // matte of noise would overflow the labelling of so small a frame).
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) matte[size_t(y) * kW + x] = (x >= 10 && x < 20 && y >= 8 && y < 17) ? 0 : 255;
        // One pixel of the hole disagrees, so that the measures call for a blend.
        dof[size_t(12) * kW + 14] = 255;
    }
};

const int32_t kRotations[] = {0, 90, 180, 270, 360, 45, -90};
const int32_t kKeys[] = {LUMORA_PARAM_RECT, LUMORA_PARAM_MEMPOOL, LUMORA_PARAM_ROTATION, LUMORA_PARAM_FIRST_MODEL, 7,
                         -1};
const char *const kRuntimeCalls[] = {
    "ornaNetCreate",           "ornaNetCreateSession",     "ornaNetDestroy",     "ornaNetLoadModelFromPath",
    "ornaNetReleaseSession",   "ornaNetUnloadModel",       "ornaSessionCooldown", "ornaSessionGetInputTensor",
    "ornaSessionGetOutputTensor", "ornaSessionRun",        "ornaSessionWarmup",  "ornaTensorDestroy",
    "ornaTensorDownload",      "ornaTensorGetHostBuffer",  "ornaTensorGetScale", "ornaTensorGetZeroPoint",
    "ornaTensorUpload"};

std::vector<std::vector<uint8_t>> seeds() {
    std::vector<std::vector<uint8_t>> out;
    // Samples everywhere, then: create, init, process, uninit, init,
    // process, destroy on slot 0; and the same on both slots interleaved.
    for (int both = 0; both < 2; ++both) {
        zfuzz::ByteWriter w;
        w.u8(0);  // the sample configuration
        w.u8(0);  // both sample models
        w.u8(0);
        w.u32(1);  // the frame's contents
        for (uint32_t op : {0u, 2u, 7u, 3u, 2u, 7u, 1u}) {
            for (int s = 0; s <= both; ++s) {
                w.below(12, op);
                w.u8(s);
                if (op == 0) {
                    w.u8(0);  // the directory form
                    w.u8(0);  // log level 0
                    w.u8(0);  // a record
                }
                if (op == 7) w.u8(0);  // a valid frame
            }
        }
        out.push_back(w.data());
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zfuzz::begin(seeds());
    gDir = new zfuzz::ScratchDir();
    gPool = MemPoolTestCreate();
    gSample256 = readText(std::string(ZENTU_FUZZ_SAMPLES_DIR) + "/lumora_residual_256.orna");
    gSample512 = readText(std::string(ZENTU_FUZZ_SAMPLES_DIR) + "/lumora_residual_512.orna");
    gSampleConfig = readText(std::string(ZENTU_FUZZ_SAMPLES_DIR) + "/lumora_config.json");
    gSmall = gSample256;
    for (size_t at; (at = gSmall.find("256    256")) != std::string::npos;) gSmall.replace(at, 10, "32     32 ");
    if (gSample256.empty() || gSample512.empty() || gSampleConfig.empty()) abort();
    // The models under short names of this directory.
    const size_t at = gSampleConfig.find("\"lumora_residual_256.orna\", \"lumora_residual_512.orna\"");
    if (at == std::string::npos) abort();
    gSampleConfig.replace(at, 54, "\"m256.orna\", \"m512.orna\"");
    atexit([] {
        MemPoolTestDestroy(gPool);
        delete gDir;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ByteReader in(data, size);
    ornaTestReset();
    zpropTestClear();
    MemPoolTestFailAt(gPool, -1);

    bool valid = writeConfig(in);
    // The models: the samples at a small size (a short input), the samples
    // themselves, or one of the variants.
    for (const auto &m : {std::make_pair("m256.orna", &gSample256), std::make_pair("m512.orna", &gSample512)}) {
        const uint32_t v = in.below(8);
        if (v < 3) {
            writeText(m.first, v == 2 ? *m.second : gSmall);
        } else {
            writeModel(in, m.first, *m.second);
            valid = false;
        }
    }

    Slot slots[2];
    bool forceClose = false, injected = false;
    Frame frame(in.u32());
    for (uint32_t n = 0; n < 40 && in.left() > 0; ++n) {
        const uint32_t op = in.below(12);
        Slot &s = slots[in.u8() & 1];
        switch (op) {
        case 0: {  // create: the directory, the file, a trailing '/', a missing path, no NUL
            if (s.handle) zentuLumoraDestroy(&s.handle);
            s.state = kNone;
            LumoraCreateParam p{};
            const uint32_t form = in.below(6);
            std::string path = form == 0 ? gDir->path()
                               : form == 1 ? gDir->file("lumora_config.json")
                               : form == 2 ? gDir->path() + "/"
                               : form == 3 ? gDir->file("nowhere")
                                           : std::string();
            snprintf(p.cfgfilePath, sizeof p.cfgfilePath, "%s", path.c_str());
            if (form == 5) memset(p.cfgfilePath, 'a', sizeof p.cfgfilePath);
            snprintf(p.dumpPath, sizeof p.dumpPath, "%s", gDir->file("dump").c_str());
            p.logLevel = in.below(3);
            const bool noRecord = in.below(32) == 31;
            s.handle = zentuLumoraCreate(noRecord ? nullptr : &p);
            FUZZ_CHECK(!(noRecord && s.handle), "create made an engine without a record");
            if (s.handle) s.state = kNotInit;
            else FUZZ_CHECK(noRecord || !(valid && !injected && form <= 2), "create failed on the samples (form %u)", form);
            break;
        }
        case 1: {
            zentuLumoraDestroy(&s.handle);
            FUZZ_CHECK(s.handle == nullptr, "destroy left the handle set");
            s.state = kNone;
            break;
        }
        case 2: {
            const int32_t r = zentuLumoraInit(s.handle);
            if (forceClose) {
                FUZZ_CHECK(r == 0, "init under force-close returned %d", r);
            } else if (!s.handle) {
                FUZZ_CHECK(r == -1, "init of no handle returned %d", r);
            } else if (s.state == kNotInit) {
                FUZZ_CHECK(r == 0 || r == 2, "init returned %d", r);
                FUZZ_CHECK(r == 0 || !(valid && !injected), "init failed on the samples (%d)", r);
                s.state = r == 0 ? kReady : kInitFail;
            } else {
                FUZZ_CHECK(r == 6, "init of an engine in state %d returned %d", s.state, r);
                s.state = kInitFail;
            }
            break;
        }
        case 3:
            zentuLumoraUninit(s.handle);
            if (!forceClose && s.state == kReady) s.state = kNotInit;
            break;
        case 4: {
            const int32_t key = in.pick(kKeys);
            int32_t value[4] = {in.range(-10, 3000), in.range(-10, 3000), in.range(-10, 3000), in.range(-10, 3000)};
            if (key == LUMORA_PARAM_ROTATION) value[0] = in.pick(kRotations);
            void *p = key == LUMORA_PARAM_MEMPOOL ? gPool : value;
            if (in.below(16) == 15) p = nullptr;
            const int32_t r = zentuLumoraSetParam(s.handle, key, p);
            const bool angleOk = value[0] >= 0 && value[0] <= 360 && value[0] % 90 == 0;
            const int32_t want = forceClose                                       ? 0
                                 : !s.handle || !p                               ? -1
                                 : key == LUMORA_PARAM_ROTATION && !angleOk      ? 1
                                                                                 : 0;
            FUZZ_CHECK(r == want, "set key %d returned %d, not %d", key, r, want);
            break;
        }
        case 5: {
            int32_t value[4] = {11, 22, 33, 44};
            const int32_t r = zentuLumoraGetParam(s.handle, in.pick(kKeys), value);
            FUZZ_CHECK(r == (forceClose || s.handle ? 0 : -1), "get returned %d", r);
            FUZZ_CHECK(value[0] == 11 && value[1] == 22 && value[2] == 33 && value[3] == 44, "get wrote its value");
            break;
        }
        case 6: {
            const int32_t r = zentuLumoraSetDebugLevel(s.handle, in.range(-1, 3));
            FUZZ_CHECK(r == (forceClose || s.handle ? 0 : -1), "set debug level returned %d", r);
            break;
        }
        case 7: {
            // A valid frame, or one whose matte is missing.
            const bool broken = in.below(8) == 7;
            ZImage matte = frame.mat;
            if (broken) matte.data[0] = nullptr;
            std::vector<uint8_t> before = frame.output;
            const int32_t r = zentuLumoraProcess(s.handle, &frame.img, &frame.bok, &matte, &frame.df, nullptr,
                                                 &frame.pre, &frame.out);
            if (forceClose) {
                FUZZ_CHECK(r == 0 && frame.output == before, "process under force-close returned %d or wrote", r);
            } else if (!s.handle) {
                FUZZ_CHECK(r == -1, "process without a handle returned %d", r);
            } else if (broken) {
                FUZZ_CHECK(r == 3 && frame.output == before, "process of a broken frame returned %d or wrote", r);
            } else if (s.state == kReady) {
                FUZZ_CHECK(r == 0 || r == -1, "process returned %d", r);
                if (r == -1) FUZZ_CHECK(frame.output == frame.bokeh, "process returned -1 without the bokeh frame");
            } else {
                FUZZ_CHECK(r == -1 && frame.output == frame.bokeh,
                           "process on an engine that is not ready (state %d) returned %d or did not copy the bokeh",
                           s.state, r);
            }
            break;
        }
        case 8: zentuLumoraAbort(s.handle); break;
        case 9: {
            const LumoraVersion v = zentuLumoraGetVersion();
            FUZZ_CHECK(v.major == 0 && v.minor == 0 && v.patch == 16 && v.versionText != nullptr &&
                           strncmp(v.versionText, "lumora V0.0.16_", 15) == 0,
                       "version %u.%u.%u", v.major, v.minor, v.patch);
            break;
        }
        case 10:
            if (in.flag()) {
                forceClose = in.flag();
                zpropTestSet("zentu.lumora.forceClose", forceClose ? "1" : "0");
            } else {
                zpropTestSet("zentu.lumora.forceOpen", in.flag() ? "1" : "0");
            }
            break;
        default:
            injected = true;
            if (in.flag()) ornaTestFail(in.pick(kRuntimeCalls), -in.range(1, 200), in.below(4));
            else MemPoolTestFailAt(gPool, MemPoolTestAllocCalls(gPool) + in.below(8));
            break;
        }
    }
    // Whatever the sequence left: every engine uninitialised or not, then
    // destroyed; nothing of the runtime or the pool may outlive them.
    zpropTestClear();
    ornaTestReset();
    MemPoolTestFailAt(gPool, -1);
    for (Slot &s : slots) {
        if (in.flag()) zentuLumoraUninit(s.handle);
        zentuLumoraDestroy(&s.handle);
    }
    FUZZ_CHECK(ornaTestLiveNets() == 0 && ornaTestLiveSessions() == 0 && ornaTestLiveTensors() == 0,
               "runtime objects left: %ld nets, %ld sessions, %ld tensors", ornaTestLiveNets(), ornaTestLiveSessions(),
               ornaTestLiveTensors());
    FUZZ_CHECK(MemPoolTestLive(gPool) == 0, "%ld memory-pool blocks left", MemPoolTestLive(gPool));
    return 0;
}
