// Image copy: whole images, row bands of 4:2:0 images, strides and refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imgproc/qim_image.h"
#include "support/log_capture.h"
#include "zentu/qim_image_create.h"

namespace {

// Plane bytes of an image made by the constructors: (rows, bytes per row).
struct PlaneExtent {
    int rows, bytes;
};

std::vector<PlaneExtent> extents(const ZImage &img) {
    const auto &info = qim::formatInfo(img.fmt);
    const int row = img.w * info.elem;
    switch (info.createV1) {
    case qim::Layout::Semi420: return {{img.h, row}, {img.h / 2, row}};
    case qim::Layout::FullPlanar: return {{img.h, img.w}, {img.h, img.w}, {img.h, img.w}};
    default: return {{img.h, row}};
    }
}

void pattern(ZImage &img, uint8_t seed) {
    auto ext = extents(img);
    for (size_t p = 0; p < ext.size(); ++p)
        for (int r = 0; r < ext[p].rows; ++r)
            for (int x = 0; x < ext[p].bytes; ++x)
                img.data[p][r * img.stride[p] + x] = static_cast<uint8_t>(seed + 31 * p + 7 * r + x);
}

bool rowEqual(const ZImage &a, const ZImage &b, int p, int r, int bytes) {
    return memcmp(a.data[p] + r * a.stride[p], b.data[p] + r * b.stride[p], bytes) == 0;
}

struct ImagePair {
    ZImage src, dst;
    ImagePair(int w, int h, uint32_t fmt) {
        src = qimImageCreateV1(w, h, fmt, 0, 0, nullptr, nullptr, 0);
        dst = qimImageCreateV1(w, h, fmt, 0, 0, nullptr, nullptr, 0);
        pattern(src, 1);
        pattern(dst, 100);
    }
    ~ImagePair() {
        qimImageFree(&src);
        qimImageFree(&dst);
    }
};

TEST(ImageCopy, WholeImagesOfEveryCopiedFormat) {
    const uint32_t codes[] = {1, 2, 9, 18, 19, 21, 22, 23, 24, 25, 26, 33, 35, 41, 52, 53};
    for (uint32_t fmt : codes) {
        ImagePair img(6, 4, fmt);
        ASSERT_NE(img.src.data[0], nullptr) << fmt;
        EXPECT_EQ(qimImageCopy(&img.dst, &img.src), QIM_OK) << fmt;
        auto ext = extents(img.src);
        for (size_t p = 0; p < ext.size(); ++p)
            for (int r = 0; r < ext[p].rows; ++r)
                EXPECT_TRUE(rowEqual(img.dst, img.src, static_cast<int>(p), r, ext[p].bytes)) << fmt;
    }
}

TEST(ImageCopy, Nv21BandGrowsToEvenRows) {
    ImagePair img(4, 8, QIM_FMT_NV21);
    ZImage before = qimImageCreate(4, 8, QIM_FMT_NV21);
    memcpy(before.data[0], img.dst.data[0], 48);
    EXPECT_EQ(qimImageCopyRows(&img.dst, &img.src, 1, 3), QIM_OK);
    for (int r = 0; r < 8; ++r) {
        const bool copied = r == 2 || r == 3;
        EXPECT_TRUE(rowEqual(img.dst, copied ? img.src : before, 0, r, 4)) << r;
    }
    for (int r = 0; r < 4; ++r) EXPECT_TRUE(rowEqual(img.dst, r == 1 ? img.src : before, 1, r, 4)) << r;
    qimImageFree(&before);
}

TEST(ImageCopy, BandsMakeTheWholeCopy) {
    ImagePair img(6, 10, QIM_FMT_NV21);
    ZImage whole = qimImageCreate(6, 10, QIM_FMT_NV21);
    ASSERT_EQ(qimImageCopy(&whole, &img.src), QIM_OK);
    for (int cut : {2, 4, 6}) {
        pattern(img.dst, 9);
        ASSERT_EQ(qimImageCopyRows(&img.dst, &img.src, 0, cut), QIM_OK);
        ASSERT_EQ(qimImageCopyRows(&img.dst, &img.src, cut, 10), QIM_OK);
        EXPECT_EQ(memcmp(img.dst.data[0], whole.data[0], 90), 0) << cut;
    }
    qimImageFree(&whole);
}

TEST(ImageCopy, PaddedStridesCopyOnlyTheRowBytes) {
    const int w = 5, h = 3, stride = 8;
    std::vector<uint8_t> src(3 * h * stride), dst(3 * h * stride, 0xee);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i);
    ZImage s, d;
    memset(&s, 0, sizeof s);
    s.fmt = QIM_FMT_YUV444;
    s.w = w;
    s.h = h;
    for (int p = 0; p < 3; ++p) {
        s.data[p] = src.data() + p * h * stride;
        s.stride[p] = stride;
    }
    d = s;
    for (int p = 0; p < 3; ++p) d.data[p] = dst.data() + p * h * stride;
    EXPECT_EQ(qimImageCopy(&d, &s), QIM_OK);
    for (size_t i = 0; i < dst.size(); ++i)
        EXPECT_EQ(dst[i], static_cast<int>(i % stride) < w ? src[i] : 0xee) << i;
}

TEST(ImageCopy, Refusals) {
    ImagePair nv21(4, 8, QIM_FMT_NV21);
    ImagePair gray(4, 8, QIM_FMT_GRAY);
    ZImage narrow = qimImageCreate(2, 8, QIM_FMT_GRAY);
    ZImage noData = gray.dst;
    noData.data[0] = nullptr;
    ZImage shortStride = gray.dst;
    shortStride.stride[0] = 3;
    ZImage noChroma = nv21.dst;
    noChroma.data[1] = nullptr;
    struct Case {
        ZImage *dst;
        const ZImage *src;
        int start, end;
    };
    const Case cases[] = {
        {&nv21.dst, &nv21.src, 0, 9},  {&nv21.dst, &nv21.src, -1, 4}, {&gray.dst, &gray.src, -2, 1},
        {nullptr, &gray.src, 0, 8},    {&gray.dst, nullptr, 0, 8},    {&noData, &gray.src, 0, 8},
        {&gray.dst, &noData, 0, 8},    {&narrow, &gray.src, 0, 8},    {&gray.dst, &nv21.src, 0, 8},
        {&shortStride, &gray.src, 0, 8}, {&gray.dst, &shortStride, 0, 8}, {&noChroma, &nv21.src, 0, 8},
    };
    ztest::LogCapture log;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(qimImageCopyRows(cases[i].dst, cases[i].src, cases[i].start, cases[i].end), QIM_ERR_PARAM) << i;
    EXPECT_EQ(qimImageCopy(nullptr, &gray.src), QIM_ERR_PARAM);
    EXPECT_TRUE(log.lines().empty());
    qimImageFree(&narrow);
}

TEST(ImageCopy, UnsupportedFormatIsLoggedOnce) {
    ImagePair nv12(4, 4, QIM_FMT_NV12);
    ztest::LogCapture log;
    EXPECT_EQ(qimImageCopy(&nv12.dst, &nv12.src), QIM_ERR_UNSUPPORTED);
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "././../../src/imgproc/qim_copy.cpp 128 ret=4\n");
    EXPECT_EQ(lines[0].tag, "ZQB_LOG_DBG");
    EXPECT_EQ(lines[0].prio, 6);
}

}  // namespace
