// One frame of a ready engine: the bokeh copy, then the checks that decide
// whether the frame can be repaired.
#include "zentu_lumora_impl.h"
#include "zentu_lumora_log.h"

using lumora::kFileImpl;
using lumora::kModImpl;

#define IMPL_CHECK(cond, ret, line, func) LUMORA_CHECK_RET(cond, ret, kModImpl, kFileImpl, line, func)
#define IMPL_LOGD(fmt, ...) LUMORA_LOGD(mDebugger.getDebugLevel(), kModImpl, fmt, ##__VA_ARGS__)

int32_t ZentuLumora::processBase(ZImage * /*pInputImage*/, ZImage *pInputBokeh, ZImage * /*pInputMatte*/,
                                 ZImage * /*pInputDOF*/, LumoraPreInfo * /*pPreInfo*/, ZImage *pOutputBokeh) {
    lumora::copyFrame(pOutputBokeh, pInputBokeh, pInputBokeh->stride[0]);
    IMPL_CHECK(checkRotation(mRotation) == true, LUMORA_FAIL, 466, "processBase");
    // The repair needs the engine's resize steps; until then every frame
    // keeps the bokeh copy.
    IMPL_LOGD("lumora(%p) lumora [bypass].", static_cast<void *>(this));
    return 0;
}
