// C++ only (C++11 or later). Thread pool of the zentu image library: 1 to 32
// workers that take tasks from one queue, optionally bound to a CPU mask.
// Callers hand a pool to the band-parallel labelling and region operations
// of qim_labeling.h, which submit one task per band and wait for all of them;
// C code passes them a pool made in C++ as an opaque pointer, or null.
//
// Only creation throws: the int nThreads for a count outside 1..32, and the
// thread library's exception when a worker cannot be started (the workers
// already running are stopped first). Every other member reports failures in
// its result.
#ifndef ZENTU_THREAD_POOL_H
#define ZENTU_THREAD_POOL_H

#if !defined(__cplusplus)
#error "zentu_thread_pool.h is a C++ header (C++11 or later); C code uses the opaque ZentuThreadPool of qim_labeling.h"
#elif __cplusplus < 201103L
#error "zentu_thread_pool.h needs C++11 or later"
#else

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// The class's symbols carry the library's prefix through this inline
// namespace; callers still write ZentuThreadPool. A declaration ahead names
// the namespace too, as qim_labeling.h does (a plain
// `class ZentuThreadPool;` declares another class).
inline namespace zentuCV_3_0_75_ {

// How idle workers wait for work.
enum PerformanceType : int32_t {
    PERFORMANCE_NORMAL = 0,  // poll for the spin time, then block (also every value but 1)
    PERFORMANCE_HIGH = 1,    // never block: poll, sleeping 100 us once the spin time is over
};

class __attribute__((visibility("default"))) ZentuThreadPool {
public:
    // Also reachable as ZentuThreadPool::PERFORMANCE_HIGH and so on.
    using PerformanceType = zentuCV_3_0_75_::PerformanceType;
    static constexpr PerformanceType PERFORMANCE_NORMAL = zentuCV_3_0_75_::PERFORMANCE_NORMAL;
    static constexpr PerformanceType PERFORMANCE_HIGH = zentuCV_3_0_75_::PERFORMANCE_HIGH;

    // nThreads workers (1..32) without CPU binding. name (at most 255
    // characters are kept; a thread shows 15) defaults to "zentuCvDefault";
    // a non-zero priority is a nice value; spinTime is in microseconds
    // (negative: 0).
    ZentuThreadPool(int32_t nThreads, PerformanceType mode = PERFORMANCE_NORMAL, const char *name = nullptr,
                    int32_t priority = 0, int32_t spinTime = 0);
    // Workers bound to the CPUs whose byte in mask is non-zero (maskLen bytes,
    // at most 128 are kept, only lengths up to 64 bind; null or a length
    // below 1: no binding).
    ZentuThreadPool(int32_t nThreads, const char *mask, int32_t maskLen, const char *name = nullptr,
                    PerformanceType mode = PERFORMANCE_NORMAL, int32_t priority = 0, int32_t spinTime = 0);
    // Runs the tasks still queued, then stops and joins the workers.
    ~ZentuThreadPool();

    ZentuThreadPool(const ZentuThreadPool &) = delete;
    ZentuThreadPool &operator=(const ZentuThreadPool &) = delete;

    // What the constructors run; throws as described above. On a pool that
    // already has its workers it only checks nThreads.
    void CreateThreadPool(int32_t nThreads, const char *mask, int32_t maskLen, const char *name,
                          PerformanceType mode, int32_t priority, int32_t spinTime);

    int32_t qimThreadNum() const;
    // Set and clear the sleep flag: idle workers then sleep 1 us between polls
    // (high mode) or block without polling (normal mode). Both return 0.
    int32_t qimThreadSleep();
    int32_t qimThreadWakeUp();
    // The calling thread's worker index, -1 when it is not a worker of this
    // pool.
    int32_t getThreadId() const;
    // Kernel thread id of worker index, -1 when there is none.
    int32_t getThreadId(int32_t index) const;
    // Stores the mask (len bytes, at most 128; negative: 0), and every worker
    // binds to it at its next pass (lengths over 64, or 0, bind nothing). A
    // null mask clears the stored mask and leaves the workers where they
    // are. Returns 0.
    int32_t qimThreadBindingCoresByMask(const char *mask, int32_t len);

    // Submission protocol, one thread at a time per pool: ReserveTasks (n),
    // then n SubmitTask calls, then WaitAllTasks.
    // Drops the results of an earlier submission and makes room for n;
    // 0 (also for n <= 0), or QIM_ERR_NULLPTR (5) when there is no memory
    // for it.
    int32_t ReserveTasks(int32_t n);
    // Queues task; a task that cannot be queued makes WaitAllTasks report
    // QIM_ERR_NULLPTR.
    void SubmitTask(std::function<int32_t()> task) noexcept;
    // Waits for every task submitted since the last wait and returns the OR of
    // their results; a task that threw adds QIM_ERR_NULLPTR (5) for
    // std::bad_alloc and QIM_ERR_NULL (-1) for anything else.
    int32_t WaitAllTasks() noexcept;

private:
    struct Worker;

    __attribute__((visibility("hidden"))) void workerLoop(Worker w);
    __attribute__((visibility("hidden"))) void rebind(const Worker &w);
    __attribute__((visibility("hidden"))) void waitForWork(const Worker &w);
    __attribute__((visibility("hidden"))) void lockSpin() const;
    __attribute__((visibility("hidden"))) bool tryLockSpin() const;
    __attribute__((visibility("hidden"))) void unlockSpin() const;
    __attribute__((visibility("hidden"))) void stopWorkers() noexcept;

    std::vector<std::future<int32_t>> mResults;  // the current submission
    std::vector<std::thread> mThreads;
    std::deque<std::function<void()>> mTasks;
    std::mutex mMutex;  // with mCond, only for blocking and waking
    std::condition_variable mCond;
    std::map<int32_t, int32_t> mTidMap;    // kernel thread id -> worker index
    std::map<int32_t, int32_t> mIndexMap;  // worker index -> kernel thread id
    std::atomic<int32_t> mStop{0};
    PerformanceType mMode = PERFORMANCE_NORMAL;
    std::atomic<int32_t> mSleep{0};
    // Guards mTasks, the maps, the bind flags and the core mask.
    alignas(64) mutable std::atomic<uint8_t> mSpin{0};
    alignas(64) int32_t mNumThreads = 0;
    int32_t mMaskLen = 0;  // valid bytes of mCoreMask, 0: no binding
    std::atomic<uint8_t> mBindFlags[32] = {};  // 1: rebind at the next pass
    char mName[256] = {};
    char mCoreMask[128] = {};
    std::atomic<int32_t> mQueued{0};      // mTasks.size(), for polling without the lock
    std::atomic<int32_t> mRegistered{0};  // workers past their registration
    int32_t mUnqueued = 0;                // status of tasks that could not be queued
};

}  // namespace zentuCV_3_0_75_

#endif  // C++11

#endif
