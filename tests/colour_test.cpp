// Fixed-point 4:2:0 colour converters against a reference written from the
// formulas, their validation and logging, and banded use.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "qimBase/qim_color_q6.h"
#include "support/colour_image.h"
#include "support/log_capture.h"
#include "zentu/qim_color.h"

namespace {

using namespace colourtest;

// Pixel access by layout.
void yuvAt(OwnedImage &m, int x, int y, int *Y, int *U, int *V) {
    *Y = m.row(0, y)[x];
    const int k = x / 2;
    switch (m.img.fmt) {
    case QIM_FMT_NV21: *V = m.row(1, y / 2)[2 * k]; *U = m.row(1, y / 2)[2 * k + 1]; break;
    case QIM_FMT_NV12: *U = m.row(1, y / 2)[2 * k]; *V = m.row(1, y / 2)[2 * k + 1]; break;
    default: *U = m.row(1, y / 2)[k]; *V = m.row(2, y / 2)[k]; break;
    }
}
void setChroma(OwnedImage &m, int bx, int by, uint8_t u, uint8_t v) {
    switch (m.img.fmt) {
    case QIM_FMT_NV21: m.row(1, by)[2 * bx] = v; m.row(1, by)[2 * bx + 1] = u; break;
    case QIM_FMT_NV12: m.row(1, by)[2 * bx] = u; m.row(1, by)[2 * bx + 1] = v; break;
    default: m.row(1, by)[bx] = u; m.row(2, by)[bx] = v; break;
    }
}
Rgb rgbAt(OwnedImage &m, int x, int y, int *alpha = nullptr) {
    switch (m.img.fmt) {
    case QIM_FMT_RGB888: { const uint8_t *p = m.row(0, y) + 3 * x; return {p[0], p[1], p[2]}; }
    case QIM_FMT_BGR888: { const uint8_t *p = m.row(0, y) + 3 * x; return {p[2], p[1], p[0]}; }
    case QIM_FMT_RGBA8888: {
        const uint8_t *p = m.row(0, y) + 4 * x;
        if (alpha) *alpha = p[3];
        return {p[0], p[1], p[2]};
    }
    default: return {m.row(0, y)[x], m.row(1, y)[x], m.row(2, y)[x]};
    }
}

// Writes one pixel of an RGB-side image in its layout; an RGBA8888 pixel
// gets a as its fourth byte.
void setRgb(OwnedImage &m, int x, int y, Rgb c, uint8_t a) {
    switch (m.img.fmt) {
    case QIM_FMT_RGB888: { uint8_t *p = m.row(0, y) + 3 * x; p[0] = c.r; p[1] = c.g; p[2] = c.b; break; }
    case QIM_FMT_BGR888: { uint8_t *p = m.row(0, y) + 3 * x; p[0] = c.b; p[1] = c.g; p[2] = c.r; break; }
    case QIM_FMT_RGBA8888: {
        uint8_t *p = m.row(0, y) + 4 * x;
        p[0] = c.r; p[1] = c.g; p[2] = c.b; p[3] = a;
        break;
    }
    default: m.row(0, y)[x] = c.r; m.row(1, y)[x] = c.g; m.row(2, y)[x] = c.b; break;
    }
}

// ---- the members ----------------------------------------------------------

using RowsFn = int32_t (*)(const ZImage *, ZImage *, int32_t alpha, int32_t start, int32_t end);
using WholeFn = int32_t (*)(const ZImage *, ZImage *, int32_t alpha);

const char *const kBase = "././../../src/qimBase/qim_color_base.cpp";
const char *const kImg = "././../../src/imgproc/qim_color.cpp";

struct Member {
    const char *name;
    uint32_t srcFmt, dstFmt;
    RowsFn rows;
    WholeFn whole;
    const char *path;  // null: logs nothing
    int lines[3];
    bool rangeOnSource;  // height given to the row-range check
    bool emptyPairsOk;
    bool roundedRange;  // the row range is checked after rounding to even
    bool wholeByDst;

