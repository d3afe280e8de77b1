// ZentuThreadPool: creation limits, submit and wait, failing tasks, worker
// ids, names and priorities, CPU binding, sleep flag and tear-down.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "qimThread/zentu_thread_pool_hooks.h"
#include "support/fake_cpu.h"
#include "zentu/qim_thread.h"
#include "zentu/zentu_thread_pool.h"

namespace {

// Runs ZentuThreadPool through its public calls and, through the test hooks, makes a reservation,
// a submission or a thread start fail. The usual path is to build a pool, submit lambdas that
// write to locals by reference, and read those locals once WaitAllTasks has returned or the pool
// is gone; reading them earlier would race with the workers. onEveryWorker puts one task on each
// worker, and expectBound takes a pool over, destroys it and checks the affinity calls recorded
// for it. The fixture resets the hooks around each test, because an armed fault would otherwise
// reach the next pool. The third mode here is a plain number cast to the enum.
const PerformanceType kModes[] = {PERFORMANCE_NORMAL, PERFORMANCE_HIGH, static_cast<PerformanceType>(7)};

// Prints the number, so the cast value 7 also gets a readable label, "mode 7".
std::string modeName(PerformanceType m) { return "mode " + std::to_string(static_cast<int>(m)); }

class ThreadPoolThreads : public ztest::FakeCpuTest {
protected:
    void SetUp() override {
        // The base class sets up first and, in TearDown, cleans up last, so the pool hooks are
        // reset while the fake CPU state is still in place.
        FakeCpuTest::SetUp();
        qim::threadPoolTestReset();
    }
    void TearDown() override {
        qim::threadPoolTestReset();
        FakeCpuTest::TearDown();
    }
};

// Spins (yielding) until cond holds; a fault that never lets it hold aborts
// the program after a minute rather than hanging it.
template <class F>
void awaitOrAbort(F cond, const char *what) {
    // A steady clock keeps the limit at a minute even if the system time is changed during the
    // run.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) {
            fprintf(stderr, "gave up waiting: %s\n", what);
            // A failed expectation could not unblock the other threads, and a pool's tear-down
            // would go on waiting for them; ending the process does not depend on them.
            std::abort();
        }
        std::this_thread::yield();
    }
}

// Runs fn once on every worker: n tasks that each wait until all n have
// started, so no worker can take two. Returns WaitAllTasks' result.
template <class F>
int32_t onEveryWorker(ZentuThreadPool &pool, F fn) {
    // Each task holds a copy of fn, so a callable that collects results has to capture its targets
    // by reference, and these are shared by n threads at once. The pool needs all its workers free
    // in the end: one blocked by an earlier task would keep the others waiting until awaitOrAbort
    // gives up.
    const int32_t n = pool.qimThreadNum();
    // Captured by value as a shared pointer, so the counter lives as long as the last task that
    // holds it.
    auto arrived = std::make_shared<std::atomic<int32_t>>(0);
    EXPECT_EQ(pool.ReserveTasks(n), 0);
    for (int32_t i = 0; i < n; ++i) {
        pool.SubmitTask([arrived, n, fn] {
            arrived->fetch_add(1);
            // With n = 4, the first three tasks keep their workers here while the count is 1, 2
            // and 3; only the one worker still free can take the fourth, which raises it to 4 and
            // lets all of them go.
            awaitOrAbort([&] { return arrived->load() == n; }, "every worker in a task");
            fn();
            // Zero adds nothing to the result, so a non-zero return from the wait has to come from
            // the pool itself.
            return 0;
        });
    }
    return pool.WaitAllTasks();
}

// Holds tasks until opened.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;

    void pass() {
        std::unique_lock<std::mutex> lock(m);
        // The predicate covers a release that came before the wait, as well as spurious wake-ups.
        cv.wait(lock, [this] { return open; });
    }
    void release() {
        {
            // Setting the flag under the mutex keeps it from changing between a waiter's check and
            // its going to sleep, where the notification would be lost.
            std::lock_guard<std::mutex> lock(m);
            open = true;
        }
        cv.notify_all();
    }
    // A static function taking a void pointer converts to a plain function pointer, so it can be
    // registered together with the gate's address. The gate must outlive that registration.
    static void releaseHook(void *g) { static_cast<Gate *>(g)->release(); }
};

