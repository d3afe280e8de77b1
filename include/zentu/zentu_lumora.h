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
    char cfgfilePath[256]; /* "lumora_config.json" or a directory holding it; NUL within the 256 bytes */
    char dumpPath[256];    /* directory for debug dumps; without a NUL: the default directory */
    int32_t logLevel;      /* initial debug level (a "zentu.lumora.debuglevel" above 0 overrides it) */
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

/* Engine status codes. The exported functions report only 0, -1, 1, 2, 3
 * and 6; the others stay inside the engine. */
enum {
    LUMORA_OK = 0,
    LUMORA_FAIL = -1,          /* null handle or value, engine not ready, a failed step, an exception */
    LUMORA_ERR_VALUE = 1,      /* a parameter value refused */
    LUMORA_ERR_INIT = 2,       /* an initialisation step failed */
    LUMORA_ERR_PARAM = 3,      /* an invalid image or pre-information record */
    LUMORA_ERR_UNSUPPORTED = 4,
    LUMORA_ERR_NOMEM = 5,
    LUMORA_ERR_STATE = 6,      /* called in the wrong engine state */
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
 * exception leaves these functions: one is logged and reported as -1 (null
 * from Create). With the property "zentu.lumora.forceClose" non-zero,
 * SetDebugLevel, SetParam, GetParam, Init and Process return 0 and Abort and
 * Uninit return, all without touching the engine or any image; a null
 * handle gives -1 (Abort, Uninit: nothing).
 *
 * Create, SetDebugLevel, SetParam, Init, Process, Uninit and Destroy hold
 * the engine's mutex: on one handle they run one at a time, a call waiting
 * for a frame running on another thread. Destroy must not race any other
 * call on its handle. */
#define LUMORA_API __attribute__((visibility("default")))

/* The constant version record: 0, 0, 16, 0 and its texts. */
LUMORA_API LumoraVersion zentuLumoraGetVersion(void);
/* Loads the configuration; the handle, or null for a null record, a path
 * without a NUL, a configuration that fails to load or too little memory. */
LUMORA_API void *zentuLumoraCreate(const LumoraCreateParam *create);
/* 0 (the level may be set at any time), or -1. */
LUMORA_API int32_t zentuLumoraSetDebugLevel(void *handle, int32_t level);
/* key: LumoraParamKey; pValue as the key says. 0 (also for an unknown key,
 * which is logged); 1 for a rotation other than 0, 90, 180, 270 or 360 (the
 * angle is kept, and frames with it are not repaired); -1 for a null pValue.
 * The rectangle, the pool and the flag take effect at the next Init, the
 * rotation at the next frame. */
LUMORA_API int32_t zentuLumoraSetParam(void *handle, int32_t key, void *pValue);
/* Logs the request and returns 0; nothing is read or written through pValue
 * (-1 when it is null). */
LUMORA_API int32_t zentuLumoraGetParam(void *handle, int32_t key, void *pValue);
/* Chooses the model and sets up the network and the plugins: 0; 2 when a
 * step fails; 6 unless the engine is created and not initialised (after
 * Create, or after Uninit of an initialised engine). A failed
 * Init, or an Init of an initialised engine, makes the engine terminal:
 * its frames are bypass copies with -1 until Destroy. */
LUMORA_API int32_t zentuLumoraInit(void *handle);
/* One frame: input, bokeh and output two-plane 4:2:0 (NV12 or NV21) of one
 * size and format, a gray matte of that size and a gray depth-of-field map,
 * every plane packed (stride = width in bytes); reserved is never read.
 * 0: frame done (blended or not); -1: engine not ready or a step failed,
 * the output holds the bokeh frame; 3: invalid images or record, nothing
 * written. The matte may be changed (its small regions are filled). */
LUMORA_API int32_t zentuLumoraProcess(void *handle, ZImage *pInputImage, ZImage *pInputBokeh, ZImage *pInputMatte,
                                      ZImage *pInputDOF, void *reserved, LumoraPreInfo *pPreInfo,
                                      ZImage *pOutputBokeh);
/* Has no effect on the engine. */
LUMORA_API void zentuLumoraAbort(void *handle);
/* Releases the network and the plugins of an initialised engine, which may
 * then be initialised again; in any other state nothing changes. */
LUMORA_API void zentuLumoraUninit(void *handle);
/* Destroys the engine (an initialised one with its network) and sets
 * *pHandle to null; a null pHandle or *pHandle does nothing further. */
LUMORA_API void zentuLumoraDestroy(void **pHandle);

#ifdef __cplusplus
}
#endif

#endif
