// Image constructors and frees: plane layouts, borders, caller buffers, pool
// buffers, refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imgproc/qim_image.h"
#include "support/log_capture.h"
#include "zentu/qim_image_create.h"

namespace {

bool noPlanes(const ZImage &img) {
    for (int p = 0; p < 4; ++p)
        if (img.data[p] || img.stride[p]) return false;
    return true;
}

bool allZero(const ZImage &img) { return img.fmt == 0 && img.w == 0 && img.h == 0 && noPlanes(img); }

// User length of a guarded-heap or pool block.
int32_t blockLen(const void *p) {
    int32_t n;
    memcpy(&n, static_cast<const uint8_t *>(p) - 32, 4);
    return n;
}

struct LayoutCase {
    int32_t w, h;
    uint32_t fmt;
    int32_t stride[3];
    int64_t off1, off2;  // plane offsets from data[0]; -1: no plane
    int32_t size;
};

TEST(ImageCreate, PlaneLayouts) {
    const LayoutCase cases[] = {
        {4, 2, QIM_FMT_NV21, {4, 4, 0}, 8, -1, 12},
        {4, 4, QIM_FMT_I420, {4, 2, 2}, 16, 20, 24},
        {6, 2, QIM_FMT_YV12, {6, 3, 3}, 12, 15, 18},
        {2, 2, 10, {4, 4, 0}, 8, -1, 12},
        {3, 2, QIM_FMT_RGB888, {9, 0, 0}, -1, -1, 18},
        {3, 1, 7, {12, 0, 0}, -1, -1, 12},
        {2, 2, QIM_FMT_U16, {4, 0, 0}, -1, -1, 8},
        {2, 1, 26, {16, 0, 0}, -1, -1, 16},
        {1, 1, 16387, {8, 0, 0}, -1, -1, 8},
        {4, 2, QIM_FMT_YUV444, {4, 4, 4}, 8, 16, 24},
        {4, 3, 50, {4, 4, 0}, 12, -1, 24},
    };
    for (const auto &c : cases) {
        ZImage img = qimImageCreate(c.w, c.h, c.fmt);
        ASSERT_NE(img.data[0], nullptr) << c.fmt;
        EXPECT_EQ(img.fmt, c.fmt);
        EXPECT_EQ(img.w, c.w);
        EXPECT_EQ(img.h, c.h);
        for (int p = 0; p < 3; ++p) EXPECT_EQ(img.stride[p], c.stride[p]) << c.fmt << " plane " << p;
        EXPECT_EQ(img.data[1] ? img.data[1] - img.data[0] : -1, c.off1) << c.fmt;
        EXPECT_EQ(img.data[2] ? img.data[2] - img.data[0] : -1, c.off2) << c.fmt;
        EXPECT_EQ(img.data[3], nullptr);
        EXPECT_EQ(img.stride[3], 0);
        EXPECT_EQ(blockLen(img.data[0]), c.size) << c.fmt;
        EXPECT_EQ(qimImageFree(&img), QIM_OK);
    }
}

TEST(ImageCreate, ImagesThatCannotBeMade) {
    struct Case {
        int32_t w, h;
        uint32_t fmt;
        bool keepsSize;  // fmt, w, h without planes; else the all-zero record
    };
    const Case cases[] = {
        {5, 2, QIM_FMT_NV21, true}, {4, 3, QIM_FMT_I420, true}, {3, 2, 50, true}, {2, 3, 11, true},
        {4, 4, 12, false},          {4, 4, 36, false},          {4, 4, 3, false},  {0, 2, QIM_FMT_GRAY, false},
        {2, -2, QIM_FMT_GRAY, false}, {-4, -2, QIM_FMT_NV21, false}, {-3, 2, QIM_FMT_GRAY, false},
        {32768, 32768, 26, false},  // 8 GiB does not fit a 32-bit size
    };
    for (const auto &c : cases) {
        ZImage img = qimImageCreate(c.w, c.h, c.fmt);
        if (c.keepsSize) {
            EXPECT_EQ(img.fmt, c.fmt);
            EXPECT_EQ(img.w, c.w);
            EXPECT_EQ(img.h, c.h);
            EXPECT_TRUE(noPlanes(img)) << c.fmt;
        } else {
            EXPECT_TRUE(allZero(img)) << c.w << "x" << c.h << " fmt " << c.fmt;
        }
        EXPECT_EQ(qimImageFree(&img), QIM_ERR_PARAM);
    }
}

// Every code both constructors know gets the same layout without a border.
TEST(ImageCreate, CreateAndCreateV1AgreeWithoutBorder) {
    std::vector<uint32_t> codes;
    for (uint32_t f = 0; f <= 60; ++f) codes.push_back(f);
    codes.insert(codes.end(), {8193, 8194, 12289, 16387});
    int compared = 0;
    for (uint32_t fmt : codes) {
        const auto &info = qim::formatInfo(fmt);
        if (info.create == qim::Layout::None || info.createV1 == qim::Layout::None) continue;
        ZImage a = qimImageCreate(4, 6, fmt);
        ZImage b = qimImageCreateV1(4, 6, fmt, 0, 0, nullptr, nullptr, 0);
        ASSERT_NE(a.data[0], nullptr) << fmt;
        ASSERT_NE(b.data[0], nullptr) << fmt;
        for (int p = 0; p < 4; ++p) {
            EXPECT_EQ(a.stride[p], b.stride[p]) << fmt;
            EXPECT_EQ(a.data[p] ? a.data[p] - a.data[0] : -1, b.data[p] ? b.data[p] - b.data[0] : -1) << fmt;
        }
        EXPECT_EQ(blockLen(a.data[0]), blockLen(b.data[0])) << fmt;
        qimImageFree(&a);
        qimImageFree(&b);
        ++compared;
    }
    EXPECT_EQ(compared, 26);
}

TEST(ImageCreateV1, BorderedGrayAndItsOuterRecord) {
    ZImage outer;
    memset(&outer, 0xee, sizeof outer);
    ZImage img = qimImageCreateV1(4, 2, QIM_FMT_GRAY, 1, 1, &outer, nullptr, 0);
    ASSERT_NE(img.data[0], nullptr);
    EXPECT_EQ(img.w, 4);
    EXPECT_EQ(img.h, 2);
    EXPECT_EQ(img.stride[0], 8);
    EXPECT_EQ(img.data[0], outer.data[0] + 9);
    EXPECT_EQ(blockLen(outer.data[0]), 32);
    EXPECT_EQ(outer.fmt, QIM_FMT_GRAY);
    EXPECT_EQ(outer.w, 6);
    EXPECT_EQ(outer.h, 4);
    EXPECT_EQ(outer.stride[0], 8);
    EXPECT_EQ(outer.data[1], nullptr);
    EXPECT_EQ(qimImageFree(&outer), QIM_OK);
}

// Writes every pixel of every plane through the record: a layout that
// reached past its buffer would break the buffer's tail tag.
void fillPlanes(const ZImage &img) {
    const auto &info = qim::formatInfo(img.fmt);
    const int32_t row = img.w * info.elem;
    auto fill = [](uint8_t *base, int32_t stride, int rows, int32_t bytes) {
        for (int r = 0; r < rows; ++r) memset(base + static_cast<int64_t>(r) * stride, 0x33, bytes);
    };
    fill(img.data[0], img.stride[0], img.h, info.createV1 == qim::Layout::FullPlanar ? img.w : row);
    switch (info.createV1) {
    case qim::Layout::Semi420:
        fill(img.data[1], img.stride[1], img.h / 2, row);
        break;
    case qim::Layout::Planar420:
        fill(img.data[1], img.stride[1], img.h / 2, row / 2);
        fill(img.data[2], img.stride[2], img.h / 2, row / 2);
        break;
    case qim::Layout::FullPlanar:
        fill(img.data[1], img.stride[1], img.h, img.w);
        fill(img.data[2], img.stride[2], img.h, img.w);
        break;
    default:
        break;
    }
}

TEST(ImageCreateV1, BorderedImagesStayInsideTheirBuffers) {
    const uint32_t codes[] = {QIM_FMT_GRAY, QIM_FMT_RGB888, 7,  QIM_FMT_NV21, QIM_FMT_NV12, 10,  40,
                              QIM_FMT_I420, QIM_FMT_YV12,   19, QIM_FMT_RGB444, QIM_FMT_S32C4, 41, 54, 8193};
    const int32_t pads[][2] = {{0, 0}, {1, 1}, {3, 2}, {5, 3}, {0, 4}, {8, 0}};
    for (uint32_t fmt : codes)
        for (const auto &pad : pads) {
            ZImage outer;
            ZImage img = qimImageCreateV1(6, 4, fmt, pad[0], pad[1], &outer, nullptr, 0);
            ASSERT_NE(img.data[0], nullptr) << fmt;
            const auto &info = qim::formatInfo(fmt);
            EXPECT_EQ(img.data[0] - outer.data[0],
                      info.elem * pad[0] + static_cast<int64_t>(img.stride[0]) * pad[1]);
            EXPECT_EQ(outer.h, 4 + 2 * pad[1]);
            EXPECT_EQ(outer.w, 6 + 2 * pad[0] * info.elem);
            EXPECT_EQ(qimImageCheck(&img), QIM_OK) << fmt;
            fillPlanes(img);
            ztest::LogCapture log;
            EXPECT_EQ(qimImageFree(&outer), QIM_OK);
            EXPECT_TRUE(log.lines().empty()) << "fmt " << fmt << " pad " << pad[0] << "," << pad[1];
        }
}

TEST(ImageCreateV1, CallersBuffer) {
    alignas(8) uint8_t buf[13];
    memset(buf, 0x44, sizeof buf);
    ZImage outer;
    ZImage img = qimImageCreateV1(4, 2, QIM_FMT_NV21, 0, 0, &outer, buf, 12);
    EXPECT_EQ(img.data[0], buf);
    EXPECT_EQ(img.data[1], buf + 8);
    EXPECT_EQ(outer.data[0], buf);
    for (int32_t len : {11, 0, -1}) {
        memset(&outer, 0xee, sizeof outer);
        img = qimImageCreateV1(4, 2, QIM_FMT_NV21, 0, 0, &outer, buf, len);
        EXPECT_EQ(img.fmt, QIM_FMT_NV21);
        EXPECT_EQ(img.w, 4);
        EXPECT_EQ(img.h, 2);
        EXPECT_TRUE(noPlanes(img)) << len;
        EXPECT_EQ(memcmp(&outer, &img, sizeof img), 0);
    }
    for (uint8_t b : buf) ASSERT_EQ(b, 0x44);
}

TEST(ImageCreateV1, RefusalsAndUnlaidCodes) {
    struct Case {
        int32_t w, h;
        uint32_t fmt;
        int32_t padX, padY;
        bool keepsSize;
    };
    const Case cases[] = {
        {4, 2, QIM_FMT_GRAY, -1, 0, true},  // a negative border
        {4, 2, QIM_FMT_GRAY, 0, -1, true},
        {5, 2, QIM_FMT_NV21, 0, 0, true},
        {0, 2, QIM_FMT_GRAY, 0, 0, true},
        {4, 4, 37, 0, 0, false},  // sized by the size rule, not laid out
        {4, 4, 50, 0, 0, false},
    };
    for (const auto &c : cases) {
        ZImage outer;
        memset(&outer, 0xee, sizeof outer);
        ZImage img = qimImageCreateV1(c.w, c.h, c.fmt, c.padX, c.padY, &outer, nullptr, 0);
        if (c.keepsSize)
            EXPECT_EQ(memcmp(&outer, &img, sizeof img), 0);
        else
            EXPECT_TRUE(allZero(img)) << c.fmt;
        EXPECT_EQ(outer.fmt, c.fmt);
        EXPECT_EQ(outer.w, c.w);
        EXPECT_EQ(outer.h, c.h);
        EXPECT_TRUE(noPlanes(outer));
        EXPECT_TRUE(noPlanes(img));
    }
}

class ImageCreateV2 : public ::testing::Test {
protected:
    void SetUp() override { mgr_ = qimMemMgrCreateV1(pool_, sizeof pool_, "img", 0); }
    void TearDown() override { qimMemMgrDestroy(mgr_); }
    bool inPool(const void *p) const {
        auto *b = static_cast<const uint8_t *>(p);
        return b >= pool_ && b < pool_ + sizeof pool_;
    }
    alignas(64) uint8_t pool_[4096];
    qimMemMgr *mgr_ = nullptr;
};

TEST_F(ImageCreateV2, BuffersComeFromTheManager) {
    ZImage img = qimImageCreateV3(mgr_, 8, 4, QIM_FMT_NV21);
    ASSERT_TRUE(inPool(img.data[0]));
    EXPECT_EQ(img.data[1], img.data[0] + 32);
    EXPECT_EQ(img.stride[1], 8);
    EXPECT_EQ(blockLen(img.data[0]), 48);
    ZImage outer;
    ZImage padded = qimImageCreateV2(mgr_, 4, 2, QIM_FMT_I420, 2, 2, &outer);
    ASSERT_TRUE(inPool(padded.data[0]));
    EXPECT_EQ(padded.stride[0], 8);
    EXPECT_EQ(padded.stride[1], 4);
    EXPECT_EQ(padded.data[0], outer.data[0] + 2 + 16);
    EXPECT_EQ(padded.data[1], outer.data[1] + 1 + 4);
    fillPlanes(padded);
    EXPECT_GT(qimMemGetUsedSize(mgr_), 0);
    ztest::LogCapture log;
    EXPECT_EQ(qimImageFreeV3(mgr_, &img), QIM_OK);
    EXPECT_EQ(img.data[0], nullptr);
    EXPECT_EQ(qimImageFreeV2(mgr_, &outer), QIM_OK);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(qimMemGetUsedSize(mgr_), 0);
}

TEST_F(ImageCreateV2, FailedLayoutsReleaseTheirBlock) {
    ZImage outer;
    memset(&outer, 0xee, sizeof outer);
    ZImage img = qimImageCreateV2(mgr_, 0, 5, QIM_FMT_GRAY, 0, 0, &outer);
    EXPECT_EQ(img.fmt, QIM_FMT_GRAY);
    EXPECT_EQ(img.w, 0);
    EXPECT_EQ(img.h, 5);
    EXPECT_TRUE(noPlanes(img));
    EXPECT_EQ(memcmp(&outer, &img, sizeof img), 0);
    for (uint32_t fmt : {37u, 12u}) {
        img = qimImageCreateV2(mgr_, 4, 4, fmt, 0, 0, nullptr);
        EXPECT_TRUE(allZero(img));
        EXPECT_EQ(qimMemGetUsedSize(mgr_), 0) << fmt;
    }
    img = qimImageCreateV2(mgr_, 5, 2, QIM_FMT_NV21, 0, 0, nullptr);
    EXPECT_TRUE(noPlanes(img));
    img = qimImageCreateV2(mgr_, 4, 2, QIM_FMT_GRAY, -2, 0, nullptr);
    EXPECT_TRUE(noPlanes(img));
    EXPECT_EQ(qimMemGetUsedSize(mgr_), 0);
    img = qimImageCreateV2(nullptr, 4, 4, 37, 0, 0, nullptr);  // guarded heap, released again
    EXPECT_TRUE(allZero(img));
    img = qimImageCreateV3(nullptr, 4, 2, QIM_FMT_GRAY);
    ASSERT_NE(img.data[0], nullptr);
    EXPECT_EQ(blockLen(img.data[0]), 8);
    EXPECT_EQ(qimImageFreeV2(nullptr, &img), QIM_OK);
}

TEST(ImageFree, PairsAndRepeats) {
    ZImage img = qimImageCreate(4, 4, QIM_FMT_GRAY);
    EXPECT_EQ(qimImageFree(&img), QIM_OK);
    EXPECT_EQ(img.data[0], nullptr);
    EXPECT_EQ(qimImageFree(&img), QIM_ERR_PARAM);
    img = qimImageCreate(4, 4, QIM_FMT_GRAY);
    uint8_t *kept = img.data[0];
    EXPECT_EQ(qimImageFreeV1(&img), QIM_OK);
    EXPECT_EQ(img.data[0], kept);
    EXPECT_EQ(qimImageFree(nullptr), QIM_ERR_PARAM);
    EXPECT_EQ(qimImageFreeV1(nullptr), QIM_ERR_PARAM);
    EXPECT_EQ(qimImageFreeV2(nullptr, nullptr), QIM_ERR_PARAM);
    EXPECT_EQ(qimImageFreeV3(nullptr, nullptr), QIM_ERR_PARAM);
    ZImage empty;
    memset(&empty, 0, sizeof empty);
    EXPECT_EQ(qimImageFreeV2(nullptr, &empty), QIM_ERR_PARAM);
}

}  // namespace
