// Test hooks of ZentuThreadPool. Each failure counter counts calls from the
// moment it is set (0: the next call); -1 turns it off.
#ifndef ZENTU_THREAD_POOL_HOOKS_H
#define ZENTU_THREAD_POOL_HOOKS_H

#include <stdint.h>

namespace qim {

// Starting the worker with this index fails as the thread library fails it.
void threadPoolTestFailStart(int32_t index);
// The k-th ReserveTasks call fails for lack of memory.
void threadPoolTestFailReserve(int32_t k);
// The k-th SubmitTask call cannot queue its task.
void threadPoolTestFailSubmit(int32_t k);
// Called by the destructor once the stop flag is set (null: nothing).
void threadPoolTestOnStop(void (*fn)(void *), void *arg);
// All of the above off.
void threadPoolTestReset();

}  // namespace qim

#endif
