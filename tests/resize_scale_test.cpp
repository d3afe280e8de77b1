// Bilinear resizing between any two sizes against scalar models written from
// the formulas: 8-bit rounded once (V2) or per pass (V3), signed 32-bit, and
// float with its position-dependent forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qimBase/qim_heap_hooks.h"
#include "support/guarded_image.h"
#include "support/sample_access.h"
#include "support/log_capture.h"
#include "zentu/qim_resize_v1.h"

namespace {

using ztest::GuardedImage;
using ztest::at;
using ztest::put;


struct Map {
    int i0, i1;
    float t;  // t - i0, signed
};
Map mapOf(int S, int D, int i) {
    const float scale = float(S) / float(D);
    const float s = scale * (float(i) + 0.5f);
    const float t = s - 0.5f;
    Map m;
    m.i0 = int(t);  // trunc: 0 for -1 < t < 0
    m.i1 = std::min(int(s + 0.5f), S - 1);
    m.t = t - float(m.i0);
    return m;
}
int w256(const Map &m) { return int(std::fabs(m.t) * 256.0f); }

enum Kind { kV2, kV3, kS32, kF32 };

// Model of plane p of d, rows [r0, r1), from plane p of s; C channels;
// w, h in pixels (pairs); the element type follows the kind.
void model(Kind kind, const ZImage &s, int p, int sw, int sh, ZImage &d, int dw, int dh, int C, int r0, int r1) {
    const int n = C * dw;
    for (int y = r0; y < r1; ++y) {
        const Map my = mapOf(sh, dh, y);
        for (int j = 0; j < dw; ++j) {
            const Map mx = mapOf(sw, dw, j);
            for (int c = 0; c < C; ++c) {
                const int64_t e0 = C * mx.i0 + c, e1 = C * mx.i1 + c;
                const int k = C * j + c;
                if (kind == kV2 || kind == kV3) {
                    const int wx = w256(mx), wy = w256(my);
                    auto h = [&](int r) {
                        const int v = (256 - wx) * at<uint8_t>(s, p, r, e0) + wx * at<uint8_t>(s, p, r, e1);
                        return kind == kV3 ? (v + 128) >> 8 : v;
                    };
                    const int a = h(my.i0), b = h(my.i1);
                    const int v = kind == kV3 ? ((256 - wy) * a + wy * b + 128) >> 8
                                              : ((256 - wy) * a + wy * b + 32768) >> 16;
                    put<uint8_t>(d, p, y, k, uint8_t(v));
                } else if (kind == kS32) {
                    const int64_t wx = int64_t((mx.t) * 256.0f), wy = w256(my);
                    auto h = [&](int r) {
                        return (256 - wx) * at<int32_t>(s, p, r, e0) + wx * at<int32_t>(s, p, r, e1);
                    };
                    const int64_t a = h(my.i0), b = h(my.i1);
                    put<int32_t>(d, p, y, k, int32_t((256 * a + wy * (b - a) + 32768) >> 16));
                } else {
                    const float t = std::fabs(mx.t), u = std::fabs(my.t);
                    auto h = [&](int r) {
                        const float a = at<float>(s, p, r, e0), b = at<float>(s, p, r, e1);
                        if (j < dw / 4 * 4) return a + t * (b - a);
                        if (C >= 3) return float(double(1.0f - t) * double(a) + double(t * b));
                        return (1.0f - t) * a + t * b;
                    };
                    const float a = h(my.i0), b = h(my.i1);
                    put<float>(d, p, y, k, k < n / 4 * 4 ? (1.0f - u) * a + u * b : a + u * (b - a));
                }
            }
        }
    }
}

using Fn = int32_t (*)(const ZImage *, ZImage *, int32_t, int32_t);

int32_t v3Whole(const ZImage *s, ZImage *d, int32_t start, int32_t end) {
    qimResizeu8BilinearCtx *ctx = qimResizeu8BilinearInit(s->w, d->w);
    const int32_t r = qimResizeu8BilinearV3(ctx, s->data[0], s->w, s->h, s->stride[0],
                                            d->data[0] + start * d->stride[0], d->w, d->h, d->stride[0],
                                            uint32_t(start), uint32_t(end));
    qimResizeu8BilinearDeInit(ctx);
    return r;
}

struct Member {
    const char *name;
    Fn fn;
    Kind kind;
    int C;
    int elem;
    int rowGrid;  // bands are rounded down to this grid
};

const Member kMembers[] = {
    {"u8", qimResizeu8Bilinear, kV2, 1, 1, 1},
    {"u8 V3", v3Whole, kV3, 1, 1, 1},
    {"S32", qimResizeS32Bilinear, kS32, 1, 4, 1},
    {"F32", qimResizeF32Bilinear, kF32, 1, 4, 1},
    {"RGB u8", qimResizeRGBu8Bilinear, kV2, 3, 1, 1},
    {"RGBA u8", qimResizeRGBAu8Bilinear, kV2, 4, 1, 1},
    {"RGB F32", qimResizeRGBF32Bilinear, kF32, 3, 4, 1},
    {"RGBA F32", qimResizeRGBAF32Bilinear, kF32, 4, 4, 1},
    {"UV u8", qimResizeUVu8Bilinear, kV2, 2, 1, 1},
    {"UV F32", qimResizeUVF32Bilinear, kF32, 2, 4, 4},
};

const int kSizes[][4] = {{2, 2, 3, 3},    {7, 5, 16, 9},  {16, 8, 9, 6},   {33, 18, 64, 40}, {40, 30, 13, 8},
                         {6, 4, 6, 4},    {1, 1, 4, 4},   {4, 10, 8, 2},   {100, 4, 38, 12}, {9, 2, 20, 14},
                         {26, 12, 26, 6}, {12, 6, 5, 10}};

void fill(GuardedImage &g, Kind kind, std::mt19937 &rng) {
    if (kind == kF32) {
        g.randomFloats(rng);
    } else if (kind == kS32) {
        std::uniform_int_distribution<int32_t> d(-32768, 32767);
        for (int32_t r = 0; r < g.geometry(0).rows; ++r)
            for (int32_t b = 0; b + 4 <= g.geometry(0).rowBytes; b += 4) {
                const int32_t v = d(rng);
                memcpy(g.row(0, r) + b, &v, 4);
            }
    } else {
        g.randomBytes(rng);
    }
}

TEST(ResizeScale, OnePlaneMembersMatchTheModelWholeAndInBands) {
    std::mt19937 rng(3);
    for (const Member &m : kMembers)
        for (const auto &sz : kSizes) {
            if (m.fn == qimResizeUVF32Bilinear && ((sz[0] | sz[1] | sz[2] | sz[3]) & 1)) continue;
            SCOPED_TRACE(std::string(m.name) + " " + std::to_string(sz[0]) + "x" + std::to_string(sz[1]) + " -> " +
                         std::to_string(sz[2]) + "x" + std::to_string(sz[3]));
            const int pixel = m.C * m.elem;
            GuardedImage src(QIM_FMT_GRAY, sz[0], sz[1], {{sz[0] * pixel, sz[1], sz[0] * pixel + 4 * m.elem + 4}});
            fill(src, m.kind, rng);
            GuardedImage dst(QIM_FMT_GRAY, sz[2], sz[3], {{sz[2] * pixel, sz[3], sz[2] * pixel + 8}}, 0x00);
            GuardedImage ref = dst;
            model(m.kind, src.z, 0, sz[0], sz[1], ref.z, sz[2], sz[3], m.C, 0, sz[3]);
            ASSERT_EQ(m.fn(&src.z, &dst.z, 0, sz[3]), QIM_OK);
            ASSERT_TRUE(dst.sameBytes(ref));
            // Bands on the member's grid give the same image.
            GuardedImage banded(QIM_FMT_GRAY, sz[2], sz[3], {{sz[2] * pixel, sz[3], sz[2] * pixel + 8}}, 0x00);
            for (int y = 0; y < sz[3];) {
                const int e = std::min(sz[3], y + m.rowGrid * (1 + int(rng() % 3)));
                ASSERT_EQ(m.fn(&src.z, &banded.z, y, e), QIM_OK);
                y = e;
            }
            ASSERT_TRUE(banded.sameBytes(ref));
        }
}

TEST(ResizeScale, NV21MembersResizeBothPlanes) {
    std::mt19937 rng(4);
    const int sizes[][4] = {{4, 4, 6, 6}, {18, 10, 8, 16}, {32, 16, 50, 22}, {10, 6, 10, 6}};
    for (bool isFloat : {false, true})
        for (const auto &sz : sizes) {
            const int e = isFloat ? 4 : 1;
            GuardedImage src = GuardedImage::semiPlanar(QIM_FMT_NV21, sz[0], sz[1], e, 8, 4 * e);
            isFloat ? src.randomFloats(rng) : src.randomBytes(rng);
            GuardedImage dst = GuardedImage::semiPlanar(QIM_FMT_NV21, sz[2], sz[3], e, 4, 0), ref = dst;
            const Kind k = isFloat ? kF32 : kV2;
            model(k, src.z, 0, sz[0], sz[1], ref.z, sz[2], sz[3], 1, 0, sz[3]);
            model(k, src.z, 1, sz[0] / 2, sz[1] / 2, ref.z, sz[2] / 2, sz[3] / 2, 2, 0, sz[3] / 2);
            const Fn fn = isFloat ? qimResizeNV21F32Bilinear : qimResizeNV21u8Bilinear;
            ASSERT_EQ(fn(&src.z, &dst.z, 0, sz[3]), QIM_OK);
            EXPECT_TRUE(dst.sameBytes(ref)) << isFloat << " " << sz[0] << "x" << sz[1];
            EXPECT_TRUE(dst.outsideIntact());
        }
}

// The float pair members work on groups of four rows, but a band that ends
// at the last row ends there: whole images of any even height are written to
// the last row, and random tilings (both ends of every band rounded alike)
// give the whole call's bytes. Odd heights are refused before any write.
TEST(ResizeScale, FloatPairBandsReachTheLastRow) {
    std::mt19937 rng(8);
    for (bool nv21 : {false, true})
        for (int dh = 1; dh <= 9; ++dh)
            for (int sh : {2, 6, 10}) {
                const int sw = 6, dw = 10;
                SCOPED_TRACE(std::string(nv21 ? "NV21" : "UV") + " height " + std::to_string(sh) + " -> " +
                             std::to_string(dh));
                GuardedImage src = nv21 ? GuardedImage::semiPlanar(QIM_FMT_NV21, sw, sh, 4, 8, 4)
                                        : GuardedImage(QIM_FMT_GRAY, sw, sh, {{sw * 8, sh, sw * 8 + 12}});
                src.randomFloats(rng);
                GuardedImage dst = nv21 ? GuardedImage::semiPlanar(QIM_FMT_NV21, dw, dh, 4, 4, 8)
                                        : GuardedImage(QIM_FMT_GRAY, dw, dh, {{dw * 8, dh, dw * 8 + 4}}, 0x00);
                const Fn fn = nv21 ? qimResizeNV21F32Bilinear : qimResizeUVF32Bilinear;
                GuardedImage whole = dst;
                if (dh & 1) {
                    EXPECT_EQ(fn(&src.z, &whole.z, 0, dh), QIM_ERR_PARAM);
                    EXPECT_TRUE(whole.untouched());
                    continue;
                }
                GuardedImage ref = dst;
                if (nv21) {
                    model(kF32, src.z, 0, sw, sh, ref.z, dw, dh, 1, 0, dh);
                    model(kF32, src.z, 1, sw / 2, sh / 2, ref.z, dw / 2, dh / 2, 2, 0, dh / 2);
                } else {
                    model(kF32, src.z, 0, sw, sh, ref.z, dw, dh, 2, 0, dh);
                }
                ASSERT_EQ(fn(&src.z, &whole.z, 0, dh), QIM_OK);
                EXPECT_TRUE(whole.sameBytes(ref));
                EXPECT_TRUE(whole.outsideIntact());
                for (int trial = 0; trial < 4; ++trial) {
                    std::vector<int> cuts{0, dh};
                    for (int k = 0; k < 3; ++k) cuts.push_back(int(rng() % (dh + 1)));
                    std::sort(cuts.begin(), cuts.end());
                    std::vector<std::pair<int, int>> bands;
                    for (size_t i = 0; i + 1 < cuts.size(); ++i) bands.emplace_back(cuts[i], cuts[i + 1]);
                    std::shuffle(bands.begin(), bands.end(), rng);
                    GuardedImage banded = dst;
                    for (const auto &b : bands) ASSERT_EQ(fn(&src.z, &banded.z, b.first, b.second), QIM_OK);
                    EXPECT_TRUE(banded.sameBytes(whole)) << "trial " << trial;
                }
            }
}

TEST(ResizeScale, ContextBandsShareTheRowCache) {
    std::mt19937 rng(5);
    GuardedImage src = GuardedImage::single(QIM_FMT_GRAY, 23, 7, 1, 3);
    src.randomBytes(rng);
    GuardedImage whole = GuardedImage::single(QIM_FMT_GRAY, 31, 10, 1, 2), banded = whole;
    ASSERT_EQ(qimResizeu8Bilinear(&src.z, &whole.z, 0, 10), QIM_OK);
    qimResizeu8BilinearCtx *ctx = qimResizeu8BilinearInit(23, 31);
    ASSERT_NE(ctx, nullptr);
    ASSERT_NE(ctx->table, nullptr);
    EXPECT_EQ(ctx->lastY0, -1);
    EXPECT_EQ(ctx->lastY1, -1);
    ASSERT_EQ(qimResizeu8BilinearV1(ctx, &src.z, &banded.z, 0, 5), QIM_OK);
    // Row 4 maps to source rows 2 and 3 (t = 2.65); row 5 starts from row 3,
    // which the next call finds in the cache.
    EXPECT_EQ(ctx->lastY0, 2);
    EXPECT_EQ(ctx->lastY1, 3);
    ASSERT_EQ(qimResizeu8BilinearV1(ctx, &src.z, &banded.z, 5, 10), QIM_OK);
    EXPECT_TRUE(banded.sameBytes(whole));
    EXPECT_EQ(qimResizeu8BilinearDeInit(ctx), QIM_OK);
}

TEST(ResizeScale, SmallExamples) {
    // 2 x 2 to 3 x 3: V2 and V3 differ in the centre only.
    const uint8_t px[4] = {199, 221, 1, 228};
    GuardedImage src = GuardedImage::single(QIM_FMT_GRAY, 2, 2, 1, 0);
    memcpy(src.row(0, 0), px, 2);
    memcpy(src.row(0, 1), px + 2, 2);
    GuardedImage a = GuardedImage::single(QIM_FMT_GRAY, 3, 3, 1, 0), b = a;
    ASSERT_EQ(qimResizeu8Bilinear(&src.z, &a.z, 0, 3), QIM_OK);
    ASSERT_EQ(v3Whole(&src.z, &b.z, 0, 3), QIM_OK);
    const std::vector<uint8_t> want = {199, 210, 221, 100, 162, 225, 1, 115, 228};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(a.row(0, i / 3)[i % 3], want[i]) << i;
        EXPECT_EQ(b.row(0, i / 3)[i % 3], i == 4 ? 163 : want[i]) << i;
    }
    // A row 10, 200 to width 16: four edge samples at each end.
    GuardedImage g = GuardedImage::single(QIM_FMT_GRAY, 2, 1, 1, 0);
    g.row(0, 0)[0] = 10, g.row(0, 0)[1] = 200;
    GuardedImage wide = GuardedImage::single(QIM_FMT_GRAY, 16, 1, 1, 0);
    ASSERT_EQ(qimResizeu8Bilinear(&g.z, &wide.z, 0, 1), QIM_OK);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(wide.row(0, 0)[x], 10);
    for (int x = 12; x < 16; ++x) EXPECT_EQ(wide.row(0, 0)[x], 200);
    // Float row 0, 1 to width 4.
    GuardedImage f = GuardedImage::single(QIM_FMT_F32, 2, 1, 4, 0);
    const float fv[2] = {0.0f, 1.0f};
    memcpy(f.row(0, 0), fv, 8);
    GuardedImage fo = GuardedImage::single(QIM_FMT_F32, 4, 1, 4, 0);
    ASSERT_EQ(qimResizeF32Bilinear(&f.z, &fo.z, 0, 1), QIM_OK);
    float got[4];
    memcpy(got, fo.row(0, 0), 16);
    EXPECT_EQ(std::vector<float>(got, got + 4), (std::vector<float>{0.0f, 0.25f, 0.75f, 1.0f}));
}

