// The engine's task pool. Per job: one push onto a lock-free ring, iterations
// claimed by compare-and-swap on one counter, and futex sleeps on two words
// (`unclaimed` for workers waiting for work, `done` for the waiting caller).
// Nothing on that path allocates or locks.
#include "taskpool/task_pool.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t kCacheLine = 64;

// Bounded multi-producer, multi-consumer ring with a push and a pop sequence
// per cell: cell i may be filled at position p when its push sequence is p,
// and taken at p when its pop sequence is p.
template <typename T, int N>
class SeqRing {
    static_assert((N & (N - 1)) == 0, "ring size must be a power of two");

public:
    SeqRing() {
        for (int i = 0; i < N; ++i) {
            cells_[i].push.store(i, std::memory_order_relaxed);
            cells_[i].pop.store(-1, std::memory_order_relaxed);
        }
    }

    // False when the ring is full.
    bool push(const T &value) {
        int64_t p;
        Cell *cell = reserve(enq_, &Cell::push, &p);
        if (!cell) return false;
        cell->value = value;
        cell->pop.store(p, std::memory_order_release);
        return true;
    }

    // False when the ring is empty.
    bool pop(T *value) {
        int64_t p;
        Cell *cell = reserve(deq_, &Cell::pop, &p);
        if (!cell) return false;
        *value = cell->value;
        cell->push.store(p + N, std::memory_order_release);
        return true;
    }

    // Filled cells; exact only while nobody pushes or pops.
    int64_t size() const {
        return enq_.load(std::memory_order_acquire) - deq_.load(std::memory_order_acquire);
    }

private:
    struct Cell {
        T value{};
        std::atomic<int64_t> push;
        std::atomic<int64_t> pop;
    };
    Cell cells_[N];

    // Claims the next position of pos, whose cell must carry it as its push
    // (or pop) sequence; returns the cell and the position in *at. Null when
    // the cell is not ready: the ring is full (push) or empty (pop).
    Cell *reserve(std::atomic<int64_t> &pos, std::atomic<int64_t> Cell::*seqOf, int64_t *at) {
        int64_t p = pos.load(std::memory_order_relaxed);
        for (;;) {
            Cell *cell = &cells_[p & (N - 1)];
            int64_t seq = (cell->*seqOf).load(std::memory_order_acquire);
            if (seq == p) {
                if (pos.compare_exchange_weak(p, p + 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {
                    *at = p;
                    return cell;
                }
            } else if (seq < p) {
                return nullptr;  // not yet freed (push) or filled (pop) since the last lap
            } else {
                p = pos.load(std::memory_order_relaxed);
            }
        }
    }

    alignas(kCacheLine) std::atomic<int64_t> enq_{0};
    alignas(kCacheLine) std::atomic<int64_t> deq_{0};
};

struct Job {
    TaskPoolFn fn;
    void *user;
    int32_t count;
};

int futexWord(std::atomic<int32_t> *word, int op, int32_t value) {
    static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t), "futex word must be a plain int32");
    return (int)syscall(SYS_futex, reinterpret_cast<int32_t *>(word), op, value, nullptr, nullptr, 0);
}
void futexWait(std::atomic<int32_t> *word, int32_t expected) {
    futexWord(word, FUTEX_WAIT_PRIVATE, expected);
}
void futexWakeAll(std::atomic<int32_t> *word) {
    futexWord(word, FUTEX_WAKE_PRIVATE, INT_MAX);
}

int32_t currentTid() {
    return (int32_t)syscall(SYS_gettid);
}

// The kernel keeps 15 characters of a thread name and refuses longer ones.
void setThreadName(const char *name) {
    char cut[16];
    size_t len = strnlen(name, sizeof(cut) - 1);
    memcpy(cut, name, len);
    cut[len] = '\0';
    pthread_setname_np(pthread_self(), cut);
}

}  // namespace

