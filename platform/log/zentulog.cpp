// Host stand-in of the platform log: lines go to standard error, and tests
// can capture them.
#include "zentu_platform.h"
#include "zentu_standin.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Line {
    int prio;
    std::string tag;
    std::string text;
};

std::mutex gMutex;
std::vector<Line> gLines;
bool gCapturing = false;
bool gQuiet = false;
void (*gHook)(const char *, void *) = nullptr;
void *gHookArg = nullptr;

void copyOut(const std::string &s, char *dst, size_t cap) {
    if (!dst || cap == 0) return;
    size_t n = s.size() < cap - 1 ? s.size() : cap - 1;
    memcpy(dst, s.data(), n);
    dst[n] = '\0';
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int __z_android_log_print(int prio,
                                                                           const char *tag,
                                                                           const char *fmt, ...) {
    if (!fmt) fmt = "";
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    int n = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) vsnprintf(&text[0], text.size() + 1, fmt, ap2);
    va_end(ap2);

    void (*hook)(const char *, void *);
    void *hookArg;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (!gQuiet) fprintf(stderr, "%d %s: %s%s", prio, tag ? tag : "", text.c_str(),
                             (!text.empty() && text.back() == '\n') ? "" : "\n");
        if (gCapturing) gLines.push_back(Line{prio, tag ? tag : "", text});
        hook = gHook;
        hookArg = gHookArg;
    }
    if (hook) hook(text.c_str(), hookArg);
    return n;
}

extern "C" {

__attribute__((visibility("default"))) void zlogTestSetQuiet(int quiet) {
    std::lock_guard<std::mutex> lock(gMutex);
    gQuiet = quiet != 0;
}

__attribute__((visibility("default"))) void zlogTestSetHook(void (*hook)(const char *, void *), void *arg) {
    std::lock_guard<std::mutex> lock(gMutex);
    gHook = hook;
    gHookArg = arg;
}

__attribute__((visibility("default"))) void zlogTestCaptureStart(void) {
    std::lock_guard<std::mutex> lock(gMutex);
    gLines.clear();
    gCapturing = true;
}

__attribute__((visibility("default"))) void zlogTestCaptureStop(void) {
    std::lock_guard<std::mutex> lock(gMutex);
    gCapturing = false;
}

__attribute__((visibility("default"))) size_t zlogTestCount(void) {
    std::lock_guard<std::mutex> lock(gMutex);
    return gLines.size();
}

__attribute__((visibility("default"))) int zlogTestLine(size_t i, int *prio, char *tag,
                                                        size_t tagCap, char *text,
                                                        size_t textCap) {
    std::lock_guard<std::mutex> lock(gMutex);
    if (i >= gLines.size()) return -1;
    if (prio) *prio = gLines[i].prio;
    copyOut(gLines[i].tag, tag, tagCap);
    copyOut(gLines[i].text, text, textCap);
    return 0;
}

}  // extern "C"
