// Rotation by multiples of 90 degrees against the coordinate table, over
// sizes around the 8 x 8 and 16 x 8 tiles, padded pitches and guard bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "imgproc/qim_rotate.h"
#include "support/guarded_image.h"
#include "zentu/qim_rotate.h"

namespace {

using ztest::GuardedImage;

// Destination (x, y) of a w x h source turned by angle, from the table.
void sourceOf(int angle, int w, int h, int x, int y, int *sx, int *sy) {
    if (angle == 90 || angle == -270) {
        *sx = y, *sy = h - 1 - x;
    } else if (angle == 270 || angle == -90) {
        *sx = w - 1 - y, *sy = x;
    } else {
        *sx = w - 1 - x, *sy = h - 1 - y;
    }
}

// Reference of plane p: rows [r0, r1) of dst, E-byte elements, dw elements a
// row; writes into a copy of the destination's bytes.
void reference(GuardedImage &ref, int p, const GuardedImage &src, int sp, int angle, int E, int sw, int sh, int dw,
               int r0, int r1) {
    GuardedImage &s = const_cast<GuardedImage &>(src);
    for (int y = r0; y < r1; ++y)
        for (int x = 0; x < dw; ++x) {
            int sx, sy;
            sourceOf(angle, sw, sh, x, y, &sx, &sy);
            memcpy(ref.row(p, y) + x * E, s.row(sp, sy) + sx * E, E);
        }
}

bool quarterAngle(int a) { return a == 90 || a == -270 || a == 270 || a == -90; }

const int kAngles[] = {90, -270, 270, -90, 180, -180};
const int kSizes[][2] = {{1, 1}, {8, 8}, {7, 9}, {9, 17}, {16, 3}, {33, 20}, {24, 16}, {41, 13}};

GuardedImage plane(uint32_t fmt, int w, int h, int E, int pad) { return GuardedImage::single(fmt, w, h, E, pad); }

TEST(Rotate, GrayEveryAngleMatchesTheTableWholeAndInBands) {
    std::mt19937 rng(7);
    for (const auto &sz : kSizes)
        for (int angle : kAngles) {
            const int w = sz[0], h = sz[1];
            const bool q = quarterAngle(angle);
            const int dw = q ? h : w, dh = q ? w : h;
            GuardedImage src = plane(QIM_FMT_GRAY, w, h, 1, 3);
            src.randomBytes(rng);
            GuardedImage dst = plane(QIM_FMT_GRAY, dw, dh, 1, 5), ref = dst;
            reference(ref, 0, src, 0, angle, 1, w, h, dw, 0, dh);
            ASSERT_EQ(qimRotateGrayRestrictAngleRows(&dst.z, &src.z, angle, 0, dh), QIM_OK);
            EXPECT_TRUE(dst.sameBytes(ref)) << w << "x" << h << " angle " << angle;
            EXPECT_TRUE(dst.outsideIntact());
            // Bands of any split give the same image.
            GuardedImage banded = plane(QIM_FMT_GRAY, dw, dh, 1, 5);
            for (int y = 0; y < dh;) {
                const int e = std::min(dh, y + 1 + static_cast<int>(rng() % 11));
                ASSERT_EQ(qimRotateGrayRestrictAngleRows(&banded.z, &src.z, angle, y, e), QIM_OK);
                y = e;
            }
            EXPECT_TRUE(banded.sameBytes(ref)) << w << "x" << h << " angle " << angle;
        }
}

TEST(Rotate, GrayWholeImageEntries) {
    std::mt19937 rng(8);
    for (const auto &sz : kSizes)
        for (int angle : kAngles) {
            const int w = sz[0], h = sz[1];
            const bool q = quarterAngle(angle);
            GuardedImage src = plane(QIM_FMT_GRAY, w, h, 1, 0);
            src.randomBytes(rng);
            GuardedImage dst = plane(QIM_FMT_GRAY, q ? h : w, q ? w : h, 1, 2), ref = dst;
            reference(ref, 0, src, 0, angle, 1, w, h, dst.z.w, 0, dst.z.h);
            if (q) {
                ASSERT_EQ(qim_Rotate90_GRAY(&dst.z, &src.z, angle), QIM_OK);
            } else {
                EXPECT_EQ(qim_Rotate90_GRAY(&dst.z, &src.z, angle), QIM_ERR_PARAM);
                EXPECT_TRUE(dst.untouched());
                ASSERT_EQ(qim_Rotate180_GRAY(&dst.z, &src.z), QIM_OK);
            }
            EXPECT_TRUE(dst.sameBytes(ref)) << w << "x" << h << " angle " << angle;
        }
}

TEST(Rotate, SmallGrayExamples) {
    GuardedImage src = plane(QIM_FMT_GRAY, 4, 2, 1, 0);
    const uint8_t px[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    memcpy(src.row(0, 0), px, 4);
    memcpy(src.row(0, 1), px + 4, 4);
    struct Case {
        int angle;
        std::vector<std::vector<uint8_t>> rows;
    } cases[] = {{90, {{5, 1}, {6, 2}, {7, 3}, {8, 4}}},
                 {-270, {{5, 1}, {6, 2}, {7, 3}, {8, 4}}},
                 {270, {{4, 8}, {3, 7}, {2, 6}, {1, 5}}},
                 {-90, {{4, 8}, {3, 7}, {2, 6}, {1, 5}}},
                 {180, {{8, 7, 6, 5}, {4, 3, 2, 1}}},
                 {-180, {{8, 7, 6, 5}, {4, 3, 2, 1}}}};
    for (const Case &c : cases) {
        const int dw = static_cast<int>(c.rows[0].size()), dh = static_cast<int>(c.rows.size());
        GuardedImage dst = plane(QIM_FMT_GRAY, dw, dh, 1, 0);
        ASSERT_EQ(qimRotateGrayRestrictAngleRows(&dst.z, &src.z, c.angle, 0, dh), QIM_OK);
        for (int y = 0; y < dh; ++y)
            EXPECT_EQ(std::vector<uint8_t>(dst.row(0, y), dst.row(0, y) + dw), c.rows[y]) << c.angle << " row " << y;
    }
}

TEST(Rotate, UVPairsKeepTheirByteOrder) {
    std::mt19937 rng(9);
    for (const auto &sz : kSizes)
        for (int angle : kAngles) {
            const int w = sz[0], h = sz[1];
            const bool q = quarterAngle(angle);
            const int dw = q ? h : w, dh = q ? w : h;
            GuardedImage src = plane(QIM_FMT_UV, w, h, 2, 3);  // odd pitch: exact byte rows
            src.randomBytes(rng);
            GuardedImage dst = plane(QIM_FMT_UV, dw, dh, 2, 1), ref = dst;
            reference(ref, 0, src, 0, angle, 2, w, h, dw, 0, dh);
            const int mid = dh / 2;
            ASSERT_EQ(qimRotateUVRestrictAngleRows(&dst.z, &src.z, angle, mid, dh), QIM_OK);
            ASSERT_EQ(qimRotateUVRestrictAngleRows(&dst.z, &src.z, angle, 0, mid), QIM_OK);
            EXPECT_TRUE(dst.sameBytes(ref)) << w << "x" << h << " angle " << angle;
        }
}

TEST(Rotate, PackedPixelsKeepTheirByteOrder) {
    std::mt19937 rng(10);
    for (const auto &sz : kSizes)
        for (int angle : kAngles) {
            const int w = sz[0], h = sz[1];
            const bool q = quarterAngle(angle);
            GuardedImage src = plane(QIM_FMT_BGR888, w, h, 3, 4);  // pitch not a multiple of 3
            src.randomBytes(rng);
            GuardedImage dst = plane(QIM_FMT_BGR888, q ? h : w, q ? w : h, 3, 2), ref = dst;
            reference(ref, 0, src, 0, angle, 3, w, h, dst.z.w, 0, dst.z.h);
            const int32_t r = q ? qim_Rotate90_B8G8R8(&dst.z, &src.z, angle) : qim_Rotate180_B8G8R8(&dst.z, &src.z);
            ASSERT_EQ(r, QIM_OK);
            EXPECT_TRUE(dst.sameBytes(ref)) << w << "x" << h << " angle " << angle;
        }
}

// Packed pixels go through 16 x 8 tiles, then 8 x 8 tiles, then single
// pixels: destination heights and widths on both sides of 8, 16 and their
// multiples, with pitches that leave 0 to 5 bytes after each row.
TEST(Rotate, PackedQuarterTurnsAroundTheTiles) {
    std::mt19937 rng(15);
    const int widths[] = {7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 47, 49};
    const int heights[] = {1, 7, 8, 9, 16, 23, 25};
    for (int w : widths)
        for (int h : heights)
            for (int angle : {90, 270}) {
                const int pad = (w + h) % 6;
                GuardedImage src = plane(QIM_FMT_BGR888, w, h, 3, pad);
                src.randomBytes(rng);
                GuardedImage dst = plane(QIM_FMT_BGR888, h, w, 3, 5 - pad), ref = dst;
                reference(ref, 0, src, 0, angle, 3, w, h, h, 0, w);
                ASSERT_EQ(qim_Rotate90_B8G8R8(&dst.z, &src.z, angle), QIM_OK);
                EXPECT_TRUE(dst.sameBytes(ref)) << w << "x" << h << " angle " << angle;
                EXPECT_TRUE(dst.outsideIntact()) << w << "x" << h << " angle " << angle;
            }
}

TEST(Rotate, NV21TurnsBothPlanesWithTheirOwnPitches) {
    std::mt19937 rng(11);
    const int sizes[][2] = {{2, 2}, {16, 16}, {18, 34}, {40, 22}};
    for (const auto &sz : sizes)
        for (int angle : kAngles) {
            const int w = sz[0], h = sz[1];
            const bool q = quarterAngle(angle);
            const int dw = q ? h : w, dh = q ? w : h;
            GuardedImage src = GuardedImage::semiPlanar(QIM_FMT_NV21, w, h, 1, 6, 3);
            src.randomBytes(rng);
            GuardedImage dst = GuardedImage::semiPlanar(QIM_FMT_NV21, dw, dh, 1, 2, 5), ref = dst;
            reference(ref, 0, src, 0, angle, 1, w, h, dw, 0, dh);
            reference(ref, 1, src, 1, angle, 2, w / 2, h / 2, dw / 2, 0, dh / 2);
            const int32_t r = angle == 180 ? qim_Rotate180_NV21(&dst.z, &src.z) : qim_Rotate90_NV21(&dst.z, &src.z, angle);
            ASSERT_EQ(r, QIM_OK);
            EXPECT_TRUE(dst.sameBytes(ref)) << w << "x" << h << " angle " << angle;
            EXPECT_TRUE(dst.outsideIntact());
        }
}

TEST(Rotate, BandWritesItsRowsOnly) {
    std::mt19937 rng(12);
    GuardedImage src = plane(QIM_FMT_GRAY, 20, 12, 1, 0);
    src.randomBytes(rng);
    GuardedImage dst = plane(QIM_FMT_GRAY, 12, 20, 1, 0);
    ASSERT_EQ(qimRotateGrayRestrictAngleRows(&dst.z, &src.z, 90, 2, 5), QIM_OK);
    for (int y = 0; y < 20; ++y) EXPECT_EQ(dst.rowTouched(0, y), y >= 2 && y < 5) << y;
    EXPECT_EQ(qimRotateGrayRestrictAngleRows(&dst.z, &src.z, 90, 5, 5), QIM_OK);  // empty band
    EXPECT_EQ(qimRotateGray90Rows(&dst.z, &src.z, 90, 0, 20), QIM_OK);
}

TEST(Rotate, Refusals) {
    GuardedImage g = plane(QIM_FMT_GRAY, 100, 50, 1, 0), g2 = plane(QIM_FMT_GRAY, 100, 50, 1, 0);
    GuardedImage t = plane(QIM_FMT_GRAY, 50, 100, 1, 0);
    GuardedImage other = plane(QIM_FMT_UV, 50, 100, 1, 0);
    GuardedImage bgr = plane(QIM_FMT_BGR888, 100, 50, 3, 0), bgrDst = plane(QIM_FMT_BGR888, 50, 100, 3, 0);
    GuardedImage nv = GuardedImage::semiPlanar(QIM_FMT_NV21, 16, 8, 1, 0, 0);
    GuardedImage nvDst = GuardedImage::semiPlanar(QIM_FMT_NV21, 8, 16, 1, 0, 0);
    ZImage noPlane = t.z;
    noPlane.data[0] = nullptr;
    ZImage shortPitch = t.z;
    shortPitch.stride[0] = 49;
    ZImage noChroma = nvDst.z;
    noChroma.data[1] = nullptr;
    struct Case {
        const char *what;
        int32_t got, want;
    } cases[] = {
        // Another format first, before every other test.
        {"format first", qimRotateGrayRestrictAngleRows(&other.z, &g.z, 45, -1, 900), QIM_ERR_MISMATCH},
        {"format 90", qim_Rotate90_GRAY(&other.z, &g.z, 90), QIM_ERR_MISMATCH},
        {"format 180", qim_Rotate180_GRAY(&other.z, &g.z), QIM_ERR_MISMATCH},
        {"format nv21", qim_Rotate90_NV21(&g.z, &nv.z, 90), QIM_ERR_MISMATCH},
        {"format bgr", qim_Rotate90_B8G8R8(&g.z, &bgr.z, 90), QIM_ERR_MISMATCH},
        {"format bgr 180", qim_Rotate180_B8G8R8(&g.z, &bgr.z), QIM_ERR_MISMATCH},
        {"angle 45", qimRotateGrayRestrictAngleRows(&t.z, &g.z, 45, 0, 10), QIM_ERR_PARAM},
        {"uv angle 45", qimRotateUVRestrictAngleRows(&t.z, &g.z, 45, 0, 10), QIM_ERR_PARAM},
        {"90 into same size", qimRotateGrayRestrictAngleRows(&g2.z, &g.z, 90, 0, 50), QIM_ERR_PARAM},
        {"180 into swapped", qimRotateGrayRestrictAngleRows(&t.z, &g.z, 180, 0, 100), QIM_ERR_PARAM},
        {"uv 90 same size", qimRotateUVRestrictAngleRows(&g2.z, &g.z, 90, 0, 50), QIM_ERR_PARAM},
        {"inverted band", qimRotateGrayRestrictAngleRows(&t.z, &g.z, 90, 5, 4), QIM_ERR_PARAM},
        {"negative start", qimRotateGrayRestrictAngleRows(&t.z, &g.z, 90, -1, 4), QIM_ERR_PARAM},
        {"end past rows", qimRotateGrayRestrictAngleRows(&t.z, &g.z, 90, 0, 101), QIM_ERR_PARAM},
        {"uv end past rows", qimRotateUVRestrictAngleRows(&t.z, &g.z, 90, 0, 101), QIM_ERR_PARAM},
        {"uv null", qimRotateUVRestrictAngleRows(nullptr, &g.z, 90, 0, 1), QIM_ERR_PARAM},
        {"null source", qimRotateGrayRestrictAngleRows(&t.z, nullptr, 90, 0, 1), QIM_ERR_PARAM},
        {"no plane", qimRotateGrayRestrictAngleRows(&noPlane, &g.z, 90, 0, 100), QIM_ERR_PARAM},
        {"short pitch", qimRotateGrayRestrictAngleRows(&shortPitch, &g.z, 90, 0, 100), QIM_ERR_PARAM},
        {"90 entry 180", qim_Rotate90_GRAY(&g2.z, &g.z, 180), QIM_ERR_PARAM},
        {"kernel 180", qimRotateGray90Rows(&g2.z, &g.z, 180, 0, 50), QIM_ERR_PARAM},
        {"bgr sizes", qim_Rotate90_B8G8R8(&bgr.z, &bgr.z, 90), QIM_ERR_PARAM},
        {"bgr 180 sizes", qim_Rotate180_B8G8R8(&bgrDst.z, &bgr.z), QIM_ERR_PARAM},
        {"nv21 no chroma", qim_Rotate90_NV21(&noChroma, &nv.z, 90), QIM_ERR_PARAM},
        {"nv21 angle", qim_Rotate90_NV21(&nvDst.z, &nv.z, 45), QIM_ERR_PARAM},
    };
    for (const Case &c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_TRUE(t.untouched() && g2.untouched() && other.untouched() && bgrDst.untouched() && nvDst.untouched());
}

// The quarter-turn entry takes no other angle: it says so rather than
// return success with nothing written, whatever the sizes.
TEST(Rotate, PackedQuarterEntryRefusesOtherAngles) {
    GuardedImage src = plane(QIM_FMT_BGR888, 9, 9, 3, 0), dst = plane(QIM_FMT_BGR888, 9, 9, 3, 0);
    GuardedImage wide = plane(QIM_FMT_BGR888, 12, 5, 3, 0), tall = plane(QIM_FMT_BGR888, 5, 12, 3, 0);
    std::mt19937 rng(13);
    src.randomBytes(rng);
    wide.randomBytes(rng);
    for (int angle : {180, -180, 45, 0, 360, -360, 450, 1, -1}) {
        EXPECT_EQ(qim_Rotate90_B8G8R8(&dst.z, &src.z, angle), QIM_ERR_UNSUPPORTED) << angle;
        EXPECT_EQ(qim_Rotate90_B8G8R8(&tall.z, &wide.z, angle), QIM_ERR_UNSUPPORTED) << angle;
    }
    EXPECT_TRUE(dst.untouched());
    EXPECT_TRUE(tall.untouched());
    // Another format is still found first.
    GuardedImage gray = plane(QIM_FMT_GRAY, 9, 9, 1, 0);
    EXPECT_EQ(qim_Rotate90_B8G8R8(&gray.z, &src.z, 45), QIM_ERR_MISMATCH);
}

TEST(Rotate, FailedLumaLeavesTheChromaUntouched) {
    GuardedImage src = GuardedImage::semiPlanar(QIM_FMT_NV21, 16, 8, 1, 0, 0);
    std::mt19937 rng(14);
    src.randomBytes(rng);
    GuardedImage dst = GuardedImage::semiPlanar(QIM_FMT_NV21, 8, 16, 1, 0, 0);
    dst.z.w = 9;  // Y sizes fail: nothing at all is written
    EXPECT_EQ(qim_Rotate90_NV21(&dst.z, &src.z, 90), QIM_ERR_PARAM);
    EXPECT_TRUE(dst.untouched());
}

}  // namespace
