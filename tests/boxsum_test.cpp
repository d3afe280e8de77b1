// Window counts, expansion, streaming box sums and disc sums: every output
// against a naive count or sum over edge-clamped windows, the streaming
// states against the whole-band functions, the checks, and failed
// allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "qimBase/qim_heap_hooks.h"
#include "support/log_capture.h"
#include "support/typed_plane.h"
#include "zentu/qim_boxblur.h"

namespace {

using ztest::TypedPlane;
using Gray = TypedPlane<uint8_t>;

// Count of window pixels passing pred, edges clamped.
template <typename Pred>
int naiveCount(const Gray &s, int x, int y, int r, Pred pred) {
    int c = 0;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            c += pred(s.at(std::clamp(x + dx, 0, s.w - 1), std::clamp(y + dy, 0, s.h - 1))) ? 1 : 0;
    return c;
}

// A mask of few levels so that windows hold matches of every count.
Gray levels(int w, int h, std::mt19937 &rng) {
    Gray g(QIM_FMT_GRAY, w, h);
    const uint8_t lv[4] = {0, 7, 200, 255};
    g.fill([&](int, int) { return lv[rng() % 4]; });
    return g;
}

// Checks rows [start, end) of dst against want(x, y) and that the others
// and the padding are untouched.
template <typename T, typename Want>
void expectRows(const TypedPlane<T> &dst, int start, int end, Want want) {
    for (int y = 0; y < dst.h; ++y) {
        if (y < start || y >= end) {
            ASSERT_TRUE(dst.rowUntouched(y)) << "row " << y;
            continue;
        }
        for (int x = 0; x < dst.w; ++x) ASSERT_EQ(int(dst.at(x, y)), int(want(x, y))) << "at " << x << "," << y;
    }
    EXPECT_TRUE(dst.paddingIntact());
}

TEST(BoxSum, CountsAndExpansionMatchNaiveWindows) {
    struct Case {
        int w, h, r, start, end;
    } cases[] = {{1, 1, 0, 0, 1},   {7, 5, 2, 0, 5},    {9, 3, 4, 1, 3},   {33, 24, 1, 0, 24},
                 {32, 24, 0, 3, 24}, {40, 30, 8, 2, 30}, {57, 31, 3, 9, 22}, {24, 40, 17, 0, 40}};
    std::mt19937 rng(9);
    for (const Case &c : cases)
        for (int value : {7, 255, 0, -1, 300}) {
            SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r " << c.r << " rows " << c.start << ".."
                                            << c.end << " value " << value);
            Gray src = levels(c.w, c.h, rng), dst(QIM_FMT_GRAY, c.w, c.h, 4);
            ZImage s = src.img(), d = dst.img();
            auto eq = [&](int x, int y) { return naiveCount(src, x, y, c.r, [&](int p) { return p == value; }); };
            if (c.start == 0 && c.end == c.h) {
                ASSERT_EQ(qimImgBoxSumEqForeGround(&s, &d, c.r, value), 0);
            } else {
                ASSERT_EQ(qimImgBoxSumEqForeGroundRow(&s, &d, c.r, value, c.start, c.end), 0);
            }
            expectRows(dst, c.start, c.end, [&](int x, int y) { return std::min(eq(x, y), 255); });
            if (c.w < 32 || c.h < 24 || c.end - c.start <= 2 * c.r + 1 || c.r < 1) continue;
            Gray e1(QIM_FMT_GRAY, c.w, c.h, 4), e2(QIM_FMT_GRAY, c.w, c.h, 4);
            ZImage d1 = e1.img(), d2 = e2.img();
            ASSERT_EQ(qimImgExpandRowV1(&s, &d1, c.r, value, c.start, c.end), 0);
            ASSERT_EQ(qimImgExpandRowV2(&s, &d2, c.r, value, 99, c.start, c.end), 0);
            expectRows(e1, c.start, c.end, [&](int x, int y) { return eq(x, y) ? uint8_t(value) : 0; });
            expectRows(e2, c.start, c.end, [&](int x, int y) { return eq(x, y) ? uint8_t(value) : 99; });
        }
}

