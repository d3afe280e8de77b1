// Pool memory manager: the cell chain, heap fallback, refusals, corrupted
// cells and blocks, and the tracking reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "qimBase/qim_mem_internal.h"
#include "support/log_capture.h"
#include "zentu/qim_mem.h"

namespace {

using qim::MemCellHeader;

// Messages of the memory manager start with this path and a line number, so the numbers in the
// expected texts below are part of the compared output.
const std::string kMemPath = "././../../src/qimBase/qim_mem_static.cpp";

// Copying the bytes avoids any demand on the alignment or type of the memory behind p.
int32_t at32(const uint8_t *p) {
    int32_t v;
    memcpy(&v, p, 4);
    return v;
}

void put32(uint8_t *p, int32_t v) { memcpy(p, &v, 4); }

// Both tags are the 16 bytes 2, 4, ... 32, one directly in front of the block and one directly
// behind its len bytes. All 32 bytes must be readable, so len has to be the length the block was
// allocated with.
bool tagsIntact(const uint8_t *p, int32_t len) {
    for (int k = 0; k < 16; ++k)
        if (p[-16 + k] != 2 + 2 * k || p[len + k] != 2 + 2 * k) return false;
    return true;
}

// A caller's pool of 1024 bytes at a 64-byte aligned address.
class MemPool : public ::testing::Test {
protected:
    void SetUp() override {
        memset(pool_, 0, sizeof pool_);
        // name() and level() are virtual and called here rather than in a constructor, so a
        // derived fixture's overrides take effect.
        mgr_ = qimMemMgrCreateV1(pool_, sizeof pool_, name(), level());
        ASSERT_NE(mgr_, nullptr);
    }
    // This also runs when SetUp stopped with a null manager; destroying null is accepted, as
    // OwnPoolAndLongName checks.
    void TearDown() override { qimMemMgrDestroy(mgr_); }
    virtual const char *name() const { return "walk"; }
    virtual int32_t level() const { return 0; }

    // The offset must be the start of a cell, for instance 0, 304 or 1000; anything else reads
    // block content as a header.
    MemCellHeader *cellAt(int offset) { return reinterpret_cast<MemCellHeader *>(pool_ + offset); }
    uint8_t *alloc(int32_t len) { return static_cast<uint8_t *>(qimMemAlloc(mgr_, len)); }
    bool inPool(const uint8_t *p) const { return p >= pool_ && p < pool_ + sizeof pool_; }
    // The state of an untouched pool, also used at the end of tests to prove that everything was
    // returned and merged. Two 24-byte headers leave 1024 - 48 = 976 bytes for the one free cell,
    // and the terminal at 24 + 976 = 1000 is marked by the size -1.
    void expectSingleFreeCell() {
        EXPECT_EQ(cellAt(0)->lSize, 976);
        EXPECT_EQ(cellAt(0)->used, 0);
        EXPECT_EQ(cellAt(1000)->lSize, -1);
        EXPECT_EQ(qimGetMaxAllocMemSize(mgr_), 976);
        EXPECT_EQ(qimMemGetUsedSize(mgr_), 0);
    }

