// Area resize of GRAY images: the three paths against models written from
// their formulas, bands, refusals and allocation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "imgproc/qim_resize_area_internal.h"
#include "qimBase/qim_heap_hooks.h"
#include "support/log_capture.h"
#include "zentu/qim_resize_area.h"

namespace {

constexpr uint8_t kGuard = 0xA5;

// A GRAY image with a padded stride; bytes outside the image hold kGuard.
struct Gray {
    std::vector<uint8_t> bytes;
    ZImage img{};
    Gray(int32_t w, int32_t h, int32_t pad = 3, uint32_t fmt = QIM_FMT_GRAY) {
        const int32_t stride = w + pad;
        bytes.assign(static_cast<size_t>(stride) * h, kGuard);
        img.fmt = fmt;
        img.w = w;
        img.h = h;
        img.data[0] = bytes.data();
        img.stride[0] = stride;
    }
    uint8_t &at(int32_t x, int32_t y) { return bytes[static_cast<size_t>(y) * img.stride[0] + x]; }
    uint8_t at(int32_t x, int32_t y) const { return bytes[static_cast<size_t>(y) * img.stride[0] + x]; }
    void fillRandom(uint32_t seed) {
        std::mt19937 rng(seed);
        for (int32_t y = 0; y < img.h; ++y)
            for (int32_t x = 0; x < img.w; ++x) at(x, y) = static_cast<uint8_t>(rng());
    }
    bool rowIsGuard(int32_t y) const {
        for (int32_t x = 0; x < img.w; ++x)
            if (at(x, y) != kGuard) return false;
        return true;
    }
    bool paddingIntact() const {
        for (int32_t y = 0; y < img.h; ++y)
            for (int32_t x = img.w; x < img.stride[0]; ++x)
                if (at(x, y) != kGuard) return false;
        return true;
    }
};

// ---- models written from the formulas

uint8_t integerModel(const Gray &s, int kx, int ky, int dx, int dy) {
    uint64_t sum = 0;
    for (int m = 0; m < ky; ++m)
        for (int k = 0; k < kx; ++k) sum += s.at(dx * kx + k, dy * ky + m);
    const float f = 1.0f / static_cast<float>(kx * ky);
    return static_cast<uint8_t>(std::min(255, static_cast<int>(static_cast<float>(sum) * f + 0.5f)));
}

struct Entry {
    int s, d;
    float w;
};

std::vector<Entry> tableModel(int srcLen, int dstLen, double scale) {
    std::vector<Entry> t;
    for (int d = 0; d < dstLen; ++d) {
        double a = d * scale, b = a + scale, cw = std::min(scale, srcLen - a);
        int s2 = std::min(static_cast<int>(b), srcLen - 1), s1 = std::min(static_cast<int>(a) + 1, s2);
        if (s1 - a > 1e-3) t.push_back({s1 - 1, d, static_cast<float>((s1 - a) / cw)});
        for (int s = s1; s < s2; ++s) t.push_back({s, d, static_cast<float>(1.0 / cw)});
        if (b - s2 > 1e-3) t.push_back({s2, d, static_cast<float>(std::min(std::min(b - s2, 1.0), cw) / cw)});
    }
    return t;
}

std::vector<uint8_t> fractionalModel(const Gray &s, int dw, int dh) {
    const double sx = 1.0 / (static_cast<double>(dw) / s.img.w), sy = 1.0 / (static_cast<double>(dh) / s.img.h);
    auto xt = tableModel(s.img.w, dw, sx), yt = tableModel(s.img.h, dh, sy);
    std::vector<uint8_t> out(static_cast<size_t>(dw) * dh);
    std::vector<float> acc(dw), rs(dw);
    int prev = -1;
    auto emit = [&](int dy) {
        for (int x = 0; x < dw; ++x) out[dy * dw + x] = static_cast<uint8_t>(std::min(255.f, std::max(0.f, roundf(acc[x]))));
    };
    for (const Entry &e : yt) {
        std::fill(rs.begin(), rs.end(), 0.f);
        for (const Entry &x : xt) rs[x.d] += x.w * static_cast<float>(s.at(x.s, e.s));
        if (e.d == prev) {
            for (int x = 0; x < dw; ++x) acc[x] += e.w * rs[x];
        } else {
            if (prev >= 0) emit(prev);
            for (int x = 0; x < dw; ++x) acc[x] = e.w * rs[x];
        }
        prev = e.d;
    }
    emit(prev);
    return out;
}

std::vector<uint8_t> enlargeModel(const Gray &s, int dw, int dh) {
    const int sw = s.img.w, sh = s.img.h;
    const double scx = 1.0 / (static_cast<double>(dw) / sw), scy = 1.0 / (static_cast<double>(dh) / sh);
    const double ix = static_cast<double>(dw) / sw, iy = static_cast<double>(dh) / sh;
    auto coef = [](float v) { return static_cast<int>(std::min(32767.f, std::max(-32768.f, roundf(v * 2048.f)))); };
    auto frac = [](int d, int sidx, double inv) {
        float f = static_cast<float>((d + 1) - (sidx + 1) * inv);
        return f <= 0 ? 0.f : f - std::floor(f);
    };
    std::vector<int> xs(dw), a0(dw), a1(dw);
    int xmax = dw;
    for (int dx = 0; dx < dw; ++dx) {
        int sx = static_cast<int>(dx * scx);
        float fx = frac(dx, sx, ix);
        if (sx + 1 >= sw) {
            xmax = std::min(xmax, dx);
            if (sx >= sw - 1) { sx = sw - 1; fx = 0; }
        }
        xs[dx] = sx;
        a0[dx] = coef(1.f - fx);
        a1[dx] = coef(fx);
    }
    auto H = [&](int r, int dx) -> uint32_t {
        if (dx >= xmax) return s.at(xs[dx], r) * 2048u;
        return static_cast<uint32_t>(a0[dx] * s.at(xs[dx], r) + a1[dx] * s.at(xs[dx] + 1, r));
    };
    std::vector<uint8_t> out(static_cast<size_t>(dw) * dh);
    for (int dy = 0; dy < dh; ++dy) {
        int sy = static_cast<int>(dy * scy);
        float fy = frac(dy, sy, iy);
        uint32_t b0 = coef(1.f - fy), b1 = coef(fy);
        int r1 = std::min(sy + 1, sh - 1);
        for (int dx = 0; dx < dw; ++dx) {
            uint32_t v = (((b0 * (H(sy, dx) >> 4)) >> 16) + ((b1 * (H(r1, dx) >> 4)) >> 16) + 2) >> 2;
            out[dy * dw + dx] = static_cast<uint8_t>(std::min<uint32_t>(v, 255));
        }
    }
    return out;
}

std::vector<uint8_t> modelOf(const Gray &s, int dw, int dh) {
    const double sx = 1.0 / (static_cast<double>(dw) / s.img.w), sy = 1.0 / (static_cast<double>(dh) / s.img.h);
    const int kx = static_cast<int>(sx + 0.5), ky = static_cast<int>(sy + 0.5);
    if (sx < 1 || sy < 1) return enlargeModel(s, dw, dh);
    if (std::fabs(sx - kx) < 2.220446049250313e-16 && std::fabs(sy - ky) < 2.220446049250313e-16) {
        std::vector<uint8_t> out(static_cast<size_t>(dw) * dh);
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x) out[y * dw + x] = integerModel(s, kx, ky, x, y);
        return out;
    }
    return fractionalModel(s, dw, dh);
}

