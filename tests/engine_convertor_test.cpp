// The engine's image toolkit: allocation, rotation and its own bilinear resize.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "taskpool/task_pool.h"
#include "zentu/qim_color.h"
#include "zentu/qim_resize.h"
#include "zentu_lumora_convertor.h"
#include "zentu_standin.h"

namespace {

using lumora::detail::ResizeColumn;

// A packed image whose last byte is the last byte of its own heap block, so
// that AddressSanitizer sees any read past it.
struct TightImage {
    std::vector<uint8_t> bytes;
    ZImage img{};
    TightImage(uint32_t fmt, int32_t w, int32_t h, int32_t pb, uint32_t seed, int32_t pad = 0) {
        const int32_t stride = w * pb + pad;
        bytes.resize(static_cast<size_t>(stride) * (h - 1) + static_cast<size_t>(w) * pb);
        std::mt19937 rng(seed);
        for (auto &b : bytes) b = static_cast<uint8_t>(rng());
        img.fmt = fmt;
        img.w = w;
        img.h = h;
        img.data[0] = bytes.data();
        img.stride[0] = stride;
    }
    uint8_t at(int32_t x, int32_t y, int32_t pb, int32_t c) const {
        return img.data[0][static_cast<size_t>(y) * img.stride[0] + x * pb + c];
    }
};

TEST(EngineAllocate, LayoutsAndErrors) {
    ZImage *nv = lumora::allocateZImage(4, 2, QIM_FMT_NV21, nullptr, "t_1");
    ASSERT_NE(nv, nullptr);
    EXPECT_EQ(nv->data[1], nv->data[0] + 8);
    EXPECT_EQ(nv->stride[0], 4);
    EXPECT_EQ(nv->stride[1], 4);
    memset(nv->data[0], 1, 12);  // 12 bytes are there (ASan checks)
    lumora::freeZImage(&nv, nullptr);
    EXPECT_EQ(nv, nullptr);

    ZImage *rgb = lumora::allocateZImage(5, 3, QIM_FMT_RGB888, nullptr, "t_2");
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(rgb->stride[0], 15);
    EXPECT_EQ(rgb->data[1], rgb->data[0] + 15);
    EXPECT_EQ(rgb->data[2], rgb->data[0] + 30);
    memset(rgb->data[0], 1, 45);
    lumora::freeZImage(&rgb, nullptr);

    ZImage *u16 = lumora::allocateZImage(5, 3, QIM_FMT_U16, nullptr, "t_3");
    ASSERT_NE(u16, nullptr);
    EXPECT_EQ(u16->stride[0], 10);
    lumora::freeZImage(&u16, nullptr);

    ztest::LogCapture log;
    EXPECT_EQ(lumora::allocateZImage(4, 2, 12, nullptr, "t_4"), nullptr);
    ASSERT_EQ(log.texts().size(), 1u);
    EXPECT_EQ(log.texts()[0], "[memoryUtils ]: allocateZImage unsupported format 12");
    log.clear();
    EXPECT_EQ(lumora::allocateZImage(0, 2, QIM_FMT_GRAY, nullptr, "t_5"), nullptr);
    EXPECT_EQ(lumora::allocateZImage(4, -2, QIM_FMT_GRAY, nullptr, "t_6"), nullptr);
    EXPECT_EQ(lumora::allocateZImage(-4, -2, QIM_FMT_GRAY, nullptr, "t_7"), nullptr);
    EXPECT_EQ(lumora::allocateZImage(INT32_MAX, 2, QIM_FMT_RGB888, nullptr, "t_8"), nullptr);
    ZImage *none = nullptr;
    lumora::freeZImage(&none, nullptr);
    lumora::freeZImage(nullptr, nullptr);
}

TEST(EngineAllocate, FromThePoolAndBackToIt) {
    void *pool = MemPoolTestCreate();
    ZImage *g = lumora::allocateZImage(8, 8, QIM_FMT_GRAY, pool, "checkIfDoLumora_361");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(MemPoolTestLive(pool), 1);
    EXPECT_STREQ(MemPoolTestLastName(pool), "checkIfDoLumora_361");
    // Same size and code: the record and its buffer stay.
    ZImage *before = g;
    uint8_t *buf = g->data[0];
    lumora::reallocateZImage(&g, 8, 8, QIM_FMT_GRAY, pool, "x_1");
    EXPECT_EQ(g, before);
    EXPECT_EQ(g->data[0], buf);
    EXPECT_EQ(MemPoolTestAllocCalls(pool), 1);
    // Another height: both replaced, the old buffer back in the pool.
    lumora::reallocateZImage(&g, 8, 9, QIM_FMT_GRAY, pool, "x_2");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->h, 9);
    EXPECT_EQ(MemPoolTestLive(pool), 1);
    lumora::freeZImage(&g, pool);
    EXPECT_EQ(MemPoolTestLive(pool), 0);
    EXPECT_EQ(MemPoolTestBadFrees(pool), 0);

