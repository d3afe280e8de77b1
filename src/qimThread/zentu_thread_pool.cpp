// Workers take argument-less tasks from one deque guarded by a one-byte spin
// lock. The pool mutex and condition variable serve only to block and wake
// idle workers; the spin lock is never held while a task runs or a worker
// blocks.
#include "zentu/zentu_thread_pool.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

#include "qim_cpu_sys.h"
#include "zentu/qim_thread.h"
#include "zentu/qim_types.h"
#include "zentu_thread_pool_hooks.h"

namespace {

constexpr int32_t kMaxThreads = 32;
constexpr int32_t kMaskBytes = 128;
constexpr size_t kNameChars = 255;
const char kDefaultName[] = "zentuCvDefault";

using Clock = std::chrono::steady_clock;

int64_t elapsedUs(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - since).count();
}

// Failure injection: the call with index `at` counted from the last set fails.
struct FailAt {
    std::atomic<int32_t> at{-1};
    std::atomic<int32_t> calls{0};

    void set(int32_t k) {
        calls.store(0);
        at.store(k);
    }
    bool hit() {
        const int32_t k = at.load(std::memory_order_relaxed);
        return k >= 0 && calls.fetch_add(1, std::memory_order_relaxed) == k;
    }
};

std::atomic<int32_t> gFailStart{-1};
FailAt gFailReserve;
FailAt gFailSubmit;
std::atomic<void (*)(void *)> gOnStop{nullptr};
std::atomic<void *> gOnStopArg{nullptr};

}  // namespace

inline namespace zentuCV_3_0_75_ {

struct ZentuThreadPool::Worker {
    int32_t index;
    int32_t priority;  // nice value, 0: left alone
    int32_t spinUs;    // >= 0
    bool named;        // the creator gave a name
    int32_t numThreads;
};

ZentuThreadPool::ZentuThreadPool(int32_t nThreads, PerformanceType mode, const char *name, int32_t priority,
                                 int32_t spinTime) {
    // The big-core range only gives a mask length; without a mask no worker
    // is bound.
    int32_t first = 0, last = 0;
    qimGetBigCoreId(&first, &last);
    CreateThreadPool(nThreads, nullptr, last + 1, name, mode, priority, spinTime);
}

ZentuThreadPool::ZentuThreadPool(int32_t nThreads, const char *mask, int32_t maskLen, const char *name,
                                 PerformanceType mode, int32_t priority, int32_t spinTime) {
    CreateThreadPool(nThreads, mask, maskLen, name, mode, priority, spinTime);
}

ZentuThreadPool::~ZentuThreadPool() { stopWorkers(); }

void ZentuThreadPool::CreateThreadPool(int32_t nThreads, const char *mask, int32_t maskLen, const char *name,
                                       PerformanceType mode, int32_t priority, int32_t spinTime) {
    if (static_cast<uint32_t>(nThreads) - 1u > static_cast<uint32_t>(kMaxThreads - 1)) throw nThreads;
    if (!mThreads.empty()) return;  // a second start would orphan the running workers

    memset(mName, 0, sizeof mName);
    if (name) strncpy(mName, name, kNameChars);
    // A negative length would copy 128 bytes from a mask of unknown size.
    if (mask && maskLen > 0) {
        mMaskLen = std::min(maskLen, kMaskBytes);
        memcpy(mCoreMask, mask, static_cast<size_t>(mMaskLen));
    } else {
        mMaskLen = 0;
    }
    mMode = mode;
    mSleep.store(0);
    mNumThreads = nThreads;
    for (std::atomic<uint8_t> &flag : mBindFlags) flag.store(1);

    const Worker base{0, priority, std::max(spinTime, 0), name != nullptr, nThreads};
    mThreads.reserve(static_cast<size_t>(nThreads));
    try {
        for (int32_t i = 0; i < nThreads; ++i) {
            if (gFailStart.load(std::memory_order_relaxed) == i)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            Worker w = base;
            w.index = i;
            mThreads.emplace_back(&ZentuThreadPool::workerLoop, this, w);
        }
    } catch (...) {
        // Joinable threads left in the list would end the process when the
        // half-built pool is destroyed.
        stopWorkers();
        mThreads.clear();
        throw;
    }
    // Every worker is known before the pool is handed out, so getThreadId
    // answers for all of them from the start.
    std::unique_lock<std::mutex> lock(mMutex);
    mCond.wait(lock, [this] { return mRegistered.load() == mNumThreads; });
}

void ZentuThreadPool::stopWorkers() noexcept {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStop.exchange(1);
    }
    if (void (*fn)(void *) = gOnStop.load()) fn(gOnStopArg.load());
    mCond.notify_all();
    for (std::thread &t : mThreads)
        if (t.joinable()) t.join();
}

