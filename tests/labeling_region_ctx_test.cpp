// Region operations on a labelling context: deletions by area with and
// without the border test, relabelling and mask refinement against a flood
// fill, with and without a pool, and their argument checks.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <random>
#include <vector>

#include "support/byte_labels.h"
#include "support/log_capture.h"
#include "zentu/qim_labeling.h"
#include "zentu/zentu_thread_pool.h"

namespace {

struct Images {
    int w, h;
    std::vector<uint8_t> mask;
    std::vector<uint16_t> lab;
    Images(int w_, int h_, uint8_t v) : w(w_), h(h_), mask(size_t(w_) * h_, v), lab(size_t(w_) * h_, 0) {}
    void rect(int x0, int y0, int x1, int y1, uint8_t v) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) mask[size_t(y) * w + x] = v;
    }
    ZImage img8() {
        ZImage z{};
        z.fmt = QIM_FMT_GRAY, z.w = w, z.h = h, z.data[0] = mask.data(), z.stride[0] = w;
        return z;
    }
    ZImage img16() {
        ZImage z{};
        z.fmt = QIM_FMT_U16, z.w = w, z.h = h, z.data[0] = reinterpret_cast<uint8_t *>(lab.data());
        z.stride[0] = 2 * w;
        return z;
    }
};

// 4-connected regions of pixels != bg: id per pixel, area and border contact
// per id (ids in raster order of first pixel).
struct Regions {
    std::vector<int> ids;
    std::vector<int> area{0};
    std::vector<bool> border{false};
    Regions(const Images &im, uint8_t bg) : ids(im.mask.size(), 0) {
        for (size_t s = 0; s < ids.size(); ++s) {
            if (im.mask[s] == bg || ids[s]) continue;
            const int id = int(area.size());
            area.push_back(0);
            border.push_back(false);
            std::deque<size_t> q{s};
            ids[s] = id;
            while (!q.empty()) {
                const size_t i = q.front();
                q.pop_front();
                const int x = int(i % im.w), y = int(i / im.w);
                ++area[id];
                if (x == 0 || y == 0 || x == im.w - 1 || y == im.h - 1) border[id] = true;
                const int nb[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
                for (auto &n : nb) {
                    if (n[0] < 0 || n[1] < 0 || n[0] >= im.w || n[1] >= im.h) continue;
                    const size_t j = size_t(n[1]) * im.w + n[0];
                    if (im.mask[j] == bg || ids[j]) continue;
                    ids[j] = id;
                    q.push_back(j);
                }
            }
        }
    }
};

Images randomImages(int w, int h, uint32_t seed) {
    std::mt19937 rng(seed);
    Images im(w, h, 255);
    for (auto &v : im.mask) v = rng() % 3 == 0 ? 0 : 255;
    return im;
}

struct Ctx {
    qimConnectivityCtx *p = qimConnectivityInit();
    ~Ctx() { qimConnectivityUninit(p); }
};

TEST(RegionCtxThreads, FillSmallHolesAndRelabel) {
    for (int threads : {0, 3, 5}) {
        std::unique_ptr<ZentuThreadPool> pool;
        if (threads) pool = std::make_unique<ZentuThreadPool>(threads);
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            Images im = randomImages(45, 38, seed);
            const Images before = im;
            const Regions ref(before, 255);
            const int limit = 4;
            Ctx ctx;
            ZImage m = im.img8(), l = im.img16();
            ASSERT_EQ(qimConnectivityFindLabelAndRect(&m, &l, 4, 255, ctx.p, pool.get()), 0);
            ASSERT_EQ(qimConnectivityDeleteSmallRegion(ctx.p, limit, 0), 0);
            ASSERT_EQ(qimConnectivityRefineOrgImg(&l, &m, 255, ctx.p, pool.get()), 0);
            for (size_t i = 0; i < im.mask.size(); ++i) {
                const int id = ref.ids[i];
                const bool filled = id && ref.area[id] < limit && !ref.border[id];
                ASSERT_EQ(im.mask[i], filled ? 255 : before.mask[i]) << threads << " " << i;
            }
            EXPECT_EQ(ctx.p->bandRows, nullptr);

            // Relabel: deleted regions 0, the others keep their ids.
            im = before;
            m = im.img8(), l = im.img16();
            ASSERT_EQ(qimConnectivityFindLabelAndRect(&m, &l, 4, 255, ctx.p, pool.get()), 0);
            ASSERT_EQ(qimConnectivityDeleteBigRegion(ctx.p, 6, 1), 0);
            ASSERT_EQ(qimConnectivityDeleteSmallRegion(ctx.p, 2, 0), 0);
            ASSERT_EQ(qimConnectivityRelabeling(&l, ctx.p, pool.get()), 0);
            for (size_t i = 0; i < im.lab.size(); ++i) {
                const int id = ref.ids[i];
                const bool gone = id && (ref.area[id] > 6 || (ref.area[id] < 2 && !ref.border[id]));
                ASSERT_EQ(im.lab[i], gone ? 0 : id) << threads << " " << i;
            }
            // The layout is gone: a second pass rewrites nothing.
            const std::vector<uint16_t> done = im.lab;
            EXPECT_EQ(qimConnectivityRelabeling(&l, ctx.p, pool.get()), 0);
            EXPECT_EQ(qimConnectivityRefineOrgImg(&l, &m, 0, ctx.p, pool.get()), 0);
            EXPECT_EQ(im.lab, done);
        }
    }
}

