/* The functions of the neural-network runtime liborna.so that the adapter
 * resolves, in the order of its function table. Shared by the adapter (which
 * only takes their types: it reaches them through dlsym) and by the host
 * stand-in of the runtime, so both agree on every signature.
 * 0 is success for every int32_t result; handles and tensors are opaque. */
#ifndef ZENTU_ORNA_API_H
#define ZENTU_ORNA_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OrnaNetObj *OrnaNet;
typedef struct OrnaSessionObj *OrnaSession;
typedef struct OrnaTensorObj *OrnaTensor;

/* X(result type, name, parameter list), slot 0 first. */
#define ORNA_FUNCTION_LIST(X)                                                                   \
    X(const char *, ornaGetVersion, (void))                                                     \
    X(int32_t, ornaCheckVersion, (const char *version))                                         \
    X(int32_t, ornaBuildOpenclKernels, (const char *cacheDir))                                  \
    X(OrnaNet, ornaNetCreate, (void))                                                           \
    X(void, ornaNetDestroy, (OrnaNet net))                                                      \
    X(int32_t, ornaNetSetInferenceType, (OrnaNet net, int32_t type))                            \
    X(int32_t, ornaNetSetThreadsNum, (OrnaNet net, int32_t threads))                            \
    X(int32_t, ornaNetSetGpuFloat16, (OrnaNet net, int32_t enable))                             \
    X(int32_t, ornaNetSetPowerMode, (OrnaNet net, int32_t mode))                                \
    X(int32_t, ornaNetSetFrequencyHint, (OrnaNet net, int32_t hint))                            \
    X(int32_t, ornaNetSetTuningGpuKernels, (OrnaNet net, int32_t enable))                       \
    X(int32_t, ornaNetSetPathToSaveTunedModel, (OrnaNet net, const char *path))                 \
    X(int32_t, ornaNetLoadModelFromMemory, (OrnaNet net, const void *data, int64_t size))       \
    X(int32_t, ornaNetLoadModelFromPath, (OrnaNet net, const char *path))                       \
    X(int32_t, ornaNetUnloadModel, (OrnaNet net))                                               \
    X(OrnaSession, ornaNetCreateSession, (OrnaNet net, const char *option))                     \
    X(OrnaSession, ornaNetGetSession, (OrnaNet net, int32_t index))                             \
    X(void, ornaNetReleaseSession, (OrnaNet net, OrnaSession session))                          \
    X(const char *, ornaNetGetInfoString, (OrnaNet net))                                        \
    X(OrnaSession, ornaSessionClone, (OrnaSession session))                                     \
    X(int32_t, ornaSessionWarmup, (OrnaSession session))                                        \
    X(int32_t, ornaSessionCooldown, (OrnaSession session))                                      \
    X(int32_t, ornaSessionRun, (OrnaSession session))                                           \
    X(OrnaTensor, ornaSessionGetInputTensor, (OrnaSession session, const char *name))           \
    X(OrnaTensor, ornaSessionGetOutputTensor, (OrnaSession session, const char *name))          \
    X(OrnaTensor, ornaSessionGetInputTensorByIndex, (OrnaSession session, int32_t index))       \
    X(OrnaTensor, ornaSessionGetOutputTensorByIndex, (OrnaSession session, int32_t index))      \
    X(int32_t, ornaSessionGetNumInputs, (OrnaSession session))                                  \
    X(int32_t, ornaSessionGetNumOutputs, (OrnaSession session))                                 \
    X(OrnaTensor, ornaTensorCreate,                                                             \
      (int32_t batch, int32_t height, int32_t width, int32_t channel, int32_t format,           \
       int32_t type, int32_t allocate))                                                         \
    X(void, ornaTensorDestroy, (OrnaTensor tensor))                                             \
    X(int32_t, ornaTensorUpload, (OrnaTensor sessionTensor, OrnaTensor hostTensor))             \
    X(int32_t, ornaTensorDownload, (OrnaTensor sessionTensor, OrnaTensor hostTensor))           \
    X(int32_t, ornaTensorSetFormat, (OrnaTensor tensor, int32_t format))                        \
    X(int32_t, ornaTensorSetType, (OrnaTensor tensor, int32_t type))                            \
    X(int32_t, ornaTensorSetShape,                                                              \
      (OrnaTensor tensor, int32_t batch, int32_t height, int32_t width, int32_t channel))       \
    X(int32_t, ornaTensorInferStride, (OrnaTensor tensor))                                      \
    X(int32_t, ornaTensorSetHostBuffer, (OrnaTensor tensor, void *buffer))                      \
    X(void *, ornaTensorGetHostBuffer, (OrnaTensor tensor))                                     \
    X(int32_t, ornaTensorGetFormat, (OrnaTensor tensor))                                        \
    X(int32_t, ornaTensorGetType, (OrnaTensor tensor))                                          \
    X(int32_t, ornaTensorGetSizeInElements, (OrnaTensor tensor))                                \
    X(int32_t, ornaTensorGetElementBytes, (OrnaTensor tensor))                                  \
    X(int32_t, ornaTensorGetSizeInBytes, (OrnaTensor tensor))                                   \
    X(int32_t, ornaTensorGetBatch, (OrnaTensor tensor))                                         \
    X(int32_t, ornaTensorGetChannel, (OrnaTensor tensor))                                       \
    X(int32_t, ornaTensorGetHeight, (OrnaTensor tensor))                                        \
    X(int32_t, ornaTensorGetWidth, (OrnaTensor tensor))                                         \
    X(int32_t, ornaTensorGetBatchStride, (OrnaTensor tensor))                                   \
    X(int32_t, ornaTensorGetChannelStride, (OrnaTensor tensor))                                 \
    X(int32_t, ornaTensorGetHeightStride, (OrnaTensor tensor))                                  \
    X(int32_t, ornaTensorGetWidthStride, (OrnaTensor tensor))                                   \
    X(int32_t, ornaTensorGetScale, (OrnaTensor tensor, float *scale))                           \
    X(int32_t, ornaTensorGetZeroPoint, (OrnaTensor tensor, int32_t *zeroPoint))                 \
    X(int32_t, ornaPlatformInit, (void))                                                        \
    X(int32_t, ornaPlatformUninit, (void))                                                      \
    X(int32_t, ornaNetSetAllocateOutput, (OrnaNet net, int32_t enable))                         \
    X(OrnaTensor, ornaTensorCreateIon,                                                          \
      (int32_t batch, int32_t height, int32_t width, int32_t channel, int32_t format,           \
       int32_t type))                                                                           \
    X(int32_t, ornaTensorSetHostBufferIon, (OrnaTensor tensor, int32_t fd, void *buffer))       \
    X(int32_t, ornaTensorGetIonDescriptor, (OrnaTensor tensor))                                 \
    X(int32_t, ornaNetSetRuntimeSharedBuffer, (OrnaNet net, void *buffer, int64_t size))        \
    X(int32_t, ornaNetSetMemoryPoolBuffer, (OrnaNet net, void *buffer, int64_t size))           \
    X(int32_t, ornaNetSetForwardPowerModeValid, (OrnaNet net, int32_t valid))

#define ORNA_DECLARE_FUNCTION(ret, name, params) ret name params;
ORNA_FUNCTION_LIST(ORNA_DECLARE_FUNCTION)
#undef ORNA_DECLARE_FUNCTION

#define ORNA_COUNT_FUNCTION(ret, name, params) +1
enum { ORNA_FUNCTION_COUNT = 0 ORNA_FUNCTION_LIST(ORNA_COUNT_FUNCTION) };
#undef ORNA_COUNT_FUNCTION

#ifdef __cplusplus
}
#endif

#endif
