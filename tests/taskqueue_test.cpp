// Task queue: ids, a full ring, waiting in any order, dropped ids, tear-down,
// worker counts, names, nice values, binding and failed allocations.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "support/fake_cpu.h"
#include "support/log_capture.h"
#include "zentu/qim_thread.h"

namespace {

using qim::taskQueueTestCounts;

// Waits (without a deadline of its own) until cond holds; gives up after a
// minute so that a fault fails the test instead of hanging it.
template <class F>
bool eventually(F cond) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// qimSynchronizeTask on a thread of its own; a call that never returns ends
// the test program.
int32_t syncOrAbort(qimMultithreadContext *ctx, int32_t id) {
    std::promise<int32_t> result;
    std::future<int32_t> fut = result.get_future();
    std::thread t([&] { result.set_value(qimSynchronizeTask(ctx, id)); });
    if (fut.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        fprintf(stderr, "qimSynchronizeTask(%d) did not return\n", id);
        std::abort();
    }
    t.join();
    return fut.get();
}

// Holds every task that runs it until opened.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> entered{0};

    static long run(void *p) {
        Gate *g = static_cast<Gate *>(p);
        g->entered.fetch_add(1);
        std::unique_lock<std::mutex> lock(g->m);
        g->cv.wait(lock, [g] { return g->open; });
        return 0;
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(m);
            open = true;
        }
        cv.notify_all();
    }
};

long countRun(void *p) {
    static_cast<std::atomic<int> *>(p)->fetch_add(1);
    return 0;
}

long nothing(void *) { return 0; }

class TaskQueueThreads : public ztest::FakeCpuTest {
protected:
    // An 8-CPU SDM845 whose affinity calls are recorded.
    void SetUp() override {
        FakeCpuTest::SetUp();
        fakeDevice(8, "Qualcomm Technologies, Inc SDM845");
    }
};

TEST_F(TaskQueueThreads, RunsTasksWaitedForInAnyOrder) {
    qimMultithreadContext *q = qimMultithreadInitV4(nullptr, 4, 0, nullptr, nullptr, 0);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(taskQueueTestCounts(q).threads, 4);
    std::mt19937 rng(7);
    for (int round = 0; round < 3; ++round) {
        std::atomic<int> runs[32] = {};
        std::vector<int32_t> ids;
        for (int i = 0; i < 32; ++i) ids.push_back(qimJoinTask(q, countRun, &runs[i]));
        for (int i = 0; i < 32; ++i) EXPECT_EQ(ids[i], round * 32 + i);  // ids count up per queue
        std::vector<int> order(32);
        for (int i = 0; i < 32; ++i) order[i] = round == 0 ? 31 - i : i;
        if (round == 2) std::shuffle(order.begin(), order.end(), rng);
        for (int i : order) {
            EXPECT_EQ(qimSynchronizeTask(q, ids[i]), 0);
            EXPECT_EQ(runs[i].load(), 1) << "task " << i << " not finished when its wait returned";
        }
        EXPECT_EQ(taskQueueTestCounts(q).done, 0);
    }
    EXPECT_EQ(qimMultithreadUninit(q), 0);
}

TEST_F(TaskQueueThreads, ThirtyThirdJoinWhileWorkersBusyIsRefused) {
    qimMultithreadContext *q = qimMultithreadInitV4(nullptr, 2, 0, nullptr, nullptr, 0);
    ASSERT_NE(q, nullptr);
    Gate gate;
    const int32_t busy[2] = {qimJoinTask(q, Gate::run, &gate), qimJoinTask(q, Gate::run, &gate)};
    ASSERT_TRUE(eventually([&] { return gate.entered.load() == 2; }));
    std::atomic<int> runs{0};
    std::vector<int32_t> ids;
    for (int i = 0; i < 32; ++i) {
        ids.push_back(qimJoinTask(q, countRun, &runs));
        ASSERT_EQ(ids.back(), 2 + i);
    }
    EXPECT_EQ(qimJoinTask(q, countRun, &runs), QIM_ERR_QUEUE_FULL);
    EXPECT_EQ(taskQueueTestCounts(q).pending, 32);
    gate.release();
    for (int32_t id : busy) EXPECT_EQ(qimSynchronizeTask(q, id), 0);
    for (int32_t id : ids) EXPECT_EQ(qimSynchronizeTask(q, id), 0);
    EXPECT_EQ(runs.load(), 32);
    // The refused join took no id.
    const int32_t next = qimJoinTask(q, nothing, nullptr);
    EXPECT_EQ(next, 34);
    EXPECT_EQ(qimSynchronizeTask(q, next), 0);
    EXPECT_EQ(qimMultithreadUninit(q), 0);
}

