// Whole-image integer and float converters and the HSV converters against
// references written from their formulas.
#include <gtest/gtest.h>

#include <cmath>

#include "imgproc/qim_color_hsv.h"
#include "support/colour_image.h"
#include "support/log_capture.h"
#include "zentu/qim_color.h"

namespace {

using namespace colourtest;

// ---- whole-image reference --------------------------------------------------

enum class Kind { Int, Trunc, Round };

// Truncation drops the fraction toward zero and clamp255 then brings the result into a byte. Round
// adds one half first, so 75.544 becomes 75 under Trunc and 76 under Round. Negative sums end at 0
// in both modes.
uint8_t toByte(float f, Kind k) {
    if (k == Kind::Round) f += 0.5f;
    return clamp255(static_cast<int>(std::trunc(f)));
}

// Takes Y, U, V in that order, whatever order the image stores its chroma in. The Int branch
// shifts each product by itself, and the shift floors negative values. For Y, U, V of 0 the green
// terms are -1408 >> 5 = -44 and -2944 >> 5 = -92, so G is 0 + 136. Summing before the shift could
// give a different byte.
Rgb refDecodeWhole(int y, int u, int v, Kind k) {
    const int uu = u - 128, vv = v - 128;
    if (k == Kind::Int)
        return {clamp255(y + ((45 * vv) >> 5)), clamp255(y - (((11 * uu) >> 5) + ((23 * vv) >> 5))),
                clamp255(y + ((57 * uu) >> 5))};
    const float yf = static_cast<float>(y), uf = static_cast<float>(uu), vf = static_cast<float>(vv);
    const float r = yf + 1.402f * vf;
    // The two chroma terms are added together before the subtraction from luma. Float addition is
    // not associative, so regrouping this sum can move a result across a whole number and change
    // the truncated byte.
    const float gs = 0.71414f * vf + 0.34414f * uf;
    const float g = yf - gs;
    const float b = yf + 1.772f * uf;
    return {toByte(r, k), toByte(g, k), toByte(b, k)};
}

// vectorOrder: the column lies below 16 * floor(w / 16).
Ycc refEncodeWhole(int r, int g, int b, Kind k, bool vectorOrder) {
    Ycc o;
    if (k == Kind::Int) {
        // The weights 19, 38 and 7 add up to 64, so white keeps luma 255 after the shift by 6.
        // Pure red gives 4845 >> 6 = 75.
        o.y = static_cast<uint8_t>((19 * r + 38 * g + 7 * b) >> 6);
        // Chroma is taken from the luma byte already stored in o.y, not from the unrounded sum, so
        // luma must be computed first. For pure red, (180 * 91) >> 7 is 127 and Cr is 255, while
        // (-75 * 9) >> 4 floors to -43 and Cb is 85.
        o.cr = clamp255((((r - o.y) * 91) >> 7) + 128);
        o.cb = clamp255((((b - o.y) * 9) >> 4) + 128);
        return o;
    }
    const float pr = 0.299f * r, pg = 0.587f * g, pb = 0.114f * b;
    // The same three products are summed blue first in the vector columns and red first in the
    // rest. Float rounding makes the order visible: R, G, B of 1, 233, 245 has luma 164 in one
    // order and 165 in the other after truncation.
    const float first = vectorOrder ? pb + pg : pr + pg;
    o.y = toByte(vectorOrder ? first + pr : first + pb, k);
    // Evaluated in double: the bytes must not depend on it.
    const double vr = (r - o.y) * 0.713 + 128, ub = (b - o.y) * 0.564 + 128;
    o.cr = clamp255(static_cast<int>(std::trunc(k == Kind::Round ? vr + 0.5 : vr)));
    o.cb = clamp255(static_cast<int>(std::trunc(k == Kind::Round ? ub + 0.5 : ub)));
    return o;
}

using Fn = int32_t (*)(const ZImage *, ZImage *, int32_t alpha);
// Both macros make captureless lambdas, which convert to the plain function pointer Fn. F2 wraps
// converters without an alpha parameter and drops the argument, so the tests can call every table
// entry in the same way.
#define F2(f) [](const ZImage *s, ZImage *d, int32_t) { return f(s, d); }
#define F3(f) [](const ZImage *s, ZImage *d, int32_t a) { return f(s, d, a); }

// One converter under test: its formats, the arithmetic its reference must use, and the adapted
// call. The direction is not stored but follows from the source format, so a YUV source means a
// decoder and anything else is treated as an encoder.
struct Whole {
    const char *name;
    uint32_t srcFmt, dstFmt;
    Kind kind;
    Fn fn;
    bool decoder() const { return srcFmt == QIM_FMT_NV21 || srcFmt == QIM_FMT_I420; }
};

// The Refusals test picks out the last entry by its index, 14. Inserting, removing or reordering
// rows before it means that index has to change too.
const Whole kWhole[] = {
    {"NV21toBGR888_f", QIM_FMT_NV21, QIM_FMT_BGR888, Kind::Trunc, F2(qimColorNV21toBGR888u8_f)},
    {"NV21toBGR888", QIM_FMT_NV21, QIM_FMT_BGR888, Kind::Int, F2(qimColorNV21toBGR888u8)},
    {"NV21toRGBA8888_f", QIM_FMT_NV21, QIM_FMT_RGBA8888, Kind::Trunc, F3(qimColorNV21toRGBA8888u8_f)},
    {"NV21toRGBA8888V1_f", QIM_FMT_NV21, QIM_FMT_RGBA8888, Kind::Round, F3(qimColorNV21toRGBA8888u8V1_f)},
    {"NV21toRGBA8888", QIM_FMT_NV21, QIM_FMT_RGBA8888, Kind::Int, F3(qimColorNV21toRGBA8888u8)},
    {"NV21toRGB888", QIM_FMT_NV21, QIM_FMT_RGB888, Kind::Int, F2(qimColorNV21toRGB888u8)},
    {"I420toBGR888", QIM_FMT_I420, QIM_FMT_BGR888, Kind::Int, F2(qimColorI420toBGR888u8)},
    {"BGR888toNV21_f", QIM_FMT_BGR888, QIM_FMT_NV21, Kind::Trunc, F2(qimColorBGR8882NV21u8_f)},
    {"BGR888toNV21", QIM_FMT_BGR888, QIM_FMT_NV21, Kind::Int, F2(qimColorBGR888toNV21u8)},
    {"RGBA8888toNV21_f", QIM_FMT_RGBA8888, QIM_FMT_NV21, Kind::Trunc, F2(qimColorRGBA8888toNV21u8_f)},
    {"RGBA8888toNV21V1_f", QIM_FMT_RGBA8888, QIM_FMT_NV21, Kind::Round, F2(qimColorRGBA8888toNV21u8V1_f)},
    {"RGBA8888toNV21", QIM_FMT_RGBA8888, QIM_FMT_NV21, Kind::Int, F2(qimColorRGBA8888toNV21u8)},
    {"RGB888toNV21", QIM_FMT_RGB888, QIM_FMT_NV21, Kind::Int, F2(qimColorRGB888toNV21u8)},
    {"BGR888toI420", QIM_FMT_BGR888, QIM_FMT_I420, Kind::Int, F2(qimColorBGR888toI420u8)},
    {"RGB888toI420", QIM_FMT_RGB888, QIM_FMT_I420, Kind::Int, F2(qimColorRGB888toI420u8)},
};

// Reads the luma of one pixel and the chroma of the 2x2 block that holds it. NV21 interleaves the
// pairs in plane 1 with V first, so pixel x = 5 uses bytes 4 and 5. Any other format is read as
// I420, with U in plane 1 and V in plane 2.
void yuvAt(OwnedImage &m, int x, int y, int *Y, int *U, int *V) {
    *Y = m.row(0, y)[x];
    const int k = x / 2;
    if (m.img.fmt == QIM_FMT_NV21) {
        *V = m.row(1, y / 2)[2 * k];
        *U = m.row(1, y / 2)[2 * k + 1];
    } else {
        *U = m.row(1, y / 2)[k];
        *V = m.row(2, y / 2)[k];
    }
}
// Returns the channels in R, G, B order for both byte orders. The alpha output is written only for
// four-byte pixels; for the others the caller's value stays as it was, and expectWhole relies on
// that.
Rgb rgbAt(OwnedImage &m, int x, int y, int *alpha = nullptr) {
    const int n = m.img.fmt == QIM_FMT_RGBA8888 ? 4 : 3;
    const uint8_t *p = m.row(0, y) + n * x;
    if (alpha && n == 4) *alpha = p[3];
    if (m.img.fmt == QIM_FMT_BGR888) return {p[2], p[1], p[0]};
    return {p[0], p[1], p[2]};
}

void expectWhole(const Whole &m, OwnedImage &src, OwnedImage &dst, int alpha) {
    // Integer division rounds down to a multiple of 16, so a width of 18 gives 16 and columns 16
    // and 17 are checked in the scalar sum order.
    const int w = src.img.w, h = src.img.h, vecEnd = w / 16 * 16;
    int bad = 0;
    // Both loops stop after five mismatches, so a broken converter does not print a failure for
    // every pixel of a large image.
    for (int y = 0; y < h && bad < 5; ++y)
        for (int x = 0; x < w && bad < 5; ++x) {
            bool ok;
            if (m.decoder()) {
                // The value a starts as the expected alpha. A destination without an alpha channel
                // leaves it unchanged and passes the comparison, while an RGBA destination
                // overwrites it with the byte really stored.
                int Y, U, V, a = alpha & 0xff;
                yuvAt(src, x, y, &Y, &U, &V);
                const Rgb want = refDecodeWhole(Y, U, V, m.kind), got = rgbAt(dst, x, y, &a);
                ok = got.r == want.r && got.g == want.g && got.b == want.b && a == (alpha & 0xff);
            } else {
                const Rgb p = rgbAt(src, x, y);
                const Ycc c = refEncodeWhole(p.r, p.g, p.b, m.kind, x < vecEnd);
                ok = dst.row(0, y)[x] == c.y;
                // An encoder stores one chroma pair per 2x2 block, and the expected pair comes
                // from the pixel at even x and even y. The other three pixels of the block are
                // compared on luma only.
                if (!(x & 1) && !(y & 1)) {
                    int Y, U, V;
                    yuvAt(dst, x, y, &Y, &U, &V);
                    ok = ok && U == c.cb && V == c.cr;
                }
            }
            if (!ok) {
                ADD_FAILURE() << m.name << " w=" << w << " at (" << x << "," << y << ")";
                ++bad;
            }
        }
}

// Even widths from 2 to 52 cover images with no full group of 16 columns, exact multiples of 16,
// and every even remainder after one or more groups. Four rows give two chroma rows, so stepping
// between them is exercised too.
TEST(ColourWhole, WidthSweepMatchesReference) {
    std::mt19937 rng(31);
    for (const Whole &m : kWhole)
        for (int w = 2; w <= 52; w += 2) {
            OwnedImage src(m.srcFmt, w, 4, 3 + w % 4), dst(m.dstFmt, w, 4, 1 + w % 3);
            src.fillRandom(rng);
            // The alpha argument is wider than a byte on purpose: only its low eight bits, 0xab,
            // are expected in the destination.
            ASSERT_EQ(m.fn(&src.img, &dst.img, 0x1ab), QIM_OK) << m.name;
            expectWhole(m, src, dst, 0x1ab);
            EXPECT_TRUE(dst.guardsIntact()) << m.name << " w=" << w;
        }
}

// Every chroma pair once, with random luma, through the decoders' vector
// paths (a 512-wide image holds 256 blocks a row).
TEST(ColourWhole, DecodersOverAllChromaPairs) {
    std::mt19937 rng(37);
    for (const Whole &m : kWhole) {
        // Skips the encoders and also the I420 decoder, because the loop below writes interleaved
        // chroma pairs into plane 1.
        if (m.srcFmt != QIM_FMT_NV21) continue;
        OwnedImage src(QIM_FMT_NV21, 512, 512), dst(m.dstFmt, 512, 512);
        src.fillRandom(rng);
        for (int by = 0; by < 256; ++by)
            for (int bx = 0; bx < 256; ++bx) {
                // The block row becomes V and the block column becomes U, which gives 256 * 256
                // distinct pairs. This must follow fillRandom, which would otherwise overwrite
                // them; the luma stays random.
                src.row(1, by)[2 * bx] = static_cast<uint8_t>(by);
                src.row(1, by)[2 * bx + 1] = static_cast<uint8_t>(bx);
            }
        ASSERT_EQ(m.fn(&src.img, &dst.img, 255), QIM_OK);
        expectWhole(m, src, dst, 255);
    }
}

TEST(ColourWhole, WorkedPixels) {
    struct { int y, u, v; Kind k; Rgb want; } dec[] = {
        {0, 0, 0, Kind::Int, {0, 136, 0}},       {255, 255, 0, Kind::Int, {75, 255, 255}},
        {128, 128, 128, Kind::Int, {128, 128, 128}}, {0, 0, 0, Kind::Trunc, {0, 135, 0}},
        {0, 0, 0, Kind::Round, {0, 135, 0}},     {255, 255, 0, Kind::Trunc, {75, 255, 255}},
        {255, 255, 0, Kind::Round, {76, 255, 255}},
    };
    // Indexed by the numeric value of Kind, so the order here must stay Int, Trunc, Round. The
    // encoder array further down depends on the same order.
    const Fn byKind[] = {F3(qimColorNV21toRGBA8888u8), F3(qimColorNV21toRGBA8888u8_f),
                         F3(qimColorNV21toRGBA8888u8V1_f)};
    for (const auto &c : dec) {
        OwnedImage src(QIM_FMT_NV21, 2, 2), dst(QIM_FMT_RGBA8888, 2, 2);
        // The fill sets every plane to the luma value, so the chroma pair has to be written
        // afterwards, V before U.
        src.fill(static_cast<uint8_t>(c.y));
        src.row(1, 0)[0] = static_cast<uint8_t>(c.v);
        src.row(1, 0)[1] = static_cast<uint8_t>(c.u);
        ASSERT_EQ(byKind[static_cast<int>(c.k)](&src.img, &dst.img, 7), QIM_OK);
        // Looks at the bottom-right pixel of the 2x2 image, so the test also shows that the single
        // chroma pair reaches the last column and the second row.
        const uint8_t *p = dst.row(0, 1) + 4;
        EXPECT_EQ(p[0], c.want.r) << c.y << "," << c.u << "," << c.v;
        EXPECT_EQ(p[1], c.want.g) << c.y << "," << c.u << "," << c.v;
        EXPECT_EQ(p[2], c.want.b) << c.y << "," << c.u << "," << c.v;
        EXPECT_EQ(p[3], 7);
    }
    // G of white: 120 truncated, 121 rounded.
    EXPECT_EQ(refDecodeWhole(255, 255, 255, Kind::Trunc).g, 120);
    // With all three inputs at 255 the green sum is 255 - 127 * 1.05828, about 120.6, which is
    // where the two modes part.
    EXPECT_EQ(refDecodeWhole(255, 255, 255, Kind::Round).g, 121);

    // Pure green separates the float modes in luma alone: 149.685 becomes 149 or 150, yet both
    // lead to Cb 43 and Cr 21. In the integer version 38 * 255 >> 6 gives 151.
    struct { int r, g, b; Kind k; Ycc want; } enc[] = {
        {255, 0, 0, Kind::Int, {75, 85, 255}},   {0, 255, 0, Kind::Int, {151, 43, 20}},
        {0, 0, 255, Kind::Int, {27, 255, 108}},  {255, 0, 0, Kind::Trunc, {76, 85, 255}},
        {0, 255, 0, Kind::Trunc, {149, 43, 21}}, {0, 255, 0, Kind::Round, {150, 43, 21}},
    };
    const Fn encByKind[] = {F2(qimColorRGBA8888toNV21u8), F2(qimColorRGBA8888toNV21u8_f),
                            F2(qimColorRGBA8888toNV21u8V1_f)};
    for (const auto &c : enc)
        for (int w : {2, 16}) {  // scalar and vector paths
            OwnedImage src(QIM_FMT_RGBA8888, w, 2), dst(QIM_FMT_NV21, w, 2);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < w; ++x) {
                    uint8_t *p = src.row(0, y) + 4 * x;
                    p[0] = static_cast<uint8_t>(c.r);
                    p[1] = static_cast<uint8_t>(c.g);
                    p[2] = static_cast<uint8_t>(c.b);
                }
            ASSERT_EQ(encByKind[static_cast<int>(c.k)](&src.img, &dst.img, 0), QIM_OK);
            // Luma is read from the last column of the second row and chroma from the first pair,
            // which NV21 stores as Cr, then Cb.
            EXPECT_EQ(dst.row(0, 1)[w - 1], c.want.y) << c.r << "," << c.g << "," << c.b << " w=" << w;
            EXPECT_EQ(dst.row(1, 0)[0], c.want.cr) << c.r << "," << c.g << "," << c.b;
            EXPECT_EQ(dst.row(1, 0)[1], c.want.cb) << c.r << "," << c.g << "," << c.b;
        }
}