void expectEqualsModel(const Gray &d, const std::vector<uint8_t> &model, const char *what) {
    for (int y = 0; y < d.img.h; ++y)
        for (int x = 0; x < d.img.w; ++x)
            ASSERT_EQ(d.at(x, y), model[y * d.img.w + x]) << what << " at " << x << "," << y;
    EXPECT_TRUE(d.paddingIntact()) << what;
}

// ---- tests

TEST(ResizeArea, EveryPathMatchesItsModel) {
    // (src w, h, dst w, h): 2 x 2 and k x k means, rectangular factors,
    // fractional reductions, enlargement on one or both axes.
    const int cases[][4] = {
        {640, 480, 320, 240}, {300, 300, 100, 100}, {33, 18, 11, 6},  {40, 20, 8, 10},  {100, 100, 40, 40},
        {100, 100, 99, 99},   {37, 23, 10, 7},      {100, 50, 200, 40}, {7, 5, 20, 13}, {64, 9, 64, 40},
        {5, 5, 4, 9},         {1, 1, 3, 2},         {18, 16, 9, 8},   {35, 4, 17, 2},
    };
    for (auto &c : cases) {
        Gray s(c[0], c[1]);
        s.fillRandom(c[0] * 131 + c[1]);
        Gray d(c[2], c[3]);
        ASSERT_EQ(qimResizeArea(&s.img, &d.img), QIM_OK);
        char what[64];
        snprintf(what, sizeof what, "%dx%d -> %dx%d", c[0], c[1], c[2], c[3]);
        expectEqualsModel(d, modelOf(s, c[2], c[3]), what);
    }
}

