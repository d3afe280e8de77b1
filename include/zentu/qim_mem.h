/* Pool memory manager of the zentu image library: a first-fit chain of cells
 * in one pool, falling back to the system heap when the pool has no room.
 * A null manager means the guarded heap (qimMalloc / qimRealloc / qimFree).
 * A block must be released with qimMemFree of the manager that gave it. */
#ifndef ZENTU_QIM_MEM_H
#define ZENTU_QIM_MEM_H

#include "qim_core.h"

/* Debug levels: 8 and above track the bytes in use, record every live block
 * with its call stack and report peaks and never-written blocks; 9 also
 * traces every allocation. */
#define QIM_MEM_LEVEL_TRACK 8
#define QIM_MEM_LEVEL_TRACE 9

typedef struct qimMemMgr {
    void *pMemHead;       /* first cell header: the pool's start rounded up to 8 */
    int32_t used;         /* bytes in use, len + 176 per live block (level >= 8) */
    int32_t peak;         /* highest `used` reported so far (level >= 8) */
    int32_t level;        /* debug level, fixed at creation */
    int32_t poolSize;     /* pool size in bytes as given at creation */
    int32_t externalPool; /* 1: the caller's pool, 0: the manager's own */
    char name[252];       /* creator's name, NUL-terminated; log tag "ZQB_" + name */
    void *rawPool;        /* the pool memory */
    void *lock;           /* the manager's mutex (also named in the first cell) */
} qimMemMgr;

/* A manager over pool (poolSize bytes of the caller's, which stay the
 * caller's), or over a pool of poolSize bytes from qimMalloc when pool is
 * null. name (may be null) is cut to 251 characters. Null when poolSize < 1,
 * an allocation fails, or the pool cannot hold a cell (a caller's pool is
 * then left untouched). */
QIM_API qimMemMgr *qimMemMgrCreateV1(void *pool, int32_t poolSize, const char *name, int32_t level)
    QIM_SYM(qimMemMgrCreateV1);
/* qimMemMgrCreateV1 (null, poolSize, name, level). */
QIM_API qimMemMgr *qimMemMgrCreate(int32_t poolSize, const char *name, int32_t level)
    QIM_SYM(qimMemMgrCreate);
/* Releases the manager and a pool it made itself (blocks still live are
 * not released); null does nothing. */
QIM_API void qimMemMgrDestroy(qimMemMgr *memMgr) QIM_SYM(qimMemMgrDestroy);
/* len writable bytes at a 64-byte aligned address, from the first free cell
 * that fits or else from the system heap; null when len < 0 or no memory.
 * len 0 gives a block without user bytes. A null manager: qimMalloc (len),
 * null for len < 1. */
QIM_API void *qimMemAlloc(qimMemMgr *memMgr, int32_t len) QIM_SYM(qimMemAlloc);
/* A new block of len bytes holding the first min(old, len) bytes of p, p
 * then released; p null: as qimMemAlloc. Null for len <= 0 or when no block
 * can be had (p then stays valid). A null manager: qimRealloc (p, len). */
QIM_API void *qimMemRealloc(qimMemMgr *memMgr, void *p, int32_t len) QIM_SYM(qimMemRealloc);
/* Checks the guard bytes of p (broken ones are logged) and releases it to
 * its cell or the heap; null does nothing. A null manager: qimFree (p). */
QIM_API void qimMemFree(qimMemMgr *memMgr, void *p) QIM_SYM(qimMemFree);
/* Payload bytes of the largest free cell (0 when none); 3 without manager or
 * pool, -1 when a cell fails its check. */
QIM_API int32_t qimGetMaxAllocMemSize(qimMemMgr *memMgr) QIM_SYM(qimGetMaxAllocMemSize);
/* Payload bytes of all taken cells; 3 / -1 as above. */
QIM_API int32_t qimMemGetUsedSize(qimMemMgr *memMgr) QIM_SYM(qimMemGetUsedSize);
/* Level >= 8: lists every live block of every manager; otherwise, or for a
 * null manager, nothing. */
QIM_API void qimMemDumpMemMgrStack(qimMemMgr *memMgr) QIM_SYM(qimMemDumpMemMgrStack);

#endif
