#include "zentu_lumora_impl.h"

#include <algorithm>
#include <cstring>

#include "imgproc/qim_image.h"
#include "perf/zentu_perf.h"
#include "taskpool/task_pool.h"
#include "zentu_lumora_convertor.h"
#include "zentu_lumora_log.h"

using lumora::kFileImpl;
using lumora::kModImpl;
using lumora::NetTensorInfo;
using lumora::Rect;

#define IMPL_CHECK(cond, ret, line, func) LUMORA_CHECK_RET(cond, ret, kModImpl, kFileImpl, line, func)
#define IMPL_LOGD(fmt, ...) LUMORA_LOGD(mDebugger.getDebugLevel(), kModImpl, fmt, ##__VA_ARGS__)

namespace {

constexpr int32_t kMaxThreads = 4;
constexpr int32_t kMaxImageSide = 32760;  // the image library's limit

bool packedPlane(const ZImage *img, int32_t plane) { return img->stride[plane] == img->w; }

bool sameShape(const ZImage *a, const ZImage *b) { return a->fmt == b->fmt && a->w == b->w && a->h == b->h; }

}  // namespace

namespace lumora {

PerfScope::PerfScope(const char *name) { perfSectionBegin(name); }
PerfScope::~PerfScope() { perfSectionEnd(); }

// Plane 0, then plane 1 of a two-plane 4:2:0 frame, stride0 x h and half of
// it; nothing when the output is the source.
void copyFrame(ZImage *dst, const ZImage *src, int32_t stride0) {
    const size_t luma = static_cast<size_t>(stride0) * static_cast<size_t>(src->h);
    if (dst->data[0] != src->data[0]) memmove(dst->data[0], src->data[0], luma);
    if (dst->data[1] != src->data[1]) memmove(dst->data[1], src->data[1], luma / 2);
}

bool frameContractMet(const ZImage *image, const ZImage *bokeh, const ZImage *matte, const ZImage *dof,
                      const LumoraPreInfo *preInfo, const ZImage *output) {
    if (image->fmt != QIM_FMT_NV12 && image->fmt != QIM_FMT_NV21) return false;
    if (!sameShape(image, bokeh) || !sameShape(image, output)) return false;
    if (matte->fmt != QIM_FMT_GRAY || matte->w != image->w || matte->h != image->h) return false;
    if (dof->fmt != QIM_FMT_GRAY) return false;
    for (const ZImage *img : {image, bokeh, matte, dof, output}) {
        if (img->w > kMaxImageSide || img->h > kMaxImageSide || !packedPlane(img, 0)) return false;
    }
    for (const ZImage *img : {image, bokeh, output})
        if (!packedPlane(img, 1)) return false;
    const bool noSubject = preInfo->x0 == 0 && preInfo->y0 == 0 && preInfo->x1 == 0 && preInfo->y1 == 0;
    if (!noSubject) {
        if (preInfo->x0 < 0 || preInfo->x0 > preInfo->x1 || preInfo->x1 >= matte->w) return false;
        if (preInfo->y0 < 0 || preInfo->y0 > preInfo->y1 || preInfo->y1 >= matte->h) return false;
    }
    return true;
}

bool tensorsUsable(const std::vector<NetTensorInfo> &inputs, const std::vector<NetTensorInfo> &outputs) {
    if (inputs.size() < 3 || outputs.empty()) return false;
    auto usable = [](const NetTensorInfo &t, int32_t channels) {
        if (t.batch != 1 || t.elementBytes != 1 || t.channel != channels || t.hostBuffer == nullptr) return false;
        if (t.width < 1 || t.height < 1) return false;
        // w * h stays below 2^62; times the channels it could pass 64 bits.
        const int64_t pixels = static_cast<int64_t>(t.width) * t.height;
        return pixels <= t.sizeInBytes / channels;
    };
    if (!usable(inputs[0], 3) || !usable(inputs[1], 3) || !usable(inputs[2], 1) || !usable(outputs[0], 3))
        return false;
    for (int i = 1; i < 3; ++i)
        if (inputs[i].width != inputs[0].width || inputs[i].height != inputs[0].height) return false;
    return inputs[0].width >= 2 && inputs[0].height >= 2;
}

}  // namespace lumora

void ZentuLumora::TaskPoolDeleter::operator()(TaskPool *pool) const { taskPoolDestroy(pool); }

