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

/* Model of this device from /proc/cpuinfo (its Hardware line) or else
 * /sys/devices/soc1/cpu_type, determined once per process;
 * QIM_CPU_UNKNOWN when neither names one. */
QIM_API qimCpuType qimGetCpuType(void) QIM_SYM(qimGetCpuType);
/* Number of configured CPUs (1 while the system cannot tell). */
QIM_API int32_t qimGetCoreNum(void) QIM_SYM(qimGetCoreNum);
/* Big cores of the model: 4, 2, or 0 when unknown. */
QIM_API int32_t qimGetBigCoreNum(void) QIM_SYM(qimGetBigCoreNum);
/* Writes the index range of the big cores to first and last (either may be
 * null). On a device without exactly 8 CPUs the range is every CPU and the
 * result 1; on an 8-CPU device the model's range and 1, or 0..7 and 0 for a
 * model without a known range. */
QIM_API int32_t qimGetBigCoreId(int32_t *first, int32_t *last) QIM_SYM(qimGetBigCoreId);

/* Binding applies to the calling thread only; CPU indices outside 0..1023
 * add nothing to the set. */
/* CPU cpu alone, or CPUs from..to (none when from > to): the affinity
 * call's result, 0 or -1. */
QIM_API int32_t qimBindingCoreIdx(int32_t cpu) QIM_SYM(qimBindingCoreIdx);
QIM_API int32_t qimBindingCores(int32_t from, int32_t to) QIM_SYM(qimBindingCores);
/* The k-th big core (the last one for large k, the first for negative k);
 * 0. */
QIM_API int32_t qimAutoBindingCoreIdx(int32_t k) QIM_SYM(qimAutoBindingCoreIdx);
/* Every big core, or every CPU outside the big range (nothing changes when
 * the range covers all CPUs); 0. */
QIM_API int32_t qimBindingAllBigCore(void) QIM_SYM(qimBindingAllBigCore);
QIM_API int32_t qimBindingAllSmallCore(void) QIM_SYM(qimBindingAllSmallCore);
/* One byte per CPU, non-zero = allowed, for CPUs 0..n-1. 0 (nothing changes
 * for null bytes); 3 for n outside 0..64. */
QIM_API int32_t qimBindingCoresByMask(const char *bytes, int32_t n) QIM_SYM(qimBindingCoresByMask);
/* Writes the calling thread's CPUs 0..n-1 as n bytes of 1 or 0; 0. 3 with
 * nothing written for null bytes or n outside 1..16384; 3 with the n bytes
 * cleared for n of 65..16384. */
QIM_API int32_t qimBindingCoresGetMask(char *bytes, int32_t n) QIM_SYM(qimBindingCoresGetMask);

/* Task queue: up to 16 workers, 32 pending tasks; ids count up from 0. */
typedef struct qimMultithreadContext qimMultithreadContext;
/* A task; its result is not read. */
typedef long (*qimTaskFunc)(void *arg);

/* handle selects nothing (every block comes from the guarded heap); it may be
 * null. nThreads 0 starts one worker per online CPU, up to 16; otherwise
 * min(nThreads, configured CPUs, 16) workers. name (copied; null:
 * "qimBaseDefault") is cut to 15 characters as a thread name; a non-zero
 * nice is applied to each worker; mask holds one byte per CPU, and lengths
 * 1..64 bind the workers to its non-zero bytes. Null for a negative
 * nThreads or when the queue or a worker cannot be made. */
QIM_API qimMultithreadContext *qimMultithreadInitV4(void *handle, int32_t nThreads, int32_t nice, const char *name,
                                                    const char *mask, int32_t maskLen) QIM_SYM(qimMultithreadInitV4);
/* nThreads 1 or more (else null). bindBig 1 binds the workers to the big
 * cores (qimGetBigCoreId); any other value binds nothing. */
QIM_API qimMultithreadContext *qimMultithreadInitV3(void *handle, int32_t nThreads, int32_t bindBig, int32_t nice,
                                                    const char *name) QIM_SYM(qimMultithreadInitV3);
/* qimMultithreadInitV3 with name null. */
QIM_API qimMultithreadContext *qimMultithreadInitV2(void *handle, int32_t nThreads, int32_t bindBig, int32_t nice)
    QIM_SYM(qimMultithreadInitV2);
/* qimMultithreadInitV3 with nice 0 and name null. */
QIM_API qimMultithreadContext *qimMultithreadInitV1(void *handle, int32_t nThreads, int32_t bindBig)
    QIM_SYM(qimMultithreadInitV1);
/* qimMultithreadInitV3 with bindBig 1, nice 0 and name null. */
QIM_API qimMultithreadContext *qimMultithreadInit(void *handle, int32_t nThreads) QIM_SYM(qimMultithreadInit);

/* Queues fn(arg); the task id (0 .. 2^31 - 2, then 0 again),
 * QIM_ERR_QUEUE_FULL with 32 tasks pending, or QIM_ERR_NULL for a null
 * context or function. */
QIM_API int32_t qimJoinTask(qimMultithreadContext *ctx, qimTaskFunc fn, void *arg) QIM_SYM(qimJoinTask);
/* Blocks until task id has finished; 0, or QIM_ERR_NULL for a null context
 * or a negative id. */
QIM_API int32_t qimSynchronizeTask(qimMultithreadContext *ctx, int32_t id) QIM_SYM(qimSynchronizeTask);
/* Stops and joins the workers (pending tasks are not run) and releases the
 * queue, which must not be used again; 0, QIM_ERR_STOPPED when already
 * stopping, or QIM_ERR_NULL. */
QIM_API int32_t qimMultithreadUninit(qimMultithreadContext *ctx) QIM_SYM(qimMultithreadUninit);

#endif
