// Pool memory manager. Until the pool itself is in place, every request goes
// to the guarded heap, which is what a null manager means.
#include "zentu/qim_mem.h"

void *qimMemAlloc(qimMemMgr *memMgr, int32_t len) {
    (void)memMgr;
    return qimMalloc(len);
}

void *qimMemRealloc(qimMemMgr *memMgr, void *p, int32_t len) {
    (void)memMgr;
    return qimRealloc(p, len);
}

void qimMemFree(qimMemMgr *memMgr, void *p) {
    (void)memMgr;
    qimFree(p);
}