// Expansion over widths around the vector lengths, radii whose windows take
// one to five doubling steps (and windows as wide as the image), sparse and
// dense matches, padded rows and a source whose buffer ends with its last
// pixel; whole images and splits into bands, each higher than the window,
// against the window test done on 2-D sums of the matches over the
// edge-clamped rectangle (the replicated window holds a match exactly when
// that rectangle does).
TEST(BoxSum, ExpansionMatchesTheWindowTestOverSizesAndBands) {
    struct Case {
        int w, h, r;
    } cases[] = {{32, 24, 1},  {33, 25, 2},  {47, 30, 3},  {48, 26, 7},  {49, 40, 8},  {63, 40, 15},
                 {64, 70, 16}, {65, 70, 31}, {100, 35, 7}, {257, 30, 4}, {33, 40, 16}, {40, 90, 19}};
    std::mt19937 rng(23);
    for (const Case &c : cases)
        for (int density : {3, 40}) {
            const int value = density == 3 ? 255 : 7;
            Gray src(QIM_FMT_GRAY, c.w, c.h, rng() % 2 ? 0 : 5);
            src.fill([&](int x, int y) {
                if ((x == 0 && y == c.h / 2) || (x == c.w - 1 && y == 1) || (x == c.w / 2 && y == c.h - 1))
                    return uint8_t(value);  // matches on the edges
                return uint8_t(int(rng() % 100) < density ? value : 200);
            });
            // S(y, x): matches in rows < y, columns < x.
            std::vector<int> sum(size_t(c.w + 1) * (c.h + 1), 0);
            auto S = [&](int y, int x) -> int & { return sum[size_t(y) * (c.w + 1) + x]; };
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x)
                    S(y + 1, x + 1) = (src.at(x, y) == value) + S(y, x + 1) + S(y + 1, x) - S(y, x);
            auto any = [&](int x, int y) {
                const int x0 = std::max(x - c.r, 0), x1 = std::min(x + c.r, c.w - 1) + 1;
                const int y0 = std::max(y - c.r, 0), y1 = std::min(y + c.r, c.h - 1) + 1;
                return S(y1, x1) - S(y0, x1) - S(y1, x0) + S(y0, x0) > 0;
            };
            SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r " << c.r << " density " << density);
            ZImage s = src.img();
            Gray whole(QIM_FMT_GRAY, c.w, c.h, 3), banded(QIM_FMT_GRAY, c.w, c.h, 0);
            ZImage dw = whole.img(), db = banded.img();
            ASSERT_EQ(qimImgExpandV2(&s, &dw, c.r, value, 9), 0);
            expectRows(whole, 0, c.h, [&](int x, int y) { return any(x, y) ? uint8_t(value) : 9; });
            const int d = 2 * c.r + 1;
            for (int a = 0; a < c.h;) {
                int b = std::min(c.h, a + d + 1 + int(rng() % (d + 4)));
                if (c.h - b <= d) b = c.h;
                if (b - a <= d) break;  // the image is too low for a second band
                ASSERT_EQ(qimImgExpandRowV1(&s, &db, c.r, value, a, b), 0) << a << ".." << b;
                a = b;
            }
            if (c.h > 2 * (d + 1))
                expectRows(banded, 0, c.h, [&](int x, int y) { return any(x, y) ? uint8_t(value) : 0; });
        }
}

TEST(BoxSum, SinglePixelCounts) {
    // r = 1: one matching pixel counts once in the 3 x 3 block around it; at
    // the corner 4 times there, twice at its edge neighbours, once at the
    // diagonal one (replicated edges).
    Gray src(QIM_FMT_GRAY, 40, 30), dst(QIM_FMT_GRAY, 40, 30), ex(QIM_FMT_GRAY, 40, 30);
    src.fill([](int x, int y) { return uint8_t((x == 10 && y == 12) || (x == 0 && y == 0) ? 255 : 3); });
    ZImage s = src.img(), d = dst.img(), e = ex.img();
    ASSERT_EQ(qimImgBoxSumEqForeGround(&s, &d, 1, 255), 0);
    EXPECT_EQ(dst.at(0, 0), 4);
    EXPECT_EQ(dst.at(1, 0), 2);
    EXPECT_EQ(dst.at(0, 1), 2);
    EXPECT_EQ(dst.at(1, 1), 1);
    EXPECT_EQ(dst.at(2, 2), 0);
    for (int y = 10; y <= 14; ++y)
        for (int x = 8; x <= 12; ++x) EXPECT_EQ(dst.at(x, y), std::abs(x - 10) <= 1 && std::abs(y - 12) <= 1);
    ASSERT_EQ(qimImgExpandV2(&s, &e, 1, 255, 17), 0);
    EXPECT_EQ(ex.at(11, 13), 255);
    EXPECT_EQ(ex.at(12, 13), 17);
    // A full 17 x 17 window counts 289, written as 255.
    src.fill([](int, int) { return uint8_t(5); });
    ASSERT_EQ(qimImgBoxSumEqForeGround(&s, &d, 8, 5), 0);
    EXPECT_EQ(dst.at(20, 15), 255);
    // Radius 0: the V1 expansion copies the matching pixels (V2 refuses it).
    src.fill([](int x, int y) { return uint8_t((x + y) % 3); });
    ASSERT_EQ(qimImgExpandV1(&s, &e, 0, 2), 0);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(ex.at(x, y), src.at(x, y) == 2 ? 2 : 0);
    EXPECT_EQ(qimImgExpandRowV2(&s, &e, 0, 2, 0, 0, 30), 4);
}