ZentuLumora::ZentuLumora(int32_t logLevel) {
    const uint32_t cpus = static_cast<uint32_t>(getAffinityCpuCount());
    const int32_t threads = static_cast<int32_t>(std::min(cpus, static_cast<uint32_t>(kMaxThreads)));
    mTaskPool.reset(taskPoolCreate(threads, 0, "tuVeil", 0));
    mConfigs.reserve(12);
    mDebugger.setDebugLevel(logLevel);
    IMPL_LOGD("%s() %p E", "ZentuLumora", static_cast<void *>(this));
}

ZentuLumora::~ZentuLumora() {
    IMPL_LOGD("%s() %p", "~ZentuLumora", static_cast<void *>(this));
    // An engine destroyed while initialised still holds its network and
    // plugins; nothing of them may outlive it.
    releasePlugins(false);
    mNet.release();
    mTaskPool.reset();
}

int32_t ZentuLumora::create(const char *cfgfilePath, const char *dumpPath) {
    IMPL_LOGD("blending(%p) create", static_cast<void *>(this));
    std::lock_guard<lumora::FifoMutex> lock(mMutex);
    mDebugger.readDebugLevelProperty();
    mDebugger.readDumpImgProperty();
    mDebugger.readDumpTimeProperty();
    mDebugger.startTimer("lumorament_create");
    IMPL_CHECK(cfgfilePath != nullptr, -1, 48, "create");
    IMPL_CHECK(strnlen(cfgfilePath, 256) != 256, -1, 49, "create");

    mCfgfilePath = cfgfilePath;
    int32_t ret = load_blending_config(mCfgfilePath, &mConfigs, mDebugger.getDebugLevel());
    if (ret != 0) LUMORA_LOGE(kModImpl, "%p load config fail.", static_cast<void *>(this));
    mDebugger.setDumpPath(dumpPath);
    if (ret == 0 && mStatus == BLENDING_NONE) mStatus = BLENDING_NOT_INIT;
    mDebugger.stopTimer("lumorament_create");
    return ret;
}

// Setters and init hold the engine mutex: a call from another thread waits
// for the running frame instead of changing (or releasing) what it uses, and
// no longer: the mutex goes to waiters in the order they came.
int32_t ZentuLumora::setLogLevel(int32_t level) {
    std::lock_guard<lumora::FifoMutex> lock(mMutex);
    mDebugger.setDebugLevel(level);
    IMPL_LOGD("blending(%p) set log level  %d", static_cast<void *>(this), level);
    return 0;
}

int32_t ZentuLumora::set(int32_t key, void *pValue) {
    IMPL_LOGD("blending(%p) set key %d value %p", static_cast<void *>(this), key, pValue);
    std::lock_guard<lumora::FifoMutex> lock(mMutex);
    const int32_t *v = static_cast<const int32_t *>(pValue);
    switch (static_cast<uint32_t>(key)) {
    case LUMORA_PARAM_RECT: mRect = Rect{v[0], v[1], v[2], v[3]}; return 0;
    case LUMORA_PARAM_MEMPOOL: mMemPool = pValue; return 0;
    case LUMORA_PARAM_ROTATION:
        // A refused angle is kept; frames with it are not repaired.
        mRotation = *v;
        return checkRotation(mRotation) ? 0 : LUMORA_ERR_VALUE;
    case LUMORA_PARAM_FIRST_MODEL: mFirstModel = *v; return 0;
    default: LUMORA_LOGE(kModImpl, "%s undefined cmd", "set"); return 0;
    }
}

int32_t ZentuLumora::get(int32_t key, void *pValue) {
    IMPL_LOGD("blending(%p) get key %d value %p", static_cast<void *>(this), key, pValue);
    return 0;
}

int32_t ZentuLumora::init() {
    IMPL_LOGD("lumora(%p) init E", static_cast<void *>(this));
    std::lock_guard<lumora::FifoMutex> lock(mMutex);
    int32_t ret;
    try {
        ret = initBase();
    } catch (...) {
        // An interrupted initialisation leaves nothing half made behind.
        cleanupAfterInitFail();
        throw;
    }
    if (ret != 0) {
        cleanupAfterInitFail();
        LUMORA_LOGE(kModImpl, "lumora(%p) init fail", static_cast<void *>(this));
    }
    IMPL_LOGD("lumora(%p) init X", static_cast<void *>(this));
    return ret;
}