    // A failed pool allocation gives null and leaves nothing behind.
    MemPoolTestFailAt(pool, MemPoolTestAllocCalls(pool));
    EXPECT_EQ(lumora::allocateZImage(8, 8, QIM_FMT_RGB888, pool, "x_3"), nullptr);
    EXPECT_EQ(MemPoolTestLive(pool), 0);
    MemPoolTestDestroy(pool);
}

// Source pixel of destination (x, y), written from the rotation table.
void sourceOf(int angle, int W, int H, int x, int y, int *sx, int *sy) {
    if (angle == 90 || angle == -270) { *sx = y; *sy = H - 1 - x; }
    else if (angle == 270 || angle == -90) { *sx = W - 1 - y; *sy = x; }
    else if (angle == 180 || angle == -180) { *sx = W - 1 - x; *sy = H - 1 - y; }
    else { *sx = x; *sy = y; }
}

TEST(EngineRotateRows, EveryAngleMatchesTheCoordinateTable) {
    const int angles[] = {0, 90, 180, 270, 360, -90, -180, -270};
    // Around the 8 x 8 tiles and the 16 x 8 tiles of 3-byte pixels.
    const int sizes[][2] = {{13, 7}, {16, 16}, {8, 8}, {1, 1}, {17, 9}, {7, 13}, {33, 20}, {15, 31}, {31, 17}, {48, 24}, {49, 33}};
    for (int pb : {1, 3}) {
        for (auto &sz : sizes) {
            for (int angle : angles) {
                const bool quarter = angle % 180 != 0;
                TightImage src(pb == 1 ? QIM_FMT_GRAY : QIM_FMT_RGB888, sz[0], sz[1], pb, 7 + sz[0]);
                const int dw = quarter ? sz[1] : sz[0], dh = quarter ? sz[0] : sz[1];
                TightImage dst(src.img.fmt, dw, dh, pb, 99, 5);
                // Bands of uneven height (some past the 16-row tiles), as a pool
                // would run them.
                for (int y = 0; y < dh;) {
                    int n = std::min(dh - y, 1 + (y * 7) % 37);
                    lumora::detail::rotateRows(&src.img, &dst.img, pb, angle, y, n);
                    y += n;
                }
                for (int y = 0; y < dh; ++y)
                    for (int x = 0; x < dw; ++x) {
                        int sx, sy;
                        sourceOf(angle, sz[0], sz[1], x, y, &sx, &sy);
                        for (int c = 0; c < pb; ++c)
                            ASSERT_EQ(dst.at(x, y, pb, c), src.at(sx, sy, pb, c))
                                << "pb " << pb << " " << sz[0] << "x" << sz[1] << " angle " << angle << " at " << x
                                << "," << y;
                    }
            }
        }
    }
}

// The engine's bilinear resize written from its formulas, including which
// pixels take the vector form.
int gFormsDiffer = 0;  // vector-form pixels whose scalar form gives another value