    bool decoder() const { return srcFmt == QIM_FMT_NV21 || srcFmt == QIM_FMT_NV12 || srcFmt == QIM_FMT_I420; }
};

#define ROWS(f) [](const ZImage *s, ZImage *d, int32_t, int32_t a, int32_t b) { return f(s, d, a, b); }
#define ROWS_A(f) [](const ZImage *s, ZImage *d, int32_t al, int32_t a, int32_t b) { return f(s, d, al, a, b); }
#define WHOLE(f) [](const ZImage *s, ZImage *d, int32_t) { return f(s, d); }
#define WHOLE_A(f) [](const ZImage *s, ZImage *d, int32_t al) { return f(s, d, al); }

const Member kMembers[] = {
    {"NV21toRGB888", QIM_FMT_NV21, QIM_FMT_RGB888, ROWS(qimColorNV21toRGB888u8V1Rows),
     WHOLE(qimColorNV21toRGB888u8V1), kBase, {249, 250, 251}, true, true, false, false},
    {"NV21toRGBA8888", QIM_FMT_NV21, QIM_FMT_RGBA8888, ROWS_A(qimColorNV21toRGBA8888u8V1Rows),
     WHOLE_A(qimColorNV21toRGBA8888u8V1), kBase, {354, 355, 356}, true, false, false, false},
    {"I420toRGBA8888", QIM_FMT_I420, QIM_FMT_RGBA8888, ROWS_A(qimColorI420toRGBA8888u8V1Rows),
     WHOLE_A(qimColorI420toRGBA8888u8V1), kBase, {463, 464, 465}, true, false, false, false},
    {"RGB888toNV21", QIM_FMT_RGB888, QIM_FMT_NV21, ROWS(qimColorRGB888toNV21u8V1Rows),
     WHOLE(qimColorRGB888toNV21u8V1), kBase, {576, 577, 578}, false, false, false, false},
    {"BGR888toNV21", QIM_FMT_BGR888, QIM_FMT_NV21, ROWS(qimColorBGR888toNV21u8V1Rows),
     WHOLE(qimColorBGR888toNV21u8V1), kBase, {695, 696, 697}, true, false, false, false},
    {"RGBA8888toNV21", QIM_FMT_RGBA8888, QIM_FMT_NV21, ROWS(qimColorRGBA8888toNV21u8V1Rows),
     WHOLE(qimColorRGBA8888toNV21u8V1), kBase, {821, 822, 823}, false, false, false, false},
    {"NV12toRGB888", QIM_FMT_NV12, QIM_FMT_RGB888, ROWS(qimColorNV12toRGB888u8Rows), WHOLE(qimColorNV12toRGB888u8),
     nullptr, {0, 0, 0}, true, false, false, false},
    {"I420toRGB888", QIM_FMT_I420, QIM_FMT_RGB888, ROWS(qimColorI420toRGB888u8Rows), WHOLE(qimColorI420toRGB888u8),
     kBase, {1341, 1342, 1343}, false, false, false, false},
    {"RGB888toI420", QIM_FMT_RGB888, QIM_FMT_I420, ROWS(qimColorRGB888u8toI420V1Rows),
     WHOLE(qimColorRGB888u8toI420V1), kBase, {1449, 1450, 1456}, true, false, true, true},
    {"NV21toRGB444", QIM_FMT_NV21, QIM_FMT_RGB444, ROWS(qimColorNV21toRGB444Rows), WHOLE(qimColorNV21toRGB444),
     kImg, {5362, 5363, 5364}, false, false, false, false},
    {"RGB444toNV21", QIM_FMT_RGB444, QIM_FMT_NV21, ROWS(qimColorRGB444toNV21u8Rows),
     WHOLE(qimColorRGB444toNV21u8V1), kImg, {5506, 5507, 5508}, true, false, false, false},
    {"NV21toBGR888", QIM_FMT_NV21, QIM_FMT_BGR888, ROWS(qimColorNV21toBGR888u8RowsV1),
     WHOLE(qimColorNV21toBGR888u8V1), kImg, {5902, 5903, 5904}, false, true, false, false},
    {"NV12toBGR888", QIM_FMT_NV12, QIM_FMT_BGR888, ROWS(qimColorNV12toBGR888u8Rows), WHOLE(qimColorNV12toBGR888u8),
     kImg, {6014, 6015, 6016}, false, true, false, false},
};

// Expects dst to hold the reference conversion of src in rows [r0, r1).
void expectConverted(const Member &m, OwnedImage &src, OwnedImage &dst, int alpha, int r0, int r1) {
    const int w = src.img.w;
    int bad = 0;
    if (m.decoder()) {
        for (int y = r0; y < r1 && bad < 5; ++y)
            for (int x = 0; x < w && bad < 5; ++x) {
                int Y, U, V, a = -1;
                yuvAt(src, x, y, &Y, &U, &V);
                const Rgb want = refDecode(Y, U, V);
                const Rgb got = rgbAt(dst, x, y, &a);
                if (got.r != want.r || got.g != want.g || got.b != want.b ||
                    (m.dstFmt == QIM_FMT_RGBA8888 && a != (alpha & 0xff))) {
                    ADD_FAILURE() << m.name << " w=" << w << " at (" << x << "," << y << ") yuv " << Y << "," << U
                                  << "," << V;
                    ++bad;
                }
            }
        return;
    }
    for (int y = r0; y < r1 && bad < 5; y += 2)
        for (int x = 0; x < w && bad < 5; x += 2) {
            int cb = 0, cr = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const Rgb p = rgbAt(src, x + dx, y + dy);
                    const Ycc c = refEncode(p.r, p.g, p.b);
                    cb += c.cb;
                    cr += c.cr;
                    if (dst.row(0, y + dy)[x + dx] != c.y) {
                        ADD_FAILURE() << m.name << " w=" << w << " luma at (" << x + dx << "," << y + dy << ")";
                        ++bad;
                    }
                }
            int Y, U, V;
            yuvAt(dst, x, y, &Y, &U, &V);
            if (U != (cb + 2) >> 2 || V != (cr + 2) >> 2) {
                ADD_FAILURE() << m.name << " w=" << w << " chroma of block (" << x / 2 << "," << y / 2 << ")";
                ++bad;
            }
        }
}