struct TaskPoolCore {
    SeqRing<Job, 16> jobs;
    std::atomic<int32_t> activeJobs{0};
    int32_t jobIdCounter = 0;  // the submitting thread's only
    // The running job; a null callback means the pool is closed.
    TaskPoolFn fn = nullptr;
    void *user = nullptr;
    int32_t count = 0;
    alignas(kCacheLine) std::atomic<int32_t> remaining{0};
    alignas(kCacheLine) std::atomic<int32_t> unclaimed{0};  // futex word; -1 once closed
    alignas(kCacheLine) std::atomic<int32_t> done{0};       // futex word
    bool callerExcluded = false;
    std::string name;  // kept for the record; threads are named by their id
    uint32_t cpuMask = 0;
};

struct TaskPoolWorker {
    enum : int32_t { IDLE = 0, ASSIGNED = 1, STOP = 2 };
    // Guarded by mutex.
    int32_t state = IDLE;
    std::shared_ptr<TaskPoolCore> core;
    std::mutex mutex;
    std::condition_variable cv;
    std::thread thread;
    int32_t index = 0;
    int32_t tid = -1;
};

struct TaskPool {
    std::vector<TaskPoolWorker *> workers;
    std::shared_ptr<TaskPoolCore> core;
    bool callerExcluded = false;
    uint32_t threadCount = 1;
};

namespace {

using IdleWorkerRing = SeqRing<TaskPoolWorker *, 8>;

std::once_flag gIdleOnce;
std::atomic<IdleWorkerRing *> gIdleRing{nullptr};

void workerStop(TaskPoolWorker *w) {
    {
        std::lock_guard<std::mutex> lock(w->mutex);
        w->state = TaskPoolWorker::STOP;
    }
    w->cv.notify_all();
    w->thread.join();
    delete w;
}

// Runs when the process exits or the library is unloaded.
void drainIdleRing() {
    IdleWorkerRing *ring = gIdleRing.exchange(nullptr);
    if (!ring) return;
    TaskPoolWorker *w;
    while (ring->pop(&w)) workerStop(w);
    delete ring;
}

IdleWorkerRing *idleRing() {
    std::call_once(gIdleOnce, [] {
        gIdleRing.store(new IdleWorkerRing);
        atexit(drainIdleRing);
    });
    return gIdleRing.load();
}

// Makes the oldest queued job the current one. Called only by whoever took
// activeJobs off 0 (submit) or finished a job with more queued.
void startNextJob(TaskPoolCore &core) {
    Job job;
    if (!core.jobs.pop(&job)) abort();  // a job is always queued here
    core.fn = job.fn;
    core.user = job.user;
    core.count = job.count;
    core.remaining.store(job.count, std::memory_order_release);
    core.unclaimed.store(job.count, std::memory_order_release);
    futexWakeAll(&core.unclaimed);
}

// Claims one iteration of the current job. False when none is left (*c is 0)
// or the pool is closed (*c is negative).
bool claim(TaskPoolCore &core, int32_t *c) {
    *c = core.unclaimed.load(std::memory_order_acquire);
    while (*c > 0) {
        if (core.unclaimed.compare_exchange_weak(*c, *c - 1, std::memory_order_acq_rel,
                                                 std::memory_order_acquire))
            return true;
    }
    return false;
}

// Runs a claimed iteration. 1 when it was the job's last, 0 when not, -1 when
// the pool has been closed.
int runClaimed(TaskPoolCore &core, int32_t c, int32_t thread) {
    TaskPoolFn fn = core.fn;
    if (!fn) return -1;
    // Claims count down, so iterations start in order 0, 1, 2, ...
    fn(core.user, core.count - c, thread);
    if (core.remaining.fetch_sub(1, std::memory_order_acq_rel) != 1) return 0;
    if (core.activeJobs.fetch_sub(1, std::memory_order_seq_cst) >= 2) startNextJob(core);
    return 1;
}

void bindToMask(uint32_t mask) {
    cpu_set_t set;  // 128 bytes
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < 32; ++cpu)
        if (mask & (1u << cpu)) CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof(set), &set);  // an offline CPU only leaves the thread unbound
}

