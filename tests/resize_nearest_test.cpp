// Nearest resize by weight: planes of 1-, 2- and 4-byte elements, the image
// resizer by format, and the two validated entries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imgproc/qim_resize_nearest.h"
#include "qimBase/qim_heap_hooks.h"
#include "support/guarded_image.h"
#include "support/log_capture.h"
#include "zentu/qim_resize_nearest.h"

namespace {

using ztest::GuardedImage;

// Source index of destination index i on an axis of S -> D samples: the
// nearer of the two bilinear neighbours, the second on a tie.
int nearestIndex(int S, int D, int i) {
    const float scale = static_cast<float>(S) / static_cast<float>(D);
    const float s = scale * (static_cast<float>(i) + 0.5f);
    const float t = s - 0.5f;
    const int i0 = static_cast<int>(std::fmin(std::fmax(t, 0.f), static_cast<float>(S - 1)));
    const int i1 = static_cast<int>(std::fmin(std::fmax(s + 0.5f, 0.f), static_cast<float>(S - 1)));
    const int w = static_cast<int>(std::fabs(t - static_cast<float>(i0)) * 256.f);
    return w < 128 ? i0 : i1;
}

// Rows [r0, r1) of plane dp of d from plane sp of s, elements of e bytes.
void model(const ZImage &s, int sp, int sw, int sh, ZImage &d, int dp, int dw, int dh, int e, int r0, int r1) {
    for (int y = r0; y < r1; ++y) {
        const int sy = nearestIndex(sh, dh, y);
        for (int x = 0; x < dw; ++x)
            memcpy(d.data[dp] + static_cast<ptrdiff_t>(y) * d.stride[dp] + e * x,
                   s.data[sp] + static_cast<ptrdiff_t>(sy) * s.stride[sp] + e * nearestIndex(sw, dw, x), e);
    }
}

using ByWeight = int32_t (*)(qimMemMgr *, const ZImage *, ZImage *, int32_t, int32_t);

TEST(ResizeNearest, PlanesMatchModel) {
    struct { ByWeight fn; int elem; uint32_t fmt; } planes[] = {
        {qimResizeGrayNearestByWeight, 1, QIM_FMT_GRAY},
        {qimResizeUVNearestByWeight, 2, QIM_FMT_UV},
        {qimResizeS16NearestByWeight, 2, QIM_FMT_S16},
        {qimResizeUV16NearestByWeight, 4, QIM_FMT_UV16},
    };
    const int sizes[][4] = {{10, 7, 20, 14}, {20, 14, 10, 7}, {33, 17, 8, 5},  {5, 3, 37, 29},
                            {64, 48, 63, 47}, {1, 1, 4, 3},   {7, 9, 7, 9},    {100, 2, 3, 50}};
    std::mt19937 rng(31);
    for (const auto &p : planes) {
        for (const auto &sz : sizes) {
            GuardedImage s = GuardedImage::single(p.fmt, sz[0], sz[1], p.elem, 3);
            GuardedImage d = GuardedImage::single(p.fmt, sz[2], sz[3], p.elem, 5);
            s.randomBytes(rng);
            GuardedImage expect(d);
            model(s.z, 0, sz[0], sz[1], expect.z, 0, sz[2], sz[3], p.elem, 0, sz[3]);
            ASSERT_EQ(p.fn(nullptr, &s.z, &d.z, 0, sz[3]), QIM_OK);
            EXPECT_TRUE(d.sameBytes(expect)) << p.elem << "-byte " << sz[0] << "x" << sz[1] << " -> " << sz[2] << "x"
                                             << sz[3];
            // Bands split anywhere give the same image.
            GuardedImage tiled(expect);
            GuardedImage fresh = GuardedImage::single(p.fmt, sz[2], sz[3], p.elem, 5);
            for (int a = 0; a < sz[3];) {
                const int b = std::min(sz[3], a + 1 + static_cast<int>(rng() % 5));
                ASSERT_EQ(p.fn(nullptr, &s.z, &fresh.z, a, b), QIM_OK);
                a = b;
            }
            EXPECT_TRUE(fresh.sameBytes(expect));
        }
    }
}

// Sizes that reach every way a row is gathered, for 1-, 2- and 4-byte
// elements: equal widths, exact reductions by 2, 3 and 4 (one element of
// each group), table lookups in windows of 1 to 4 registers in blocks of 16
// and of 8 bytes, steep reductions and short rows element by element; row
// widths around the vector lengths. Sources are packed (the last row ends
// the buffer, so a read past it shows under the address sanitizer) or
// padded; whole images and random bands against the model.
TEST(ResizeNearest, EveryGatherMatchesTheModelOverSizesPitchesAndBands) {
    struct { ByWeight fn; int elem; uint32_t fmt; } planes[] = {
        {qimResizeGrayNearestByWeight, 1, QIM_FMT_GRAY},
        {qimResizeUVNearestByWeight, 2, QIM_FMT_UV},
        {qimResizeUV16NearestByWeight, 4, QIM_FMT_UV16},
    };
    const int sizes[][4] = {
        {40, 10, 40, 23},  {40, 23, 40, 10},  {64, 6, 32, 3},    {74, 9, 37, 4},   {30, 4, 15, 2},
        {94, 5, 47, 7},    {32, 2, 16, 1},    {66, 3, 33, 3},    {96, 5, 32, 5},   {150, 4, 50, 9},
        {160, 8, 40, 2},   {71, 4, 17, 4},    {400, 6, 180, 5},  {100, 5, 250, 12}, {150, 4, 100, 4},
        {500, 3, 100, 3},  {700, 3, 80, 3},   {1300, 3, 90, 2},  {64, 3, 63, 7},   {17, 3, 40, 5},
        {10, 3, 45, 4},    {33, 3, 39, 3},    {61, 4, 31, 3},    {3, 7, 48, 9},    {257, 3, 129, 4},
    };
    std::mt19937 rng(47);
    for (const auto &p : planes) {
        for (const auto &sz : sizes) {
            for (int pad : {0, 3}) {
                // A source whose buffer ends with its last row.
                const int sstride = sz[0] * p.elem + pad;
                std::vector<uint8_t> sbuf(static_cast<size_t>(sstride) * (sz[1] - 1) + sz[0] * p.elem);
                for (uint8_t &b : sbuf) b = static_cast<uint8_t>(rng());
                ZImage src{};
                src.fmt = p.fmt;
                src.w = sz[0];
                src.h = sz[1];
                src.data[0] = sbuf.data();
                src.stride[0] = sstride;
                GuardedImage d = GuardedImage::single(p.fmt, sz[2], sz[3], p.elem, 2 + pad), expect(d);
                model(src, 0, sz[0], sz[1], expect.z, 0, sz[2], sz[3], p.elem, 0, sz[3]);
                ASSERT_EQ(p.fn(nullptr, &src, &d.z, 0, sz[3]), QIM_OK);
                EXPECT_TRUE(d.sameBytes(expect)) << p.elem << "-byte " << sz[0] << "x" << sz[1] << " -> " << sz[2]
                                                 << "x" << sz[3] << " pad " << pad;
                GuardedImage banded = GuardedImage::single(p.fmt, sz[2], sz[3], p.elem, 2 + pad);
                for (int a = 0; a < sz[3];) {
                    const int b = std::min(sz[3], a + 1 + static_cast<int>(rng() % 4));
                    ASSERT_EQ(p.fn(nullptr, &src, &banded.z, a, b), QIM_OK);
                    a = b;
                }
                EXPECT_TRUE(banded.sameBytes(expect)) << p.elem << "-byte " << sz[0] << "x" << sz[1] << " bands";
            }
        }
    }
}

TEST(ResizeNearest, HalvingAndDoubling) {
    GuardedImage s = GuardedImage::single(QIM_FMT_GRAY, 8, 6, 1);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) s.row(0, y)[x] = static_cast<uint8_t>(16 * y + x);
    GuardedImage half = GuardedImage::single(QIM_FMT_GRAY, 4, 3, 1);
    ASSERT_EQ(qimResizeNearest(&s.z, &half.z, nullptr), QIM_OK);
    for (int y = 0; y < 3; ++y)  // the second sample of each pair, the odd row
        for (int x = 0; x < 4; ++x) EXPECT_EQ(half.row(0, y)[x], 16 * (2 * y + 1) + 2 * x + 1);