uint8_t referenceSample(const TightImage &s, int pb, int c, int dw, int dh, int x, int y) {
    auto position = [](int n, float scale, int i, int *i0, int *w) {
        float f = std::fmaf(static_cast<float>(i) + 0.5f, scale, -0.5f);
        if (f < 0) f = 0;
        if (f > n - 1) f = static_cast<float>(n - 1);
        int t = static_cast<int>(f);
        *i0 = std::min(n - 2, t);
        *w = static_cast<int>((f - *i0) * -32768.0f);
        return t;
    };
    auto R = [](int64_t v) { return static_cast<int32_t>((v + 16384) >> 15); };
    const float sx = static_cast<float>(s.img.w) / dw, sy = static_cast<float>(s.img.h) / dh;
    int x0, wx, y0, wy;
    position(s.img.w, sx, x, &x0, &wx);
    const int ty = position(s.img.h, sy, y, &y0, &wy);
    const int w0x = -32768 - wx, w0y = -32768 - wy;
    const int a = s.at(x0, y0, pb, c), b = s.at(x0 + 1, y0, pb, c);
    const int cc = s.at(x0, y0 + 1, pb, c), d = s.at(x0 + 1, y0 + 1, pb, c);
    const int top = R(128 * a * w0x) + R(128 * b * wx);
    const int bottom = R(128 * cc * w0x) + R(128 * d * wx);
    const bool vec = dw >= 8 && sx <= 5.875f && ty < s.img.h - 2 && x < dw / 8 * 8;
    const int scalar = (((top * w0y + bottom * wy + 16384) >> 15) + 64) >> 7;
    if (!vec) return static_cast<uint8_t>(scalar);
    const int vector = std::min(255, std::max(0, (R(top * w0y) + R(bottom * wy) + 64) >> 7));
    gFormsDiffer += vector != scalar;
    return static_cast<uint8_t>(vector);
}

TEST(EngineResizeRows, MatchesTheFormulasAndTheFormRule) {
    // (src w, src h, dst w, dst h): narrow destinations, 8k + r widths, the
    // horizontal scales at each load-count boundary and past the last one,
    // enlargements, and the bottom rows.
    const int cases[][4] = {
        {30, 9, 16, 5},  {62, 9, 16, 5},  {94, 9, 16, 5},   {96, 9, 16, 5},  {4, 4, 2, 2},    {2, 2, 7, 5},
        {2, 2, 9, 9},    {13, 11, 21, 17}, {100, 40, 13, 9}, {31, 7, 8, 7},   {200, 50, 33, 12}, {5, 3, 40, 30},
        {17, 2, 17, 3},  {3, 5, 1, 1},    {9, 9, 8, 8},     {47, 20, 8, 40},
    };
    for (int pb : {1, 3}) {
        for (auto &c : cases) {
            TightImage src(pb == 1 ? QIM_FMT_GRAY : QIM_FMT_RGB888, c[0], c[1], pb, 3 + c[0] * c[1]);
            TightImage dst(src.img.fmt, c[2], c[3], pb, 1);
            std::vector<ResizeColumn> cols(c[2]);
            lumora::detail::resizeColumns(c[0], c[2], cols.data());
            for (int y = 0; y < c[3]; y += 3)
                lumora::detail::resizeRows(&src.img, &dst.img, pb, cols.data(), y, std::min(3, c[3] - y));
            for (int y = 0; y < c[3]; ++y)
                for (int x = 0; x < c[2]; ++x)
                    for (int ch = 0; ch < pb; ++ch)
                        ASSERT_EQ(dst.at(x, y, pb, ch), referenceSample(src, pb, ch, c[2], c[3], x, y))
                            << "pb " << pb << " " << c[0] << "x" << c[1] << " -> " << c[2] << "x" << c[3] << " at "
                            << x << "," << y;
        }
    }
    // The sweep must tell the two forms apart, or it proves nothing about the rule.
    EXPECT_GT(gFormsDiffer, 0);
}

