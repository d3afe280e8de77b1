// Workers parked by a destroyed pool serve the next one; the process-wide
// idle ring holds eight and stops the rest. Each test first takes every
// parked worker into a holder pool, so it starts from an empty ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "taskpool/pool_probe.h"
#include "taskpool/task_pool.h"

namespace {

std::vector<int32_t> workerIds(TaskPool *pool) {
    std::vector<int32_t> ids((size_t)taskPoolGetThreadNum(pool));
    ids.resize((size_t)taskPoolGetThreadIds(pool, ids.data(), (int32_t)ids.size()));
    ids.erase(ids.begin());  // the caller
    return ids;
}

TaskPool *drainIdleRing() {
    TaskPool *holder = taskPoolCreate(9, 0, "holder", 0);
    EXPECT_EQ(taskPoolTestIdleWorkers(), 0);
    return holder;
}

TEST(TaskPoolReuseThreads, NextPoolGetsTheSameWorkers) {
    TaskPool *holder = drainIdleRing();
    TaskPool *first = taskPoolCreate(4, 0, "tuVeil", 0);
    std::vector<int32_t> before = workerIds(first);
    ASSERT_EQ(before.size(), 3u);
    taskPoolDestroy(first);
    EXPECT_EQ(taskPoolTestIdleWorkers(), 3);

    TaskPool *second = taskPoolCreate(4, 0, "tuVeil", 0);
    EXPECT_EQ(taskPoolTestIdleWorkers(), 0);
    EXPECT_EQ(workerIds(second), before);  // same threads, same order

    // They serve the new pool under their old names, every index once.
    bool timedOut = false;
    auto seen = ztest::probeThreads(second, 4, &timedOut);
    ASSERT_FALSE(timedOut);
    for (const auto &p : seen) {
        if (p.thread == 0) continue;
        EXPECT_EQ(p.tid, before[(size_t)p.thread - 1]);
        EXPECT_EQ(p.name, ztest::expectedWorkerName(p.tid));
    }
    ztest::HitCounter job(40, 4);
    taskPoolWait(second, taskPoolSubmit(second, ztest::HitCounter::hit, &job, 40));
    EXPECT_TRUE(job.exactlyOnce());
    taskPoolDestroy(second);
    taskPoolDestroy(holder);
}

TEST(TaskPoolReuseThreads, IdleRingKeepsEightAndStopsTheRest) {
    TaskPool *holder = drainIdleRing();
    std::vector<TaskPool *> pools;
    for (int i = 0; i < 4; ++i) pools.push_back(taskPoolCreate(4, 0, "tuVeil", 0));
    std::vector<int32_t> order;  // workers in the order they are parked
    for (TaskPool *p : pools)
        for (int32_t id : workerIds(p)) order.push_back(id);
    ASSERT_EQ(std::set<int32_t>(order.begin(), order.end()).size(), 12u);
    for (TaskPool *p : pools) taskPoolDestroy(p);
    EXPECT_EQ(taskPoolTestIdleWorkers(), 8);

    // Nine workers wanted: the eight parked ones first, then a new thread.
    pools.clear();
    std::vector<int32_t> again;
    for (int i = 0; i < 3; ++i) {
        pools.push_back(taskPoolCreate(4, 0, "tuVeil", 0));
        for (int32_t id : workerIds(pools.back())) again.push_back(id);
    }
    EXPECT_EQ(taskPoolTestIdleWorkers(), 0);
    ASSERT_EQ(again.size(), 9u);
    EXPECT_EQ(std::vector<int32_t>(again.begin(), again.begin() + 8),
              std::vector<int32_t>(order.begin(), order.begin() + 8));
    EXPECT_EQ(std::set<int32_t>(order.begin(), order.end()).count(again[8]), 0u);
    for (TaskPool *p : pools) {
        ztest::HitCounter job(25, 4);
        taskPoolWait(p, taskPoolSubmit(p, ztest::HitCounter::hit, &job, 25));
        EXPECT_TRUE(job.exactlyOnce());
        taskPoolDestroy(p);
    }
    EXPECT_EQ(taskPoolTestIdleWorkers(), 8);
    taskPoolDestroy(holder);
}

}  // namespace
