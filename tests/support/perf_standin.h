// Hooks of the profiling stand-in, for the tests that read what the engine's
// profiling hooks forwarded.
#ifndef ZENTU_TEST_PERF_STANDIN_H
#define ZENTU_TEST_PERF_STANDIN_H

#include <dlfcn.h>

#include "zentu_dlopen_path.h"

namespace ztest {

// A hook of the profiling stand-in, found in the copy the engine's hooks
// loaded; null while none is loaded.
template <class F>
F perfStandinHook(const char *name) {
    char buf[zentu::kDlopenPathMax];
    const char *path = zentu::dlopenPath(ZENTU_PERF_PATH, buf, sizeof buf);
    void *h = path ? dlopen(path, RTLD_LAZY | RTLD_NOLOAD) : nullptr;
    if (h == nullptr) return nullptr;
    F fn = reinterpret_cast<F>(dlsym(h, name));
    dlclose(h);  // the hooks keep it loaded
    return fn;
}

}  // namespace ztest

#endif