// Random sizes, both reductions and enlargements, odd widths, padded pitches
// (the pitch gap of the destination must stay as it was) and random row
// bands; the source's last byte ends its heap block, so loads near the end
// of the last rows must not pass it.
TEST(EngineResizeRows, RandomSizesAndPitchesMatchTheFormulas) {
    std::mt19937 rng(2024);
    for (int pb : {1, 3}) {
        for (int n = 0; n < 120; ++n) {
            const int dw = 1 + static_cast<int>(rng() % 90), dh = 1 + static_cast<int>(rng() % 24);
            // Horizontal scales from 1/5 to past the vector form's limit.
            const float scale = 0.2f + static_cast<float>(rng() % 600) / 100.0f;
            const int sw = std::max(2, static_cast<int>(static_cast<float>(dw) * scale) | static_cast<int>(rng() % 2));
            const int sh = 2 + static_cast<int>(rng() % 40);
            const int padS = static_cast<int>(rng() % 8), padD = static_cast<int>(rng() % 8);
            const uint32_t fmt = pb == 1 ? QIM_FMT_GRAY : QIM_FMT_RGB888;
            TightImage src(fmt, sw, sh, pb, static_cast<uint32_t>(rng()), padS);
            TightImage dst(fmt, dw, dh, pb, 5, padD);
            const std::vector<uint8_t> before = dst.bytes;
            std::vector<ResizeColumn> cols(dw);
            lumora::detail::resizeColumns(sw, dw, cols.data());
            for (int y = 0; y < dh;) {
                const int count = std::min(dh - y, 1 + static_cast<int>(rng() % 7));
                lumora::detail::resizeRows(&src.img, &dst.img, pb, cols.data(), y, count);
                y += count;
            }
            const std::string what = "pb " + std::to_string(pb) + " " + std::to_string(sw) + "x" + std::to_string(sh) +
                                     " -> " + std::to_string(dw) + "x" + std::to_string(dh);
            for (int y = 0; y < dh; ++y) {
                for (int x = 0; x < dw; ++x)
                    for (int ch = 0; ch < pb; ++ch)
                        ASSERT_EQ(dst.at(x, y, pb, ch), referenceSample(src, pb, ch, dw, dh, x, y))
                            << what << " at " << x << "," << y;
                if (y + 1 < dh)
                    for (int b = dw * pb; b < dst.img.stride[0]; ++b) {
                        const size_t at = static_cast<size_t>(y) * dst.img.stride[0] + b;
                        ASSERT_EQ(dst.bytes[at], before[at]) << what << " pitch gap of row " << y;
                    }
            }
        }
    }
}

TEST(EngineResizeRows, ColumnTableWorkedValues) {
    ResizeColumn cols[2];
    lumora::detail::resizeColumns(4, 2, cols);
    EXPECT_EQ(cols[0].x0, 0);
    EXPECT_EQ(cols[1].x0, 2);
    EXPECT_EQ(cols[0].wx, -16384);
    EXPECT_EQ(cols[1].wx, -16384);
    // The right edge clamps to the last sample pair with full weight on the right.
    ResizeColumn up[8];
    lumora::detail::resizeColumns(2, 8, up);
    EXPECT_EQ(up[7].x0, 0);
    EXPECT_EQ(up[7].wx, -32768);
    EXPECT_EQ(up[0].wx, 0);
}

TEST(EngineResizeRows, VerticalPositionUsesTheFusedForm) {
    // 3 rows to 7: (y + 0.5) * (3/7) - 0.5 rounds differently when fused for
    // some rows; the row weights must follow the fused value.
    for (int srcH : {3, 7, 11, 1000}) {
        for (int dstH : {7, 9, 750, 3000}) {
            const float sy = static_cast<float>(srcH) / dstH;
            for (int y = 0; y < dstH; ++y) {
                int32_t y0;
                int16_t wy;
                lumora::detail::resizeRow(srcH, dstH, y, &y0, &wy);
                float f = std::fmaf(y + 0.5f, sy, -0.5f);
                f = std::min(std::max(f, 0.0f), static_cast<float>(srcH - 1));
                const int e0 = std::min(srcH - 2, static_cast<int>(f));
                ASSERT_EQ(y0, e0);
                ASSERT_EQ(wy, static_cast<int16_t>(static_cast<int>((f - e0) * -32768.0f)));
            }
        }
    }
}

}  // namespace

