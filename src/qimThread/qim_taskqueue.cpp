// Task queue: a ring of 32 pending tasks served by up to 16 workers, and a
// ring of the ids of finished tasks that callers wait for.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "qimBase/qim_log.h"
#include "qim_cpu_sys.h"
#include "qim_thread_internal.h"
#include "zentu/qim_core.h"

namespace {

constexpr int32_t kRing = 32;  // a power of two: positions are masked
constexpr int32_t kMaxWorkers = 16;
constexpr int32_t kMaskBytes = 128;
constexpr int32_t kPlaceholderBytes = 56;
const char kDefaultName[] = "qimBaseDefault";

// Test hooks: which allocation / worker start fails (-1: none).
std::atomic<int32_t> gFailAlloc{-1};
std::atomic<int32_t> gFailThread{-1};
std::atomic<int32_t> gAllocCalls{0};

bool allocFails() {
    const int32_t at = gFailAlloc.load(std::memory_order_relaxed);
    return at >= 0 && gAllocCalls.fetch_add(1, std::memory_order_relaxed) == at;
}

}  // namespace

struct qimTaskSlot {
    qimTaskFunc fn;
    void *arg;
    int32_t id;
};

struct qimWorkerParam {
    int32_t index;
    int32_t nice;
    qimMultithreadContext *ctx;
    // Own copy: the caller's text need not outlive the call that made the
    // queue. 15 characters are all a thread name keeps.
    char name[16];
    char mask[kMaskBytes];
    int32_t maskLen;  // 0: no binding
};

struct qimMultithreadContext {
    pthread_mutex_t pendingLock;  // pending ring, stop flag, id counter, running ids
    pthread_mutex_t doneLock;     // done ring, lost epoch
    pthread_cond_t taskAvailable;
    pthread_cond_t taskDone;
    qimTaskSlot pending[kRing];
    int32_t pendingHead, pendingCount;
    int32_t done[kRing];
    int32_t doneHead, doneCount;
    int32_t stop;
    pthread_t *threads;
    int32_t threadCount;
    qimWorkerParam *workers[kMaxWorkers];
    void *callerHandle, *ownHandle;
    int32_t nextId;
    // Id each worker is running (-1 when idle), so that a waiter can tell a
    // finished task whose id the full done ring dropped from one still to run.
    int32_t running[kMaxWorkers];
    // Bumped once a dropped task is no longer listed as running.
    uint32_t lostEpoch;
    int32_t lostCount;
};

void *qimMemMgrCreateLite() {
    if (allocFails()) return nullptr;
    void *p = qimMalloc(kPlaceholderBytes);
    if (p) memset(p, 0, kPlaceholderBytes);
    return p;
}

void qimMemMgrDestroyLite(void *handle) { qimFree(handle); }

void *qimMemAllocLite(void *handle, int32_t n) {
    (void)handle;
    void *p = (n < 1 || allocFails()) ? nullptr : qimMalloc(n);
    if (!p) qim::logLinePuts(qim::LOG_PRIO_ERROR, "LOG_DBG", "Malloc Creat Error!\n", "Malloc Creat Error!");
    return p;
}

void qimMemFreeLite(void *handle, void *p) {
    if (handle && p) qimFree(p);
}

