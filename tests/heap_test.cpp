// Guarded heap: guard tags, their reports and resizing.
#include <gtest/gtest.h>

#include <cstring>

#include "support/log_capture.h"
#include "zentu/qim_core.h"

namespace {

TEST(GuardedHeap, RefusesEmptyAndNegativeSizes) {
    // Resizing no block is allocating: the same refusals.
    for (int32_t n : {0, -5, INT32_MIN}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(qimMalloc(n), nullptr);
        EXPECT_EQ(qimRealloc(nullptr, n), nullptr);
    }
}

TEST(GuardedHeap, BlockLayout) {
    uint8_t *p = static_cast<uint8_t *>(qimMalloc(1));
    ASSERT_NE(p, nullptr);
    int32_t n, marker;
    memcpy(&n, p - 32, 4);
    memcpy(&marker, p - 24, 4);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(marker, 1);
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(p[-16 + k], 2 + 2 * k);
        EXPECT_EQ(p[1 + k], 2 + 2 * k);  // tail follows the single user byte directly
    }
    ztest::LogCapture log;
    qimFree(p);
    EXPECT_TRUE(log.lines().empty());
}

TEST(GuardedHeap, OverrunOnEitherSideLogsExactlyOneLine) {
    {
        uint8_t *p = static_cast<uint8_t *>(qimMalloc(10));
        p[10] = 0x77;  // one byte past the end
        ztest::LogCapture log;
        qimFree(p);
        auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, "error, memory out of tail bounds  2 to 119\n");
        EXPECT_EQ(lines[0].prio, 6);
        EXPECT_EQ(lines[0].tag, "ZQB_LOG_DBG");
    }
    {
        uint8_t *p = static_cast<uint8_t *>(qimMalloc(10));
        p[-1] = 0;  // the byte just in front of the user area
        ztest::LogCapture log;
        qimFree(p);
        auto lines = log.texts();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "error, memory out of head bounds  32 to 0\n");
    }
}

TEST(GuardedHeap, HeadAndTailReportsInterleaveByteByByte) {
    uint8_t *p = static_cast<uint8_t *>(qimMalloc(4));
    p[-16] = 200;    // head byte 0
    p[4 + 0] = 201;  // tail byte 0
    p[-15] = 202;    // head byte 1
    ztest::LogCapture log;
    qimFree(p);
    auto lines = log.texts();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "error, memory out of head bounds  2 to 200\n");
    EXPECT_EQ(lines[1], "error, memory out of tail bounds  2 to 201\n");
    EXPECT_EQ(lines[2], "error, memory out of head bounds  4 to 202\n");
}

TEST(GuardedHeap, FreeNullDoesNothing) {
    ztest::LogCapture log;
    qimFree(nullptr);
    EXPECT_TRUE(log.lines().empty());
}

TEST(GuardedHeap, ReallocKeepsBytesAndMovesTail) {
    uint8_t *p = static_cast<uint8_t *>(qimMalloc(10));
    for (int i = 0; i < 10; ++i) p[i] = static_cast<uint8_t>(i * 7);
    uint8_t *q = static_cast<uint8_t *>(qimRealloc(p, 20));
    ASSERT_NE(q, nullptr);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(q[i], i * 7);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(q[20 + k], 2 + 2 * k);
    int32_t n;
    memcpy(&n, q - 32, 4);
    EXPECT_EQ(n, 20);
    memset(q, 0xEE, 20);  // the whole new length is usable
    // Shrinking keeps the first bytes too.
    uint8_t *r = static_cast<uint8_t *>(qimRealloc(q, 3));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r[0], 0xEE);
    EXPECT_EQ(r[2], 0xEE);
    ztest::LogCapture log;
    qimFree(r);
    EXPECT_TRUE(log.lines().empty());
}

TEST(GuardedHeap, ReallocEdgeCases) {
    // A null block makes a new one.
    uint8_t *p = static_cast<uint8_t *>(qimRealloc(nullptr, 8));
    ASSERT_NE(p, nullptr);
    p[0] = 42;
    // A negative length is refused and the block stays valid and unchanged.
    EXPECT_EQ(qimRealloc(p, -1), nullptr);
    EXPECT_EQ(p[0], 42);
    int32_t n;
    memcpy(&n, p - 32, 4);
    EXPECT_EQ(n, 8);
    ztest::LogCapture log;
    qimFree(p);
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