// A block's chroma is its top-left pixel's: white over black gives neutral
// chroma in every encoder.
TEST(ColourWhole, BlockChromaFromTopLeftPixel) {
    for (const Whole &m : kWhole) {
        if (m.decoder()) continue;
        // Eighteen columns make nine blocks: eight within the first 16 columns and one in the
        // remainder.
        OwnedImage src(m.srcFmt, 18, 2), dst(m.dstFmt, 18, 2);
        src.fill(0);
        const int n = m.srcFmt == QIM_FMT_RGBA8888 ? 4 : 3;
        // Only three bytes are set for each even column of the first row, so in RGBA images the
        // alpha byte keeps the 0 from the fill.
        for (int bx = 0; bx < 9; ++bx) memset(src.row(0, 0) + n * 2 * bx, 255, 3);
        ASSERT_EQ(m.fn(&src.img, &dst.img, 0), QIM_OK);
        for (int bx = 0; bx < 9; ++bx) {
            int Y, U, V;
            yuvAt(dst, 2 * bx, 0, &Y, &U, &V);
            EXPECT_EQ(U, 128) << m.name << " block " << bx;
            EXPECT_EQ(V, 128) << m.name << " block " << bx;
        }
    }
    // The luma sum order of the float encoders: the last w mod 16 columns
    // differ for 1, 233, 245.
    OwnedImage src(QIM_FMT_BGR888, 18, 2), dst(QIM_FMT_NV21, 18, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 18; ++x) {
            // The bytes are in B, G, R order, so this is R 1, G 233, B 245. Its exact luma sum is
            // 165.0, which leaves float rounding to decide whether truncation gives 164 or 165.
            uint8_t *p = src.row(0, y) + 3 * x;
            p[0] = 245;
            p[1] = 233;
            p[2] = 1;
        }
    ASSERT_EQ(qimColorBGR8882NV21u8_f(&src.img, &dst.img), QIM_OK);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 18; ++x) EXPECT_EQ(dst.row(0, y)[x], x < 16 ? 164 : 165) << x;
}

