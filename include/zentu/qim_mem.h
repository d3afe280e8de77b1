/* Pool memory manager of the zentu image library. A null manager means the
 * guarded heap (qimMalloc / qimRealloc / qimFree). */
#ifndef ZENTU_QIM_MEM_H
#define ZENTU_QIM_MEM_H

#include "qim_core.h"

typedef struct qimMemMgr qimMemMgr;

QIM_API qimMemMgr *qimMemMgrCreateV1(void *pool, int32_t poolSize, const char *name, int32_t level)
    QIM_SYM(qimMemMgrCreateV1);
QIM_API qimMemMgr *qimMemMgrCreate(int32_t poolSize, const char *name, int32_t level)
    QIM_SYM(qimMemMgrCreate);
QIM_API void qimMemMgrDestroy(qimMemMgr *memMgr) QIM_SYM(qimMemMgrDestroy);
QIM_API void *qimMemAlloc(qimMemMgr *memMgr, int32_t len) QIM_SYM(qimMemAlloc);
QIM_API void *qimMemRealloc(qimMemMgr *memMgr, void *p, int32_t len) QIM_SYM(qimMemRealloc);
QIM_API void qimMemFree(qimMemMgr *memMgr, void *p) QIM_SYM(qimMemFree);
QIM_API int32_t qimGetMaxAllocMemSize(qimMemMgr *memMgr) QIM_SYM(qimGetMaxAllocMemSize);
QIM_API int32_t qimMemGetUsedSize(qimMemMgr *memMgr) QIM_SYM(qimMemGetUsedSize);
QIM_API void qimMemDumpMemMgrStack(qimMemMgr *memMgr) QIM_SYM(qimMemDumpMemMgrStack);

#endif