namespace {

struct PoolGuard {
    TaskPool *pool;
    explicit PoolGuard(int n) : pool(taskPoolCreate(n, 0, "tuVeil", 0)) {}
    ~PoolGuard() { taskPoolDestroy(pool); }
};

TEST(EngineParallelRangeThreads, EveryBandOnceWithAnyPool) {
    for (int threads : {0, 1, 4}) {
        PoolGuard g(threads);  // 0 gives a null pool: bands run inline
        for (int rows : {1, 15, 16, 17, 40, 1000}) {
            std::vector<std::atomic<int>> hits(rows);
            lumora::ParallelRange range;
            range.start(g.pool, rows, 16, [&](const int32_t *start, const int32_t *count, const int32_t *) {
                for (int r = *start; r < *start + *count; ++r) hits[r].fetch_add(1);
            });
            range.wait();
            for (int r = 0; r < rows; ++r) ASSERT_EQ(hits[r].load(), 1) << threads << " threads, " << rows << " rows";
        }
    }
}

TEST(EngineRotate, RefusalsAndWholeImage) {
    PoolGuard g(4);
    TightImage gray(QIM_FMT_GRAY, 4, 2, 1, 1), out(QIM_FMT_GRAY, 2, 4, 1, 2);
    ASSERT_EQ(lumora::rotate(&gray.img, &out.img, 90, g.pool), 0);
    EXPECT_EQ(out.at(0, 0, 1, 0), gray.at(0, 1, 1, 0));
    EXPECT_EQ(out.at(1, 0, 1, 0), gray.at(0, 0, 1, 0));
    EXPECT_EQ(lumora::rotate(&gray.img, &out.img, 45, g.pool), 3);
    EXPECT_EQ(lumora::rotate(&gray.img, &out.img, 180, g.pool), 3);  // sizes do not fit a half turn
    ZImage nv{}, nv2{};
    nv.fmt = nv2.fmt = QIM_FMT_NV21;
    nv.w = 4; nv.h = 2; nv2.w = 2; nv2.h = 4;
    EXPECT_EQ(lumora::rotate(&nv, &nv2, 90, g.pool), 4);
    TightImage rgb(QIM_FMT_RGB888, 2, 4, 3, 3);
    ztest::LogCapture log;
    EXPECT_EQ(lumora::rotate(&gray.img, &rgb.img, 90, g.pool), -1);
    ASSERT_EQ(log.texts().size(), 1u);
    EXPECT_EQ(log.texts()[0], "[convertor   ]: rotate format not equal src 9 dst 2");
    ZImage noPlane = out.img;
    noPlane.data[0] = nullptr;
    EXPECT_EQ(lumora::rotate(&gray.img, &noPlane, 90, g.pool), 3);

    // A 130 x 70 RGB image on four threads, every angle, against the table.
    TightImage src(QIM_FMT_RGB888, 130, 70, 3, 11);
    for (int angle : {0, 90, 180, 270, 360, -90, -180, -270}) {
        const bool quarter = angle % 180 != 0;
        TightImage dst(QIM_FMT_RGB888, quarter ? 70 : 130, quarter ? 130 : 70, 3, 12);
        ASSERT_EQ(lumora::rotate(&src.img, &dst.img, angle, g.pool), 0);
        for (int y = 0; y < dst.img.h; ++y)
            for (int x = 0; x < dst.img.w; ++x) {
                int sx, sy;
                sourceOf(angle, 130, 70, x, y, &sx, &sy);
                for (int c = 0; c < 3; ++c) ASSERT_EQ(dst.at(x, y, 3, c), src.at(sx, sy, 3, c)) << angle;
            }
    }
}

TEST(EngineConvertFormat, BandedEqualsTheWholeImageCall) {
    PoolGuard g(4);
    const int w = 36, h = 40;  // 40 rows: three bands of 16, 16 and 8
    std::vector<uint8_t> yuv(w * h * 3 / 2);
    std::mt19937 rng(4);
    for (auto &b : yuv) b = static_cast<uint8_t>(rng());
    ZImage nv21{};
    nv21.fmt = QIM_FMT_NV21; nv21.w = w; nv21.h = h;
    nv21.data[0] = yuv.data(); nv21.data[1] = yuv.data() + w * h;
    nv21.stride[0] = nv21.stride[1] = w;
    for (uint32_t outFmt : {QIM_FMT_RGB888, QIM_FMT_BGR888}) {
        ZImage *a = lumora::allocateZImage(w, h, outFmt, nullptr, "a_1");
        ZImage *b = lumora::allocateZImage(w, h, outFmt, nullptr, "b_1");
        ASSERT_EQ(lumora::convertFormat(&nv21, a, g.pool), 0);
        const int32_t whole = outFmt == QIM_FMT_RGB888 ? qimColorNV21toRGB888u8V1Rows(&nv21, b, 0, h)
                                                       : qimColorNV21toBGR888u8RowsV1(&nv21, b, 0, h);
        ASSERT_EQ(whole, 0);
        EXPECT_EQ(0, memcmp(a->data[0], b->data[0], w * h * 3));
        // And back to NV21 and NV12; NV12 is NV21 with every chroma pair swapped.
        ZImage *n21 = lumora::allocateZImage(w, h, QIM_FMT_NV21, nullptr, "c_1");
        ZImage *n12 = lumora::allocateZImage(w, h, QIM_FMT_NV12, nullptr, "d_1");
        ASSERT_EQ(lumora::convertFormat(a, n21, g.pool), 0);
        if (outFmt == QIM_FMT_RGB888) {
            ASSERT_EQ(lumora::convertFormat(a, n12, g.pool), 0);
            EXPECT_EQ(0, memcmp(n21->data[0], n12->data[0], w * h));
            for (int i = 0; i < w * h / 2; i += 2) {
                ASSERT_EQ(n12->data[1][i], n21->data[1][i + 1]);
                ASSERT_EQ(n12->data[1][i + 1], n21->data[1][i]);
            }
        }
        for (ZImage *img : {a, b, n21, n12}) lumora::freeZImage(&img, nullptr);
    }
    ztest::LogCapture log;
    ZImage *gray = lumora::allocateZImage(w, h, QIM_FMT_GRAY, nullptr, "e_1");
    EXPECT_EQ(lumora::convertFormat(&nv21, gray, g.pool), -1);
    ASSERT_EQ(log.texts().size(), 1u);
    EXPECT_EQ(log.texts()[0], "[convertor   ]: convertFormat unsupport 18 => 9");
    lumora::freeZImage(&gray, nullptr);
    // A band the converter refuses fails the call.
    ZImage *rgb = lumora::allocateZImage(w, h, QIM_FMT_RGB888, nullptr, "f_1");
    ZImage broken = nv21;
    broken.data[1] = nullptr;
    EXPECT_EQ(lumora::convertFormat(&broken, rgb, g.pool), -1);
    lumora::freeZImage(&rgb, nullptr);
}

TEST(EngineConvertFormat, RgbToNv12SwapsPairsOfA4x2Image) {
    uint8_t rgb[4 * 2 * 3];
    for (int i = 0; i < 24; ++i) rgb[i] = static_cast<uint8_t>(i * 10);
    ZImage s{};
    s.fmt = QIM_FMT_RGB888; s.w = 4; s.h = 2; s.data[0] = rgb; s.stride[0] = 12;
    ZImage *n21 = lumora::allocateZImage(4, 2, QIM_FMT_NV21, nullptr, "g_1");
    ZImage *n12 = lumora::allocateZImage(4, 2, QIM_FMT_NV12, nullptr, "h_1");
    ASSERT_EQ(lumora::convertFormat(&s, n21, nullptr), 0);
    ASSERT_EQ(lumora::convertFormat(&s, n12, nullptr), 0);
    const uint8_t *vu = n21->data[1], *uv = n12->data[1];
    EXPECT_EQ(uv[0], vu[1]);
    EXPECT_EQ(uv[1], vu[0]);
    EXPECT_EQ(uv[2], vu[3]);
    EXPECT_EQ(uv[3], vu[2]);
    lumora::freeZImage(&n21, nullptr);
    lumora::freeZImage(&n12, nullptr);
}

}  // namespace