TEST(ColourWhole, Refusals) {
    for (const Whole &m : kWhole) {
        SCOPED_TRACE(m.name);
        // The RGB888 to I420 converter reports separate codes for null images and for other bad
        // input, while the rest of the table uses one code for both. It is recognised by comparing
        // function pointers with entry 14.
        const bool i420Rgb = m.fn == kWhole[14].fn;
        const int32_t nullCode = i420Rgb ? QIM_ERR_NULL : QIM_ERR_PARAM;
        const int32_t badCode = i420Rgb ? QIM_ERR_MISMATCH : QIM_ERR_PARAM;
        OwnedImage src(m.srcFmt, 16, 4), dst(m.dstFmt, 16, 4), wide(m.dstFmt, 18, 4), narrow(m.srcFmt, 1, 4);
        dst.fill(9);
        ztest::LogCapture cap;
        EXPECT_EQ(m.fn(nullptr, &dst.img, 0), nullCode);
        EXPECT_EQ(m.fn(&src.img, nullptr, 0), nullCode);
        // The modified headers in this test are copies that still point at the original pixel
        // planes. Each alters one property, so the refusal can be tied to it.
        ZImage wrong = src.img;
        wrong.fmt = m.srcFmt == QIM_FMT_BGR888 ? QIM_FMT_RGB888 : QIM_FMT_BGR888;
        EXPECT_EQ(m.fn(&wrong, &dst.img, 0), badCode);
        ZImage onePx = dst.img;
        // The destination header is narrowed to match the one-pixel source. The sizes are then
        // equal, and the width of 1 itself has to cause the refusal.
        onePx.w = 1;
        EXPECT_EQ(m.fn(&narrow.img, &onePx, 0), badCode);
        EXPECT_EQ(m.fn(&src.img, &wide.img, 0), badCode);  // unequal sizes
        ZImage noPlane = src.img;
        noPlane.data[0] = nullptr;
        EXPECT_EQ(m.fn(&noPlane, &dst.img, 0), badCode);
        ZImage shortStride = dst.img;
        shortStride.stride[0] -= 1;
        EXPECT_EQ(m.fn(&src.img, &shortStride, 0), badCode);
        // A refusal must be silent and must leave the destination alone: no log text was captured
        // and every byte still holds the 9 written before the calls.
        EXPECT_TRUE(cap.texts().empty());
        const std::vector<uint8_t> c = dst.content();
        EXPECT_TRUE(std::all_of(c.begin(), c.end(), [](uint8_t b) { return b == 9; }));
    }
}

