// Resize entry points: which road each request takes, what it returns, what
// it writes and what it logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "imgproc/qim_image.h"
#include "imgproc/qim_resize_job.h"
#include "qimBase/qim_resize_kernels.h"
#include "support/log_capture.h"
#include "zentu/qim_image_create.h"
#include "zentu/qim_resize.h"

namespace {

constexpr uint8_t kGuard = 0x5A;

// An image laid out by the constructor, filled with noise (source) or with
// the guard byte (destination).
struct Img {
    ZImage img{};
    Img(int32_t w, int32_t h, uint32_t fmt, bool noise, uint32_t seed = 1) {
        img = qimImageCreate(w, h, fmt);
        int32_t aw, ph, e;
        float f;
        size = qimImageGetSize(w, h, fmt, 0, 0, &aw, &ph, &e, &f);
        if (!img.data[0]) return;
        std::mt19937 rng(seed);
        for (int32_t i = 0; i < size; ++i) img.data[0][i] = noise ? static_cast<uint8_t>(rng()) : kGuard;
    }
    ~Img() { qimImageFree(&img); }
    Img(const Img &) = delete;
    Img &operator=(const Img &) = delete;
    bool untouched() const {
        for (int32_t i = 0; i < size; ++i)
            if (img.data[0][i] != kGuard) return false;
        return true;
    }
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(img.data[0], img.data[0] + size); }
    int32_t size = 0;
};

struct FirstGenCase {
    uint32_t srcFmt, dstFmt;
    int32_t sw, sh, dw, dh, mode;
    int32_t ret;
    bool written;
    bool unsupportedLine;
};

TEST(ResizeEntry, FirstGenerationRoads) {
    const FirstGenCase cases[] = {
        // same formats
        {QIM_FMT_GRAY, QIM_FMT_GRAY, 64, 48, 40, 30, 2, 0, true, false},
        {QIM_FMT_NV21, QIM_FMT_NV21, 64, 48, 40, 30, 2, 0, true, false},
        {QIM_FMT_GRAY, QIM_FMT_GRAY, 64, 48, 40, 30, 3, 4, false, true},
        {QIM_FMT_NV21, QIM_FMT_NV21, 64, 48, 40, 30, 5, 4, false, true},
        {QIM_FMT_NV12, QIM_FMT_NV12, 64, 48, 40, 30, 2, 4, false, false},
        {QIM_FMT_RGB888, QIM_FMT_RGB888, 64, 48, 40, 30, 2, 4, false, false},
        // GRAY / Y pairs run the gray core on plane 0
        {QIM_FMT_NV12, QIM_FMT_GRAY, 64, 48, 40, 30, 2, 0, true, false},
        {QIM_FMT_GRAY, QIM_FMT_NV21, 64, 48, 40, 30, 2, 0, true, false},
        {QIM_FMT_GRAY, QIM_FMT_NV21, 64, 48, 40, 30, 4, 4, false, true},
        // YUV or GRAY sources with other destinations: 0, nothing written
        {QIM_FMT_NV12, QIM_FMT_BGR888, 64, 48, 40, 30, 2, 0, false, false},
        {QIM_FMT_GRAY, QIM_FMT_U16, 64, 48, 40, 30, 2, 0, false, false},
        // any other source
        {QIM_FMT_RGB888, QIM_FMT_GRAY, 64, 48, 40, 30, 2, 4, false, true},
        // size limits
        {QIM_FMT_GRAY, QIM_FMT_GRAY, 64, 48, 16, 30, 2, 3, false, false},
        {QIM_FMT_GRAY, QIM_FMT_GRAY, 64, 48, 40, 2, 2, 3, false, false},
        {QIM_FMT_GRAY, QIM_FMT_GRAY, 16, 48, 40, 30, 2, 3, false, false},
        {QIM_FMT_GRAY, QIM_FMT_GRAY, 64, 2, 40, 30, 2, 3, false, false},
        // equal sizes copy, whatever the limits; the copy refuses formats
        {QIM_FMT_GRAY, QIM_FMT_GRAY, 16, 2, 16, 2, 2, 0, true, false},
        {QIM_FMT_RGBA8888, QIM_FMT_RGBA8888, 40, 30, 40, 30, 2, 4, false, false},
        {QIM_FMT_GRAY, QIM_FMT_U16, 40, 30, 40, 30, 2, 3, false, false},
    };
    for (const auto &c : cases) {
        Img s(c.sw, c.sh, c.srcFmt, true), d(c.dw, c.dh, c.dstFmt, false);
        ztest::LogCapture log;
        testing::internal::CaptureStdout();
        const int32_t ret = qimResize(&s.img, &d.img, c.mode);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ret, c.ret) << c.srcFmt << "->" << c.dstFmt << " mode " << c.mode;
        EXPECT_EQ(!d.untouched(), c.written) << c.srcFmt << "->" << c.dstFmt << " mode " << c.mode;
        EXPECT_EQ(out.find("unsupported mode\n") != std::string::npos, c.unsupportedLine)
            << c.srcFmt << "->" << c.dstFmt;
        EXPECT_TRUE(log.lines().empty());  // nothing on the platform log
    }
}