// The four kinds of state, each run by Row and by Line (or SumLine then
// Line) over its band, against the naive windows and the whole-band calls.
TEST(BoxSum, StreamingStatesMatchWholeBand) {
    struct Case {
        int w, h, r, start, end;
    } cases[] = {{32, 24, 1, 0, 24}, {35, 30, 4, 5, 20}, {41, 26, 12, 0, 26}, {9, 5, 3, 0, 5}, {48, 33, 2, 32, 33}};
    std::mt19937 rng(17);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r " << c.r << " rows " << c.start << ".." << c.end);
        Gray src = levels(c.w, c.h, rng);
        ZImage s = src.img();
        auto gtCount = [&](int x, int y) { return naiveCount(src, x, y, c.r, [](int p) { return p > 7; }); };
        auto eqCount = [&](int x, int y) { return naiveCount(src, x, y, c.r, [](int p) { return p == 200; }); };
        {  // Equal-counts: Row, Line, SumLine + LineV1.
            Gray a(QIM_FMT_GRAY, c.w, c.h), b(QIM_FMT_GRAY, c.w, c.h), e(QIM_FMT_GRAY, c.w, c.h);
            ZImage da = a.img();
            qimBoxSumState *st = qimImgBoxSumEqForeGroundInit(&s, c.r, 200, c.start, c.end);
            ASSERT_NE(st, nullptr);
            ASSERT_EQ(qimImgBoxSumEqForeGroundRowV1(st, &da), 0);
            ASSERT_EQ(qimImgBoxSumEqForeGroundUnInit(st), 0);
            qimBoxSumState *s1 = qimImgBoxSumEqForeGroundInit(&s, c.r, 200, c.start, c.end);
            qimBoxSumState *s2 = qimImgBoxSumEqForeGroundInit(&s, c.r, 200, c.start, c.end);
            for (int y = c.start; y < c.end; ++y) {
                ASSERT_EQ(qimImgBoxSumEqForeGroundLine(s1, &b.at(0, y), y), 0);
                ASSERT_EQ(qimImgSumEqForeGroundLineV1(s2, y), s2->accumulator);
                ASSERT_EQ(qimImgBoxLineV1(s2, &e.at(0, y)), 0);
            }
            qimImgBoxSumEqForeGroundUnInit(s1);
            qimImgBoxSumEqForeGroundUnInit(s2);
            auto want = [&](int x, int y) { return std::min(eqCount(x, y), 255); };
            expectRows(a, c.start, c.end, want);
            expectRows(b, c.start, c.end, want);
            expectRows(e, c.start, c.end, want);
        }
        {  // Greater-than counts: Row, and SumLine read straight from A.
            Gray a(QIM_FMT_GRAY, c.w, c.h);
            ZImage da = a.img();
            qimBoxSumState *st = qimImgBoxSumGtInit(&s, c.r, 7, c.start, c.end);
            ASSERT_EQ(qimImgBoxSumGtRow(st, &da), 0);
            qimImgBoxSumGtUnInit(st);
            expectRows(a, c.start, c.end, [&](int x, int y) { return std::min(gtCount(x, y), 255); });
            st = qimImgBoxSumGtInit(&s, c.r, 7, c.start, c.end);
            const int d = 2 * c.r + 1;
            for (int y = c.start; y < c.end; ++y) {
                const int32_t *A = qimImgSumGtLine(st, y);
                for (int x = 0; x < c.w; ++x) ASSERT_EQ(A[x + d] - A[x], gtCount(x, y)) << x << "," << y;
            }
            qimImgBoxSumGtUnInit(st);
        }
        if (c.w < 32 || c.h < 24 || c.end - c.start <= 2 * c.r + 1) continue;
        {  // 8-bit blur: Row and SumLine + Line give the rows of the gray blur.
            Gray ref(QIM_FMT_GRAY, c.w, c.h), a(QIM_FMT_GRAY, c.w, c.h), b(QIM_FMT_GRAY, c.w, c.h);
            ZImage dr = ref.img(), da = a.img();
            ASSERT_EQ(qimBoxBlurGrayRows(&s, &dr, c.r, c.start, c.end), 0);
            qimBoxSumState *st = qimImgBoxBlurU8Init(&s, c.r, c.start, c.end);
            ASSERT_EQ(qimImgBoxBlurU8Row(st, &da), 0);
            qimImgBoxBlurU8UnInit(st);
            st = qimImgBoxBlurU8Init(&s, c.r, c.start, c.end);
            for (int y = c.start; y < c.end; ++y) {
                ASSERT_NE(qimImgBlurU8SumLine(st, y), nullptr);
                ASSERT_EQ(qimImgBoxBlurU8Line(st, &b.at(0, y)), 0);
            }
            qimImgBoxBlurU8UnInit(st);
            expectRows(a, c.start, c.end, [&](int x, int y) { return ref.at(x, y); });
            expectRows(b, c.start, c.end, [&](int x, int y) { return ref.at(x, y); });
        }
        {  // 16-bit blur against the 16-bit gray blur.
            TypedPlane<uint16_t> u(QIM_FMT_U16, c.w, c.h), ref(QIM_FMT_U16, c.w, c.h), a(QIM_FMT_U16, c.w, c.h);
            u.fillRandom(rng, 0, 65535);
            ZImage su = u.img(), dr = ref.img(), da = a.img();
            ASSERT_EQ(qimBoxBlurGrayRowsV1(&su, &dr, c.r, c.start, c.end), 0);
            qimBoxSumState *st = qimImgBoxBlurU16Init(&su, c.r, c.start, c.end);
            ASSERT_EQ(qimImgBoxBlurU16Row(st, &da), 0);
            qimImgBoxBlurU16UnInit(st);
            expectRows(a, c.start, c.end, [&](int x, int y) { return ref.at(x, y); });
        }
    }
}

