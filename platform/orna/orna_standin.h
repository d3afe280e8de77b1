/* Test hooks of the host stand-in of the neural-network runtime (liborna.so).
 * Never part of a device build. */
#ifndef ZENTU_ORNA_STANDIN_H
#define ZENTU_ORNA_STANDIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Codes the stand-in returns (0 is success). Negative, so that tests can tell
 * them from the adapter's own codes. */
enum {
    ORNA_STANDIN_ERR_ARG = -101,     /* null or foreign handle, unknown name */
    ORNA_STANDIN_ERR_FILE = -102,    /* model file missing or unreadable */
    ORNA_STANDIN_ERR_MODEL = -103,   /* model text malformed */
    ORNA_STANDIN_ERR_SHAPE = -104,   /* host and session tensor do not match */
    ORNA_STANDIN_ERR_STATE = -105    /* no model loaded */
};

/* Clears the call trace and every injected failure (live objects stay). */
void ornaTestReset(void);

/* Keeps the call trace from now on (on non-zero), or stops keeping it and
 * clears it. Off when the library is loaded: a program that runs on the
 * stand-in frame after frame keeps nothing. */
void ornaTestRecordTrace(int on);

/* Calls made while recording since the last reset, oldest first, each as
 * its function name followed by its integer arguments, blank-separated
 * ("ornaNetSetPowerMode 2"). Pointer and text arguments are not recorded. */
size_t ornaTestTraceCount(void);
/* Copies entry i; returns 0, or -1 when i is out of range. */
int ornaTestTraceLine(size_t i, char *text, size_t cap);

/* Objects made and not yet released. Session tensors belong to their session
 * and are not counted as tensors. */
long ornaTestLiveNets(void);
long ornaTestLiveSessions(void);
long ornaTestLiveTensors(void);

/* From its (skip + 1)-th call after this one on, the named function fails:
 * int32_t results become code, handles and pointers null. Returns 0, or -1
 * for a name the runtime does not have. */
int ornaTestFail(const char *function, int32_t code, int32_t skip);

/* Copies the data last uploaded into the input node name of the most recent
 * live session; returns the bytes copied (at most cap), or -1. */
long ornaTestReadInput(const char *name, void *dst, size_t cap);

#ifdef __cplusplus
}
#endif

#endif
