// Box blur with border modes and the typed box means: every output against a
// scalar model written from the formulas (float sums with the kernels'
// grouping), the border rules at the edges, the checks in their order, the
// scalings and roundings, and failed allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>
#include <random>
#include <vector>

#include "qimBase/qim_heap_hooks.h"
#include "support/log_capture.h"
#include "support/typed_plane.h"
#include "zentu/qim_boxblur.h"

namespace {

using ztest::TypedPlane;

int mapIdx(int k, int n, bool mirror) {
    if (k < 0) return mirror ? -k : 0;
    if (k > n - 1) return mirror ? 2 * (n - 1) - k : n - 1;
    return k;
}

// Exact window sums under a border rule, from the definition.
template <typename T, typename V = int64_t>
std::vector<V> exactSums(const TypedPlane<T> &s, int r, bool mirror, const TypedPlane<T> *b = nullptr) {
    std::vector<V> out(size_t(s.w) * s.h);
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            V t = 0;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) {
                    const int xx = mapIdx(x + dx, s.w, mirror), yy = mapIdx(y + dy, s.h, mirror);
                    t += b ? V(s.at(xx, yy)) * V(b->at(xx, yy)) : V(s.at(xx, yy));
                }
            out[size_t(y) * s.w + x] = t;
        }
    return out;
}

// The float accumulator as the kernels fill it: pads one sample after the
// other, the row in blocks of 4 from its first column (in-register prefix
// sums grouped by two shifted additions), the tail one by one.
void modelFloatRow(std::vector<float> &A, const std::vector<float> &e, int w, int r) {
    A[0] = 0;
    float s = 0;
    for (int k = 0; k < r; ++k) A[k + 1] += (s += e[k]);
    int j = 0;
    for (; j + 4 <= w; j += 4) {
        const float *v = &e[r + j];
        const float q0 = v[0] + 0.0f, q1 = v[1] + v[0], q2 = v[2] + v[1], q3 = v[3] + v[2];
        const float p[4] = {q0 + 0.0f, q1 + 0.0f, q2 + q0, q3 + q1};
        for (int i = 0; i < 4; ++i) A[r + j + i + 1] += s + p[i];
        s = s + p[3];
    }
    for (; j < w; ++j) A[r + j + 1] += (s += e[r + j]);
    for (int k = 0; k < r; ++k) A[r + w + k + 1] += (s += e[r + w + k]);
}

// Float band walk: pre-load, then slide by difference rows.
std::vector<float> modelFloatBand(const TypedPlane<float> &s, int r, int start, int end, bool mirror) {
    const int w = s.w, h = s.h, d = 2 * r + 1;
    const float rd = 1.0f / float(int64_t(d) * d);
    std::vector<float> A(w + 2 * r + 1, 0.0f), out(size_t(w) * h, 0.0f), e(w + 2 * r);
    auto ext = [&](int y, int k) { return s.at(mapIdx(k - r, w, mirror), mapIdx(y, h, mirror)); };
    for (int k = start - r; k <= start + r; ++k) {
        for (int i = 0; i < w + 2 * r; ++i) e[i] = ext(k, i);
        modelFloatRow(A, e, w, r);
    }
    for (int y = start; y < end; ++y) {
        if (y > start) {
            for (int i = 0; i < w + 2 * r; ++i) e[i] = ext(y + r, i) - ext(y - r - 1, i);
            modelFloatRow(A, e, w, r);
        }
        for (int x = 0; x < w; ++x) out[size_t(y) * w + x] = (A[x + d] - A[x]) * rd;
    }
    return out;
}

int64_t norm(int r) { return (int64_t(1) << 31) / (int64_t(2 * r + 1) * (2 * r + 1)); }
int64_t roundUp(int64_t S, int r) { return (S * norm(r) + (int64_t(1) << 30)) >> 31; }