// ---- HSV ------------------------------------------------------------------

struct Hsv {
    int h, s, v;
};

// Tables from their definition, rounded in double.
int hueDiv(int d) { return d ? static_cast<int>(std::lround(122880.0 / d)) : 0; }
// 1044480 is 255 * 4096, which scales saturation to 0..255. The entry for 0 serves black, whose
// saturation becomes 0.
int satDiv(int v) { return v ? static_cast<int>(std::lround(1044480.0 / v)) : 0; }

// Hue runs from 0 to 179. For 200, 100, 50 the spread d is 150, so saturation is (150 * 5222 +
// 2048) >> 12 = 191 and hue is (50 * 819 + 2048) >> 12 = 10. When channels tie for the maximum,
// red is preferred, then green.
Hsv refHsv(int r, int g, int b) {
    const int v = std::max(r, std::max(g, b)), d = v - std::min(r, std::min(g, b));
    const int s = (d * satDiv(v) + 2048) >> 12;
    const int n = v == r ? g - b : v == g ? b - r + 2 * d : r - g + 4 * d;
    const int t = n * hueDiv(d) + 2048;
    // The wrap tests the sum after the rounding term was added. A slightly negative hue such as
    // that of 255, 0, 1 has t = -482 + 2048 and stays at 0; testing the product instead would
    // return 180, which is out of range.
    return {(t >> 12) + (t < 0 ? 180 : 0), s, v};
}

