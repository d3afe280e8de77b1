// Band-parallel labelling: final ids, areas and rectangles against a flood
// fill numbered in raster order, for every kernel, with and without a pool
// (bands, seams), the validation order, the band layout and a mask with more
// regions than a band's label range.
#include <gtest/gtest.h>

#include <malloc.h>

#include <deque>
#include <random>
#include <vector>

#include "imgproc/qim_labeling_band.h"
#include "qimBase/qim_heap_hooks.h"
#include "qimThread/zentu_thread_pool_hooks.h"
#include "support/byte_labels.h"
#include "support/log_capture.h"
#include "zentu/qim_labeling.h"
#include "zentu/zentu_thread_pool.h"

namespace {

struct Mask {
    int w, h;
    std::vector<uint8_t> px;
    Mask(int w_, int h_, uint8_t v = 0) : w(w_), h(h_), px(size_t(w_) * h_, v) {}
    uint8_t &at(int x, int y) { return px[size_t(y) * w + x]; }
    ZImage img() {
        ZImage z{};
        z.fmt = QIM_FMT_GRAY;
        z.w = w;
        z.h = h;
        z.data[0] = px.data();
        z.stride[0] = w;
        return z;
    }
};

struct Labels {
    int w, h;
    std::vector<uint16_t> px;
    Labels(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * h_, 0xBEEF) {}
    ZImage img() {
        ZImage z{};
        z.fmt = QIM_FMT_U16;
        z.w = w;
        z.h = h;
        z.data[0] = reinterpret_cast<uint8_t *>(px.data());
        z.stride[0] = w * 2;
        return z;
    }
};

// Regions of pixels != bg by flood fill, ids in raster order of first pixel.
struct Flood {
    std::vector<int> ids;
    std::vector<uint32_t> area{0};
    std::vector<qimLabelRect> rect{qimLabelRect{}};
    Flood(const Mask &m, uint8_t bg, bool conn8) : ids(m.px.size(), 0) {
        int next = 0;
        for (int y = 0; y < m.h; ++y)
            for (int x = 0; x < m.w; ++x) {
                const size_t i = size_t(y) * m.w + x;
                if (m.px[i] == bg || ids[i]) continue;
                ++next;
                area.push_back(0);
                rect.push_back(qimLabelRect{x, y, x, y});
                std::deque<std::pair<int, int>> q{{x, y}};
                ids[i] = next;
                while (!q.empty()) {
                    auto [cx, cy] = q.front();
                    q.pop_front();
                    ++area[next];
                    qimLabelRect &r = rect[next];
                    r.x0 = std::min(r.x0, cx), r.x1 = std::max(r.x1, cx);
                    r.y0 = std::min(r.y0, cy), r.y1 = std::max(r.y1, cy);
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            if (!dx && !dy) continue;
                            if (!conn8 && dx && dy) continue;
                            const int nx = cx + dx, ny = cy + dy;
                            if (nx < 0 || ny < 0 || nx >= m.w || ny >= m.h) continue;
                            const size_t j = size_t(ny) * m.w + nx;
                            if (m.px[j] == bg || ids[j]) continue;
                            ids[j] = next;
                            q.push_back({nx, ny});
                        }
                }
            }
    }
    int count() const { return int(area.size()) - 1; }
};

// Two-valued mask with runs of foreground (so the 8-pixel run path and the
// background blocks both occur) and isolated noise.
Mask randomMask(int w, int h, uint32_t seed, uint8_t fg = 255, uint8_t bg = 0) {
    std::mt19937 rng(seed);
    Mask m(w, h, bg);
    for (int y = 0; y < h; ++y) {
        int x = 0;
        while (x < w) {
            const int kind = rng() % 4;
            const int len = 1 + rng() % (kind == 0 ? 24 : 6);
            for (int i = 0; i < len && x < w; ++i, ++x)
                m.at(x, y) = kind == 0 || (kind == 1 && rng() % 3 == 0) ? fg : bg;
        }
    }
    return m;
}