// Runs fn on rows [start, end) and compares with want(x, y); other rows and
// the padding keep their guards.
template <typename T, typename Run, typename Want>
void checkRows(TypedPlane<T> &dst, int start, int end, Run run, Want want) {
    ASSERT_EQ(run(), QIM_OK);
    for (int y = 0; y < dst.h; ++y) {
        if (y < start || y >= end) {
            ASSERT_TRUE(dst.rowUntouched(y)) << "row " << y;
            continue;
        }
        for (int x = 0; x < dst.w; ++x) {
            const T got = dst.at(x, y), exp = want(x, y);
            ASSERT_TRUE(TypedPlane<T>::sameBits(got, exp)) << "at " << x << "," << y << ": " << +got << " != " << +exp;
        }
    }
    EXPECT_TRUE(dst.paddingIntact());
}

template <typename T>
void v2Case(uint32_t fmt, int w, int h, int r, int start, int end, int mode, std::mt19937 &rng, double lo,
            double hi) {
    SCOPED_TRACE(testing::Message() << "fmt " << fmt << " " << w << "x" << h << " r " << r << " rows " << start
                                    << ".." << end << " mode " << mode);
    TypedPlane<T> src(fmt, w, h), dst(fmt, w, h, 5);
    src.fillRandom(rng, lo, hi);
    ZImage s = src.img(), d = dst.img();
    const bool mirror = mode == QIM_BORDER_MIRROR;
    auto run = [&] {
        return start == 0 && end == h ? qimBoxBlurGrayV2(&s, &d, r, mode)
                                      : qimBoxBlurGrayRowsV2(&s, &d, r, start, end, mode);
    };
    if constexpr (std::is_same_v<T, float>) {
        const std::vector<float> want = modelFloatBand(src, r, start, end, mirror);
        checkRows(dst, start, end, run, [&](int x, int y) { return want[size_t(y) * w + x]; });
        // The model itself stays close to the exact mean.
        const std::vector<double> exact = exactSums<float, double>(src, r, mirror);
        for (int y = start; y < end; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_NEAR(dst.at(x, y), exact[size_t(y) * w + x] / ((2 * r + 1) * (2 * r + 1)), 0.05);
    } else {
        const std::vector<int64_t> sums = exactSums(src, r, mirror);
        const int64_t lo_ = std::is_signed_v<T> ? -32768 : 0, hi_ = sizeof(T) == 1 ? 255 : (std::is_signed_v<T> ? 32767 : 65535);
        checkRows(dst, start, end, run,
                  [&](int x, int y) { return T(std::clamp(roundUp(sums[size_t(y) * w + x], r), lo_, hi_)); });
    }
}

TEST(BoxBlurV2, MatchesModelInBothModes) {
    struct Case {
        int w, h, r;
    } cases[] = {{32, 24, 1}, {37, 30, 3}, {45, 26, 10}, {64, 40, 5}, {33, 50, 16}, {43, 29, 2}};
    std::mt19937 rng(21);
    for (const Case &c : cases)
        for (int mode : {QIM_BORDER_MIRROR, QIM_BORDER_REPLICATE}) {
            const int span = 2 * c.r + 2 + int(rng() % (c.h - 2 * c.r - 1));
            const int start = int(rng() % (c.h - span + 1));
            for (auto [a, b] : {std::pair{0, c.h}, {start, start + span}}) {
                v2Case<uint8_t>(QIM_FMT_GRAY, c.w, c.h, c.r, a, b, mode, rng, 0, 255);
                v2Case<uint16_t>(QIM_FMT_U16, c.w, c.h, c.r, a, b, mode, rng, 0, 65535);
                v2Case<int16_t>(QIM_FMT_S16, c.w, c.h, c.r, a, b, mode, rng, -32768, 32767);
                v2Case<float>(QIM_FMT_F32, c.w, c.h, c.r, a, b, mode, rng, -300, 300);
            }
        }
}

TEST(BoxBlurV2, EdgeRules) {
    // Row 1 (then column 1) holds 250, the rest 0; r = 2. At row 0 the mirror
    // window is rows 2, 1, 0, 1, 2 (row 1 twice: mean 100), the replicate
    // window rows 0, 0, 0, 1, 2 (once: 50).
    for (bool columns : {false, true}) {
        TypedPlane<uint8_t> src(QIM_FMT_GRAY, 40, 30);
        src.fill([&](int x, int y) { return uint8_t((columns ? x : y) == 1 ? 250 : 0); });
        for (auto [border, want] : {std::pair{0, 100}, {1, 50}, {256, 100}, {257, 50}}) {
            TypedPlane<uint8_t> dst(QIM_FMT_GRAY, 40, 30);
            ZImage s = src.img(), d = dst.img();
            ASSERT_EQ(qimBoxBlurGrayV2(&s, &d, 2, border), 0);
            EXPECT_EQ(dst.at(columns ? 0 : 17, columns ? 17 : 0), want) << border;
        }
    }
}

TEST(BoxBlurV2, SignedMeansRoundHalfUp) {
    // A 255 x 255 window summing to exactly -2^30 has the mean -16512.5 after
    // the multiplier's truncation: V2 rounds it up to -16512, the symmetric
    // V1 rounding gives -16513.
    TypedPlane<int16_t> src(QIM_FMT_S16, 255, 256), a(QIM_FMT_S16, 255, 256), b(QIM_FMT_S16, 255, 256);
    src.fill([](int x, int y) { return int16_t(y * 255 + x < 32768 && y < 255 ? -32768 : 0); });
    ZImage s = src.img(), da = a.img(), db = b.img();
    ASSERT_EQ(qimBoxBlurGrayRowsV2(&s, &da, 127, 0, 256, QIM_BORDER_MIRROR), 0);
    ASSERT_EQ(qimBoxBlurGrayRowsV1(&s, &db, 127, 0, 256), 0);
    EXPECT_EQ(a.at(127, 127), -16512);
    EXPECT_EQ(b.at(127, 127), -16513);
}

TEST(BoxBlurV2, ChecksInTheirOrder) {
    struct Case {
        const char *what;
        uint32_t sf, df;
        int r, start, end, border, want;
        void (*spoil)(ZImage &s, ZImage &d);
    } cases[] = {
        {"fine", QIM_FMT_GRAY, QIM_FMT_GRAY, 2, 0, 30, 0, 0, [](ZImage &, ZImage &) {}},
        {"radius 0", QIM_FMT_GRAY, QIM_FMT_GRAY, 0, 0, 30, 0, 3, [](ZImage &, ZImage &) {}},
        {"border 2", QIM_FMT_GRAY, QIM_FMT_GRAY, 2, 0, 30, 2, 3, [](ZImage &, ZImage &) {}},
        {"gray to s16", QIM_FMT_GRAY, QIM_FMT_S16, 2, 0, 30, 0, 3, [](ZImage &, ZImage &) {}},
        {"u32", QIM_FMT_U32, QIM_FMT_U32, 2, 0, 30, 0, 4, [](ZImage &, ZImage &) {}},
        {"in place", QIM_FMT_GRAY, QIM_FMT_GRAY, 2, 0, 30, 1, 3, [](ZImage &s, ZImage &d) { d.data[0] = s.data[0]; }},
        {"sizes differ", QIM_FMT_GRAY, QIM_FMT_GRAY, 2, 0, 30, 0, 3, [](ZImage &, ZImage &d) { d.w = 40; }},
        {"window = width", QIM_FMT_F32, QIM_FMT_F32, 20, 0, 42, 0, 0, [](ZImage &, ZImage &) {}},
        {"window > width", QIM_FMT_F32, QIM_FMT_F32, 21, 0, 44, 0, 4, [](ZImage &, ZImage &) {}},
        {"band = window", QIM_FMT_U16, QIM_FMT_U16, 2, 0, 5, 0, 4, [](ZImage &, ZImage &) {}},
        {"band = window + 1", QIM_FMT_U16, QIM_FMT_U16, 2, 0, 6, 1, 0, [](ZImage &, ZImage &) {}},
        {"huge radius", QIM_FMT_S16, QIM_FMT_S16, INT32_MAX, 0, 30, 0, 4, [](ZImage &, ZImage &) {}},
        {"width 31", QIM_FMT_GRAY, QIM_FMT_GRAY, 2, 0, 30, 0, 4, [](ZImage &s, ZImage &d) { s.w = d.w = 31; }},
        {"height 23", QIM_FMT_GRAY, QIM_FMT_GRAY, 2, 0, 23, 0, 4, [](ZImage &s, ZImage &d) { s.h = d.h = 23; }},
    };
    TypedPlane<float> src(QIM_FMT_F32, 41, 44), dst(QIM_FMT_F32, 41, 44);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ZImage s = src.img(), d = dst.img();
        s.fmt = c.sf;
        d.fmt = c.df;
        c.spoil(s, d);
        EXPECT_EQ(qimBoxBlurGrayRowsV2(&s, &d, c.r, c.start, c.end, c.border), c.want);
    }
    // 16-bit window limits.
    TypedPlane<uint16_t> big(QIM_FMT_U16, 260, 260), bigOut(QIM_FMT_U16, 260, 260);
    for (auto [fmt, d, want] : {std::tuple{QIM_FMT_U16, 181, 0}, {QIM_FMT_U16, 183, 4}, {QIM_FMT_S16, 255, 0},
                                {QIM_FMT_S16, 257, 4}}) {
        ZImage s = big.img(), o = bigOut.img();
        s.fmt = o.fmt = fmt;
        EXPECT_EQ(qimBoxBlurGrayRowsV2(&s, &o, d / 2, 0, d + 1, 1), want) << fmt << " d " << d;
    }
    ZImage s = src.img(), d = dst.img();
    EXPECT_EQ(qimBoxBlurGrayV2(nullptr, &d, 1, 0), 3);
    EXPECT_EQ(qimBoxBlurGrayV2(&s, nullptr, 1, 0), 3);

    // The validators' refusals are logged, the rest not.
    ztest::LogCapture log;
    s.stride[0] = 4;
    EXPECT_EQ(qimBoxBlurGrayRowsV2(&s, &d, 1, 0, 44, 0), 3);
    s = src.img();
    EXPECT_EQ(qimBoxBlurGrayRowsV2(&s, nullptr, 1, 0, 44, 0), 3);
    EXPECT_EQ(qimBoxBlurGrayRowsV2(&s, &d, 1, 0, 45, 0), 3);
    EXPECT_EQ(qimBoxBlurGrayRowsV2(&s, &d, 1, 0, 44, 7), 3);
    const std::vector<std::string> want = {"././../../src/imgproc/qim_boxblurV1.cpp 1810 ret=3\n",
                                           "././../../src/imgproc/qim_boxblurV1.cpp 1811 ret=3\n",
                                           "././../../src/imgproc/qim_boxblurV1.cpp 1812 ret=3\n"};
    EXPECT_EQ(log.texts(), want);
}