// Relabelling and refinement of a label plane that starts at an odd
// address (rows are packed) give the results of an aligned one.
TEST(RegionCtxThreads, LabelPlaneAtAnOddAddress) {
    const ztest::OddLayout packedOdd{"odd plane", 0, 1};
    for (int threads : {0, 3}) {
        SCOPED_TRACE(threads);
        std::unique_ptr<ZentuThreadPool> pool;
        if (threads) pool = std::make_unique<ZentuThreadPool>(threads);
        const Images before = randomImages(45, 38, 7);
        for (bool refine : {false, true}) {
            Images a = before, b = before;
            ztest::ByteLabels odd(b.w, b.h, packedOdd);
            Ctx ca, cb;
            ZImage ma = a.img8(), la = a.img16(), mb = b.img8(), lb = b.img16();
            ASSERT_EQ(qimConnectivityFindLabelAndRect(&ma, &la, 4, 255, ca.p, pool.get()), 0);
            ASSERT_EQ(qimConnectivityFindLabelAndRect(&mb, &lb, 4, 255, cb.p, pool.get()), 0);
            // The provisional labels move to the odd plane.
            for (int y = 0; y < b.h; ++y)
                for (int x = 0; x < b.w; ++x) odd.set(x, y, b.lab[size_t(y) * b.w + x]);
            lb = odd.img();
            ASSERT_EQ(qimConnectivityDeleteSmallRegion(ca.p, 4, 0), 0);
            ASSERT_EQ(qimConnectivityDeleteSmallRegion(cb.p, 4, 0), 0);
            if (refine) {
                ASSERT_EQ(qimConnectivityRefineOrgImg(&la, &ma, 255, ca.p, pool.get()), 0);
                ASSERT_EQ(qimConnectivityRefineOrgImg(&lb, &mb, 255, cb.p, pool.get()), 0);
                EXPECT_NE(a.mask, before.mask);
            } else {
                ASSERT_EQ(qimConnectivityRelabeling(&la, ca.p, pool.get()), 0);
                ASSERT_EQ(qimConnectivityRelabeling(&lb, cb.p, pool.get()), 0);
            }
            EXPECT_EQ(b.mask, a.mask);
            EXPECT_EQ(odd.samples(), a.lab);
            EXPECT_TRUE(odd.guardsIntact());
        }
    }
}

