// The engine's task pool: jobs, ids, waits and the threads that serve them.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "taskpool/pool_probe.h"
#include "taskpool/task_pool.h"

namespace {

using ztest::HitCounter;

struct OrderLog {
    std::vector<int32_t> index, thread, tid;
    static void record(void *user, int32_t i, int32_t t) {
        auto *log = static_cast<OrderLog *>(user);
        log->index.push_back(i);
        log->thread.push_back(t);
        log->tid.push_back(ztest::tidNow());
    }
};

void neverRun(void *user, int32_t, int32_t) { static_cast<std::atomic<int32_t> *>(user)->fetch_add(1); }

TEST(TaskPool, CountsAndNullPool) {
    EXPECT_EQ(taskPoolCreate(0, 0, "tuVeil", 0), nullptr);
    EXPECT_EQ(taskPoolCreate(-3, 0, "tuVeil", 0), nullptr);
    EXPECT_EQ(taskPoolGetThreadNum(nullptr), 1);

    // A null pool runs the job inline, in order, on thread 0.
    OrderLog log;
    EXPECT_EQ(taskPoolSubmit(nullptr, OrderLog::record, &log, 3), 0);
    EXPECT_EQ(log.index, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(log.thread, (std::vector<int32_t>{0, 0, 0}));
    taskPoolWait(nullptr, 0);
    taskPoolDestroy(nullptr);

    int32_t ids[3] = {0, 0, 0};
    EXPECT_EQ(taskPoolGetThreadIds(nullptr, ids, 3), 1);
    EXPECT_EQ(ids[0], ztest::tidNow());
    EXPECT_EQ(ids[1], 0);
    EXPECT_EQ(taskPoolGetThreadIds(nullptr, ids, 0), 0);

    // Counts of zero or less and null callbacks are refused, pool or not.
    std::atomic<int32_t> runs{0};
    TaskPool *pool = taskPoolCreate(2, 0, "tuVeil", 0);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(taskPoolGetThreadNum(pool), 2);
    for (TaskPool *p : {(TaskPool *)nullptr, pool}) {
        EXPECT_EQ(taskPoolSubmit(p, neverRun, &runs, 0), -1);
        EXPECT_EQ(taskPoolSubmit(p, neverRun, &runs, -5), -1);
        EXPECT_EQ(taskPoolSubmit(p, nullptr, &runs, 4), -1);
    }
    // A refused job takes no id.
    EXPECT_EQ(taskPoolSubmit(pool, neverRun, &runs, 1), 1);
    taskPoolDestroy(pool);
    EXPECT_EQ(runs.load(), 1);
}

TEST(TaskPool, AffinityCpuCount) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
    EXPECT_EQ(getAffinityCpuCount(), CPU_COUNT(&saved));

    int cpu = 0;
    while (!CPU_ISSET(cpu, &saved)) ++cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    EXPECT_EQ(getAffinityCpuCount(), 1);
    ASSERT_EQ(sched_setaffinity(0, sizeof(saved), &saved), 0);
}

// With the caller taking part, a pool of one has no worker: the waiting
// caller runs everything in order; jobs queue up to the ring's 16 behind the
// running one.
TEST(TaskPoolThreads, OneThreadRunsOnCallerInOrderAndRingFills) {
    TaskPool *pool = taskPoolCreate(1, 0, "tuVeil", 0);
    ASSERT_NE(pool, nullptr);
    int32_t ids[2] = {0, 0};
    EXPECT_EQ(taskPoolGetThreadIds(pool, ids, 2), 1);
    EXPECT_EQ(ids[0], ztest::tidNow());

    OrderLog log;
    int32_t id = taskPoolSubmit(pool, OrderLog::record, &log, 5);
    EXPECT_EQ(id, 1);
    EXPECT_TRUE(log.index.empty());  // nothing runs before the wait
    taskPoolWait(pool, id);
    EXPECT_EQ(log.index, (std::vector<int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(log.thread, std::vector<int32_t>(5, 0));
    EXPECT_EQ(log.tid, std::vector<int32_t>(5, ztest::tidNow()));

    std::vector<std::unique_ptr<HitCounter>> jobs;
    for (int32_t j = 0; j < 17; ++j) {
        jobs.push_back(std::make_unique<HitCounter>(j + 1, 1));
        EXPECT_EQ(taskPoolSubmit(pool, HitCounter::hit, jobs.back().get(), j + 1), j + 2);
    }
    std::atomic<int32_t> refused{0};
    EXPECT_EQ(taskPoolSubmit(pool, neverRun, &refused, 3), -1);
    taskPoolWait(pool, -1);
    for (auto &job : jobs) EXPECT_TRUE(job->exactlyOnce());
    EXPECT_EQ(refused.load(), 0);
    // The ring has room again.
    HitCounter after(2, 1);
    EXPECT_EQ(taskPoolSubmit(pool, HitCounter::hit, &after, 2), 19);
    taskPoolDestroy(pool);
    EXPECT_TRUE(after.exactlyOnce());
}

TEST(TaskPoolThreads, JobIdsWrapAt31Bits) {
    TaskPool *pool = taskPoolCreate(1, 0, "tuVeil", 0);
    ASSERT_NE(pool, nullptr);
    taskPoolTestSetJobId(pool, 0x7ffffffd);
    HitCounter a(3, 1), b(3, 1), c(3, 1), d(3, 1);
    EXPECT_EQ(taskPoolSubmit(pool, HitCounter::hit, &a, 3), 0x7ffffffe);
    EXPECT_EQ(taskPoolSubmit(pool, HitCounter::hit, &b, 3), 0x7fffffff);
    EXPECT_EQ(taskPoolSubmit(pool, HitCounter::hit, &c, 3), 0);
    EXPECT_EQ(taskPoolSubmit(pool, HitCounter::hit, &d, 3), 1);
    // Only the caller runs jobs here, so a wait stops right after its job.
    taskPoolWait(pool, 0x7fffffff);
    EXPECT_TRUE(a.exactlyOnce());
    EXPECT_TRUE(b.exactlyOnce());
    EXPECT_EQ(c.total(), 0);
    taskPoolWait(pool, 0);
    EXPECT_TRUE(c.exactlyOnce());
    EXPECT_EQ(d.total(), 0);
    taskPoolWait(pool, 1);
    EXPECT_TRUE(d.exactlyOnce());
    // Waiting again for finished ids returns at once.
    taskPoolWait(pool, 0x7ffffffe);
    taskPoolWait(pool, 0);
    taskPoolDestroy(pool);
}

// Many rounds of one to three queued jobs of assorted sizes; a wait for one
// job also covers every job before it.
TEST(TaskPoolThreads, EveryIndexRunsOnceOverManyRounds) {
    struct Config {
        int32_t threads, flags;
    };
    for (Config cfg : {Config{1, 0}, Config{4, 0}, Config{1, TASK_POOL_EXCLUDE_CALLER},
                       Config{3, TASK_POOL_EXCLUDE_CALLER}}) {
        SCOPED_TRACE(testing::Message() << cfg.threads << " threads, flags " << cfg.flags);
        TaskPool *pool = taskPoolCreate(cfg.threads, cfg.flags, "tuVeil", 0);
        ASSERT_NE(pool, nullptr);
        int32_t expectedId = 0;
        for (int32_t round = 0; round < 200; ++round) {
            int32_t batch = 1 + round % 3;
            std::vector<std::unique_ptr<HitCounter>> jobs;
            std::vector<int32_t> ids;
            for (int32_t j = 0; j < batch; ++j) {
                int32_t n = 1 + (round * 7 + j * 13) % 70;
                jobs.push_back(std::make_unique<HitCounter>(n, cfg.threads));
                ids.push_back(taskPoolSubmit(pool, HitCounter::hit, jobs.back().get(), n));
                ASSERT_EQ(ids.back(), ++expectedId);
            }
            taskPoolWait(pool, ids[0]);
            ASSERT_TRUE(jobs[0]->exactlyOnce()) << "round " << round;
            taskPoolWait(pool, ids.back());
            for (auto &job : jobs) ASSERT_TRUE(job->exactlyOnce()) << "round " << round;
        }
        taskPoolDestroy(pool);
    }
}

// Short jobs, each waited for before the next: every wait whose job a
// worker finishes goes through the waiter's reset of done and its test of
// the job count. A reset that lands after the finisher raised done while the
// test still saw the job running sleeps for good; under qemu-aarch64 7.2,
// with the reset a plain seq_cst store, this loop hung in nearly every run.
TEST(TaskPoolThreads, EachWaitAfterManyShortJobsReturns) {
    TaskPool *pool = taskPoolCreate(4, 0, "tuVeil", 0);
    ASSERT_NE(pool, nullptr);
    for (int32_t round = 0; round < 20000; ++round) {
        HitCounter job(4, 4);
        const int32_t id = taskPoolSubmit(pool, HitCounter::hit, &job, job.n);
        ASSERT_GT(id, 0);
        taskPoolWait(pool, id);
        ASSERT_TRUE(job.exactlyOnce()) << "round " << round;
    }
    taskPoolDestroy(pool);
}

TEST(TaskPoolThreads, FourThreadsServeAtOnceWithTheirNames) {
    TaskPool *pool = taskPoolCreate(4, 0, "tuVeil", 0);
    ASSERT_NE(pool, nullptr);
    int32_t ids[6] = {0, 0, 0, 0, 0, 0};
    ASSERT_EQ(taskPoolGetThreadIds(pool, ids, 6), 4);
    EXPECT_EQ(ids[0], ztest::tidNow());
    EXPECT_EQ(std::set<int32_t>(ids, ids + 4).size(), 4u);
    int32_t two[2];
    EXPECT_EQ(taskPoolGetThreadIds(pool, two, 2), 2);
    EXPECT_EQ(two[1], ids[1]);

    bool timedOut = false;
    auto seen = ztest::probeThreads(pool, 4, &timedOut);
    ASSERT_FALSE(timedOut);
    std::vector<int32_t> threadIdx;
    for (const auto &p : seen) {
        threadIdx.push_back(p.thread);
        // Thread index i is the pool's i-th id: the caller, then the workers.
        ASSERT_TRUE(p.thread >= 0 && p.thread < 4);
        EXPECT_EQ(p.tid, ids[p.thread]);
        if (p.thread > 0) {
            EXPECT_EQ(p.name, ztest::expectedWorkerName(p.tid));
        }
    }
    std::sort(threadIdx.begin(), threadIdx.end());
    EXPECT_EQ(threadIdx, (std::vector<int32_t>{0, 1, 2, 3}));
    taskPoolDestroy(pool);
}

TEST(TaskPoolThreads, ExcludedCallerAndCpuMask) {
    cpu_set_t own;
    ASSERT_EQ(sched_getaffinity(0, sizeof(own), &own), 0);
    int cpu = 0;
    while (cpu < 31 && !CPU_ISSET(cpu, &own)) ++cpu;
    ASSERT_TRUE(CPU_ISSET(cpu, &own));

    TaskPool *pool = taskPoolCreate(2, TASK_POOL_EXCLUDE_CALLER, "tuVeil", 1u << cpu);
    ASSERT_NE(pool, nullptr);
    int32_t ids[3] = {0, 0, 0};
    ASSERT_EQ(taskPoolGetThreadIds(pool, ids, 3), 2);
    EXPECT_NE(ids[0], ztest::tidNow());
    EXPECT_NE(ids[1], ztest::tidNow());

    bool timedOut = false;
    auto seen = ztest::probeThreads(pool, 2, &timedOut);
    ASSERT_FALSE(timedOut);
    for (const auto &p : seen) {
        ASSERT_TRUE(p.thread == 0 || p.thread == 1);
        EXPECT_EQ(p.tid, ids[p.thread]);
        EXPECT_EQ(CPU_COUNT(&p.affinity), 1);
        EXPECT_TRUE(CPU_ISSET(cpu, &p.affinity));
    }
    EXPECT_NE(seen[0].thread, seen[1].thread);
    taskPoolDestroy(pool);
}

TEST(TaskPoolThreads, DestroyFinishesQueuedJobs) {
    TaskPool *pool = taskPoolCreate(4, 0, "tuVeil", 0);
    ASSERT_NE(pool, nullptr);
    HitCounter a(50, 4), b(2, 4), c(33, 4);
    EXPECT_GT(taskPoolSubmit(pool, HitCounter::hit, &a, 50), 0);
    EXPECT_GT(taskPoolSubmit(pool, HitCounter::hit, &b, 2), 0);
    EXPECT_GT(taskPoolSubmit(pool, HitCounter::hit, &c, 33), 0);
    taskPoolDestroy(pool);
    EXPECT_TRUE(a.exactlyOnce());
    EXPECT_TRUE(b.exactlyOnce());
    EXPECT_TRUE(c.exactlyOnce());
}

// Engines on several threads create and destroy pools at once, handing
// workers to each other through the idle ring.
TEST(TaskPoolThreads, PoolsOnSeveralThreadsShareIdleWorkers) {
    std::atomic<int32_t> failures{0};
    auto engine = [&failures] {
        for (int32_t life = 0; life < 6; ++life) {
            TaskPool *pool = taskPoolCreate(4, 0, "tuVeil", 0);
            for (int32_t round = 0; round < 15; ++round) {
                HitCounter job(1 + (life * 5 + round) % 40, 4);
                int32_t id = taskPoolSubmit(pool, HitCounter::hit, &job, job.n);
                taskPoolWait(pool, id);
                if (id <= 0 || !job.exactlyOnce()) failures.fetch_add(1);
            }
            taskPoolDestroy(pool);
        }
    };
    std::vector<std::thread> engines;
    for (int i = 0; i < 3; ++i) engines.emplace_back(engine);
    for (auto &t : engines) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_LE(taskPoolTestIdleWorkers(), 8);
}

}  // namespace