// ---- the arithmetic -------------------------------------------------------

TEST(ColourQ6, WorkedDecodes) {
    struct { int y, u, v; Rgb want; } cases[] = {
        {128, 128, 128, {128, 128, 128}}, {0, 128, 128, {0, 0, 0}},   {255, 128, 128, {255, 255, 255}},
        {16, 128, 128, {16, 16, 16}},     {0, 0, 255, {178, 0, 0}},   {255, 255, 0, {76, 255, 255}},
        {0, 0, 0, {0, 135, 0}},
        // The red sum is negative here: it must clamp to 0, not wrap to 255.
        {0, 128, 0, {0, 91, 0}},
    };
    for (const auto &c : cases) {
        const Rgb got = refDecode(c.y, c.u, c.v);
        EXPECT_EQ(got.r, c.want.r) << c.y << "," << c.u << "," << c.v;
        EXPECT_EQ(got.g, c.want.g);
        EXPECT_EQ(got.b, c.want.b);
        const qim::q6::DecodeTerms t = qim::q6::decodeTerms(c.u, c.v);
        EXPECT_EQ(qim::q6::decodeChannel(c.y, t.r), c.want.r);
        EXPECT_EQ(qim::q6::decodeChannel(c.y, t.g), c.want.g);
        EXPECT_EQ(qim::q6::decodeChannel(c.y, t.b), c.want.b);
    }
    // The same through the vector path of a whole image.
    for (const auto &c : cases) {
        OwnedImage src(QIM_FMT_NV21, 16, 2), dst(QIM_FMT_RGB888, 16, 2);
        src.fill(static_cast<uint8_t>(c.y));
        for (int k = 0; k < 8; ++k) setChroma(src, k, 0, static_cast<uint8_t>(c.u), static_cast<uint8_t>(c.v));
        ASSERT_EQ(qimColorNV21toRGB888u8V1(&src.img, &dst.img), QIM_OK);
        for (int x = 0; x < 16; ++x) {
            const Rgb got = rgbAt(dst, x, 1);
            EXPECT_EQ(got.r, c.want.r) << c.y << "," << c.u << "," << c.v;
            EXPECT_EQ(got.g, c.want.g);
            EXPECT_EQ(got.b, c.want.b);
        }
    }
}

TEST(ColourQ6, WorkedEncodes) {
    struct { int r, g, b; Ycc want; } cases[] = {
        {0, 0, 0, {0, 128, 128}},     {255, 255, 255, {255, 128, 128}}, {255, 0, 0, {76, 85, 255}},
        {0, 255, 0, {150, 44, 21}},   {0, 0, 255, {29, 255, 107}},
    };
    for (const auto &c : cases) {
        const Ycc got = refEncode(c.r, c.g, c.b);
        EXPECT_EQ(got.y, c.want.y) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(got.cb, c.want.cb);
        EXPECT_EQ(got.cr, c.want.cr);
        EXPECT_EQ(qim::q6::encodeY(c.r, c.g, c.b), c.want.y);
        EXPECT_EQ(qim::q6::encodeCb(c.r, c.g, c.b), c.want.cb);
        EXPECT_EQ(qim::q6::encodeCr(c.r, c.g, c.b), c.want.cr);
    }
    // Three red pixels and a black one in a block, on the vector and the
    // scalar path (width 18).
    OwnedImage src(QIM_FMT_RGB888, 18, 2), dst(QIM_FMT_NV21, 18, 2);
    src.fill(0);
    for (int bx = 0; bx < 9; ++bx) {
        for (int i = 0; i < 3; ++i) src.row(0, i / 2)[3 * (2 * bx + i % 2)] = 255;
    }
    ASSERT_EQ(qimColorRGB888toNV21u8V1(&src.img, &dst.img), QIM_OK);
    for (int bx = 0; bx < 9; ++bx) {
        EXPECT_EQ(dst.row(0, 0)[2 * bx], 76);
        EXPECT_EQ(dst.row(0, 0)[2 * bx + 1], 76);
        EXPECT_EQ(dst.row(0, 1)[2 * bx], 76);
        EXPECT_EQ(dst.row(0, 1)[2 * bx + 1], 0);
        EXPECT_EQ(dst.row(1, 0)[2 * bx], 223) << bx;      // V
        EXPECT_EQ(dst.row(1, 0)[2 * bx + 1], 96) << bx;   // U
    }
}