std::unique_ptr<ZentuThreadPool> pool(int n) { return n ? std::make_unique<ZentuThreadPool>(n) : nullptr; }

struct Case {
    int w, h, threads;
};
const Case kCases[] = {{1, 37, 0}, {1, 37, 3}, {16, 20, 3}, {17, 9, 4}, {40, 45, 3}, {40, 2, 5},
                       {100, 64, 7}, {33, 100, 16}, {64, 1, 3}, {257, 50, 0}};

void expectFinal(const Flood &f, const Labels &lab, const Case &c) {
    for (size_t i = 0; i < lab.px.size(); ++i)
        ASSERT_EQ(lab.px[i], f.ids[i]) << "w " << c.w << " h " << c.h << " threads " << c.threads << " at "
                                       << i % c.w << "," << i / c.w;
}

TEST(BandLabelThreads, TwoPassMatchesFloodFill) {
    for (const Case &c : kCases)
        for (int conn : {4, 8})
            for (uint32_t seed = 1; seed <= 3; ++seed) {
                Mask m = randomMask(c.w, c.h, seed * 97 + c.w);
                Labels lab(c.w, c.h);
                ZImage s = m.img(), l = lab.img();
                auto p = pool(c.threads);
                ASSERT_EQ(qimTwoPassConnectivityLabeling(&s, &l, conn, p.get()), 0);
                expectFinal(Flood(m, 0, conn == 8), lab, c);
            }
}

// The map of a context turns its provisional labels into the final ids, and
// areas and rectangles are those of the regions.
void checkContext(const qimConnectivityCtx *ctx, const Mask &m, const Labels &lab, uint8_t bg, bool conn8,
                  bool rects, const Case &c) {
    const Flood f(m, bg, conn8);
    ASSERT_EQ(ctx->area[0], uint32_t(f.count() + 1));
    for (size_t i = 0; i < lab.px.size(); ++i)
        ASSERT_EQ(lab.px[i] ? ctx->labelMap[lab.px[i]] : 0, f.ids[i])
            << "w " << c.w << " h " << c.h << " threads " << c.threads << " at " << i % c.w << "," << i / c.w;
    for (int id = 1; id <= f.count(); ++id) {
        ASSERT_EQ(ctx->area[id], f.area[id]) << id;
        if (!rects) continue;
        EXPECT_EQ(ctx->rects[id].x0, f.rect[id].x0) << id;
        EXPECT_EQ(ctx->rects[id].y0, f.rect[id].y0) << id;
        EXPECT_EQ(ctx->rects[id].x1, f.rect[id].x1) << id;
        EXPECT_EQ(ctx->rects[id].y1, f.rect[id].y1) << id;
    }
}

TEST(BandLabelThreads, ContextEntriesMatchFloodFill) {
    qimConnectivityCtx *ctx = qimConnectivityInit();
    ASSERT_NE(ctx, nullptr);
    for (const Case &c : kCases) {
        auto p = pool(c.threads);
        for (uint32_t seed = 1; seed <= 2; ++seed) {
            Mask m = randomMask(c.w, c.h, seed * 31 + c.h);
            for (int conn : {4, 8}) {
                Labels lab(c.w, c.h);
                ZImage s = m.img(), l = lab.img();
                ASSERT_EQ(qimConnectivityFindLabel(&s, &l, conn, ctx, p.get()), 0);
                checkContext(ctx, m, lab, 0, conn == 8, false, c);
                ASSERT_EQ(qimConnectivityFindLabelAndRect(&s, &l, conn, 0, ctx, p.get()), 0);
                EXPECT_EQ(ctx->width, c.w);
                EXPECT_EQ(ctx->height, c.h);
                checkContext(ctx, m, lab, 0, conn == 8, true, c);
            }
            // Background 255: the zero regions are labelled.
            Mask inv = randomMask(c.w, c.h, seed * 7 + c.w, 0, 255);
            Labels lab(c.w, c.h);
            ZImage s = inv.img(), l = lab.img();
            ASSERT_EQ(qimConnectivityFindLabelAndRect(&s, &l, 4, 255, ctx, p.get()), 0);
            checkContext(ctx, inv, lab, 255, false, true, c);
        }
    }
    EXPECT_EQ(qimConnectivityUninit(ctx), 0);
}