    // The alignment fixes the padding in front of each block, and with it the offsets that the
    // tests write out.
    alignas(64) uint8_t pool_[1024];
    qimMemMgr *mgr_ = nullptr;
};

TEST_F(MemPool, FreshPoolIsOneFreeCellAndTheTerminal) {
    EXPECT_EQ(mgr_->pMemHead, pool_);
    EXPECT_EQ(mgr_->rawPool, pool_);
    EXPECT_EQ(mgr_->poolSize, 1024);
    EXPECT_EQ(mgr_->externalPool, 1);
    EXPECT_STREQ(mgr_->name, "walk");
    EXPECT_EQ(cellAt(0)->rawPool, pool_);
    EXPECT_NE(cellAt(0)->mutex, nullptr);
    EXPECT_EQ(cellAt(1000)->used, 0);
    expectSingleFreeCell();
}

TEST_F(MemPool, AllocationSplitsTheFirstCell) {
    uint8_t *p = alloc(100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
    EXPECT_EQ(p, pool_ + 128);  // base pool + 24, header 8 bytes further
    // This is the distance from the cell's base to the block header, by which the cell can be
    // found again: 128 - 96 - 8 - 24 = 0, the first cell.
    EXPECT_EQ(at32(p - 96), 8);
    // The requested length is kept 32 bytes in front of the block.
    EXPECT_EQ(at32(p - 32), 100);
    // 0 marks a block from the pool, 1 one from the heap.
    EXPECT_EQ(at32(p - 24), 0);
    EXPECT_TRUE(tagsIntact(p, 100));
    // A block costs 176 bytes on top of its length: 100 + 176 = 276, rounded up to a multiple of 8
    // gives 280.
    EXPECT_EQ(cellAt(0)->lSize, 280);
    EXPECT_EQ(cellAt(0)->used, 1);
    // The split needs a header for the second cell: 976 - 280 - 24 = 672, starting at 24 + 280 =
    // 304.
    EXPECT_EQ(cellAt(304)->lSize, 672);
    EXPECT_EQ(cellAt(304)->used, 0);
    EXPECT_EQ(qimMemGetUsedSize(mgr_), 280);
    EXPECT_EQ(qimGetMaxAllocMemSize(mgr_), 672);
    EXPECT_EQ(qimCheckMemHeadTailTag(mgr_, cellAt(0)), QIM_OK);
    ztest::LogCapture log;
    qimMemFree(mgr_, p);
    EXPECT_TRUE(log.lines().empty());
    expectSingleFreeCell();
}

TEST_F(MemPool, ReleasesMergeNeighboursInEveryOrder) {
    // next_permutation visits all six orders only when it starts from the sorted one. Together
    // they cover a released cell with a free neighbour before it, after it, on both sides and on
    // neither.
    std::vector<int> order{0, 1, 2};
    do {
        uint8_t *blocks[3];
        for (auto &b : blocks) b = alloc(100);
        ASSERT_TRUE(inPool(blocks[0]) && inPool(blocks[1]) && inPool(blocks[2]));
        // Each taken cell spans 304 bytes with its header, so the third starts at 608 and the
        // remainder at 912.
        EXPECT_EQ(cellAt(608)->lSize, 280);
        EXPECT_EQ(cellAt(912)->lSize, 64);  // 976 - 3 * (280 + 24)
        // 3 * 280; the cell headers are not counted as used.
        EXPECT_EQ(qimMemGetUsedSize(mgr_), 840);
        for (int i : order) qimMemFree(mgr_, blocks[i]);
        expectSingleFreeCell();
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(MemPool, SmallRemainderTakesTheWholeCellAndTheRestGoesToTheHeap) {
    uint8_t *p = alloc(752);  // need 928: 24 bytes would remain, too few for a cell
    ASSERT_TRUE(inPool(p));
    // The cell is not split, so it keeps its full size and all 976 bytes count as used, not just
    // the 928 needed.
    EXPECT_EQ(cellAt(0)->lSize, 976);
    EXPECT_EQ(qimMemGetUsedSize(mgr_), 976);
    EXPECT_EQ(qimGetMaxAllocMemSize(mgr_), 0);
    // No free cell is left, so even one byte has to come from the heap.
    uint8_t *h = alloc(1);
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(inPool(h));
    EXPECT_EQ(at32(h - 24), 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(h) % 64, 0u);
    qimMemFree(mgr_, h);
    qimMemFree(mgr_, p);
    expectSingleFreeCell();
}

TEST_F(MemPool, LargeRequestComesFromTheHeap) {
    uint8_t *p = alloc(5000);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(inPool(p));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
    EXPECT_EQ(at32(p - 24), 1);
    memset(p, 0x7f, 5000);  // every byte is writable
    EXPECT_TRUE(tagsIntact(p, 5000));
    // The used size covers the pool's cells only; heap blocks do not appear in it.
    EXPECT_EQ(qimMemGetUsedSize(mgr_), 0);
    ztest::LogCapture log;
    qimMemFree(mgr_, p);
    EXPECT_TRUE(log.lines().empty());
    expectSingleFreeCell();
}

TEST_F(MemPool, EmptyAndNullRequests) {
    // Zero bytes give null from the null manager, while the pool manager below returns a real
    // block with both tags for the same request.
    EXPECT_EQ(qimMemAlloc(nullptr, 0), nullptr);
    EXPECT_EQ(alloc(-1), nullptr);
    uint8_t *p = alloc(0);
    ASSERT_TRUE(inPool(p));
    EXPECT_EQ(at32(p - 32), 0);
    EXPECT_TRUE(tagsIntact(p, 0));
    // The bare overhead of 176 bytes, already a multiple of 8.
    EXPECT_EQ(qimMemGetUsedSize(mgr_), 176);
    qimMemFree(mgr_, p);
    ztest::LogCapture log;
    qimMemFree(mgr_, nullptr);
    qimMemDumpMemMgrStack(mgr_);  // level 0: nothing
    qimMemDumpMemMgrStack(nullptr);
    EXPECT_TRUE(log.lines().empty());
    // Errors come back through the same return value as sizes, so callers must tell the code from
    // a byte count.
    EXPECT_EQ(qimGetMaxAllocMemSize(nullptr), QIM_ERR_PARAM);
    EXPECT_EQ(qimMemGetUsedSize(nullptr), QIM_ERR_PARAM);
    // A null manager is the guarded heap.
    uint8_t *g = static_cast<uint8_t *>(qimMemAlloc(nullptr, 16));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(at32(g - 32), 16);
    g = static_cast<uint8_t *>(qimMemRealloc(nullptr, g, 32));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(at32(g - 32), 32);
    qimMemFree(nullptr, g);
    expectSingleFreeCell();
}

TEST_F(MemPool, ReallocMovesContentAndKeepsTheBlockOnRefusal) {
    uint8_t *p = alloc(40);
    for (int i = 0; i < 40; ++i) p[i] = static_cast<uint8_t>(i + 1);
    EXPECT_EQ(qimMemRealloc(mgr_, p, -1), nullptr);
    // A new length of 0 is refused like a negative one and does not release the block; the caller
    // still owns p.
    EXPECT_EQ(qimMemRealloc(mgr_, p, 0), nullptr);
    // 40 + 176 = 216.
    EXPECT_EQ(qimMemGetUsedSize(mgr_), 216);  // p is still taken
    EXPECT_TRUE(tagsIntact(p, 40));

    uint8_t *q = static_cast<uint8_t *>(qimMemRealloc(mgr_, p, 200));
    ASSERT_TRUE(inPool(q));
    for (int i = 0; i < 40; ++i) ASSERT_EQ(q[i], i + 1);
    EXPECT_EQ(at32(q - 32), 200);
    EXPECT_TRUE(tagsIntact(q, 200));
    // 200 + 176 = 376: only the new block is counted.
    EXPECT_EQ(qimMemGetUsedSize(mgr_), 376);  // p went back

    // When shrinking, only the first 10 bytes have to survive.
    uint8_t *r = static_cast<uint8_t *>(qimMemRealloc(mgr_, q, 10));
    ASSERT_NE(r, nullptr);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(r[i], i + 1);
    uint8_t *big = static_cast<uint8_t *>(qimMemRealloc(mgr_, r, 3000));  // moves to the heap
    ASSERT_NE(big, nullptr);
    EXPECT_FALSE(inPool(big));
    for (int i = 0; i < 10; ++i) ASSERT_EQ(big[i], i + 1);
    // Without an old block the call acts as a plain allocation.
    uint8_t *fresh = static_cast<uint8_t *>(qimMemRealloc(mgr_, nullptr, 16));
    ASSERT_TRUE(inPool(fresh));
    qimMemFree(mgr_, fresh);
    qimMemFree(mgr_, big);
    expectSingleFreeCell();
}

TEST(MemMgrCreate, RefusesPoolsWithoutRoomAndKeepsCallersPool) {
    EXPECT_EQ(qimMemMgrCreate(0, "x", 0), nullptr);
    EXPECT_EQ(qimMemMgrCreate(-8, "x", 0), nullptr);
    // 40 bytes cannot hold the two 24-byte headers that every pool needs.
    alignas(8) uint8_t small[40];
    memset(small, 0x5a, sizeof small);
    EXPECT_EQ(qimMemMgrCreateV1(small, sizeof small, "small", 8), nullptr);
    // A refused pool must come back unwritten, which the fill pattern makes visible.
    for (uint8_t b : small) ASSERT_EQ(b, 0x5a);
    EXPECT_EQ(qimMemMgrCreate(40, "small", 8), nullptr);  // own pool released again
}

TEST(MemMgrCreate, UnalignedPoolStartsAtTheNextMultipleOfEight) {
    // The 1040 bytes cover the pool's 1024 from offset 3 and leave 13 spare behind it.
    alignas(64) uint8_t bytes[1040];
    uint8_t *pool = bytes + 3;
    qimMemMgr *m = qimMemMgrCreateV1(pool, 1024, nullptr, 0);
    ASSERT_NE(m, nullptr);
    // Five bytes are skipped to get from offset 3 to 8.
    EXPECT_EQ(m->pMemHead, bytes + 8);
    EXPECT_STREQ(m->name, "");
    EXPECT_EQ(qimGetMaxAllocMemSize(m), 968);  // 1024 - 5 - 48 rounded down to 8
    uint8_t *p = static_cast<uint8_t *>(qimMemAlloc(m, 700));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
    // The 16 tag bytes behind the block must still lie inside the caller's pool.
    EXPECT_LE(p + 700 + 16, pool + 1024);
    qimMemFree(m, p);
    EXPECT_EQ(qimGetMaxAllocMemSize(m), 968);
    qimMemMgrDestroy(m);
}

TEST(MemMgrCreate, OwnPoolAndLongName) {
    const std::string longName(300, 'n');
    qimMemMgr *m = qimMemMgrCreate(4096, longName.c_str(), 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->externalPool, 0);
    // Longer names are cut to 251 characters, not refused.
    EXPECT_EQ(std::string(m->name), longName.substr(0, 251));
    void *p = qimMemAlloc(m, 1000);
    EXPECT_NE(p, nullptr);
    qimMemFree(m, p);
    qimMemMgrDestroy(m);
    qimMemMgrDestroy(nullptr);
}

TEST_F(MemPool, CellOutOfBoundsSendsRequestsToTheHeap) {
    uint8_t *p = alloc(100);
    // One size reaching past the pool, one negative and one that is not a multiple of 8.
    for (int32_t bad : {5000, -8, 12}) {
        cellAt(304)->lSize = bad;
        ztest::LogCapture log;
        EXPECT_EQ(qimGetMaxAllocMemSize(mgr_), -1);
        EXPECT_EQ(qimMemGetUsedSize(mgr_), -1);
        EXPECT_EQ(qimCheckMemHeadTailTag(mgr_, cellAt(304)), QIM_ERR_MEMCHECK);
        auto lines = log.lines();
        // Each of the three queries reports the broken cell once.
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0].text, kMemPath + " 158,pCellHeader - pMemHead = 304,pCellHeader->lSize = " +
                                     std::to_string(bad));
        EXPECT_EQ(lines[0].tag, "ZQB_walk");
        EXPECT_EQ(lines[0].prio, 3);
        // The chain cannot be walked past the broken cell, so the request is served from the heap
        // instead of failing.
        uint8_t *h = alloc(10);
        ASSERT_NE(h, nullptr);
        EXPECT_FALSE(inPool(h));
        qimMemFree(mgr_, h);
    }
    // The true size has to be back before the release, which merges the taken cell with this one.
    cellAt(304)->lSize = 672;
    qimMemFree(mgr_, p);
    expectSingleFreeCell();
}

TEST_F(MemPool, BrokenTagsOfATakenCell) {
    uint8_t *p = alloc(100);
    p[100] = 0;  // first tail byte
    {
        ztest::LogCapture log;
        EXPECT_EQ(qimCheckMemHeadTailTag(mgr_, cellAt(0)), QIM_ERR_MEMCHECK);
        auto lines = log.texts();
        ASSERT_EQ(lines.size(), 2u);
        // The expected tag value comes first, then the one found.
        EXPECT_EQ(lines[0], "error, memory out of tail bounds  2 to 0\n");
        EXPECT_EQ(lines[1], kMemPath + " 149,qimCheckMemHeadTailTag error\n");
    }
    {
        // The release reports the tag, and the broken cell keeps its block.
        ztest::LogCapture log;
        qimMemFree(mgr_, p);
        // One release logs the broken tag twice, but the failed cell check only once.
        EXPECT_EQ(log.count("error, memory out of tail bounds  2 to 0\n"), 2u);
        EXPECT_EQ(log.count(" 149,qimCheckMemHeadTailTag error\n"), 1u);
        EXPECT_EQ(cellAt(0)->used, 1);
    }
    // With the tag repaired the same block can be released normally, so the refusal changed
    // nothing in the cell.
    p[100] = 2;
    EXPECT_EQ(qimMemGetUsedSize(mgr_), 280);
    qimMemFree(mgr_, p);
    expectSingleFreeCell();
}

TEST_F(MemPool, LengthPastTheCellIsCaughtBeforeTheTailIsRead) {
    uint8_t *p = alloc(100);
    put32(p - 32, 100000);
    ztest::LogCapture log;
    EXPECT_EQ(qimCheckMemHeadTailTag(mgr_, cellAt(0)), QIM_ERR_MEMCHECK);
    qimMemFree(mgr_, p);  // refused: the block cannot reach that far
    auto lines = log.texts();
    // No tail message is among the two lines: the length was rejected before it was used to find
    // the tail.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], kMemPath + " 149,qimCheckMemHeadTailTag error\n");
    EXPECT_EQ(lines[1], kMemPath + " 412 ret=9\n");
    EXPECT_EQ(cellAt(0)->used, 1);
    put32(p - 32, 100);
    qimMemFree(mgr_, p);
    expectSingleFreeCell();
}

TEST_F(MemPool, ImpossibleHeadersAreNotReleased) {
    uint8_t *p = alloc(100);
    struct Case {
        int offset;  // of the corrupted field from p
        int32_t value;
    };
    // The first two spoil the distance to the base. The last two spoil the origin mark: 7 is
    // neither pool nor heap, and 1 would pass a pool block off as a heap block. One field is
    // changed at a time and restored before the next.
    for (const Case &c : {Case{-96, 64}, Case{-96, -1}, Case{-24, 7}, Case{-24, 1}}) {
        const int32_t saved = at32(p + c.offset);
        put32(p + c.offset, c.value);
        ztest::LogCapture log;
        qimMemFree(mgr_, p);
        EXPECT_EQ(log.count(" 412 ret=9\n"), 1u) << c.offset << " " << c.value;
        EXPECT_EQ(qimMemGetUsedSize(mgr_), 280);
        put32(p + c.offset, saved);
    }
    ztest::LogCapture log;
    // p + 64 keeps the 64-byte alignment, so alignment alone would not reject it.
    qimMemFree(mgr_, p + 64);  // an interior pointer
    qimMemFree(mgr_, p + 1);
    EXPECT_EQ(log.count(" 412 ret=9\n"), 2u);
    EXPECT_EQ(qimMemRealloc(mgr_, p + 64, 10), nullptr);
    EXPECT_EQ(qimMemGetUsedSize(mgr_), 280);
    qimMemFree(mgr_, p);
    expectSingleFreeCell();
}

// Level 8: tracking, peak reports and never-written blocks.
class MemTrack : public MemPool {
protected:
    // The name becomes part of the log tag, here "ZQB_trk".
    const char *name() const override { return "trk"; }
    int32_t level() const override { return 8; }
};

// Only the start of the stack text is compared, because the thread id after it varies.
const std::string kStandinStack = "pstack-standin (tid ";

// rfind with position 0 succeeds only when the line begins with head. The stack text that follows
// is merely searched for.
void expectEntryLine(const ztest::LogLine &l, int index, int32_t len, const void *p) {
    char head[64];
    snprintf(head, sizeof head, "\n%d pMem %p,Len = %d\n", index, p, len);
    EXPECT_EQ(l.text.rfind(head, 0), 0u) << l.text;
    EXPECT_NE(l.text.find(kStandinStack), std::string::npos) << l.text;
    EXPECT_EQ(l.tag, "ZQB_MEM_STACK");
    EXPECT_EQ(l.prio, 3);
}

TEST_F(MemTrack, FirstAllocationReportsThePeakWithItsStack) {
    ztest::LogCapture log;
    uint8_t *p = alloc(100);
    ASSERT_NE(p, nullptr);
    // At this level a new block is filled with 0x15, which lets the release recognise one that was
    // never written.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0x15);
    // Tracking counts 100 + 176 = 276 without rounding, unlike the 280 of qimMemGetUsedSize.
    EXPECT_EQ(mgr_->used, 276);
    EXPECT_EQ(mgr_->peak, 276);
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "\n\n");
    EXPECT_EQ(lines[0].tag, "ZQB_MEM_STACK");
    // 276 / 1048576 = 0.000263.
    EXPECT_EQ(lines[1].text, "******trk Start Max memory allocation = 0.000263m\n");
    EXPECT_EQ(lines[1].tag, "ZQB_trk");
    expectEntryLine(lines[2], 0, 100, p);
    EXPECT_EQ(lines[3].text, "\n******END Max memory allocation = 0.000263\n");

    // Below the peak: no report; above it: all live blocks listed.
    qimMemFree(mgr_, p);
    log.clear();
    // 50 + 176 = 226 stays below the peak of 276; the next request raises the total to 226 + 376 =
    // 602 and so triggers a report.
    p = alloc(50);
    EXPECT_TRUE(log.lines().empty());
    uint8_t *q = alloc(200);
    lines = log.lines();
    ASSERT_EQ(lines.size(), 5u);
    expectEntryLine(lines[2], 0, 50, p);
    expectEntryLine(lines[3], 1, 200, q);
    p[0] = q[0] = 1;
    qimMemFree(mgr_, p);
    qimMemFree(mgr_, q);
    EXPECT_EQ(mgr_->used, 0);
}

TEST_F(MemTrack, NeverWrittenBlocksAreReported) {
    uint8_t *p = alloc(100);
    uint8_t *q = alloc(100);
    // A block of length 0 has no byte that could be written, so it is reported too.
    uint8_t *z = alloc(0);
    // One changed byte is enough, even the last one, so q must not be reported.
    q[99] = 0;
    ztest::LogCapture log;
    qimMemFree(mgr_, p);
    qimMemFree(mgr_, q);
    qimMemFree(mgr_, z);
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    char head[64];
    snprintf(head, sizeof head, "\nUSELESS pMem %p,Len = 100\n", static_cast<void *>(p));
    EXPECT_EQ(lines[0].text.rfind(head, 0), 0u);
    EXPECT_NE(lines[0].text.find(kStandinStack), std::string::npos);
    EXPECT_EQ(lines[0].tag, "ZQB_MEM_STACK");
    snprintf(head, sizeof head, "\nUSELESS pMem %p,Len = 0\n", static_cast<void *>(z));
    EXPECT_EQ(lines[1].text.rfind(head, 0), 0u);
    EXPECT_EQ(mgr_->used, 0);
    expectSingleFreeCell();
}

TEST_F(MemTrack, DumpListsLiveBlocksAndResetsThePeak) {
    uint8_t *p = alloc(100);
    // This block lifts the peak above 276, so the value checked after the dump shows a real reset.
    uint8_t *h = alloc(3000);  // heap blocks are listed too
    p[0] = h[0] = 1;
    qimMemFree(mgr_, h);
    ztest::LogCapture log;
    qimMemDumpMemMgrStack(mgr_);
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "\n\n");
    EXPECT_EQ(lines[1].text, "******trk Start Dump left unrelease memory = 0.000263m\n");
    EXPECT_EQ(lines[1].tag, "ZQB_trk");
    expectEntryLine(lines[2], 0, 100, p);
    EXPECT_EQ(lines[3].text, "\n******END Dump\n");
    // The peak falls back to what is live now, not to zero.
    EXPECT_EQ(mgr_->peak, 276);
    qimMemFree(mgr_, p);
}

