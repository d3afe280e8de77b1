// One frame of a ready engine: the bokeh copy, the blending decision and,
// when it says so, the repair: front plugin, network pass, end plugin.
#include <cstring>
#include <string>

#include "perf/zentu_perf.h"
#include "taskpool/task_pool.h"
#include "zentu_lumora_convertor.h"
#include "zentu_lumora_decision.h"
#include "zentu_lumora_impl.h"
#include "zentu_lumora_log.h"

using lumora::kFileImpl;
using lumora::kModImpl;
using lumora::Rect;

#define IMPL_CHECK(cond, ret, line, func) LUMORA_CHECK_RET(cond, ret, kModImpl, kFileImpl, line, func)
#define IMPL_LOGD(fmt, ...) LUMORA_LOGD(mDebugger.getDebugLevel(), kModImpl, fmt, ##__VA_ARGS__)

namespace {

// Holds the bokeh crop that the front step hands to the end step: whatever
// way the frame leaves, the crop is released exactly once.
class BokehCropGuard {
public:
    explicit BokehCropGuard(lumora::BlendingPluginParam *params) : mParams(params) {}
    ~BokehCropGuard() { release(); }
    BokehCropGuard(const BokehCropGuard &) = delete;
    BokehCropGuard &operator=(const BokehCropGuard &) = delete;
    void release() {
        if (mParams->bokehRgb) lumora::freeZImage(&mParams->bokehRgb, mParams->memPool);
    }

private:
    lumora::BlendingPluginParam *mParams;
};

}  // namespace

int32_t ZentuLumora::checkIfDoLumora(const LumoraPreInfo *pPreInfo, ZImage *matte, const ZImage *dof,
                                     int32_t rotation, bool *doLumora, Rect *innerBox) {
    *doLumora = false;
    if (pPreInfo->x0 == 0 && pPreInfo->y0 == 0 && pPreInfo->x1 == 0 && pPreInfo->y1 == 0) return 0;
    // Three thresholds of each kind decide; fewer cannot.
    if (mConfig.iouThres.size() < 3 || mConfig.matThres.size() < 3) return LUMORA_FAIL;

    perfSectionBegin("removeSmallAreaHair");
    struct SectionEnd {
        ~SectionEnd() { perfSectionEnd(); }
    } sectionEnd;
    mDebugger.dumpZImage(matte, "matte_1.bmp", nullptr, 0);
    // A matte that could not be cleaned would be measured as it came.
    int32_t ret = lumora::removeSmallAreaHair(matte, 10, 255, mTaskPool.get(), mImageMemPool,
                                              mConfig.smallRegionThres);
    if (ret != 0) return ret;

    perfSectionReset("innerBbox");
    mDebugger.dumpZImage(matte, "matte_2.bmp", nullptr, 0);
    lumora::getInnerBbox(Rect{pPreInfo->x0, pPreInfo->y0, pPreInfo->x1, pPreInfo->y1}, innerBox, 0.02f);

    perfSectionReset("resizeV0");
    lumora::ScopedImage dofImage(mImageMemPool);
    dofImage.alloc(matte->w, matte->h, matte->fmt, "checkIfDoLumora_361");
    ZImage *resizedDof = dofImage.get();
    LUMORA_CHECK_RET(resizedDof != nullptr, LUMORA_ERR_NOMEM, lumora::kModImpl, lumora::kFileImpl, 362,
                     "checkIfDoLumora");
    // The measures read the inner box alone (the face cut stays inside it).
    if (lumora::resizeDofForBox(dof, resizedDof, *innerBox, mTaskPool.get()) != 0) return LUMORA_FAIL;

    perfSectionReset("maskIoU1");
    // Both measures in one pass over the box, its rows spread over the pool.
    float iou1 = 0.0f, iou2 = 0.0f;
    lumora::computeMaskIoUPair(matte, resizedDof, *innerBox, lumora::matteLevel(mConfig.matThres[0]),
                               lumora::matteLevel(mConfig.matThres[1]), 255, mTaskPool.get(), &iou1, &iou2);
    LUMORA_LOGE(lumora::kModImpl, "iou1 is %f, iou2 is %f\n", static_cast<double>(iou1), static_cast<double>(iou2));

    bool blend = false;
    if (iou1 > mConfig.iouThres[0] && iou2 > mConfig.iouThres[1]) {
        blend = iou1 != 1.0f || iou2 != 1.0f || lumora::readPropertyInt(lumora::kPropForceOpen) != 0;
    } else if (pPreInfo->faceCount == 1 && pPreInfo->faceRect != nullptr) {
        lumora::cutBoxAtFace(innerBox, pPreInfo->faceRect, rotation);
        if (innerBox->y1 > innerBox->y0 && innerBox->x1 > innerBox->x0) {
            perfSectionReset("maskIoU2");
            const float iou3 =
                lumora::computeMaskIoU(matte, resizedDof, *innerBox, lumora::matteLevel(mConfig.matThres[2]), 255);
            LUMORA_LOGE(lumora::kModImpl, "iou3 is %f\n", static_cast<double>(iou3));
            blend = iou3 > mConfig.iouThres[2];
        }
    }
    if (blend) {
        // The crop is the box made even; one below 2 x 2 has nothing to repair.
        Rect even = *innerBox;
        lumora::makeRectEven(&even);
        blend = even.x1 - even.x0 + 1 >= 2 && even.y1 - even.y0 + 1 >= 2;
    }
    *doLumora = blend;
    return 0;
}

