// Pieces of the blending decision: the overlap measure against a plain
// count, the inner box, the face cut, matte levels and the clean-up of small
// background islands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/engine_fixture.h"
#include "taskpool/task_pool.h"
#include "zentu_lumora_decision.h"
#include "zentu_standin.h"

namespace {

using lumora::Rect;
using ztest::Plane;

// The measure as its formula reads, one pixel at a time.
float referenceIoU(const ZImage &a, const ZImage &b, const Rect &r, int32_t ta, int32_t tb) {
    int64_t d = 0, n = 0;
    for (int32_t y = std::max(r.y0, 0); y <= std::min(r.y1, a.h - 1); ++y)
        for (int32_t x = std::max(r.x0, 0); x <= std::min(r.x1, a.w - 1); ++x) {
            const int64_t i = static_cast<int64_t>(y) * a.w + x;
            if (a.data[0][i] < ta) {
                ++d;
                if (b.data[0][i] < tb) ++n;
            }
        }
    return d ? static_cast<float>(n) / static_cast<float>(d) : 0.0f;
}

TEST(LumoraDecision, MaskIoUMatchesThePlainCount) {
    std::mt19937 rng(7);
    for (int32_t w : {1, 7, 15, 16, 17, 31, 32, 33, 47, 64, 100}) {
        for (int32_t h : {1, 3, 9}) {
            // Exact-size buffers: a block read past the last byte would show
            // under the address sanitizer.
            Plane a(QIM_FMT_GRAY, w, h), b(QIM_FMT_GRAY, w, h);
            for (auto &v : a.buf) v = static_cast<uint8_t>(rng() % 4 == 0 ? 255 : rng());
            for (auto &v : b.buf) v = static_cast<uint8_t>(rng() % 3 == 0 ? 255 : rng());
            for (int k = 0; k < 8; ++k) {
                int32_t x0 = static_cast<int32_t>(rng() % w), x1 = static_cast<int32_t>(rng() % w);
                int32_t y0 = static_cast<int32_t>(rng() % h), y1 = static_cast<int32_t>(rng() % h);
                if (k == 0) x0 = 0, x1 = w - 1, y0 = 0, y1 = h - 1;
                if (x1 < x0) std::swap(x0, x1);
                if (y1 < y0) std::swap(y0, y1);
                const Rect r{x0, y0, x1, y1};
                for (int32_t ta : {0, 1, 64, 128, 255, 256})
                    for (int32_t tb : {0, 200, 255, 256})
                        ASSERT_EQ(lumora::computeMaskIoU(&a.img, &b.img, r, ta, tb),
                                  referenceIoU(a.img, b.img, r, ta, tb))
                            << w << "x" << h << " box " << x0 << "," << y0 << "," << x1 << "," << y1 << " ta " << ta
                            << " tb " << tb;
            }
        }
    }
}

TEST(LumoraDecision, MaskIoUEdges) {
    Plane a(QIM_FMT_GRAY, 600, 4), b(QIM_FMT_GRAY, 600, 4);  // rows longer than 255 blocks of counters
    memset(a.buf.data(), 0, a.buf.size());
    memset(b.buf.data(), 0, b.buf.size());
    const Rect all{0, 0, 599, 3};
    EXPECT_EQ(lumora::computeMaskIoU(&a.img, &b.img, all, 1, 255), 1.0f);
    b.at(5, 2) = 255;
    EXPECT_EQ(lumora::computeMaskIoU(&a.img, &b.img, all, 1, 255), 2399.0f / 2400.0f);
    EXPECT_EQ(lumora::computeMaskIoU(&a.img, &b.img, Rect{10, 0, 9, 3}, 1, 255), 0.0f);  // empty
    memset(a.buf.data(), 255, a.buf.size());
    EXPECT_EQ(lumora::computeMaskIoU(&a.img, &b.img, all, 255, 255), 0.0f);  // d = 0
    // A box reaching outside is measured on its part inside.
    EXPECT_EQ(lumora::computeMaskIoU(&a.img, &b.img, Rect{-5, -5, 700, 9}, 256, 255), 2399.0f / 2400.0f);
}

TEST(LumoraDecision, InnerBox) {
    Rect o{};
    lumora::getInnerBbox(Rect{100, 40, 599, 63}, &o, 0.02f);  // 500 x 24
    EXPECT_EQ(o.x0, 110);
    EXPECT_EQ(o.x1, 589);
    EXPECT_EQ(o.y0, 40);  // 0.48 + 0.5 truncates to 0
    EXPECT_EQ(o.y1, 63);
    lumora::getInnerBbox(Rect{0, 0, 74, 124}, &o, 0.02f);  // 75: 2.0 exactly by the fused form
    EXPECT_EQ(o.x0, static_cast<int32_t>(fmaf(0.02f, 75.0f, 0.5f)));
    EXPECT_EQ(o.y0, 3);
}

TEST(LumoraDecision, FaceCutByRotation) {
    const int32_t face[4] = {300, 100, 399, 199};  // 100 x 100
    const Rect box{50, 50, 900, 500};
    struct Case {
        int32_t rotation;
        Rect cut;
    } cases[] = {
        {0, {50, 50, 900, 219}},   {360, {50, 50, 900, 219}}, {90, {50, 50, 419, 500}},
        {180, {50, 80, 900, 500}}, {270, {280, 50, 900, 500}}, {45, {50, 50, 900, 500}},
    };
    for (const Case &c : cases) {
        Rect r = box;
        lumora::cutBoxAtFace(&r, face, c.rotation);
        EXPECT_EQ(r.x0, c.cut.x0) << c.rotation;
        EXPECT_EQ(r.y0, c.cut.y0) << c.rotation;
        EXPECT_EQ(r.x1, c.cut.x1) << c.rotation;
        EXPECT_EQ(r.y1, c.cut.y1) << c.rotation;
    }
    // A cut never widens the box, whatever the face record holds.
    const int32_t wild[4] = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    for (int32_t rot : {0, 90, 180, 270}) {
        Rect r = box;
        lumora::cutBoxAtFace(&r, wild, rot);
        EXPECT_GE(r.x0, box.x0);
        EXPECT_GE(r.y0, box.y0);
        EXPECT_LE(r.x1, box.x1);
        EXPECT_LE(r.y1, box.y1);
    }
}

TEST(LumoraDecision, MatteLevels) {
    EXPECT_EQ(lumora::matteLevel(64.9f), 64);
    EXPECT_EQ(lumora::matteLevel(-3.0f), 0);
    EXPECT_EQ(lumora::matteLevel(1e12f), 256);
    EXPECT_EQ(lumora::matteLevel(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(lumora::matteLevel(255.5f), 255);
}

// A 256 x 16 matte at 255 with three background regions (value 0): islands
// of 99 and 100 pixels and a strip of 201, 400 background pixels in all.
Plane islandMatte() {
    Plane m(QIM_FMT_GRAY, 256, 16);
    memset(m.buf.data(), 255, m.buf.size());
    for (int y = 2; y < 13; ++y)
        for (int x = 2; x < 11; ++x) m.at(x, y) = 0;  // 9 x 11 = 99
    for (int y = 2; y < 12; ++y)
        for (int x = 20; x < 30; ++x) m.at(x, y) = 0;  // 10 x 10 = 100
    for (int x = 0; x < 201; ++x) m.at(x, 15) = 0;    // 201
    m.at(100, 5) = 246;  // inverse 9: not background
    m.at(120, 5) = 245;  // inverse 10: a background island of 1
    return m;
}

TEST(LumoraDecision, SmallIslandsBecomeForeground) {
    for (int32_t threads : {0, 4}) {
        SCOPED_TRACE(threads);
        TaskPool *pool = threads ? taskPoolCreate(threads, 0, "test", 0) : nullptr;
        Plane m = islandMatte();
        // 401 background pixels; bound 0.25 x 401 = 100.25: the 100 island goes too.
        Plane expect = m;
        for (int y = 2; y < 13; ++y)
            for (int x = 2; x < 11; ++x) expect.at(x, y) = 255;
        expect.at(120, 5) = 255;
        Plane m2 = m;
        ASSERT_EQ(lumora::removeSmallAreaHair(&m.img, 10, 255, pool, nullptr, 0.2475f), 0);  // bound 99.2475
        EXPECT_EQ(m.buf, expect.buf);
        for (int y = 2; y < 12; ++y)
            for (int x = 20; x < 30; ++x) expect.at(x, y) = 255;
        ASSERT_EQ(lumora::removeSmallAreaHair(&m2.img, 10, 255, pool, nullptr, 0.25f), 0);
        EXPECT_EQ(m2.buf, expect.buf);
        taskPoolDestroy(pool);
    }
}

TEST(LumoraDecision, IslandAtTheBoundStays) {
    // Exactly 400 background pixels with ratio 0.25: 99 goes, 100 stays.
    Plane m = islandMatte();
    m.at(120, 5) = 255;
    Plane expect = m;
    for (int y = 2; y < 13; ++y)
        for (int x = 2; x < 11; ++x) expect.at(x, y) = 255;
    ASSERT_EQ(lumora::removeSmallAreaHair(&m.img, 10, 255, nullptr, nullptr, 0.25f), 0);
    EXPECT_EQ(m.buf, expect.buf);

    // All foreground: nothing to label, nothing changes.
    Plane full(QIM_FMT_GRAY, 40, 30);
    memset(full.buf.data(), 255, full.buf.size());
    const std::vector<uint8_t> before = full.buf;
    ASSERT_EQ(lumora::removeSmallAreaHair(&full.img, 10, 255, nullptr, nullptr, 1.0f), 0);
    EXPECT_EQ(full.buf, before);
}

TEST(LumoraDecision, CleanUpAllocationFailuresLeaveTheMatte) {
    void *pool = MemPoolTestCreate();
    for (long failAt : {0L, 1L}) {
        Plane m = islandMatte();
        const std::vector<uint8_t> before = m.buf;
        MemPoolTestFailAt(pool, MemPoolTestAllocCalls(pool) + failAt);
        EXPECT_EQ(lumora::removeSmallAreaHair(&m.img, 10, 255, nullptr, pool, 0.25f), LUMORA_ERR_NOMEM);
        MemPoolTestFailAt(pool, -1);
        EXPECT_EQ(m.buf, before);
        EXPECT_EQ(MemPoolTestLive(pool), 0);
    }
    Plane m = islandMatte();
    EXPECT_EQ(lumora::removeSmallAreaHair(&m.img, 10, 255, nullptr, pool, 0.25f), 0);
    EXPECT_EQ(MemPoolTestLive(pool), 0);
    EXPECT_EQ(MemPoolTestBadFrees(pool), 0);
    MemPoolTestDestroy(pool);
}

TEST(LumoraDecision, IndexedTasksRunEveryIndex) {
    TaskPool *pool = taskPoolCreate(2, 0, "test", 0);
    int hits[2] = {0, 0};
    lumora::IndexedJob job;
    job.pool = pool;
    job.fn = [&hits](int32_t index, int32_t) { hits[index] += 1; };
    job.jobId = taskPoolSubmit(pool, lumora::runIndexedTask, &job, 2);
    ASSERT_GE(job.jobId, 0);
    taskPoolWait(pool, job.jobId);
    EXPECT_EQ(hits[0], 1);
    EXPECT_EQ(hits[1], 1);
    taskPoolDestroy(pool);
}

}  // namespace