TEST(ResizeScale, PackedEnlargementEndsAtTheLastPixelNotThePitch) {
    std::mt19937 rng(6);
    GuardedImage src(QIM_FMT_RGB888, 5, 3, {{15, 3, 15 + 9}}, 0x77);  // three padding pixels a row
    src.randomBytes(rng);
    GuardedImage dst = GuardedImage::single(QIM_FMT_RGB888, 20, 6, 3, 0);
    ASSERT_EQ(qimResizeRGBu8Bilinear(&src.z, &dst.z, 0, 6), QIM_OK);
    for (int y = 0; y < 6; ++y)
        for (int x = 18; x < 20; ++x)
            for (int c = 0; c < 3; ++c) {
                const Map my = mapOf(3, 6, y);
                const int wy = w256(my);
                const int a = 256 * src.row(0, my.i0)[12 + c], b = 256 * src.row(0, my.i1)[12 + c];
                EXPECT_EQ(dst.row(0, y)[3 * x + c], ((256 - wy) * a + wy * b + 32768) >> 16);
            }
}

TEST(ResizeScale, PairMembersBandsOfOddLength) {
    std::mt19937 rng(7);
    GuardedImage src = GuardedImage::single(QIM_FMT_GRAY, 5, 4, 16, 0);
    src.randomFloats(rng);
    struct Case {
        int start, end;
    } cases[] = {{0, 1}, {0, 3}, {5, 8}};
    for (const Case &c : cases) {
        GuardedImage dst = GuardedImage::single(QIM_FMT_GRAY, 9, 16, 16, 0);
        ASSERT_EQ(qimResizeRGBAF32Bilinear(&src.z, &dst.z, c.start, c.end), QIM_OK);
        for (int y = 0; y < 16; ++y) EXPECT_EQ(dst.rowTouched(0, y), y >= c.start && y < c.end) << y;
    }
}

