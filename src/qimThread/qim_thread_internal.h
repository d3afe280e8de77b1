// Internal pieces of the CPU queries and the task queue, and their test hooks.
#ifndef ZENTU_QIM_THREAD_INTERNAL_H
#define ZENTU_QIM_THREAD_INTERNAL_H

#include <stdint.h>

#include "zentu/qim_thread.h"

// Model named by the sysfs file alone (cached on its own).
qimCpuType qimGetCpuTypeFromSysfs();

// The queue's allocator: every block comes from the guarded heap; the handle
// only has to be non-null. The placeholder stands in when the caller gave none.
void *qimMemMgrCreateLite();
void qimMemMgrDestroyLite(void *handle);
void *qimMemAllocLite(void *handle, int32_t n);
void qimMemFreeLite(void *handle, void *p);

namespace qim {

// Forget the cached model, sysfs model and CPU count.
void cpuTestResetCaches();

struct TaskQueueCounts {
    int32_t threads;  // workers started
    int32_t pending;  // tasks queued, not yet taken
    int32_t done;     // ids in the done ring
    int32_t lost;     // ids dropped because the done ring was full
    int32_t stopping; // the stop flag
};
TaskQueueCounts taskQueueTestCounts(qimMultithreadContext *ctx);
// The id the next task receives.
void taskQueueTestSetNextId(qimMultithreadContext *ctx, int32_t next);
// The allocation (placeholder handle or block) with this 0-based index
// counted from now fails, and so does the start of the worker with index
// thread; -1 turns either off.
void taskQueueTestFailAt(int32_t alloc, int32_t thread);

}  // namespace qim

#endif
