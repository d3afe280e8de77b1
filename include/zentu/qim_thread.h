/* CPU model, big cores and core binding; the task queue of the zentu image
 * library. */
#ifndef ZENTU_QIM_THREAD_H
#define ZENTU_QIM_THREAD_H

#include "qim_types.h"

/* Chip model as the system reports it. */
typedef enum qimCpuType {
    QIM_CPU_UNKNOWN = 0,
    QIM_CPU_OTHER = 1,
    QIM_CPU_SDM660 = 2,
    QIM_CPU_SDM710 = 3,
    QIM_CPU_SM6150 = 4,
    QIM_CPU_SDM636 = 5,
    QIM_CPU_SDM439 = 6,
    QIM_CPU_SDM845 = 7,
    QIM_CPU_SDM855 = 8,
    QIM_CPU_MTK = 128,
    QIM_CPU_MT6762 = 129,
    QIM_CPU_MT6765 = 130,
    QIM_CPU_MT6771 = 131,
    QIM_CPU_MT6885 = 132,
    QIM_CPU_SYSFS_980 = 257
} qimCpuType;

/* Model of this device, determined once per process. */
QIM_API qimCpuType qimGetCpuType(void) QIM_SYM(qimGetCpuType);
/* Number of configured CPUs. */
QIM_API int32_t qimGetCoreNum(void) QIM_SYM(qimGetCoreNum);
/* Big cores of the model: 4, 2 or 0 when unknown. */
QIM_API int32_t qimGetBigCoreNum(void) QIM_SYM(qimGetBigCoreNum);
/* Index range of the big cores. On a device without exactly 8 CPUs the range
 * is every CPU and the result 1; on an 8-CPU device of an unknown model the
 * range is 0..7 and the result 0. */
QIM_API int32_t qimGetBigCoreId(int32_t *first, int32_t *last) QIM_SYM(qimGetBigCoreId);

/* Binding applies to the calling thread only. */
QIM_API int32_t qimBindingCoreIdx(int32_t cpu) QIM_SYM(qimBindingCoreIdx);
QIM_API int32_t qimBindingCores(int32_t from, int32_t to) QIM_SYM(qimBindingCores);
/* The k-th big core (the last one for large k, the first for negative k). */
QIM_API int32_t qimAutoBindingCoreIdx(int32_t k) QIM_SYM(qimAutoBindingCoreIdx);
QIM_API int32_t qimBindingAllBigCore(void) QIM_SYM(qimBindingAllBigCore);
QIM_API int32_t qimBindingAllSmallCore(void) QIM_SYM(qimBindingAllSmallCore);
/* One byte per CPU, non-zero = allowed; n at most 64. */
QIM_API int32_t qimBindingCoresByMask(const char *bytes, int32_t n) QIM_SYM(qimBindingCoresByMask);
/* Writes the calling thread's CPUs as n bytes of 1 or 0; n at most 64. */
QIM_API int32_t qimBindingCoresGetMask(char *bytes, int32_t n) QIM_SYM(qimBindingCoresGetMask);

/* Task queue: up to 16 workers, 32 pending tasks. */
typedef struct qimMultithreadContext qimMultithreadContext;
/* A task; its result is not read. */
typedef long (*qimTaskFunc)(void *arg);

/* handle selects nothing (every block comes from the guarded heap); it may be
 * null. nThreads 0 starts one worker per online CPU. name is cut to 15
 * characters ("qimBaseDefault" when null); mask holds one byte per CPU. */
QIM_API qimMultithreadContext *qimMultithreadInitV4(void *handle, int32_t nThreads, int32_t nice, const char *name,
                                                    const char *mask, int32_t maskLen) QIM_SYM(qimMultithreadInitV4);
/* bindBig 1 binds the workers to the big cores. */
QIM_API qimMultithreadContext *qimMultithreadInitV3(void *handle, int32_t nThreads, int32_t bindBig, int32_t nice,
                                                    const char *name) QIM_SYM(qimMultithreadInitV3);
QIM_API qimMultithreadContext *qimMultithreadInitV2(void *handle, int32_t nThreads, int32_t bindBig, int32_t nice)
    QIM_SYM(qimMultithreadInitV2);
QIM_API qimMultithreadContext *qimMultithreadInitV1(void *handle, int32_t nThreads, int32_t bindBig)
    QIM_SYM(qimMultithreadInitV1);
QIM_API qimMultithreadContext *qimMultithreadInit(void *handle, int32_t nThreads) QIM_SYM(qimMultithreadInit);

/* Queues fn(arg); the task id, QIM_ERR_QUEUE_FULL with 32 tasks pending, or
 * QIM_ERR_NULL. */
QIM_API int32_t qimJoinTask(qimMultithreadContext *ctx, qimTaskFunc fn, void *arg) QIM_SYM(qimJoinTask);
/* Blocks until task id has finished; 0, or QIM_ERR_NULL. */
QIM_API int32_t qimSynchronizeTask(qimMultithreadContext *ctx, int32_t id) QIM_SYM(qimSynchronizeTask);
/* Stops and joins the workers (pending tasks are not run) and releases the
 * queue; 0, QIM_ERR_STOPPED when already stopping, or QIM_ERR_NULL. */
QIM_API int32_t qimMultithreadUninit(qimMultithreadContext *ctx) QIM_SYM(qimMultithreadUninit);

#endif