// ---- Typed row functions.

template <typename Out, typename Run, typename Want>
void typedCase(int w, int h, int start, int end, Run run, Want want) {
    TypedPlane<Out> dst(sizeof(Out) == 8 ? QIM_FMT_U64 : (std::is_same_v<Out, uint32_t> ? QIM_FMT_U32 : QIM_FMT_S32),
                        w, h, 3);
    ZImage d = dst.img();
    checkRows(dst, start, end, [&] { return run(&d); }, want);
}

TEST(BoxBlurTyped, MatchModels) {
    struct Case {
        int w, h, r, start, end;
    } cases[] = {{32, 24, 0, 0, 24}, {32, 24, 1, 0, 24}, {35, 30, 3, 4, 27}, {47, 33, 9, 0, 33}, {41, 44, 20, 0, 44},
                 {38, 26, 6, 12, 26}};
    std::mt19937 rng(5);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r " << c.r << " rows " << c.start << ".." << c.end);
        const int w = c.w, d = 2 * c.r + 1;
        {  // Float mean.
            TypedPlane<float> src(QIM_FMT_F32, c.w, c.h), dst(QIM_FMT_F32, c.w, c.h, 4);
            src.fillRandom(rng, -1000, 1000);
            ZImage s = src.img(), o = dst.img();
            const std::vector<float> want = modelFloatBand(src, c.r, c.start, c.end, true);
            checkRows(dst, c.start, c.end, [&] { return qimBoxBlurGrayRowsf32(&s, &o, c.r, c.start, c.end); },
                      [&](int x, int y) { return want[size_t(y) * w + x]; });
        }
        {  // Signed 32-bit over the whole range: the sums are exact.
            TypedPlane<int32_t> src(QIM_FMT_S32, c.w, c.h);
            src.fillRandom(rng, INT32_MIN, INT32_MAX);
            ZImage s = src.img();
            const std::vector<int64_t> sums = exactSums(src, c.r, true);
            const float rd = 1.0f / float(d * d);
            const int vec = c.w / 4 * 4;
            typedCase<int32_t>(
                c.w, c.h, c.start, c.end, [&](ZImage *o) { return qimBoxBlurGrayRowsS32(&s, o, c.r, c.start, c.end); },
                [&](int x, int y) {
                    const float v = float(sums[size_t(y) * w + x]) * rd;
                    const double f = x < vec ? double(std::floor(v + 0.5f)) : std::floor(double(v) + 0.5);
                    return int32_t(std::clamp(f, -2147483648.0, 2147483647.0));
                });
        }
        {  // U16 mean times 2048, and the mean product times 128.
            TypedPlane<uint16_t> a(QIM_FMT_U16, c.w, c.h), b(QIM_FMT_U16, c.w, c.h);
            a.fillRandom(rng, 0, 65535);
            b.fillRandom(rng, 0, 65535);
            ZImage sa = a.img(), sb = b.img();
            const std::vector<int64_t> sums = exactSums(a, c.r, true);
            const float q = 4194304.0f / float(d * d);
            typedCase<uint32_t>(
                c.w, c.h, c.start, c.end,
                [&](ZImage *o) { return qimBoxBlurGrayRowsU16X128ToU32(&sa, o, c.r, c.start, c.end); },
                [&](int x, int y) {
                    const float t = float(sums[size_t(y) * w + x]) * q * 2048.0f + 2097152.0f;
                    return uint32_t(std::floor(t / 4194304.0f));
                });
            const std::vector<uint64_t> prods = exactSums<uint16_t, uint64_t>(a, c.r, true, &b);
            const uint64_t F = ((uint64_t(1) << 22) / uint64_t(d * d)) * 128;
            typedCase<uint64_t>(
                c.w, c.h, c.start, c.end,
                [&](ZImage *o) { return qimBoxBlurGrayRowsU16xU16X128ToU64(&sa, &sb, o, c.r, c.start, c.end); },
                [&](int x, int y) { return (prods[size_t(y) * w + x] * F + (uint64_t(1) << 21)) >> 22; });
        }
    }
}