namespace {

void *heapHandle(const qimMultithreadContext *ctx) { return ctx->ownHandle ? ctx->ownHandle : ctx->callerHandle; }

// Removes id from the done ring when it is there. Ids that do not match move
// from the head to the tail, so the ring keeps its order.
bool takeDone(qimMultithreadContext *ctx, int32_t id) {
    for (int32_t k = 0; k < ctx->doneCount; ++k) {
        const int32_t head = ctx->doneHead;
        ctx->doneHead = (head + 1) & (kRing - 1);
        if (ctx->done[head] == id) {
            --ctx->doneCount;
            return true;
        }
        ctx->done[(head + ctx->doneCount) & (kRing - 1)] = ctx->done[head];
    }
    return false;
}

// Queued or running; under the pending lock.
bool isActive(const qimMultithreadContext *ctx, int32_t id) {
    for (int32_t k = 0; k < ctx->pendingCount; ++k)
        if (ctx->pending[(ctx->pendingHead + k) & (kRing - 1)].id == id) return true;
    for (int32_t i = 0; i < ctx->threadCount; ++i)
        if (ctx->running[i] == id) return true;
    return false;
}

void finishTask(qimMultithreadContext *ctx, int32_t index, int32_t id) {
    pthread_mutex_lock(&ctx->doneLock);
    const bool lost = ctx->doneCount == kRing;
    if (lost) {
        printf("Task lost\n");
        ++ctx->lostCount;
    } else {
        ctx->done[(ctx->doneHead + ctx->doneCount) & (kRing - 1)] = id;
        ++ctx->doneCount;
    }
    pthread_mutex_unlock(&ctx->doneLock);
    pthread_cond_broadcast(&ctx->taskDone);
    if (!lost) return;  // the next pass of the loop marks the worker idle
    // The waiter of a dropped id recognises it as finished once it is no
    // longer running; tell it after that is so.
    pthread_mutex_lock(&ctx->pendingLock);
    ctx->running[index] = -1;
    pthread_mutex_unlock(&ctx->pendingLock);
    pthread_mutex_lock(&ctx->doneLock);
    ++ctx->lostEpoch;
    pthread_mutex_unlock(&ctx->doneLock);
    pthread_cond_broadcast(&ctx->taskDone);
}

void *qimMultithreadWorker(void *param) {
    const qimWorkerParam *rec = static_cast<const qimWorkerParam *>(param);
    qimMultithreadContext *ctx = rec->ctx;
    qim::cpusys::setThreadName(rec->name);
    if (rec->nice != 0) qim::cpusys::setThreadNice(rec->nice);
    if (rec->maskLen >= 1 && rec->maskLen <= 64) qimBindingCoresByMask(rec->mask, rec->maskLen);
    for (;;) {
        pthread_mutex_lock(&ctx->pendingLock);
        ctx->running[rec->index] = -1;
        while (ctx->pendingCount == 0 && !ctx->stop) pthread_cond_wait(&ctx->taskAvailable, &ctx->pendingLock);
        // Once stopping, tasks still pending are left unrun.
        if (ctx->stop) {
            pthread_mutex_unlock(&ctx->pendingLock);
            return nullptr;
        }
        const qimTaskSlot slot = ctx->pending[ctx->pendingHead];
        ctx->pendingHead = (ctx->pendingHead + 1) & (kRing - 1);
        --ctx->pendingCount;
        ctx->running[rec->index] = slot.id;
        pthread_mutex_unlock(&ctx->pendingLock);
        slot.fn(slot.arg);
        finishTask(ctx, rec->index, slot.id);
    }
}

int initLocks(qimMultithreadContext *ctx) {
    if (pthread_mutex_init(&ctx->pendingLock, nullptr) != 0) return -1;
    if (pthread_mutex_init(&ctx->doneLock, nullptr) != 0) goto undoPending;
    if (pthread_cond_init(&ctx->taskAvailable, nullptr) != 0) goto undoDone;
    if (pthread_cond_init(&ctx->taskDone, nullptr) != 0) goto undoAvailable;
    return 0;
undoAvailable:
    pthread_cond_destroy(&ctx->taskAvailable);
undoDone:
    pthread_mutex_destroy(&ctx->doneLock);
undoPending:
    pthread_mutex_destroy(&ctx->pendingLock);
    return -1;
}

void destroyLocks(qimMultithreadContext *ctx) {
    pthread_cond_destroy(&ctx->taskDone);
    pthread_cond_destroy(&ctx->taskAvailable);
    pthread_mutex_destroy(&ctx->doneLock);
    pthread_mutex_destroy(&ctx->pendingLock);
}

// Releases the context and what hangs off it. With locks and threads (after
// the stop flag was set under the pending lock) the workers are woken and
// joined first; the pending lock is free so they can leave.
void releaseContext(qimMultithreadContext *ctx, bool withLocks) {
    void *heap = heapHandle(ctx);
    if (withLocks) {
        pthread_cond_broadcast(&ctx->taskAvailable);
        for (int32_t i = 0; i < ctx->threadCount; ++i) pthread_join(ctx->threads[i], nullptr);
        destroyLocks(ctx);
    }
    for (qimWorkerParam *rec : ctx->workers) qimMemFreeLite(heap, rec);
    qimMemFreeLite(heap, ctx->threads);
    void *own = ctx->ownHandle;
    qimMemFreeLite(heap, ctx);
    if (own) qimMemMgrDestroyLite(own);
}

bool startWorker(qimMultithreadContext *ctx, int32_t i) {
    if (gFailThread.load(std::memory_order_relaxed) == i) return false;
    return pthread_create(&ctx->threads[i], nullptr, qimMultithreadWorker, ctx->workers[i]) == 0;
}

qimWorkerParam *makeWorker(qimMultithreadContext *ctx, int32_t i, int32_t nice, const char *name, const char *mask,
                           int32_t maskLen) {
    qimWorkerParam *rec = static_cast<qimWorkerParam *>(qimMemAllocLite(heapHandle(ctx), sizeof(qimWorkerParam)));
    if (!rec) return nullptr;
    memset(rec, 0, sizeof *rec);
    rec->index = i;
    rec->nice = nice;
    rec->ctx = ctx;
    strncpy(rec->name, name ? name : kDefaultName, sizeof rec->name - 1);
    if (mask && maskLen >= 1 && maskLen < kMaskBytes) {
        memcpy(rec->mask, mask, static_cast<size_t>(maskLen));
        rec->maskLen = maskLen;
    } else {
        rec->maskLen = mask ? maskLen : 0;  // lengths outside 1..64 bind nothing
    }
    return rec;
}

}  // namespace

