// Helpers for the task pool's tests: a job that shows which threads serve a
// pool, and per-index hit counters.
#ifndef ZENTU_TEST_POOL_PROBE_H
#define ZENTU_TEST_POOL_PROBE_H

#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "taskpool/task_pool.h"

namespace ztest {

inline int32_t tidNow() { return (int32_t)syscall(SYS_gettid); }

struct ThreadProbe {
    int32_t thread = -1;  // thread index the pool passed
    int32_t tid = -1;
    std::string name;
    cpu_set_t affinity;
};

struct ProbeJob {
    explicit ProbeJob(int32_t n) : n(n), seen((size_t)n) {}
    int32_t n;
    std::atomic<int32_t> arrived{0};
    std::atomic<bool> timedOut{false};
    std::vector<ThreadProbe> seen;

    static void run(void *user, int32_t i, int32_t thread) {
        auto *job = static_cast<ProbeJob *>(user);
        ThreadProbe &p = job->seen[(size_t)i];
        p.thread = thread;
        p.tid = tidNow();
        char name[17] = {};
        prctl(PR_GET_NAME, name, 0, 0, 0);
        p.name = name;
        CPU_ZERO(&p.affinity);
        sched_getaffinity(0, sizeof(p.affinity), &p.affinity);
        // Hold this iteration until n are held at once: then n distinct
        // threads serve the job. The deadline only turns a hang into a failure.
        job->arrived.fetch_add(1);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (job->arrived.load() < job->n) {
            if (std::chrono::steady_clock::now() > deadline) {
                job->timedOut = true;
                break;
            }
            std::this_thread::yield();
        }
    }
};

// Runs one job of n iterations that only ends once n threads hold one each.
inline std::vector<ThreadProbe> probeThreads(TaskPool *pool, int32_t n, bool *timedOut) {
    ProbeJob job(n);
    int32_t id = taskPoolSubmit(pool, ProbeJob::run, &job, n);
    if (id >= 0) taskPoolWait(pool, id);
    *timedOut = id < 0 || job.timedOut;
    return job.seen;
}

inline std::string expectedWorkerName(int32_t tid) {
    return ("ZTPBokeh" + std::to_string(tid)).substr(0, 15);
}

// Counts how often each index of a job ran and checks the thread indices.
struct HitCounter {
    HitCounter(int32_t n, int32_t threads) : n(n), threads(threads), hits(new std::atomic<int32_t>[(size_t)n]) {
        for (int32_t i = 0; i < n; ++i) hits[(size_t)i].store(0);
    }
    int32_t n;
    int32_t threads;
    std::unique_ptr<std::atomic<int32_t>[]> hits;
    std::atomic<int32_t> badThread{0};

    static void hit(void *user, int32_t i, int32_t thread) {
        auto *c = static_cast<HitCounter *>(user);
        if (i >= 0 && i < c->n)
            c->hits[(size_t)i].fetch_add(1);
        else
            c->badThread.fetch_add(1);
        if (thread < 0 || thread >= c->threads) c->badThread.fetch_add(1);
    }
    // True when every index ran exactly once on a valid thread index.
    bool exactlyOnce() const {
        for (int32_t i = 0; i < n; ++i)
            if (hits[(size_t)i].load() != 1) return false;
        return badThread.load() == 0;
    }
    int32_t total() const {
        int32_t s = 0;
        for (int32_t i = 0; i < n; ++i) s += hits[(size_t)i].load();
        return s;
    }
};

}  // namespace ztest

#endif