TEST(BandLabelThreads, BandLayout) {
    qimConnectivityCtx *ctx = qimConnectivityInit();
    ASSERT_NE(ctx, nullptr);
    Mask m(20, 100, 255);
    Labels lab(20, 100);
    ZImage s = m.img(), l = lab.img();
    {
        ZentuThreadPool p(3);
        ASSERT_EQ(qimConnectivityFindLabel(&s, &l, 4, ctx, &p), 0);
    }
    ASSERT_EQ(ctx->numBands, 3);
    EXPECT_EQ(ctx->rowsPerBand, 33);
    const int R = 65536 / 3;
    EXPECT_EQ(ctx->bandRows[0], 33);
    EXPECT_EQ(ctx->bandRows[1], 33);
    EXPECT_EQ(ctx->bandRows[2], 34);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ctx->bandLabelStart[i], i * R);
        EXPECT_EQ(ctx->bandLabelEnd[i], i * R + 2);  // one label per band
    }
    EXPECT_EQ(ctx->area[0], 2u);  // the seams join the bands into one region
    EXPECT_EQ(ctx->area[1], 2000u);
    {
        ZentuThreadPool p(32);
        ASSERT_EQ(qimConnectivityFindLabel(&s, &l, 8, ctx, &p), 0);
        EXPECT_EQ(ctx->numBands, 16);
    }
    // Fewer rows than bands: the last band holds them all.
    Mask small = randomMask(30, 5, 9);
    Labels sl(30, 5), ref(30, 5);
    ZImage ss = small.img(), sll = sl.img(), rl = ref.img();
    {
        ZentuThreadPool p(8);
        ASSERT_EQ(qimTwoPassConnectivityLabeling(&ss, &sll, 8, &p), 0);
        ASSERT_EQ(qimConnectivityFindLabel(&ss, &rl, 8, ctx, &p), 0);
        EXPECT_EQ(ctx->bandRows[7], 5);
        EXPECT_EQ(ctx->bandRows[0], 0);
    }
    ASSERT_EQ(qimTwoPassConnectivityLabeling(&ss, &rl, 8, nullptr), 0);
    EXPECT_EQ(sl.px, ref.px);
    EXPECT_EQ(qimConnectivityUninit(ctx), 0);
}

// The context deletions read the map entry of each band's first label,
// which no band opens: it is 0 whatever the heap held before Init.
TEST(BandLabelThreads, MapEntriesOfUnopenedLabelsAreZero) {
#ifdef M_PERTURB
    mallopt(M_PERTURB, 0x5A);  // fresh blocks hold 0xA5 bytes
#endif
    qimConnectivityCtx *ctx = qimConnectivityInit();
#ifdef M_PERTURB
    mallopt(M_PERTURB, 0);
#endif
    ASSERT_NE(ctx, nullptr);
    Mask m = randomMask(40, 45, 5);
    Labels lab(40, 45);
    ZImage s = m.img(), l = lab.img();
    {
        ZentuThreadPool p(3);
        ASSERT_EQ(qimConnectivityFindLabel(&s, &l, 8, ctx, &p), 0);
    }
    ASSERT_EQ(ctx->numBands, 3);
    for (int i = 0; i < ctx->numBands; ++i) EXPECT_EQ(ctx->labelMap[ctx->bandLabelStart[i]], 0) << i;
    EXPECT_EQ(qimConnectivityDeleteSmallRegion(ctx, 3, 1), 0);
    for (int i = 0; i < ctx->numBands; ++i) EXPECT_EQ(ctx->labelMap[ctx->bandLabelStart[i]], 0) << i;
    qimConnectivityUninit(ctx);
}