TEST(RegionCtx, BorderFlagAndExactLimit) {
    Images im(40, 30, 0);
    im.rect(37, 10, 39, 10, 255);  // area 3, reaches the right column
    im.rect(10, 10, 12, 12, 255);  // area 9, inside
    im.rect(20, 20, 23, 20, 255);  // area 4, inside
    for (int border : {0, 1}) {
        Images t = im;
        Ctx ctx;
        ZImage m = t.img8(), l = t.img16();
        ASSERT_EQ(qimConnectivityFindLabelAndRect(&m, &l, 8, 0, ctx.p, nullptr), 0);
        ASSERT_EQ(ctx.p->area[0], 4u);
        ASSERT_EQ(qimConnectivityDeleteSmallRegion(ctx.p, 4, border), 0);  // 4 survives
        ASSERT_EQ(qimConnectivityDeleteBigRegion(ctx.p, 9, border), 0);    // 9 survives
        ASSERT_EQ(qimConnectivityRefineOrgImg(&l, &m, 0, ctx.p, nullptr), 0);
        EXPECT_EQ(t.mask[10 * 40 + 38], border ? 0 : 255);
        EXPECT_EQ(t.mask[11 * 40 + 11], 255);
        EXPECT_EQ(t.mask[20 * 40 + 21], 255);
    }
    // A limit below every area deletes everything big; negative deletes
    // nothing big and everything small.
    Images t = im;
    Ctx ctx;
    ZImage m = t.img8(), l = t.img16();
    ASSERT_EQ(qimConnectivityFindLabel(&m, &l, 4, ctx.p, nullptr), 0);
    ASSERT_EQ(qimConnectivityDeleteBigRegion(ctx.p, -1, 1), 0);
    ASSERT_EQ(qimConnectivityDeleteSmallRegion(ctx.p, -1, 1), 0);
    ASSERT_EQ(qimConnectivityRelabeling(&l, ctx.p, nullptr), 0);
    for (uint16_t v : t.lab) ASSERT_EQ(v, 0);
}

TEST(RegionCtx, Arguments) {
    Images im(32, 32, 0);
    im.rect(3, 3, 5, 5, 255);
    Ctx ctx;
    ZImage m = im.img8(), l = im.img16();
    // A context never labelled holds no regions.
    EXPECT_EQ(qimConnectivityDeleteSmallRegion(ctx.p, 100, 1), 0);
    EXPECT_EQ(qimConnectivityDeleteBigRegion(nullptr, 1, 1), QIM_ERR_PARAM);
    EXPECT_EQ(qimConnectivityDeleteSmallRegion(nullptr, 1, 1), QIM_ERR_PARAM);
    ASSERT_EQ(qimConnectivityFindLabel(&m, &l, 4, ctx.p, nullptr), 0);
    ASSERT_EQ(qimConnectivityDeleteSmallRegion(ctx.p, 100, 1), 0);
    const std::vector<uint8_t> before = im.mask;
    ZImage small = m, grayLabel = l;
    small.h = 31;
    grayLabel.fmt = QIM_FMT_GRAY;
    EXPECT_EQ(qimConnectivityRefineOrgImg(&l, &m, 128, ctx.p, nullptr), QIM_ERR_PARAM);
    EXPECT_EQ(qimConnectivityRefineOrgImg(&l, &small, 0, ctx.p, nullptr), QIM_ERR_PARAM);
    EXPECT_EQ(qimConnectivityRefineOrgImg(&l, &l, 0, ctx.p, nullptr), QIM_ERR_PARAM);
    EXPECT_EQ(qimConnectivityRefineOrgImg(&l, &m, 0, nullptr, nullptr), QIM_ERR_PARAM);
    EXPECT_EQ(qimConnectivityRefineOrgImg(nullptr, &m, 0, ctx.p, nullptr), QIM_ERR_PARAM);
    EXPECT_EQ(qimConnectivityRefineOrgImg(&grayLabel, &m, 0, ctx.p, nullptr), QIM_ERR_PARAM);
    EXPECT_EQ(im.mask, before);
    EXPECT_EQ(qimConnectivityRelabeling(&l, nullptr, nullptr), QIM_ERR_PARAM);
    ZImage shortLabel = l;
    shortLabel.h = 16;  // the bands of the labelling reach past it
    EXPECT_EQ(qimConnectivityRelabeling(&shortLabel, ctx.p, nullptr), QIM_ERR_PARAM);
    ztest::LogCapture cap;
    EXPECT_EQ(qimConnectivityRelabeling(nullptr, ctx.p, nullptr), QIM_ERR_PARAM);
    ASSERT_EQ(cap.texts().size(), 1u);
    EXPECT_EQ(cap.texts()[0], "././../../src/imgproc/qim_labeling.cpp 4914 ret=3\n");
    EXPECT_EQ(qimConnectivityRefineOrgImg(&l, &m, 0, ctx.p, nullptr), 0);
    EXPECT_EQ(im.mask[4 * 32 + 4], 0);
}

}  // namespace
