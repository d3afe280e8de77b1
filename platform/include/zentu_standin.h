/* Test hooks of the host stand-ins for the platform libraries. Never part of
 * a device build. */
#ifndef ZENTU_STANDIN_H
#define ZENTU_STANDIN_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Platform log: every line goes to standard error unless quiet; while
 * capturing, lines are also kept in memory. */
void zlogTestSetQuiet(int quiet);
void zlogTestCaptureStart(void);
void zlogTestCaptureStop(void);
/* Number of lines captured so far. */
size_t zlogTestCount(void);
/* Copies line i; returns 0, or -1 when i is out of range. Texts are cut to
 * the buffers given and always terminated. */
int zlogTestLine(size_t i, int *prio, char *tag, size_t tagCap, char *text, size_t textCap);
/* hook(text, arg) runs for every line after it is written, on the thread
 * that logs and outside the log's lock (it may block that thread); null
 * removes it. */
void zlogTestSetHook(void (*hook)(const char *text, void *arg), void *arg);

/* System properties: a table set by tests, consulted first; then the
 * name=value file named by ZENTU_PROPERTY_FILE, if any. */
void zpropTestSet(const char *name, const char *value);
void zpropTestClear(void);

/* Memory pool: handles made here are what MemPoolAlloc expects. */
void *MemPoolTestCreate(void);
void MemPoolTestDestroy(void *pool);
/* Blocks taken and not yet released. */
long MemPoolTestLive(void *pool);
/* Total number of allocation calls so far (failed ones included). */
long MemPoolTestAllocCalls(void *pool);
/* The allocation call with this 0-based index (and only it) fails; -1 turns
 * injection off. */
void MemPoolTestFailAt(void *pool, long index);
/* Name given with the last successful allocation ("" before any). */
const char *MemPoolTestLastName(void *pool);
/* Frees of a pointer this pool does not hold. */
long MemPoolTestBadFrees(void *pool);

#ifdef __cplusplus
}
#endif

#endif