TEST(ResizeScale, RefusalsWriteNothing) {
    GuardedImage s = GuardedImage::single(QIM_FMT_GRAY, 8, 8, 4, 0);
    GuardedImage d = GuardedImage::single(QIM_FMT_GRAY, 6, 6, 4, 0);
    GuardedImage nv = GuardedImage::semiPlanar(QIM_FMT_NV21, 8, 8, 1, 0, 0);
    GuardedImage nvd = GuardedImage::semiPlanar(QIM_FMT_NV21, 6, 6, 1, 0, 0);
    ZImage noPlane = d.z, oddW = nvd.z, shortPitch = d.z, noChroma = nvd.z, tall = d.z;
    noPlane.data[0] = nullptr;
    oddW.w = 5;
    shortPitch.stride[0] = 20;
    noChroma.data[1] = nullptr;
    tall.h = 40000;
    ztest::LogCapture log;
    struct Case {
        const char *what;
        int32_t got;
    } cases[] = {
        {"null dst plane", qimResizeF32Bilinear(&s.z, &noPlane, 0, 6)},
        {"null src", qimResizeS32Bilinear(nullptr, &d.z, 0, 6)},
        {"rgb null dst", qimResizeRGBu8Bilinear(&s.z, nullptr, 0, 2)},
        {"uv f32 null dst", qimResizeUVF32Bilinear(&s.z, nullptr, 0, 2)},
        {"short pitch", qimResizeRGBAu8Bilinear(&s.z, &shortPitch, 0, 6)},
        {"band past the end", qimResizeF32Bilinear(&s.z, &d.z, 0, 7)},
        {"size", qimResizeF32Bilinear(&s.z, &tall, 0, 6)},
        {"nv21 odd width", qimResizeNV21u8Bilinear(&nv.z, &oddW, 0, 6)},
        {"nv21 no chroma", qimResizeNV21u8Bilinear(&nv.z, &noChroma, 0, 6)},
        {"nv21 f32 odd", qimResizeNV21F32Bilinear(&nv.z, &oddW, 0, 6)},
        {"u8 null", qimResizeu8Bilinear(&s.z, &noPlane, 0, 6)},
        {"V1 null ctx", qimResizeu8BilinearV1(nullptr, &s.z, &d.z, 0, 6)},
    };
    for (const Case &c : cases) EXPECT_EQ(c.got, QIM_ERR_PARAM) << c.what;
    EXPECT_TRUE(d.untouched() && nvd.untouched());
    EXPECT_TRUE(log.texts().empty());
    // Empty bands write nothing and pass.
    EXPECT_EQ(qimResizeF32Bilinear(&s.z, &d.z, 3, 3), QIM_OK);
    EXPECT_EQ(qimResizeS32Bilinear(&s.z, &d.z, 4, 2), QIM_OK);
    EXPECT_TRUE(d.untouched());
}