int32_t ZentuLumora::initBase() {
    IMPL_LOGD("lumora(%p) initBase E", static_cast<void *>(this));
    mDebugger.startTimer("lumora_init");
    IMPL_CHECK(mStatus == BLENDING_NOT_INIT, LUMORA_ERR_STATE, 174, "initBase");

    mFrontPlugin.reset(new lumora::BlendingFrontPlugin(&mDebugger));
    mEndPlugin.reset(new lumora::BlendingEndPlugin(&mDebugger));
    IMPL_LOGD("lumora(%p) config plugin front %p end %p", static_cast<void *>(this),
              static_cast<void *>(mFrontPlugin.get()), static_cast<void *>(mEndPlugin.get()));
    IMPL_LOGD("blending(%p) select config", static_cast<void *>(this));

    mConfig = mConfigs.front();
    // 64-bit extents: a rectangle of any values chooses without overflow.
    const int64_t w = static_cast<int64_t>(mRect.x1) - mRect.x0 + 1;
    const int64_t h = static_cast<int64_t>(mRect.y1) - mRect.y0 + 1;
    const bool second = mFirstModel == 0 && std::max(w, h) > mConfig.borderResolution;
    mConfig.modelPath = mConfig.modelNames[second ? 1 : 0];

    mDebugger.startTimer("lumora_init_orna");
    int32_t ret = mNet.init(mConfig);
    mDebugger.stopTimer("lumora_init_orna");
    IMPL_CHECK(ret == 0, LUMORA_ERR_INIT, 189, "initBase");

    ret = initNetInputOutputDatas();
    IMPL_CHECK(ret == 0, LUMORA_ERR_INIT, 194, "initBase");

    mImageMemPool = mMemPool;
    mParams.set(mConfig.inputScales, mConfig.outputScales, mConfig.inputZeps, mConfig.outputZeps, mConfig.imageBias,
                mMemPool, mTaskPool.get());
    ret = mFrontPlugin->init(mParams);
    IMPL_CHECK(ret == 0, LUMORA_ERR_INIT, 199, "initBase");
    ret = mEndPlugin->init(mParams);
    IMPL_CHECK(ret == 0, LUMORA_ERR_INIT, 202, "initBase");

    mStatus = BLENDING_READY;
    mDebugger.stopTimer("lumora_init");
    IMPL_LOGD("lumora(%p) initBase X", static_cast<void *>(this));
    return 0;
}

int32_t ZentuLumora::initNetInputOutputDatas() {
    int32_t needInputNum = 0;
    int32_t ret = mNet.getInputNum(&needInputNum);
    IMPL_CHECK(ret == 0 && needInputNum != 0, LUMORA_ERR_INIT, 236, "initNetInputOutputDatas");
    int32_t needOutputnum = 0;
    ret = mNet.getOutputNum(&needOutputnum);
    IMPL_CHECK(ret == 0 && needOutputnum != 0, LUMORA_ERR_INIT, 239, "initNetInputOutputDatas");
    const int32_t failedIn = initNetProcData(&mNet, &mInputs, needInputNum, true);
    const int32_t failedOut = initNetProcData(&mNet, &mOutputs, needOutputnum, false);
    // The plugins write and read these buffers by the descriptions alone.
    IMPL_CHECK(failedIn == 0 && failedOut == 0 && lumora::tensorsUsable(mInputs, mOutputs), LUMORA_ERR_INIT, 242,
               "initNetInputOutputDatas");
    return 0;
}

// Returns the number of queries that failed (their descriptions stay zero).
int32_t ZentuLumora::initNetProcData(lumora::BlendingNet *net, std::vector<NetTensorInfo> *list, int32_t count,
                                     bool input) {
    int32_t failed = 0;
    for (int32_t i = 0; i < count; ++i) {
        NetTensorInfo info{};
        const int32_t r = input ? net->getInputTensor(i, &info) : net->getOutputTensor(i, &info);
        if (r != 0) {
            info = NetTensorInfo{};
            ++failed;
        }
        list->push_back(info);
        IMPL_LOGD("%s %s shape %d: w %d, h %d, c %d, n %d datatypesize %d scale %f zep %d", "initNetProcData",
                  input ? "in" : "out ", i, info.width, info.height, info.channel, info.batch, info.elementBytes,
                  static_cast<double>(info.scale), info.zeroPoint);
    }
    return failed;
}

void ZentuLumora::releasePlugins(bool logChecks) {
    if (mParams.bokehRgb) lumora::freeZImage(&mParams.bokehRgb, mParams.memPool);
    if (mFrontPlugin) {
        const int32_t ret = mFrontPlugin->uninit();
        if (logChecks && ret != 0) LUMORA_LOG_CHECK(kModImpl, "ret == 0", kFileImpl, 302, "deinit");
        mFrontPlugin.reset();
    }
    if (mEndPlugin) {
        const int32_t ret = mEndPlugin->uninit();
        if (logChecks && ret != 0) LUMORA_LOG_CHECK(kModImpl, "ret == 0", kFileImpl, 308, "deinit");
        mEndPlugin.reset();
    }
    mInputs.clear();
    mOutputs.clear();
}