// Radius 0: a window of one sample, whose mean is the sample itself, in the
// vector blocks of 8 as in the scalar tail.
TEST(BoxSum, BlurStatesOfRadiusZeroCopyTheImage) {
    std::mt19937 rng(23);
    for (int w : {1, 7, 8, 9, 16, 23, 40}) {
        SCOPED_TRACE(testing::Message() << "width " << w);
        const int h = 5;
        Gray src(QIM_FMT_GRAY, w, h);
        src.fillRandom(rng, 0, 255);
        TypedPlane<uint16_t> src16(QIM_FMT_U16, w, h);
        src16.fillRandom(rng, 0, 65535);
        ZImage s = src.img(), s16 = src16.img();
        Gray a(QIM_FMT_GRAY, w, h), b(QIM_FMT_GRAY, w, h);
        TypedPlane<uint16_t> c(QIM_FMT_U16, w, h);
        ZImage da = a.img(), dc = c.img();
        qimBoxSumState *st = qimImgBoxBlurU8Init(&s, 0, 0, h);
        ASSERT_NE(st, nullptr);
        EXPECT_EQ(qimImgBoxBlurU8Row(st, &da), 0);
        qimImgBoxBlurU8UnInit(st);
        st = qimImgBoxBlurU8Init(&s, 0, 0, h);
        for (int y = 0; y < h; ++y) {
            ASSERT_NE(qimImgBlurU8SumLine(st, y), nullptr);
            ASSERT_EQ(qimImgBoxBlurU8Line(st, &b.at(0, y)), 0);
        }
        qimImgBoxBlurU8UnInit(st);
        st = qimImgBoxBlurU16Init(&s16, 0, 0, h);
        ASSERT_NE(st, nullptr);
        EXPECT_EQ(qimImgBoxBlurU16Row(st, &dc), 0);
        qimImgBoxBlurU16UnInit(st);
        expectRows(a, 0, h, [&](int x, int y) { return src.at(x, y); });
        expectRows(b, 0, h, [&](int x, int y) { return src.at(x, y); });
        expectRows(c, 0, h, [&](int x, int y) { return src16.at(x, y); });
    }
}