TEST(MemTrackLifetime, DestroyedManagerLeavesNoEntries) {
    qimMemMgr *a = qimMemMgrCreate(4096, "gone", 8);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(qimMemAlloc(a, 100), nullptr);
    qimMemMgrDestroy(a);  // its block goes with its pool

    qimMemMgr *b = qimMemMgrCreate(4096, "next", 8);
    ASSERT_NE(b, nullptr);
    ztest::LogCapture log;
    uint8_t *p = static_cast<uint8_t *>(qimMemAlloc(b, 50));
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 4u);  // only b's block is listed
    expectEntryLine(lines[2], 0, 50, p);
    p[0] = 0;
    qimMemFree(b, p);
    qimMemMgrDestroy(b);
}

TEST(MemTrackLifetime, CallStackLibraryIsLookedUpUntilFound) {
    ztest::LogCapture log;
    qimMemMgr *a = qimMemMgrCreate(1024, "a", 0);
    qimMemMgr *b = qimMemMgrCreate(1024, "b", 0);
    // An earlier test in the same process may already have found the library, so no line at all is
    // valid as well.
    EXPECT_LE(log.count("TestLog hStack "), 1u);
    for (auto &l : log.lines())
        if (l.text.rfind("TestLog hStack ", 0) == 0) {
            EXPECT_EQ(l.tag, "ZQB_LOG_DBG");
            EXPECT_EQ(l.prio, 3);
        }
    qimMemMgrDestroy(a);
    qimMemMgrDestroy(b);
}

