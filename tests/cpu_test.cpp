// Chip model from fake system files, big cores, and recorded core binding.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <climits>
#include <cstring>
#include <thread>

#include "support/fake_cpu.h"
#include "zentu/qim_thread.h"

namespace {

using ztest::FakeCpuTest;

class CpuModel : public FakeCpuTest {};

// Null and "" are different cases: a missing file against one that exists but holds nothing.
struct ModelCase {
    const char *what;
    const char *cpuinfo;  // null: no file
    const char *sysfs;    // null: no file
    int32_t model;
};

// These live at namespace scope so that the c_str() pointers in the table stay valid. The
// 2000-letter word must still count as an unlisted MediaTek chip, 128.
const std::string kLongMtWord = "Hardware\t: MT" + std::string(2000, 'A') + "\n";
// The chip name is matched by its start, so the 400 extra letters still leave it recognised as
// model 7.
const std::string kLongQcChip = "Hardware\t: Qualcomm Technologies, Inc SDM845" + std::string(400, 'X') + "\n";

TEST_F(CpuModel, RecognisedFromCpuinfoAndSysfs) {
    // The order of lines matters. With sysfs "845", an unlisted Qualcomm chip gives 7 when another
    // line comes before Hardware, but 0 when Hardware is first. A listed chip overrides sysfs:
    // SDM845 gives 7 although sysfs says "660". If cpuinfo is missing or empty, the answer is 0
    // whatever sysfs holds.
    const ModelCase cases[] = {
        {"SDM845 after other lines", "processor\t: 0\nBogoMIPS\t: 38.40\nHardware\t: Qualcomm Technologies, Inc SDM845\n",
         "660", 7},
        {"SM8150", "Hardware\t: Qualcomm Technologies, Inc SM8150\n", nullptr, 8},
        {"SDM670", "Hardware\t: Qualcomm Technologies, Inc SDM670\n", nullptr, 3},
        {"unlisted Qualcomm keeps the sysfs model", "processor\t: 0\nHardware\t: Qualcomm Technologies, Inc SM8250\n",
         "845", 7},
        {"unlisted Qualcomm on the first line", "Hardware\t: Qualcomm Technologies, Inc SM8250\n", "845", 0},
        {"Qualcomm without a chip name", "Hardware\t: Qualcomm\n", nullptr, 0},
        {"unlisted MediaTek", "Hardware\t: MT6768\n", "845", 128},
        {"MT6762 with suffix", "Hardware\t: MT6762V/WD\n", nullptr, 129},
        {"MT6885", "Hardware\t: MT6885\n", nullptr, 132},
        {"other maker takes sysfs", "Hardware\t: Exynos9820\n", "980\n", 257},
        {"other maker, no sysfs", "Hardware\t: Exynos9820\n", nullptr, 0},
        {"no Hardware line, sysfs 6150", "processor\t: 0\nBogoMIPS\t: 38.40\n", "6150\n", 4},
        {"sysfs 665", "processor\t: 0\n", "665", 2},
        {"sysfs unlisted", "processor\t: 0\n", "123\n", 1},
        {"sysfs empty", "processor\t: 0\n", "", 0},
        {"no cpuinfo", nullptr, "845", 0},
        {"empty cpuinfo", "", "845", 0},
        {"Hardware not at line start", "  Hardware\t: MT6762\n", "845", 7},
        {"overlong Hardware word", kLongMtWord.c_str(), nullptr, 128},
        {"overlong chip name", kLongQcChip.c_str(), nullptr, 7},
    };
    for (const ModelCase &c : cases) {
        // The rows share one process and the model is cached, so they depend on this call making
        // the next query start afresh.
        useFiles(c.cpuinfo, c.sysfs);
        EXPECT_EQ(qimGetCpuType(), c.model) << c.what;
    }
}

// Calls the sysfs lookup directly. Text that matches no listed prefix, such as the lone "6", gives
// 1, while a bare newline counts as no text and gives 0.
TEST_F(CpuModel, SysfsPrefixesInOrder) {
    const std::pair<const char *, int32_t> cases[] = {
        {"660", 2}, {"710", 3}, {"670", 3}, {"6150", 4}, {"636", 5},  {"439", 6}, {"712", 3},
        {"845", 7}, {"855", 8}, {"980", 257}, {"665", 2}, {"6", 1},   {"\n", 0},
    };
    for (const auto &c : cases) {
        useFiles("processor\t: 0\n", c.first);
        EXPECT_EQ(qimGetCpuTypeFromSysfs(), c.second) << c.first;
    }
}

TEST_F(CpuModel, CachedUntilReset) {
    useFiles("Hardware\t: MT6771\n", nullptr);
    EXPECT_EQ(qimGetCpuType(), QIM_CPU_MT6771);
    // With both files gone, the old answer can come only from the cache. After the reset the same
    // query has to read again and finds nothing.
    qim::cpusys::testSetPaths("/nonexistent/cpuinfo", "/nonexistent/cpu_type");
    EXPECT_EQ(qimGetCpuType(), QIM_CPU_MT6771);
    qim::cpuTestResetCaches();
    EXPECT_EQ(qimGetCpuType(), QIM_CPU_UNKNOWN);
}

class CpuCores : public FakeCpuTest {};

TEST_F(CpuCores, CountCachedOnlyWhenPositive) {
    // A useless count is answered with 1 but not stored; if it were, the query after the counts
    // become 6 would still return 1.
    for (long bad : {0L, -1L}) {
        qim::cpusys::testSetCpuCounts(bad, bad);
        EXPECT_EQ(qimGetCoreNum(), 1) << bad;
    }
    qim::cpusys::testSetCpuCounts(6, 6);
    EXPECT_EQ(qimGetCoreNum(), 6);
    qim::cpusys::testSetCpuCounts(8, 8);
    EXPECT_EQ(qimGetCoreNum(), 6);  // kept from the first good answer
}

TEST_F(CpuCores, BigCoresByModel) {
    // The fields num, first, last and known are the expected results on eight CPUs, known being
    // the return value of qimGetBigCoreId. An unlisted chip has num 0 and known 0, yet its range
    // still covers 0 to 7.
    struct Case {
        const char *hardware, *sysfs;
        int32_t model, num, first, last, known;
    };
    const Case cases[] = {
        {"Qualcomm Technologies, Inc SDM660", nullptr, 2, 4, 4, 7, 1},
        {"Qualcomm Technologies, Inc SDM710", nullptr, 3, 2, 6, 7, 1},
        {"Qualcomm Technologies, Inc SM6150", nullptr, 4, 2, 6, 7, 1},
        {"Qualcomm Technologies, Inc SDM636", nullptr, 5, 4, 4, 7, 1},
        {"Qualcomm Technologies, Inc SDM439", nullptr, 6, 4, 0, 3, 1},
        {"Qualcomm Technologies, Inc SDM845", nullptr, 7, 4, 4, 7, 1},
        {"Qualcomm Technologies, Inc SDM855", nullptr, 8, 4, 4, 7, 1},
        {"MT6762", nullptr, 129, 4, 0, 3, 1},
        {"MT6765", nullptr, 130, 4, 0, 3, 1},
        {"MT6771", nullptr, 131, 4, 4, 7, 1},
        {"MT6885", nullptr, 132, 4, 4, 7, 1},
        {"Exynos", "980", 257, 2, 6, 7, 1},
        {"MT6768", nullptr, 128, 0, 0, 7, 0},
        {"Exynos", "123", 1, 0, 0, 7, 0},
        {"Qualcomm Technologies, Inc SM8250", nullptr, 0, 0, 0, 7, 0},
    };
    for (const Case &c : cases) {
        for (long cpus : {8L, 6L}) {
            fakeDevice(cpus, c.hardware, c.sysfs);
            ASSERT_EQ(qimGetCpuType(), c.model) << c.hardware;
            // Checked for both CPU counts: the number follows from the model alone. An SDM845
            // reports 4 even on six CPUs, where the range becomes 0 to 5.
            EXPECT_EQ(qimGetBigCoreNum(), c.num) << c.hardware;
            // -9 is no valid core, so an output that is left unwritten fails the checks below.
            int32_t first = -9, last = -9;
            const int32_t ret = qimGetBigCoreId(&first, &last);
            if (cpus == 8) {
                EXPECT_EQ(ret, c.known) << c.hardware;
                EXPECT_EQ(first, c.first) << c.hardware;
                EXPECT_EQ(last, c.last) << c.hardware;
            } else {  // the table holds only for 8 CPUs
                EXPECT_EQ(ret, 1) << c.hardware;
                EXPECT_EQ(first, 0) << c.hardware;
                EXPECT_EQ(last, 5) << c.hardware;
            }
        }
    }
}

class CpuBinding : public FakeCpuTest {
protected:
    // The CPU sets of the calls this thread made since the last look.
    std::vector<std::vector<int>> takeCalls() {
        // Reading also clears the record, so an expectation sees just the calls made since the
        // previous one. The thread id check shows that binding targets the calling thread.
        std::vector<std::vector<int>> sets;
        for (const auto &call : qim::cpusys::testAffinityCalls()) {
            EXPECT_EQ(call.tid, qim::cpusys::threadId());
            sets.push_back(call.cpus);
        }
        qim::cpusys::testClearAffinityCalls();
        return sets;
    }
    using Sets = std::vector<std::vector<int>>;
};

TEST_F(CpuBinding, BigAndSmallCores) {
    struct Case {
        long cpus;
        const char *hardware;
        std::vector<int> big, small;  // small empty: no call
    };
    // Big cores are not always the high numbers: MT6762 has them at 0 to 3. For an unlisted chip
    // or six CPUs the big set is the whole device, so no small cores remain and that binding
    // returns 0 without a call.
    const Case cases[] = {
        {8, "Qualcomm Technologies, Inc SDM845", range(4, 7), range(0, 3)},
        {8, "MT6762", range(0, 3), range(4, 7)},
        {8, "MT6768", range(0, 7), {}},
        {6, "Qualcomm Technologies, Inc SDM845", range(0, 5), {}},
    };
    for (const Case &c : cases) {
        fakeDevice(c.cpus, c.hardware);
        EXPECT_EQ(qimBindingAllBigCore(), 0);
        EXPECT_EQ(takeCalls(), Sets{c.big}) << c.hardware;
        EXPECT_EQ(qimBindingAllSmallCore(), 0);
        // Sets{} means no call was made, which differs from one call with an empty set.
        EXPECT_EQ(takeCalls(), c.small.empty() ? Sets{} : Sets{c.small}) << c.hardware;
    }
}

TEST_F(CpuBinding, AutoPicksAmongBigCores) {
    fakeDevice(8, "Qualcomm Technologies, Inc SDM845");
    // The index counts from the first big core and is held within the range: on cores 4 to 7, 2
    // gives 4 + 2 = 6, 10 gives 7 and -1 gives 4. The extreme values would overflow or wrap if the
    // offset were added before clamping.
    const std::pair<int32_t, int> cases[] = {{10, 7}, {-1, 4}, {0, 4}, {2, 6}, {INT32_MAX, 7}, {INT32_MIN, 4}};
    for (const auto &c : cases) {
        EXPECT_EQ(qimAutoBindingCoreIdx(c.first), 0);
        EXPECT_EQ(takeCalls(), Sets{{c.second}}) << c.first;
    }
    // Six CPUs make the range 0 to 5 despite the chip's own big cores at 0 to 3, so index 10 ends
    // at 5.
    fakeDevice(6, "MT6762");
    EXPECT_EQ(qimAutoBindingCoreIdx(10), 0);
    EXPECT_EQ(takeCalls(), Sets{{5}});
}

TEST_F(CpuBinding, IndexAndRange) {
    fakeDevice(8, "MT6762");
    struct Case {
        int32_t from, to;
        std::vector<int> cpus;
    };
    // Both ends are included and the range is trimmed to 0 to 1023, not to the eight faked CPUs.
    // An inclusive loop up to an untrimmed INT32_MAX would overflow its counter.
    const Case cases[] = {
        {2, 5, range(2, 5)},       {3, 3, {3}},
        {5, 2, {}},                {1020, INT32_MAX, range(1020, 1023)},
        {INT32_MIN, 1, {0, 1}},    {1024, 2000, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(qimBindingCores(c.from, c.to), c.cpus.empty() ? -1 : 0) << c.from << ".." << c.to;
        // An empty range still makes one call, with an empty set, and that call is what the -1
        // goes with. The single-index checks below expect the same.
        EXPECT_EQ(takeCalls(), Sets{c.cpus}) << c.from << ".." << c.to;
    }
    EXPECT_EQ(qimBindingCoreIdx(3), 0);
    EXPECT_EQ(qimBindingCoreIdx(1024), -1);
    EXPECT_EQ(qimBindingCoreIdx(-1), -1);
    EXPECT_EQ(takeCalls(), (Sets{{3}, {}, {}}));
}

TEST_F(CpuBinding, ByMask) {
    fakeDevice(8, "MT6762");
    // One byte stands for one CPU and any non-zero value selects it, hence the 7 at index 9.
    // Length 8 stops before that byte, while 10 and 64 include it.
    const char mask[65] = {0, 0, 0, 0, 1, 1, 1, 1, 0, 7};
    EXPECT_EQ(qimBindingCoresByMask(mask, 8), 0);
    EXPECT_EQ(qimBindingCoresByMask(mask, 10), 0);
    EXPECT_EQ(qimBindingCoresByMask(mask, 64), 0);
    EXPECT_EQ(takeCalls(), (Sets{range(4, 7), {4, 5, 6, 7, 9}, {4, 5, 6, 7, 9}}));
    // Lengths above 64 or below zero return 3. A null mask returns 0 instead, but none of the
    // three reaches the binding call.
    EXPECT_EQ(qimBindingCoresByMask(mask, 65), 3);
    EXPECT_EQ(qimBindingCoresByMask(mask, -1), 3);
    EXPECT_EQ(qimBindingCoresByMask(nullptr, 8), 0);
    EXPECT_EQ(takeCalls(), Sets{});
}

TEST_F(CpuBinding, GetMask) {
    fakeDevice(8, "MT6762");
    char buf[128];
    // The filler shows how far the function writes: byte 8 must keep 0x55 after a request for
    // eight entries.
    memset(buf, 0x55, sizeof buf);
    EXPECT_EQ(qimBindingCoresGetMask(buf, 8), 0);
    EXPECT_EQ(std::vector<char>(buf, buf + 9), (std::vector<char>{1, 1, 1, 1, 1, 1, 1, 1, 0x55}));
    ASSERT_EQ(qimBindingCores(1, 3), 0);
    // The second binding replaces the first, so cores 1 to 3 are gone from the mask and 5 alone
    // remains.
    ASSERT_EQ(qimBindingCoreIdx(5), 0);
    EXPECT_EQ(qimBindingCoresGetMask(buf, 8), 0);
    EXPECT_EQ(std::vector<char>(buf, buf + 9), (std::vector<char>{0, 0, 0, 0, 0, 1, 0, 0, 0x55}));

    memset(buf, 0x55, sizeof buf);
    EXPECT_EQ(qimBindingCoresGetMask(buf, 100), 3);  // cleared, not filled
    EXPECT_EQ(std::vector<char>(buf, buf + 101), [] {
        std::vector<char> v(100, 0);
        v.push_back(0x55);
        return v;
    }());
    memset(buf, 0x55, sizeof buf);
    // These lengths are refused before the buffer is touched, unlike 100 above, which returns the
    // same 3 but zeroes the requested bytes first.
    for (int32_t n : {0, -1, 16385, INT32_MIN}) EXPECT_EQ(qimBindingCoresGetMask(buf, n), 3) << n;
    EXPECT_EQ(buf[0], 0x55);
    EXPECT_EQ(qimBindingCoresGetMask(nullptr, 8), 3);
}

// The real calls, on a thread of the test's own so the runner stays as it was.
TEST(CpuBindingSystem, BindsAndReadsTheCallingThread) {
    // This test has no fixture to set up or undo fakes, so it clears them itself before the real
    // calls.
    qim::cpusys::testReset();
    std::thread t([] {
        cpu_set_t before;
        ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
        char mask[64];
        ASSERT_EQ(qimBindingCoresGetMask(mask, 64), 0);
        // CPU 0 may be outside the set this process is allowed to use, so the test picks the first
        // CPU its own mask reports; binding to a disallowed one would fail.
        int firstCpu = -1;
        for (int i = 0; i < 64; ++i) {
            EXPECT_EQ(mask[i], CPU_ISSET(i, &before) ? 1 : 0) << i;
            if (mask[i] && firstCpu < 0) firstCpu = i;
        }
        ASSERT_GE(firstCpu, 0);
        EXPECT_EQ(qimBindingCoresByMask(mask, 64), 0);
        ASSERT_EQ(qimBindingCoreIdx(firstCpu), 0);
        cpu_set_t after;
        ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
        EXPECT_EQ(CPU_COUNT(&after), 1);
        EXPECT_TRUE(CPU_ISSET(firstCpu, &after));
    });
    t.join();
}

class CpuModelThreads : public FakeCpuTest {};

TEST_F(CpuModelThreads, FirstQueryFromManyThreads) {
    fakeDevice(8, "Qualcomm Technologies, Inc SDM845");
    std::vector<std::thread> threads;
    // Each thread writes its own row, so the array needs no lock, and it is read only after the
    // joins.
    int32_t seen[8][4] = {};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&seen, t] {
            seen[t][0] = qimGetCpuType();
            seen[t][1] = qimGetCoreNum();
            // Both outputs point to the same integer. Cores 4 to 7 must leave 7 there, so the last
            // core has to be written after the first.
            seen[t][2] = qimGetBigCoreId(&seen[t][3], &seen[t][3]);
        });
    }
    for (auto &th : threads) th.join();
    for (auto &s : seen) {
        EXPECT_EQ(s[0], QIM_CPU_SDM845);
        EXPECT_EQ(s[1], 8);
        EXPECT_EQ(s[2], 1);
        EXPECT_EQ(s[3], 7);
    }
}

}  // namespace