TEST(BoxSum, CallerNamedRows) {
    // InitV1 holds the window of row r (rows 0..2r); SumLineV1 with row 0
    // leaving and row 2r + 1 entering moves it to row r + 1.
    const int w = 36, h = 30, r = 3;
    std::mt19937 rng(2);
    Gray src(QIM_FMT_GRAY, w, h), ref(QIM_FMT_GRAY, w, h);
    TypedPlane<uint16_t> u(QIM_FMT_U16, w, h), uref(QIM_FMT_U16, w, h);
    src.fillRandom(rng, 0, 255);
    u.fillRandom(rng, 0, 65535);
    ZImage s = src.img(), dr = ref.img(), su = u.img(), dur = uref.img();
    ASSERT_EQ(qimBoxBlurGrayRows(&s, &dr, r, 0, h), 0);
    ASSERT_EQ(qimBoxBlurGrayRowsV1(&su, &dur, r, 0, h), 0);
    std::vector<uint8_t> out(w);
    std::vector<uint16_t> out16(w);
    qimBoxSumState *st = qimImgBoxBlurU8InitV1(&s, r, 0, h);
    qimBoxSumState *st16 = qimImgBoxBlurU16InitV1(&su, r, 0, h);
    ASSERT_TRUE(st && st16);
    for (int y = r; y + r + 1 < h; ++y) {
        ASSERT_EQ(qimImgBoxBlurU8Line(st, out.data()), 0);
        ASSERT_EQ(qimImgBoxBlurU16Line(st16, out16.data()), 0);
        for (int x = 0; x < w; ++x) {
            ASSERT_EQ(out[x], ref.at(x, y)) << x << "," << y;
            ASSERT_EQ(out16[x], uref.at(x, y)) << x << "," << y;
        }
        ASSERT_NE(qimImgBlurU8SumLineV1(st, &src.at(0, y - r), &src.at(0, y + r + 1)), nullptr);
        ASSERT_NE(qimImgBlurU16SumLineV1(st16, &u.at(0, y - r), &u.at(0, y + r + 1)), nullptr);
    }
    EXPECT_EQ(qimImgBoxBlurU8UnInit(st), 0);
    EXPECT_EQ(qimImgBoxBlurU16UnInit(st16), 0);
}

TEST(BoxSum, StatesRefuseWhatTheyCannotServe) {
    Gray g(QIM_FMT_GRAY, 40, 30), out(QIM_FMT_GRAY, 40, 30);
    TypedPlane<uint16_t> u(QIM_FMT_U16, 40, 30);
    ZImage s = g.img(), su = u.img(), d = out.img();
    // Formats, and (for memory safety) bands outside the image, negative or
    // too wide radii, and fewer rows than the window for the V1 forms.
    EXPECT_EQ(qimImgBoxBlurU16Init(&s, 1, 0, 30), nullptr);
    EXPECT_EQ(qimImgBoxBlurU8Init(&su, 1, 0, 30), nullptr);
    EXPECT_EQ(qimImgBoxSumGtInit(&su, 1, 0, 0, 30), nullptr);
    EXPECT_EQ(qimImgBoxSumEqForeGroundInit(nullptr, 1, 0, 0, 30), nullptr);
    EXPECT_EQ(qimImgBoxSumEqForeGroundInit(&s, 1, 0, 0, 31), nullptr);
    EXPECT_EQ(qimImgBoxSumEqForeGroundInit(&s, 1, 0, 5, 4), nullptr);
    EXPECT_EQ(qimImgBoxSumEqForeGroundInit(&s, -1, 0, 0, 30), nullptr);
    EXPECT_EQ(qimImgBoxBlurU16Init(&su, 91, 0, 30), nullptr);  // 183^2 * 65535 >= 2^31
    EXPECT_EQ(qimImgBoxBlurU8InitV1(&s, 15, 0, 30), nullptr);  // 31 rows needed
    // Failed allocations of the state and of its accumulator.
    for (long at : {0L, 1L}) {
        qim::setHeapFailAt(at);
        EXPECT_EQ(qimImgBoxBlurU8Init(&s, 1, 0, 30), nullptr);
        qim::setHeapFailAt(-1);
    }
    // Missing states.
    uint8_t row[40];
    EXPECT_EQ(qimImgBoxSumEqForeGroundLine(nullptr, row, 0), 3);
    EXPECT_EQ(qimImgBoxBlurU8Line(nullptr, row), 3);
    EXPECT_EQ(qimImgBoxLineV1(nullptr, row), 3);
    EXPECT_EQ(qimImgBoxBlurU16Row(nullptr, &d), 3);
    EXPECT_EQ(qimImgBoxSumGtUnInit(nullptr), 3);
    EXPECT_EQ(qimImgBlurU8SumLine(nullptr, 0), nullptr);
    EXPECT_EQ(qimImgSumEqForeGroundLineV2(nullptr, 0), nullptr);
    EXPECT_EQ(qimImgBlurU16SumLineV1(nullptr, nullptr, nullptr), nullptr);
    // A band of no rows writes nothing.
    qimBoxSumState *st = qimImgBoxSumEqForeGroundInit(&s, 2, 0, 7, 7);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(qimImgBoxSumEqForeGroundRowV1(st, &d), 0);
    EXPECT_TRUE(std::all_of(out.buf.begin(), out.buf.end(), [](uint8_t v) { return v == 0xA5; }));
    qimImgBoxSumEqForeGroundUnInit(st);
    // A destination that cannot hold the band, and a state of the other
    // sample type.
    st = qimImgBoxBlurU8Init(&s, 2, 0, 30);
    ZImage small = d;
    small.h = 29;
    EXPECT_EQ(qimImgBoxBlurU8Row(st, &small), 3);
    EXPECT_EQ(qimImgBoxBlurU8Row(st, nullptr), 3);
    EXPECT_EQ(qimImgBoxBlurU16Row(st, &su), 3);
    EXPECT_EQ(qimImgBlurU16SumLine(st, 0), nullptr);
    EXPECT_EQ(qimImgBoxBlurU8Line(st, nullptr), 3);
    qimImgBoxBlurU8UnInit(st);
}

