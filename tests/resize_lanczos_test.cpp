// Lanczos-3 resize: tables, the vector kernels and whole images against a
// scalar model written from the formulas, bands, NV21, refusals and
// allocation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "imgproc/qim_resize_lanczos.h"
#include "imgproc/qim_resize_nearest.h"
#include "qimBase/qim_heap_hooks.h"
#include "resize_test_util.h"
#include "support/log_capture.h"
#include "zentu/qim_resize.h"

namespace {

namespace lz = qim::lanczos;

// ---- model written from the formulas

struct Model {
    // Kernel samples at tenths, from -3.0 at index 0 through 0 at index 30 to 3.0 at index 60. A
    // distance of k tenths is K[30 + k].
    float K[61];
    // Row 11 * j + k belongs to a position j tenths after its base sample and k tenths before the
    // next one. Both are truncated separately, so there is a set for each pair from 0 to 10.
    int16_t sets[121][6];
    Model() {
        // Set directly because the formula divides by x squared, which is 0 here.
        K[30] = 1.0f;
        for (int k = 1; k <= 30; ++k) {
            // x is rounded to float before the double arithmetic, and the products below keep a
            // fixed order. The test asks for exact equality with buildKernel, so a rearranged
            // formula could fail in the last bit.
            const float x = float(k) / 10.0f;
            const double px = 3.141592653589793 * double(x);
            const double l = ((3.0 * std::sin(px)) * std::sin(px / 3.0)) / ((double(x) * 9.869604401089358) * double(x));
            K[30 + k] = K[30 - k] = float(l);
        }
        for (int j = 0; j <= 10; ++j)
            for (int k = 0; k <= 10; ++k) {
                // Taps run from u - 2 to u + 3. Their distances are 2, 1 and 0 plus j tenths, then
                // 0, 1 and 2 plus k tenths.
                const float v[6] = {K[50 + j], K[40 + j], K[30 + j], K[30 + k], K[40 + k], K[50 + k]};
                const float f = ((((K[30 + j] + K[40 + j]) + K[50 + j]) + K[30 + k]) + K[40 + k]) + K[50 + k];
                for (int m = 0; m < 6; ++m) {
                    // Dividing by the sum makes the weights add up to about 8192, which stands for
                    // 1.0; truncation can leave them slightly off. For j = k = 0 the two middle
                    // taps have 1.0 each, so each gets 4096.
                    const float q = std::trunc((v[m] / f) * 8192.0f);
                    // With j = k = 10 all six samples lie close to 0 and so does their sum, so a
                    // quotient can be large. Clamping keeps the cast to int16_t in range.
                    sets[11 * j + k][m] = int16_t(std::max(-32768.0f, std::min(32767.0f, q)));
                }
            }
    }
};
const Model &model() {
    static const Model m;
    return m;
}

// code picks the pixel type: 1 for 8-bit unsigned, 2 for 16-bit unsigned, -2 for 16-bit signed. lo
// and hi give the limits that results are clamped to.
int64_t lo(int code) { return code == -2 ? -32768 : 0; }
int64_t hi(int code) { return code == 1 ? 255 : (code == 2 ? 65535 : 32767); }

int64_t fixedRef(const int64_t s[6], const int16_t w[6], int code) {
    int64_t S = 0;
    for (int m = 0; m < 6; ++m) S += int64_t(w[m]) * s[m];
    // Adding 4096 and flooring rounds halves upwards for either sign, like an arithmetic shift by
    // 13. A sum of 12288, or 1.5, gives 2; a sum of -20480, or -2.5, gives -2.
    const int64_t v = int64_t(std::floor(double(S + 4096) / 8192.0));
    return std::max(lo(code), std::min(hi(code), v));
}

// Float value at t over n samples of one axis.
template <typename Get>
int64_t floatRef(float t, int n, int code, Get get) {
    const Model &M = model();
    // The position is clamped first and each tap after it. At t = -0.25 on a long axis d is 0 and
    // the taps are 0, 0, 0, 1, 2, 3; sample 0 has weight 1 three times and the others about 0, so
    // the result is sample 0.
    const float d = std::min(std::max(t, 0.0f), float(n - 1));
    const int c0 = int(d);
    float num = 0.0f, den = 0.0f;
    for (int m = 0; m < 6; ++m) {
        const int q = std::min(std::max(c0 - 2 + m, 0), n - 1);
        // The weight follows the distance to the clamped tap, truncated to tenths. That distance
        // is at most 3, so the index stays between 30 and 60.
        const float w = M.K[30 + int(std::fabs(d - float(q)) * 10.0f)];
        // get receives the clamped position q and the tap number m. The horizontal caller reads by
        // q, the vertical one by m, since its six rows are already gathered in tap order.
        num += w * float(get(q, m));
        den += w;
    }
    const float x = num / den;
    double r;
    // Signed results round halves away from zero, so -2.5 becomes -3 where fixedRef gives -2.
    // Border and interior pixels therefore cannot share one rounding rule.
    if (code == -2)
        r = x >= 0 ? std::trunc(x + 0.5f) : -std::trunc(0.5f - x);
    else
        r = std::trunc(x + 0.5f);
    return std::max<int64_t>(lo(code), std::min<int64_t>(hi(code), int64_t(r)));
}

struct Map {
    float t;
    int u, j, k;
};
Map mapOf(int i, float scale) {
    Map r;
    // Pixel centres are aligned. At scale 2, column 3 maps to 3.5 * 2 - 0.5 = 6.5, so u = 6 and j
    // = k = 5.
    r.t = (float(i) + 0.5f) * scale - 0.5f;
    // The cast truncates towards zero, so a t of -0.25 also gives u = 0. Callers send such
    // positions down the border path, which uses t alone.
    r.u = int(r.t);
    r.j = int(std::fabs(r.t - float(r.u)) * 10.0f);
    // j and k need not add up to 10: t = 2.25 gives 2 from 2.5 and 7 from 7.5.
    r.k = int(std::fabs(r.t - float(r.u + 1)) * 10.0f);
    return r;
}

template <typename T>
std::vector<int64_t> hRef(const rt::Plane<T> &s, int y, int dstW, int code) {
    // The row is filtered in three runs that share x: a left border while the base sample is 0 or
    // 1, the fixed-point interior, then a right border. Each loop resumes at the column where the
    // one before stopped, so no column is skipped.
    const float scale = float(s.w) / float(dstW);
    std::vector<int64_t> out(dstW);
    int x = 0;
    auto edge = [&](int xx) {
        return floatRef(mapOf(xx, scale).t, s.w, code, [&](int q, int) { return int64_t(s.at(y, q)); });
    };
    for (; x < dstW; ++x) {
        const float d = std::min(std::max(mapOf(x, scale).t, 0.0f), float(s.w - 1));
        if (int(d) > 1) break;
        out[x] = edge(x);
    }
    for (; x < dstW; ++x) {
        const Map mp = mapOf(x, scale);
        // The last interior base is s.w - 5 and its furthest tap s.w - 2. As the loop above has
        // already passed bases 0 and 1, a source of 6 columns or fewer has no interior at all.
        if (mp.u >= s.w - 4) break;
        int64_t v[6];
        for (int m = 0; m < 6; ++m) v[m] = s.at(y, mp.u - 2 + m);
        out[x] = fixedRef(v, model().sets[11 * mp.j + mp.k], code);
    }
    for (; x < dstW; ++x) out[x] = edge(x);
    return out;
}

template <typename T>
void resizeRef(const rt::Plane<T> &s, rt::Plane<T> &d, int code) {
    // The same three zones, now by rows. The horizontal pass comes first, and its output is
    // rounded and clamped to the pixel type before it is weighted again, so swapping the passes
    // could change bytes.
    const float scale = float(s.h) / float(d.h);
    int y = 0;
    auto edge = [&](int yy) {
        const float g = mapOf(yy, scale).t;
        std::vector<std::vector<int64_t>> rows(6);
        const float l = std::min(std::max(g, 0.0f), float(s.h - 1));
        // l repeats the clamp inside floatRef, so rows[i] is the source row that floatRef pairs
        // with tap i. Near a border one row may appear several times.
        for (int i = 0; i < 6; ++i) rows[i] = hRef(s, std::min(std::max(int(l) - 2 + i, 0), s.h - 1), d.w, code);
        for (int x = 0; x < d.w; ++x)
            d.at(yy, x) = T(floatRef(g, s.h, code, [&](int, int m) { return rows[m][x]; }));
    };
    for (; y < d.h; ++y) {
        const float l = std::min(std::max(mapOf(y, scale).t, 0.0f), float(s.h - 1));
        if (int(l) > 1) break;
        edge(y);
    }
    for (; y < d.h; ++y) {
        const Map mp = mapOf(y, scale);
        if (mp.u >= s.h - 4) break;
        std::vector<std::vector<int64_t>> rows(6);
        for (int i = 0; i < 6; ++i) rows[i] = hRef(s, mp.u - 2 + i, d.w, code);
        for (int x = 0; x < d.w; ++x) {
            int64_t v[6];
            for (int m = 0; m < 6; ++m) v[m] = rows[m][x];
            d.at(y, x) = T(fixedRef(v, model().sets[11 * mp.j + mp.k], code));
        }
    }
    for (; y < d.h; ++y) edge(y);
}

template <typename T>
ZImage view(rt::Plane<T> &p, uint32_t fmt) {
    ZImage z{};
    z.fmt = fmt;
    z.w = p.w;
    z.h = p.h;
    z.data[0] = reinterpret_cast<uint8_t *>(p.buf.data());
    z.stride[0] = p.strideBytes();
    return z;
}

struct Sizes {
    int sw, sh, dw, dh;
};
// Covers sources too small for an interior (1 x 1, 2 x 2, 6 x 6), one with an interior across but
// not down (100 x 3), equal sizes, growing and shrinking. 300 to 301 columns keeps the horizontal
// scale just below 1.
const Sizes kSizes[] = {{2, 2, 7, 7},    {13, 11, 29, 17}, {40, 30, 17, 9}, {9, 9, 9, 9},   {64, 48, 31, 23},
                        {7, 19, 8, 40},  {100, 3, 15, 5},  {1, 1, 5, 3},    {33, 20, 67, 41}, {17, 70, 9, 12},
                        {6, 6, 6, 6},    {300, 8, 301, 9}};

template <typename T>
void checkAgainstModel(uint32_t fmt, int code) {
    std::mt19937 rng(77);
    for (const Sizes &c : kSizes) {
        rt::Plane<T> s(c.sw, c.sh), d(c.dw, c.dh), want(c.dw, c.dh);
        s.fillRandom(rng);
        ZImage zs = view(s, fmt), zd = view(d, fmt);
        ASSERT_EQ(qimResizeLanczos3(&zs, &zd, nullptr), QIM_OK);
        resizeRef(s, want, code);
        EXPECT_TRUE(rt::samePixels(d, want)) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
        EXPECT_TRUE(d.guardsIntact());
    }
}

TEST(ResizeLanczos, KernelAndWeightSets) {
    float K[61];
    lz::buildKernel(K);
    EXPECT_EQ(K[30], 1.0f);
    EXPECT_NEAR(K[35], 0.60792708f, 1e-7);
    EXPECT_NEAR(K[45], -0.13509491f, 1e-7);
    EXPECT_NEAR(K[55], 0.02431708f, 1e-7);
    for (int n : {40, 50, 60, 20, 10, 0}) {
        // At whole distances the sine is 0 on paper, but a rounded pi leaves a tiny residue.
        // buildKernel must keep that residue and not store an exact 0.
        EXPECT_NE(K[n], 0.0f) << n;
        EXPECT_LT(std::fabs(K[n]), 1e-15f) << n;
    }
    for (int n = 0; n < 61; ++n) EXPECT_EQ(K[n], model().K[n]) << n;

    int16_t sets[121 * 6];
    lz::buildWeightSets(K, sets);
    for (int i = 0; i < 121 * 6; ++i) ASSERT_EQ(sets[i], model().sets[i / 6][i % 6]) << i;
    // Set 10, with j = 0 and k = 10, is a position exactly on a sample, so tap 2 takes the full
    // 8192. In set 0 both middle taps are at distance 0 and share it.
    const int16_t s010[6] = {0, 0, 8192, 0, 0, 0}, s00[6] = {0, 0, 4096, 4096, 0, 0};
    const int16_t *w55 = sets + 6 * (11 * 5 + 5);
    for (int m = 0; m < 6; ++m) {
        EXPECT_EQ(sets[6 * 10 + m], s010[m]);
        EXPECT_EQ(sets[m], s00[m]);
        EXPECT_EQ(w55[m], w55[5 - m]);
    }
}

TEST(ResizeLanczos, GrayMatchesModel) { checkAgainstModel<uint8_t>(QIM_FMT_GRAY, 1); }
TEST(ResizeLanczos, U16MatchesModel) { checkAgainstModel<uint16_t>(QIM_FMT_U16, 2); }
TEST(ResizeLanczos, S16MatchesModel) { checkAgainstModel<int16_t>(QIM_FMT_S16, -2); }

// The vector forms of both interior passes against the six-tap formula, for
// row lengths around the vector width and every weight set the mapping uses.
TEST(ResizeLanczos, VectorKernelsMatchScalarFormula) {
    std::mt19937 rng(5);
    float K[61];
    int16_t sets[121 * 6];
    lz::buildKernel(K);
    lz::buildWeightSets(K, sets);
    for (int n : {1, 7, 8, 9, 15, 16, 17, 33}) {
        std::vector<uint8_t> r8[6];
        std::vector<uint16_t> r16[6];
        std::vector<int16_t> rs[6];
        const uint8_t *p8[6];
        const uint16_t *p16[6];
        const int16_t *ps[6];
        for (int m = 0; m < 6; ++m) {
            r8[m].resize(n);
            r16[m].resize(n);
            rs[m].resize(n);
            for (int x = 0; x < n; ++x) {
                const uint32_t v = rng();
                r8[m][x] = uint8_t(v);
                r16[m][x] = uint16_t(v);
                rs[m][x] = int16_t(v >> 8);
            }
            p8[m] = r8[m].data();
            p16[m] = r16[m].data();
            ps[m] = rs[m].data();
        }
        for (int set : {10, 11 * 5 + 5, 11 * 3 + 7, 11 * 9 + 1, 11 * 9 + 2}) {
            const int16_t *w = sets + 6 * set;
            std::vector<uint8_t> o8(n);
            std::vector<uint16_t> o16(n);
            std::vector<int16_t> os(n);
            lz::vertU8(p8, w, o8.data(), n);
            lz::vertU16(p16, w, o16.data(), n);
            lz::vertS16(ps, w, os.data(), n);
            for (int x = 0; x < n; ++x) {
                int64_t a[6], b[6], c[6];
                for (int m = 0; m < 6; ++m) a[m] = r8[m][x], b[m] = r16[m][x], c[m] = rs[m][x];
                ASSERT_EQ(o8[x], fixedRef(a, w, 1)) << n << " " << set << " " << x;
                ASSERT_EQ(o16[x], fixedRef(b, w, 2)) << n << " " << set << " " << x;
                ASSERT_EQ(os[x], fixedRef(c, w, -2)) << n << " " << set << " " << x;
            }
        }
    }
    // Horizontal interior: every column of a row against the formula.
    for (int srcW : {6, 7, 8, 11, 29}) {
        for (int dstW : {srcW, srcW * 2 + 1, srcW / 2 + 1}) {
            std::vector<uint8_t> s8(srcW);
            std::vector<uint16_t> s16(srcW);
            std::vector<int16_t> ss(srcW);
            for (int x = 0; x < srcW; ++x) {
                const uint32_t v = rng();
                s8[x] = uint8_t(v), s16[x] = uint16_t(v), ss[x] = int16_t(v >> 3);
            }
            std::vector<uint16_t> col(3 * dstW);
            lz::tables(K, col.data(), sets, dstW, float(srcW) / float(dstW));
            std::vector<uint8_t> o8(dstW, 0x5A);
            std::vector<uint16_t> o16(dstW, 0x5A);
            std::vector<int16_t> os(dstW, 0x5A);
            // Start every row at the first column whose taps are all inside.
            int first = 0;
            while (first < dstW && col[3 * first + 2] < 2) ++first;
            // Each out function starts at the column passed by pointer and moves it to the first
            // column it did not produce.
            int c8 = first, c16 = first, cs = first;
            lz::outU8(s8.data(), o8.data(), col.data(), sets, srcW, dstW, &c8);
            lz::outU16(s16.data(), o16.data(), col.data(), sets, srcW, dstW, &c16);
            lz::outS16(ss.data(), os.data(), col.data(), sets, srcW, dstW, &cs);
            EXPECT_EQ(c8, c16);
            EXPECT_EQ(c8, cs);
            for (int x = first; x < c8; ++x) {
                const Map mp = mapOf(x, float(srcW) / float(dstW));
                ASSERT_LT(mp.u + 3, srcW);
                int64_t a[6], b[6], c[6];
                for (int m = 0; m < 6; ++m)
                    a[m] = s8[mp.u - 2 + m], b[m] = s16[mp.u - 2 + m], c[m] = ss[mp.u - 2 + m];
                const int16_t *w = model().sets[11 * mp.j + mp.k];
                ASSERT_EQ(o8[x], fixedRef(a, w, 1));
                ASSERT_EQ(o16[x], fixedRef(b, w, 2));
                ASSERT_EQ(os[x], fixedRef(c, w, -2));
            }
            // Stopping early is accepted only when the base is within the last four samples, the
            // limit the model uses too. Without this check a kernel that gave up too soon would
            // pass, as the loop above compares just the columns before c8.
            if (c8 < dstW) {
                EXPECT_GE(int(col[3 * c8 + 2]), srcW - 4);
            }
        }
    }
}

// Same size: every interior sample takes weight 8192 on itself and the border
// weights leave only the centre tap.
TEST(ResizeLanczos, SameSizeReproducesTheImage) {
    std::mt19937 rng(3);
    for (auto wh : {std::pair<int, int>{1, 1}, {5, 3}, {23, 17}, {64, 9}}) {
        rt::Plane<uint8_t> g(wh.first, wh.second), gd(wh.first, wh.second);
        rt::Plane<uint16_t> u(wh.first, wh.second), ud(wh.first, wh.second);
        rt::Plane<int16_t> s(wh.first, wh.second), sd(wh.first, wh.second);
        g.fillRandom(rng);
        u.fillRandom(rng);
        s.fillRandom(rng);
        ZImage a = view(g, QIM_FMT_GRAY), b = view(gd, QIM_FMT_GRAY);
        // At scale 1, t = (x + 0.5) - 0.5 = x, so j = 0 and k = 10, the set with 8192 on the
        // centre tap.
        ASSERT_EQ(qimResizeLanczos3(&a, &b, nullptr), QIM_OK);
        EXPECT_TRUE(rt::samePixels(g, gd));
        a = view(u, QIM_FMT_U16), b = view(ud, QIM_FMT_U16);
        ASSERT_EQ(qimResizeLanczos3(&a, &b, nullptr), QIM_OK);
        EXPECT_TRUE(rt::samePixels(u, ud));
        a = view(s, QIM_FMT_S16), b = view(sd, QIM_FMT_S16);
        ASSERT_EQ(qimResizeLanczos3(&a, &b, nullptr), QIM_OK);
        // Compares the pixels that take the interior pass on both axes. For 23 x 17 these are
        // columns 2 to 18 and rows 2 to 12; for 1 x 1 and 5 x 3 there are none.
        for (int y = 2; y < wh.second - 4; ++y)
            for (int x = 2; x < wh.first - 4; ++x) EXPECT_EQ(s.at(y, x), sd.at(y, x));
    }
}

TEST(ResizeLanczos, S16SaturatesBothWays) {
    rt::Plane<int16_t> s(12, 12), d(29, 31);
    // Blocks of 2 x 2 alternate between the extremes of the type. The negative lobes of the kernel
    // push sums beyond them, and those must be clamped, not wrapped.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) s.at(y, x) = ((x / 2 + y / 2) & 1) ? 32767 : -32768;
    ZImage a = view(s, QIM_FMT_S16), b = view(d, QIM_FMT_S16);
    ASSERT_EQ(qimResizeLanczos3(&a, &b, nullptr), QIM_OK);
    int16_t mn = 0, mx = 0;
    for (int y = 0; y < d.h; ++y)
        for (int x = 0; x < d.w; ++x) mn = std::min(mn, d.at(y, x)), mx = std::max(mx, d.at(y, x));
    EXPECT_EQ(mn, -32768);
    EXPECT_EQ(mx, 32767);
}

// Bands made one by one equal the whole image: each band writes its rows only.
TEST(ResizeLanczos, BandsEqualTheWholeImage) {
    std::mt19937 rng(11);
    for (const Sizes &c : {Sizes{40, 60, 33, 90}, Sizes{90, 80, 41, 20}, Sizes{5, 9, 12, 31}}) {
        rt::Plane<uint8_t> s(c.sw, c.sh), whole(c.dw, c.dh), banded(c.dw, c.dh);
        s.fillRandom(rng);
        ZImage zs = view(s, QIM_FMT_GRAY), zw = view(whole, QIM_FMT_GRAY), zb = view(banded, QIM_FMT_GRAY);
        ASSERT_EQ(qimResizeLanczos3Rows(&zs, &zw, 0, c.dh, nullptr), QIM_OK);
        for (int rep = 0; rep < 3; ++rep) {
            // The marker is put back before each of the three random splits, so a row that no band
            // wrote cannot pass on the pixels of the previous round.
            banded.fillMarker();
            int y = 0;
            while (y < c.dh) {
                const int e = std::min(c.dh, y + 1 + int(rng() % 7));
                ASSERT_EQ(qimResizeLanczos3Rows(&zs, &zb, y, e, nullptr), QIM_OK);
                y = e;
            }
            EXPECT_TRUE(rt::samePixels(whole, banded));
        }
        // A band alone leaves every other row as it was.
        banded.fillMarker();
        ASSERT_EQ(qimResizeLanczos3Rows(&zs, &zb, c.dh / 3, c.dh / 2, nullptr), QIM_OK);
        EXPECT_TRUE(rt::samePixels(whole, banded, c.dh / 3, c.dh / 2));
        for (int y = 0; y < c.dh; ++y)
            if (y < c.dh / 3 || y >= c.dh / 2) {
                for (int x = 0; x < c.dw; ++x) ASSERT_EQ(banded.at(y, x), banded.marker());
            }
    }
}

// Source planes that end exactly at their last pixel: no load may pass it.
TEST(ResizeLanczos, LoadsStayInsideTightPlanes) {
    std::mt19937 rng(2);
    for (const Sizes &c : {Sizes{16, 12, 15, 13}, Sizes{9, 9, 10, 10}, Sizes{24, 10, 24, 10}, Sizes{50, 7, 23, 7}}) {
        // Exactly w * h pixels with no padding, so a load beyond the last one leaves the heap
        // block, where a sanitizer build can report it. The test itself checks just the return
        // codes.
        std::vector<uint8_t> s8(size_t(c.sw) * c.sh), d8(size_t(c.dw) * c.dh);
        std::vector<uint16_t> s16(size_t(c.sw) * c.sh), d16(size_t(c.dw) * c.dh);
        for (auto &v : s8) v = uint8_t(rng());
        for (auto &v : s16) v = uint16_t(rng());
        ZImage a{}, b{};
        a.fmt = b.fmt = QIM_FMT_GRAY;
        a.w = c.sw, a.h = c.sh, a.stride[0] = c.sw, a.data[0] = s8.data();
        b.w = c.dw, b.h = c.dh, b.stride[0] = c.dw, b.data[0] = d8.data();
        EXPECT_EQ(qimResizeLanczos3(&a, &b, nullptr), QIM_OK);
        a.fmt = b.fmt = QIM_FMT_U16;
        a.stride[0] = 2 * c.sw, a.data[0] = reinterpret_cast<uint8_t *>(s16.data());
        b.stride[0] = 2 * c.dw, b.data[0] = reinterpret_cast<uint8_t *>(d16.data());
        EXPECT_EQ(qimResizeLanczos3(&a, &b, nullptr), QIM_OK);
        a.fmt = b.fmt = QIM_FMT_S16;
        EXPECT_EQ(qimResizeLanczos3(&a, &b, nullptr), QIM_OK);
    }
}

// NV21: Lanczos on Y, the chroma pairs nearest by weight.
TEST(ResizeLanczos, Nv21LumaLanczosChromaNearest) {
    std::mt19937 rng(8);
    const int sw = 36, sh = 24, dw = 50, dh = 34;
    rt::Plane<uint8_t> sy(sw, sh), dy(dw, dh), suv(sw, sh / 2), duv(dw, dh / 2), wantY(dw, dh), wantUV(dw, dh / 2);
    sy.fillRandom(rng);
    suv.fillRandom(rng);
    ZImage s{}, d{};
    s.fmt = d.fmt = QIM_FMT_NV21;
    s.w = sw, s.h = sh, d.w = dw, d.h = dh;
    s.data[0] = sy.buf.data(), s.stride[0] = sy.stride, s.data[1] = suv.buf.data(), s.stride[1] = suv.stride;
    d.data[0] = dy.buf.data(), d.stride[0] = dy.stride, d.data[1] = duv.buf.data(), d.stride[1] = duv.stride;
    ASSERT_EQ(qimResizeLanczos3(&s, &d, nullptr), QIM_OK);
    resizeRef(sy, wantY, 1);
    EXPECT_TRUE(rt::samePixels(dy, wantY));
    ZImage vs{}, vd{};
    vs.fmt = vd.fmt = QIM_FMT_UV;
    vs.w = sw / 2, vs.h = sh / 2, vs.data[0] = suv.buf.data(), vs.stride[0] = suv.stride;
    vd.w = dw / 2, vd.h = dh / 2, vd.data[0] = wantUV.buf.data(), vd.stride[0] = wantUV.stride;
    // The expected chroma comes from the library's own nearest resize, on views of 18 x 12 and 25
    // x 17 pairs. This checks which road the chroma takes, not the nearest algorithm itself.
    ASSERT_EQ(qimResizeUVNearestByWeight(nullptr, &vs, &vd, 0, dh / 2), QIM_OK);
    EXPECT_TRUE(rt::samePixels(duv, wantUV));
    EXPECT_TRUE(dy.guardsIntact());
    EXPECT_TRUE(duv.guardsIntact());
}

TEST(ResizeLanczos, RefusalsAndTheirLogLines) {
    rt::Plane<uint8_t> g(16, 16), d(8, 8);
    rt::Plane<uint16_t> u(8, 8);
    ZImage zs = view(g, QIM_FMT_GRAY), zd = view(d, QIM_FMT_GRAY), zu = view(u, QIM_FMT_U16);
    ztest::LogCapture log;
    // Formats that differ or that the resizer does not take: 3, silent.
    EXPECT_EQ(qimResizeLanczos3(&zs, &zu, nullptr), QIM_ERR_PARAM);
    ZImage uv = zu;
    uv.fmt = QIM_FMT_UV;
    EXPECT_EQ(qimResizeLanczos3(&uv, &uv, nullptr), QIM_ERR_PARAM);
    EXPECT_TRUE(log.texts().empty());
    for (int x = 0; x < 8; ++x) EXPECT_EQ(u.at(0, x), u.marker());

    ZImage bad = zd;
    bad.w = 0;
    EXPECT_EQ(qimResizeLanczos3(nullptr, &zd, nullptr), QIM_ERR_PARAM);
    EXPECT_EQ(qimResizeLanczos3(&zs, &bad, nullptr), QIM_ERR_PARAM);
    EXPECT_EQ(qimResizeLanczos3Rows(&bad, &zd, 0, 8, nullptr), QIM_ERR_PARAM);
    EXPECT_EQ(qimResizeLanczos3Rows(&zs, nullptr, 0, 8, nullptr), QIM_ERR_PARAM);
    EXPECT_EQ(qimResizeLanczos3Rows(&zs, &zd, 4, 4, nullptr), QIM_ERR_PARAM);
    EXPECT_EQ(qimResizeLanczos3Rows(&zs, &zd, 0, 9, nullptr), QIM_ERR_PARAM);
    // One capture spans the whole test, so lines appear in call order: 3505 and 3506 for source
    // and destination at the whole-image entry, 3458 and 3459 for the same two at the Rows entry,
    // then 3460 twice, for the empty band and the one ending past row 8.
    const std::vector<std::string> want = {
        "././../../src/imgproc/qim_resize.cpp 3505 ret=3\n", "././../../src/imgproc/qim_resize.cpp 3506 ret=3\n",
        "././../../src/imgproc/qim_resize.cpp 3458 ret=3\n", "././../../src/imgproc/qim_resize.cpp 3459 ret=3\n",
        "././../../src/imgproc/qim_resize.cpp 3460 ret=3\n", "././../../src/imgproc/qim_resize.cpp 3460 ret=3\n"};
    EXPECT_EQ(log.texts(), want);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(d.at(y, x), d.marker());
}

// Each of the three blocks refused in turn: its line, 5, nothing written
// (and, under the sanitizer, nothing leaked).
TEST(ResizeLanczos, AllocationFailures) {
    rt::Plane<uint8_t> s(20, 20);
    std::mt19937 rng(1);
    s.fillRandom(rng);
    const int lines[] = {1941, 1943, 1945};
    for (long i = 0; i < 3; ++i) {
        rt::Plane<uint8_t> d(13, 11);
        ZImage zs = view(s, QIM_FMT_GRAY), zd = view(d, QIM_FMT_GRAY);
        // The argument counts heap requests from 0, so i picks the first, second or third block.
        // Setting -1 right after the call switches the failure off before any check runs.
        qim::setHeapFailAt(i);
        ztest::LogCapture log;
        const int32_t ret = qimResizeLanczos3(&zs, &zd, nullptr);
        qim::setHeapFailAt(-1);
        EXPECT_EQ(ret, QIM_ERR_NULLPTR) << i;
        const std::string prefix = "./../../src/qimBase/qim_resizeTemplate.h " + std::to_string(lines[i]) + " ptr=";
        EXPECT_EQ(log.count(prefix), 1u) << i;
        for (int y = 0; y < d.h; ++y)
            for (int x = 0; x < d.w; ++x) ASSERT_EQ(d.at(y, x), d.marker());
    }
    // NV12: the Y failure is the result, the chroma is resized all the same.
    rt::Plane<uint8_t> sy(20, 20), suv(20, 10), dy(14, 12), duv(14, 6);
    sy.fillRandom(rng);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) suv.at(y, x) = 7;
    ZImage a{}, b{};
    a.fmt = b.fmt = QIM_FMT_NV12;
    a.w = 20, a.h = 20, b.w = 14, b.h = 12;
    a.data[0] = sy.buf.data(), a.stride[0] = sy.stride, a.data[1] = suv.buf.data(), a.stride[1] = suv.stride;
    b.data[0] = dy.buf.data(), b.stride[0] = dy.stride, b.data[1] = duv.buf.data(), b.stride[1] = duv.stride;
    // Request 0 belongs to the Y plane. Since the chroma is filled all the same, a caller that
    // gets QIM_ERR_NULLPTR for a two-plane image cannot assume that its destination is unchanged.
    qim::setHeapFailAt(0);
    const int32_t ret = qimResizeLanczos3(&a, &b, nullptr);
    qim::setHeapFailAt(-1);
    EXPECT_EQ(ret, QIM_ERR_NULLPTR);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 14; ++x) EXPECT_EQ(duv.at(y, x), 7);
}

}  // namespace

namespace {

// With a pool manager every block comes from the pool and goes back to it,
// and the result is that of the guarded heap.
TEST(ResizeLanczos, PoolManagerGetsEveryBlockBack) {
    alignas(8) static uint8_t pool[64 * 1024];
    qimMemMgr *mgr = qimMemMgrCreateV1(pool, sizeof pool, "lanczos", 0);
    // With a null manager the call below would run on the heap, and a used size of 0 would say
    // nothing about the pool.
    ASSERT_NE(mgr, nullptr);
    std::mt19937 rng(4);
    rt::Plane<uint16_t> s(30, 21), a(47, 13), b(47, 13);
    s.fillRandom(rng);
    ZImage zs = view(s, QIM_FMT_U16), za = view(a, QIM_FMT_U16), zb = view(b, QIM_FMT_U16);
    EXPECT_EQ(qimResizeLanczos3(&zs, &za, mgr), QIM_OK);
    EXPECT_EQ(qimMemGetUsedSize(mgr), 0);
    EXPECT_EQ(qimResizeLanczos3(&zs, &zb, nullptr), QIM_OK);
    EXPECT_TRUE(rt::samePixels(a, b));
    qimMemMgrDestroy(mgr);
}

}  // namespace