// The scalar forms, which the kernels' tails use, over every triple.
TEST(ColourQ6, ScalarFormsOverAllTriples) {
    for (int u = 0; u < 256; ++u)
        for (int v = 0; v < 256; ++v) {
            const qim::q6::DecodeTerms t = qim::q6::decodeTerms(u, v);
            for (int y = 0; y < 256; ++y) {
                const Rgb want = refDecode(y, u, v);
                if (qim::q6::decodeChannel(y, t.r) != want.r || qim::q6::decodeChannel(y, t.g) != want.g ||
                    qim::q6::decodeChannel(y, t.b) != want.b) {
                    FAIL() << "decode " << y << "," << u << "," << v;
                }
                const Ycc e = refEncode(u, v, y);
                if (qim::q6::encodeY(u, v, y) != e.y || qim::q6::encodeCb(u, v, y) != e.cb ||
                    qim::q6::encodeCr(u, v, y) != e.cr) {
                    FAIL() << "encode " << u << "," << v << "," << y;
                }
            }
        }
}

// One NV21 image holds every (Y, U, V): each chroma pair owns 64 blocks whose
// four luma values run through 0..255.
TEST(ColourQ6, VectorDecodeOverAllTriples) {
    const int w = 4096, h = 4096, bw = w / 2;
    OwnedImage src(QIM_FMT_NV21, w, h), dst(QIM_FMT_RGB888, w, h);
    for (int by = 0; by < h / 2; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            const int k = by * bw + bx, pair = k >> 6, ybase = (k & 63) * 4;
            setChroma(src, bx, by, static_cast<uint8_t>(pair >> 8), static_cast<uint8_t>(pair & 255));
            src.row(0, 2 * by)[2 * bx] = static_cast<uint8_t>(ybase);
            src.row(0, 2 * by)[2 * bx + 1] = static_cast<uint8_t>(ybase + 1);
            src.row(0, 2 * by + 1)[2 * bx] = static_cast<uint8_t>(ybase + 2);
            src.row(0, 2 * by + 1)[2 * bx + 1] = static_cast<uint8_t>(ybase + 3);
        }
    ASSERT_EQ(qimColorNV21toRGB888u8V1(&src.img, &dst.img), QIM_OK);
    // Reference per (U, V) once, then every luma.
    for (int by = 0; by < h / 2; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            const int k = by * bw + bx, pair = k >> 6, ybase = (k & 63) * 4;
            for (int i = 0; i < 4; ++i) {
                const Rgb want = refDecode(ybase + i, pair >> 8, pair & 255);
                const uint8_t *p = dst.row(0, 2 * by + i / 2) + 3 * (2 * bx + i % 2);
                if (p[0] != want.r || p[1] != want.g || p[2] != want.b)
                    FAIL() << "yuv " << ybase + i << "," << (pair >> 8) << "," << (pair & 255);
            }
        }
}

// One RGB image holds every (R, G, B), pixel (x, y) = 4096 y + x.
TEST(ColourQ6, VectorEncodeOverAllTriples) {
    const int w = 4096, h = 4096;
    OwnedImage src(QIM_FMT_RGB888, w, h), dst(QIM_FMT_NV21, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t v = static_cast<uint32_t>(y) * w + x;
            uint8_t *p = src.row(0, y) + 3 * x;
            p[0] = static_cast<uint8_t>(v >> 16);
            p[1] = static_cast<uint8_t>(v >> 8);
            p[2] = static_cast<uint8_t>(v);
        }
    ASSERT_EQ(qimColorRGB888toNV21u8V1(&src.img, &dst.img), QIM_OK);
    for (int y = 0; y < h; y += 2)
        for (int x = 0; x < w; x += 2) {
            int cb = 0, cr = 0;
            for (int i = 0; i < 4; ++i) {
                const uint8_t *p = src.row(0, y + i / 2) + 3 * (x + i % 2);
                const Ycc c = refEncode(p[0], p[1], p[2]);
                cb += c.cb;
                cr += c.cr;
                if (dst.row(0, y + i / 2)[x + i % 2] != c.y) FAIL() << "luma of " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
            }
            const uint8_t *c = dst.row(1, y / 2) + x;
            if (c[0] != (cr + 2) >> 2 || c[1] != (cb + 2) >> 2) FAIL() << "chroma at " << x << "," << y;
        }
}

// The encoders (every source layout, NV21 and I420 chroma).
std::vector<const Member *> encoders() {
    std::vector<const Member *> out;
    for (const Member &m : kMembers)
        if (!m.decoder()) out.push_back(&m);
    return out;
}

