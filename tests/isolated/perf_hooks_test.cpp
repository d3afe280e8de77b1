// The profiling hooks load the platform's profiling library once, on first
// use, and forward their arguments unchanged.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "perf/zentu_perf.h"

namespace {

std::vector<std::string> events() {
    // Already loaded by the hooks: this only finds the same copy.
    void *h = dlopen(ZENTU_PERF_PATH, RTLD_LAZY | RTLD_NOLOAD);
    if (h == nullptr) return {};
    auto count = reinterpret_cast<size_t (*)()>(dlsym(h, "PerfStandinEventCount"));
    auto event = reinterpret_cast<void (*)(size_t, char *, size_t)>(dlsym(h, "PerfStandinEvent"));
    std::vector<std::string> out;
    for (size_t i = 0; count && event && i < count(); ++i) {
        char buf[256];
        event(i, buf, sizeof buf);
        out.push_back(buf);
    }
    dlclose(h);
    return out;
}

TEST(PerfHooksThreads, ForwardToTheLibraryLoadedOnce) {
    EXPECT_EQ(dlopen(ZENTU_PERF_PATH, RTLD_LAZY | RTLD_NOLOAD), nullptr) << "loaded before the first hook";

    // The first calls race from several threads; the library loads once.
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([] { perfSectionReset("race"); });
    for (auto &t : threads) t.join();
    ASSERT_EQ(events().size(), 4u);

    int32_t tids[3] = {101, -2, 7};
    perfSectionBegin("LumoraProcess");
    perfAttachThreads(tids, 3);
    perfSectionBegin("checkIfDoLumora");
    perfSectionReset("frontProcess");
    perfSectionEnd();
    perfAttachThreads(tids, 0);
    perfSectionEnd();
    std::vector<std::string> e = events();
    e.erase(e.begin(), e.begin() + 4);
    EXPECT_EQ(e, (std::vector<std::string>{"begin LumoraProcess", "attach 3: 101 -2 7", "begin checkIfDoLumora",
                                           "reset frontProcess", "end", "attach 0:", "end"}));
}

}  // namespace