// Sizes that reach every vector form: integer windows of every kernel
// (2 x 2, 4 x 4, other depths, the column-sum form, windows too deep for
// 16-bit sums), fractional ratios across chunks of columns, with few and
// many entries a column, enlargements across chunks and with one axis
// reduced; widths around the vector lengths; packed rows (the last row ends
// the buffer) and padded ones; the whole image and random bands.
TEST(ResizeArea, VectorFormsMatchTheModelOverSizesPitchesAndBands) {
    const int cases[][4] = {
        // integer factors
        {64, 48, 32, 24}, {2 * 15, 2, 15, 1}, {2 * 33, 6, 33, 3}, {2 * 47, 2 * 5, 47, 5}, {96, 64, 24, 16},
        {4 * 17, 8, 17, 2}, {4 * 31, 4 * 3, 31, 3}, {70, 30, 35, 10}, {136, 70, 34, 10}, {99, 33, 33, 11},
        {40, 60, 40, 30}, {80, 20, 40, 20}, {85, 25, 17, 5}, {3 * 345, 6, 345, 2}, {34, 260, 17, 2},
        {64, 130, 16, 2}, {34, 256, 17, 2}, {20, 600, 20, 2}, {2 * 13, 300, 13, 1},
        // fractional reductions
        {400, 300, 180, 135}, {280, 210, 200, 150}, {600, 40, 270, 18}, {1000, 30, 990, 29},
        {900, 20, 100, 9}, {700, 20, 110, 7}, {37, 23, 10, 7}, {33, 17, 31, 16}, {20, 20, 7, 7},
        {271, 9, 257, 8}, {517, 12, 263, 5},
        // enlargements
        {400, 30, 1100, 75}, {100, 50, 200, 40}, {7, 5, 20, 13}, {100, 40, 40, 100}, {300, 20, 40, 50},
        {17, 9, 33, 18}, {16, 4, 48, 8}, {15, 4, 47, 9}, {1000, 3, 1049, 7},
    };
    std::mt19937 rng(21);
    const int pads[] = {0, 3, 17};
    for (auto &c : cases) {
        for (int pad : {pads[rng() % 3], 0}) {
            Gray s(c[0], c[1], pad);
            s.fillRandom(static_cast<uint32_t>(c[0] * 7 + c[2]));
            const auto model = modelOf(s, c[2], c[3]);
            char what[96];
            snprintf(what, sizeof what, "%dx%d -> %dx%d pad %d", c[0], c[1], c[2], c[3], pad);
            Gray d(c[2], c[3], pad ? 5 : 0);
            ASSERT_EQ(qimResizeArea(&s.img, &d.img), QIM_OK) << what;
            expectEqualsModel(d, model, what);
            Gray e(c[2], c[3], 7);
            for (int y = 0; y < c[3];) {
                const int n = std::min(c[3] - y, 1 + static_cast<int>(rng() % 9));
                ASSERT_EQ(qimResizeAreaRowsV1(nullptr, &s.img, &e.img, y, y + n), QIM_OK) << what;
                y += n;
            }
            expectEqualsModel(e, model, what);
        }
    }
}