// The reference of one 2 x 2 block: its four lumas and its U, V.
struct Block {
    uint8_t y[4], u, v;
};
Block refBlock(const Rgb (&p)[4]) {
    Block b;
    int cb = 0, cr = 0;
    for (int i = 0; i < 4; ++i) {
        const Ycc c = refEncode(p[i].r, p[i].g, p[i].b);
        b.y[i] = c.y;
        cb += c.cb;
        cr += c.cr;
    }
    b.u = static_cast<uint8_t>((cb + 2) >> 2);
    b.v = static_cast<uint8_t>((cr + 2) >> 2);
    return b;
}

// Converts src with encoder m and expects block (bx, by) of the result to be
// want[by * bw + bx]; reports the first few mismatches.
void expectBlocks(const Member &m, OwnedImage &src, const std::vector<Block> &want) {
    const int w = src.img.w, h = src.img.h, bw = w / 2;
    OwnedImage dst(m.dstFmt, w, h);
    ASSERT_EQ(m.whole(&src.img, &dst.img, 0), QIM_OK) << m.name;
    int bad = 0;
    for (int by = 0; by < h / 2 && bad < 5; ++by)
        for (int bx = 0; bx < bw && bad < 5; ++bx) {
            const Block &b = want[static_cast<size_t>(by) * bw + bx];
            bool same = true;
            for (int i = 0; i < 4; ++i) same = same && dst.row(0, 2 * by + i / 2)[2 * bx + i % 2] == b.y[i];
            int Y, U, V;
            yuvAt(dst, 2 * bx, 2 * by, &Y, &U, &V);
            if (!same || U != b.u || V != b.v) {
                const Rgb p = rgbAt(src, 2 * bx, 2 * by);
                ADD_FAILURE() << m.name << " block (" << bx << "," << by << ") first pixel " << int(p.r) << ","
                              << int(p.g) << "," << int(p.b) << ": U " << U << " want " << int(b.u) << ", V " << V
                              << " want " << int(b.v);
                ++bad;
            }
        }
}

