/* Public interface of the lumora portrait-blending engine. */
#ifndef ZENTU_LUMORA_H
#define ZENTU_LUMORA_H

#include <stddef.h>
#include <stdint.h>

#include "qim_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LumoraCreateParam {
    char cfgfilePath[256]; /* "lumora_config.json" or a directory holding it */
    char dumpPath[256];    /* directory for debug dumps */
    int32_t logLevel;      /* initial debug level */
} LumoraCreateParam;

typedef struct LumoraPreInfo {
    int32_t x0, y0, x1, y1; /* subject box, both ends inclusive; all zero: no subject */
    int32_t *faceRect;      /* x0, y0, x1, y1 of the one face, read when faceCount is 1 */
    int32_t faceCount;
} LumoraPreInfo;

typedef struct LumoraVersion {
    uint32_t major, minor, patch, reserved;
    const char *versionText; /* "lumora V0.0.16_" + build stamp */
    const char *buildTime;   /* build stamp: "Mmm dd yyyy/hh:mm:ss" */
} LumoraVersion;

typedef enum LumoraParamKey {
    LUMORA_PARAM_RECT = 0,       /* pValue: int32_t[4], x0 y0 x1 y1 inclusive */
    LUMORA_PARAM_MEMPOOL = 1,    /* pValue: the memory-pool handle itself */
    LUMORA_PARAM_ROTATION = 2,   /* pValue: int32_t angle in degrees */
    LUMORA_PARAM_FIRST_MODEL = 3 /* pValue: int32_t flag, non-zero keeps the first model */
} LumoraParamKey;

enum {
    LUMORA_OK = 0,
    LUMORA_FAIL = -1,
    LUMORA_ERR_VALUE = 1,
    LUMORA_ERR_INIT = 2,
    LUMORA_ERR_PARAM = 3,
    LUMORA_ERR_UNSUPPORTED = 4,
    LUMORA_ERR_NOMEM = 5,
    LUMORA_ERR_STATE = 6,
    LUMORA_ERR_FILE_SIZE = 8,
    LUMORA_ERR_READ = 18
};

/* The records cross the library boundary: their layouts are fixed. */
#ifdef __cplusplus
#define LUMORA_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define LUMORA_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif
LUMORA_STATIC_ASSERT(offsetof(LumoraCreateParam, dumpPath) == 256, "LumoraCreateParam layout");
LUMORA_STATIC_ASSERT(offsetof(LumoraCreateParam, logLevel) == 512, "LumoraCreateParam layout");
LUMORA_STATIC_ASSERT(sizeof(LumoraCreateParam) == 516, "LumoraCreateParam layout");
LUMORA_STATIC_ASSERT(offsetof(LumoraPreInfo, y1) == 12, "LumoraPreInfo layout");
LUMORA_STATIC_ASSERT(offsetof(LumoraPreInfo, faceRect) == 16, "LumoraPreInfo layout");
LUMORA_STATIC_ASSERT(offsetof(LumoraPreInfo, faceCount) == 16 + sizeof(void *), "LumoraPreInfo layout");
LUMORA_STATIC_ASSERT(sizeof(LumoraPreInfo) == 16 + 2 * sizeof(void *), "LumoraPreInfo layout");
LUMORA_STATIC_ASSERT(offsetof(LumoraVersion, reserved) == 12, "LumoraVersion layout");
LUMORA_STATIC_ASSERT(offsetof(LumoraVersion, versionText) == 16, "LumoraVersion layout");
LUMORA_STATIC_ASSERT(offsetof(LumoraVersion, buildTime) == 16 + sizeof(void *), "LumoraVersion layout");
LUMORA_STATIC_ASSERT(sizeof(LumoraVersion) == 16 + 2 * sizeof(void *), "LumoraVersion layout");
LUMORA_STATIC_ASSERT(sizeof(LumoraParamKey) == 4, "LumoraParamKey is 32-bit");

/* The engine's interface. Every function but GetVersion and Create takes the
 * handle that Create returned; Destroy takes its address and clears it. No
 * exception leaves these functions. */
#define LUMORA_API __attribute__((visibility("default")))

LUMORA_API LumoraVersion zentuLumoraGetVersion(void);
/* Null on failure. */
LUMORA_API void *zentuLumoraCreate(const LumoraCreateParam *create);
LUMORA_API int32_t zentuLumoraSetDebugLevel(void *handle, int32_t level);
LUMORA_API int32_t zentuLumoraSetParam(void *handle, int32_t key, void *pValue);
LUMORA_API int32_t zentuLumoraGetParam(void *handle, int32_t key, void *pValue);
LUMORA_API int32_t zentuLumoraInit(void *handle);
/* reserved is never read. 0: frame done (blended or not); -1: engine not
 * ready or a step failed, the output holds the bokeh frame; 3: invalid
 * images or record, nothing written. */
LUMORA_API int32_t zentuLumoraProcess(void *handle, ZImage *pInputImage, ZImage *pInputBokeh, ZImage *pInputMatte,
                                      ZImage *pInputDOF, void *reserved, LumoraPreInfo *pPreInfo,
                                      ZImage *pOutputBokeh);
LUMORA_API void zentuLumoraAbort(void *handle);
LUMORA_API void zentuLumoraUninit(void *handle);
LUMORA_API void zentuLumoraDestroy(void **pHandle);

#ifdef __cplusplus
}
#endif

#endif