TEST_F(TaskQueueThreads, IdsWrapBeforeIntMax) {
    qimMultithreadContext *q = qimMultithreadInitV4(nullptr, 2, 0, nullptr, nullptr, 0);
    ASSERT_NE(q, nullptr);
    qim::taskQueueTestSetNextId(q, INT32_MAX - 1);
    std::atomic<int> runs{0};
    const int32_t ids[3] = {qimJoinTask(q, countRun, &runs), qimJoinTask(q, countRun, &runs),
                            qimJoinTask(q, countRun, &runs)};
    EXPECT_EQ(ids[0], INT32_MAX - 1);
    EXPECT_EQ(ids[1], 0);
    EXPECT_EQ(ids[2], 1);
    for (int32_t id : ids) EXPECT_EQ(qimSynchronizeTask(q, id), 0);
    EXPECT_EQ(runs.load(), 3);
    EXPECT_EQ(qimMultithreadUninit(q), 0);
}

// 32 finished ids nobody waited for fill the done ring; the next finished id
// is dropped, and its wait still returns, whether it began before or after.
TEST_F(TaskQueueThreads, DroppedIdStillReturns) {
    for (bool waitFirst : {false, true}) {
        qimMultithreadContext *q = qimMultithreadInitV4(nullptr, 2, 0, nullptr, nullptr, 0);
        ASSERT_NE(q, nullptr);
        std::atomic<int> runs{0};
        std::vector<int32_t> ids;
        for (int i = 0; i < 32; ++i) ids.push_back(qimJoinTask(q, countRun, &runs));
        ASSERT_TRUE(eventually([&] { return taskQueueTestCounts(q).done == 32; }));

        Gate gate;
        testing::internal::CaptureStdout();
        const int32_t last = qimJoinTask(q, Gate::run, &gate);
        ASSERT_EQ(last, 32);
        ASSERT_TRUE(eventually([&] { return gate.entered.load() == 1; }));
        std::future<int32_t> early;
        if (waitFirst) {
            early = std::async(std::launch::async, [&] { return syncOrAbort(q, last); });
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it block
        }
        gate.release();
        ASSERT_TRUE(eventually([&] { return taskQueueTestCounts(q).lost == 1; }));
        EXPECT_EQ(waitFirst ? early.get() : syncOrAbort(q, last), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Task lost\n");

        for (int32_t id : ids) EXPECT_EQ(syncOrAbort(q, id), 0);
        EXPECT_EQ(runs.load(), 32);
        EXPECT_EQ(qimMultithreadUninit(q), 0);
    }
}

TEST_F(TaskQueueThreads, SecondUninitWhileStoppingAndPendingTasksNotRun) {
    qimMultithreadContext *q = qimMultithreadInitV4(nullptr, 1, 0, nullptr, nullptr, 0);
    ASSERT_NE(q, nullptr);
    Gate gate;
    qimJoinTask(q, Gate::run, &gate);
    ASSERT_TRUE(eventually([&] { return gate.entered.load() == 1; }));
    std::atomic<int> runs{0};
    ASSERT_GE(qimJoinTask(q, countRun, &runs), 0);
    std::future<int32_t> first = std::async(std::launch::async, [q] { return qimMultithreadUninit(q); });
    ASSERT_TRUE(eventually([&] { return taskQueueTestCounts(q).stopping == 1; }));
    EXPECT_EQ(qimMultithreadUninit(q), QIM_ERR_STOPPED);
    gate.release();
    EXPECT_EQ(first.get(), 0);
    EXPECT_EQ(runs.load(), 0);
}

TEST_F(TaskQueueThreads, BadArguments) {
    EXPECT_EQ(qimJoinTask(nullptr, nothing, nullptr), QIM_ERR_NULL);
    EXPECT_EQ(qimSynchronizeTask(nullptr, 0), QIM_ERR_NULL);
    EXPECT_EQ(qimMultithreadUninit(nullptr), QIM_ERR_NULL);
    EXPECT_EQ(qimMultithreadInitV4(nullptr, -1, 0, nullptr, nullptr, 0), nullptr);
    for (int32_t n : {0, -1, INT32_MIN}) {
        EXPECT_EQ(qimMultithreadInitV3(nullptr, n, 1, 0, nullptr), nullptr) << n;
        EXPECT_EQ(qimMultithreadInitV2(nullptr, n, 0, 0), nullptr) << n;
        EXPECT_EQ(qimMultithreadInitV1(nullptr, n, 1), nullptr) << n;
        EXPECT_EQ(qimMultithreadInit(nullptr, n), nullptr) << n;
    }
    qimMultithreadContext *q = qimMultithreadInitV4(nullptr, 1, 0, nullptr, nullptr, 0);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(qimJoinTask(q, nullptr, nullptr), QIM_ERR_NULL);
    // Ids are never negative: a failed join's result returns at once.
    EXPECT_EQ(syncOrAbort(q, QIM_ERR_QUEUE_FULL), QIM_ERR_NULL);
    EXPECT_EQ(syncOrAbort(q, -1), QIM_ERR_NULL);
    EXPECT_EQ(qimJoinTask(q, nothing, nullptr), 0);  // the refused join took no id
    EXPECT_EQ(qimSynchronizeTask(q, 0), 0);
    EXPECT_EQ(qimMultithreadUninit(q), 0);
}

TEST_F(TaskQueueThreads, WorkerCounts) {
    struct Case {
        long configured, online;
        int32_t nThreads, workers;  // workers 0: no queue
    };
    const Case cases[] = {
        {12, 12, 0, 12}, {20, 20, 0, 16}, {12, 12, 40, 12}, {20, 20, 40, 16}, {8, 8, 3, 3},
        {8, 6, 0, 6},    {8, 0, 0, 0},    {8, -1, 0, 0},    {0, 4, 5, 1},     {-1, 4, 5, 1},
    };
    for (const Case &c : cases) {
        qim::cpusys::testSetCpuCounts(c.configured, c.online);
        qim::cpuTestResetCaches();
        qimMultithreadContext *q = qimMultithreadInitV4(nullptr, c.nThreads, 0, nullptr, nullptr, 0);
        const std::string what = std::to_string(c.configured) + "/" + std::to_string(c.online) + " CPUs, nThreads " +
                                 std::to_string(c.nThreads);
        if (c.workers == 0) {
            EXPECT_EQ(q, nullptr) << what;
            continue;
        }
        ASSERT_NE(q, nullptr) << what;
        EXPECT_EQ(taskQueueTestCounts(q).threads, c.workers) << what;
        EXPECT_EQ(qimSynchronizeTask(q, qimJoinTask(q, nothing, nullptr)), 0);
        EXPECT_EQ(qimMultithreadUninit(q), 0);
    }
}

TEST_F(TaskQueueThreads, WorkerBinding) {
    struct Case {
        const char *what;
        long cpus;
        std::function<qimMultithreadContext *()> make;
        std::vector<int> bound;  // empty: no affinity call
    };
    static const char kMask[100] = {0, 1, 0, 1, 0, 0, 0, 0};
    const Case cases[] = {
        {"default binds big cores", 8, [] { return qimMultithreadInit(nullptr, 3); }, range(4, 7)},
        {"bindBig 1", 8, [] { return qimMultithreadInitV1(nullptr, 3, 1); }, range(4, 7)},
        {"bindBig 0", 8, [] { return qimMultithreadInitV1(nullptr, 3, 0); }, {}},
        {"bindBig 2", 8, [] { return qimMultithreadInitV2(nullptr, 3, 2, 0); }, {}},
        {"6 CPUs: all", 6, [] { return qimMultithreadInit(nullptr, 3); }, range(0, 5)},
        {"mask", 8, [] { return qimMultithreadInitV4(nullptr, 3, 0, nullptr, kMask, 8); }, {1, 3}},
        {"mask over 64 bytes", 8, [] { return qimMultithreadInitV4(nullptr, 3, 0, nullptr, kMask, 100); }, {}},
        {"no mask", 8, [] { return qimMultithreadInitV4(nullptr, 3, 0, nullptr, nullptr, 8); }, {}},
    };
    for (const Case &c : cases) {
        fakeDevice(c.cpus, "Qualcomm Technologies, Inc SDM845");
        qimMultithreadContext *q = c.make();
        ASSERT_NE(q, nullptr) << c.what;
        ASSERT_EQ(qimMultithreadUninit(q), 0);  // workers have bound themselves once joined
        const auto calls = qim::cpusys::testAffinityCalls();
        std::set<pid_t> tids;
        for (const auto &call : calls) {
            EXPECT_EQ(call.cpus, c.bound) << c.what;
            EXPECT_NE(call.tid, qim::cpusys::threadId()) << c.what;
            tids.insert(call.tid);
        }
        EXPECT_EQ(calls.size(), c.bound.empty() ? 0u : 3u) << c.what;
        EXPECT_EQ(tids.size(), calls.size()) << c.what;
        qim::cpusys::testClearAffinityCalls();
    }
}

struct Seen {
    std::mutex m;
    std::set<std::string> names;
    std::set<int> nices;
    std::atomic<int> runs{0};
};

long recordWorker(void *p) {
    Seen *s = static_cast<Seen *>(p);
    char a[16] = "", b[32] = "";
    pthread_getname_np(pthread_self(), a, sizeof a);
    prctl(PR_GET_NAME, b, 0, 0, 0);
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(qim::cpusys::threadId()));
    std::lock_guard<std::mutex> lock(s->m);
    s->names.insert(a);
    s->names.insert(b);
    s->nices.insert(nice);
    s->runs.fetch_add(1);
    return 0;
}

