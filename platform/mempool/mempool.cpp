// Host stand-in of the platform memory pool: malloc-backed, counting live
// blocks per pool, with failure injection for tests.
#include "zentu_platform.h"
#include "zentu_standin.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <set>
#include <string>

namespace {

constexpr unsigned kMagic = 0x504f4f4cu;  // "POOL"

struct Pool {
    unsigned magic = kMagic;
    std::mutex mutex;
    std::set<void *> live;
    long calls = 0;
    long failAt = -1;
    long badFrees = 0;
    std::string lastName;
};

Pool *asPool(void *p) {
    Pool *pool = static_cast<Pool *>(p);
    return (pool && pool->magic == kMagic) ? pool : nullptr;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void *MemPoolAlloc(void *pool, size_t size,
                                                         const char *module, const char *name,
                                                         int flags, int reserved, int *err) {
    (void)module;
    (void)flags;
    (void)reserved;
    Pool *p = asPool(pool);
    if (!p || size == 0) {
        if (err) *err = -1;
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(p->mutex);
    long index = p->calls++;
    if (index == p->failAt) {
        if (err) *err = -12;
        return nullptr;
    }
    void *mem = malloc(size);
    if (!mem) {
        if (err) *err = -12;
        return nullptr;
    }
    // The bookkeeping allocates too; a failure there is the pool's failure,
    // never an exception out of a C function.
    try {
        auto it = p->live.insert(mem).first;
        try {
            p->lastName = name ? name : "";
        } catch (...) {
            p->live.erase(it);
            throw;
        }
    } catch (...) {
        free(mem);
        if (err) *err = -12;
        return nullptr;
    }
    if (err) *err = 0;
    return mem;
}

__attribute__((visibility("default"))) void MemPoolFree(void *pool, void *ptr) {
    Pool *p = asPool(pool);
    if (!p || !ptr) return;
    std::lock_guard<std::mutex> lock(p->mutex);
    auto it = p->live.find(ptr);
    if (it == p->live.end()) {
        ++p->badFrees;
        return;
    }
    p->live.erase(it);
    free(ptr);
}

__attribute__((visibility("default"))) void *MemPoolTestCreate(void) { return new (std::nothrow) Pool(); }

__attribute__((visibility("default"))) void MemPoolTestDestroy(void *pool) {
    Pool *p = asPool(pool);
    if (!p) return;
    for (void *mem : p->live) free(mem);
    p->magic = 0;
    delete p;
}

__attribute__((visibility("default"))) long MemPoolTestLive(void *pool) {
    Pool *p = asPool(pool);
    if (!p) return -1;
    std::lock_guard<std::mutex> lock(p->mutex);
    return static_cast<long>(p->live.size());
}

__attribute__((visibility("default"))) long MemPoolTestAllocCalls(void *pool) {
    Pool *p = asPool(pool);
    if (!p) return -1;
    std::lock_guard<std::mutex> lock(p->mutex);
    return p->calls;
}

__attribute__((visibility("default"))) void MemPoolTestFailAt(void *pool, long index) {
    Pool *p = asPool(pool);
    if (!p) return;
    std::lock_guard<std::mutex> lock(p->mutex);
    p->failAt = index;
}

__attribute__((visibility("default"))) const char *MemPoolTestLastName(void *pool) {
    Pool *p = asPool(pool);
    if (!p) return "";
    std::lock_guard<std::mutex> lock(p->mutex);
    return p->lastName.c_str();
}

__attribute__((visibility("default"))) long MemPoolTestBadFrees(void *pool) {
    Pool *p = asPool(pool);
    if (!p) return -1;
    std::lock_guard<std::mutex> lock(p->mutex);
    return p->badFrees;
}

}  // extern "C"