    GuardedImage twice = GuardedImage::single(QIM_FMT_GRAY, 16, 12, 1);
    ASSERT_EQ(qimResizeNearest(&s.z, &twice.z, nullptr), QIM_OK);
    const int cols[6] = {0, 0, 1, 1, 2, 2};
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(twice.row(0, y)[x], 16 * cols[y] + cols[x]);
}

TEST(ResizeNearest, NV21BandOnEvenRowsWithOwnChromaPitch) {
    std::mt19937 rng(37);
    GuardedImage s = GuardedImage::semiPlanar(QIM_FMT_NV21, 30, 20, 1, 2, 7);
    GuardedImage d = GuardedImage::semiPlanar(QIM_FMT_NV21, 18, 12, 1, 5, 3);  // odd chroma pitch
    s.randomBytes(rng);
    GuardedImage expect(d);
    model(s.z, 0, 30, 20, expect.z, 0, 18, 12, 1, 2, 8);
    model(s.z, 1, 15, 10, expect.z, 1, 9, 6, 2, 1, 4);
    ASSERT_EQ(qimResizeNearestRows(&s.z, &d.z, 3, 9, nullptr), QIM_OK);
    EXPECT_TRUE(d.sameBytes(expect));
    // The whole image equals its two halves.
    GuardedImage whole(GuardedImage::semiPlanar(QIM_FMT_NV21, 18, 12, 1, 5, 3)), split(whole);
    ASSERT_EQ(qimResizeNearest(&s.z, &whole.z, nullptr), QIM_OK);
    ASSERT_EQ(qimResizeNearestRows(&s.z, &split.z, 0, 6, nullptr), QIM_OK);
    ASSERT_EQ(qimResizeNearestRows(&s.z, &split.z, 6, 12, nullptr), QIM_OK);
    EXPECT_TRUE(split.sameBytes(whole));
}

