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
    char cfgfilePath[256]; /* "lumora_config.json" or its directory (zentuLumoraCreate); NUL within the 256 bytes */
    char dumpPath[256];    /* directory for debug dumps; without a NUL: the default directory */
    int32_t logLevel;      /* initial debug level; a "zentu.lumora.debuglevel" above 0 replaces later ones */
} LumoraCreateParam;

/* Boxes in the frame's pixels, both ends inclusive. The subject box bounds
 * where the frame is measured and repaired; all zero: no subject (never
 * blended, the matte left alone), else it must lie inside the frame. The
 * face box counts only when the two matte measures over the subject do not
 * both pass their thresholds: the box is then cut 20 % of the face's extent
 * past the face on the side that is down once the frame is turned by the
 * rotation (0, 360: below it; 90: right; 180: above; 270: left), and a third
 * measure over the cut box decides; such a frame is repaired in the cut box. */
typedef struct LumoraPreInfo {
    int32_t x0, y0, x1, y1; /* subject box */
    int32_t *faceRect;      /* x0, y0, x1, y1 of the one face, read when faceCount is 1 (null: none) */
    int32_t faceCount;
} LumoraPreInfo;

typedef struct LumoraVersion {
    uint32_t major, minor, patch, reserved;
    const char *versionText; /* "lumora V0.0.16_" + build stamp */
    const char *buildTime;   /* build stamp: "Mmm dd yyyy/hh:mm:ss" */
} LumoraVersion;

/* Rotation: the crops of the input, the bokeh frame and the matte are
 * resized to the network's input (its width and height swapped for 90 and
 * 270) and turned clockwise by the angle into its tensors; its output is
 * turned back by 360 - angle before it is resized to the box and blended.
 * Nothing else turns: frames, matte, map and boxes stay in the frame's own
 * orientation and the output is never rotated (0 and 360 are the same). The
 * angle also picks the side of the face cut (LumoraPreInfo).
 *
 * Memory pool: the handle of the platform's memory pool (MemPoolAlloc,
 * MemPoolFree), passed as pValue itself, not through a pointer. The engine
 * takes it at the next Init and draws the frames' working images from it,
 * each given back before Process returns; without one they come from the
 * process heap. The pool stays the caller's: the engine never makes or
 * releases it. It must stay valid until Uninit or Destroy; an Init after
 * Uninit takes the same handle again unless another was set. */
typedef enum LumoraParamKey {
    LUMORA_PARAM_RECT = 0,       /* pValue: int32_t[4], x0 y0 x1 y1 inclusive; chooses the model at Init */
    LUMORA_PARAM_MEMPOOL = 1,    /* pValue: the memory-pool handle itself */
    LUMORA_PARAM_ROTATION = 2,   /* pValue: int32_t angle in degrees: 0, 90, 180, 270 or 360 */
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
 * Concurrency. Handles are independent: separate handles may run at once on
 * different threads (a memory pool given to several must take calls from
 * several threads). On one handle, Create, SetDebugLevel, SetParam, Init,
 * Process, Uninit and Destroy hold the engine's mutex and run one at a time;
 * GetParam and Abort touch nothing. A call made while a frame runs on
 * another thread waits for that frame and no longer: the mutex goes to its
 * callers in the order they asked for it, so the next frame starts only
 * after the calls already waiting have run, in the order they came. Destroy
 * must not race any other call on its handle.
 *
 * Threads. An engine runs its frames on min(CPUs the thread calling Create
 * may run on, 4) threads, the thread calling Process being one of them:
 * Create starts (or reuses) up to three workers, named "ZTPBokeh<tid>"
 * (their kernel thread id) and bound to those CPUs (of CPUs 0 to 31). A
 * frame's work ends before Process returns; between frames the workers
 * sleep. Destroy parks them in a process-wide ring of eight idle workers,
 * which later Creates take first (workers beyond eight are stopped); parked
 * workers live until the process exits or the library is unloaded. */
#define LUMORA_API __attribute__((visibility("default")))

/* The constant version record: 0, 0, 16, 0 and its texts. */
LUMORA_API LumoraVersion zentuLumoraGetVersion(void);
/* Loads the configuration and makes the engine's threads. cfgfilePath names
 * the file itself when it holds "lumora_config" anywhere (e.g.
 * /odm/etc/camera/lumora_config.json); any other path is a directory whose
 * "lumora_config.json" is read (/odm/etc/camera or /odm/etc/camera/). So a
 * configuration file of another name is taken for a directory and fails.
 * The file must be a regular file of at most 16 MiB; the model files it
 * names are found in its directory. The handle, or null for a null record,
 * a path without a NUL, a configuration that fails to load or too little
 * memory. */
LUMORA_API void *zentuLumoraCreate(const LumoraCreateParam *create);
/* 0 (the level may be set at any time), or -1. */
LUMORA_API int32_t zentuLumoraSetDebugLevel(void *handle, int32_t level);
/* key: LumoraParamKey; pValue as the key says. 0 (also for an unknown key,
 * which is logged); 1 for a rotation other than 0, 90, 180, 270 or 360 (the
 * angle is kept, and frames with it are bypass copies with -1, the matte
 * untouched); -1 for a null pValue (so a pool once set cannot be unset).
 * The rectangle (the second model when its larger side exceeds the
 * configuration's borderResolution and the flag is 0), the pool and the flag
 * take effect at the next Init, the rotation at the next frame. */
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
 * every plane packed (stride = width in bytes), no side above 32760;
 * reserved is never read. The map is resized to the matte's size: one of
 * that size is used as it is, any other needs map and matte both wider
 * than 16 and higher than 2, or the frame gives -1.
 * The bokeh frame is copied into the output first, a plane at a time (one
 * the output shares with it is not copied); a blend then writes only inside
 * the subject box (its left and top edges taken down to even). So the
 * output may be the bokeh frame itself; apart from that no image may
 * overlap the output or the matte (an output over the input would feed the
 * repair the bokeh frame).
 * 0: frame done (blended or not); -1: engine not ready, a refused rotation
 * or a failed step, the output holds the bokeh frame; 3: invalid images or
 * record (also a subject box outside the frame), nothing written. The matte
 * may be changed (its small background regions are filled with 255), also
 * on a frame that then fails. */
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