int32_t ZentuLumora::processBase(ZImage *pInputImage, ZImage *pInputBokeh, ZImage *pInputMatte, ZImage *pInputDOF,
                                 LumoraPreInfo *pPreInfo, ZImage *pOutputBokeh) {
    lumora::copyFrame(pOutputBokeh, pInputBokeh, pInputBokeh->stride[0]);
    // One owner of the bokeh crop for the whole frame.
    BokehCropGuard crop(&mParams);
    crop.release();

    IMPL_CHECK(checkRotation(mRotation) == true, LUMORA_FAIL, 466, "processBase");

    lumora::PerfScope perf("checkIfDoLumora");
    bool doLumora = false;
    Rect innerBox{0, 0, 0, 0};
    const int32_t decisionRet = checkIfDoLumora(pPreInfo, pInputMatte, pInputDOF, mRotation, &doLumora, &innerBox);
    // Measures that could not be taken say nothing about the frame.
    IMPL_CHECK(decisionRet == 0, LUMORA_FAIL, 470, "processBase");
    if (!doLumora) {
        IMPL_LOGD("lumora(%p) lumora [bypass].", static_cast<void *>(this));
        return 0;
    }

    perfSectionReset("frontProcess");
    IMPL_LOGD("lumora(%p) processBase E", static_cast<void *>(this));
    mDebugger.startTimer("lumora_processBase");
    IMPL_LOGD("lumora(%p) front process ...", static_cast<void *>(this));
    mDebugger.startTimer("lumora_processbase_front");
    int32_t checkRet = mFrontPlugin->frontProcess(pInputImage, pInputBokeh, pInputMatte, &innerBox, mInputs, &mParams,
                                                  mRotation, std::string(mConfig.shareBinPath));
    mDebugger.stopTimer("lumora_processbase_front");
    int32_t result = 0;
    if (checkRet != 0) {
        LUMORA_LOG_CHECK(kModImpl, "checkRet == 0", kFileImpl, 475, "processBase");
        result = LUMORA_FAIL;
    }

    perfSectionReset("forward");
    IMPL_LOGD("lumora(%p) forward ...", static_cast<void *>(this));
    mDebugger.startTimer("lumora_processbase_forward");
    checkRet = mNet.forward();
    mDebugger.stopTimer("lumora_processbase_forward");
    if (checkRet != 0) {
        LUMORA_LOG_CHECK(kModImpl, "checkRet == 0", kFileImpl, 483, "processBase");
        result = LUMORA_FAIL;
    }

    // Only a frame whose inputs and network pass both succeeded is blended;
    // otherwise the output stays the bokeh copy.
    if (result == 0 && mParams.bokehRgb != nullptr) {
        perfSectionReset("postProcess");
        mDebugger.startTimer("lumora_processbase_post");
        checkRet = mEndPlugin->postProcess(mOutputs, innerBox, pOutputBokeh, &mParams, mRotation);
        mDebugger.stopTimer("lumora_processbase_post");
        IMPL_LOGD("lumora(%p) lumora [executed].", static_cast<void *>(this));
        if (checkRet != 0) {
            LUMORA_LOG_CHECK(kModImpl, "checkRet == 0", kFileImpl, 497, "processBase");
            result = LUMORA_FAIL;
        }
    } else {
        result = LUMORA_FAIL;
    }
    crop.release();
    mDebugger.stopTimer("lumora_processBase");
    IMPL_LOGD("lumora(%p) processBase x", static_cast<void *>(this));
    return result;
}