// Every encoder's vector path over every (R, G, B): pixel (x, y) of a
// 4096 x 4096 source holds the triple 4096 y + x, so each block takes two
// neighbouring triples of two rows 4096 apart. An RGBA source's fourth byte
// varies and must not matter.
TEST(ColourQ6, EveryEncoderOverAllTriples) {
    const int w = 4096, h = 4096, bw = w / 2;
    auto triple = [&](int x, int y) {
        const uint32_t v = static_cast<uint32_t>(y) * w + x;
        return Rgb{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    };
    std::vector<Block> want(static_cast<size_t>(bw) * (h / 2));
    for (int by = 0; by < h / 2; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            const Rgb p[4] = {triple(2 * bx, 2 * by), triple(2 * bx + 1, 2 * by), triple(2 * bx, 2 * by + 1),
                              triple(2 * bx + 1, 2 * by + 1)};
            want[static_cast<size_t>(by) * bw + bx] = refBlock(p);
        }
    for (const Member *m : encoders()) {
        OwnedImage src(m->srcFmt, w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) setRgb(src, x, y, triple(x, y), static_cast<uint8_t>(7 * x + 13 * y));
        expectBlocks(*m, src, want);
    }
}

// The 2 x 2 means over every sum of four per-pixel chroma values: each
// value 1..255 comes from a pixel that gives it (Cb grows with B and falls
// with R and G; Cr grows with R), blocks take every sum 4..1020 of Cb and
// of Cr, in every position of the block, with the two clamped pixels
// (0, 0, 255) and (255, 0, 0) among them. Width 130: 64 blocks a row pair
// through the vector path, the last through the scalar columns.
TEST(ColourQ6, BlockMeansOverEverySum) {
    Rgb byCb[256] = {}, byCr[256] = {};
    bool hasCb[256] = {}, hasCr[256] = {};
    for (int t = 0; t < 256; ++t) {
        const uint8_t v = static_cast<uint8_t>(t);
        const Rgb lowCb{255, 255, v}, highCb{0, 0, v}, lowCr{v, 255, 255}, highCr{v, 0, 0};
        for (const Rgb &p : {lowCb, highCb}) {
            const uint8_t c = refEncode(p.r, p.g, p.b).cb;
            byCb[c] = p;
            hasCb[c] = true;
        }
        for (const Rgb &p : {lowCr, highCr}) {
            const uint8_t c = refEncode(p.r, p.g, p.b).cr;
            byCr[c] = p;
            hasCr[c] = true;
        }
    }
    std::vector<std::array<Rgb, 4>> blocks;
    for (int chan = 0; chan < 2; ++chan)
        for (int sum = 4; sum <= 1020; ++sum) {
            // Four values in 1..255 with this sum, the largest first, turned
            // by the sum so that every position holds each kind.
            int left = sum, vals[4];
            for (int i = 0; i < 4; ++i) {
                vals[i] = std::min(255, left - (3 - i));
                left -= vals[i];
            }
            std::array<Rgb, 4> b;
            for (int i = 0; i < 4; ++i) {
                const int v = vals[(i + sum) % 4];
                ASSERT_TRUE(chan ? hasCr[v] : hasCb[v]) << "no pixel gives " << v;
                b[i] = chan ? byCr[v] : byCb[v];
            }
            blocks.push_back(b);
        }
    const Rgb clampCb{0, 0, 255}, clampCr{255, 0, 0}, black{0, 0, 0}, white{255, 255, 255};
    for (int mask = 0; mask < 16; ++mask) {
        std::array<Rgb, 4> a, b;
        for (int i = 0; i < 4; ++i) {
            a[i] = (mask >> i) & 1 ? clampCb : clampCr;
            b[i] = (mask >> i) & 1 ? (i & 1 ? clampCb : clampCr) : (i & 2 ? black : white);
        }
        blocks.push_back(a);
        blocks.push_back(b);
    }
    const int w = 130, bw = w / 2, h = 2 * static_cast<int>((blocks.size() + bw - 1) / bw);
    std::vector<Block> want;
    for (size_t k = 0; k < static_cast<size_t>(bw) * (h / 2); ++k) {
        const std::array<Rgb, 4> &b = blocks[k % blocks.size()];
        const Rgb p[4] = {b[0], b[1], b[2], b[3]};
        want.push_back(refBlock(p));
    }
    for (const Member *m : encoders()) {
        OwnedImage src(m->srcFmt, w, h, 7);
        for (int by = 0; by < h / 2; ++by)
            for (int bx = 0; bx < bw; ++bx) {
                const std::array<Rgb, 4> &b = blocks[(static_cast<size_t>(by) * bw + bx) % blocks.size()];
                for (int i = 0; i < 4; ++i) setRgb(src, 2 * bx + i % 2, 2 * by + i / 2, b[i], 0xEE);
            }
        expectBlocks(*m, src, want);
    }
}

// ---- every member: sizes, strides, guards ---------------------------------

// Widths 2 to 66 (around the vector length) with padded strides: the result
// equals the reference, no byte after a row is touched and no load reads
// past a plane (AddressSanitizer).
TEST(ColourConverters, WidthSweepWithPaddedStrides) {
    std::mt19937 rng(7);
    for (const Member &m : kMembers) {
        for (int w = 2; w <= 66; w += 2) {
            const int h = 6, pad = 5 + w % 3;
            OwnedImage src(m.srcFmt, w, h, pad), dst(m.dstFmt, w, h, pad);
            src.fillRandom(rng);
            const int alpha = 300 + w;
            ASSERT_EQ(m.whole(&src.img, &dst.img, alpha), QIM_OK) << m.name << " w=" << w;
            expectConverted(m, src, dst, alpha, 0, h);
            EXPECT_TRUE(dst.guardsIntact()) << m.name << " w=" << w;
            EXPECT_TRUE(src.guardsIntact()) << m.name << " w=" << w;
        }
    }
}

TEST(ColourConverters, AlphaAndIgnoredFourthByte) {
    std::mt19937 rng(3);
    OwnedImage nv21(QIM_FMT_NV21, 20, 4), rgba(QIM_FMT_RGBA8888, 20, 4);
    nv21.fillRandom(rng);
    ASSERT_EQ(qimColorNV21toRGBA8888u8V1(&nv21.img, &rgba.img, 511), QIM_OK);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 20; ++x) EXPECT_EQ(rgba.row(0, y)[4 * x + 3], 255);
    // An RGBA source's fourth byte has no effect.
    OwnedImage a(QIM_FMT_NV21, 20, 4), b(QIM_FMT_NV21, 20, 4);
    ASSERT_EQ(qimColorRGBA8888toNV21u8V1(&rgba.img, &a.img), QIM_OK);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 20; ++x) rgba.row(0, y)[4 * x + 3] = static_cast<uint8_t>(rng());
    ASSERT_EQ(qimColorRGBA8888toNV21u8V1(&rgba.img, &b.img), QIM_OK);
    EXPECT_EQ(a.content(), b.content());
}

// ---- row bands ------------------------------------------------------------

TEST(ColourConverters, OddBandEndsConvertWholePairs) {
    std::mt19937 rng(11);
    for (const Member &m : kMembers) {
        OwnedImage src(m.srcFmt, 34, 8), dst(m.dstFmt, 34, 8);
        src.fillRandom(rng);
        dst.fill(0);
        // [3, 6) converts rows 2 to 5 and nothing else.
        ASSERT_EQ(m.rows(&src.img, &dst.img, 0, 3, 6), QIM_OK) << m.name;
        expectConverted(m, src, dst, 0, 2, 6);
        if (m.decoder()) {
            for (int y : {0, 1, 6, 7})
                for (int i = 0; i < dst.rowBytes[0]; ++i) ASSERT_EQ(dst.row(0, y)[i], 0) << m.name << " row " << y;
        }
        // [0, 3) and [3, 8) together give the whole-image result.
        OwnedImage whole(m.dstFmt, 34, 8);
        ASSERT_EQ(m.whole(&src.img, &whole.img, 0), QIM_OK);
        dst.fill(0);
        ASSERT_EQ(m.rows(&src.img, &dst.img, 0, 0, 3), QIM_OK) << m.name;
        ASSERT_EQ(m.rows(&src.img, &dst.img, 0, 3, 8), QIM_OK) << m.name;
        EXPECT_EQ(dst.content(), whole.content()) << m.name;
    }
}

