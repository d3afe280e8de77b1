// Fixed-factor bilinear members: quarter reductions and enlargements by four,
// against scalar models written from the formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/guarded_image.h"
#include "support/sample_access.h"
#include "support/log_capture.h"
#include "zentu/qim_resize_v1.h"

namespace {

using ztest::GuardedImage;
using Fn = int32_t (*)(const ZImage *, ZImage *, int32_t, int32_t);
using ztest::at;
using ztest::put;

// ---- Scalar models ---------------------------------------------------------


// Quarter reduction of `rows` source rows of n elements of C channels into
// rows [r0, r1): mean of elements 4j + off, 4j + off + 1 of rows 4i + 1 and
// min(4i + 2, rows - 1). Floats: the first outW / V x V outputs of a row sum
// ((a + c) + (b + d)), the rest ((a + b) + (c + d)).
template <typename T>
void modelDown4(const ZImage &s, int sp, ZImage &d, int dp, int C, int off, int n, int rows, int r0, int r1) {
    // Source elements past the last whole group of four are dropped: n = 7 gives one output.
    const int outW = n / 4;
    // Outputs per vector step, which decides where a row changes from one order of float addition
    // to the other.
    const int V = C == 1 ? 4 : 2;
    for (int i = r0; i < r1; ++i) {
        const int u = 4 * i + 1, l = std::min(4 * i + 2, rows - 1);
        for (int j = 0; j < outW; ++j)
            for (int c = 0; c < C; ++c) {
                // Index of channel c in an interleaved row; adding C reaches the same channel of
                // the next element. With C = 3, off = 0, j = 1 and c = 2 it is 14, and the
                // neighbour is 17.
                const int x = C * (4 * j + off) + c;
                const T a = at<T>(s, sp, u, x), b = at<T>(s, sp, u, x + C);
                const T cc = at<T>(s, sp, l, x), dd = at<T>(s, sp, l, x + C);
                T v;
                // Bytes are summed as int, at most 1020, and the shift truncates: 46 >> 2 is 11.
                // Float addition is not associative, so the two groupings can differ in the last
                // bit, and the tests compare bytes. With C = 1 and outW = 7, outputs 0..3 use the
                // first grouping and 4..6 the second.
                if constexpr (sizeof(T) == 1)
                    v = static_cast<T>((a + b + cc + dd) >> 2);
                else
                    v = j < outW / V * V ? ((a + cc) + (b + dd)) * 0.25f : ((a + b) + (cc + dd)) * 0.25f;
                put<T>(d, dp, i, C * j + c, v);
            }
    }
}

// Eighths given to the left or upper sample at the four phases; the other sample gets 8 minus
// this.
const int kW8[4] = {7, 5, 3, 1};
// Weight of the right or lower sample, the complement of kW8: phase 0 is 1 - 7 / 8 = 0.125.
const float kWf[4] = {0.125f, 0.375f, 0.625f, 0.875f};

// 8-bit x4 value of destination (y, x), channel c, of a source of n x rows.
uint8_t up4U8Value(const ZImage &s, int sp, int C, int n, int rows, int y, int x, int c) {
    // Horizontal pass over source row r, rounded back to 8 bits before the vertical pass below
    // uses it, so an interior value is rounded twice. For the row 0, 80, column 2 gives (7 * 0 + 1
    // * 80 + 4) >> 3 = 10 and column 3 gives 30.
    auto h = [&](int r) {
        if (x < 2) return static_cast<int>(at<uint8_t>(s, sp, r, c));
        // The last two columns copy the last sample. This also keeps k + 1 in range below: the
        // largest x left is 4n - 3, for which k is n - 2. With n = 1 the two edge cases cover all
        // four columns.
        if (x >= 4 * n - 2) return static_cast<int>(at<uint8_t>(s, sp, r, C * (n - 1) + c));
        const int k = (x - 2) / 4, w = kW8[(x - 2) % 4];
        return (w * at<uint8_t>(s, sp, r, C * k + c) + (8 - w) * at<uint8_t>(s, sp, r, C * (k + 1) + c) + 4) >> 3;
    };
    if (y < 2) return static_cast<uint8_t>(h(0));
    // Rows follow the same edge rule as columns; with one source row, rows 2 and 3 end here and j
    // + 1 is not reached.
    if (y >= 4 * rows - 2) return static_cast<uint8_t>(h(rows - 1));
    const int j = (y - 2) / 4, v = kW8[(y - 2) % 4];
    return static_cast<uint8_t>((v * h(j) + (8 - v) * h(j + 1) + 4) >> 3);
}

// Float value of destination (y, x), channel c. The form of each expression matters as much as its
// value, since results are compared byte for byte and an algebraically equal form may round
// differently.
float up4F32Value(const ZImage &s, int sp, int C, int n, int rows, int y, int x, int c) {
    // Rows 0 and 1 blend source row 0 with itself. The weights 0.375 and 0.125 cancel in exact
    // arithmetic but can still influence the last bit.
    int up = 0, lo = 0;
    float tv = y == 0 ? 0.375f : 0.125f;
    if (y >= 2) {
        up = (y - 2) / 4;
        // The last two destination rows have no row below their upper one, so they blend the last
        // row with itself: with rows = 2, row 6 gives up = 1 and lo = 1.
        lo = std::min(up + 1, rows - 1);
        tv = kWf[(y - 2) % 4];
    }
    auto u = [&](int k) { return at<float>(s, sp, up, C * k + c); };
    auto l = [&](int k) { return at<float>(s, sp, lo, C * k + c); };
    // The left edge weights both rows, whereas the right edge below adds a scaled difference. The
    // two forms agree mathematically but not necessarily in their rounding, so they are kept
    // apart.
    if (x < 2) return (1.0f - tv) * u(0) + tv * l(0);
    if (x >= 4 * n - 2) return u(n - 1) + tv * (l(n - 1) - u(n - 1));
    const int k = (x - 2) / 4;
    const float t = kWf[(x - 2) % 4];
    // Both rows are interpolated horizontally first and then blended, in this order. For the row
    // 0, 8, column 2 gives 0 + 0.125 * 8 = 1.
    const float hu = u(k) + t * (u(k + 1) - u(k));
    const float hl = l(k) + t * (l(k + 1) - l(k));
    return hu + tv * (hl - hu);
}

// Fills rows [r0, r1) exactly. The 8-bit members may write other rows than their band names, so
// for them this is compared over the whole image.
template <typename T>
void modelUp4(const ZImage &s, int sp, ZImage &d, int dp, int C, int n, int rows, int r0, int r1) {
    for (int y = r0; y < r1; ++y)
        for (int x = 0; x < 4 * n; ++x)
            for (int c = 0; c < C; ++c) {
                if constexpr (sizeof(T) == 1)
                    put<uint8_t>(d, dp, y, C * x + c, up4U8Value(s, sp, C, n, rows, y, x, c));
                else
                    put<float>(d, dp, y, C * x + c, up4F32Value(s, sp, C, n, rows, y, x, c));
            }
}

// ---- The one-plane members -------------------------------------------------

struct Member {
    // Used in failure messages.
    const char *name;
    Fn fn;
    // True for enlargement by four, false for reduction to a quarter; it selects the model, the
    // destination size and the set of test sizes.
    bool up;
    // Interleaved channels in an element; C * elem is the element's size in bytes.
    int C;
    int elem;       // bytes a sample
    int off;        // first averaged element of a quarter block
    uint32_t fmt;
    int wPerElem;   // record width units per element: 2 where w counts chroma samples
    int align;      // row grid of band splits
    bool evenRows;  // source and destination heights must be even
};

// The format does not settle the layout: QIM_FMT_F32 serves rows of one to four channels, so C and
// elem describe the samples. Nor does the channel count settle the width unit: the 8-bit UV
// reduction counts pairs, while the 8-bit UV enlargement counts samples.
const Member kMembers[] = {
    {"Down4u8", qimResizeDown4u8Bilinear, false, 1, 1, 1, QIM_FMT_GRAY, 1, 1, false},
    {"Down4UVu8", qimResizeDown4UVu8Bilinear, false, 2, 1, 1, QIM_FMT_UV, 1, 1, false},
    {"Down4RGBu8", qimResizeDown4RGBu8Bilinear, false, 3, 1, 0, QIM_FMT_RGB888, 1, 1, false},
    {"Down4RGBAu8", qimResizeDown4RGBAu8Bilinear, false, 4, 1, 0, QIM_FMT_RGBA8888, 1, 1, false},
    {"Down4F32", qimResizeDown4F32Bilinear, false, 1, 4, 1, QIM_FMT_F32, 1, 1, false},
    {"Down4RGBF32", qimResizeDown4RGBF32Bilinear, false, 3, 4, 0, QIM_FMT_F32, 1, 1, false},
    {"Down4RGBAF32", qimResizeDown4RGBAF32Bilinear, false, 4, 4, 0, QIM_FMT_F32, 1, 1, false},
    {"Down4UVF32", qimResizeDown4UVF32Bilinear, false, 2, 4, 1, QIM_FMT_F32, 2, 2, true},
    {"Up4u8", qimResizeUp4u8Bilinear, true, 1, 1, 0, QIM_FMT_GRAY, 1, 4, false},
    {"Up4RGBu8", qimResizeUp4RGBu8Bilinear, true, 3, 1, 0, QIM_FMT_RGB888, 1, 4, false},
    {"Up4RGBAu8", qimResizeUp4RGBAu8Bilinear, true, 4, 1, 0, QIM_FMT_RGBA8888, 1, 4, false},
    {"Up4UVu8", qimResizeUp4UVu8Bilinear, true, 2, 1, 0, QIM_FMT_UV, 2, 4, true},
    {"Up4F32", qimResizeUp4F32Bilinear, true, 1, 4, 0, QIM_FMT_F32, 1, 1, false},
    {"Up4RGBF32", qimResizeUp4RGBF32Bilinear, true, 3, 4, 0, QIM_FMT_F32, 1, 1, false},
    {"Up4RGBAF32", qimResizeUp4RGBAF32Bilinear, true, 4, 4, 0, QIM_FMT_F32, 1, 1, false},
    {"Up4UVF32", qimResizeUp4UVF32Bilinear, true, 2, 4, 0, QIM_FMT_F32, 2, 4, true},
};

// A source of n elements by rows and its destination, padded rows.
struct Pair {
    GuardedImage src, dst;
    // Source size in elements and rows, which is what the models take; the record's width may be
    // twice n.
    int n, rows;
};

// Builds a random source and a destination of the matching size, both with pad extra bytes a row.
// For Up4UVF32 with n = 3 an element has 8 bytes, a source row 24, and the record widths are 6 and
// 24.
Pair makePair(const Member &m, int n, int rows, int pad, std::mt19937 &rng) {
    const int bpe = m.C * m.elem;  // bytes an element
    const int dn = m.up ? 4 * n : n / 4, dr = m.up ? 4 * rows : rows / 4;
    GuardedImage s(m.fmt, n * m.wPerElem, rows, {{n * bpe, rows, n * bpe + pad}});
    GuardedImage d(m.fmt, dn * m.wPerElem, dr, {{dn * bpe, dr, dn * bpe + pad}});
    // Arbitrary bytes could form NaNs when read as floats, so float sources have their own filler.
    if (m.elem == 4)
        s.randomFloats(rng);
    else
        s.randomBytes(rng);
    return Pair{s, d, n, rows};
}

// Writes the expected rows [r0, r1) into out, choosing the direction and sample type from m. The
// enlargements have no use for m.off.
void model(const Member &m, const Pair &p, GuardedImage &out, int r0, int r1) {
    if (m.up) {
        if (m.elem == 1)
            modelUp4<uint8_t>(p.src.z, 0, out.z, 0, m.C, p.n, p.rows, r0, r1);
        else
            modelUp4<float>(p.src.z, 0, out.z, 0, m.C, p.n, p.rows, r0, r1);
    } else {
        if (m.elem == 1)
            modelDown4<uint8_t>(p.src.z, 0, out.z, 0, m.C, m.off, p.n, p.rows, r0, r1);
        else
            modelDown4<float>(p.src.z, 0, out.z, 0, m.C, m.off, p.n, p.rows, r0, r1);
    }
}

// Lists source sizes as (elements, rows) pairs, the full cross product for the member's direction.
std::vector<std::pair<int, int>> sizesFor(const Member &m) {
    std::vector<std::pair<int, int>> out;
    // Widths around the vector blocks (8 and 16 elements, 32 and 64 source
    // samples for the reductions) and odd ones.
    const std::vector<int> down = {4, 7, 13, 31, 32, 33, 36, 63, 64, 67, 100, 131};
    const std::vector<int> up = {1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 33};
    // Nine rows leave a remainder that has to be ignored, giving 2 output rows. Members that need
    // even heights get 8 and 16, whose quarters 2 and 4 are even too.
    const std::vector<int> downRows = m.evenRows ? std::vector<int>{8, 16} : std::vector<int>{4, 9, 12};
    const std::vector<int> upRows = m.evenRows ? std::vector<int>{2, 4} : std::vector<int>{1, 2, 3};
    for (int n : m.up ? up : down)
        for (int r : m.up ? upRows : downRows) out.emplace_back(n, r);
    return out;
}

TEST(ResizeFixedFactor, MembersMatchScalarModel) {
    std::mt19937 rng(7);
    for (const Member &m : kMembers) {
        for (const auto &[n, rows] : sizesFor(m)) {
            // Twelve bytes are three floats, so padded float rows still start on a sample
            // boundary.
            for (int pad : {0, 12}) {
                Pair p = makePair(m, n, rows, pad, rng);
                // Copied before the member runs, so both images begin with the same contents and
                // sameBytes compares the written samples.
                GuardedImage expect(p.dst);
                model(m, p, expect, 0, p.dst.z.h);
                ASSERT_EQ(m.fn(&p.src.z, &p.dst.z, 0, p.dst.z.h), QIM_OK) << m.name << " " << n << "x" << rows;
                ASSERT_TRUE(p.dst.sameBytes(expect)) << m.name << " " << n << "x" << rows << " pad " << pad;
            }
        }
    }
}

// Random splits on the member's row grid, run one after another into a fresh
// destination, give the whole-image result byte for byte.
TEST(ResizeFixedFactor, BandTilingsEqualWholeImage) {
    std::mt19937 rng(11);
    for (const Member &m : kMembers) {
        // Neither width fills whole vector steps: 17 elements enlarge to 68, and 67 reduce to 16
        // with three left over.
        const int n = m.up ? 17 : 67, rows = m.up ? 6 : 40;
        Pair p = makePair(m, n, rows, 4 * m.elem, rng);
        GuardedImage whole(p.dst);
        ASSERT_EQ(m.fn(&p.src.z, &whole.z, 0, whole.z.h), QIM_OK) << m.name;
        for (int trial = 0; trial < 8; ++trial) {
            GuardedImage tiled(p.dst);
            const int h = tiled.z.h;
            int s = 0;
            while (s < h) {
                // A step of one to three grid units keeps the starts on the grid and guarantees
                // progress; min cuts the last band at the image end. The grid matters for the
                // 8-bit enlargement, whose bands are shifted down by two rows: 0..4 writes rows 0
                // to 5 and 4..8 continues at row 6.
                const int e = std::min(h, s + m.align * static_cast<int>(1 + rng() % 3));
                ASSERT_EQ(m.fn(&p.src.z, &tiled.z, s, e), QIM_OK) << m.name << " [" << s << ", " << e << ")";
                // The next band starts where this one ended, so together they cover the height
                // without gap or overlap in the requested ranges.
                s = e;
            }
            ASSERT_TRUE(tiled.sameBytes(whole)) << m.name << " trial " << trial;
        }
    }
}

// Rows a band wrote: those equal under two different fills.
std::vector<int> rowsWritten(Fn fn, const GuardedImage &src, int dw, int dh, int elemBytes, int start, int end) {
    std::vector<int> rows;
    // An unwritten row keeps 0x00 in a and 0xFF in b and so differs, while a fully written row is
    // the same in both. A row written in part still differs and is not listed.
    GuardedImage a(src.z.fmt, dw, dh, {{dw * elemBytes, dh, dw * elemBytes}}, 0x00);
    GuardedImage b(src.z.fmt, dw, dh, {{dw * elemBytes, dh, dw * elemBytes}}, 0xFF);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(fn(&src.z, &a.z, start, end), QIM_OK);
    EXPECT_EQ(fn(&src.z, &b.z, start, end), QIM_OK);
    for (int r = 0; r < dh; ++r)
        if (!memcmp(a.row(0, r), b.row(0, r), static_cast<size_t>(dw) * elemBytes)) rows.push_back(r);
    return rows;
}

// The integers of the half-open range [a, b), empty when b is not above a.
std::vector<int> range(int a, int b) {
    std::vector<int> v;
    for (int i = a; i < b; ++i) v.push_back(i);
    return v;
}

TEST(ResizeFixedFactor, Up4U8BandsWriteGroupsOfFour) {
    std::mt19937 rng(3);
    GuardedImage src = GuardedImage::single(QIM_FMT_GRAY, 9, 4, 1);
    src.randomBytes(rng);
    // 16 destination rows: a band writes rows s4 + 2 .. e4 + 1 (cut at the
    // last row) and rows 0, 1 when it starts above row 4.
    struct { int s, e; std::vector<int> rows; } cases[] = {
        {0, 4, range(0, 6)},   {4, 8, range(6, 10)},  {8, 12, range(10, 14)}, {12, 16, range(14, 16)},
        {5, 13, range(6, 14)}, {1, 3, range(0, 2)},   {0, 16, range(0, 16)},  {3, 9, range(0, 10)},
    };
    // Both band ends round down to a multiple of four before the shift by two. Band 5..13 becomes
    // 4..12 and writes rows 6 to 13; 1..3 becomes empty and leaves just the edge rows 0 and 1;
    // 3..9 becomes 0..8 and writes rows 0 to 9.
    for (const auto &c : cases)
        EXPECT_EQ(rowsWritten(qimResizeUp4u8Bilinear, src, 36, 16, 1, c.s, c.e), c.rows) << c.s << ", " << c.e;
    // The float members write exactly their band.
    GuardedImage fsrc = GuardedImage::single(QIM_FMT_F32, 3, 4, 16);
    fsrc.randomFloats(rng);
    // An element here is four floats, hence 16 bytes; three of them by four rows enlarge to 12 by
    // 16.
    EXPECT_EQ(rowsWritten(qimResizeUp4RGBAF32Bilinear, fsrc, 12, 16, 16, 8, 12), range(8, 12));
}

// ---- Worked cases ----------------------------------------------------------

TEST(ResizeFixedFactor, WorkedCases) {
    {  // centre samples 10, 11 / 12, 13 of a 4 x 4 block give 46 >> 2
        GuardedImage s = GuardedImage::single(QIM_FMT_GRAY, 4, 4, 1), d = GuardedImage::single(QIM_FMT_GRAY, 1, 1, 1);
        // The surrounding 200s would raise the mean if a sample outside the centre were read.
        for (int r = 0; r < 4; ++r) memset(s.row(0, r), 200, 4);
        s.row(0, 1)[1] = 10, s.row(0, 1)[2] = 11, s.row(0, 2)[1] = 12, s.row(0, 2)[2] = 13;
        ASSERT_EQ(qimResizeDown4u8Bilinear(&s.z, &d.z, 0, 1), QIM_OK);
        // 46 / 4 is 11.5, so this also shows that the reduction truncates; rounding to nearest
        // would give 12.
        EXPECT_EQ(d.row(0, 0)[0], 11);
    }
    {  // the row 0, 80 enlarged by four, in every row
        GuardedImage s = GuardedImage::single(QIM_FMT_GRAY, 2, 1, 1), d = GuardedImage::single(QIM_FMT_GRAY, 8, 4, 1);
        s.row(0, 0)[0] = 0, s.row(0, 0)[1] = 80;
        ASSERT_EQ(qimResizeUp4u8Bilinear(&s.z, &d.z, 0, 4), QIM_OK);
        // The inner values are 80 times 1, 3, 5 and 7 eighths. One source row serves every
        // destination row.
        const std::vector<uint8_t> want = {0, 0, 10, 30, 50, 70, 80, 80};
        for (int r = 0; r < 4; ++r) EXPECT_EQ(std::vector<uint8_t>(d.row(0, r), d.row(0, r) + 8), want) << r;
    }
    {  // 1 x 1 of 100 fills all 16 samples
        GuardedImage s = GuardedImage::single(QIM_FMT_GRAY, 1, 1, 1), d = GuardedImage::single(QIM_FMT_GRAY, 4, 4, 1);
        s.row(0, 0)[0] = 100;
        ASSERT_EQ(qimResizeUp4u8Bilinear(&s.z, &d.z, 0, 4), QIM_OK);
        for (int r = 0; r < 4; ++r) EXPECT_EQ(std::vector<uint8_t>(d.row(0, r), d.row(0, r) + 4), std::vector<uint8_t>(4, 100));
    }
    {  // the float row 0, 8
        GuardedImage s = GuardedImage::single(QIM_FMT_F32, 2, 1, 4), d = GuardedImage::single(QIM_FMT_F32, 8, 4, 4);
        const float v[2] = {0.f, 8.f};
        // Eight bytes are the two floats of the row.
        memcpy(s.row(0, 0), v, 8);
        ASSERT_EQ(qimResizeUp4F32Bilinear(&s.z, &d.z, 0, 4), QIM_OK);
        // The weights are multiples of 1/8 and the samples 0 and 8, so the results are exact and
        // can be compared with ==.
        const std::vector<float> want = {0, 0, 1, 3, 5, 7, 8, 8};
        for (int r = 0; r < 4; ++r) {
            std::vector<float> got(8);
            // Copies the 32 bytes of eight floats out of the byte row instead of reading them
            // through a cast pointer.
            memcpy(got.data(), d.row(0, r), 32);
            EXPECT_EQ(got, want) << r;
        }
    }
    {  // RGB quarter: pixels 0 and 1 of rows 1 and 2, not the centre
        GuardedImage s = GuardedImage::single(QIM_FMT_RGB888, 4, 4, 3), d = GuardedImage::single(QIM_FMT_RGB888, 1, 1, 3);
        // Values differ by column, row and channel, at most 120 + 30 + 2 = 152, so they fit a byte
        // and reveal which pixels were averaged.
        for (int r = 0; r < 4; ++r)
            for (int x = 0; x < 4; ++x)
                for (int c = 0; c < 3; ++c) s.row(0, r)[3 * x + c] = static_cast<uint8_t>(40 * x + 10 * r + c);
        ASSERT_EQ(qimResizeDown4RGBu8Bilinear(&s.z, &d.z, 0, 1), QIM_OK);
        // The expected value is 35 + c; averaging the centre pixels 1 and 2 instead would give 75
        // + c.
        for (int c = 0; c < 3; ++c)  // (0 + 40) x 2 + (10 + 20) x 2, over 4
            EXPECT_EQ(d.row(0, 0)[c], (c + 10 + 40 + c + 10 + c + 20 + 40 + c + 20) >> 2) << c;
    }
    {  // a 2-row source into 8 rows in two bands; rows 0..5, then 6 and 7
        std::mt19937 rng(5);
        GuardedImage s = GuardedImage::single(QIM_FMT_GRAY, 12, 2, 1);
        s.randomBytes(rng);
        EXPECT_EQ(rowsWritten(qimResizeUp4u8Bilinear, s, 48, 8, 1, 0, 4), range(0, 6));
        // The shifted group would reach row 9, but the image ends at row 7, so the last band
        // writes two rows.
        EXPECT_EQ(rowsWritten(qimResizeUp4u8Bilinear, s, 48, 8, 1, 4, 8), range(6, 8));
        GuardedImage d = GuardedImage::single(QIM_FMT_GRAY, 48, 8, 1);
        ASSERT_EQ(qimResizeUp4u8Bilinear(&s.z, &d.z, 0, 4), QIM_OK);
        // The top left 2 x 2 corner lies before the first sample's centre on both axes and copies
        // that sample.
        for (int r = 0; r < 2; ++r)
            for (int x = 0; x < 2; ++x) EXPECT_EQ(d.row(0, r)[x], s.row(0, 0)[0]);
    }
}

// ---- Refusals --------------------------------------------------------------

struct Refusal {
    const char *what;
    // Changes the copied records before the call, the source first and the destination second.
    std::function<void(ZImage &, ZImage &)> spoil;
    // An end of -1 stands for the destination's full height, which is not known until the images
    // are made.
    int start, end;
};

TEST(ResizeFixedFactor, RefusalsLeaveDestinationUntouched) {
    std::mt19937 rng(13);
    for (const Member &m : kMembers) {
        // True for the three and four channel members except the 8-bit enlargements. It decides
        // the result expected for an inverted band at the end of the loop.
        const bool packed = m.C >= 3 && !(m.up && m.elem == 1);  // start >= end returns 0 at once
        // Built anew for each member, since the wider destination depends on its width unit: two
        // elements are added, which is 4 where w counts chroma samples.
        const std::vector<Refusal> cases = {
            {"null source", [](ZImage &s, ZImage &) { s.data[0] = nullptr; }, 0, -1},
            {"null destination", [](ZImage &, ZImage &d) { d.data[0] = nullptr; }, 0, -1},
            {"wider destination", [&](ZImage &, ZImage &d) { d.w += 2 * m.wPerElem; }, 0, -1},
            {"lower destination", [&](ZImage &, ZImage &d) { d.h -= 2; }, 0, -1},
            {"short source pitch", [](ZImage &s, ZImage &) { s.stride[0] -= 1; }, 0, -1},
            {"short destination pitch", [](ZImage &, ZImage &d) { d.stride[0] -= 1; }, 0, -1},
            {"band past the end", [](ZImage &, ZImage &) {}, 0, 1000},
            {"negative start", [](ZImage &, ZImage &) {}, -4, 4},
        };
        for (const Refusal &c : cases) {
            // Fresh images for each case, so untouched() speaks of this call. Reductions go from
            // 32 x 16 to 8 x 4 elements, enlargements from 6 x 4 to 24 x 16.
            Pair p = makePair(m, m.up ? 6 : 32, m.up ? 4 : 16, 0, rng);
            // Only the records are copied. Their plane pointers still lead to the images of p, so
            // a stray write is seen there while p.dst.z keeps its original fields.
            ZImage s = p.src.z, d = p.dst.z;
            c.spoil(s, d);
            // Taken from the unspoiled record, so a changed d.h does not alter the band requested.
            const int end = c.end < 0 ? p.dst.z.h : c.end;
            EXPECT_EQ(m.fn(&s, &d, c.start, end), QIM_ERR_PARAM) << m.name << ": " << c.what;
            EXPECT_TRUE(p.dst.untouched()) << m.name << ": " << c.what;
        }
        Pair p = makePair(m, 8, 8, 0, rng);
        // Missing records are tested apart from the cases above, whose spoil functions need a
        // record to change.
        EXPECT_EQ(m.fn(nullptr, &p.dst.z, 0, 1), QIM_ERR_PARAM) << m.name;
        EXPECT_EQ(m.fn(&p.src.z, nullptr, 0, 1), QIM_ERR_PARAM) << m.name;
        // An inverted band: the packed members return at once, the 8-bit
        // validating ones refuse it like every other member.
        EXPECT_EQ(m.fn(&p.src.z, &p.dst.z, 2, 1), packed ? QIM_OK : QIM_ERR_PARAM) << m.name;
        EXPECT_TRUE(p.dst.untouched()) << m.name;
    }
}

const char *const kPath = "././../../src/imgproc/qim_resize_bilinear_V1.cpp";

// The complete log text expected for a failure reported at the given number, including the final
// newline; the test compares it whole.
std::string logText(int line) { return std::string(kPath) + " " + std::to_string(line) + " ret=3\n"; }

// A null source record, an empty destination and a bad band are refused with one log line. A wrong
// format or a destination that is not a quarter of the source is refused silently. For the UV
// member the band 3..3 counts as bad, so an empty band is not accepted there.
TEST(ResizeFixedFactor, ValidatingMembersLogOnlyValidatorFailures) {
    struct Case {
        const char *what;
        Fn fn;
        uint32_t srcFmt, dstFmt;
        int sw, sh, dw, dh, start, end;
        bool nullSrc;
        // A negative value marks a call that succeeds and logs nothing; a positive one is the
        // number expected in the log text.
        int line;  // 0: silent
    } cases[] = {
        {"gray ok", qimResizeDown4u8Bilinear, 9, 9, 64, 32, 16, 8, 0, 8, false, -1},
        {"gray null source", qimResizeDown4u8Bilinear, 9, 9, 64, 32, 16, 8, 0, 8, true, 6744},
        {"gray empty destination", qimResizeDown4u8Bilinear, 9, 9, 64, 32, 0, 8, 0, 8, false, 6745},
        {"gray bad band", qimResizeDown4u8Bilinear, 9, 9, 64, 32, 16, 8, 0, 9, false, 6746},
        {"gray destination 16 x 9", qimResizeDown4u8Bilinear, 9, 9, 64, 32, 16, 9, 0, 9, false, 0},
        {"gray source of format 41", qimResizeDown4u8Bilinear, 41, 9, 64, 32, 16, 8, 0, 8, false, 0},
        {"UV ok", qimResizeDown4UVu8Bilinear, 41, 41, 32, 16, 8, 4, 0, 4, false, -1},
        {"UV null source", qimResizeDown4UVu8Bilinear, 41, 41, 32, 16, 8, 4, 0, 4, true, 7458},
        {"UV empty destination", qimResizeDown4UVu8Bilinear, 41, 41, 32, 16, 8, 0, 0, 4, false, 7459},
        {"UV bad band", qimResizeDown4UVu8Bilinear, 41, 41, 32, 16, 8, 4, 3, 3, false, 7460},
        {"UV gray destination", qimResizeDown4UVu8Bilinear, 41, 9, 32, 16, 8, 4, 0, 4, false, 0},
        {"UV destination not a quarter", qimResizeDown4UVu8Bilinear, 41, 41, 32, 16, 9, 4, 0, 4, false, 0},
        {"UV destination 8 x 5", qimResizeDown4UVu8Bilinear, 41, 41, 32, 16, 8, 5, 0, 4, false, 0},
    };
    for (const Case &c : cases) {
        // Bytes an element: two for format 41, one for the other format used here.
        const int e = c.srcFmt == 41 ? 2 : 1, de = c.dstFmt == 41 ? 2 : 1;
        GuardedImage s = GuardedImage::single(c.srcFmt, c.sw, c.sh, e);
        // The plane has at least one element and one row even where the record's width or height
        // is 0, so the empty cases differ from a usable destination in their size fields.
        GuardedImage d(c.dstFmt, c.dw, c.dh, {{std::max(c.dw, 1) * de, std::max(c.dh, 1), std::max(c.dw, 1) * de}});
        // Opened after the images are built and just before the call, with a separate capture for
        // each case.
        ztest::LogCapture log;
        const int32_t r = c.fn(c.nullSrc ? nullptr : &s.z, &d.z, c.start, c.end);
        if (c.line < 0) {
            EXPECT_EQ(r, QIM_OK) << c.what;
            EXPECT_TRUE(log.texts().empty()) << c.what;
            continue;
        }
        EXPECT_EQ(r, QIM_ERR_PARAM) << c.what;
        EXPECT_TRUE(d.untouched()) << c.what;
        if (c.line == 0) {
            EXPECT_TRUE(log.texts().empty()) << c.what;
        } else {
            // ASSERT, because the checks below index the first entry and must not run on an empty
            // list.
            ASSERT_EQ(log.lines().size(), 1u) << c.what;
            EXPECT_EQ(log.lines()[0].text, logText(c.line)) << c.what;
            EXPECT_EQ(log.lines()[0].tag, "ZQB_LOG_DBG");
            EXPECT_EQ(log.lines()[0].prio, 6);
        }
    }
}

// ---- NV21 ------------------------------------------------------------------

struct NV21Member {
    const char *name;
    Fn fn;
    bool up;
    // Bytes a sample, the same in both planes.
    int elem;
};

// The order matters: QuarterBandThreeToSeven builds its images from entry 0 and then calls the
// 8-bit reduction directly, so that member has to stay first.
const NV21Member kNV21[] = {
    {"Down4NV21u8", qimResizeDown4NV21u8Bilinear, false, 1},
    {"Down4NV21F32", qimResizeDown4NV21F32Bilinear, false, 4},
    {"Up4NV21u8", qimResizeUp4NV21u8Bilinear, true, 1},
    {"Up4NV21F32", qimResizeUp4NV21F32Bilinear, true, 4},
};

struct NVPair {
    GuardedImage src, dst;
};

// Chroma pitches differ from the luma pitches: each plane keeps its own.
NVPair makeNV(const NV21Member &m, int w, int h, std::mt19937 &rng) {
    // Sizes are in luma samples; the destination has to come out even on both axes for its chroma
    // plane.
    const int dw = m.up ? 4 * w : w / 4, dh = m.up ? 4 * h : h / 4;
    // The row padding is scaled by elem, so it is a whole number of samples for floats as well.
    GuardedImage s = GuardedImage::semiPlanar(QIM_FMT_NV21, w, h, m.elem, 4 * m.elem, 12 * m.elem);
    GuardedImage d = GuardedImage::semiPlanar(QIM_FMT_NV21, dw, dh, m.elem, 8 * m.elem, 0);
    if (m.elem == 4)
        s.randomFloats(rng);
    else
        s.randomBytes(rng);
    return NVPair{s, d};
}

// Treats the frame as two independent images: a one-channel luma plane, and a chroma plane of
// two-channel elements with half the width and height. Luma rows [yr0, yr1) and chroma rows [cr0,
// cr1) are given separately.
template <typename T>
void modelNV(const NV21Member &m, const ZImage &s, ZImage &d, int yr0, int yr1, int cr0, int cr1) {
    if (m.up) {
        modelUp4<T>(s, 0, d, 0, 1, s.w, s.h, yr0, yr1);
        modelUp4<T>(s, 1, d, 1, 2, s.w / 2, s.h / 2, cr0, cr1);
    } else {
        // Both planes average the centre elements, offset 1. For a width of 66, luma gives 66 / 4
        // = 16 samples and chroma 33 / 4 = 8 pairs, which fill the same 16 samples.
        modelDown4<T>(s, 0, d, 0, 1, 1, s.w, s.h, yr0, yr1);
        modelDown4<T>(s, 1, d, 1, 2, 1, s.w / 2, s.h / 2, cr0, cr1);
    }
}

TEST(ResizeFixedFactorNV21, BothPlanesMatchScalarModel) {
    std::mt19937 rng(17);
    for (const NV21Member &m : kNV21) {
        // The reductions include widths that leave a remainder, such as 66, and yet all the
        // destination sizes are even: 66 x 16 gives 16 x 4, and 136 x 40 gives 34 x 10.
        const std::vector<std::pair<int, int>> sizes =
            m.up ? std::vector<std::pair<int, int>>{{2, 2}, {4, 2}, {16, 4}, {18, 6}, {34, 2}}
                 : std::vector<std::pair<int, int>>{{8, 8}, {66, 16}, {72, 24}, {128, 8}, {136, 40}};
        for (const auto &[w, h] : sizes) {
            NVPair p = makeNV(m, w, h, rng);
            // Copied before the call, so both images start alike; the model then fills both planes
            // over their full height.
            GuardedImage expect(p.dst);
            if (m.elem == 1)
                modelNV<uint8_t>(m, p.src.z, expect.z, 0, expect.z.h, 0, expect.z.h / 2);
            else
                modelNV<float>(m, p.src.z, expect.z, 0, expect.z.h, 0, expect.z.h / 2);
            ASSERT_EQ(m.fn(&p.src.z, &p.dst.z, 0, p.dst.z.h), QIM_OK) << m.name << " " << w << "x" << h;
            ASSERT_TRUE(p.dst.sameBytes(expect)) << m.name << " " << w << "x" << h;
            ASSERT_TRUE(p.dst.outsideIntact()) << m.name;
        }
    }
}

TEST(ResizeFixedFactorNV21, BandTilingsEqualWholeImage) {
    std::mt19937 rng(19);
    for (const NV21Member &m : kNV21) {
        NVPair p = m.up ? makeNV(m, 20, 6, rng) : makeNV(m, 72, 48, rng);
        GuardedImage whole(p.dst);
        ASSERT_EQ(m.fn(&p.src.z, &whole.z, 0, whole.z.h), QIM_OK);
        // A chroma row belongs to two luma rows, so reductions split on even rows. Enlargements
        // need multiples of four, as in the one-plane test.
        const int grid = m.up ? 4 : 2;
        for (int trial = 0; trial < 6; ++trial) {
            GuardedImage tiled(p.dst);
            for (int s = 0; s < tiled.z.h;) {
                const int e = std::min(tiled.z.h, s + grid * static_cast<int>(1 + rng() % 3));
                ASSERT_EQ(m.fn(&p.src.z, &tiled.z, s, e), QIM_OK);
                s = e;
            }
            ASSERT_TRUE(tiled.sameBytes(whole)) << m.name << " trial " << trial;
        }
    }
}

TEST(ResizeFixedFactorNV21, QuarterBandThreeToSeven) {
    std::mt19937 rng(23);
    NVPair p = makeNV(kNV21[0], 64, 32, rng);
    ASSERT_EQ(qimResizeDown4NV21u8Bilinear(&p.src.z, &p.dst.z, 3, 7), QIM_OK);
    // Both band ends round down to even rows: 3..7 becomes 2..6, so luma rows 2 to 5 and chroma
    // rows 1 and 2 are written, and row 6 is left to the band that follows.
    for (int r = 0; r < 8; ++r) EXPECT_EQ(p.dst.rowTouched(0, r), r >= 2 && r <= 5) << "Y row " << r;
    for (int r = 0; r < 4; ++r) EXPECT_EQ(p.dst.rowTouched(1, r), r >= 1 && r <= 2) << "chroma row " << r;
}

TEST(ResizeFixedFactorNV21, RefusalsWriteNeitherPlane) {
    std::mt19937 rng(29);
    // Several cases spoil just the chroma plane or its pitch. A chroma row holds as many samples
    // as a luma row, half as many pairs, so a pitch of w - 1 is too short.
    const std::vector<Refusal> cases = {
        {"null source Y", [](ZImage &s, ZImage &) { s.data[0] = nullptr; }, 0, -1},
        {"null source chroma", [](ZImage &s, ZImage &) { s.data[1] = nullptr; }, 0, -1},
        {"null destination Y", [](ZImage &, ZImage &d) { d.data[0] = nullptr; }, 0, -1},
        {"null destination chroma", [](ZImage &, ZImage &d) { d.data[1] = nullptr; }, 0, -1},
        {"odd destination height", [](ZImage &, ZImage &d) { d.h -= 1; }, 0, -1},
        {"odd source width", [](ZImage &s, ZImage &) { s.w -= 1; }, 0, -1},
        {"destination not the factor", [](ZImage &, ZImage &d) { d.w += 2; }, 0, -1},
        {"short source chroma pitch", [](ZImage &s, ZImage &) { s.stride[1] = s.w - 1; }, 0, -1},
        {"short destination chroma pitch", [](ZImage &, ZImage &d) { d.stride[1] = d.w - 1; }, 0, -1},
        {"band past the end", [](ZImage &, ZImage &) {}, 0, 1000},
    };
    for (const NV21Member &m : kNV21) {
        for (const Refusal &c : cases) {
            NVPair p = m.up ? makeNV(m, 8, 4, rng) : makeNV(m, 32, 16, rng);
            // The copied records share the planes of p, so writes made through them show in p.dst.
            ZImage s = p.src.z, d = p.dst.z;
            c.spoil(s, d);
            const int end = c.end < 0 ? p.dst.z.h : c.end;
            EXPECT_EQ(m.fn(&s, &d, c.start, end), QIM_ERR_PARAM) << m.name << ": " << c.what;
            // Covers luma as well: a fault in the chroma fields has to be found before the first
            // luma row is written.
            EXPECT_TRUE(p.dst.untouched()) << m.name << ": " << c.what;
        }
    }
}

}  // namespace