TEST(ResizeArea, ThreeByThreeMeansUseTheFloatFactor) {
    Gray s(3, 3);
    const uint8_t v[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};  // sum 45: 45 * 0.11111111 + 0.5 -> 5
    for (int i = 0; i < 9; ++i) s.at(i % 3, i / 3) = v[i];
    Gray d(1, 1);
    ASSERT_EQ(qimResizeArea(&s.img, &d.img), QIM_OK);
    EXPECT_EQ(d.at(0, 0), 5);
    for (int i = 0; i < 9; ++i) s.at(i % 3, i / 3) = 255;
    ASSERT_EQ(qimResizeArea(&s.img, &d.img), QIM_OK);
    EXPECT_EQ(d.at(0, 0), 255);
}

TEST(ResizeArea, CoverageTables) {
    std::vector<qim::AreaEntry> t(200);
    const int n = qim::areaTable(100, 40, 1, t.data(), 200, 2.5);
    ASSERT_GE(n, 6);
    const struct { int s, d; float w; } first[] = {{0, 0, 0.4f}, {1, 0, 0.4f}, {2, 0, 0.2f},
                                                   {2, 1, 0.2f}, {3, 1, 0.4f}, {4, 1, 0.4f}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(t[i].src, first[i].s);
        EXPECT_EQ(t[i].dst, first[i].d);
        EXPECT_FLOAT_EQ(t[i].alpha, first[i].w);
    }
    // 100 -> 99: two or three entries a cell, weights summing to 1; the
    // slivers of 0.001 of a sample or less are dropped.
    const double scale = 1.0 / (99.0 / 100.0);
    const int m = qim::areaTable(100, 99, 1, t.data(), 200, scale);
    EXPECT_LE(m, 200);
    std::vector<int> count(99, 0);
    std::vector<double> sum(99, 0.0);
    for (int i = 0; i < m; ++i) {
        ++count[t[i].dst];
        sum[t[i].dst] += t[i].alpha;
        EXPECT_GT(t[i].alpha, 0.0009f);
    }
    for (int d = 0; d < 99; ++d) {
        EXPECT_GE(count[d], 1) << d;
        EXPECT_LE(count[d], 3) << d;
        EXPECT_NEAR(sum[d], 1.0, 2e-3) << d;
    }
    // Capacity is respected.
    EXPECT_EQ(qim::areaTable(100, 40, 1, t.data(), 5, 2.5), 5);
}

TEST(ResizeArea, BandsWriteOnlyTheirRowsAndTileToTheWhole) {
    const int cases[][4] = {{64, 48, 32, 24}, {90, 60, 30, 20}, {100, 100, 40, 40}, {37, 23, 10, 7}, {100, 50, 200, 40},
                            {20, 10, 30, 30}};
    std::mt19937 rng(5);
    for (auto &c : cases) {
        Gray s(c[0], c[1]);
        s.fillRandom(c[2]);
        const auto model = modelOf(s, c[2], c[3]);
        Gray d(c[2], c[3]);
        // One band alone writes its rows only.
        const int b0 = c[3] / 3, b1 = std::max(b0 + 1, 2 * c[3] / 3);
        ASSERT_EQ(qimResizeAreaRows(&s.img, &d.img, b0, b1), QIM_OK);
        for (int y = 0; y < c[3]; ++y) {
            if (y >= b0 && y < b1) {
                for (int x = 0; x < c[2]; ++x) ASSERT_EQ(d.at(x, y), model[y * c[2] + x]) << y;
            } else {
                ASSERT_TRUE(d.rowIsGuard(y)) << c[0] << "x" << c[1] << " band [" << b0 << "," << b1 << ") row " << y;
            }
        }
        // Random bands in random order give the whole image.
        Gray e(c[2], c[3]);
        std::vector<std::pair<int, int>> bands;
        for (int y = 0; y < c[3];) {
            int n = 1 + static_cast<int>(rng() % 7);
            n = std::min(n, c[3] - y);
            bands.push_back({y, y + n});
            y += n;
        }
        std::shuffle(bands.begin(), bands.end(), rng);
        for (auto &b : bands) ASSERT_EQ(qimResizeAreaRowsV1(nullptr, &s.img, &e.img, b.first, b.second), QIM_OK);
        expectEqualsModel(e, model, "bands");
    }
}