// Random even splits, run on threads, equal the whole-image call.
TEST(ColourThreads, RandomBandsOnThreadsEqualWholeImage) {
    std::mt19937 rng(5);
    for (const Member &m : kMembers) {
        const int w = 50, h = 64;
        OwnedImage src(m.srcFmt, w, h, 3), whole(m.dstFmt, w, h, 3), banded(m.dstFmt, w, h, 3);
        src.fillRandom(rng);
        ASSERT_EQ(m.whole(&src.img, &whole.img, 77), QIM_OK);
        std::vector<int> cuts{0, h};
        for (int i = 0; i < 5; ++i) cuts.push_back(2 * static_cast<int>(rng() % (h / 2)));
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        std::vector<std::thread> threads;
        std::vector<int32_t> results(cuts.size(), -99);
        for (size_t i = 0; i + 1 < cuts.size(); ++i)
            threads.emplace_back([&, i] { results[i] = m.rows(&src.img, &banded.img, 77, cuts[i], cuts[i + 1]); });
        for (auto &t : threads) t.join();
        for (size_t i = 0; i + 1 < cuts.size(); ++i) EXPECT_EQ(results[i], QIM_OK) << m.name;
        EXPECT_EQ(banded.content(), whole.content()) << m.name;
    }
}

// ---- validation -----------------------------------------------------------

std::string retLine(const Member &m, int line) {
    return std::string(m.path) + " " + std::to_string(line) + " ret=3\n";
}

// Runs one call under log capture: its status and the lines it logged.
int32_t callLogged(const Member &m, const ZImage *s, ZImage *d, int32_t start, int32_t end,
                   std::vector<std::string> *logged) {
    ztest::LogCapture cap;
    const int32_t st = m.rows(s, d, 0, start, end);
    *logged = cap.texts();
    return st;
}