qimMultithreadContext *qimMultithreadInitV4(void *handle, int32_t nThreads, int32_t nice, const char *name,
                                            const char *mask, int32_t maskLen) {
    // A queue without a worker would leave every waiter blocked for good.
    if (nThreads < 0) return nullptr;
    int32_t n;
    if (nThreads == 0) {
        n = static_cast<int32_t>(std::max(0L, std::min<long>(qim::cpusys::onlineCpus(), kMaxWorkers)));
    } else {
        n = std::min({nThreads, qimGetCoreNum(), kMaxWorkers});
    }
    if (n <= 0) return nullptr;

    void *own = nullptr;
    if (!handle) {
        // Without the placeholder nothing could be released later.
        own = qimMemMgrCreateLite();
        if (!own) return nullptr;
    }
    qimMultithreadContext *ctx =
        static_cast<qimMultithreadContext *>(qimMemAllocLite(handle ? handle : own, sizeof(qimMultithreadContext)));
    if (!ctx) {
        if (own) qimMemMgrDestroyLite(own);
        return nullptr;
    }
    memset(ctx, 0, sizeof *ctx);
    ctx->callerHandle = handle;
    ctx->ownHandle = own;
    if (initLocks(ctx) != 0) {
        releaseContext(ctx, false);
        return nullptr;
    }
    std::fill(std::begin(ctx->running), std::end(ctx->running), -1);
    ctx->threads = static_cast<pthread_t *>(qimMemAllocLite(heapHandle(ctx), n * static_cast<int32_t>(sizeof(pthread_t))));
    if (!ctx->threads) {
        destroyLocks(ctx);
        releaseContext(ctx, false);
        return nullptr;
    }
    for (int32_t i = 0; i < n; ++i) {
        ctx->workers[i] = makeWorker(ctx, i, nice, name, mask, maskLen);
        if (!ctx->workers[i] || !startWorker(ctx, i)) {
            pthread_mutex_lock(&ctx->pendingLock);
            ctx->stop = 1;
            pthread_mutex_unlock(&ctx->pendingLock);
            releaseContext(ctx, true);
            return nullptr;
        }
        ++ctx->threadCount;
    }
    return ctx;
}

qimMultithreadContext *qimMultithreadInitV3(void *handle, int32_t nThreads, int32_t bindBig, int32_t nice,
                                            const char *name) {
    if (nThreads <= 0) return nullptr;
    if (bindBig != 1) return qimMultithreadInitV4(handle, nThreads, nice, name, nullptr, 0);
    int32_t first, last;
    const int32_t known = qimGetBigCoreId(&first, &last);
    first = std::clamp(first, 0, kMaskBytes - 1);
    last = std::clamp(last, 0, kMaskBytes - 1);
    char mask[kMaskBytes] = {};
    if (known == 1 && last >= first) memset(mask + first, 1, static_cast<size_t>(last - first + 1));
    return qimMultithreadInitV4(handle, nThreads, nice, name, mask, last + 1);
}