TEST(ResizeNearest, ImageResizerByFormat) {
    std::mt19937 rng(41);
    // U16 and chroma pairs go through one routine: same bytes, same result.
    GuardedImage u16 = GuardedImage::single(QIM_FMT_U16, 13, 9, 2), uv = GuardedImage::single(QIM_FMT_UV, 13, 9, 2);
    u16.randomBytes(rng);
    for (int y = 0; y < 9; ++y) memcpy(uv.row(0, y), u16.row(0, y), 26);
    GuardedImage du16 = GuardedImage::single(QIM_FMT_U16, 21, 4, 2), duv = GuardedImage::single(QIM_FMT_UV, 21, 4, 2);
    ASSERT_EQ(qimResizeNearest(&u16.z, &du16.z, nullptr), QIM_OK);
    ASSERT_EQ(qimResizeNearest(&uv.z, &duv.z, nullptr), QIM_OK);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(memcmp(du16.row(0, y), duv.row(0, y), 42), 0);

    // An NV21 source with a GRAY destination: the Y plane alone.
    GuardedImage nv = GuardedImage::semiPlanar(QIM_FMT_NV21, 20, 10, 1, 0, 0);
    nv.randomBytes(rng);
    GuardedImage gray = GuardedImage::single(QIM_FMT_GRAY, 7, 5, 1), expect(gray);
    model(nv.z, 0, 20, 10, expect.z, 0, 7, 5, 1, 0, 5);
    ASSERT_EQ(qimResizeNearestImage(nullptr, &nv.z, &gray.z, 0, 5), QIM_OK);
    EXPECT_TRUE(gray.sameBytes(expect));

    GuardedImage rgb = GuardedImage::single(QIM_FMT_RGB888, 8, 8, 3), drgb = GuardedImage::single(QIM_FMT_RGB888, 4, 4, 3);
    EXPECT_EQ(qimResizeNearest(&rgb.z, &drgb.z, nullptr), QIM_ERR_UNSUPPORTED);
    EXPECT_EQ(qimResizeNearestImage(nullptr, &rgb.z, &drgb.z, 0, 5), QIM_ERR_PARAM);  // band past the end
    EXPECT_EQ(qimResizeNearestImage(nullptr, nullptr, &drgb.z, 0, 1), QIM_ERR_PARAM);
    // NV21 without a chroma plane: refused before anything is written.
    GuardedImage dnv = GuardedImage::semiPlanar(QIM_FMT_NV21, 10, 6, 1, 0, 0);
    ZImage noChroma = dnv.z;
    noChroma.data[1] = nullptr;
    EXPECT_EQ(qimResizeNearestImage(nullptr, &nv.z, &noChroma, 0, 6), QIM_ERR_PARAM);
    EXPECT_TRUE(dnv.untouched());
    EXPECT_TRUE(drgb.untouched());
}