TEST(BoxBlurTyped, ScalesAndRounding) {
    // S32 means -2.4, -2.6, 2.4 and 2.6 (one sample in a 5 x 5 window), in a
    // vector column and in the scalar tail.
    for (int x0 : {10, 33}) {
        TypedPlane<int32_t> src(QIM_FMT_S32, 34, 24), dst(QIM_FMT_S32, 34, 24);
        src.fill([](int, int) { return 0; });
        const int vals[4] = {-60, -65, 60, 65}, want[4] = {-2, -3, 2, 3};
        for (int i = 0; i < 4; ++i) src.at(x0, 2 + 5 * i) = vals[i];
        ZImage s = src.img(), d = dst.img();
        ASSERT_EQ(qimBoxBlurGrayRowsS32(&s, &d, 2, 0, 24), 0);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(dst.at(x0, 2 + 5 * i), want[i]) << x0 << " " << vals[i];
    }
    // Flat U16 images: r = 1 gives 2048 v exactly; a wider window can miss by
    // a few units; radius 0 scales the sample itself.
    for (auto [r, v, lo] : {std::tuple{1, 1, 0}, {1, 65535, 0}, {1, 40001, 0}, {5, 1, 0}, {5, 65535, 8}, {0, 777, 0}}) {
        TypedPlane<uint16_t> src(QIM_FMT_U16, 32, 24);
        TypedPlane<uint32_t> dst(QIM_FMT_U32, 32, 24);
        src.fill([v = v](int, int) { return uint16_t(v); });
        ZImage s = src.img(), d = dst.img();
        ASSERT_EQ(qimBoxBlurGrayRowsU16X128ToU32(&s, &d, r, 0, 24), 0);
        EXPECT_LE(dst.at(31, 23), 2048u * v) << r << " " << v;
        EXPECT_GE(dst.at(31, 23) + lo, 2048u * v) << r << " " << v;
        if (lo == 0) {
            EXPECT_EQ(dst.at(3, 3), 2048u * v);
        }
    }
    // 100 x 200 with r = 1: four less than 128 * 20000; radius 0 keeps the
    // product times 128.
    for (auto [r, want] : {std::pair{1, 2559996ull}, {0, 2560000ull}}) {
        TypedPlane<uint16_t> a(QIM_FMT_U16, 32, 24), b(QIM_FMT_U16, 32, 24);
        TypedPlane<uint64_t> dst(QIM_FMT_U64, 32, 24);
        a.fill([](int, int) { return uint16_t(100); });
        b.fill([](int, int) { return uint16_t(200); });
        ZImage sa = a.img(), sb = b.img(), d = dst.img();
        ASSERT_EQ(qimBoxBlurGrayRowsU16xU16X128ToU64(&sa, &sb, &d, r, 0, 24), 0);
        EXPECT_EQ(dst.at(0, 0), want);
        EXPECT_EQ(dst.at(31, 23), want);
    }
}