// Runs one task per worker (each held until all have started) and returns
// what the workers saw.
void seeAllWorkers(qimMultithreadContext *q, int workers, Seen &seen) {
    struct Arg {
        Seen *seen;
        std::atomic<int> *arrived;
        int workers;
    };
    std::atomic<int> arrived{0};
    Arg arg{&seen, &arrived, workers};
    auto task = [](void *p) -> long {
        Arg *a = static_cast<Arg *>(p);
        a->arrived->fetch_add(1);
        eventually([a] { return a->arrived->load() == a->workers; });  // one task per worker
        return recordWorker(a->seen);
    };
    std::vector<int32_t> ids;
    for (int i = 0; i < workers; ++i) ids.push_back(qimJoinTask(q, task, &arg));
    for (int32_t id : ids) EXPECT_EQ(qimSynchronizeTask(q, id), 0);
}

TEST_F(TaskQueueThreads, WorkerNames) {
    struct Case {
        const char *name;
        const char *expected;
    };
    const Case cases[] = {
        {nullptr, "qimBaseDefault"},
        {"blur", "blur"},
        {"a-name-longer-than-fifteen", "a-name-longer-t"},
    };
    for (const Case &c : cases) {
        std::string caller = c.name ? c.name : "";
        qimMultithreadContext *q = qimMultithreadInitV3(nullptr, 3, 0, 0, c.name ? &caller[0] : nullptr);
        ASSERT_NE(q, nullptr);
        caller.assign(caller.size(), 'X');  // the caller's text need not outlive the call
        Seen seen;
        seeAllWorkers(q, 3, seen);
        EXPECT_EQ(seen.names, std::set<std::string>{c.expected});
        EXPECT_EQ(qimMultithreadUninit(q), 0);
    }
}