// The exception is the rejected count itself, thrown as an int. Another exception type would pass
// the handler by and fail the test.
TEST_F(ThreadPoolThreads, CountOutsideOneToThirtyTwoThrowsIt) {
    const char mask[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    // 0 and 33 are the nearest values on either side of the accepted range 1 to 32; the others are
    // negative or extreme.
    for (int32_t n : {0, 33, -1, INT_MIN, INT_MAX}) {
        for (int ctor = 0; ctor < 2; ++ctor) {
            try {
                if (ctor == 0) {
                    ZentuThreadPool pool(n, PERFORMANCE_NORMAL, nullptr, 0, 0);
                } else {
                    // The mask is valid for its length of 8, so the count is the only argument
                    // left to refuse.
                    ZentuThreadPool pool(n, mask, 8, nullptr, PERFORMANCE_HIGH, 0, 0);
                }
                ADD_FAILURE() << n << " did not throw";
            } catch (int thrown) {
                EXPECT_EQ(thrown, n);
            }
        }
    }
}

// The ids are read straight after construction, with no task or wait in between, so the
// constructor may not return before each worker's id is known.
TEST_F(ThreadPoolThreads, StartsTheWorkersAndKnowsThemAtOnce) {
    for (PerformanceType mode : kModes) {
        for (int32_t n : {1, 5, 32}) {
            ZentuThreadPool pool(n, mode, "ids", 0, 0);
            EXPECT_EQ(pool.qimThreadNum(), n);
            std::set<int32_t> tids;
            for (int32_t i = 0; i < n; ++i) {
                const int32_t tid = pool.getThreadId(i);
                EXPECT_GT(tid, 0) << modeName(mode) << " worker " << i;
                tids.insert(tid);
            }
            // A set drops duplicates, so a size of n means that no two workers reported the same
            // id.
            EXPECT_EQ(tids.size(), static_cast<size_t>(n));
            EXPECT_EQ(tids.count(static_cast<int32_t>(qim::cpusys::threadId())), 0u);
            // Valid indexes run from 0 to n - 1, so n is the first one past the end.
            EXPECT_EQ(pool.getThreadId(n), -1);
            EXPECT_EQ(pool.getThreadId(-1), -1);
            EXPECT_EQ(pool.getThreadId(), -1);  // the creating thread is no worker
        }
    }
}

TEST_F(ThreadPoolThreads, TasksKnowTheirWorker) {
    ZentuThreadPool pool(4, PERFORMANCE_NORMAL, nullptr, 0, 0);
    ZentuThreadPool other(1, PERFORMANCE_HIGH, nullptr, 0, 0);
    std::mutex m;
    std::set<int32_t> indexes;
    bool consistent = true;
    EXPECT_EQ(onEveryWorker(pool,
                            [&] {
                                // Without an argument the call gives the index of the calling
                                // worker; with an index it gives that worker's system thread id.
                                // The task checks that the two agree.
                                const int32_t index = pool.getThreadId();
                                const int32_t tid = static_cast<int32_t>(qim::cpusys::threadId());
                                // The lock guards both the set and the flag, which four workers
                                // update at the same time.
                                std::lock_guard<std::mutex> lock(m);
                                indexes.insert(index);
                                consistent = consistent && pool.getThreadId(index) == tid;
                            }),
              0);
    EXPECT_EQ(indexes, (std::set<int32_t>{0, 1, 2, 3}));
    EXPECT_TRUE(consistent);
    // A worker of another pool is no worker of this one.
    int32_t seen = 0;
    other.SubmitTask([&] {
        seen = pool.getThreadId();
        return 0;
    });
    EXPECT_EQ(other.WaitAllTasks(), 0);
    // The variable started at 0, a valid worker index, so -1 shows that the task ran and was not
    // taken for worker 0.
    EXPECT_EQ(seen, -1);
}

// Results are combined with a bitwise or, so the tests return separate bits to tell which tasks
// contributed: 0 | 4 | 1 gives 5.
TEST_F(ThreadPoolThreads, WaitReturnsTheOrOfEachSubmission) {
    for (PerformanceType mode : kModes) {
        for (bool sleeping : {false, true}) {
            ZentuThreadPool pool(3, mode, nullptr, 0, 20);
            if (sleeping) {
                EXPECT_EQ(pool.qimThreadSleep(), 0);
            }
            const std::string what = modeName(mode) + (sleeping ? " sleeping" : "");
            // A wait with nothing submitted has to return at once with 0 rather than block.
            EXPECT_EQ(pool.WaitAllTasks(), 0) << what;  // nothing submitted
            // Without ReserveTasks, as an outside caller may use it.
            for (int32_t r : {0, 4, 1}) pool.SubmitTask([r] { return r; });
            EXPECT_EQ(pool.WaitAllTasks(), 5) << what;
            // Rounds on one pool: each sees only its own tasks, each task runs once.
            for (int round = 0; round < 3; ++round) {
                // The counters start at zero and are new in each round. They must stay alive until
                // the wait has returned, since the tasks refer to them.
                std::vector<std::atomic<int32_t>> runs(60);
                EXPECT_EQ(pool.ReserveTasks(60), 0);
                for (int i = 0; i < 60; ++i) {
                    pool.SubmitTask([&runs, i, round] {
                        runs[i].fetch_add(1);
                        // Only task 7 returns a bit, a different one per round: 1, 2, then 4. If
                        // round 1 still held the result of round 0, the wait would return 3
                        // instead of 2.
                        return i == 7 ? (1 << round) : 0;
                    });
                }
                EXPECT_EQ(pool.WaitAllTasks(), 1 << round) << what;
                for (int i = 0; i < 60; ++i) ASSERT_EQ(runs[i].load(), 1) << what << " task " << i;
            }
            if (sleeping) {
                EXPECT_EQ(pool.qimThreadWakeUp(), 0);
            }
        }
    }
}

TEST_F(ThreadPoolThreads, FailedTasksAreReportedAfterAllHaveRun) {
    struct Case {
        const char *what;
        // The failing task is kept as a std::function so that the table can also hold an empty
        // one, which has nothing to call.
        std::function<int32_t()> failing;
        int32_t expected;
    };
    const Case cases[] = {
        {"throws an int", [] () -> int32_t { throw 3; }, QIM_ERR_NULL},
        {"throws bad_alloc", [] () -> int32_t { throw std::bad_alloc(); }, QIM_ERR_NULLPTR},
        {"empty function", std::function<int32_t()>(), QIM_ERR_NULL},
    };
    for (const Case &c : cases) {
        for (PerformanceType mode : {PERFORMANCE_NORMAL, PERFORMANCE_HIGH}) {
            ZentuThreadPool pool(2, mode, nullptr, 0, 0);
            std::atomic<bool> failed{false}, lateDone{false};
            pool.ReserveTasks(3);
            pool.SubmitTask([&] {
                // This flag is set by the first task, which itself succeeds; the last task waits
                // for it.
                failed = true;
                return 0;
            });
            pool.SubmitTask(c.failing);
            // Still running when the failure is known: the wait must not
            // return before it.
            pool.SubmitTask([&] {
                awaitOrAbort([&] { return failed.load(); }, "first task");
                // The pause keeps this task busy while the second worker gets time to run the
                // failing one. A wait that gave up at the first failure would then find lateDone
                // still false.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                lateDone = true;
                // The 8 shows that a failure code is or-ed with the results of the other tasks and
                // does not replace them.
                return 8;
            });
            EXPECT_EQ(pool.WaitAllTasks(), c.expected | 8) << c.what;
            EXPECT_TRUE(lateDone.load()) << c.what;
            pool.SubmitTask([] { return 2; });
            EXPECT_EQ(pool.WaitAllTasks(), 2) << c.what;  // the failure does not linger
        }
    }
}

TEST_F(ThreadPoolThreads, SubmissionWithoutMemory) {
    ZentuThreadPool pool(2, PERFORMANCE_NORMAL, nullptr, 0, 0);
    // The fault hits a single reservation: the next call fails and the same request after it
    // succeeds.
    qim::threadPoolTestFailReserve(0);
    EXPECT_EQ(pool.ReserveTasks(4), QIM_ERR_NULLPTR);
    EXPECT_EQ(pool.ReserveTasks(4), 0);
    EXPECT_EQ(pool.ReserveTasks(0), 0);
    // The second task cannot be queued: it never runs, the others do.
    std::atomic<int32_t> runs[3] = {};
    // The argument counts submissions from zero, so 1 picks the second of the three tasks below.
    qim::threadPoolTestFailSubmit(1);
    for (int i = 0; i < 3; ++i) {
        pool.SubmitTask([&runs, i] {
            runs[i].fetch_add(1);
            return 0;
        });
    }
    // SubmitTask's callers here get no error from it, so the lost task shows up only in the result
    // of the wait, although both tasks that ran returned 0.
    EXPECT_EQ(pool.WaitAllTasks(), QIM_ERR_NULLPTR);
    EXPECT_EQ(runs[0].load(), 1);
    EXPECT_EQ(runs[1].load(), 0);
    EXPECT_EQ(runs[2].load(), 1);
    // A new reservation forgets a failure nobody waited for.
    qim::threadPoolTestFailSubmit(0);
    // This submission fails, and no wait collects the error before the reservation that follows.
    pool.SubmitTask([] { return 0; });
    EXPECT_EQ(pool.ReserveTasks(1), 0);
    pool.SubmitTask([] { return 0; });
    EXPECT_EQ(pool.WaitAllTasks(), 0);
}

TEST_F(ThreadPoolThreads, WorkerNamesAndPriority) {
    struct Case {
        const char *name;  // null: none given
        const char *shown;
        int32_t priority;
    };
    // Linux keeps 16 bytes for a thread name including the terminator, so 15 characters remain.
    // The different ending would show if the pool kept the end of the name instead of its start.
    const std::string longName = std::string(300, 'n') + "tail";
    const Case cases[] = {
        {nullptr, "zentuCvDefault", 0},
        {"labelPool", "labelPool", 5},
        {longName.c_str(), "nnnnnnnnnnnnnnn", 3},
    };
    for (const Case &c : cases) {
        std::string caller = c.name ? c.name : "";
        // The name is passed from a string the test can overwrite; a pool that held on to the
        // pointer would show X characters in the second and third cases.
        auto pool = std::make_unique<ZentuThreadPool>(3, PERFORMANCE_HIGH, c.name ? caller.c_str() : nullptr,
                                                      c.priority, 0);
        caller.assign(caller.size(), 'X');  // the pool keeps its own copy
        std::mutex m;
        std::set<std::string> names;
        std::set<int> nices;
        EXPECT_EQ(onEveryWorker(*pool,
                                [&] {
                                    // 16 bytes is the least that pthread_getname_np accepts. The
                                    // spare zero byte in the second buffer keeps it terminated
                                    // after prctl has written up to 16.
                                    char a[16] = "", b[17] = "";
                                    pthread_getname_np(pthread_self(), a, sizeof a);
                                    prctl(PR_GET_NAME, b, 0, 0, 0);
                                    errno = 0;
                                    // On Linux the nice value belongs to the thread, so passing
                                    // the thread id reads this worker's own value.
                                    const int nice =
                                        getpriority(PRIO_PROCESS, static_cast<id_t>(qim::cpusys::threadId()));
                                    std::lock_guard<std::mutex> lock(m);
                                    names.insert(a);
                                    names.insert(b);
                                    nices.insert(nice);
                                }),
                  0);
        // Equality with a set of one element means that all three workers, asked in both ways,
        // reported the same name.
        EXPECT_EQ(names, std::set<std::string>{c.shown});
        // Priority 0 leaves the nice value the process has.
        if (c.priority != 0) {
            EXPECT_EQ(nices, std::set<int>{c.priority});
        }
    }
}

// Affinity calls made by the workers of a pool, once it has been destroyed.
std::vector<qim::cpusys::AffinityCall> callsOf(std::unique_ptr<ZentuThreadPool> pool, std::set<pid_t> *tids) {
    // The ids have to be read while the pool still exists; the calls are read after it has been
    // destroyed, when its workers can add no more.
    for (int32_t i = 0; i < pool->qimThreadNum(); ++i) tids->insert(pool->getThreadId(i));
    pool.reset();
    auto calls = qim::cpusys::testAffinityCalls();
    // Emptying the record here lets the next case count only the calls of its own pool.
    qim::cpusys::testClearAffinityCalls();
    return calls;
}

// Every worker bound itself once to bound, or no call was made when bound is
// empty.
void expectBound(std::unique_ptr<ZentuThreadPool> pool, const std::vector<int> &bound, const std::string &what) {
    std::set<pid_t> workers;
    const auto calls = callsOf(std::move(pool), &workers);
    std::set<pid_t> callers;
    for (const auto &call : calls) {
        EXPECT_EQ(call.cpus, bound) << what;
        callers.insert(call.tid);
    }
    // The count and the set are both needed. With three workers, one that bound twice while
    // another never did still makes three calls, but only two callers; all three binding twice
    // gives the right callers but six calls.
    EXPECT_EQ(calls.size(), bound.empty() ? 0u : workers.size()) << what;
    EXPECT_EQ(callers, bound.empty() ? std::set<pid_t>{} : workers) << what;
}

TEST_F(ThreadPoolThreads, WorkersBindToTheMaskOnce) {
    static const char kBig[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    static const char kWide[128] = {1, 1, 1, 1, 1, 1, 1, 1};
    struct Case {
        const char *what;
        // The length -2 is only a marker in this table and is not passed to the pool. The real
        // negative case uses -1.
        const char *mask;  // null with len -2: the first constructor
        int32_t len;
        std::vector<int> bound;  // empty: no affinity call
    };
    // The wide mask has its first eight entries set, so a pool that merely cut the length down
    // would bind to CPUs and be caught by the empty list.
    const Case cases[] = {
        {"no mask (first constructor)", nullptr, -2, {}},
        {"CPUs 4..7", kBig, 8, range(4, 7)},
        {"null mask", nullptr, 8, {}},
        {"over 64 bytes", kWide, 100, {}},
        {"negative length", kBig, -1, {}},
    };
    for (PerformanceType mode : {PERFORMANCE_NORMAL, PERFORMANCE_HIGH}) {
        for (const Case &c : cases) {
            fakeDevice(8, "Qualcomm Technologies, Inc SDM845");
            auto pool = c.len == -2 ? std::make_unique<ZentuThreadPool>(3, mode, nullptr, 0, 0)
                                    : std::make_unique<ZentuThreadPool>(3, c.mask, c.len, nullptr, mode, 0, 0);
            expectBound(std::move(pool), c.bound, c.what);
        }
    }
}

TEST_F(ThreadPoolThreads, NewMaskIsTakenAtTheNextPass) {
    static const char kBig[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    static const char kWide[128] = {1, 1, 1, 1, 1, 1, 1, 1};
    struct Case {
        const char *mask;
        int32_t len;
        std::vector<int> bound;
    };
    const Case cases[] = {{kBig, 8, range(4, 7)}, {kWide, 128, {}}, {nullptr, 8, {}}};
    for (const Case &c : cases) {
        fakeDevice(8, "Qualcomm Technologies, Inc SDM845");
        auto pool = std::make_unique<ZentuThreadPool>(3, PERFORMANCE_NORMAL, nullptr, 0, 0);
        // The call returns 0 for the too long and the null mask as well, so only the recorded
        // affinity calls tell whether a mask was used.
        EXPECT_EQ(pool->qimThreadBindingCoresByMask(c.mask, c.len), 0);
        EXPECT_EQ(onEveryWorker(*pool, [] {}), 0);  // every worker passes the top of its loop again
        expectBound(std::move(pool), c.bound, "new mask of " + std::to_string(c.len));
    }
}

TEST_F(ThreadPoolThreads, TwelveWorkersReportTheirBinding) {
    // Twelve workers print one line each and four print nothing, so the second round expects empty
    // output.
    for (int32_t n : {12, 4}) {
        // The inner block below destroys the pool before the capture ends, so the workers' lines
        // are complete when the text is read.
        testing::internal::CaptureStdout();
        { ZentuThreadPool pool(n, PERFORMANCE_NORMAL, nullptr, 0, 0); }
        const std::string out = testing::internal::GetCapturedStdout();
        std::string expected;
        if (n == 12) {
            for (int i = 0; i < 12; ++i) {
                const std::string line = "s32ThdId " + std::to_string(i) + " bind cores\n";
                EXPECT_NE(out.find(line), std::string::npos) << line;
                expected += line;
            }
        }
        // The lines may come in any order, so each is searched for on its own; comparing the total
        // length then rules out further text.
        EXPECT_EQ(out.size(), expected.size()) << out;
    }
}

TEST_F(ThreadPoolThreads, DestructionRunsTheTasksStillQueued) {
    for (PerformanceType mode : kModes) {
        auto pool = std::make_unique<ZentuThreadPool>(1, mode, nullptr, 0, 0);
        Gate gate;
        std::atomic<int32_t> runs{0};
        // The only worker is held in this task, so the 20 tasks that follow stay in the queue
        // until the gate opens.
        pool->SubmitTask([&] {
            gate.pass();
            return 0;
        });
        for (int i = 0; i < 20; ++i) {
            pool->SubmitTask([&] {
                runs.fetch_add(1);
                return 0;
            });
        }
        // The gate opens only once the pool is stopping, with 20 tasks queued.
        qim::threadPoolTestOnStop(&Gate::releaseHook, &gate);
        // The gate and the counter are declared after the pool and would be destroyed before it.
        // Destroying the pool explicitly makes the tasks finish while both still exist.
        pool.reset();
        // The hook holds the address of this round's gate, which is about to go out of scope.
        qim::threadPoolTestOnStop(nullptr, nullptr);
        EXPECT_EQ(runs.load(), 20) << modeName(mode);
    }
}

TEST_F(ThreadPoolThreads, WorkerThatCannotStartStopsTheOthers) {
    // Worker 0 fails with none started before it, 2 with some running, and 3 as the last of four.
    // When the constructor throws, the caller has no object with which to stop the workers already
    // running, so the pool must do it.
    for (int32_t failing : {0, 2, 3}) {
        qim::threadPoolTestFailStart(failing);
        for (PerformanceType mode : {PERFORMANCE_NORMAL, PERFORMANCE_HIGH}) {
            bool threw = false;
            try {
                ZentuThreadPool pool(4, mode, nullptr, 0, 0);
            } catch (const std::system_error &) {
                threw = true;
            }
            EXPECT_TRUE(threw) << failing;
        }
    }
    // The fault stays armed for both modes above, so it has to be switched off before a pool can
    // start normally again.
    qim::threadPoolTestFailStart(-1);
    ZentuThreadPool pool(4, PERFORMANCE_NORMAL, nullptr, 0, 0);
    pool.SubmitTask([] { return 1; });
    EXPECT_EQ(pool.WaitAllTasks(), 1);
}

TEST_F(ThreadPoolThreads, ManyWorkersManyTasks) {
    for (PerformanceType mode : {PERFORMANCE_NORMAL, PERFORMANCE_HIGH}) {
        ZentuThreadPool pool(32, mode, nullptr, 0, 5);
        // Plain integers are enough: tasks write to different elements, and the test reads them
        // only after the wait. The vector must not be resized meanwhile.
        std::vector<int32_t> out(500, 0);  // one slot per task: no two tasks share
        EXPECT_EQ(pool.ReserveTasks(500), 0);
        for (int i = 0; i < 500; ++i) {
            pool.SubmitTask([&out, i] {
                out[i] = i + 1;
                return 0;
            });
        }
        EXPECT_EQ(pool.WaitAllTasks(), 0);
        for (int i = 0; i < 500; ++i) ASSERT_EQ(out[i], i + 1);
    }
}

// The real system: the device's CPU files and a real binding to the CPUs the
// test may use.
TEST(ThreadPoolSystemThreads, BindsToTheCallersCpus) {
    qim::cpusys::testReset();
    qim::cpuTestResetCaches();
    char mask[64] = {};
    // The expected mask is read from the calling thread, so the test does not assume which CPUs
    // the machine or its settings allow.
    ASSERT_EQ(qimBindingCoresGetMask(mask, 64), 0);
    ZentuThreadPool pool(2, mask, 64, "sys", PERFORMANCE_HIGH, 0, 10);
    std::atomic<int32_t> same{0};
    EXPECT_EQ(onEveryWorker(pool,
                            [&] {
                                char seen[64] = {};
                                qimBindingCoresGetMask(seen, 64);
                                if (memcmp(seen, mask, sizeof mask) == 0) same.fetch_add(1);
                            }),
              0);
    // Both workers have to see the caller's mask; onEveryWorker makes sure that each one was
    // asked.
    EXPECT_EQ(same.load(), 2);
    // Values cached from the real device must not reach later tests that set up a fake one.
    qim::cpuTestResetCaches();
}

}  // namespace