namespace {

TEST(EngineResize, WholeImageOnThePoolAndTheLibraryRoads) {
    PoolGuard g(4);
    // The engine's own kernels on four threads equal the row kernels.
    for (int pb : {1, 3}) {
        const uint32_t fmt = pb == 1 ? QIM_FMT_GRAY : QIM_FMT_RGB888;
        TightImage src(fmt, 240, 300, pb, 21);
        for (auto sz : {std::pair<int, int>{51, 64}, {512, 640}, {7, 3}}) {
            TightImage a(fmt, sz.first, sz.second, pb, 1), b(fmt, sz.first, sz.second, pb, 2);
            ASSERT_EQ(lumora::resize(&src.img, &a.img, 2, g.pool), 0);
            std::vector<ResizeColumn> cols(sz.first);
            lumora::detail::resizeColumns(240, sz.first, cols.data());
            lumora::detail::resizeRows(&src.img, &b.img, pb, cols.data(), 0, sz.second);
            ASSERT_EQ(a.bytes, b.bytes) << pb << " " << sz.first << "x" << sz.second;
        }
    }
    // Other modes, formats and pairs go to the image library.
    TightImage gray(QIM_FMT_GRAY, 64, 48, 1, 5);
    TightImage n1(QIM_FMT_GRAY, 40, 30, 1, 0), n2(QIM_FMT_GRAY, 40, 30, 1, 0);
    ASSERT_EQ(lumora::resize(&gray.img, &n1.img, 3, g.pool), 0);
    ASSERT_EQ(qimResizeV1(&gray.img, &n2.img, 3, nullptr), 0);
    EXPECT_EQ(n1.bytes, n2.bytes);
    std::vector<uint8_t> nvs(64 * 48 * 3 / 2), nvd1(40 * 30 * 3 / 2), nvd2(40 * 30 * 3 / 2);
    std::mt19937 rng(8);
    for (auto &b : nvs) b = static_cast<uint8_t>(rng());
    auto nv = [](std::vector<uint8_t> &buf, uint32_t fmt, int w, int h) {
        ZImage i{};
        i.fmt = fmt; i.w = w; i.h = h; i.data[0] = buf.data(); i.data[1] = buf.data() + w * h;
        i.stride[0] = i.stride[1] = w;
        return i;
    };
    ZImage s12 = nv(nvs, QIM_FMT_NV12, 64, 48), d12 = nv(nvd1, QIM_FMT_NV12, 40, 30);
    ZImage s21 = nv(nvs, QIM_FMT_NV21, 64, 48), d21 = nv(nvd2, QIM_FMT_NV21, 40, 30);
    ASSERT_EQ(lumora::resize(&s12, &d12, 2, g.pool), 0);  // NV12 resized as NV21: same bytes
    ASSERT_EQ(qimResizeV1(&s21, &d21, 2, nullptr), 0);
    EXPECT_EQ(nvd1, nvd2);
    // Refusals.
    TightImage tiny(QIM_FMT_GRAY, 1, 5, 1, 3), out(QIM_FMT_GRAY, 4, 4, 1, 4);
    EXPECT_EQ(lumora::resize(&tiny.img, &out.img, 2, g.pool), 3);
    TightImage row(QIM_FMT_RGB888, 9, 1, 3, 3), out3(QIM_FMT_RGB888, 4, 4, 3, 4);
    EXPECT_EQ(lumora::resize(&row.img, &out3.img, 2, g.pool), 3);
    ZImage empty = out.img;
    empty.w = 0;
    EXPECT_EQ(lumora::resize(&gray.img, &empty, 2, g.pool), 3);
    EXPECT_EQ(lumora::resize(nullptr, &out.img, 2, g.pool), 3);
}

TEST(EngineResize, ResizeV0Roads) {
    TightImage gray(QIM_FMT_GRAY, 64, 48, 1, 5), a(QIM_FMT_GRAY, 40, 30, 1, 0), b(QIM_FMT_GRAY, 40, 30, 1, 0);
    ASSERT_EQ(lumora::resizeV0(&gray.img, &a.img, 2), 0);
    ASSERT_EQ(qimResize(&gray.img, &b.img, 2), 0);
    EXPECT_EQ(a.bytes, b.bytes);
    // RGB888 goes to qimResizeBilinear as BGR888 (the channels are treated alike).
    TightImage rgb(QIM_FMT_RGB888, 64, 48, 3, 6), c(QIM_FMT_RGB888, 40, 30, 3, 0), d(QIM_FMT_BGR888, 40, 30, 3, 0);
    ASSERT_EQ(lumora::resizeV0(&rgb.img, &c.img, 2), 0);
    ZImage bgr = rgb.img;
    bgr.fmt = QIM_FMT_BGR888;
    ASSERT_EQ(qimResizeBilinear(&bgr, &d.img, nullptr), 0);
    EXPECT_EQ(c.bytes, d.bytes);
}

}  // namespace