TEST(MemTrace, LevelNineTracesEveryAllocationOfTheManager) {
    qimMemMgr *m = qimMemMgrCreate(2048, "t9", 9);
    ASSERT_NE(m, nullptr);
    ztest::LogCapture log;
    void *p = qimMemAlloc(m, 10);
    // The null manager has no level, so this allocation must leave no trace line; the count of one
    // below depends on it.
    void *h = qimMemAlloc(nullptr, 10);
    char want[64];
    snprintf(want, sizeof want, "qimMemAlloc ret %p len=%d \n", p, 10);
    size_t traces = 0;
    for (auto &l : log.lines())
        if (l.tag == "ZQB_PELNOV2MEM") {
            ++traces;
            EXPECT_EQ(l.text, want);
            EXPECT_EQ(l.prio, 3);
        }
    EXPECT_EQ(traces, 1u);
    static_cast<uint8_t *>(p)[0] = 0;
    qimMemFree(m, p);
    // A block from the null manager can also be released without naming a manager.
    qimFree(h);
    qimMemMgrDestroy(m);
}

TEST(MemTrace, LevelsBelowEightTrackNothing) {
    // 7 is the highest level without tracking: neither the counters nor the dump may show
    // anything.
    qimMemMgr *m = qimMemMgrCreate(2048, "quiet", 7);
    ASSERT_NE(m, nullptr);
    ztest::LogCapture log;
    void *p = qimMemAlloc(m, 100);
    qimMemFree(m, p);
    qimMemDumpMemMgrStack(m);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(m->used, 0);
    EXPECT_EQ(m->peak, 0);
    qimMemMgrDestroy(m);
}

}  // namespace