TEST_F(TaskQueueThreads, NiceValues) {
    for (int nice : {5, -20}) {
        // -20 may be refused (no right to raise the priority): the workers run
        // all the same.
        qimMultithreadContext *q = qimMultithreadInitV2(nullptr, 2, 0, nice);
        ASSERT_NE(q, nullptr);
        Seen seen;
        seeAllWorkers(q, 2, seen);
        EXPECT_EQ(seen.runs.load(), 2);
        if (nice > 0) {
            EXPECT_EQ(seen.nices, std::set<int>{nice});
        }
        EXPECT_EQ(qimMultithreadUninit(q), 0);
    }
}

TEST_F(TaskQueueThreads, FailedAllocationsReleaseEverything) {
    int dummyHandle = 0;
    for (void *handle : {static_cast<void *>(nullptr), static_cast<void *>(&dummyHandle)}) {
        // Without a handle: placeholder, context, thread handles, 3 records;
        // with one: no placeholder.
        const int32_t allocs = handle ? 5 : 6;
        for (int32_t k = 0; k <= allocs; ++k) {
            qim::taskQueueTestFailAt(k, -1);
            ztest::LogCapture log;
            testing::internal::CaptureStdout();
            qimMultithreadContext *q = qimMultithreadInitV4(handle, 3, 0, nullptr, nullptr, 0);
            const std::string out = testing::internal::GetCapturedStdout();
            if (k == allocs) {
                ASSERT_NE(q, nullptr);
                EXPECT_EQ(qimSynchronizeTask(q, qimJoinTask(q, nothing, nullptr)), 0);
                EXPECT_EQ(qimMultithreadUninit(q), 0);
                continue;
            }
            EXPECT_EQ(q, nullptr) << k;
            const bool placeholder = !handle && k == 0;
            EXPECT_EQ(log.count("Malloc Creat Error!\n"), placeholder ? 0u : 1u) << k;
            EXPECT_EQ(out, placeholder ? "" : "Malloc Creat Error!\n") << k;
            if (!placeholder) {
                EXPECT_EQ(log.lines().at(0).prio, 6);
                EXPECT_EQ(log.lines().at(0).tag, "ZQB_LOG_DBG");
            }
        }
    }
    // A worker that cannot be started: those already running are stopped.
    for (int32_t t : {0, 2}) {
        qim::taskQueueTestFailAt(-1, t);
        EXPECT_EQ(qimMultithreadInitV4(nullptr, 3, 0, nullptr, nullptr, 0), nullptr) << t;
    }
}

// The real system: the device's files, counts and affinity.
TEST(TaskQueueSystemThreads, RunsOnTheRealSystem) {
    qim::cpusys::testReset();
    qim::cpuTestResetCaches();
    for (qimMultithreadContext *q : {qimMultithreadInit(nullptr, 2), qimMultithreadInitV4(nullptr, 0, 0, "sys", nullptr, 0)}) {
        ASSERT_NE(q, nullptr);
        std::atomic<int> runs{0};
        std::vector<int32_t> ids;
        for (int i = 0; i < 20; ++i) ids.push_back(qimJoinTask(q, countRun, &runs));
        for (int32_t id : ids) EXPECT_EQ(qimSynchronizeTask(q, id), 0);
        EXPECT_EQ(runs.load(), 20);
        EXPECT_EQ(qimMultithreadUninit(q), 0);
    }
    qim::cpuTestResetCaches();
}

}  // namespace
