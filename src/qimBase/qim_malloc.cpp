// Guarded heap: every block is one system-heap allocation of n + 48 bytes,
// with the user length and a from-heap marker in a small header, and guard
// tags on both sides of the user bytes.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "qim_guard.h"
#include "qim_heap_hooks.h"
#include "qim_log.h"
#include "zentu/qim_core.h"

namespace qim {

void writeGuardTags(uint8_t *head, uint8_t *tail) {
    for (int k = 0; k < kGuardBytes; ++k) {
        head[k] = static_cast<uint8_t>(2 + 2 * k);
        tail[k] = static_cast<uint8_t>(2 + 2 * k);
    }
}

int checkGuardTags(const uint8_t *head, const uint8_t *tail) {
    int broken = 0;
    for (int k = 0; k < kGuardBytes; ++k) {
        const int expected = 2 + 2 * k;
        if (head[k] != expected) {
            logLine(LOG_PRIO_ERROR, "LOG_DBG", "error, memory out of head bounds  %d to %d\n", expected, head[k]);
            ++broken;
        }
        if (tail[k] != expected) {
            logLine(LOG_PRIO_ERROR, "LOG_DBG", "error, memory out of tail bounds  %d to %d\n", expected, tail[k]);
            ++broken;
        }
    }
    return broken;
}

namespace {

// Test hook: the allocation with this index (counted from the last call of
// setHeapFailAt) fails; -1 turns it off.
std::atomic<long> gFailAt{-1};
std::atomic<long> gCalls{0};

bool injectedFailure() {
    if (gFailAt.load(std::memory_order_relaxed) < 0) return false;
    return gCalls.fetch_add(1, std::memory_order_relaxed) == gFailAt.load(std::memory_order_relaxed);
}

constexpr size_t kHeader = 32;  // length, marker and head tags in front of p
constexpr size_t kOverhead = kHeader + kGuardBytes;

uint8_t *finishBlock(uint8_t *base, int32_t n) {
    uint8_t *p = base + kHeader;
    const int32_t marker = 1;
    memcpy(p - 32, &n, sizeof n);
    memcpy(p - 24, &marker, sizeof marker);
    writeGuardTags(p - kGuardBytes, p + n);
    return p;
}

}  // namespace

void setHeapFailAt(long index) {
    gCalls.store(0);
    gFailAt.store(index);
}

long heapCallsSinceFailAt() { return gCalls.load(); }

}  // namespace qim

void *qimMalloc(int32_t n) {
    if (n < 1 || qim::injectedFailure()) return nullptr;
    uint8_t *base = static_cast<uint8_t *>(malloc(static_cast<size_t>(n) + qim::kOverhead));
    if (!base) return nullptr;
    return qim::finishBlock(base, n);
}

void *qimRealloc(void *p, int32_t n) {
    // No block yet: a new one, refused for no bytes like any other.
    if (!p) return qimMalloc(n);
    if (n < 0 || qim::injectedFailure()) return nullptr;  // the old block stays as it was
    uint8_t *old = static_cast<uint8_t *>(p) - qim::kHeader;
    uint8_t *base = static_cast<uint8_t *>(realloc(old, static_cast<size_t>(n) + qim::kOverhead));
    if (!base) return nullptr;
    return qim::finishBlock(base, n);
}

void qimFree(void *p) {
    if (!p) return;
    uint8_t *u = static_cast<uint8_t *>(p);
    int32_t n;
    memcpy(&n, u - 32, sizeof n);
    qim::checkGuardTags(u - qim::kGuardBytes, u + n);
    free(u - qim::kHeader);
}
