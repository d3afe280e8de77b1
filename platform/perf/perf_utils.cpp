// Stand-in for the platform's profiling library: records every call so that
// tests can see what the engine's hooks forwarded.
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#define PERF_API extern "C" __attribute__((visibility("default")))

namespace {
std::mutex gMutex;
std::vector<std::string> gEvents;

void record(std::string e) {
    std::lock_guard<std::mutex> lock(gMutex);
    gEvents.push_back(std::move(e));
}
}  // namespace

PERF_API int PerfProbeSectionBegin(const char *name) {
    record(std::string("begin ") + (name ? name : "(null)"));
    return 0;
}

PERF_API int PerfProbeSectionReset(const char *name) {
    record(std::string("reset ") + (name ? name : "(null)"));
    return 0;
}

PERF_API int PerfProbeSectionEnd() {
    record("end");
    return 0;
}

PERF_API int PerfProbeAttachThreads(int32_t *tids, int32_t count) {
    std::string e = "attach " + std::to_string(count) + ":";
    for (int32_t i = 0; tids != nullptr && i < count; ++i) e += " " + std::to_string(tids[i]);
    record(e);
    return 0;
}

// Test hooks: number of calls recorded, and a copy of call i ("" when out of
// range), cut to cap and terminated.
PERF_API size_t PerfStandinEventCount() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gEvents.size();
}

PERF_API void PerfStandinEvent(size_t i, char *out, size_t cap) {
    std::lock_guard<std::mutex> lock(gMutex);
    if (cap == 0) return;
    snprintf(out, cap, "%s", i < gEvents.size() ? gEvents[i].c_str() : "");
}