TEST(ResizeArea, Refusals) {
    Gray s(40, 20), d(20, 10);
    s.fillRandom(1);
    const struct { uint32_t start; int32_t end; } bad[] = {{0, 0}, {5, 5}, {6, 5}, {0, 11}, {0xFFFFFFFFu, 3}};
    for (auto &b : bad) EXPECT_EQ(qimResizeAreaRows(&s.img, &d.img, b.start, b.end), QIM_ERR_PARAM);
    EXPECT_EQ(qimResizeAreaRows(nullptr, &d.img, 0, 10), QIM_ERR_PARAM);
    EXPECT_EQ(qimResizeAreaRows(&s.img, nullptr, 0, 10), QIM_ERR_PARAM);
    for (int y = 0; y < 10; ++y) EXPECT_TRUE(d.rowIsGuard(y));

    // Colour pairs are refused on every path and nothing is written.
    for (auto sz : {std::pair<int, int>{20, 10}, {13, 7}, {80, 40}}) {
        std::vector<uint8_t> sb(40 * 20 * 3, 1), db(80 * 40 * 3, kGuard);
        ZImage a{}, b{};
        a.fmt = b.fmt = QIM_FMT_BGR888;
        a.w = 40; a.h = 20; a.stride[0] = 120; a.data[0] = sb.data();
        b.w = sz.first; b.h = sz.second; b.stride[0] = sz.first * 3; b.data[0] = db.data();
        EXPECT_EQ(qimResizeAreaRows(&a, &b, 0, b.h), QIM_ERR_PARAM);
        EXPECT_TRUE(std::all_of(db.begin(), db.end(), [](uint8_t v) { return v == kGuard; }));
    }

    // The whole-image entry logs its two validations and refuses colour.
    ztest::LogCapture log;
    ZImage empty{};
    EXPECT_EQ(qimResizeArea(&empty, &d.img), QIM_ERR_PARAM);
    EXPECT_EQ(qimResizeArea(&s.img, &empty), QIM_ERR_PARAM);
    auto lines = log.texts();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "././../../src/imgproc/qim_resize.cpp 3407 ret=3\n");
    EXPECT_EQ(lines[1], "././../../src/imgproc/qim_resize.cpp 3408 ret=3\n");
    std::vector<uint8_t> rgb(40 * 20 * 3);
    ZImage c{};
    c.fmt = QIM_FMT_RGB888; c.w = 40; c.h = 20; c.stride[0] = 120; c.data[0] = rgb.data();
    EXPECT_EQ(qimResizeArea(&c, &d.img), QIM_ERR_PARAM);
}

TEST(ResizeArea, EqualSizesCopyTheBandOnly) {
    Gray s(16, 8), d(16, 8);
    s.fillRandom(9);
    ASSERT_EQ(qimResizeAreaRows(&s.img, &d.img, 2, 5), QIM_OK);
    for (int y = 0; y < 8; ++y) {
        if (y >= 2 && y < 5) {
            for (int x = 0; x < 16; ++x) EXPECT_EQ(d.at(x, y), s.at(x, y));
        } else {
            EXPECT_TRUE(d.rowIsGuard(y)) << y;
        }
    }
}

TEST(ResizeArea, AllocationFailuresReturnFiveAndWriteNothing) {
    const int cases[][4] = {{64, 48, 32, 24}, {100, 100, 40, 40}, {100, 50, 200, 40}, {30, 30, 10, 10}};
    for (auto &c : cases) {
        Gray s(c[0], c[1]);
        s.fillRandom(3);
        for (long i = 0;; ++i) {
            Gray d(c[2], c[3]);
            qim::setHeapFailAt(i);
            ztest::LogCapture log;
            const int32_t ret = qimResizeArea(&s.img, &d.img);
            const long calls = qim::heapCallsSinceFailAt();
            qim::setHeapFailAt(-1);
            if (calls <= i) {  // no allocation failed: the call went through
                EXPECT_EQ(ret, QIM_OK);
                break;
            }
            EXPECT_EQ(ret, QIM_ERR_NULLPTR) << c[0] << "x" << c[1] << " allocation " << i;
            for (int y = 0; y < c[3]; ++y) ASSERT_TRUE(d.rowIsGuard(y));
        }
    }
}

}  // namespace
