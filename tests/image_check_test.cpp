// Size rule and validators of image records.
#include <gtest/gtest.h>

#include <vector>

#include "imgproc/qim_image.h"

namespace {

struct SizeCase {
    int32_t w, h;
    uint32_t fmt;
    int32_t padX, padY;
    int32_t size, alignedW, paddedH;
};

TEST(ImageGetSize, WorkedExamples) {
    const SizeCase cases[] = {
        {10, 4, QIM_FMT_NV21, 0, 0, 60, 10, 4},
        {10, 4, QIM_FMT_RGB888, 1, 1, 288, 16, 6},
        {3, 4, QIM_FMT_NV12, 0, 0, 0, 3, 4},
        {4, 3, QIM_FMT_NV12, 0, 0, 0, 4, 3},
        {4, 4, 37, 0, 0, 192, 4, 4},
        {4, 4, QIM_FMT_YUV444, 0, 0, 48, 4, 4},
        {8, 2, QIM_FMT_U16, 0, 0, 32, 8, 2},
        {2, 2, 39, 0, 0, 64, 2, 2},
        {6, 4, 999, 0, 0, 24, 6, 4},  // unknown codes count as 1 byte, factor 1
        {1, 1, QIM_FMT_GRAY, 0, 0, 1, 1, 1},
        // Extents below one pixel make no image, also when both are negative.
        {-4, -4, QIM_FMT_GRAY, 0, 0, 0, -4, -4},
        {0, 5, QIM_FMT_GRAY, 0, 0, 0, 0, 5},
        // Too large for a signed 32-bit size.
        {32760, 32760, QIM_FMT_S32C4, 0, 0, 0, 32760, 32760},
        {65536, 32768, QIM_FMT_GRAY, 0, 0, 0, 65536, 32768},
    };
    for (const auto &c : cases) {
        int32_t aw = -99, ph = -99, e = -99;
        float f = -1.f;
        EXPECT_EQ(qimImageGetSize(c.w, c.h, c.fmt, c.padX, c.padY, &aw, &ph, &e, &f), c.size)
            << c.w << "x" << c.h << " fmt " << c.fmt;
        EXPECT_EQ(aw, c.alignedW);
        EXPECT_EQ(ph, c.paddedH);
        EXPECT_NE(e, -99);
        EXPECT_GT(f, 0.f);
    }
}

TEST(ImageGetSize, ElementAndFactorByCode) {
    struct { uint32_t fmt; int32_t elem; float factor; } cases[] = {
        {1, 3, 1.f}, {4, 4, 1.f}, {8, 1, 1.5f}, {10, 2, 1.5f}, {17, 1, 1.5f}, {19, 1, 3.f},
        {20, 1, 1.5f}, {26, 8, 1.f}, {34, 1, 3.f}, {37, 4, 3.f}, {40, 4, 1.5f}, {45, 12, 1.f},
        {54, 6, 1.f}, {8193, 2, 1.5f}, {12289, 2, 1.f}, {16387, 8, 1.f}, {12, 1, 1.f},
    };
    for (const auto &c : cases) {
        int32_t aw, ph, e;
        float f;
        qimImageGetSize(4, 4, c.fmt, 0, 0, &aw, &ph, &e, &f);
        EXPECT_EQ(e, c.elem) << c.fmt;
        EXPECT_EQ(f, c.factor) << c.fmt;
    }
}

// Lays an image out by the size rule's group, as the constructors do.
ZImage layOut(uint32_t fmt, int32_t w, int32_t h, std::vector<uint8_t> &buf) {
    int32_t aw, ph, e;
    float f;
    int32_t size = qimImageGetSize(w, h, fmt, 0, 0, &aw, &ph, &e, &f);
    buf.assign(size > 0 ? size : 1, 0);
    ZImage img{};
    img.fmt = fmt;
    img.w = w;
    img.h = h;
    uint8_t *p = buf.data();
    switch (qim::formatInfo(fmt).check) {
    case qim::Layout::Single:
        img.data[0] = p;
        img.stride[0] = aw * e;
        break;
    case qim::Layout::Semi420:
        img.data[0] = p;
        img.data[1] = p + aw * e * ph;
        img.stride[0] = img.stride[1] = aw * e;
        break;
    case qim::Layout::Planar420:
        img.data[0] = p;
        img.stride[0] = aw * e;
        img.stride[1] = img.stride[2] = img.stride[0] / 2;
        img.data[1] = p + ph * img.stride[0];
        img.data[2] = img.data[1] + ph * img.stride[1] / 2;
        break;
    case qim::Layout::FullPlanar:
        for (int k = 0; k < 3; ++k) {
            img.data[k] = p + k * aw * ph;
            img.stride[k] = aw;
        }
        break;
    default:
        break;
    }
    return img;
}

TEST(ImageCheck, EveryCodeLaidOutBySizeRulePasses) {
    std::vector<uint32_t> codes;
    for (uint32_t c = 0; c <= 60; ++c) codes.push_back(c);
    for (uint32_t c : {8193u, 8194u, 12289u, 16387u, 70000u}) codes.push_back(c);
    for (uint32_t fmt : codes) {
        std::vector<uint8_t> buf;
        ZImage img = layOut(fmt, 6, 4, buf);
        EXPECT_EQ(qimImageCheck(&img), QIM_OK) << "fmt " << fmt;
        if (qim::formatInfo(fmt).check == qim::Layout::None) continue;
        // Taking the first plane away always fails.
        img.data[0] = nullptr;
        EXPECT_EQ(qimImageCheck(&img), QIM_ERR_PARAM) << "fmt " << fmt;
    }
}

TEST(ImageCheck, Refusals) {
    std::vector<uint8_t> buf(64 * 64 * 4);
    auto gray = [&](int32_t w, int32_t h, int32_t s) {
        ZImage i{};
        i.fmt = QIM_FMT_GRAY;
        i.w = w;
        i.h = h;
        i.stride[0] = s;
        i.data[0] = buf.data();
        return i;
    };
    EXPECT_EQ(qimImageCheck(nullptr), QIM_ERR_PARAM);
    ZImage g = gray(1, 1, 1);
    EXPECT_EQ(qimImageCheck(&g), QIM_OK);
    g = gray(1, 1, 0);
    EXPECT_EQ(qimImageCheck(&g), QIM_ERR_PARAM);
    g = gray(32760, 1, 32760);
    EXPECT_EQ(qimImageCheck(&g), QIM_OK);
    g = gray(32761, 1, 32761);
    EXPECT_EQ(qimImageCheck(&g), QIM_ERR_PARAM);
    g = gray(1, 32761, 1);
    EXPECT_EQ(qimImageCheck(&g), QIM_ERR_PARAM);
    g = gray(0, 4, 4);
    EXPECT_EQ(qimImageCheck(&g), QIM_ERR_PARAM);
    g = gray(4, 0, 4);
    EXPECT_EQ(qimImageCheck(&g), QIM_ERR_PARAM);
    g = gray(-4, -4, 4);
    EXPECT_EQ(qimImageCheck(&g), QIM_ERR_PARAM);

    std::vector<uint8_t> b2;
    ZImage nv21 = layOut(QIM_FMT_NV21, 8, 4, b2);
    nv21.w = 7;  // odd width fails even with wide strides
    EXPECT_EQ(qimImageCheck(&nv21), QIM_ERR_PARAM);
    nv21.w = 8;
    nv21.h = 3;
    EXPECT_EQ(qimImageCheck(&nv21), QIM_ERR_PARAM);
    nv21.h = 4;
    nv21.stride[1] = 7;
    EXPECT_EQ(qimImageCheck(&nv21), QIM_ERR_PARAM);

    ZImage nv12 = layOut(QIM_FMT_NV12, 8, 4, b2);
    nv12.data[1] = nullptr;
    EXPECT_EQ(qimImageCheck(&nv12), QIM_ERR_PARAM);

    std::vector<uint8_t> b3;
    ZImage i420 = layOut(QIM_FMT_I420, 8, 4, b3);
    EXPECT_EQ(qimImageCheck(&i420), QIM_OK);
    i420.stride[1] = 8 / 2 - 1;
    EXPECT_EQ(qimImageCheck(&i420), QIM_ERR_PARAM);
    i420.stride[1] = 4;
    i420.data[2] = nullptr;
    EXPECT_EQ(qimImageCheck(&i420), QIM_ERR_PARAM);

    std::vector<uint8_t> b4;
    ZImage yuv = layOut(QIM_FMT_YUV444, 5, 3, b4);
    EXPECT_EQ(qimImageCheck(&yuv), QIM_OK);
    yuv.stride[2] = 4;
    EXPECT_EQ(qimImageCheck(&yuv), QIM_ERR_PARAM);

    // Codes without plane tests pass with null planes once the sizes pass.
    for (uint32_t fmt : {3u, 37u, 50u, 54u, 12289u}) {
        ZImage n{};
        n.fmt = fmt;
        n.w = 5;
        n.h = 5;
        EXPECT_EQ(qimImageCheck(&n), QIM_OK) << fmt;
        n.w = 0;
        EXPECT_EQ(qimImageCheck(&n), QIM_ERR_PARAM) << fmt;
    }
}

// Planes of multi-byte samples start at, and step by, whole samples: the
// size of one channel sample, not of the pixel. Byte formats, formats whose
// channel layout is not known and codes without plane tests have no rule.
TEST(ImageCheck, WideSamplesNeedAlignedPlanes) {
    struct Case {
        uint32_t fmt;
        int plane;
        int32_t addr, pitch;
        int32_t ret;
    } cases[] = {
        {QIM_FMT_U16, 0, 1, 0, 3},    {QIM_FMT_U16, 0, 0, 1, 3},     {QIM_FMT_U16, 0, 2, 2, 0},
        {QIM_FMT_S16, 0, 1, 0, 3},    {QIM_FMT_S16, 0, 0, 3, 3},     {QIM_FMT_S16, 0, 4, 6, 0},
        {QIM_FMT_S32, 0, 2, 0, 3},    {QIM_FMT_S32, 0, 0, 2, 3},     {QIM_FMT_S32, 0, 4, 4, 0},
        {QIM_FMT_U32, 0, 1, 0, 3},    {QIM_FMT_U32, 0, 0, 6, 3},     {QIM_FMT_U32, 0, 8, 12, 0},
        {QIM_FMT_F32, 0, 2, 0, 3},    {QIM_FMT_F32, 0, 0, 1, 3},     {QIM_FMT_F32, 0, 4, 4, 0},
        {26, 0, 4, 0, 3},             {26, 0, 0, 4, 3},              {26, 0, 8, 8, 0},
        {QIM_FMT_U64, 0, 4, 0, 3},    {QIM_FMT_U64, 0, 0, 2, 3},     {QIM_FMT_U64, 0, 16, 8, 0},
        {QIM_FMT_S32C3, 0, 0, 2, 3},  {QIM_FMT_S32C3, 0, 4, 4, 0},   {QIM_FMT_S32C4, 0, 2, 0, 3},
        {QIM_FMT_S32C4, 0, 4, 4, 0},  {QIM_FMT_UV16, 0, 1, 0, 3},    {QIM_FMT_UV16, 0, 2, 2, 0},
        {52, 0, 0, 1, 3},             {53, 0, 2, 2, 0},              {16387, 0, 1, 0, 3},
        {16387, 0, 2, 6, 0},          {10, 1, 1, 0, 3},              {11, 1, 0, 1, 3},
        {8193, 0, 1, 0, 3},           {8194, 1, 0, 3, 3},            {8194, 1, 2, 2, 0},
        {40, 1, 2, 0, 3},             {40, 0, 0, 2, 3},              {40, 1, 4, 4, 0},
        // One byte a sample: any address and pitch.
        {QIM_FMT_GRAY, 0, 1, 1, 0},   {QIM_FMT_RGB888, 0, 1, 1, 0},  {QIM_FMT_BGR888, 0, 3, 1, 0},
        {4, 0, 1, 1, 0},              {6, 0, 2, 1, 0},               {QIM_FMT_RGBA8888, 0, 1, 3, 0},
        {QIM_FMT_NV21, 1, 1, 1, 0},   {QIM_FMT_NV12, 0, 1, 1, 0},    {QIM_FMT_I420, 2, 1, 1, 0},
        {QIM_FMT_YUV444, 1, 1, 1, 0}, {QIM_FMT_UV, 0, 1, 1, 0},      {QIM_FMT_YUYV, 0, 1, 1, 0},
        {QIM_FMT_HSV888, 0, 1, 1, 0}, {QIM_FMT_HSV, 2, 1, 1, 0},     {36, 0, 1, 1, 0},
        {42, 0, 1, 1, 0},             {45, 0, 1, 1, 0},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> buf;
        ZImage img = layOut(c.fmt, 6, 4, buf);
        ASSERT_EQ(qimImageCheck(&img), QIM_OK) << c.fmt;
        img.data[c.plane] += c.addr;
        img.stride[c.plane] += c.pitch;
        EXPECT_EQ(qimImageCheck(&img), c.ret)
            << "fmt " << c.fmt << " plane " << c.plane << " +" << c.addr << " pitch +" << c.pitch;
        // The layout alone (pitches, planes, sizes) still holds.
        EXPECT_EQ(qimImageCheckLayout(&img), QIM_OK) << c.fmt;
    }
    // Codes without plane tests keep passing whatever their planes hold.
    uint8_t any[64];
    for (uint32_t fmt : {3u, 37u, 54u, 55u, 12289u}) {
        ZImage n{};
        n.fmt = fmt;
        n.w = 5;
        n.h = 5;
        n.data[0] = any + 1;
        n.stride[0] = 31;
        EXPECT_EQ(qimImageCheck(&n), QIM_OK) << fmt;
    }
    // The layout check refuses what the layout rules refuse.
    std::vector<uint8_t> buf;
    ZImage u16 = layOut(QIM_FMT_U16, 6, 4, buf);
    u16.data[0] += 1;
    u16.stride[0] = 11;
    EXPECT_EQ(qimImageCheckLayout(&u16), QIM_ERR_PARAM);
    EXPECT_EQ(qimImageCheckLayout(nullptr), QIM_ERR_PARAM);
}

TEST(ImageCheck, LeavesRecordUntouched) {
    std::vector<uint8_t> buf;
    ZImage img = layOut(QIM_FMT_NV21, 8, 4, buf);
    img.w = 7;
    ZImage before = img;
    qimImageCheck(&img);
    EXPECT_EQ(0, memcmp(&before, &img, sizeof img));
}

TEST(CheckRowRange, Bands) {
    struct { int32_t h, start, end, ret; } cases[] = {
        {100, 0, 100, 0}, {100, 0, 101, 3}, {100, 5, 5, 3}, {100, -1, 10, 3}, {32761, 0, 32761, 3},
        {100, 99, 100, 0}, {100, 6, 5, 3}, {100, 0, -1, 3}, {32760, 0, 32760, 0}, {0, 0, 0, 3},
    };
    for (const auto &c : cases)
        EXPECT_EQ(qimCheckRowRange(c.h, c.start, c.end), c.ret) << c.h << " [" << c.start << "," << c.end << ")";
}

TEST(ImageRecord, Layout) {
    static_assert(sizeof(ZImage) == 64, "ZImage is 64 bytes");
    EXPECT_EQ(offsetof(ZImage, fmt), 0u);
    EXPECT_EQ(offsetof(ZImage, w), 4u);
    EXPECT_EQ(offsetof(ZImage, h), 8u);
    EXPECT_EQ(offsetof(ZImage, data), 16u);
    EXPECT_EQ(offsetof(ZImage, stride), 48u);
}

}  // namespace