TEST(BoxSum, ExpansionChecks) {
    struct Case {
        const char *what;
        int r, start, end, wantRowV1, wantRowV2;
        void (*spoil)(ZImage &s, ZImage &d);
    } cases[] = {
        {"fine", 2, 0, 30, 0, 0, [](ZImage &, ZImage &) {}},
        {"radius 0", 0, 0, 30, 0, 4, [](ZImage &, ZImage &) {}},
        {"width 31", 2, 0, 30, 4, 4, [](ZImage &s, ZImage &d) { s.w = d.w = 31; }},
        {"band = window", 2, 0, 5, 4, 4, [](ZImage &, ZImage &) {}},
        {"window > width", 20, 0, 30, 4, 4, [](ZImage &, ZImage &) {}},
        {"height 23", 2, 0, 23, 4, 4, [](ZImage &s, ZImage &d) { s.h = d.h = 23; }},
        {"format", 2, 0, 30, 3, 3, [](ZImage &s, ZImage &) { s.fmt = QIM_FMT_U16; }},
        {"sizes", 2, 0, 30, 3, 3, [](ZImage &, ZImage &d) { d.w = 39; }},
        {"in place", 2, 0, 30, 3, 3, [](ZImage &s, ZImage &d) { d.data[0] = s.data[0]; }},
        {"band past the end", 2, 0, 31, 3, 3, [](ZImage &, ZImage &) {}},
        {"radius -2", -2, 0, 30, 3, 4, [](ZImage &, ZImage &) {}},
    };
    Gray g(QIM_FMT_GRAY, 40, 30), out(QIM_FMT_GRAY, 40, 30);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ZImage s = g.img(), d = out.img();
        c.spoil(s, d);
        EXPECT_EQ(qimImgExpandRowV1(&s, &d, c.r, 1, c.start, c.end), c.wantRowV1);
        EXPECT_EQ(qimImgExpandRowV2(&s, &d, c.r, 1, 0, c.start, c.end), c.wantRowV2);
    }
    ZImage s = g.img(), d = out.img();
    EXPECT_EQ(qimImgExpandV1(&s, &d, 14, 1), 0);  // 29 < 30 rows
    EXPECT_EQ(qimImgExpandV1(&s, &d, 15, 1), 4);
    EXPECT_EQ(qimImgExpandV2(nullptr, &d, 1, 1, 0), 3);
    EXPECT_EQ(qimImgBoxSumEqForeGroundRow(&s, nullptr, 1, 1, 0, 30), 3);
    d.fmt = QIM_FMT_U16;
    EXPECT_EQ(qimImgBoxSumEqForeGround(&s, &d, 1, 1), 3);
    d = out.img();
    // The validators' refusals in the V2 expansion are logged.
    ztest::LogCapture log;
    s.data[0] = nullptr;
    EXPECT_EQ(qimImgExpandRowV2(&s, &d, 1, 1, 0, 0, 30), 3);
    s = g.img();
    d.stride[0] = 3;
    EXPECT_EQ(qimImgExpandRowV2(&s, &d, 1, 1, 0, 0, 30), 3);
    d = out.img();
    EXPECT_EQ(qimImgExpandRowV2(&s, &d, 1, 1, 0, 3, 3), 3);
    const std::vector<std::string> want = {"././../../src/imgproc/qim_boxblurV1.cpp 618 ret=3\n",
                                           "././../../src/imgproc/qim_boxblurV1.cpp 619 ret=3\n",
                                           "././../../src/imgproc/qim_boxblurV1.cpp 620 ret=3\n"};
    EXPECT_EQ(log.texts(), want);
    // Failed accumulators: 5, nothing written.
    Gray fresh(QIM_FMT_GRAY, 40, 30);
    d = fresh.img();
    for (auto call : std::vector<std::function<int32_t()>>{
             [&] { return qimImgBoxSumEqForeGround(&s, &d, 2, 1); }, [&] { return qimImgExpandV1(&s, &d, 2, 1); },
             [&] { return qimImgExpandRowV1(&s, &d, 2, 1, 0, 30); },
             [&] { return qimImgExpandV2(&s, &d, 2, 1, 0); }}) {
        qim::setHeapFailAt(0);
        EXPECT_EQ(call(), 5);
        qim::setHeapFailAt(-1);
    }
    EXPECT_TRUE(std::all_of(fresh.buf.begin(), fresh.buf.end(), [](uint8_t v) { return v == 0xA5; }));
}