TEST(BoxBlurTyped, Checks) {
    TypedPlane<uint16_t> a(QIM_FMT_U16, 40, 30), b(QIM_FMT_U16, 40, 30);
    TypedPlane<uint64_t> o(QIM_FMT_U64, 40, 30);
    struct Case {
        const char *what;
        int r, start, end, want;
        void (*spoil)(ZImage &a, ZImage &b, ZImage &o);
    } cases[] = {
        {"fine", 2, 0, 30, 0, [](ZImage &, ZImage &, ZImage &) {}},
        {"width 31", 2, 0, 30, 4, [](ZImage &a, ZImage &b, ZImage &o) { a.w = b.w = o.w = 31; }},
        {"band = window", 2, 3, 8, 4, [](ZImage &, ZImage &, ZImage &) {}},
        {"window > width", 20, 0, 30, 4, [](ZImage &, ZImage &, ZImage &) {}},
        {"height 23", 2, 0, 23, 4, [](ZImage &a, ZImage &b, ZImage &o) { a.h = b.h = o.h = 23; }},
        {"srcB format", 2, 0, 30, 4, [](ZImage &, ZImage &b, ZImage &) { b.fmt = QIM_FMT_S16; }},
        {"dst format", 2, 0, 30, 4, [](ZImage &, ZImage &, ZImage &o) { o.fmt = QIM_FMT_U32; }},
        {"sizes differ", 2, 0, 30, 4, [](ZImage &, ZImage &b, ZImage &) { b.h = 29; }},
        // Refused for memory safety.
        {"radius -1", -1, 0, 30, 3, [](ZImage &, ZImage &, ZImage &) {}},
        {"band past the end", 2, 10, 31, 3, [](ZImage &, ZImage &, ZImage &) {}},
        {"negative start", 2, -1, 30, 3, [](ZImage &, ZImage &, ZImage &) {}},
        {"short stride", 2, 0, 30, 3, [](ZImage &, ZImage &b, ZImage &) { b.stride[0] = 78; }},
        {"no plane", 2, 0, 30, 3, [](ZImage &, ZImage &, ZImage &o) { o.data[0] = nullptr; }},
        {"in place", 2, 0, 30, 3, [](ZImage &a, ZImage &, ZImage &o) { o.data[0] = a.data[0]; }},
    };
    ztest::LogCapture log;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ZImage za = a.img(), zb = b.img(), zo = o.img();
        c.spoil(za, zb, zo);
        EXPECT_EQ(qimBoxBlurGrayRowsU16xU16X128ToU64(&za, &zb, &zo, c.r, c.start, c.end), c.want);
    }
    ZImage za = a.img(), zo = o.img();
    EXPECT_EQ(qimBoxBlurGrayRowsU16xU16X128ToU64(&za, nullptr, &zo, 1, 0, 30), 3);
    EXPECT_EQ(qimBoxBlurGrayRowsf32(&za, nullptr, 1, 0, 30), 3);
    EXPECT_EQ(qimBoxBlurGrayRowsS32(nullptr, &zo, 1, 0, 30), 3);
    // The float and S32 forms do not look at the formats; U32 wants U16 in.
    TypedPlane<float> f(QIM_FMT_GRAY, 40, 30);
    ZImage zf = f.img();
    zo.fmt = QIM_FMT_GRAY;
    EXPECT_EQ(qimBoxBlurGrayRowsf32(&zf, &zo, 1, 0, 30), 0);
    EXPECT_EQ(qimBoxBlurGrayRowsS32(&zf, &zo, 1, 0, 30), 0);
    EXPECT_EQ(qimBoxBlurGrayRowsU16X128ToU32(&za, &zo, 1, 0, 30), 4);
    EXPECT_TRUE(log.texts().empty());
}

