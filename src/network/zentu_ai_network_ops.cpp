#include "network/zentu_ai_network_ops.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "zentu_lumora_log.h"

#ifndef ZENTU_ORNA_PATH
#define ZENTU_ORNA_PATH "/vendor/lib64/liborna.so"
#endif

namespace lumora {

namespace {

void clearSlots(OrnaOps *t) {
#define ORNA_CLEAR(ret, name, params) t->name = nullptr;
    ORNA_FUNCTION_LIST(ORNA_CLEAR)
#undef ORNA_CLEAR
}

template <class F> bool resolveSlot(void *lib, const char *name, F *slot) {
    void *sym = dlsym(lib, name);
    if (!sym) {
        printf("Failed to load symbol %s\n", name);
        fflush(stdout);
        return false;
    }
    *slot = reinterpret_cast<F>(sym);
    return true;
}

OrnaOps gOrnaOps;


void closeOrnaOps() {
    if (gOrnaOps.handle) dlclose(gOrnaOps.handle);
    gOrnaOps = OrnaOps{};
}

}  // namespace

static_assert(ORNA_FUNCTION_COUNT == 63, "the runtime table has 63 slots");

void loadOrnaOps(OrnaOps *table, const char *path) {
    if (!table) return;
    table->loaded = false;
    // A null path would make dlopen hand out the process's own symbols.
    void *lib = path ? dlopen(path, RTLD_NOW) : nullptr;
    if (!lib) {
        LUMORA_LOGE(kModUndefine, "dlopen(%s) failed!", path ? path : "(null)");
        clearSlots(table);
        table->handle = nullptr;
        return;
    }
    bool ok = true;
#define ORNA_RESOLVE(ret, name, params) ok = ok && resolveSlot(lib, #name, &table->name);
    ORNA_FUNCTION_LIST(ORNA_RESOLVE)
#undef ORNA_RESOLVE
    if (!ok) {
        // No half-filled table survives a missing name.
        clearSlots(table);
        dlclose(lib);
        table->handle = nullptr;
        return;
    }
    table->handle = lib;
    table->loaded = true;
}

OrnaOps *getOrnaOps() {
    static std::once_flag once;
    std::call_once(once, [] {
        gOrnaOps = OrnaOps{};
        loadOrnaOps(&gOrnaOps, ZENTU_ORNA_PATH);
        if (gOrnaOps.handle) atexit(closeOrnaOps);
    });
    return &gOrnaOps;
}

void ornaTypeToDataType(int32_t ornaType, int32_t *dataType, int32_t *elementBytes) {
    switch (ornaType) {
        case 2: *dataType = 0; *elementBytes = 1; break;
        case 3: *dataType = 4; *elementBytes = 2; break;
        case 4: *dataType = 1; *elementBytes = 2; break;
        default: *dataType = 7; *elementBytes = 4; break;
    }
}

}  // namespace lumora