TEST(BoxSum, WindowsWhoseCountsOverflow32BitsAreRefused) {
    // (2r + 1)^2 passes 2^31 from r = 23170 on: a flat image would count 0.
    // From r = 23170 up to the largest radius, whose square does not even fit
    // 64 bits, every window is refused before anything is computed.
    for (const int32_t kRadius : {23170, 46340, 1 << 30, INT32_MAX}) {
        Gray g(QIM_FMT_GRAY, 40, 30), out(QIM_FMT_GRAY, 40, 30);
        g.fill([](int, int) { return uint8_t(1); });
        ZImage s = g.img(), d = out.img();
        EXPECT_EQ(qimImgBoxSumEqForeGroundRow(&s, &d, kRadius, 1, 0, 30), 3) << kRadius;
        EXPECT_EQ(qimImgBoxSumEqForeGround(&s, &d, kRadius, 1), 3) << kRadius;
        EXPECT_TRUE(std::all_of(out.buf.begin(), out.buf.end(), [](uint8_t v) { return v == 0xA5; }));
        // The streaming counts and blurs refuse them at Init; the expansions
        // need a window no wider than the image, whose counts fit.
        EXPECT_EQ(qimImgBoxSumEqForeGroundInit(&s, kRadius, 1, 0, 30), nullptr) << kRadius;
        EXPECT_EQ(qimImgBoxSumGtInit(&s, kRadius, 0, 0, 30), nullptr) << kRadius;
        EXPECT_EQ(qimImgBoxBlurU8Init(&s, kRadius, 0, 30), nullptr) << kRadius;
        EXPECT_EQ(qimImgExpandRowV1(&s, &d, kRadius, 1, 0, 30), 4) << kRadius;
        EXPECT_EQ(qimImgExpandV2(&s, &d, kRadius, 1, 0), 4) << kRadius;
    }
}

// Inclusive row prefix sums of v.
TypedPlane<int32_t> prefixSums(const TypedPlane<int32_t> &v) {
    TypedPlane<int32_t> p(QIM_FMT_S32, v.w, v.h, 2);
    for (int y = 0; y < v.h; ++y) {
        uint32_t s = 0;
        for (int x = 0; x < v.w; ++x) p.at(x, y) = int32_t(s += uint32_t(v.at(x, y)));
    }
    return p;
}

