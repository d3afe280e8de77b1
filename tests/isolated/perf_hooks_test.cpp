// The profiling hooks load the platform's profiling library once, on first
// use, and forward their arguments unchanged.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "perf/zentu_perf.h"
#include "support/perf_standin.h"
#include "zentu_dlopen_path.h"

namespace {

// The file the hooks open.
std::string perfLibraryPath() {
    char buf[zentu::kDlopenPathMax];
    const char *path = zentu::dlopenPath(ZENTU_PERF_PATH, buf, sizeof buf);
    return path ? path : "";
}

size_t calls() {
    auto count = ztest::perfStandinHook<size_t (*)()>("PerfStandinCallCount");
    return count ? count() : 0;
}

void record(int on) {
    auto fn = ztest::perfStandinHook<void (*)(int)>("PerfStandinRecord");
    ASSERT_NE(fn, nullptr);
    fn(on);
}

std::vector<std::string> events() {
    auto count = ztest::perfStandinHook<size_t (*)()>("PerfStandinEventCount");
    auto event = ztest::perfStandinHook<void (*)(size_t, char *, size_t)>("PerfStandinEvent");
    std::vector<std::string> out;
    for (size_t i = 0; count && event && i < count(); ++i) {
        char buf[256];
        event(i, buf, sizeof buf);
        out.push_back(buf);
    }
    return out;
}

TEST(PerfHooksThreads, ForwardToTheLibraryLoadedOnce) {
    ASSERT_FALSE(perfLibraryPath().empty());
    EXPECT_EQ(dlopen(perfLibraryPath().c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr) << "loaded before the first hook";

    // The first calls race from several threads; the library loads once and
    // counts them all, keeping no record until asked to.
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([] { perfSectionReset("race"); });
    for (auto &t : threads) t.join();
    ASSERT_EQ(calls(), 4u);
    EXPECT_TRUE(events().empty());

    record(1);
    int32_t tids[3] = {101, -2, 7};
    perfSectionBegin("LumoraProcess");
    perfAttachThreads(tids, 3);
    perfSectionBegin("checkIfDoLumora");
    perfSectionReset("frontProcess");
    perfSectionEnd();
    perfAttachThreads(tids, 0);
    perfSectionEnd();
    EXPECT_EQ(events(), (std::vector<std::string>{"begin LumoraProcess", "attach 3: 101 -2 7", "begin checkIfDoLumora",
                                                "reset frontProcess", "end", "attach 0:", "end"}));
    EXPECT_EQ(calls(), 11u);

    // Stopping drops the record; calls are still counted.
    record(0);
    EXPECT_TRUE(events().empty());
    perfSectionEnd();
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(calls(), 12u);
}

}  // namespace