// A label plane that starts at an odd address (rows are packed, so the
// plane's start decides) is labelled as an aligned one, by every entry.
TEST(BandLabelThreads, LabelPlaneAtAnOddAddress) {
    const ztest::OddLayout packedOdd{"odd plane", 0, 1};
    Mask m = randomMask(45, 38, 21);
    ZImage s = m.img();
    for (int threads : {0, 3}) {
        SCOPED_TRACE(threads);
        auto p = pool(threads);
        Labels ref(m.w, m.h);
        ztest::ByteLabels odd(m.w, m.h, packedOdd);
        ZImage lr = ref.img(), lo = odd.img();
        ASSERT_EQ(qimTwoPassConnectivityLabeling(&s, &lr, 8, p.get()), 0);
        ASSERT_EQ(qimTwoPassConnectivityLabeling(&s, &lo, 8, p.get()), 0);
        EXPECT_EQ(odd.samples(), ref.px);
        for (int bg : {-1, 0, 255}) {
            qimConnectivityCtx *a = qimConnectivityInit(), *b = qimConnectivityInit();
            ASSERT_TRUE(a && b);
            const int conn = bg == 0 ? 8 : 4;
            if (bg < 0) {
                ASSERT_EQ(qimConnectivityFindLabel(&s, &lr, conn, a, p.get()), 0);
                ASSERT_EQ(qimConnectivityFindLabel(&s, &lo, conn, b, p.get()), 0);
            } else {
                ASSERT_EQ(qimConnectivityFindLabelAndRect(&s, &lr, conn, bg, a, p.get()), 0);
                ASSERT_EQ(qimConnectivityFindLabelAndRect(&s, &lo, conn, bg, b, p.get()), 0);
            }
            EXPECT_EQ(odd.samples(), ref.px) << bg;
            ASSERT_EQ(b->area[0], a->area[0]);
            EXPECT_EQ(memcmp(b->area, a->area, 4 * size_t(a->area[0])), 0);
            EXPECT_EQ(memcmp(b->labelMap, a->labelMap, 2 * size_t(a->bandLabelEnd[a->numBands - 1])), 0);
            qimConnectivityUninit(a);
            qimConnectivityUninit(b);
        }
        EXPECT_TRUE(odd.guardsIntact());
    }
    // The aligned copy cannot be made: 5.
    ztest::ByteLabels odd(m.w, m.h, packedOdd);
    ZImage lo = odd.img();
    qim::setHeapFailAt(2);  // after the area and parent tables
    EXPECT_EQ(qimTwoPassConnectivityLabeling(&s, &lo, 4, nullptr), QIM_ERR_NULLPTR);
    qim::setHeapFailAt(-1);
}

TEST(BandLabel, AllZeroMask) {
    qimConnectivityCtx *ctx = qimConnectivityInit();
    Mask m(50, 30);
    Labels lab(50, 30);
    ZImage s = m.img(), l = lab.img();
    ASSERT_EQ(qimConnectivityFindLabelAndRect(&s, &l, 8, 0, ctx, nullptr), 0);
    EXPECT_EQ(ctx->area[0], 1u);
    for (uint16_t v : lab.px) ASSERT_EQ(v, 0);
    qimConnectivityUninit(ctx);
}