const char *const kResizePath = "././../../src/imgproc/qim_resize.cpp";

TEST(ResizeNearest, EntriesValidateAndLog) {
    GuardedImage s = GuardedImage::single(QIM_FMT_GRAY, 8, 8, 1), d = GuardedImage::single(QIM_FMT_GRAY, 4, 4, 1);
    GuardedImage u16 = GuardedImage::single(QIM_FMT_U16, 4, 4, 2);
    ZImage empty = d.z;
    empty.w = 0;
    struct Case {
        const char *what;
        std::function<int32_t()> call;
        int32_t ret;
        int line;  // 0: silent
    } cases[] = {
        {"rows: null source", [&] { return qimResizeNearestRows(nullptr, &d.z, 0, 4, nullptr); }, 3, 3522},
        {"rows: empty destination", [&] { return qimResizeNearestRows(&s.z, &empty, 0, 4, nullptr); }, 3, 3523},
        {"rows: band", [&] { return qimResizeNearestRows(&s.z, &d.z, 2, 2, nullptr); }, 3, 3524},
        {"rows: formats differ", [&] { return qimResizeNearestRows(&s.z, &u16.z, 0, 4, nullptr); }, 3, 0},
        {"whole: null source", [&] { return qimResizeNearest(nullptr, &d.z, nullptr); }, 3, 3534},
        {"whole: empty destination", [&] { return qimResizeNearest(&s.z, &empty, nullptr); }, 3, 3535},
    };
    for (const Case &c : cases) {
        ztest::LogCapture log;
        EXPECT_EQ(c.call(), c.ret) << c.what;
        EXPECT_TRUE(d.untouched()) << c.what;
        if (c.line == 0) {
            EXPECT_TRUE(log.texts().empty()) << c.what;
        } else {
            ASSERT_EQ(log.texts().size(), 1u) << c.what;
            EXPECT_EQ(log.texts()[0], std::string(kResizePath) + " " + std::to_string(c.line) + " ret=3\n");
        }
    }
}

TEST(ResizeNearest, AllocationFailuresWriteNothingAndLeakNothing) {
    std::mt19937 rng(43);
    GuardedImage s = GuardedImage::single(QIM_FMT_GRAY, 40, 30, 1);
    s.randomBytes(rng);
    // Guarded heap: each allocation fails in turn.
    for (long i = 0;; ++i) {
        GuardedImage d = GuardedImage::single(QIM_FMT_GRAY, 17, 11, 1);
        ztest::LogCapture log;
        qim::setHeapFailAt(i);
        const int32_t r = qimResizeNearest(&s.z, &d.z, nullptr);
        const long calls = qim::heapCallsSinceFailAt();
        qim::setHeapFailAt(-1);
        if (calls <= i) {
            EXPECT_EQ(r, QIM_OK);
            EXPECT_GE(i, 3);  // table and two row buffers
            break;
        }
        EXPECT_EQ(r, QIM_ERR_NULLPTR) << "allocation " << i;
        EXPECT_TRUE(d.untouched()) << "allocation " << i;
        // Only a missing table is logged.
        EXPECT_EQ(log.count("./../../src/qimBase/qim_resizeTemplate.h 116 ptr="), i == 0 ? 1u : 0u) << i;
    }
    // With a pool manager every block goes back to the pool. (Leaks of the
    // failure paths above show under the leak checker of the ASan run.)
    qimMemMgr *mm = qimMemMgrCreate(1 << 16, "nearest", 0);
    ASSERT_NE(mm, nullptr);
    GuardedImage d = GuardedImage::single(QIM_FMT_GRAY, 17, 11, 1);
    EXPECT_EQ(qimResizeNearest(&s.z, &d.z, mm), QIM_OK);
    EXPECT_EQ(qimMemGetUsedSize(mm), 0);
    qimMemMgrDestroy(mm);
}

}  // namespace