TEST(ColourHsv, TablesAndWorkedColours) {
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(qim::qimHsvHueDivTable.v[i], hueDiv(i)) << i;
        EXPECT_EQ(qim::qimHsvSatDivTable.v[i], satDiv(i)) << i;
    }
    EXPECT_EQ(qim::qimHsvHueDivTable.v[1], 122880);
    EXPECT_EQ(qim::qimHsvHueDivTable.v[255], 482);
    EXPECT_EQ(qim::qimHsvSatDivTable.v[255], 4096);
    struct { int r, g, b; Hsv want; } cases[] = {
        {255, 0, 0, {0, 255, 255}},    {0, 255, 0, {60, 255, 255}},   {0, 0, 255, {120, 255, 255}},
        {255, 255, 0, {30, 255, 255}}, {0, 255, 255, {90, 255, 255}}, {255, 0, 255, {150, 255, 255}},
        {200, 100, 50, {10, 191, 200}}, {128, 128, 128, {0, 0, 128}},
    };
    for (const auto &c : cases) {
        const qim::hsv::Hsv got = qim::hsv::fromRgb(c.r, c.g, c.b);
        EXPECT_EQ(got.h, c.want.h) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(got.s, c.want.s) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(got.v, c.want.v) << c.r << "," << c.g << "," << c.b;
    }
}