void taskPoolRunJobs(TaskPoolCore &core, int32_t thread) {
    if (core.cpuMask) bindToMask(core.cpuMask);
    for (;;) {
        int32_t c;
        if (!claim(core, &c)) {
            if (c < 0) return;
            futexWait(&core.unclaimed, 0);
            continue;
        }
        int r = runClaimed(core, c, thread);
        if (r < 0) return;
        if (r > 0) {
            core.done.store(1, std::memory_order_seq_cst);
            futexWakeAll(&core.done);
        }
    }
}

void taskPoolWorkerMain(TaskPoolWorker *w) {
    std::unique_lock<std::mutex> lock(w->mutex);
    w->tid = currentTid();
    char name[32];
    snprintf(name, sizeof(name), "ZTPBokeh%d", (int)w->tid);
    setThreadName(name);
    for (;;) {
        if (w->state == TaskPoolWorker::ASSIGNED) {
            std::shared_ptr<TaskPoolCore> core = std::move(w->core);
            int32_t index = w->index;
            if (core) {
                lock.unlock();
                taskPoolRunJobs(*core, index);
                lock.lock();
            }
            // A pool may have taken this worker while it was leaving the old
            // job loop: then the new core is there and stays assigned.
            if (w->state == TaskPoolWorker::ASSIGNED && !w->core) w->state = TaskPoolWorker::IDLE;
            core.reset();
        } else if (w->state == TaskPoolWorker::IDLE) {
            w->cv.wait(lock);
        } else {
            return;
        }
    }
}

void assignWorker(TaskPoolWorker *w, const std::shared_ptr<TaskPoolCore> &core, int32_t index) {
    {
        std::lock_guard<std::mutex> lock(w->mutex);
        w->index = index;
        w->core = core;
        w->state = TaskPoolWorker::ASSIGNED;
    }
    w->cv.notify_all();
}

uint32_t processCpuMask() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return 0;
    uint32_t mask = 0;
    for (int cpu = 0; cpu < 32; ++cpu)
        if (CPU_ISSET(cpu, &set)) mask |= 1u << cpu;
    return mask;
}

bool jobPending(const TaskPoolCore &core, int32_t id) {
    int32_t active = core.activeJobs.load(std::memory_order_seq_cst);
    if (id < 0) return active != 0;
    // Jobs finish in submission order: id is pending while it is one of the
    // last `active` ids handed out.
    uint32_t age = ((uint32_t)core.jobIdCounter - (uint32_t)id) & 0x7fffffffu;
    return active > 0 && age < (uint32_t)active;
}

}  // namespace

TaskPool *taskPoolCreate(int32_t n, int32_t flags, const char *name, uint32_t cpuMask) {
    if (n <= 0) return nullptr;
    auto pool = std::make_unique<TaskPool>();
    pool->threadCount = (uint32_t)n;
    pool->callerExcluded = (flags & TASK_POOL_EXCLUDE_CALLER) != 0;
    auto core = std::make_shared<TaskPoolCore>();
    core->callerExcluded = pool->callerExcluded;
    if (name) core->name = name;
    core->cpuMask = cpuMask ? cpuMask : processCpuMask();
    pool->core = core;

    int32_t first = pool->callerExcluded ? 0 : 1;
    pool->workers.reserve((size_t)(n - first));
    IdleWorkerRing *ring = idleRing();
    bool ringEmpty = ring == nullptr;
    try {
        for (int32_t index = first; index < n; ++index) {
            TaskPoolWorker *w = nullptr;
            if (!ringEmpty && !ring->pop(&w)) ringEmpty = true;
            if (!w) {
                auto fresh = std::make_unique<TaskPoolWorker>();
                fresh->thread = std::thread(taskPoolWorkerMain, fresh.get());
                w = fresh.release();
            }
            assignWorker(w, core, index);
            pool->workers.push_back(w);
        }
    } catch (...) {
        // Park what was started, then let the caller see the failure.
        taskPoolDestroy(pool.release());
        throw;
    }
    return pool.release();
}