TEST(BoxBlurV2, AccumulatorThatCannotBeHad) {
    // Nothing is written and nothing logged.
    TypedPlane<uint16_t> a(QIM_FMT_U16, 40, 30), b(QIM_FMT_U16, 40, 30);
    TypedPlane<float> f(QIM_FMT_F32, 40, 30), g(QIM_FMT_F32, 40, 30);
    TypedPlane<uint32_t> u(QIM_FMT_U32, 40, 30);
    TypedPlane<uint64_t> o(QIM_FMT_U64, 40, 30);
    ZImage za = a.img(), zb = b.img(), zf = f.img(), zg = g.img(), zu = u.img(), zo = o.img();
    ztest::LogCapture log;
    const std::vector<std::function<int32_t()>> calls = {
        [&] { return qimBoxBlurGrayRowsV2(&za, &zb, 2, 0, 30, 0); },
        [&] { return qimBoxBlurGrayRowsV2(&zf, &zg, 2, 0, 30, 1); },
        [&] { return qimBoxBlurGrayRowsf32(&zf, &zg, 2, 0, 30); },
        [&] { return qimBoxBlurGrayRowsS32(&zf, &zg, 2, 0, 30); },
        [&] { return qimBoxBlurGrayRowsU16X128ToU32(&za, &zu, 2, 0, 30); },
        [&] { return qimBoxBlurGrayRowsU16xU16X128ToU64(&za, &zb, &zo, 2, 0, 30); },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        qim::setHeapFailAt(0);
        EXPECT_EQ(calls[i](), QIM_ERR_NULLPTR);
        qim::setHeapFailAt(-1);
    }
    EXPECT_TRUE(log.texts().empty());
    for (int y = 0; y < 30; ++y) {
        EXPECT_TRUE(b.rowUntouched(y) && g.rowUntouched(y) && u.rowUntouched(y) && o.rowUntouched(y)) << y;
    }
}

}  // namespace