// The vector step against the reference: every (R, G) for a spread of B.
TEST(ColourHsv, VectorStepMatchesReference) {
    for (int b : {0, 1, 2, 63, 127, 128, 200, 254, 255})
        for (int r = 0; r < 256; ++r)
            for (int g0 = 0; g0 < 256; g0 += 8) {
                uint8_t rr[8], gg[8], bb[8], h[8], s[8], v[8];
                for (int i = 0; i < 8; ++i) {
                    rr[i] = static_cast<uint8_t>(r);
                    gg[i] = static_cast<uint8_t>(g0 + i);
                    // For odd R the blue value differs from lane to lane, so a step that mixed up
                    // lanes would show. With b = 200, lane 2 gets 200 ^ 74 = 130. For even R the
                    // factor is 0 and all eight lanes share b.
                    bb[i] = static_cast<uint8_t>(b ^ (i * 37 & 0xff) * (r & 1));
                }
                const qim::hsv::Hsv8 o = qim::hsv::fromRgb8(vld1_u8(rr), vld1_u8(gg), vld1_u8(bb));
                vst1_u8(h, o.h);
                vst1_u8(s, o.s);
                vst1_u8(v, o.v);
                for (int i = 0; i < 8; ++i) {
                    const Hsv want = refHsv(rr[i], gg[i], bb[i]);
                    const qim::hsv::Hsv sc = qim::hsv::fromRgb(rr[i], gg[i], bb[i]);
                    // Checks the vector lanes and the scalar function against the same reference.
                    // FAIL leaves the test at the first bad colour.
                    if (h[i] != want.h || s[i] != want.s || v[i] != want.v || sc.h != want.h || sc.s != want.s ||
                        sc.v != want.v)
                        FAIL() << int(rr[i]) << "," << int(gg[i]) << "," << int(bb[i]);
                }
            }
}

// Fixed point with 20 fraction bits, where 524288 is one half. Luma below 16 is raised to black
// before scaling. For Y 128 with neutral chroma, 112 * 1220542 rounds to 130.
Rgb refLimited(int y, int u, int v) {
    const int64_t yy = std::max(y - 16, 0) * int64_t{1220542}, uu = u - 128, vv = v - 128;
    auto ch = [](int64_t s) { return clamp255(static_cast<int>((s + 524288) >> 20)); };
    return {ch(yy + 1673527 * vv), ch(yy - 852492 * vv - 409993 * uu), ch(yy + 2116026 * uu)};
}
// Fixed point with 14 fraction bits, where 8192 is one half. Both green products are summed before
// the single rounding shift, unlike the integer branch of refDecodeWhole. The green coefficients
// are passed with their negative sign.
Rgb ref14(int y, int u, int v, int rV, int gU, int gV, int bU) {
    const int uu = u - 128, vv = v - 128;
    return {clamp255(y + ((rV * vv + 8192) >> 14)), clamp255(y + ((gU * uu + gV * vv + 8192) >> 14)),
            clamp255(y + ((bU * uu + 8192) >> 14))};
}
Rgb refYCbCr(int y, int u, int v) { return ref14(y, u, v, 22987, -5636, -11698, 29049); }

using HsvFn = int32_t (*)(const ZImage *, ZImage *);