qimMultithreadContext *qimMultithreadInitV2(void *handle, int32_t nThreads, int32_t bindBig, int32_t nice) {
    return qimMultithreadInitV3(handle, nThreads, bindBig, nice, nullptr);
}

qimMultithreadContext *qimMultithreadInitV1(void *handle, int32_t nThreads, int32_t bindBig) {
    return qimMultithreadInitV3(handle, nThreads, bindBig, 0, nullptr);
}

qimMultithreadContext *qimMultithreadInit(void *handle, int32_t nThreads) {
    return qimMultithreadInitV3(handle, nThreads, 1, 0, nullptr);
}

int32_t qimJoinTask(qimMultithreadContext *ctx, qimTaskFunc fn, void *arg) {
    // A task without a function would bring a worker down.
    if (!ctx || !fn) return QIM_ERR_NULL;
    pthread_mutex_lock(&ctx->pendingLock);
    if (ctx->pendingCount >= kRing) {
        pthread_mutex_unlock(&ctx->pendingLock);
        return QIM_ERR_QUEUE_FULL;
    }
    const int32_t id = (ctx->nextId < 0 || ctx->nextId >= INT32_MAX) ? 0 : ctx->nextId;
    ctx->pending[(ctx->pendingHead + ctx->pendingCount) & (kRing - 1)] = {fn, arg, id};
    ctx->nextId = id + 1;
    ++ctx->pendingCount;
    pthread_mutex_unlock(&ctx->pendingLock);
    pthread_cond_broadcast(&ctx->taskAvailable);
    return id;
}

int32_t qimSynchronizeTask(qimMultithreadContext *ctx, int32_t id) {
    // No task ever has a negative id (callers keep failed joins so).
    if (!ctx || id < 0) return QIM_ERR_NULL;
    pthread_mutex_lock(&ctx->doneLock);
    for (;;) {
        if (takeDone(ctx, id)) break;
        const uint32_t epoch = ctx->lostEpoch;
        pthread_mutex_unlock(&ctx->doneLock);
        pthread_mutex_lock(&ctx->pendingLock);
        const bool active = isActive(ctx, id);
        pthread_mutex_unlock(&ctx->pendingLock);
        pthread_mutex_lock(&ctx->doneLock);
        if (takeDone(ctx, id)) break;
        // Neither queued, running nor in the ring: finished, its id dropped
        // from the full ring.
        if (!active) break;
        if (ctx->lostEpoch == epoch) pthread_cond_wait(&ctx->taskDone, &ctx->doneLock);
    }
    pthread_mutex_unlock(&ctx->doneLock);
    return QIM_OK;
}

int32_t qimMultithreadUninit(qimMultithreadContext *ctx) {
    if (!ctx) return QIM_ERR_NULL;
    pthread_mutex_lock(&ctx->pendingLock);
    if (ctx->stop) {
        pthread_mutex_unlock(&ctx->pendingLock);
        return QIM_ERR_STOPPED;
    }
    ctx->stop = 1;
    pthread_mutex_unlock(&ctx->pendingLock);
    releaseContext(ctx, true);
    return QIM_OK;
}

namespace qim {

TaskQueueCounts taskQueueTestCounts(qimMultithreadContext *ctx) {
    TaskQueueCounts c{};
    pthread_mutex_lock(&ctx->pendingLock);
    c.threads = ctx->threadCount;
    c.pending = ctx->pendingCount;
    c.stopping = ctx->stop;
    pthread_mutex_unlock(&ctx->pendingLock);
    pthread_mutex_lock(&ctx->doneLock);
    c.done = ctx->doneCount;
    c.lost = ctx->lostCount;
    pthread_mutex_unlock(&ctx->doneLock);
    return c;
}

void taskQueueTestSetNextId(qimMultithreadContext *ctx, int32_t next) {
    pthread_mutex_lock(&ctx->pendingLock);
    ctx->nextId = next;
    pthread_mutex_unlock(&ctx->pendingLock);
}

void taskQueueTestFailAt(int32_t alloc, int32_t thread) {
    gAllocCalls.store(0);
    gFailAlloc.store(alloc);
    gFailThread.store(thread);
}

}  // namespace qim
