// Enlargement of 8-bit gray by five against a scalar model of the formula:
// block rows rounded twice in the vector region, every other output once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "support/guarded_image.h"
#include "zentu/qim_resize_v1.h"

namespace {

using ztest::GuardedImage;

// Weights of the farther sample for the five phases, in 256ths: phase p takes 51 * p and the
// nearer sample the remaining 256 - 51 * p, so a pair sums to exactly 256 and flat areas keep
// their value.
const int kW[5] = {0, 51, 102, 153, 204};

struct Tap {
    int k0, k1, w;
};
// Maps output index i on an axis of n source samples to the two samples it blends and the weight
// of the second. With n = 2, output 6 gives k = 0, phase 4, hence {0, 1, 204}; output 7 gives k =
// 1 and both indices clamp to 1, so its weight no longer matters.
Tap tap(int i, int n) {
    // Outputs 0 and 1 lie before the first sample's centre and copy it. The second index has
    // weight 0 but is still read by the model, so it has to stay valid when n is 1.
    if (i < 2) return {0, std::min(1, n - 1), 0};
    const int k = (i - 2) / 5;
    return {std::min(k, n - 1), std::min(k + 1, n - 1), kW[(i - 2) % 5]};
}

// The row grids on which the two kernels lay their five-row blocks: kV1 starts them at rows 2, 7,
// 12 and kV2 at 0, 5, 10.
enum Grid { kV1, kV2 };

// True when the five-row block holding y fits entirely in [start, end). For V1 and band 0..12, row
// 6 belongs to block 2..6 and qualifies; for band 6..7 the same block starts above the band, so it
// does not.
bool blockRow(Grid g, int y, int start, int end) {
    if (g == kV1) {
        // Integer division truncates toward zero, so without this test rows 0 and 1 would be
        // counted in the block that starts at row 2.
        if (y < 2) return false;
        const int k = (y - 2) / 5, first = 5 * k + 2;
        return first >= std::max(start, 2) && first + 5 <= end;
    }
    const int first = y / 5 * 5;
    return first >= start && first + 5 <= end;
}

// Model of destination (y, x); cols samples a source row.
uint8_t model(const std::vector<const uint8_t *> &rows, int cols, int dstW, Grid g, int start, int end, int y,
              int x) {
    const Tap ty = tap(y, static_cast<int>(rows.size())), tx = tap(x, cols);
    // The horizontal sum stays scaled by 256, at most 65280, so the single-rounding path below
    // loses nothing before its final shift.
    auto h = [&](const uint8_t *r) { return (256 - tx.w) * r[tx.k0] + tx.w * r[tx.k1]; };
    const int hu = h(rows[ty.k0]), hl = h(rows[ty.k1]);
    // Count of 40-column blocks, starting at column 2. The first needs a width of 82 and another
    // follows for each further 40: 120 gives 1, 122 gives 2. The guard is needed because (dstW -
    // 82) / 40 truncates to 0 for widths 43 to 81, which would yield a block that is not there.
    const int nb = dstW >= 82 ? (dstW - 82) / 40 + 1 : 0;
    if (blockRow(g, y, start, end) && x >= 2 && x < 2 + 40 * nb) {
        // Rounding each row to 8 bits first can change the result. With hu = 0, hl = 51 * 255 =
        // 13005 and ty.w = 204, b8 is 51 and the value (10404 + 128) >> 8 = 41, where the single
        // rounding below gives 40.
        const int a8 = (hu + 128) >> 8, b8 = (hl + 128) >> 8;
        return static_cast<uint8_t>((ty.w * b8 + (256 - ty.w) * a8 + 128) >> 8);
    }
    return static_cast<uint8_t>((ty.w * hl + (256 - ty.w) * hu + 32768) >> 16);
}

// The pointers refer into img, which has to outlive them; going through row() takes the row pitch
// into account.
std::vector<const uint8_t *> rowsOf(GuardedImage &img) {
    std::vector<const uint8_t *> r;
    for (int y = 0; y < img.z.h; ++y) r.push_back(img.row(0, y));
    return r;
}

using Kernel = int32_t (*)(const uint8_t *, const void *, int32_t, int32_t, uint8_t *, int32_t, const void *,
                           int32_t, int32_t, int32_t);

// Runs one band and checks exactly its rows against the model.
void checkBand(Kernel k, Grid g, GuardedImage &src, int cols, int dstW, int dstH, int start, int end) {
    // A fresh destination per call, so the touched rows found below come from this band alone.
    GuardedImage dst = GuardedImage::single(QIM_FMT_GRAY, dstW, dstH, 1, 3);
    int32_t r;
    // A null k selects the record front end. A kernel gets the address of the band's first row and
    // the source pitch in place of a width, so with a kernel cols has to equal that pitch; the
    // front end gets whole records.
    if (k)
        r = k(src.z.data[0], nullptr, src.z.h, src.z.stride[0], dst.row(0, start), dstW, nullptr, dst.z.stride[0],
              start, end);
    else
        r = qimResizeUp5u8Bilinear(&src.z, &dst.z, start, end);
    // A failed ASSERT leaves this helper but not the test that called it, so later bands still
    // run.
    ASSERT_EQ(r, QIM_OK);
    const auto rows = rowsOf(src);
    for (int y = 0; y < dstH; ++y) {
        if (y < start || y >= end) {
            ASSERT_FALSE(dst.rowTouched(0, y)) << "row " << y << " outside the band";
            continue;
        }
        for (int x = 0; x < dstW; ++x)
            ASSERT_EQ(dst.row(0, y)[x], model(rows, cols, dstW, g, start, end, y, x))
                << "src " << src.z.w << "x" << src.z.h << " band " << start << ".." << end << " at " << x << "," << y;
    }
    ASSERT_TRUE(dst.outsideIntact());
}

TEST(ResizeUp5, KernelsAndFrontEndMatchTheModel) {
    std::mt19937 rng(5);
    // Widths straddle the block threshold: 16 enlarges to 80 columns and has no block, 17 to 85
    // and has one, 25 to 125 and has two, 41 to 205 and has four.
    const int sizes[][2] = {{1, 1}, {2, 3}, {16, 2}, {17, 3}, {24, 7}, {25, 4}, {33, 5}, {41, 3}};
    for (const auto &sz : sizes) {
        GuardedImage src = GuardedImage::single(QIM_FMT_GRAY, sz[0], sz[1], 1, 0);
        src.randomBytes(rng);
        const int dw = 5 * sz[0], dh = 5 * sz[1];
        std::vector<std::pair<int, int>> bands{{0, dh}, {0, 1}, {3, 5}, {dh / 2, dh}};
        for (int i = 0; i < 4; ++i) {
            // The modulus dh + 1 lets a band end at dh and lets both ends coincide; an empty band
            // has to return QIM_OK and touch no row.
            const int a = static_cast<int>(rng() % (dh + 1)), b = static_cast<int>(rng() % (dh + 1));
            bands.emplace_back(std::min(a, b), std::max(a, b));
        }
        for (const auto &band : bands) {
            if (band.second > dh) continue;
            checkBand(qimResizeUp5u8BilinearV1, kV1, src, sz[0], dw, dh, band.first, band.second);
            checkBand(qimResizeUp5u8BilinearV2, kV2, src, sz[0], dw, dh, band.first, band.second);
            // The front end is held to the V1 row grid.
            checkBand(nullptr, kV1, src, sz[0], dw, dh, band.first, band.second);
        }
        // A destination smaller than five times the source.
        checkBand(nullptr, kV1, src, sz[0], std::max(1, dw - 3), std::max(1, dh - 2), 0, std::max(1, dh - 2));
    }
}

TEST(ResizeUp5, FrontEndClampsAtTheImageNotItsPitch) {
    // The kernels take a row to be srcStride samples; the record front end
    // stops at the image's last column, so padding never shows.
    std::mt19937 rng(6);
    GuardedImage src = GuardedImage::single(QIM_FMT_GRAY, 20, 3, 1, 12);
    src.randomBytes(rng);
    // cols is 20 although the pitch is larger. Column 98 falls on sample 19 with phase 1, and its
    // right neighbour has to clamp to 19 rather than read sample 20, which is padding.
    checkBand(nullptr, kV1, src, 20, 100, 15, 0, 15);
    GuardedImage packed = GuardedImage::single(QIM_FMT_GRAY, 20, 3, 1, 0);
    for (int y = 0; y < 3; ++y) memcpy(packed.row(0, y), src.row(0, y), 20);
    // b starts as a copy of a, so a difference can come only from the two calls.
    GuardedImage a = GuardedImage::single(QIM_FMT_GRAY, 100, 15, 1, 0), b = a;
    ASSERT_EQ(qimResizeUp5u8Bilinear(&src.z, &a.z, 0, 15), QIM_OK);
    ASSERT_EQ(qimResizeUp5u8Bilinear(&packed.z, &b.z, 0, 15), QIM_OK);
    EXPECT_TRUE(a.sameBytes(b));
}

TEST(ResizeUp5, OneRowExamples) {
    struct Case {
        // Samples the kernel takes a row to hold. At 2, columns 8 and 9 repeat the last sample; at
        // 3 they descend toward the third one, giving 80 and 60.
        int stride;
        std::vector<uint8_t> src, want;
    } cases[] = {{2, {0, 100}, {0, 0, 0, 20, 40, 60, 80, 100, 100, 100}},
                 {3, {0, 100, 0}, {0, 0, 0, 20, 40, 60, 80, 100, 80, 60}}};
    for (const Case &c : cases)
        for (Kernel k : {qimResizeUp5u8BilinearV1, qimResizeUp5u8BilinearV2}) {
            std::vector<uint8_t> dst(3 * 10, 0xEE);
            // With a single source row both vertical taps read row 0, so the three output rows are
            // equal.
            ASSERT_EQ(k(c.src.data(), nullptr, 1, c.stride, dst.data(), 10, nullptr, 10, 0, 3), QIM_OK);
            for (int y = 0; y < 3; ++y)
                EXPECT_EQ(std::vector<uint8_t>(dst.begin() + 10 * y, dst.begin() + 10 * y + 10), c.want) << y;
        }
}

TEST(ResizeUp5, BlockRegionRoundsTwice) {
    // Upper row 0, 0 and lower row 0, 255: horizontal phase 1, vertical
    // phase 4 gives 40 rounded once, 41 rounded twice. Destination row 6 has
    // vertical phase 4 (source rows 0 and 1); column 3 horizontal phase 1.
    std::vector<uint8_t> src(2 * 24, 0);
    src[24 + 1] = 255;
    std::vector<uint8_t> dst(12 * 120, 0);
    // Twelve rows rather than 2 * 5 let V1 fit two whole blocks, 2..6 and 7..11; the lower tap
    // clamps to source row 1 near the end.
    ASSERT_EQ(qimResizeUp5u8BilinearV1(src.data(), nullptr, 2, 24, dst.data(), 120, nullptr, 120, 0, 12), QIM_OK);
    EXPECT_EQ(dst[6 * 120 + 3], 41);  // block row 6 (rows 2..11), column 3 in [2, 42)
    std::vector<uint8_t> v2(12 * 120, 0);
    ASSERT_EQ(qimResizeUp5u8BilinearV2(src.data(), nullptr, 2, 24, v2.data(), 120, nullptr, 120, 0, 12), QIM_OK);
    EXPECT_EQ(v2[6 * 120 + 3], 41);  // V2 block rows 5..9
    // The band (6, 7) holds no whole block: rounded once.
    std::vector<uint8_t> one(120, 0);
    // The destination pointer stands for row start, so a buffer of one row is enough for band
    // 6..7.
    ASSERT_EQ(qimResizeUp5u8BilinearV1(src.data(), nullptr, 2, 24, one.data(), 120, nullptr, 120, 6, 7), QIM_OK);
    EXPECT_EQ(one[3], 40);
}

TEST(ResizeUp5, Refusals) {
    GuardedImage src = GuardedImage::single(QIM_FMT_GRAY, 8, 4, 1, 0);
    GuardedImage dst = GuardedImage::single(QIM_FMT_GRAY, 40, 20, 1, 0);
    // Copies of the records still point at the planes of src and dst, so a write made through a
    // spoiled copy shows up in dst.untouched().
    ZImage noDst = dst.z, noSrc = src.z, wide = dst.z, shortPitch = dst.z;
    noDst.data[0] = nullptr;
    noSrc.data[0] = nullptr;
    wide.w = 41;
    shortPitch.stride[0] = 39;
    struct Case {
        const char *what;
        // The calls run while the array is being built, before the loop checks their results.
        int32_t got;
    } cases[] = {
        {"null dst plane", qimResizeUp5u8Bilinear(&src.z, &noDst, 0, 20)},
        {"null src plane", qimResizeUp5u8Bilinear(&noSrc, &dst.z, 0, 20)},
        {"null record", qimResizeUp5u8Bilinear(nullptr, &dst.z, 0, 20)},
        {"more than five times", qimResizeUp5u8Bilinear(&src.z, &wide, 0, 20)},
        {"short pitch", qimResizeUp5u8Bilinear(&src.z, &shortPitch, 0, 20)},
        {"band past the end", qimResizeUp5u8Bilinear(&src.z, &dst.z, 0, 21)},
        {"inverted band", qimResizeUp5u8Bilinear(&src.z, &dst.z, 5, 4)},
        {"kernel null source", qimResizeUp5u8BilinearV1(nullptr, nullptr, 4, 8, dst.z.data[0], 40, nullptr, 40, 0, 20)},
        {"kernel no rows", qimResizeUp5u8BilinearV2(src.z.data[0], nullptr, 0, 8, dst.z.data[0], 40, nullptr, 40, 0, 20)},
        {"kernel pitch", qimResizeUp5u8BilinearV1(src.z.data[0], nullptr, 4, 8, dst.z.data[0], 40, nullptr, 39, 0, 20)},
    };
    for (const Case &c : cases) EXPECT_EQ(c.got, QIM_ERR_PARAM) << c.what;
    EXPECT_TRUE(dst.untouched());
    // Equal ends are a valid empty band, unlike the inverted one above.
    EXPECT_EQ(qimResizeUp5u8Bilinear(&src.z, &dst.z, 7, 7), QIM_OK);  // empty band
    EXPECT_TRUE(dst.untouched());
}

}  // namespace