TEST(ResizeEntry, GrayRoadIsTheCoreAndBandsTile) {
    Img s(100, 75, QIM_FMT_GRAY, true, 3), a(400, 300, QIM_FMT_GRAY, false), b(400, 300, QIM_FMT_GRAY, false);
    ASSERT_EQ(qimResize(&s.img, &a.img, 2), 0);
    ASSERT_EQ(qimResizeBilinearGrayRows(nullptr, &s.img, &b.img, 0, 300), 0);
    EXPECT_EQ(a.bytes(), b.bytes());
    Img c(400, 300, QIM_FMT_GRAY, false);
    for (int y = 0; y < 300; y += 34) ASSERT_EQ(qimResizeRows(&s.img, &c.img, 2, y, std::min(300, y + 34)), 0);
    EXPECT_EQ(a.bytes(), c.bytes());
    // The NV21 road.
    Img n(64, 48, QIM_FMT_NV21, true, 4), m(200, 150, QIM_FMT_NV21, false), k(200, 150, QIM_FMT_NV21, false);
    ASSERT_EQ(qimResize(&n.img, &m.img, 2), 0);
    ASSERT_EQ(qimResizeBilinearNV21Rows(nullptr, &n.img, &k.img, 0, 150), 0);
    EXPECT_EQ(m.bytes(), k.bytes());
}

TEST(ResizeEntry, RowsRefusals) {
    Img s(64, 48, QIM_FMT_GRAY, true), d(40, 30, QIM_FMT_GRAY, false);
    const struct { int32_t start, end; } bad[] = {{5, 5}, {6, 5}, {-1, 4}, {0, 31}};
    for (auto &b : bad) EXPECT_EQ(qimResizeRows(&s.img, &d.img, 2, b.start, b.end), QIM_ERR_PARAM);
    EXPECT_EQ(qimResizeRows(nullptr, &d.img, 2, 0, 30), QIM_ERR_PARAM);
    EXPECT_EQ(qimResize(&s.img, nullptr, 2), QIM_ERR_PARAM);
    // A two-row destination passes qimResizeRows' limits but not qimResize's.
    Img t(40, 2, QIM_FMT_GRAY, false);
    EXPECT_EQ(qimResizeRows(&s.img, &t.img, 2, 0, 2), QIM_OK);
    EXPECT_EQ(qimResize(&s.img, &t.img, 2), QIM_ERR_PARAM);
    // Equal sizes 16 wide: qimResize copies, qimResizeRows refuses.
    Img u(16, 8, QIM_FMT_GRAY, true), v(16, 8, QIM_FMT_GRAY, false);
    EXPECT_EQ(qimResizeRows(&u.img, &v.img, 2, 0, 8), QIM_ERR_PARAM);
    EXPECT_EQ(qimResize(&u.img, &v.img, 2), QIM_OK);
    EXPECT_EQ(u.bytes(), v.bytes());
    EXPECT_TRUE(d.untouched());
}

TEST(ResizeEntry, StructuralChecksOfTheSilentEntries) {
    Img s(64, 48, QIM_FMT_NV21, true), d(40, 30, QIM_FMT_NV21, false);
    ZImage noChroma = s.img;
    noChroma.data[1] = nullptr;
    EXPECT_EQ(qimResize(&noChroma, &d.img, 2), QIM_ERR_PARAM);
    EXPECT_EQ(qimResizeRows(&noChroma, &d.img, 2, 0, 30), QIM_ERR_PARAM);
    ZImage shortStride = d.img;
    shortStride.stride[1] = 39;
    EXPECT_EQ(qimResize(&s.img, &shortStride, 2), QIM_ERR_PARAM);
    EXPECT_TRUE(d.untouched());
    // Three 16-bit channels: the plane must be there and wide enough.
    std::vector<uint8_t> buf(64 * 48 * 6);
    ZImage c{};
    c.fmt = 54; c.w = 64; c.h = 48; c.stride[0] = 64 * 6 - 1; c.data[0] = buf.data();
    ZImage e = c;
    e.w = 40; e.h = 30;
    EXPECT_EQ(qimResize(&c, &e, 2), QIM_ERR_PARAM);
}

TEST(ResizeEntry, SameSizeCopyBandRounding) {
    Img s(8, 4, QIM_FMT_GRAY, true);
    {
        Img d(8, 4, QIM_FMT_GRAY, false);
        ASSERT_EQ(qimImageCopySameSize(&d.img, &s.img, 1, 4), 0);  // rows 2 and 3
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(d.img.data[0][y * 8 + x], y >= 2 ? s.img.data[0][y * 8 + x] : kGuard) << y;
    }
    {
        Img d(8, 4, QIM_FMT_GRAY, false);
        ASSERT_EQ(qimImageCopySameSize(&d.img, &s.img, 0, 3), 0);  // rows 0 to 3
        EXPECT_EQ(d.bytes(), s.bytes());
    }
    {
        Img n(8, 4, QIM_FMT_NV21, true), m(8, 4, QIM_FMT_NV21, false);
        ASSERT_EQ(qimImageCopySameSize(&m.img, &n.img, 2, 4), 0);  // Y rows 2, 3 and VU row 1
        const auto a = n.bytes(), b = m.bytes();
        for (int i = 0; i < 48; ++i) {
            const bool copied = (i >= 16 && i < 32) || (i >= 40);
            EXPECT_EQ(b[i], copied ? a[i] : kGuard) << i;
        }
    }
    Img d(8, 4, QIM_FMT_GRAY, false);
    EXPECT_EQ(qimImageCopySameSize(&d.img, &s.img, -2, 2), QIM_ERR_PARAM);
    EXPECT_EQ(qimImageCopySameSize(&d.img, &s.img, 0, 5), QIM_ERR_PARAM);
    EXPECT_TRUE(d.untouched());
}

}  // namespace