void ZentuThreadPool::lockSpin() const {
    for (uint32_t tries = 0; !tryLockSpin(); ++tries) {
        // The holder may have been preempted: after a short spin let it run.
        if (tries >= 64) sched_yield();
    }
}

bool ZentuThreadPool::tryLockSpin() const {
    return mSpin.load(std::memory_order_relaxed) == 0 && mSpin.exchange(1, std::memory_order_acquire) == 0;
}

void ZentuThreadPool::unlockSpin() const { mSpin.store(0, std::memory_order_release); }

void ZentuThreadPool::workerLoop(Worker w) {
    const int32_t tid = static_cast<int32_t>(qim::cpusys::threadId());
    lockSpin();
    try {
        mTidMap[tid] = w.index;
        mIndexMap[w.index] = tid;
    } catch (const std::bad_alloc &) {
        mTidMap.erase(tid);  // unknown to getThreadId, but it still works
    }
    unlockSpin();
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mRegistered.fetch_add(1);
    }
    mCond.notify_all();

    qim::cpusys::setThreadName(w.named ? mName : kDefaultName);
    if (w.priority != 0) qim::cpusys::setThreadNice(w.priority);

    for (;;) {
        rebind(w);
        waitForWork(w);  // returns holding the spin lock
        std::function<void()> job;
        if (!mTasks.empty()) {
            job = std::move(mTasks.front());
            mTasks.pop_front();
            mQueued.fetch_sub(1, std::memory_order_relaxed);
        } else if (mStop.load()) {
            unlockSpin();  // queue drained: tasks queued before the stop have all run
            return;
        }
        unlockSpin();
        if (job) job();
    }
}

void ZentuThreadPool::rebind(const Worker &w) {
    if (mBindFlags[w.index].load(std::memory_order_relaxed) == 0) return;
    // Served once the whole pool has started; a pool whose start failed has
    // its stop flag set and binds nothing. The count is read again after the
    // stop flag: a pool stopped just after a complete start still binds every
    // worker once.
    while (mRegistered.load() < w.numThreads) {
        if (mStop.load() && mRegistered.load() < w.numThreads) return;
        sched_yield();
    }
    char mask[kMaskBytes];
    int32_t len = 0;
    bool served = false;
    lockSpin();
    if (mBindFlags[w.index].load(std::memory_order_relaxed) == 1) {
        len = mMaskLen;
        memcpy(mask, mCoreMask, static_cast<size_t>(len));
        mBindFlags[w.index].store(0, std::memory_order_relaxed);
        served = true;
    }
    unlockSpin();
    if (!served) return;
    // Lengths over 64 are refused by the binding and bind nothing.
    if (len > 0) qimBindingCoresByMask(mask, len);
    if (w.numThreads == 12) printf("s32ThdId %d bind cores\n", w.index);
}

void ZentuThreadPool::waitForWork(const Worker &w) {
    const Clock::time_point start = Clock::now();
    auto idle = [this] { return mQueued.load(std::memory_order_acquire) == 0 && !mStop.load(); };
    if (mMode == PERFORMANCE_HIGH) {
        while (idle()) {
            if (mSleep.load(std::memory_order_relaxed)) usleep(1);
            if (elapsedUs(start) > w.spinUs) usleep(100);
        }
        while (!tryLockSpin())
            if (elapsedUs(start) > w.spinUs || mSleep.load(std::memory_order_relaxed)) usleep(100);
        return;
    }
    if (!mSleep.load(std::memory_order_relaxed)) {
        while (idle() && elapsedUs(start) <= w.spinUs) {
        }
    }
    if (idle()) {
        std::unique_lock<std::mutex> lock(mMutex);
        mCond.wait(lock, [&idle] { return !idle(); });
    }
    lockSpin();
}