TEST(ColourConverters, ValidationOrderAndLogLines) {
    for (const Member &m : kMembers) {
        SCOPED_TRACE(m.name);
        OwnedImage src(m.srcFmt, 16, 8), dst(m.dstFmt, 16, 8);
        const bool rgbIsSrc = !m.decoder();
        OwnedImage &rgb = rgbIsSrc ? src : dst;
        OwnedImage &yuv = rgbIsSrc ? dst : src;
        std::vector<std::string> logged;
        auto expectLog = [&](int32_t st, int idx) {
            EXPECT_EQ(st, QIM_ERR_PARAM);
            if (!m.path) {
                EXPECT_TRUE(logged.empty());
            } else {
                ASSERT_EQ(logged.size(), 1u);
                EXPECT_EQ(logged[0], retLine(m, m.lines[idx]));
            }
        };

        // Both images broken: the RGB side is checked first.
        uint8_t *keepRgb = rgb.img.data[0], *keepYuv = yuv.img.data[0];
        rgb.img.data[0] = nullptr;
        yuv.img.data[0] = nullptr;
        expectLog(callLogged(m, &src.img, &dst.img, 0, 8, &logged), 0);
        rgb.img.data[0] = keepRgb;
        expectLog(callLogged(m, &src.img, &dst.img, 0, 8, &logged), 1);
        yuv.img.data[0] = keepYuv;

        // Row ranges the check refuses: end above the height, start = end.
        expectLog(callLogged(m, &src.img, &dst.img, 0, 10, &logged), 2);
        // An odd end just above the height: the encoder to I420 checks the
        // band once rounded to pairs and takes it whole.
        if (m.roundedRange) {
            EXPECT_EQ(callLogged(m, &src.img, &dst.img, 0, 9, &logged), QIM_OK);
            EXPECT_TRUE(logged.empty());
        } else {
            expectLog(callLogged(m, &src.img, &dst.img, 0, 9, &logged), 2);
        }
        expectLog(callLogged(m, &src.img, &dst.img, 4, 4, &logged), 2);
        expectLog(callLogged(m, &src.img, &dst.img, -2, 4, &logged), 2);

        // Band [4, 5): empty once rounded to pairs.
        {
            OwnedImage d2(m.dstFmt, 16, 8);
            d2.fill(9);
            const int32_t st = callLogged(m, &src.img, &d2.img, 4, 5, &logged);
            if (m.emptyPairsOk) {
                EXPECT_EQ(st, QIM_OK);
                EXPECT_TRUE(logged.empty());
            } else if (m.roundedRange) {
                expectLog(st, 2);
            } else {
                EXPECT_EQ(st, QIM_ERR_PARAM);
                EXPECT_TRUE(logged.empty());
            }
            const std::vector<uint8_t> c = d2.content();
            EXPECT_TRUE(std::all_of(c.begin(), c.end(), [](uint8_t b) { return b == 9; }));
        }

        // Valid images that do not match: refused silently, nothing written.
        {
            OwnedImage wide(m.dstFmt, 18, 8);
            wide.fill(9);
            EXPECT_EQ(callLogged(m, &src.img, &wide.img, 0, 8, &logged), QIM_ERR_PARAM);
            EXPECT_TRUE(logged.empty());
            const std::vector<uint8_t> c = wide.content();
            EXPECT_TRUE(std::all_of(c.begin(), c.end(), [](uint8_t b) { return b == 9; }));
            ZImage wrongFmt = dst.img;
            // A format of the same layout, so that the record still passes the checks.
            switch (m.dstFmt) {
            case QIM_FMT_RGB888: wrongFmt.fmt = QIM_FMT_BGR888; break;
            case QIM_FMT_BGR888: wrongFmt.fmt = QIM_FMT_RGB888; break;
            case QIM_FMT_RGBA8888: wrongFmt.fmt = 4; break;
            case QIM_FMT_RGB444: wrongFmt.fmt = QIM_FMT_YUV444; break;
            case QIM_FMT_NV21: wrongFmt.fmt = QIM_FMT_NV12; break;
            default: wrongFmt.fmt = QIM_FMT_YV12; break;
            }
            EXPECT_EQ(callLogged(m, &src.img, &wrongFmt, 0, 8, &logged), QIM_ERR_PARAM);
            EXPECT_TRUE(logged.empty());
        }

        // The height given to the row-range check: with a shorter
        // destination a band inside the source passes that check only
        // when it uses the source's height, and is refused silently after.
        {
            OwnedImage shortDst(m.dstFmt, 16, 4);
            const int32_t st = callLogged(m, &src.img, &shortDst.img, 0, 6, &logged);
            EXPECT_EQ(st, QIM_ERR_PARAM);
            if (!m.path || m.rangeOnSource) {
                EXPECT_TRUE(logged.empty());
            } else {
                ASSERT_EQ(logged.size(), 1u);
                EXPECT_EQ(logged[0], retLine(m, m.lines[2]));
            }
        }

        // Images of 2 x 2 convert; whole-image calls with a null record
        // return 3 and log nothing.
        {
            OwnedImage s2(m.srcFmt, 2, 2), d2(m.dstFmt, 2, 2);
            EXPECT_EQ(m.rows(&s2.img, &d2.img, 0, 0, 2), QIM_OK);
            ztest::LogCapture cap;
            EXPECT_EQ(m.whole(nullptr, &d2.img, 0), QIM_ERR_PARAM);
            EXPECT_EQ(m.whole(&s2.img, nullptr, 0), QIM_ERR_PARAM);
            EXPECT_TRUE(cap.texts().empty());
        }
    }
}

TEST(ColourConverters, NV12toRGB888RefusesUnreadableRecordsSilently) {
    OwnedImage src(QIM_FMT_NV12, 16, 8), dst(QIM_FMT_RGB888, 16, 8);
    ztest::LogCapture cap;
    EXPECT_EQ(qimColorNV12toRGB888u8Rows(nullptr, &dst.img, 0, 8), QIM_ERR_PARAM);
    EXPECT_EQ(qimColorNV12toRGB888u8Rows(&src.img, nullptr, 0, 8), QIM_ERR_PARAM);
    ZImage noChroma = src.img;
    noChroma.data[1] = nullptr;
    EXPECT_EQ(qimColorNV12toRGB888u8Rows(&noChroma, &dst.img, 0, 8), QIM_ERR_PARAM);
    ZImage shortStride = dst.img;
    shortStride.stride[0] = 3 * 16 - 1;
    EXPECT_EQ(qimColorNV12toRGB888u8Rows(&src.img, &shortStride, 0, 8), QIM_ERR_PARAM);
    ZImage oddWidth = src.img;
    oddWidth.w = 15;
    ZImage oddDst = dst.img;
    oddDst.w = 15;
    EXPECT_EQ(qimColorNV12toRGB888u8Rows(&oddWidth, &oddDst, 0, 8), QIM_ERR_PARAM);
    EXPECT_EQ(qimColorNV12toRGB888u8Rows(&src.img, &dst.img, 4, 5), QIM_ERR_PARAM);
    EXPECT_EQ(qimColorNV12toRGB888u8Rows(&src.img, &dst.img, 0, 10), QIM_ERR_PARAM);
    EXPECT_EQ(qimColorNV12toRGB888u8Rows(&src.img, &dst.img, 0, 8), QIM_OK);
    EXPECT_TRUE(cap.texts().empty());
}

}  // namespace