int32_t taskPoolGetThreadNum(const TaskPool *pool) {
    return pool ? (int32_t)pool->threadCount : 1;
}

int32_t taskPoolGetThreadIds(const TaskPool *pool, int32_t *ids, int32_t count) {
    if (!ids || count <= 0) return 0;
    int32_t k = 0;
    if (!pool || !pool->callerExcluded) ids[k++] = currentTid();
    if (!pool) return k;
    for (TaskPoolWorker *w : pool->workers) {
        if (k >= count) break;
        int32_t tid;
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(w->mutex);
                tid = w->tid;
            }
            if (tid > 0) break;
            sched_yield();
        }
        ids[k++] = tid;
    }
    return k;
}

int32_t taskPoolSubmit(TaskPool *pool, TaskPoolFn fn, void *user, int32_t n) {
    // A non-positive count would claim forever; a null callback would read as
    // a closed pool and strand the job.
    if (n <= 0 || !fn) return -1;
    if (!pool) {
        for (int32_t i = 0; i < n; ++i) fn(user, i, 0);
        return 0;
    }
    TaskPoolCore &core = *pool->core;
    if (!core.jobs.push(Job{fn, user, n})) return -1;
    if (core.activeJobs.fetch_add(1, std::memory_order_seq_cst) == 0) startNextJob(core);
    core.jobIdCounter = (int32_t)(((uint32_t)core.jobIdCounter + 1u) & 0x7fffffffu);
    return core.jobIdCounter;
}

void taskPoolWait(TaskPool *pool, int32_t id) {
    if (!pool) return;
    TaskPoolCore &core = *pool->core;
    while (jobPending(core, id)) {
        if (!core.callerExcluded) {
            int32_t c;
            if (claim(core, &c)) {
                if (runClaimed(core, c, 0) < 0) return;
                continue;
            }
            if (c < 0) return;
        }
        // Every finisher lowers activeJobs before it raises done, so a done
        // reset here cannot hide a finish from the test that follows: the
        // reset and that test are seq_cst. The reset is an exchange because
        // qemu's user mode lets an STLR store pass the LDAR load after it,
        // which Arm forbids; there the test saw the job still running, the
        // reset wiped the finisher's 1 and the wait slept for good.
        if (core.done.load(std::memory_order_seq_cst) == 0) futexWait(&core.done, 0);
        core.done.exchange(0, std::memory_order_seq_cst);
    }
}

void taskPoolDestroy(TaskPool *pool) {
    if (!pool) return;
    taskPoolWait(pool, -1);
    TaskPoolCore &core = *pool->core;
    core.fn = nullptr;
    core.user = nullptr;
    core.unclaimed.store(-1, std::memory_order_release);
    futexWakeAll(&core.unclaimed);

    IdleWorkerRing *ring = idleRing();
    for (TaskPoolWorker *w : pool->workers) {
        {
            std::lock_guard<std::mutex> lock(w->mutex);
            w->core.reset();
            w->state = TaskPoolWorker::IDLE;
        }
        if (!ring || !ring->push(w)) workerStop(w);
    }
    delete pool;
}

int32_t getAffinityCpuCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
    int count = CPU_COUNT(&set);
    return count > 0 ? count : 1;
}

void taskPoolTestSetJobId(TaskPool *pool, int32_t value) {
    if (pool) pool->core->jobIdCounter = value;
}

int32_t taskPoolTestIdleWorkers() {
    IdleWorkerRing *ring = idleRing();
    return ring ? (int32_t)ring->size() : 0;
}