int32_t ZentuThreadPool::qimThreadNum() const { return mNumThreads; }

int32_t ZentuThreadPool::qimThreadSleep() {
    mSleep.store(1);
    return 0;
}

int32_t ZentuThreadPool::qimThreadWakeUp() {
    mSleep.store(0);
    return 0;
}

int32_t ZentuThreadPool::getThreadId() const {
    const int32_t tid = static_cast<int32_t>(qim::cpusys::threadId());
    lockSpin();
    const auto it = mTidMap.find(tid);
    const int32_t index = it == mTidMap.end() ? -1 : it->second;
    unlockSpin();
    return index;
}

int32_t ZentuThreadPool::getThreadId(int32_t index) const {
    lockSpin();
    const auto it = mIndexMap.find(index);
    const int32_t tid = it == mIndexMap.end() ? -1 : it->second;
    unlockSpin();
    return tid;
}

int32_t ZentuThreadPool::qimThreadBindingCoresByMask(const char *mask, int32_t len) {
    lockSpin();
    if (mask) {
        // As at creation: a negative length is no mask length at all.
        mMaskLen = std::clamp(len, 0, kMaskBytes);
        memcpy(mCoreMask, mask, static_cast<size_t>(mMaskLen));
        for (std::atomic<uint8_t> &flag : mBindFlags) flag.store(1, std::memory_order_relaxed);
    } else {
        mMaskLen = 0;
    }
    unlockSpin();
    return 0;
}

int32_t ZentuThreadPool::ReserveTasks(int32_t n) {
    mResults.clear();
    mUnqueued = 0;
    if (n <= 0) return QIM_OK;
    if (gFailReserve.hit()) return QIM_ERR_NULLPTR;
    try {
        mResults.reserve(static_cast<size_t>(n));
    } catch (...) {
        return QIM_ERR_NULLPTR;
    }
    return QIM_OK;
}

void ZentuThreadPool::SubmitTask(std::function<int32_t()> task) noexcept {
    bool listed = false;
    try {
        auto job = std::make_shared<std::packaged_task<int32_t()>>(std::move(task));
        mResults.push_back(job->get_future());
        listed = true;
        if (gFailSubmit.hit()) throw std::bad_alloc();
        lockSpin();
        try {
            mTasks.emplace_back([job] { (*job)(); });
        } catch (...) {
            unlockSpin();
            throw;
        }
        mQueued.fetch_add(1, std::memory_order_release);
        unlockSpin();
        if (mMode != PERFORMANCE_HIGH) {
            // Under the mutex: a worker that has just found the queue empty
            // is then either already waiting or sees the task.
            std::lock_guard<std::mutex> lock(mMutex);
            mCond.notify_one();
        }
    } catch (...) {
        // The task never runs; its wait reports the missing memory.
        if (listed) mResults.pop_back();
        mUnqueued |= QIM_ERR_NULLPTR;
    }
}

int32_t ZentuThreadPool::WaitAllTasks() noexcept {
    int32_t status = mUnqueued;
    // Every future is waited for, even after a failed one: a task still
    // running may use what the caller frees once this returns.
    for (std::future<int32_t> &f : mResults) {
        if (!f.valid()) continue;
        try {
            status |= f.get();
        } catch (const std::bad_alloc &) {
            status |= QIM_ERR_NULLPTR;
        } catch (...) {
            status |= QIM_ERR_NULL;
        }
    }
    // Spent futures cannot be waited for again; the next wait sees only new
    // tasks.
    mResults.clear();
    mUnqueued = 0;
    return status;
}

}  // namespace zentuCV_3_0_75_

namespace qim {

void threadPoolTestFailStart(int32_t index) { gFailStart.store(index); }

void threadPoolTestFailReserve(int32_t k) { gFailReserve.set(k); }

void threadPoolTestFailSubmit(int32_t k) { gFailSubmit.set(k); }

void threadPoolTestOnStop(void (*fn)(void *), void *arg) {
    gOnStopArg.store(arg);
    gOnStop.store(fn);
}

void threadPoolTestReset() {
    threadPoolTestFailStart(-1);
    threadPoolTestFailReserve(-1);
    threadPoolTestFailSubmit(-1);
    threadPoolTestOnStop(nullptr, nullptr);
}

}  // namespace qim
