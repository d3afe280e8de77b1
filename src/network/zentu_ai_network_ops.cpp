#include "network/zentu_ai_network_ops.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "config/lumora_config.h"
#include "zentu_dlopen_path.h"
#include "zentu_lumora_log.h"

#ifndef ZENTU_ORNA_PATH
#define ZENTU_ORNA_PATH "/vendor/lib64/liborna.so"
#endif

namespace lumora {

namespace {

constexpr const char *kFileNetwork = "zentu_ai_network_ops.cpp";

void clearSlots(OrnaOps *t) {
#define ORNA_CLEAR(ret, name, params) t->name = nullptr;
    ORNA_FUNCTION_LIST(ORNA_CLEAR)
#undef ORNA_CLEAR
}

template <class F> bool resolveSlot(void *lib, const char *name, F *slot) {
    void *sym = dlsym(lib, name);
    if (!sym) {
        printf("Failed to load symbol %s\n", name);
        fflush(stdout);
        return false;
    }
    *slot = reinterpret_cast<F>(sym);
    return true;
}

OrnaOps gOrnaOps;

template <class Map> OrnaTensor hostOf(const Map &map, const std::string &name) {
    auto it = map.find(name);
    return it == map.end() ? nullptr : it->second.get();
}

void closeOrnaOps() {
    if (gOrnaOps.handle) dlclose(gOrnaOps.handle);
    gOrnaOps = OrnaOps{};
}

}  // namespace

static_assert(ORNA_FUNCTION_COUNT == 63, "the runtime table has 63 slots");

void loadOrnaOps(OrnaOps *table, const char *path) {
    if (!table) return;
    table->loaded = false;
    // A null path would make dlopen hand out the process's own symbols.
    void *lib = path ? dlopen(path, RTLD_NOW) : nullptr;
    if (!lib) {
        LUMORA_LOGE(kModUndefine, "dlopen(%s) failed!", path ? path : "(null)");
        clearSlots(table);
        table->handle = nullptr;
        return;
    }
    bool ok = true;
#define ORNA_RESOLVE(ret, name, params) ok = ok && resolveSlot(lib, #name, &table->name);
    ORNA_FUNCTION_LIST(ORNA_RESOLVE)
#undef ORNA_RESOLVE
    if (!ok) {
        // No half-filled table survives a missing name.
        clearSlots(table);
        dlclose(lib);
        table->handle = nullptr;
        return;
    }
    table->handle = lib;
    table->loaded = true;
}

OrnaOps *getOrnaOps() {
    static std::once_flag once;
    std::call_once(once, [] {
        gOrnaOps = OrnaOps{};
        char path[zentu::kDlopenPathMax];
        loadOrnaOps(&gOrnaOps, zentu::dlopenPath(ZENTU_ORNA_PATH, path, sizeof path));
        if (gOrnaOps.handle) atexit(closeOrnaOps);
    });
    return &gOrnaOps;
}

void ornaTypeToDataType(int32_t ornaType, int32_t *dataType, int32_t *elementBytes) {
    switch (ornaType) {
        case 2: *dataType = 0; *elementBytes = 1; break;
        case 3: *dataType = 4; *elementBytes = 2; break;
        case 4: *dataType = 1; *elementBytes = 2; break;
        default: *dataType = 7; *elementBytes = 4; break;
    }
}

BlendingNet::BlendingNet() : mOps(getOrnaOps()) {}

BlendingNet::BlendingNet(OrnaOps *ops) : mOps(ops) {}

// An engine destroyed without uninitialising still gives its net back.
BlendingNet::~BlendingNet() { release(); }

void BlendingNet::setPower(const NetworkConfig &config) {
    const std::string &rt = config.networkRuntime;
    int32_t mode = 0, hint = 0;
    if (config.powerMode != 0 && config.frequency != 0) {
        mode = config.powerMode == 1 ? 1 : 2;
        hint = config.frequency;
    } else if (config.powerMode == 2) {  // frequency 0
        if (rt == "qnn") mode = 2, hint = 50;
        else if (rt == "hta") mode = 2, hint = 60;
        else if (rt == "neuron") mode = 2, hint = 10;
    } else if (rt == "qnn" || rt == "hta" || rt == "neuron") {
        mode = 3;
        hint = 100;
    }
    if (mode == 0) return;
    mOps->ornaNetSetPowerMode(mNet, mode);
    mOps->ornaNetSetFrequencyHint(mNet, hint);
}

int32_t BlendingNet::init(const NetworkConfig &config) {
    if (!mOps || !mOps->loaded) return 2;
    mInputNames = config.iNodeNames;
    mOutputNames = config.oNodeNames;

    mNet = mOps->ornaNetCreate();
    if (!mNet) {
        LUMORA_LOGE(kModNet, "ornaNetCreate failed!");
        return 2;
    }
    if (config.deviceType == 3) setPower(config);

    const std::string &rt = config.networkRuntime;
    int32_t type = -1;
    if (rt == "orna") type = config.deviceType == 0 ? 3 : config.deviceType == 1 ? 5 : 0;
    else if (rt == "qnn") type = 6;
    else if (rt == "hta") type = 11;
    else if (rt == "hvx") type = 9;
    else if (rt == "neuron") type = 7;
    else if (rt == "eden") type = 8;
    if (type < 0) {
        LUMORA_LOGE(kModNet, "ornaNetSetInferenceType %s failed!", rt.c_str());
        return 3;
    }
    if (type > 0) mOps->ornaNetSetInferenceType(mNet, type);  // 0: "orna" on another device

    int32_t r = mOps->ornaNetLoadModelFromPath(mNet, config.modelPath.c_str());
    if (r != 0) {
        LUMORA_LOGE(kModNet, "ornaNetLoadModelFromPath failed! ret %d", r);
        release();
        return r;
    }
    mSess = mOps->ornaNetCreateSession(mNet, config.sessionOption.c_str());
    if (!mSess) {
        LUMORA_LOGE(kModNet, "ornaNetCreateSession %s failed! ret %d", config.sessionOption.c_str(), 0);
        release();
        return 2;
    }
    r = mOps->ornaSessionWarmup(mSess);
    if (r != 0) {
        LUMORA_LOGE(kModNet, "ornaSessionWarmup failed! ret %d", r);
        release();
        return r;
    }
    if (config.deviceType == 3) {
        r = mOps->ornaNetUnloadModel(mNet);
        if (r != 0) {
            LUMORA_LOGE(kModNet, "ornaNetUnloadModel failed! ret %d", r);
            release();
            return r;
        }
    }
    if (makeHostTensors(true) != 0 || makeHostTensors(false) != 0) {
        release();
        return 2;
    }
    return 0;
}

int32_t BlendingNet::makeHostTensors(bool input) {
    OrnaOps *ops = mOps;
    TensorMap &map = input ? mInputTensors : mOutputTensors;
    for (const std::string &name : input ? mInputNames : mOutputNames) {
        OrnaTensor s = input ? ops->ornaSessionGetInputTensor(mSess, name.c_str())
                             : ops->ornaSessionGetOutputTensor(mSess, name.c_str());
        if (!s) {
            if (input) LUMORA_LOGE(kModNet, "ornaSessionGetInputTensor failed! inputName %s", name.c_str());
            else LUMORA_LOGE(kModNet, "ornaSessionGetOutputTensor failed! outputName %s", name.c_str());
            return 2;
        }
        int32_t b = ops->ornaTensorGetBatch(s);
        int32_t h = ops->ornaTensorGetHeight(s);
        int32_t w = ops->ornaTensorGetWidth(s);
        int32_t c = ops->ornaTensorGetChannel(s);
        int32_t type = ops->ornaTensorGetType(s);
        OrnaTensor host = input ? ops->ornaTensorCreateIon(b, h, w, c, 1, type)
                                : ops->ornaTensorCreate(b, h, w, c, 1, type, 1);
        // Not expected of the runtime; a net without its buffers is no net.
        if (!host) {
            if (input) LUMORA_LOGE(kModNet, "ornaTensorCreateIon failed! inputName %s", name.c_str());
            else LUMORA_LOGE(kModNet, "ornaTensorCreate failed! outputName %s", name.c_str());
            return 2;
        }
        // A runtime closed at exit took its tensors with it.
        std::shared_ptr<OrnaTensorObj> owner(host, [ops](OrnaTensorObj *t) {
            if (ops->loaded) ops->ornaTensorDestroy(t);
        });
        map.emplace(name, std::move(owner));  // a repeated name keeps its first tensor
    }
    return 0;
}

int32_t BlendingNet::getInputNum(int32_t *count) {
    if (!count) return 3;
    *count = static_cast<int32_t>(mInputNames.size());
    return 0;
}

int32_t BlendingNet::getOutputNum(int32_t *count) {
    if (!count) return 3;
    *count = static_cast<int32_t>(mOutputNames.size());
    return 0;
}

int32_t BlendingNet::getInputTensor(int32_t index, NetTensorInfo *info) {
    return describe(true, index, info);
}

int32_t BlendingNet::getOutputTensor(int32_t index, NetTensorInfo *info) {
    return describe(false, index, info);
}

int32_t BlendingNet::describe(bool input, int32_t index, NetTensorInfo *info) {
    const std::vector<std::string> &names = input ? mInputNames : mOutputNames;
    if (!info || index < 0 || static_cast<size_t>(index) >= names.size()) return 3;
    const std::string &name = names[static_cast<size_t>(index)];
    const TensorMap &map = input ? mInputTensors : mOutputTensors;
    auto it = map.find(name);
    if (it == map.end()) {
        if (input) LUMORA_LOGE(kModNet, "cannot find input buff! name %s", name.c_str());
        else LUMORA_LOGE(kModNet, "cannot find output buff! name %s", name.c_str());
        *info = NetTensorInfo{};
        return 3;
    }
    OrnaTensor h = it->second.get();
    info->batch = mOps->ornaTensorGetBatch(h);
    info->height = mOps->ornaTensorGetHeight(h);
    info->width = mOps->ornaTensorGetWidth(h);
    info->channel = mOps->ornaTensorGetChannel(h);
    info->sizeInBytes = mOps->ornaTensorGetSizeInBytes(h);
    info->hostBuffer = mOps->ornaTensorGetHostBuffer(h);
    ornaTypeToDataType(mOps->ornaTensorGetType(h), &info->dataType, &info->elementBytes);

    OrnaTensor s = input ? mOps->ornaSessionGetInputTensor(mSess, name.c_str())
                         : mOps->ornaSessionGetOutputTensor(mSess, name.c_str());
    if (!s) {
        if (input) LUMORA_LOGE(kModNet, "cannot find input name %s in model 2.", name.c_str());
        else LUMORA_LOGE(kModNet, "cannot find output name %s in model 2.", name.c_str());
        *info = NetTensorInfo{};
        return 3;
    }
    int32_t rs = mOps->ornaTensorGetScale(s, &info->scale);
    int32_t rz = mOps->ornaTensorGetZeroPoint(s, &info->zeroPoint);
    if (rs != 0 || rz != 0) {
        if (input) LUMORA_LOGE(kModNet, "input tensor %s has no scale and zero point.", name.c_str());
        else LUMORA_LOGE(kModNet, "output tensor %s has no scale and zero point.", name.c_str());
        *info = NetTensorInfo{};
        return 3;
    }
    return 0;
}

int32_t BlendingNet::forward() {
    if (mSess == nullptr) {
        LUMORA_LOG_CHECK(kModNet, "mSess!=nullptr", kFileNetwork, 439, "forward");
        return 6;
    }
    for (const std::string &name : mInputNames) {
        OrnaTensor s = mOps->ornaSessionGetInputTensor(mSess, name.c_str());
        int32_t r = mOps->ornaTensorUpload(s, hostOf(mInputTensors, name));
        if (r != 0) {
            LUMORA_LOGE(kModNet, "ornaTensorUpload failed! name %s ret %d", name.c_str(), r);
            return r;
        }
    }
    int32_t r = mOps->ornaSessionRun(mSess);
    if (r != 0) {
        LUMORA_LOGE(kModNet, "ornaSessionRun failed! ret %d", r);
        return r;
    }
    for (const std::string &name : mOutputNames) {
        OrnaTensor s = mOps->ornaSessionGetOutputTensor(mSess, name.c_str());
        r = mOps->ornaTensorDownload(s, hostOf(mOutputTensors, name));
        if (r != 0) {
            LUMORA_LOGE(kModNet, "ornaTensorDownload failed! name %s ret %d", name.c_str(), r);
            return r;
        }
    }
    return 0;
}

int32_t BlendingNet::release() {
    mInputNames.clear();
    mOutputNames.clear();
    mInputTensors.clear();
    mOutputTensors.clear();
    // The runtime is closed at process exit; an engine released after that
    // (from a static object or an earlier exit handler) has nothing left to
    // give back, and the table's slots are gone.
    if (!mOps || !mOps->loaded) {
        mSess = nullptr;
        mNet = nullptr;
        return 0;
    }
    if (mSess) {
        mOps->ornaSessionCooldown(mSess);
        mOps->ornaNetReleaseSession(mNet, mSess);
        mSess = nullptr;
    }
    if (mNet) {
        mOps->ornaNetDestroy(mNet);
        mNet = nullptr;
    }
    return 0;
}

}  // namespace lumora