TEST(ResizeScale, MissingContextsAreLogged) {
    const std::string path = "././../../src/imgproc/qim_resize_bilinear_V1.cpp ";
    uint8_t px[4] = {};
    struct Case {
        int line;
        int32_t (*call)(uint8_t *);
    } cases[] = {
        {6681, [](uint8_t *) { return qimResizeu8BilinearDeInit(nullptr); }},
        {2703, [](uint8_t *p) { return qimResizeu8BilinearV2(nullptr, p, 2, 2, 2, p, 2, 2, 2, 0, 2); }},
        {2766, [](uint8_t *p) { return qimResizeu8BilinearV3(nullptr, p, 2, 2, 2, p, 2, 2, 2, 0, 2); }},
    };
    for (const Case &c : cases) {
        ztest::LogCapture log;
        EXPECT_EQ(c.call(px), QIM_ERR_NULLPTR) << c.line;
        const auto texts = log.texts();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].rfind(path + std::to_string(c.line) + " ptr=", 0), 0u) << texts[0];
    }
}

TEST(ResizeScale, AllocationFailuresGiveNullptrAndWriteNothing) {
    GuardedImage s = GuardedImage::single(QIM_FMT_GRAY, 9, 7, 16, 0);
    GuardedImage nv = GuardedImage::semiPlanar(QIM_FMT_NV21, 8, 8, 1, 0, 0);
    struct Case {
        const char *what;
        int calls;
        std::vector<int> lines;  // logged line per failing call, 0: none
    } cases[] = {{"u8", 2, {6699, 2703}}, {"F32", 2, {0, 0}}, {"RGBA u8", 2, {0, 0}}, {"NV21 chroma", 2, {0, 0}}};
    for (const Case &c : cases)
        for (int k = 0; k < c.calls; ++k) {
            SCOPED_TRACE(std::string(c.what) + " fails at " + std::to_string(k));
            GuardedImage d = GuardedImage::single(QIM_FMT_GRAY, 5, 11, 16, 0);
            GuardedImage nvd = GuardedImage::semiPlanar(QIM_FMT_NV21, 10, 6, 1, 0, 0);
            ztest::LogCapture log;
            // The NV21 case lets the Y step through and fails the chroma tables.
            const bool nv21 = std::string(c.what) == "NV21 chroma";
            qim::setHeapFailAt(nv21 ? 2 + k : k);
            int32_t r;
            if (std::string(c.what) == "u8")
                r = qimResizeu8Bilinear(&s.z, &d.z, 0, 11);
            else if (std::string(c.what) == "F32")
                r = qimResizeF32Bilinear(&s.z, &d.z, 0, 11);
            else if (nv21)
                r = qimResizeNV21u8Bilinear(&nv.z, &nvd.z, 0, 6);
            else
                r = qimResizeRGBAu8Bilinear(&s.z, &d.z, 0, 11);
            qim::setHeapFailAt(-1);
            EXPECT_EQ(r, QIM_ERR_NULLPTR);
            if (nv21) {
                for (int y = 0; y < 3; ++y) EXPECT_FALSE(nvd.rowTouched(1, y));
                continue;
            }
            EXPECT_TRUE(d.untouched());
            const auto texts = log.texts();
            if (c.lines[k] == 0) {
                EXPECT_TRUE(texts.empty());
            } else {
                ASSERT_EQ(texts.size(), 1u);
                EXPECT_NE(texts[0].find(" " + std::to_string(c.lines[k]) + " ptr="), std::string::npos) << texts[0];
            }
        }
}

}  // namespace