int32_t ZentuLumora::cleanupAfterInitFail() {
    mStatus = BLENDING_INIT_FAIL;
    mNet.release();
    releasePlugins(false);
    return 0;
}

int32_t ZentuLumora::deinit() {
    IMPL_LOGD("lumora(%p) deinit E", static_cast<void *>(this));
    std::lock_guard<lumora::FifoMutex> lock(mMutex);
    mDebugger.startTimer("lumora_deinit");
    IMPL_CHECK(mStatus == BLENDING_READY, LUMORA_ERR_STATE, 298, "deinit");
    mStatus = BLENDING_NOT_INIT;
    releasePlugins(true);
    mDebugger.startTimer("lumora_orna_uninit");
    int32_t result = 0;
    if (mNet.release() != 0) {
        LUMORA_LOG_CHECK(kModImpl, "ret == 0", kFileImpl, 318, "deinit");
        result = -1;
    }
    mDebugger.stopTimer("lumora_orna_uninit");
    mDebugger.stopTimer("lumora_deinit");
    IMPL_LOGD("lumora(%p) deinit X", static_cast<void *>(this));
    return result;
}

int32_t ZentuLumora::destroy() {
    IMPL_LOGD("lumora(%p) destory E", static_cast<void *>(this));
    std::lock_guard<lumora::FifoMutex> lock(mMutex);
    mDebugger.startTimer("lumora_destory");
    mDebugger.stopTimer("lumora_destory");
    mStatus = BLENDING_NONE;
    IMPL_LOGD("lumora(%p) destory X", static_cast<void *>(this));
    return 0;
}

std::vector<int32_t> ZentuLumora::getWorkerThreadIds(TaskPool *pool) {
    std::vector<int32_t> ids(static_cast<size_t>(std::max(taskPoolGetThreadNum(pool), 0)));
    if (!ids.empty()) {
        const int32_t n = taskPoolGetThreadIds(pool, ids.data(), static_cast<int32_t>(ids.size()));
        ids.resize(static_cast<size_t>(std::max(n, 0)));
    }
    return ids;
}

int32_t ZentuLumora::process(ZImage *pInputImage, ZImage *pInputBokeh, ZImage *pInputMatte, ZImage *pInputDOF,
                             LumoraPreInfo *pPreInfo, ZImage *pOutputBokeh) {
    IMPL_LOGD("blending(%p) process E", static_cast<void *>(this));
    std::lock_guard<lumora::FifoMutex> lock(mMutex);
    IMPL_CHECK(mDebugger.checkZImage(pInputImage) == true, LUMORA_ERR_PARAM, 508, "process");
    IMPL_CHECK(mDebugger.checkZImage(pInputBokeh) == true, LUMORA_ERR_PARAM, 509, "process");
    IMPL_CHECK(mDebugger.checkZImage(pInputMatte) == true, LUMORA_ERR_PARAM, 510, "process");
    IMPL_CHECK(mDebugger.checkZImage(pInputDOF) == true, LUMORA_ERR_PARAM, 511, "process");
    IMPL_CHECK(mDebugger.checkZImage(pOutputBokeh) == true, LUMORA_ERR_PARAM, 512, "process");
    IMPL_CHECK(pPreInfo != nullptr, LUMORA_ERR_PARAM, 513, "process");
    IMPL_CHECK(lumora::frameContractMet(pInputImage, pInputBokeh, pInputMatte, pInputDOF, pPreInfo, pOutputBokeh),
               LUMORA_ERR_PARAM, 514, "process");

    lumora::PerfScope perf("LumoraProcess");
    std::vector<int32_t> tids = getWorkerThreadIds(mTaskPool.get());
    perfAttachThreads(tids.data(), static_cast<int32_t>(tids.size()));

    int32_t result;
    if (mStatus == BLENDING_READY) {
        result = processBase(pInputImage, pInputBokeh, pInputMatte, pInputDOF, pPreInfo, pOutputBokeh);
    } else {
        // Packed frames: the width is the row pitch.
        lumora::copyFrame(pOutputBokeh, pInputBokeh, pInputBokeh->w);
        IMPL_LOGD("lumora(%p) lumora not ready [bypass].", static_cast<void *>(this));
        result = LUMORA_FAIL;
    }
    IMPL_LOGD("blending(%p) process X", static_cast<void *>(this));
    return result;
}
