// The vector passes of the 8-bit gray bilinear resizes (horizontal gathers by
// window lookup, vertical blends 32 a step) against scalar references written
// from the formulas, and the three gray entries that use them (first
// generation, second generation, the context members) against whole-image
// models at general ratios, in bands and with padded rows.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include "qimBase/qim_resize_kernels.h"
#include "resize_test_util.h"
#include "zentu/qim_resize.h"
#include "zentu/qim_resize_v1.h"

namespace {

using P8 = rt::Plane<uint8_t>;

struct Table {
    std::vector<uint16_t> x0, x1, w;
};

Table tableOf(int srcW, int dstW) {
    Table t;
    for (int i = 0; i < dstW; ++i) {
        const rt::Tap tap = rt::tapOf(srcW, dstW, i);
        t.x0.push_back(uint16_t(tap.i0));
        t.x1.push_back(uint16_t(tap.i1));
        t.w.push_back(uint16_t(tap.w));
    }
    return t;
}

uint16_t hRef(const uint8_t *row, const Table &t, int x) {
    return uint16_t((256 - t.w[x]) * row[t.x0[x]] + t.w[x] * row[t.x1[x]]);
}

// Source widths for a destination width at ratios from steep reductions
// (beyond what a window holds) to enlargements.
std::vector<int> sourceWidths(int dstW) {
    std::vector<int> v;
    for (double r : {0.13, 0.26, 0.5, 0.9, 1.0, 1.3, 1.9, 2.5, 3.3, 3.9, 4.5, 6.0, 7.5, 9.0})
        v.push_back(std::max(1, int(dstW * r + 0.5)));
    for (int s : {1, 2, 5, 15, 16, 17, 31, 33, 63, 64, 65}) v.push_back(s);
    return v;
}

// ---- horizontal pass ------------------------------------------------------------

// Every shape of gather, including the windows moved back at the end of the
// row, equals the formula; the source row is a heap block of exactly its
// bytes, so a load past it is an error under the address sanitizer.
TEST(ResizeGather, HorizontalPassMatchesFormulaForEveryShape) {
    std::mt19937 rng(2201);
    std::set<std::pair<int, int>> shapes;
    for (int dstW : {8, 9, 15, 16, 17, 23, 31, 32, 33, 47, 63, 64, 65, 100, 257, 1000}) {
        for (int srcW : sourceWidths(dstW)) {
            Table t = tableOf(srcW, dstW);
            const qim::GatherShape shape = qim::gatherShape(t.x0.data(), t.x1.data(), dstW, srcW);
            shapes.insert({shape.block, shape.regs});
            auto row = std::make_unique<uint8_t[]>(size_t(srcW));
            for (int i = 0; i < srcW; ++i) row[i] = uint8_t(rng());
            std::vector<uint16_t> out(size_t(dstW) + 8, 0xBEEF);
            // The table's own weights, then any weights 0..256 on the same
            // columns (the lanes keep the sum modulo 2^16 as the scalar form).
            for (int pass = 0; pass < 2; ++pass) {
                if (pass == 1)
                    for (auto &w : t.w) w = uint16_t(rng() % 257);
                qimResizeBilinearHRowQ8(row.get(), out.data(), dstW, t.x0.data(), t.x1.data(), t.w.data(), shape);
                for (int x = 0; x < dstW; ++x)
                    ASSERT_EQ(out[x], hRef(row.get(), t, x))
                        << srcW << " -> " << dstW << " column " << x << " block " << shape.block << " regs "
                        << shape.regs << " pass " << pass;
                for (size_t x = size_t(dstW); x < out.size(); ++x) ASSERT_EQ(out[x], 0xBEEF);
            }
        }
    }
    for (int block : {8, 16})
        for (int regs = 1; regs <= 4; ++regs) EXPECT_TRUE(shapes.count({block, regs})) << block << " " << regs;
    EXPECT_TRUE(shapes.count({0, 0}));
}

TEST(ResizeGather, ShapeFollowsTheSpanOfABlock) {
    struct Case {
        int srcW, dstW, block, regs;
    } cases[] = {
        {1000, 3840, 16, 1},  // 16 outputs over 5 columns
        {1000, 1300, 16, 1},  {4000, 2800, 16, 2}, {4000, 1800, 16, 3}, {4000, 1200, 16, 4},
        {4000, 880, 8, 3},    // 16 outputs would span 74 columns
        {4000, 400, 0, 0},    // 8 outputs span 71: one sample at a time
        {15, 40, 0, 0},       // a row shorter than one register
        {20, 7, 0, 0},        // fewer outputs than a block
    };
    for (const Case &c : cases) {
        const Table t = tableOf(c.srcW, c.dstW);
        const qim::GatherShape g = qim::gatherShape(t.x0.data(), t.x1.data(), c.dstW, c.srcW);
        EXPECT_EQ(g.block, c.block) << c.srcW << " -> " << c.dstW;
        EXPECT_EQ(g.regs, c.regs) << c.srcW << " -> " << c.dstW;
    }
    // A limit below the window a block needs leaves the per-sample form.
    const Table t = tableOf(40, 32);
    EXPECT_EQ(qim::gatherShape(t.x0.data(), t.x1.data(), 32, 40).regs, 2);
    EXPECT_EQ(qim::gatherShape(t.x0.data(), t.x1.data(), 32, 31).block, 8);
}

// ---- vertical blends -------------------------------------------------------------

TEST(ResizeGather, VerticalBlendsMatchFormula) {
    std::mt19937 rng(2202);
    std::vector<int> widths;
    for (int n = 1; n <= 100; ++n) widths.push_back(n);
    for (int n : {127, 128, 129, 255, 256, 257, 1000, 3840}) widths.push_back(n);
    for (int n : widths) {
        std::vector<uint16_t> top(static_cast<size_t>(n)), bottom(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) top[i] = uint16_t(rng()), bottom[i] = uint16_t(rng());
        for (int trial = 0; trial < 3; ++trial) {
            const uint32_t w = trial == 0 ? 0 : trial == 1 ? 255 : uint32_t(rng() % 256);
            std::vector<uint8_t> gray(size_t(n) + 16, 0x5A), typed(size_t(n) + 16, 0x5A);
            qimResizeBilinearVRowGray(top.data(), bottom.data(), gray.data(), n, w);
            qimResizeTypedVRowU8(top.data(), bottom.data(), typed.data(), uint32_t(n), int32_t(w));
            for (int i = 0; i < n; ++i) {
                const uint32_t a = top[i], b = bottom[i];
                const uint32_t g = (a * (256 - w) + b * w) >> 16;
                ASSERT_EQ(gray[i], uint8_t(g > 255 ? 255 : g)) << n << " " << i << " w " << w;
                ASSERT_EQ(typed[i], uint8_t((256 * a + w * (b - a) + 32768u) >> 16)) << n << " " << i << " w " << w;
            }
            for (size_t i = size_t(n); i < gray.size(); ++i) ASSERT_TRUE(gray[i] == 0x5A && typed[i] == 0x5A);
        }
    }
}

// ---- whole images -------------------------------------------------------------

// The bilinear value of destination pixel (x, y): the 8.8 sums of the two
// source rows, blended with the row weight; Round adds the half of the
// second generation.
template <bool Round>
P8 model(const P8 &s, int dw, int dh) {
    P8 d(dw, dh, 1, 7);
    for (int y = 0; y < dh; ++y) {
        const rt::Tap ty = rt::tapOf(s.h, dh, y);
        for (int x = 0; x < dw; ++x) {
            const rt::Tap tx = rt::tapOf(s.w, dw, x);
            auto H = [&](int r) { return uint32_t((256 - tx.w) * s.at(r, tx.i0) + tx.w * s.at(r, tx.i1)); };
            const uint32_t v = H(ty.i0) * uint32_t(256 - ty.w) + H(ty.i1) * uint32_t(ty.w) + (Round ? 32768u : 0u);
            d.at(y, x) = uint8_t(v >> 16);
        }
    }
    return d;
}

enum class Road { First, Second, Context };

int32_t resize(Road road, P8 &s, P8 &d, int start, int end) {
    ZImage zs = rt::grayView(s), zd = rt::grayView(d);
    switch (road) {
    case Road::First: return qimResizeRows(&zs, &zd, QIM_RESIZE_BILINEAR, start, end);
    case Road::Second: return qimResizeRowsV1(&zs, &zd, QIM_RESIZE_BILINEAR, start, end, nullptr);
    case Road::Context: return qimResizeu8Bilinear(&zs, &zd, start, end);
    }
    return -1;
}

// General ratios of every gather shape, on padded rows: each road equals its
// model over the whole image and over random bands (even bands for the first
// generation, which works on row pairs), and writes nothing beside its pixels.
TEST(ResizeGather, GrayRoadsMatchModelsWholeAndInBands) {
    std::mt19937 rng(2203);
    std::vector<std::pair<std::pair<int, int>, std::pair<int, int>>> sizes = {
        {{100, 60}, {333, 170}}, {{257, 33}, {64, 20}},  {{64, 8}, {1000, 30}},  {{1000, 20}, {33, 7}},
        {{37, 23}, {61, 40}},    {{640, 48}, {97, 50}},  {{999, 10}, {100, 9}},  {{31, 9}, {127, 30}},
        {{400, 30}, {120, 9}},   {{250, 20}, {960, 77}}, {{250, 20}, {1008, 81}}, {{1000, 12}, {280, 8}},
    };
    for (int i = 0; i < 30; ++i) {
        const int sw = 17 + int(rng() % 600), dw = 17 + int(rng() % 600);
        sizes.push_back({{sw, 3 + int(rng() % 20)}, {dw, 3 + int(rng() % 20)}});
    }
    for (const auto &[sz, dz] : sizes) {
        // Exact factors on both axes take other kernels.
        bool exact = false;
        for (int f : {2, 4})
            exact = exact || (dz.first == f * sz.first && dz.second == f * sz.second) ||
                    (sz.first == f * dz.first && sz.second == f * dz.second);
        if (exact) continue;
        P8 s(sz.first, sz.second, 1, 3 + int(rng() % 9));
        s.fillRandom(rng);
        const P8 first = model<false>(s, dz.first, dz.second), second = model<true>(s, dz.first, dz.second);
        for (Road road : {Road::First, Road::Second, Road::Context}) {
            const P8 &want = road == Road::First ? first : second;
            P8 whole(dz.first, dz.second, 1, 1 + int(rng() % 9));
            ASSERT_EQ(resize(road, s, whole, 0, whole.h), QIM_OK);
            ASSERT_TRUE(rt::samePixels(whole, want)) << sz.first << "x" << sz.second << " -> " << dz.first << "x"
                                                     << dz.second << " road " << int(road);
            ASSERT_TRUE(whole.guardsIntact());
            P8 banded(dz.first, dz.second, 1, 5);
            const int grid = road == Road::First ? 2 : 1;
            for (auto [a, b] : rt::randomBands(banded.h, grid, rng)) {
                if (a == b) continue;
                // The first generation takes bands of two rows or more: a last
                // single row goes with the row before it.
                if (road == Road::First && b - a == 1) --a;
                ASSERT_EQ(resize(road, s, banded, a, b), QIM_OK) << a << " " << b;
            }
            ASSERT_TRUE(rt::samePixels(banded, want)) << "bands, road " << int(road);
            ASSERT_TRUE(banded.guardsIntact());
        }
    }
}

// A packed source of exactly its bytes (no pitch padding, nothing after the
// last row): the windows at the end of the last row stay inside the image.
TEST(ResizeGather, PackedSourceIsNotReadPastItsLastByte) {
    std::mt19937 rng(2204);
    for (auto [sw, sh, dw, dh] : {std::array<int, 4>{300, 7, 1111, 20}, {300, 7, 90, 5}, {2000, 9, 300, 4},
                                   {64, 5, 129, 11}, {33, 4, 17, 3}}) {
        std::vector<uint8_t> bytes(size_t(sw) * sh);
        for (auto &b : bytes) b = uint8_t(rng());
        ZImage zs{};
        zs.fmt = QIM_FMT_GRAY;
        zs.w = sw;
        zs.h = sh;
        zs.stride[0] = sw;
        zs.data[0] = bytes.data();
        P8 copy(sw, sh);
        for (int y = 0; y < sh; ++y) std::memcpy(copy.row(y), bytes.data() + size_t(y) * sw, size_t(sw));
        for (Road road : {Road::First, Road::Second, Road::Context}) {
            P8 d(dw, dh);
            ZImage zd = rt::grayView(d);
            const int32_t r = road == Road::First    ? qimResize(&zs, &zd, QIM_RESIZE_BILINEAR)
                              : road == Road::Second ? qimResizeV1(&zs, &zd, QIM_RESIZE_BILINEAR, nullptr)
                                                     : qimResizeu8Bilinear(&zs, &zd, 0, dh);
            ASSERT_EQ(r, QIM_OK);
            ASSERT_TRUE(rt::samePixels(d, road == Road::First ? model<false>(copy, dw, dh) : model<true>(copy, dw, dh)))
                << sw << " -> " << dw << " road " << int(road);
        }
    }
}

}  // namespace
