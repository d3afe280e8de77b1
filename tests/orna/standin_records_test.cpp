// A program that runs frame after frame on the stand-ins (an installed host
// build does) must not grow: the runtime's call trace and the profiling
// library's event list are kept only while a test asks for them. Its own
// process: the profiling library, once loaded, stays; CTest runs it without
// glibc's per-thread caches (tests/orna/tests.cmake).
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "support/orna_trace.h"
#include "support/perf_standin.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZENTU_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZENTU_TEST_ASAN 1
#endif
#endif
#ifdef ZENTU_TEST_ASAN
// Both compilers' runtimes have it; gcc ships no header declaring it.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace {

using ztest::EngineDir;
using ztest::Frame;

// Bytes the program holds on the heap now.
size_t heapInUse() {
#ifdef ZENTU_TEST_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

// Whether a freed block leaves the count: not while glibc keeps it in a
// per-thread cache, which mallinfo2 counts as in use.
bool heapCountIsExact() {
#ifdef ZENTU_TEST_ASAN
    return true;
#else
    void *volatile p = malloc(200);
    const size_t held = heapInUse();
    free(p);
    return heapInUse() < held;
#endif
}

class StandinRecords : public ztest::EngineTestBase {};

TEST_F(StandinRecords, NothingKeptUnaskedOverManyFrames) {
    constexpr int kWarmFrames = 50, kFrames = 300;
    EngineDir dir;
    void *handle = ztest::openEngine(dir);
    ASSERT_NE(handle, nullptr);
    Frame f(ztest::kPortraitW, ztest::kPortraitH);
    auto frame = [&] {
        ztest::portrait(f);
        return f.process(handle);
    };
    ASSERT_EQ(frame(), 0);
    ASSERT_FALSE(f.outputIsBokeh()) << "the frame must run the network";
    auto calls = ztest::perfStandinHook<size_t (*)()>("PerfStandinCallCount");
    auto events = ztest::perfStandinHook<size_t (*)()>("PerfStandinEventCount");
    auto record = ztest::perfStandinHook<void (*)(int)>("PerfStandinRecord");
    ASSERT_TRUE(calls && events && record) << "the profiling stand-in was not loaded by the frame";

    size_t heapWarm = 0, callsWarm = 0;
    for (int i = 2; i <= kFrames; ++i) {
        ASSERT_EQ(frame(), 0) << "frame " << i;
        if (i == kWarmFrames) heapWarm = heapInUse(), callsWarm = calls();
    }
    const size_t heapLast = heapInUse(), callsLast = calls();
    EXPECT_EQ(ornaTestTraceCount(), 0u);
    EXPECT_EQ(events(), 0u);
    EXPECT_GT(callsLast, callsWarm) << "the hooks reached the profiling library";

    // Asked for, both records fill with that frame's calls, and go when
    // stopped.
    ornaTestRecordTrace(1);
    record(1);
    ASSERT_EQ(frame(), 0);
    const std::vector<std::string> trace = ztest::ornaTrace();
    EXPECT_NE(std::find(trace.begin(), trace.end(), "ornaSessionRun"), trace.end());
    EXPECT_EQ(events(), calls() - callsLast);
    EXPECT_GT(events(), 0u);
    ornaTestRecordTrace(0);
    record(0);
    EXPECT_EQ(ornaTestTraceCount(), 0u);
    EXPECT_EQ(events(), 0u);

    zentuLumoraUninit(handle);
    zentuLumoraDestroy(&handle);

    // No growth per frame on average, to the byte: a record kept for every
    // frame adds hundreds of bytes each time.
    if (!heapCountIsExact())
        GTEST_SKIP() << "heap not measured: glibc's per-thread caches blur its count (CTest runs this with "
                        "GLIBC_TUNABLES=glibc.malloc.tcache_count=0)";
    const long long growth = static_cast<long long>(heapLast) - static_cast<long long>(heapWarm);
    EXPECT_LT(growth, kFrames - kWarmFrames) << "heap grew by " << growth << " bytes over " << kFrames - kWarmFrames
                                             << " frames";
}

}  // namespace