TEST(BandLabel, Validation) {
    qimConnectivityCtx *ctx = qimConnectivityInit();
    Mask m(40, 40);
    Labels lab(40, 40), small(40, 39);
    ZImage s = m.img(), l = lab.img(), ls = small.img();
    ZImage grayLabel = l, u16Src = s, noPlane = s;
    grayLabel.fmt = QIM_FMT_GRAY;
    u16Src.fmt = QIM_FMT_U16;
    u16Src.stride[0] = 80;  // a valid record: the format alone is refused
    noPlane.data[0] = nullptr;
    EXPECT_EQ(qimConnectivityFindLabelAndRect(&s, &l, 8, 255, ctx, nullptr), QIM_ERR_UNSUPPORTED);
    EXPECT_EQ(qimConnectivityFindLabelAndRect(&s, &l, 4, 128, ctx, nullptr), QIM_ERR_UNSUPPORTED);
    EXPECT_EQ(qimConnectivityFindLabelAndRect(&s, &l, 4, 0x10000 | 255, ctx, nullptr), 0);
    EXPECT_EQ(qimConnectivityFindLabelAndRect(&s, &l, 6, 0, ctx, nullptr), QIM_ERR_UNSUPPORTED);
    EXPECT_EQ(qimConnectivityFindLabel(&s, &l, 6, ctx, nullptr), QIM_ERR_UNSUPPORTED);
    EXPECT_EQ(qimTwoPassConnectivityLabeling(&s, &l, 6, nullptr), QIM_ERR_UNSUPPORTED);
    EXPECT_EQ(qimTwoPassConnectivityLabeling(&s, &l, 0x104, nullptr), 0);
    EXPECT_EQ(qimConnectivityFindLabel(&s, &l, 4, nullptr, nullptr), QIM_ERR_PARAM);
    EXPECT_EQ(qimConnectivityFindLabel(&s, &grayLabel, 4, ctx, nullptr), QIM_ERR_UNSUPPORTED);
    EXPECT_EQ(qimTwoPassConnectivityLabeling(&u16Src, &l, 4, nullptr), QIM_ERR_UNSUPPORTED);
    EXPECT_EQ(qimTwoPassConnectivityLabeling(&s, &ls, 4, nullptr), QIM_ERR_PARAM);

    ztest::LogCapture cap;
    EXPECT_EQ(qimTwoPassConnectivityLabeling(nullptr, &l, 4, nullptr), QIM_ERR_PARAM);
    EXPECT_EQ(qimConnectivityFindLabel(&s, nullptr, 4, ctx, nullptr), QIM_ERR_PARAM);
    EXPECT_EQ(qimConnectivityFindLabelAndRect(&noPlane, &l, 4, 0, ctx, nullptr), QIM_ERR_PARAM);
    const auto t = cap.texts();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0], "././../../src/imgproc/qim_labeling.cpp 4527 ret=3\n");
    EXPECT_EQ(t[1], "././../../src/imgproc/qim_labeling.cpp 4557 ret=3\n");
    EXPECT_EQ(t[2], "././../../src/imgproc/qim_labeling.cpp 4690 ret=3\n");
    EXPECT_EQ(qimConnectivityUninit(nullptr), QIM_ERR_PARAM);
    qimConnectivityUninit(ctx);
}

// More isolated pixels than a band's label range: refused, nothing written
// outside the range, and the context holds no regions.
TEST(BandLabelThreads, TooManyRegions) {
    Mask m(520, 520);
    for (int y = 0; y < m.h; y += 2)
        for (int x = 0; x < m.w; x += 2) m.at(x, y) = 255;  // 67600 regions
    Labels lab(m.w, m.h);
    ZImage s = m.img(), l = lab.img();
    EXPECT_EQ(qimTwoPassConnectivityLabeling(&s, &l, 8, nullptr), QIM_ERR_UNSUPPORTED);
    qimConnectivityCtx *ctx = qimConnectivityInit();
    {
        ZentuThreadPool p(2);
        EXPECT_EQ(qimConnectivityFindLabelAndRect(&s, &l, 4, 0, ctx, &p), QIM_ERR_UNSUPPORTED);
    }
    EXPECT_EQ(ctx->area[0], 0u);
    EXPECT_EQ(ctx->bandRows, nullptr);
    EXPECT_EQ(ctx->numBands, 0);
    qimConnectivityUninit(ctx);
}