// Accepts both layouts: QIM_FMT_HSV keeps H, S and V in three planes, and anything else is read as
// packed three-byte pixels. The mismatch count belongs to the caller, whose loops use it to stop
// early.
void expectHsvAt(OwnedImage &dst, int x, int y, const Rgb &c, int *bad) {
    const Hsv want = refHsv(c.r, c.g, c.b);
    int h, s, v;
    if (dst.img.fmt == QIM_FMT_HSV) {
        h = dst.row(0, y)[x], s = dst.row(1, y)[x], v = dst.row(2, y)[x];
    } else {
        const uint8_t *p = dst.row(0, y) + 3 * x;
        h = p[0], s = p[1], v = p[2];
    }
    if (h != want.h || s != want.s || v != want.v) {
        ADD_FAILURE() << "w=" << dst.img.w << " at (" << x << "," << y << ")";
        ++*bad;
    }
}

TEST(ColourHsv, Nv21ConvertersMatchReference) {
    std::mt19937 rng(41);
    const struct { HsvFn fn; Rgb (*ref)(int, int, int); } kinds[] = {
        {qimColorNV21toHSV888u8, refLimited}, {qimColorYCbCrtoHSV888u8, refYCbCr}};
    for (const auto &k : kinds)
        for (int w = 2; w <= 34; w += 2) {
            OwnedImage src(QIM_FMT_NV21, w, 6, 3), dst(QIM_FMT_HSV888, w, 6, 2);
            src.fillRandom(rng);
            ASSERT_EQ(k.fn(&src.img, &dst.img), QIM_OK);
            int bad = 0;
            for (int y = 0; y < 6 && bad < 5; ++y)
                for (int x = 0; x < w && bad < 5; ++x) {
                    const uint8_t *c = src.row(1, y / 2) + 2 * (x / 2);
                    // The stored pair is V, U, while the references take U before V, hence c[1]
                    // ahead of c[0].
                    expectHsvAt(dst, x, y, k.ref(src.row(0, y)[x], c[1], c[0]), &bad);
                }
            EXPECT_TRUE(dst.guardsIntact());
        }
    // Limited range: 16 is black, 128 gives V 130, 235 and 255 give 255.
    for (auto yv : {std::pair<int, int>{16, 0}, {128, 130}, {235, 255}, {255, 255}}) {
        OwnedImage src(QIM_FMT_NV21, 16, 2), dst(QIM_FMT_HSV888, 16, 2);
        src.fill(static_cast<uint8_t>(yv.first));
        // Overwrites the fill in the chroma plane with neutral values, so every pixel is grey and
        // the saturation checked below is 0.
        memset(src.row(1, 0), 128, 16);
        ASSERT_EQ(qimColorNV21toHSV888u8(&src.img, &dst.img), QIM_OK);
        EXPECT_EQ(dst.row(0, 1)[3 * 15 + 2], yv.second) << yv.first;
        EXPECT_EQ(dst.row(0, 1)[3 * 15 + 1], 0);
    }
    // Full range: (81, 90, 240) is R, G, B 238, 14, 14.
    OwnedImage src(QIM_FMT_NV21, 2, 2), dst(QIM_FMT_HSV888, 2, 2);
    src.fill(81);
    src.row(1, 0)[0] = 240;
    src.row(1, 0)[1] = 90;
    ASSERT_EQ(qimColorYCbCrtoHSV888u8(&src.img, &dst.img), QIM_OK);
    // R is 81 + 157 = 238, and G and B are both 81 - 67 = 14. The spread of 224 gives saturation
    // (224 * 4389 + 2048) >> 12 = 240, and equal G and B give hue 0. All four pixels share the one
    // chroma pair.
    EXPECT_EQ(dst.content(), std::vector<uint8_t>({0, 240, 238, 0, 240, 238, 0, 240, 238, 0, 240, 238}));
}

TEST(ColourHsv, Yuv444RowsMatchReference) {
    std::mt19937 rng(43);
    const struct { HsvFn whole; uint32_t fmt; } kinds[] = {{qimColorYUV444toHSV888u8, QIM_FMT_HSV888},
                                                           {qimColorYUV444toHSV, QIM_FMT_HSV}};
    for (const auto &k : kinds)
        for (int w = 1; w <= 27; ++w) {
            OwnedImage src(QIM_FMT_YUV444, w, 3, 2), dst(k.fmt, w, 3, 1);
            src.fillRandom(rng);
            ASSERT_EQ(k.whole(&src.img, &dst.img), QIM_OK);
            int bad = 0;
            for (int y = 0; y < 3 && bad < 5; ++y)
                for (int x = 0; x < w && bad < 5; ++x) {
                    const int Y = src.row(0, y)[x], U = src.row(1, y)[x], V = src.row(2, y)[x];
                    // 6-bit fixed point in the vector columns, 14 bits after.
                    const Rgb c = x < w / 8 * 8 ? refDecode(Y, U, V) : ref14(Y, U, V, 22970, -5638, -11700, 29032);
                    expectHsvAt(dst, x, y, c, &bad);
                }
            EXPECT_TRUE(dst.guardsIntact());
        }
    // (0, 2, 27) across 12 columns: V 116 in the first 8, 115 after.
    OwnedImage src(QIM_FMT_YUV444, 12, 2), dst(QIM_FMT_HSV, 12, 2);
    memset(src.row(0, 0), 0, 12);
    memset(src.row(0, 1), 0, 12);
    for (int y = 0; y < 2; ++y) {
        memset(src.row(1, y), 2, 12);
        memset(src.row(2, y), 27, 12);
    }
    // The band is given as a first row and an end row that is not included, so this converts only
    // the second row, the one checked below.
    ASSERT_EQ(qimColorYUV444toHSVRow(&src.img, &dst.img, 1, 2), QIM_OK);
    for (int x = 0; x < 12; ++x) {
        // Red and blue clamp to 0, so V equals green. In 14 bits, (710388 + 1181700 + 8192) >> 14
        // is 115, just short of 116. The hue stays 60 on both sides because green is the only
        // channel left.
        EXPECT_EQ(dst.row(2, 1)[x], x < 8 ? 116 : 115) << x;
        EXPECT_EQ(dst.row(0, 1)[x], 60) << x;
    }
}

