#include "perf/zentu_perf.h"

#include <dlfcn.h>

#include <cstdio>

#include "zentu_dlopen_path.h"

namespace {

using NameFn = int (*)(const char *);
using VoidFn = int (*)();
using ThreadsFn = int (*)(int32_t *, int32_t);

// Loaded on the first hook call and closed when this library is unloaded.
struct PerfLibrary {
    void *handle = nullptr;
    NameFn begin = nullptr;
    NameFn reset = nullptr;
    VoidFn end = nullptr;
    ThreadsFn attach = nullptr;

    PerfLibrary() {
        char path[zentu::kDlopenPathMax];
        const char *file = zentu::dlopenPath(ZENTU_PERF_PATH, path, sizeof path);
        handle = file != nullptr ? dlopen(file, RTLD_LAZY) : nullptr;
        if (handle == nullptr) {
            const char *err = file != nullptr ? dlerror() : nullptr;
            printf("%s\n", err ? err : "profiling library not loaded");
            return;
        }
        begin = reinterpret_cast<NameFn>(dlsym(handle, "PerfProbeSectionBegin"));
        reset = reinterpret_cast<NameFn>(dlsym(handle, "PerfProbeSectionReset"));
        end = reinterpret_cast<VoidFn>(dlsym(handle, "PerfProbeSectionEnd"));
        attach = reinterpret_cast<ThreadsFn>(dlsym(handle, "PerfProbeAttachThreads"));
    }
    ~PerfLibrary() {
        begin = reset = nullptr;
        end = nullptr;
        attach = nullptr;
        if (handle != nullptr) dlclose(handle);
    }
};

const PerfLibrary &perfLibrary() {
    static const PerfLibrary lib;  // one-time, thread-safe initialisation
    return lib;
}

}  // namespace

void perfSectionBegin(const char *name) {
    if (auto fn = perfLibrary().begin) fn(name);
}

void perfSectionReset(const char *name) {
    if (auto fn = perfLibrary().reset) fn(name);
}

void perfSectionEnd() {
    if (auto fn = perfLibrary().end) fn();
}

void perfAttachThreads(int32_t *tids, int32_t count) {
    if (auto fn = perfLibrary().attach) fn(tids, count);
}
