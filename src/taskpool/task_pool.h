// The engine's task pool: a job is a callback run once for each index
// 0 .. n-1, spread over a few threads; the thread that submits normally takes
// part while it waits. Jobs go through a lock-free ring and threads sleep on
// futex words. Worker threads outlive their pool: they park in a process-wide
// ring of idle workers and serve the next pool.
//
// Submit and wait for one pool are made by one thread at a time.
#ifndef ZENTU_TASK_POOL_H
#define ZENTU_TASK_POOL_H

#include <stdint.h>

struct TaskPool;

// (user data, iteration index, thread index); thread 0 is the caller when it
// takes part.
using TaskPoolFn = void (*)(void *user, int32_t index, int32_t thread);

enum : int32_t {
    // The calling thread does not run iterations; n worker threads are made.
    TASK_POOL_EXCLUDE_CALLER = 1,
};

// A pool of n threads (the caller counts as one unless flags has
// TASK_POOL_EXCLUDE_CALLER). cpuMask: CPUs 0-31 the workers bind to; 0 takes
// the low 32 CPUs of the process's affinity. Null when n <= 0 (every call
// below accepts a null pool). Thread creation failure throws.
TaskPool *taskPoolCreate(int32_t n, int32_t flags, const char *name, uint32_t cpuMask);

// The thread count asked for; 1 for a null pool.
int32_t taskPoolGetThreadNum(const TaskPool *pool);

// Fills up to count kernel thread ids: the caller's first (unless excluded),
// then each worker's in index order, waiting until each has started. Returns
// the number filled.
int32_t taskPoolGetThreadIds(const TaskPool *pool, int32_t *ids, int32_t count);

// Queues fn(user, i, thread) for i = 0 .. n-1 and returns the job id (31 bits,
// 1, 2, 3, ... wrapping to 0). -1, and fn never runs, when n <= 0, fn is null
// or 16 jobs are already queued. A null pool runs the job inline on thread 0
// and returns 0.
int32_t taskPoolSubmit(TaskPool *pool, TaskPoolFn fn, void *user, int32_t n);

// Returns once job id and every job before it has finished; a negative id
// waits for all jobs.
void taskPoolWait(TaskPool *pool, int32_t id);

// Waits for all jobs, then parks (or stops) the workers and frees the pool.
void taskPoolDestroy(TaskPool *pool);

// CPUs in the process's affinity set; 1 when it cannot be read or is empty.
int32_t getAffinityCpuCount();

// Test hooks.
// Sets the id of the last submitted job (the next one gets value + 1).
void taskPoolTestSetJobId(TaskPool *pool, int32_t value);
// Workers parked in the idle ring now.
int32_t taskPoolTestIdleWorkers();

#endif