TEST(ColourHsv, Refusals) {
    OwnedImage yuv(QIM_FMT_YUV444, 6, 4), hsv888(QIM_FMT_HSV888, 6, 4), planes(QIM_FMT_HSV, 6, 4),
        nv21(QIM_FMT_NV21, 6, 4), wide(QIM_FMT_HSV888, 8, 4);
    hsv888.fill(9);
    ztest::LogCapture cap;
    // A wrong format on either side has its own code, distinct from the one for bad sizes and
    // bands. The planar and packed HSV layouts do not stand in for each other.
    EXPECT_EQ(qimColorYUV444toHSVRow(&yuv.img, &hsv888.img, 0, 4), QIM_ERR_UNSUPPORTED);
    EXPECT_EQ(qimColorYUV444toHSV888u8Row(&nv21.img, &hsv888.img, 0, 4), QIM_ERR_UNSUPPORTED);
    EXPECT_EQ(qimColorNV21toHSV888u8(&yuv.img, &hsv888.img), QIM_ERR_UNSUPPORTED);
    EXPECT_EQ(qimColorYCbCrtoHSV888u8(&nv21.img, &planes.img), QIM_ERR_UNSUPPORTED);
    // An odd size is refused; a destination of height 0 converts nothing.
    ZImage odd = nv21.img, oddDst = hsv888.img;
    // Both headers claim five rows, so the sizes agree and only the odd height is at fault. The
    // images own four rows, so the refusal has to come before any row is touched.
    odd.h = oddDst.h = 5;
    EXPECT_EQ(qimColorNV21toHSV888u8(&odd, &oddDst), QIM_ERR_PARAM);
    ZImage empty = hsv888.img;
    empty.h = 0;
    // Accepted although the source still has four rows, so an empty destination takes precedence
    // over the size comparison. The empty band 3..3 below succeeds in the same way.
    EXPECT_EQ(qimColorNV21toHSV888u8(&nv21.img, &empty), QIM_OK);
    EXPECT_EQ(qimColorYUV444toHSV888u8Row(&yuv.img, &hsv888.img, 3, 3), QIM_OK);
    // Beyond those: null records, unequal sizes and bands leaving the image.
    EXPECT_EQ(qimColorNV21toHSV888u8(nullptr, &hsv888.img), QIM_ERR_PARAM);
    EXPECT_EQ(qimColorYUV444toHSV888u8(nullptr, &hsv888.img), QIM_ERR_PARAM);
    EXPECT_EQ(qimColorYUV444toHSV(&yuv.img, nullptr), QIM_ERR_PARAM);
    EXPECT_EQ(qimColorNV21toHSV888u8(&nv21.img, &wide.img), QIM_ERR_PARAM);
    EXPECT_EQ(qimColorYUV444toHSV888u8Row(&yuv.img, &wide.img, 0, 4), QIM_ERR_PARAM);
    EXPECT_EQ(qimColorYUV444toHSV888u8Row(&yuv.img, &hsv888.img, 0, 5), QIM_ERR_PARAM);
    EXPECT_EQ(qimColorYUV444toHSV888u8Row(&yuv.img, &hsv888.img, -1, 2), QIM_ERR_PARAM);
    EXPECT_TRUE(cap.texts().empty());
    // The 9s must survive the successful calls as well as the refused ones, since an empty image
    // and an empty band write nothing.
    const std::vector<uint8_t> c = hsv888.content();
    EXPECT_TRUE(std::all_of(c.begin(), c.end(), [](uint8_t b) { return b == 9; }));
}

}  // namespace
