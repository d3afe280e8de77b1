// Stand-in for the platform's profiling library: counts every call and, while
// a test asks for it, records each one so that the test can see what the
// engine's hooks forwarded. A program running frame after frame on the
// stand-in keeps nothing but the count.
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#define PERF_API extern "C" __attribute__((visibility("default")))

namespace {
std::mutex gMutex;
size_t gCalls = 0;
bool gRecord = false;
std::vector<std::string> gEvents;

// Texts are made only while recording.
template <class Text> void record(Text text) {
    std::lock_guard<std::mutex> lock(gMutex);
    ++gCalls;
    if (gRecord) gEvents.push_back(text());
}
}  // namespace

PERF_API int PerfProbeSectionBegin(const char *name) {
    record([&] { return std::string("begin ") + (name ? name : "(null)"); });
    return 0;
}

PERF_API int PerfProbeSectionReset(const char *name) {
    record([&] { return std::string("reset ") + (name ? name : "(null)"); });
    return 0;
}

PERF_API int PerfProbeSectionEnd() {
    record([] { return std::string("end"); });
    return 0;
}

PERF_API int PerfProbeAttachThreads(int32_t *tids, int32_t count) {
    record([&] {
        std::string e = "attach " + std::to_string(count) + ":";
        for (int32_t i = 0; tids != nullptr && i < count; ++i) e += " " + std::to_string(tids[i]);
        return e;
    });
    return 0;
}

// Test hooks. Calls made since the library was loaded, recorded or not.
PERF_API size_t PerfStandinCallCount() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gCalls;
}

// Records every call from now on (on non-zero), or stops recording and
// clears the record. Off when the library is loaded.
PERF_API void PerfStandinRecord(int on) {
    std::lock_guard<std::mutex> lock(gMutex);
    gRecord = on != 0;
    if (!gRecord) std::vector<std::string>().swap(gEvents);
}

// Number of calls recorded, and a copy of recorded call i ("" when out of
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