TEST(BoxSum, DiscSums) {
    // Pixel counts of discs r = 1, 2, 3: 5, 17, 33.
    for (auto [r, area] : {std::pair{1, 5}, {2, 17}, {3, 33}}) {
        TypedPlane<int32_t> ones(QIM_FMT_S32, 20, 12), dst(QIM_FMT_S32, 20 - 2 * (r + 1), 12 - 2 * (r + 1));
        ones.fill([](int, int) { return 1; });
        TypedPlane<int32_t> P = prefixSums(ones);
        ZImage s = P.img(), d = dst.img();
        ASSERT_EQ(qimDiscBlurImageSum(r, &d, r + 1, &s), 0);
        for (int y = 0; y < dst.h; ++y)
            for (int x = 0; x < dst.w; ++x) ASSERT_EQ(dst.at(x, y), area) << r;
    }
    // Random samples (wrapping sums) against the disc by definition, widths
    // around the vector length, the widest radius.
    std::mt19937 rng(6);
    for (auto [w, r, border] : {std::tuple{19, 2, 3}, {30, 5, 6}, {41, 1, 4}, {140, 63, 64}, {150, 7, 8}}) {
        SCOPED_TRACE(testing::Message() << "w " << w << " r " << r);
        const int dh = 3, h = 2 * border + dh;
        TypedPlane<int32_t> v(QIM_FMT_S32, w, h), dst(QIM_FMT_S32, w - 2 * border, dh);
        v.fillRandom(rng, INT32_MIN, INT32_MAX);
        TypedPlane<int32_t> P = prefixSums(v);
        ZImage s = P.img(), d = dst.img();
        ASSERT_EQ(qimDiscBlurImageSum(r, &d, border, &s), 0);
        for (int i = 0; i < dh; ++i)
            for (int x = border; x < w - border; ++x) {
                uint32_t sum = 0;
                for (int j = -r; j <= r; ++j) {
                    const int hw = int(std::roundf(std::sqrt(float(std::max(r * r - j * j, 0)))));
                    for (int k = x - hw; k <= x + hw; ++k) sum += uint32_t(v.at(k, border + i + j));
                }
                ASSERT_EQ(dst.at(x - border, i), int32_t(sum)) << x << "," << i;
            }
        EXPECT_TRUE(dst.paddingIntact());
    }
    // What would read or write outside the images is refused.
    TypedPlane<int32_t> P(QIM_FMT_S32, 20, 12), dst(QIM_FMT_S32, 16, 8);
    ZImage s = P.img(), d = dst.img();
    EXPECT_EQ(qimDiscBlurImageSum(64, &d, 65, &s), 3);  // radius above 63
    EXPECT_EQ(qimDiscBlurImageSum(2, &d, 2, &s), 3);    // border below r + 1
    EXPECT_EQ(qimDiscBlurImageSum(1, &d, 2, &s), 0);    // rows 1..10 of 12
    EXPECT_EQ(qimDiscBlurImageSum(2, &d, 3, &s), 3);    // would need rows 1..12
    EXPECT_EQ(qimDiscBlurImageSum(1, nullptr, 2, &s), 3);
    EXPECT_EQ(qimDiscBlurImageSum(1, &s, 2, &s), 3);    // in place
    d.w = 15;
    EXPECT_EQ(qimDiscBlurImageSum(1, &d, 2, &s), 3);    // 16 columns to write
}

}  // namespace

// Window sums a caller drives below zero (SumLineV1 with a leaving row
// brighter than the one entering) give means clamped to 0, in the vector
// columns and the tail alike, whatever their sign.
TEST(BoxSum, NegativeWindowSumsGiveZero) {
    Gray g(QIM_FMT_GRAY, 45, 30);
    g.fill([](int, int) { return uint8_t(0); });
    ZImage img = g.img();
    qimBoxSumState *s = qimImgBoxBlurU8InitV1(&img, 2, 0, 30);
    ASSERT_NE(s, nullptr);
    std::vector<uint8_t> leave(45, 255), enter(45, 0), out(45, 77);
    for (int i = 0; i < 3; ++i) ASSERT_NE(qimImgBlurU8SumLineV1(s, leave.data(), enter.data()), nullptr);
    EXPECT_LT(s->accumulator[s->radius * 2 + 1 + 20] - s->accumulator[20], 0);
    EXPECT_EQ(qimImgBoxBlurU8Line(s, out.data()), 0);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 0; }));
    EXPECT_EQ(qimImgBoxBlurU8UnInit(s), 0);
}