// Seam merges on their own: diagonal contacts across a seam join only with
// connectivity 8, and the last column never reads the own row as up-right.
TEST(BandLabel, SeamMerge) {
    for (bool conn8 : {false, true}) {
        // Row above: labels 1 at x=0 and 2 at x=3; own row: 5 at x=1, 6 at x=4.
        std::vector<uint16_t> lab = {1, 0, 0, 2, 0, 0, 5, 0, 0, 6};
        std::vector<uint16_t> parent(16);
        for (int i = 0; i < 16; ++i) parent[i] = uint16_t(i);
        if (conn8)
            qimConnectivityMergeBandSeam8(lab.data() + 5, 5, parent.data());
        else
            qimConnectivityMergeBandSeam4(lab.data() + 5, 5, parent.data());
        EXPECT_EQ(parent[5] == 1, conn8);
        EXPECT_EQ(parent[6] == 2, conn8);
        EXPECT_NE(parent[6], 5);
    }
}

// Failed allocations and a pool that cannot take the tasks: 5 (null from
// Init), nothing left allocated, and a context that holds no regions.
TEST(BandLabelThreads, AllocationAndPoolFailures) {
    for (long k = 0; k < 4; ++k) {
        qim::setHeapFailAt(k);
        EXPECT_EQ(qimConnectivityInit(), nullptr) << k;
    }
    qim::setHeapFailAt(-1);
    Mask m = randomMask(48, 30, 3);
    Labels lab(48, 30);
    ZImage s = m.img(), l = lab.img();
    for (long k = 0; k < 2; ++k) {
        qim::setHeapFailAt(k);
        EXPECT_EQ(qimTwoPassConnectivityLabeling(&s, &l, 4, nullptr), QIM_ERR_NULLPTR) << k;
    }
    qimConnectivityCtx *ctx = qimConnectivityInit();
    ASSERT_NE(ctx, nullptr);
    for (long k = 0; k < 3; ++k) {
        qim::setHeapFailAt(k);
        EXPECT_EQ(qimConnectivityFindLabel(&s, &l, 8, ctx, nullptr), QIM_ERR_NULLPTR) << k;
        EXPECT_EQ(ctx->bandRows, nullptr);
        EXPECT_EQ(ctx->area[0], 0u);
    }
    qim::setHeapFailAt(-1);
    {
        ZentuThreadPool p(3);
        qim::threadPoolTestFailReserve(0);
        EXPECT_EQ(qimTwoPassConnectivityLabeling(&s, &l, 8, &p), QIM_ERR_NULLPTR);
        qim::threadPoolTestFailReserve(0);
        EXPECT_EQ(qimConnectivityFindLabelAndRect(&s, &l, 4, 0, ctx, &p), QIM_ERR_NULLPTR);
        EXPECT_EQ(ctx->bandRows, nullptr);
        qim::threadPoolTestFailSubmit(1);
        EXPECT_EQ(qimConnectivityFindLabel(&s, &l, 4, ctx, &p), QIM_ERR_NULLPTR);
        EXPECT_EQ(ctx->area[0], 0u);
        qim::threadPoolTestReset();
        // Relabelling that cannot reserve its tasks keeps the layout, so it
        // can be called again.
        ASSERT_EQ(qimConnectivityFindLabel(&s, &l, 4, ctx, &p), 0);
        qim::threadPoolTestFailReserve(0);
        EXPECT_EQ(qimConnectivityRelabeling(&l, ctx, &p), QIM_ERR_NULLPTR);
        qim::threadPoolTestReset();
        EXPECT_EQ(qimConnectivityRelabeling(&l, ctx, &p), 0);
    }
    Labels ref(48, 30);
    ZImage r = ref.img();
    ASSERT_EQ(qimTwoPassConnectivityLabeling(&s, &r, 4, nullptr), 0);
    EXPECT_EQ(lab.px, ref.px);
    qimConnectivityUninit(ctx);
}

}  // namespace
