// Pool memory manager: a first-fit chain of cells in one pool, with the
// system heap behind it when the pool has no room. Every block carries the
// guarded heap's tags at the same places around a 64-byte aligned user
// pointer. At level 8 and above live blocks are entered, with the call stack
// of their allocation, in one process-wide table that peak and dump reports
// list.
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "qim_guard.h"
#include "qim_log.h"
#include "qim_mem_internal.h"
#include "zentu_dlopen_path.h"

namespace {

using qim::MemCellHeader;

constexpr const char *kPath = "././../../src/qimBase/qim_mem_static.cpp";
constexpr int kLineTagError = 149;
constexpr int kLineCellBounds = 158;
constexpr int kLineBadBlock = 412;
constexpr int kLineMutex = 755;

constexpr int64_t kBlockOverhead = 176;  // block header, both tags and alignment slack
constexpr int64_t kUserOffset = 96;      // block header to user pointer
constexpr uintptr_t kUserAlign = 64;
constexpr int64_t kCellHeader = sizeof(MemCellHeader);
constexpr int64_t kPoolReserve = 2 * kCellHeader;  // first and terminal headers
constexpr int64_t kMinSplit = 32;
constexpr int32_t kTerminal = -1;
constexpr uint8_t kFreshByte = 0x15;
constexpr int32_t kStackLen = 900;

// Block header fields, relative to the user pointer.
constexpr int kPadAt = -96, kLenAt = -32, kFromHeapAt = -24;

int32_t readI32(const uint8_t *p) {
    int32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

void writeI32(uint8_t *p, int32_t v) { memcpy(p, &v, sizeof v); }

uint8_t *alignUp(uint8_t *p, uintptr_t a) {
    const uintptr_t u = reinterpret_cast<uintptr_t>(p);
    return p + ((a - u % a) % a);
}

using CallStackFn = int (*)(int tid, char *buf, int len);
std::atomic<CallStackFn> gCallStack{nullptr};

struct BlockEntry {
    char *stack;             // call-stack text from qimMalloc, or null
    const qimMemMgr *owner;  // so a destroyed manager can take its entries away
};

// Live blocks of every tracking manager, by user pointer in ascending order.
// Lock order: a manager's mutex first, then this table's.
struct BlockTable {
    std::mutex mutex;
    std::map<const uint8_t *, BlockEntry> blocks;
    ~BlockTable() {
        for (auto &kv : blocks) qimFree(kv.second.stack);
    }
};

// Made empty when the library is loaded: the library's one static initialiser.
BlockTable gBlockTable;

std::mutex &mutexOf(qimMemMgr *m) { return *static_cast<std::mutex *>(m->lock); }

MemCellHeader *firstCell(qimMemMgr *m) { return static_cast<MemCellHeader *>(m->pMemHead); }

uint8_t *payloadOf(MemCellHeader *cell) { return reinterpret_cast<uint8_t *>(cell) + kCellHeader; }

// Only valid for a cell that passed its check.
MemCellHeader *nextCell(MemCellHeader *cell) {
    return reinterpret_cast<MemCellHeader *>(payloadOf(cell) + cell->lSize);
}

float inMiB(int32_t bytes) { return static_cast<float>(bytes) / 1048576.0f; }

bool tracking(const qimMemMgr *m) { return m->level >= QIM_MEM_LEVEL_TRACK; }

// Entry lines of the peak and dump reports; caller holds the table's lock.
void listBlocks() {
    int i = 0;
    for (auto &kv : gBlockTable.blocks) {
        if (kv.second.stack)
            qim::logLine(qim::LOG_PRIO_DEBUG, "MEM_STACK", "\n%d pMem %p,Len = %d\n%s", i,
                         static_cast<const void *>(kv.first), readI32(kv.first + kLenAt), kv.second.stack);
        ++i;
    }
}

char *takeCallStack() {
    CallStackFn fn = gCallStack.load(std::memory_order_acquire);
    if (!fn) return nullptr;
    char *buf = static_cast<char *>(qimMalloc(kStackLen));
    if (!buf) return nullptr;
    buf[0] = '\0';
    fn(static_cast<int>(syscall(SYS_gettid)), buf, kStackLen);
    buf[kStackLen - 1] = '\0';  // the reports print it with %s
    return buf;
}

void addUsed(qimMemMgr *m, int64_t delta) {
    // Counted in 32 bits as the record holds it; wraps instead of overflowing.
    m->used = static_cast<int32_t>(static_cast<uint32_t>(m->used) + static_cast<uint32_t>(delta));
}

void trackNewBlock(qimMemMgr *m, uint8_t *p, int32_t len) {
    memset(p, kFreshByte, static_cast<size_t>(len));
    char *stack = takeCallStack();
    std::lock_guard<std::mutex> lock(gBlockTable.mutex);
    auto ins = gBlockTable.blocks.emplace(p, BlockEntry{stack, m});
    if (!ins.second) {
        // Left over from a block that went away unreported: the new block owns the address.
        qimFree(ins.first->second.stack);
        ins.first->second = BlockEntry{stack, m};
    }
    addUsed(m, len + kBlockOverhead);
    if (m->used > m->peak) {
        m->peak = m->used;
        qim::logLinePuts(qim::LOG_PRIO_DEBUG, "MEM_STACK", "\n\n", "\n");
        qim::logLine(qim::LOG_PRIO_DEBUG, m->name, "******%s Start Max memory allocation = %fm\n", m->name,
                     inMiB(m->used));
        listBlocks();
        qim::logLine(qim::LOG_PRIO_DEBUG, "MEM_STACK", "\n******END Max memory allocation = %f\n",
                     inMiB(m->used));
    }
}

// Caller holds the manager's mutex.
uint8_t *allocCore(qimMemMgr *m, int32_t len) {
    const int64_t need = (len + kBlockOverhead + 7) & ~int64_t{7};
    uint8_t *base = nullptr;
    int32_t fromHeap = 1;
    for (MemCellHeader *cell = firstCell(m);; cell = nextCell(cell)) {
        if (qimCheckMemHeadTailTag(m, cell) != QIM_OK || cell->lSize == kTerminal) break;
        if (cell->used == 0 && cell->lSize >= need) {
            const int64_t rest = cell->lSize - need - kCellHeader;
            if (rest >= kMinSplit) {
                auto *split = reinterpret_cast<MemCellHeader *>(payloadOf(cell) + need);
                split->lSize = static_cast<int32_t>(rest);
                split->used = 0;
                cell->lSize = static_cast<int32_t>(need);
            }
            cell->used = 1;
            base = payloadOf(cell);
            fromHeap = 0;
            break;
        }
    }
    if (!base) {
        base = static_cast<uint8_t *>(malloc(static_cast<size_t>(len) + kBlockOverhead));
        if (!base) return nullptr;
    }
    uint8_t *p = alignUp(base + kUserOffset, kUserAlign);
    writeI32(p + kPadAt, static_cast<int32_t>(p - kUserOffset - base));
    writeI32(p + kLenAt, len);
    writeI32(p + kFromHeapAt, fromHeap);
    qim::writeGuardTags(p - qim::kGuardBytes, p + len);
    if (tracking(m)) trackNewBlock(m, p, len);
    return p;
}

bool insidePool(const qimMemMgr *m, const uint8_t *p) {
    const uint8_t *raw = static_cast<const uint8_t *>(m->rawPool);
    return p >= raw && p < raw + m->poolSize;
}

// A header that no allocation of this manager can have written is refused:
// releasing it would free or merge memory that is not a block.
bool plausibleBlock(const qimMemMgr *m, const uint8_t *p) {
    if (reinterpret_cast<uintptr_t>(p) % kUserAlign != 0) return false;
    const int32_t pad = readI32(p + kPadAt), len = readI32(p + kLenAt), fromHeap = readI32(p + kFromHeapAt);
    if (pad < 0 || pad >= static_cast<int32_t>(kUserAlign) || len < 0) return false;
    if (fromHeap == 1) return !insidePool(m, p);
    if (fromHeap != 0) return false;
    const uint8_t *raw = static_cast<const uint8_t *>(m->rawPool);
    const uint8_t *base = p - kUserOffset - pad;
    return base >= static_cast<const uint8_t *>(m->pMemHead) + kCellHeader &&
           static_cast<int64_t>(p - raw) + len + qim::kGuardBytes <= static_cast<int64_t>(m->poolSize) - kCellHeader;
}

bool stillFresh(const uint8_t *p, int32_t len) {
    return std::all_of(p, p + len, [](uint8_t b) { return b == kFreshByte; });
}

void returnToPool(qimMemMgr *m, uint8_t *base) {
    MemCellHeader *prev = nullptr;
    MemCellHeader *cell = firstCell(m);
    for (;; prev = cell, cell = nextCell(cell)) {
        if (qimCheckMemHeadTailTag(m, cell) != QIM_OK || cell->lSize == kTerminal) return;
        if (payloadOf(cell) == base) break;
        if (payloadOf(cell) > base) return;  // not the start of any cell
    }
    cell->used = 0;
    MemCellHeader *next = nextCell(cell);
    if (next->lSize != kTerminal && next->used == 0 && qimCheckMemHeadTailTag(m, next) == QIM_OK)
        cell->lSize += next->lSize + static_cast<int32_t>(kCellHeader);
    if (prev && prev->used == 0) prev->lSize += cell->lSize + static_cast<int32_t>(kCellHeader);
}

// Caller holds the manager's mutex.
void releaseCore(qimMemMgr *m, uint8_t *p) {
    if (!p) return;
    if (!plausibleBlock(m, p)) {
        qim::logRet(kPath, kLineBadBlock, QIM_ERR_MEMCHECK);
        return;
    }
    const int32_t pad = readI32(p + kPadAt), len = readI32(p + kLenAt), fromHeap = readI32(p + kFromHeapAt);
    qim::checkGuardTags(p - qim::kGuardBytes, p + len);
    if (tracking(m)) {
        // The entry goes before the memory does: other managers' reports
        // read the length in front of every listed block.
        BlockEntry entry{nullptr, nullptr};
        bool listed = false;
        {
            std::lock_guard<std::mutex> lock(gBlockTable.mutex);
            auto it = gBlockTable.blocks.find(p);
            if (it != gBlockTable.blocks.end()) {
                entry = it->second;
                listed = true;
                gBlockTable.blocks.erase(it);
            }
        }
        if (listed && stillFresh(p, len))
            qim::logLine(qim::LOG_PRIO_DEBUG, "MEM_STACK", "\nUSELESS pMem %p,Len = %d\n%s", static_cast<void *>(p),
                         len, entry.stack ? entry.stack : "");
        qimFree(entry.stack);
        addUsed(m, -(len + kBlockOverhead));
    }
    uint8_t *base = p - kUserOffset - pad;
    if (fromHeap == 1) {
        free(base);
        return;
    }
    returnToPool(m, base);
}

int32_t walkCells(qimMemMgr *m, bool sumTaken) {
    if (!m || !m->pMemHead) return QIM_ERR_PARAM;
    std::lock_guard<std::mutex> lock(mutexOf(m));
    int64_t largestFree = 0, taken = 0;
    for (MemCellHeader *cell = firstCell(m);; cell = nextCell(cell)) {
        if (qimCheckMemHeadTailTag(m, cell) != QIM_OK) return -1;
        if (cell->lSize == kTerminal) break;
        if (cell->used == 1)
            taken += cell->lSize;
        else if (cell->used == 0)
            largestFree = std::max<int64_t>(largestFree, cell->lSize);
    }
    return static_cast<int32_t>(sumTaken ? taken : largestFree);
}

void findCallStackLibrary() {
    if (gCallStack.load(std::memory_order_acquire)) return;
    // Belongs to the platform and may be missing; never closed once open.
    char path[zentu::kDlopenPathMax];
    const char *file = zentu::dlopenPath(ZENTU_PSTACK_PATH, path, sizeof path);
    void *handle = file != nullptr ? dlopen(file, RTLD_NOW) : nullptr;
    qim::logLine(qim::LOG_PRIO_DEBUG, "LOG_DBG", "TestLog hStack %p\n", handle);
    if (handle)
        gCallStack.store(reinterpret_cast<CallStackFn>(dlsym(handle, "callstack")), std::memory_order_release);
}

}  // namespace

int32_t qimCheckMemHeadTailTag(qimMemMgr *memMgr, const MemCellHeader *cell) {
    const uint8_t *c = reinterpret_cast<const uint8_t *>(cell);
    const int64_t offset = c - static_cast<const uint8_t *>(memMgr->rawPool);
    const int32_t lSize = cell->lSize;
    if (lSize == kTerminal) return QIM_OK;
    // Bounds first: nothing the header points to is read before they hold.
    if (lSize < 0 || lSize % 8 != 0 || offset + lSize > static_cast<int64_t>(memMgr->poolSize) - kPoolReserve) {
        qim::logLine(qim::LOG_PRIO_DEBUG, memMgr->name, "%s %d,pCellHeader - pMemHead = %d,pCellHeader->lSize = %d",
                     kPath, kLineCellBounds, static_cast<int32_t>(offset), lSize);
        return QIM_ERR_MEMCHECK;
    }
    if (cell->used != 1) return QIM_OK;
    const uint8_t *payload = c + kCellHeader;
    const uint8_t *p = alignUp(const_cast<uint8_t *>(payload) + kUserOffset, kUserAlign);
    const int64_t at = p - payload;
    bool intact = at <= lSize;
    if (intact) {
        const int32_t len = readI32(p + kLenAt);
        intact = len >= 0 && at + len + qim::kGuardBytes <= lSize &&
                 qim::checkGuardTags(p - qim::kGuardBytes, p + len) == 0;
    }
    if (intact) return QIM_OK;
    qim::logLine(qim::LOG_PRIO_DEBUG, memMgr->name, "%s %d,qimCheckMemHeadTailTag error\n", kPath, kLineTagError);
    return QIM_ERR_MEMCHECK;
}

qimMemMgr *qimMemMgrCreateV1(void *pool, int32_t poolSize, const char *name, int32_t level) {
    if (poolSize < 1) return nullptr;
    auto *m = static_cast<qimMemMgr *>(qimMalloc(sizeof(qimMemMgr)));
    if (!m) return nullptr;
    memset(m, 0, sizeof *m);
    m->externalPool = pool ? 1 : 0;
    if (!pool) {
        pool = qimMalloc(poolSize);
        if (!pool) {
            qimFree(m);
            return nullptr;
        }
    }
    auto release = [&]() {
        if (!m->externalPool) qimFree(pool);
        qimFree(m);
    };
    m->poolSize = poolSize;
    m->level = level;
    m->rawPool = pool;
    if (name) strncpy(m->name, name, sizeof m->name - 1);

    uint8_t *raw = static_cast<uint8_t *>(pool);
    uint8_t *head = alignUp(raw, 8);
    const int64_t room = static_cast<int64_t>(poolSize) - (head - raw) - kPoolReserve;
    if (room < 8) {  // nothing written into the pool yet
        release();
        return nullptr;
    }
    m->pMemHead = head;
    auto *first = reinterpret_cast<MemCellHeader *>(head);
    first->lSize = static_cast<int32_t>(room & ~int64_t{7});
    first->used = 0;
    first->rawPool = pool;
    first->mutex = nullptr;
    MemCellHeader *terminal = nextCell(first);
    terminal->lSize = kTerminal;
    terminal->used = 0;

    auto *mutex = new (std::nothrow) std::mutex;
    if (!mutex) {
        qim::logLine(qim::LOG_PRIO_ERROR, "LOG_DBG", "MemoryException %s %d\n", kPath, kLineMutex);
        release();
        return nullptr;
    }
    // The record's copy is the one used: a stray write into the pool must
    // not take the lock with it.
    first->mutex = mutex;
    m->lock = mutex;
    findCallStackLibrary();
    return m;
}

qimMemMgr *qimMemMgrCreate(int32_t poolSize, const char *name, int32_t level) {
    return qimMemMgrCreateV1(nullptr, poolSize, name, level);
}

void qimMemMgrDestroy(qimMemMgr *memMgr) {
    if (!memMgr) return;
    {
        // Blocks still live are not released, but their entries go: the
        // reports read each block's length, and its memory may go now.
        std::lock_guard<std::mutex> lock(gBlockTable.mutex);
        for (auto it = gBlockTable.blocks.begin(); it != gBlockTable.blocks.end();) {
            if (it->second.owner == memMgr) {
                qimFree(it->second.stack);
                it = gBlockTable.blocks.erase(it);
            } else {
                ++it;
            }
        }
    }
    delete static_cast<std::mutex *>(memMgr->lock);
    if (!memMgr->externalPool) qimFree(memMgr->rawPool);
    qimFree(memMgr);
}

void *qimMemAlloc(qimMemMgr *memMgr, int32_t len) {
    if (!memMgr) return qimMalloc(len);
    if (len < 0) return nullptr;
    uint8_t *p;
    {
        std::lock_guard<std::mutex> lock(mutexOf(memMgr));
        p = allocCore(memMgr, len);
    }
    if (memMgr->level >= QIM_MEM_LEVEL_TRACE)
        qim::logLine(qim::LOG_PRIO_DEBUG, "PELNOV2MEM", "qimMemAlloc ret %p len=%d \n", static_cast<void *>(p), len);
    return p;
}

void *qimMemRealloc(qimMemMgr *memMgr, void *p, int32_t len) {
    if (!memMgr) return qimRealloc(p, len);
    if (len < 0) return nullptr;  // p stays as it was
    std::lock_guard<std::mutex> lock(mutexOf(memMgr));
    if (len == 0) return nullptr;
    uint8_t *old = static_cast<uint8_t *>(p);
    if (!old) return allocCore(memMgr, len);
    if (!plausibleBlock(memMgr, old)) {
        qim::logRet(kPath, kLineBadBlock, QIM_ERR_MEMCHECK);
        return nullptr;
    }
    uint8_t *fresh = allocCore(memMgr, len);
    if (!fresh) return nullptr;
    memcpy(fresh, old, static_cast<size_t>(std::min(readI32(old + kLenAt), len)));
    // The mutex is held already: the release core directly, not qimMemFree.
    releaseCore(memMgr, old);
    return fresh;
}

void qimMemFree(qimMemMgr *memMgr, void *p) {
    if (!memMgr) {
        qimFree(p);
        return;
    }
    std::lock_guard<std::mutex> lock(mutexOf(memMgr));
    releaseCore(memMgr, static_cast<uint8_t *>(p));
}

int32_t qimGetMaxAllocMemSize(qimMemMgr *memMgr) { return walkCells(memMgr, false); }

int32_t qimMemGetUsedSize(qimMemMgr *memMgr) { return walkCells(memMgr, true); }

void qimMemDumpMemMgrStack(qimMemMgr *memMgr) {
    if (!memMgr || !tracking(memMgr)) return;
    std::lock_guard<std::mutex> lock(mutexOf(memMgr));
    std::lock_guard<std::mutex> tableLock(gBlockTable.mutex);
    qim::logLinePuts(qim::LOG_PRIO_DEBUG, "MEM_STACK", "\n\n", "\n");
    memMgr->peak = memMgr->used;
    qim::logLine(qim::LOG_PRIO_DEBUG, memMgr->name, "******%s Start Dump left unrelease memory = %fm\n", memMgr->name,
                 inMiB(memMgr->used));
    listBlocks();
    qim::logLinePuts(qim::LOG_PRIO_DEBUG, "MEM_STACK", "\n******END Dump\n", "\n******END Dump");
}
