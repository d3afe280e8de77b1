// Resize entry points: which road each request takes, what it returns, what
// it writes and what it logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "imgproc/qim_image.h"
#include "qimBase/qim_heap_hooks.h"
#include "imgproc/qim_resize_job.h"
#include "imgproc/qim_resize_workers.h"
#include "qimBase/qim_resize_kernels.h"
#include "support/log_capture.h"
#include "zentu/qim_image_create.h"
#include "zentu/qim_resize.h"
#include "zentu/qim_resize_area.h"
#include "zentu/qim_resize_v1.h"

namespace {

// Noise is random, so a written plane is practically certain to hold some byte other than 0x5A.
// That is what lets untouched() tell a refused request from a served one.
constexpr uint8_t kGuard = 0x5A;

// An image laid out by the constructor, filled with noise (source) or with
// the guard byte (destination).
struct Img {
    // Holds plane memory owned by this struct. Tests that need a damaged header copy this member,
    // and such a copy shares the planes without owning them.
    ZImage img{};
    Img(int32_t w, int32_t h, uint32_t fmt, bool noise, uint32_t seed = 1) {
        img = qimImageCreate(w, h, fmt);
        int32_t aw, ph, e;
        float f;
        // Called for the byte count; the four output values are required by the signature and
        // dropped. The same width, height and format go to the constructor above, so the count
        // matches the block it laid out.
        size = qimImageGetSize(w, h, fmt, 0, 0, &aw, &ph, &e, &f);
        if (!img.data[0]) return;
        // A fixed seed gives the same byte sequence on every run and platform, so a failing
        // comparison can be reproduced. Two images with equal layout and seed hold equal noise.
        std::mt19937 rng(seed);
        // The planes are filled as one run starting at plane 0, so chroma and any row padding get
        // noise or guard bytes too.
        for (int32_t i = 0; i < size; ++i) img.data[0][i] = noise ? static_cast<uint8_t>(rng()) : kGuard;
    }
    ~Img() { qimImageFree(&img); }
    // The destructor frees the planes, so a copied Img would free the same memory twice.
    Img(const Img &) = delete;
    Img &operator=(const Img &) = delete;
    // Scans the whole block, chroma included, so a write to any plane or to padding counts. A
    // refused call must leave this true.
    bool untouched() const {
        for (int32_t i = 0; i < size; ++i)
            if (img.data[0][i] != kGuard) return false;
        return true;
    }
    // Takes a snapshot of all planes and padding. Comparing two snapshots makes sense for images
    // of the same size and format, where equal offsets mean equal pixels.
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(img.data[0], img.data[0] + size); }
    int32_t size = 0;
};

// One request and its three visible effects: the status, whether the destination changed, and
// whether the refusal text was printed. The last two are separate because a refusal with status 4
// may be silent or may print.
struct FirstGenCase {
    uint32_t srcFmt, dstFmt;
    int32_t sw, sh, dw, dh, mode;
    // 0 is success, 3 a parameter error and 4 an unsupported request.
    int32_t ret;
    bool written;
    bool unsupportedLine;
};

TEST(ResizeEntry, FirstGenerationRoads) {
    // The row order of each entry is formats, source size, destination size, mode, then status,
    // written and printed. For example the 64 x 48 to 16 x 30 gray request is refused with 3
    // although 40 x 30 in the same mode succeeds, so the destination width alone decides.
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
        // YUV or GRAY sources with destinations no resizer takes: refused
        {QIM_FMT_NV12, QIM_FMT_BGR888, 64, 48, 40, 30, 2, 4, false, false},
        {QIM_FMT_GRAY, QIM_FMT_U16, 64, 48, 40, 30, 2, 4, false, false},
        {QIM_FMT_NV21, QIM_FMT_U32, 64, 48, 40, 30, 2, 4, false, false},
        {QIM_FMT_GRAY, QIM_FMT_RGB888, 64, 48, 40, 30, 2, 4, false, false},
        {QIM_FMT_YV12, QIM_FMT_NV21, 64, 48, 40, 30, 2, 4, false, false},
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
        // Both images are rebuilt for each case, so a write in one case cannot make a later
        // refusal look written.
        Img s(c.sw, c.sh, c.srcFmt, true), d(c.dw, c.dh, c.dstFmt, false);
        ztest::LogCapture log;
        // The refusal text goes to standard output and not to the platform log, so the two are
        // captured separately.
        testing::internal::CaptureStdout();
        const int32_t ret = qimResize(&s.img, &d.img, c.mode);
        // Ends the capture before the checks below, so their failure messages reach the console.
        // Each capture must be closed before the next case starts another.
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ret, c.ret) << c.srcFmt << "->" << c.dstFmt << " mode " << c.mode;
        EXPECT_EQ(!d.untouched(), c.written) << c.srcFmt << "->" << c.dstFmt << " mode " << c.mode;
        // The text is searched for, not compared whole, so other output around it does not matter.
        // The newline is part of the search.
        EXPECT_EQ(out.find("unsupported mode\n") != std::string::npos, c.unsupportedLine)
            << c.srcFmt << "->" << c.dstFmt;
        EXPECT_TRUE(log.lines().empty());  // nothing on the platform log
    }
}

// Checks that a full resize equals its row core called over the full height, and that separately
// resized bands join without a seam. The threaded entry depends on the same property.
TEST(ResizeEntry, GrayRoadIsTheCoreAndBandsTile) {
    // 100 x 75 to 400 x 300 enlarges by four, so neighbouring output rows blend the same source
    // rows and a band that began with wrong weights would show in the bytes.
    Img s(100, 75, QIM_FMT_GRAY, true, 3), a(400, 300, QIM_FMT_GRAY, false), b(400, 300, QIM_FMT_GRAY, false);
    ASSERT_EQ(qimResize(&s.img, &a.img, 2), 0);
    ASSERT_EQ(qimResizeBilinearGrayRows(nullptr, &s.img, &b.img, 0, 300), 0);
    EXPECT_EQ(a.bytes(), b.bytes());
    Img c(400, 300, QIM_FMT_GRAY, false);
    // Bands are half open. With a step of 34 they run 0 to 34, 34 to 68 and so on; the ninth
    // starts at 272 and std::min cuts its end from 306 to 300, which leaves 28 rows.
    for (int y = 0; y < 300; y += 34) ASSERT_EQ(qimResizeRows(&s.img, &c.img, 2, y, std::min(300, y + 34)), 0);
    EXPECT_EQ(a.bytes(), c.bytes());
    // The NV21 road.
    Img n(64, 48, QIM_FMT_NV21, true, 4), m(200, 150, QIM_FMT_NV21, false), k(200, 150, QIM_FMT_NV21, false);
    ASSERT_EQ(qimResize(&n.img, &m.img, 2), 0);
    // The range counts luma rows: 0 to 150 covers the whole image, and the comparison below
    // includes the chroma plane as well.
    ASSERT_EQ(qimResizeBilinearNV21Rows(nullptr, &n.img, &k.img, 0, 150), 0);
    EXPECT_EQ(m.bytes(), k.bytes());
}

TEST(ResizeEntry, RowsRefusals) {
    Img s(64, 48, QIM_FMT_GRAY, true), d(40, 30, QIM_FMT_GRAY, false);
    // In order: an empty band, a reversed one, a negative start, and an end one past the 30
    // destination rows.
    const struct { int32_t start, end; } bad[] = {{5, 5}, {6, 5}, {-1, 4}, {0, 31}};
    for (auto &b : bad) EXPECT_EQ(qimResizeRows(&s.img, &d.img, 2, b.start, b.end), QIM_ERR_PARAM);
    EXPECT_EQ(qimResizeRows(nullptr, &d.img, 2, 0, 30), QIM_ERR_PARAM);
    EXPECT_EQ(qimResize(&s.img, nullptr, 2), QIM_ERR_PARAM);
    // A two-row destination passes qimResizeRows' limits but not qimResize's.
    Img t(40, 2, QIM_FMT_GRAY, false);
    EXPECT_EQ(qimResizeRows(&s.img, &t.img, 2, 0, 2), QIM_OK);
    // The same pair succeeded one line earlier through qimResizeRows, so the refusal comes from
    // the height limit of qimResize and not from the images.
    EXPECT_EQ(qimResize(&s.img, &t.img, 2), QIM_ERR_PARAM);
    // Equal sizes 16 wide: qimResize copies, qimResizeRows refuses.
    Img u(16, 8, QIM_FMT_GRAY, true), v(16, 8, QIM_FMT_GRAY, false);
    EXPECT_EQ(qimResizeRows(&u.img, &v.img, 2, 0, 8), QIM_ERR_PARAM);
    EXPECT_EQ(qimResize(&u.img, &v.img, 2), QIM_OK);
    EXPECT_EQ(u.bytes(), v.bytes());
    // d was the destination of the refused calls at the top of the test and of nothing else, so
    // the guard must still be whole.
    EXPECT_TRUE(d.untouched());
}

TEST(ResizeEntry, StructuralChecksOfTheSilentEntries) {
    Img s(64, 48, QIM_FMT_NV21, true), d(40, 30, QIM_FMT_NV21, false);
    // Copies the header alone. The planes stay with s, which frees them, so the copy can be
    // damaged freely without touching the original.
    ZImage noChroma = s.img;
    noChroma.data[1] = nullptr;
    EXPECT_EQ(qimResize(&noChroma, &d.img, 2), QIM_ERR_PARAM);
    EXPECT_EQ(qimResizeRows(&noChroma, &d.img, 2, 0, 30), QIM_ERR_PARAM);
    ZImage shortStride = d.img;
    // A 40 wide NV21 chroma row holds 20 VU pairs, which is 40 bytes, so 39 is one byte short.
    shortStride.stride[1] = 39;
    EXPECT_EQ(qimResize(&s.img, &shortStride, 2), QIM_ERR_PARAM);
    EXPECT_TRUE(d.untouched());
    // Three 16-bit channels: the plane must be there and wide enough.
    std::vector<uint8_t> buf(64 * 48 * 6);
    ZImage c{};
    // A row of 64 pixels with three 16-bit channels needs 384 bytes; the stride given is 383.
    // Plane 0 is present, so the pitch is the single defect of the source.
    c.fmt = 54; c.w = 64; c.h = 48; c.stride[0] = 64 * 6 - 1; c.data[0] = buf.data();
    // The destination inherits the 383 byte stride, but its 40 pixels need just 240, so the
    // refusal can be put down to the source.
    ZImage e = c;
    e.w = 40; e.h = 30;
    EXPECT_EQ(qimResize(&c, &e, 2), QIM_ERR_PARAM);
}

// Shows that both ends of a copy band are rounded up to an even row, which keeps luma rows paired
// with their shared chroma row. The byte offsets below rely on an 8 wide image having a stride of
// 8.
TEST(ResizeEntry, SameSizeCopyBandRounding) {
    Img s(8, 4, QIM_FMT_GRAY, true);
    {
        Img d(8, 4, QIM_FMT_GRAY, false);
        // Start 1 becomes 2 and end 4 stays, so row 1 is not copied even though the caller asked
        // for it.
        ASSERT_EQ(qimImageCopySameSize(&d.img, &s.img, 1, 4), 0);  // rows 2 and 3
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(d.img.data[0][y * 8 + x], y >= 2 ? s.img.data[0][y * 8 + x] : kGuard) << y;
    }
    {
        Img d(8, 4, QIM_FMT_GRAY, false);
        // End 3 becomes 4, so the last row is copied as well and the whole image matches.
        ASSERT_EQ(qimImageCopySameSize(&d.img, &s.img, 0, 3), 0);  // rows 0 to 3
        EXPECT_EQ(d.bytes(), s.bytes());
    }
    {
        Img n(8, 4, QIM_FMT_NV21, true), m(8, 4, QIM_FMT_NV21, false);
        ASSERT_EQ(qimImageCopySameSize(&m.img, &n.img, 2, 4), 0);  // Y rows 2, 3 and VU row 1
        const auto a = n.bytes(), b = m.bytes();
        for (int i = 0; i < 48; ++i) {
            // Luma takes bytes 0 to 31, so rows 2 and 3 are bytes 16 to 31. Chroma starts at 32
            // with 8 bytes per row, so its row 1 is bytes 40 to 47, the end of the 48 byte image.
            const bool copied = (i >= 16 && i < 32) || (i >= 40);
            EXPECT_EQ(b[i], copied ? a[i] : kGuard) << i;
        }
    }
    Img d(8, 4, QIM_FMT_GRAY, false);
    // The start is even, so rounding cannot bring it into range; the call below has an end past
    // the 4 rows.
    EXPECT_EQ(qimImageCopySameSize(&d.img, &s.img, -2, 2), QIM_ERR_PARAM);
    EXPECT_EQ(qimImageCopySameSize(&d.img, &s.img, 0, 5), QIM_ERR_PARAM);
    EXPECT_TRUE(d.untouched());
}

}  // namespace

namespace {

// Like FirstGenCase but without sizes, since every case here goes from 64 x 48 to 40 x 30 and the
// outcome depends on formats and mode alone.
struct V1Case {
    uint32_t srcFmt, dstFmt;
    int32_t mode;
    int32_t ret;
    bool written;
    bool unsupportedLine;
};

// The same formats can end differently here and in qimResize. Gray to gray in mode 3 gives 4 there
// and 0 here, and gray accepts even mode 9, while RGB888 in mode 3 is refused without printing.
// Keep the two tables apart when changing either entry.
TEST(ResizeEntryV1, RoadsByFormatAndMode) {
    const V1Case cases[] = {
        {QIM_FMT_GRAY, QIM_FMT_GRAY, 2, 0, true, false},   {QIM_FMT_GRAY, QIM_FMT_GRAY, 3, 0, true, false},
        {QIM_FMT_GRAY, QIM_FMT_GRAY, 4, 0, true, false},   {QIM_FMT_GRAY, QIM_FMT_GRAY, 0, 0, true, false},
        {QIM_FMT_GRAY, QIM_FMT_GRAY, 9, 0, true, false},   {QIM_FMT_RGB888, QIM_FMT_RGB888, 2, 0, true, false},
        {QIM_FMT_RGB888, QIM_FMT_RGB888, 3, 4, false, false}, {QIM_FMT_BGR888, QIM_FMT_BGR888, 4, 0, true, false},
        {QIM_FMT_RGBA8888, QIM_FMT_RGBA8888, 0, 0, true, false}, {QIM_FMT_NV21, QIM_FMT_NV21, 0, 4, false, false},
        {QIM_FMT_NV21, QIM_FMT_NV21, 3, 0, true, false},   {QIM_FMT_NV12, QIM_FMT_NV12, 2, 0, true, false},
        {QIM_FMT_S16, QIM_FMT_S16, 3, 0, true, false},     {QIM_FMT_U16, QIM_FMT_U16, 2, 0, true, false},
        {QIM_FMT_U32, QIM_FMT_U32, 3, 4, false, false},    {QIM_FMT_S32, QIM_FMT_S32, 2, 0, true, false},
        {QIM_FMT_YUV444, QIM_FMT_YUV444, 2, 4, false, false}, {QIM_FMT_I420, QIM_FMT_I420, 2, 4, false, false},
        {QIM_FMT_NV21, QIM_FMT_GRAY, 2, 0, true, false},   {QIM_FMT_NV12, QIM_FMT_GRAY, 3, 0, true, false},
        {QIM_FMT_YUV444, QIM_FMT_GRAY, 3, 4, false, false}, {QIM_FMT_GRAY, QIM_FMT_NV21, 4, 0, true, false},
        // YUV or GRAY sources with destinations no resizer takes: refused.
        {QIM_FMT_GRAY, QIM_FMT_U16, 2, 4, false, false},   {QIM_FMT_NV12, QIM_FMT_BGR888, 2, 4, false, false},
        {QIM_FMT_GRAY, QIM_FMT_S32, 2, 4, false, false},   {QIM_FMT_GRAY, QIM_FMT_RGBA8888, 3, 4, false, false},
        {QIM_FMT_GRAY, QIM_FMT_RGB888, 4, 4, false, false}, {QIM_FMT_YV12, QIM_FMT_I420, 2, 4, false, false},
        {QIM_FMT_NV21, QIM_FMT_U32, 0, 4, false, false},
        {QIM_FMT_RGBA8888, QIM_FMT_BGR888, 3, 0, true, false}, {QIM_FMT_BGR888, QIM_FMT_RGBA8888, 2, 4, false, true},
    };
    for (const auto &c : cases) {
        Img s(64, 48, c.srcFmt, true), d(40, 30, c.dstFmt, false);
        ztest::LogCapture log;
        testing::internal::CaptureStdout();
        const int32_t ret = qimResizeV1(&s.img, &d.img, c.mode, nullptr);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ret, c.ret) << c.srcFmt << "->" << c.dstFmt << " mode " << c.mode;
        EXPECT_EQ(!d.untouched(), c.written) << c.srcFmt << "->" << c.dstFmt << " mode " << c.mode;
        // Of all the cases, BGR888 to RGBA8888 is the one expected to print; the other refusals
        // return 4 silently.
        EXPECT_EQ(out.find("unsupported mode\n") != std::string::npos, c.unsupportedLine) << c.srcFmt;
        EXPECT_TRUE(log.lines().empty()) << c.srcFmt << "->" << c.dstFmt;
    }
}

// A YUV or GRAY source with a destination no resizer takes is refused with 4
// by every entry and leaves the destination untouched.
TEST(ResizeEntryV1, PairsNoResizerTakesAreRefusedByEveryEntry) {
    const struct {
        uint32_t srcFmt, dstFmt;
    } pairs[] = {{QIM_FMT_GRAY, QIM_FMT_S32},    {QIM_FMT_GRAY, QIM_FMT_RGBA8888}, {QIM_FMT_GRAY, QIM_FMT_RGB888},
                 {QIM_FMT_YV12, QIM_FMT_I420},   {QIM_FMT_NV21, QIM_FMT_U32},      {QIM_FMT_NV12, QIM_FMT_NV21},
                 {QIM_FMT_YUV444, QIM_FMT_U16},  {QIM_FMT_GRAY, QIM_FMT_U16}};
    // The lambdas give entries with different parameter lists one signature, so each pair can be
    // run through all seven. They use partial bands and different modes on purpose wide ground:
    // the refusal must not depend on either.
    const struct {
        const char *name;
        std::function<int32_t(const ZImage *, ZImage *)> call;
    } entries[] = {
        {"qimResize", [](const ZImage *a, ZImage *b) { return qimResize(a, b, 2); }},
        {"qimResizeRows", [](const ZImage *a, ZImage *b) { return qimResizeRows(a, b, 2, 4, 20); }},
        {"qimResizeV1", [](const ZImage *a, ZImage *b) { return qimResizeV1(a, b, 2, nullptr); }},
        {"qimResizeRowsV1", [](const ZImage *a, ZImage *b) { return qimResizeRowsV1(a, b, 3, 4, 20, nullptr); }},
        {"qimResizeBilinear", [](const ZImage *a, ZImage *b) { return qimResizeBilinear(a, b, nullptr); }},
        {"qimResizeBilinearRows",
         [](const ZImage *a, ZImage *b) { return qimResizeBilinearRows(a, b, 0, 30, nullptr); }},
        {"qimResizeThread", [](const ZImage *a, ZImage *b) { return qimResizeThread(a, b, 2, 3); }},
    };
    for (const auto &p : pairs)
        for (const auto &e : entries) {
            // A fresh destination for each call ties a stray write to the entry named in the
            // message.
            Img s(64, 48, p.srcFmt, true), d(40, 30, p.dstFmt, false);
            EXPECT_EQ(e.call(&s.img, &d.img), QIM_ERR_UNSUPPORTED) << e.name << " " << p.srcFmt << "->" << p.dstFmt;
            EXPECT_TRUE(d.untouched()) << e.name << " " << p.srcFmt << "->" << p.dstFmt;
        }
}

TEST(ResizeEntryV1, SameRequestDifferentRoads) {
    // The first-generation gray road and the typed resizer give other bytes
    // for one request; both are kept.
    Img s(100, 75, QIM_FMT_GRAY, true, 7), a(37, 29, QIM_FMT_GRAY, false), b(37, 29, QIM_FMT_GRAY, false);
    ASSERT_EQ(qimResize(&s.img, &a.img, 2), 0);
    ASSERT_EQ(qimResizeV1(&s.img, &b.img, 2, nullptr), 0);
    // Overwrites all 29 rows of a, so the comparison below sets qimResizeV1 against the typed
    // resizer called directly.
    ASSERT_EQ(qimResizeBilinearU8C1Image(nullptr, &s.img, &a.img, 0, 29), 0);  // a now holds the typed result
    EXPECT_EQ(a.bytes(), b.bytes());
    // NV21 in mode 3 is bilinear; RowsV1 treats mode 5 as bilinear.
    Img n(64, 48, QIM_FMT_NV21, true), m2(40, 30, QIM_FMT_NV21, false), m3(40, 30, QIM_FMT_NV21, false);
    ASSERT_EQ(qimResizeV1(&n.img, &m2.img, 2, nullptr), 0);
    ASSERT_EQ(qimResizeV1(&n.img, &m3.img, 3, nullptr), 0);
    EXPECT_EQ(m2.bytes(), m3.bytes());
    Img g2(40, 30, QIM_FMT_GRAY, false), g5(40, 30, QIM_FMT_GRAY, false);
    ASSERT_EQ(qimResizeRowsV1(&s.img, &g2.img, 2, 0, 30, nullptr), 0);
    // Mode 5 goes to the area resizer in qimResizeV1, but the row entry gives the same bytes as
    // mode 2. Callers that move from one entry to the other get a different filter.
    ASSERT_EQ(qimResizeRowsV1(&s.img, &g5.img, 5, 0, 30, nullptr), 0);
    EXPECT_EQ(g2.bytes(), g5.bytes());
}

// Halving 64 x 48 to 32 x 24 is a whole-number reduction; the next test covers a fractional one.
TEST(ResizeEntryV1, AreaRoad) {
    Img s(64, 48, QIM_FMT_GRAY, true), d(32, 24, QIM_FMT_GRAY, false), e(32, 24, QIM_FMT_GRAY, false);
    ASSERT_EQ(qimResizeV1(&s.img, &d.img, 5, nullptr), 0);
    ASSERT_EQ(qimResizeArea(&s.img, &e.img), 0);
    EXPECT_EQ(d.bytes(), e.bytes());
    Img r(64, 48, QIM_FMT_RGB888, true), q(32, 24, QIM_FMT_RGB888, false);
    ztest::LogCapture log;
    // The area road takes gray but refuses RGB888 with a parameter error, not with the unsupported
    // status, and logs nothing.
    EXPECT_EQ(qimResizeV1(&r.img, &q.img, 5, nullptr), QIM_ERR_PARAM);
    EXPECT_TRUE(log.lines().empty());
}

// The area road reports what the area resizer found: a missing plane, a
// short pitch, memory it could not take. Nothing is written then.
TEST(ResizeEntryV1, AreaRoadReportsTheAreaResizersStatus) {
    Img s(64, 48, QIM_FMT_GRAY, true), d(40, 30, QIM_FMT_GRAY, false);
    // Three header copies with one defect each, so every refusal below has a single cause. They
    // share planes with s and d.
    ZImage noPlane = s.img, shortPitch = s.img, noDst = d.img;
    noPlane.data[0] = nullptr;
    // One byte less than the 64 that a gray row needs.
    shortPitch.stride[0] = 63;
    noDst.data[0] = nullptr;
    EXPECT_EQ(qimResizeV1(&noPlane, &d.img, QIM_RESIZE_AREA, nullptr), QIM_ERR_PARAM);
    EXPECT_EQ(qimResizeV1(&shortPitch, &d.img, QIM_RESIZE_AREA, nullptr), QIM_ERR_PARAM);
    EXPECT_EQ(qimResizeV1(&s.img, &noDst, QIM_RESIZE_AREA, nullptr), QIM_ERR_PARAM);
    // 64 x 48 -> 40 x 30 is a fractional reduction: its first block missing.
    qim::setHeapFailAt(0);
    const int32_t r = qimResizeV1(&s.img, &d.img, QIM_RESIZE_AREA, nullptr);
    // The hook is global, so it is switched off before any check runs and before the retry below
    // needs memory.
    qim::setHeapFailAt(-1);
    // Lack of memory has its own status, distinct from the parameter error that a missing plane
    // gives.
    EXPECT_EQ(r, QIM_ERR_NULLPTR);
    EXPECT_TRUE(d.untouched());
    // The same request now succeeds, which shows that the failed block was the reason for the
    // earlier status. It must come after the untouched check because it writes d.
    EXPECT_EQ(qimResizeV1(&s.img, &d.img, QIM_RESIZE_AREA, nullptr), QIM_OK);
}

// Pins the exact log text of each refused call. The number in the text tells which check spoke, so
// a source defect, a destination defect and a bad row range can be told apart.
TEST(ResizeEntryV1, ValidationLines) {
    Img s(64, 48, QIM_FMT_GRAY, true), d(40, 30, QIM_FMT_GRAY, false);
    // All fields are zero, so it has neither planes nor a size.
    ZImage bad{};
    struct {
        std::function<int32_t()> call;
        const char *line;
    } cases[] = {
        {[&] { return qimResizeRowsV1(&bad, &d.img, 2, 0, 30, nullptr); }, "././../../src/imgproc/qim_resize.cpp 3384 ret=3\n"},
        {[&] { return qimResizeRowsV1(&s.img, &bad, 2, 0, 30, nullptr); }, "././../../src/imgproc/qim_resize.cpp 3385 ret=3\n"},
        {[&] { return qimResizeRowsV1(&s.img, &d.img, 2, 0, 31, nullptr); }, "././../../src/imgproc/qim_resize.cpp 3387 ret=3\n"},
        {[&] { return qimResizeBilinearRows(&bad, &d.img, 0, 30, nullptr); }, "././../../src/imgproc/qim_resize.cpp 3421 ret=3\n"},
        {[&] { return qimResizeBilinearRows(&s.img, &bad, 0, 30, nullptr); }, "././../../src/imgproc/qim_resize.cpp 3422 ret=3\n"},
        {[&] { return qimResizeBilinearRows(&s.img, &d.img, 4, 4, nullptr); }, "././../../src/imgproc/qim_resize.cpp 3423 ret=3\n"},
        {[&] { return qimResizeBilinear(&bad, &d.img, nullptr); }, "././../../src/imgproc/qim_resize.cpp 3513 ret=3\n"},
        {[&] { return qimResizeBilinear(&s.img, &bad, nullptr); }, "././../../src/imgproc/qim_resize.cpp 3514 ret=3\n"},
    };
    for (auto &c : cases) {
        // A new capture per case keeps the first line from belonging to an earlier call.
        ztest::LogCapture log;
        EXPECT_EQ(c.call(), QIM_ERR_PARAM);
        auto t = log.texts();
        // Must stop the test here, because reading t[0] from an empty list is undefined.
        ASSERT_FALSE(t.empty()) << c.line;
        // The first line is compared in full, newline included; later lines are left open.
        EXPECT_EQ(t[0], c.line);
    }
    ztest::LogCapture log;
    // A null image pointer is refused with the same status as an empty image, but without a log
    // line.
    EXPECT_EQ(qimResizeBilinearRows(nullptr, &d.img, 0, 30, nullptr), QIM_ERR_PARAM);
    EXPECT_TRUE(log.lines().empty());
}

TEST(ResizeEntryV1, QuarterShortcutWithAnOddChromaStride) {
    // NV21 256 x 128 -> 64 x 32 with chroma rows 3 bytes longer than needed.
    auto make = [](int w, int h, int pad, bool noise, std::vector<uint8_t> &buf) {
        ZImage img{};
        img.fmt = QIM_FMT_NV21; img.w = w; img.h = h;
        img.stride[0] = w; img.stride[1] = w + pad;
        // Luma rows are w bytes and chroma rows w + pad. For 256 x 128 with pad 3 that is 32768 +
        // 259 * 64 = 49344 bytes. The buffer is sized before its address is taken below, since
        // assign may move the storage.
        buf.assign(static_cast<size_t>(w) * h + static_cast<size_t>(w + pad) * (h / 2), kGuard);
        std::mt19937 rng(2);
        if (noise) for (auto &b : buf) b = static_cast<uint8_t>(rng());
        // The image borrows the caller's vector, which must outlive it and must not be resized
        // afterwards.
        img.data[0] = buf.data();
        img.data[1] = buf.data() + w * h;
        return img;
    };
    std::vector<uint8_t> sb, db;
    ZImage s = make(256, 128, 3, true, sb), d = make(64, 32, 3, false, db);
    ASSERT_EQ(qimResizeBilinear(&s, &d, nullptr), 0);
    // Expected: the quarter kernels on the plane views.
    std::vector<uint8_t> eb;
    ZImage e = make(64, 32, 3, false, eb);
    ZImage sy = s, ey = e;
    // Relabelling the copies as gray makes the kernel see plane 0 alone, with the luma size and
    // stride unchanged.
    sy.fmt = ey.fmt = QIM_FMT_GRAY;
    ASSERT_EQ(qimResizeDown4u8Bilinear(&sy, &ey, 0, 32), 0);
    ZImage suv{}, euv{};
    suv.fmt = euv.fmt = QIM_FMT_UV;
    // Chroma is measured in pairs: 128 pairs of two bytes plus 3 bytes of padding give the stride
    // of 259, and 32 pairs give 67 for the destination.
    suv.w = 128; suv.h = 64; suv.stride[0] = 259; suv.data[0] = s.data[1];
    euv.w = 32; euv.h = 16; euv.stride[0] = 67; euv.data[0] = e.data[1];
    ASSERT_EQ(qimResizeDown4UVu8Bilinear(&suv, &euv, 0, 16), 0);
    // Compares the padding too. Both buffers began as guard bytes, so a write past a row's 64
    // chroma bytes on one side would show.
    EXPECT_EQ(db, eb);
    // A destination under 16 wide goes through the typed resizer instead.
    std::vector<uint8_t> s2b, d2b, e2b;
    // 48 x 32 to 12 x 8 is also a quarter, so the destination width is what separates this case
    // from the one above.
    ZImage s2 = make(48, 32, 0, true, s2b), d2 = make(12, 8, 0, false, d2b), e2 = make(12, 8, 0, false, e2b);
    ASSERT_EQ(qimResizeBilinear(&s2, &d2, nullptr), 0);
    ASSERT_EQ(qimResizeRowsV1(&s2, &e2, 2, 0, 8, nullptr), 0);
    EXPECT_EQ(d2b, e2b);
}

struct StatusCase {
    uint32_t srcFmt, dstFmt;
    int32_t mode, ret;
};

// One request gives one status whatever the thread count: the first failing
// band's (in band order) when bands run, the area resizer's on the area road,
// and 4 for a pair that no resizer takes. With the queue refused (its first
// block missing) the bands run on the calling thread, with the same status
// and bytes.
TEST(ResizeEntryThreads, StatusIsTheSameOnAnyThreadCount) {
    // Mode 5 changes the status of some pairs: gray to U16 gives 3 here, while the same pair in
    // mode 2 gives 4 in the table for qimResizeV1. The area road judges formats by itself.
    const StatusCase cases[] = {
        {QIM_FMT_GRAY, QIM_FMT_GRAY, 2, 0},         {QIM_FMT_GRAY, QIM_FMT_GRAY, 3, 0},
        {QIM_FMT_GRAY, QIM_FMT_GRAY, 4, 0},         {QIM_FMT_GRAY, QIM_FMT_GRAY, 0, 0},
        {QIM_FMT_GRAY, QIM_FMT_GRAY, 5, 0},         {QIM_FMT_RGB888, QIM_FMT_RGB888, 2, 0},
        {QIM_FMT_RGB888, QIM_FMT_RGB888, 3, 4},     {QIM_FMT_RGB888, QIM_FMT_RGB888, 5, 3},
        {QIM_FMT_NV21, QIM_FMT_NV21, 2, 0},         {QIM_FMT_NV21, QIM_FMT_NV21, 0, 4},
        {QIM_FMT_NV21, QIM_FMT_NV21, 5, 3},         {QIM_FMT_S16, QIM_FMT_S16, 3, 0},
        {QIM_FMT_U32, QIM_FMT_U32, 3, 4},           {QIM_FMT_I420, QIM_FMT_I420, 2, 4},
        {QIM_FMT_RGB888, QIM_FMT_S16, 2, 4},        {QIM_FMT_BGR888, QIM_FMT_RGBA8888, 2, 4},
        {QIM_FMT_RGBA8888, QIM_FMT_BGR888, 3, 0},   {QIM_FMT_NV21, QIM_FMT_GRAY, 3, 0},
        {QIM_FMT_GRAY, QIM_FMT_NV12, 4, 0},         {QIM_FMT_YUV444, QIM_FMT_GRAY, 3, 4},
        {QIM_FMT_NV21, QIM_FMT_U32, 2, 4},          {QIM_FMT_NV12, QIM_FMT_BGR888, 2, 4},
        {QIM_FMT_GRAY, QIM_FMT_RGB888, 2, 4},       {QIM_FMT_GRAY, QIM_FMT_S32, 2, 4},
        {QIM_FMT_GRAY, QIM_FMT_RGBA8888, 3, 4},     {QIM_FMT_YV12, QIM_FMT_I420, 2, 4},
        {QIM_FMT_GRAY, QIM_FMT_U16, 5, 3},
    };
    for (const auto &c : cases)
        for (int32_t dh : {30, 4}) {
            SCOPED_TRACE(std::to_string(c.srcFmt) + " -> " + std::to_string(c.dstFmt) + " mode " +
                         std::to_string(c.mode) + " height " + std::to_string(dh));
            // The format value doubles as the seed, so each source format gets its own repeatable
            // noise.
            Img s(64, 48, c.srcFmt, true, c.srcFmt);
            Img one(40, dh, c.dstFmt, false);
            // Some cases print a refusal, possibly once per band, so the output is collected and
            // dropped.
            testing::internal::CaptureStdout();
            EXPECT_EQ(qimResizeThread(&s.img, &one.img, c.mode, 1), c.ret);
            // With a height of 4, eight threads outnumber the rows, so the split must cope with
            // more workers than work.
            for (int n : {2, 3, 4, 8}) {
                Img many(40, dh, c.dstFmt, false);
                EXPECT_EQ(qimResizeThread(&s.img, &many.img, c.mode, n), c.ret) << n << " threads";
                // Also checked for refused cases. Together with the untouched check on the
                // single-thread result, this shows that no thread count wrote anything.
                EXPECT_EQ(many.bytes(), one.bytes()) << n << " threads";
            }
            Img alone(40, dh, c.dstFmt, false);
            // The destination is built before the hook is set, so the first block to fail is one
            // that the resize call asks for.
            qim::setHeapFailAt(0);
            const int32_t r = qimResizeThread(&s.img, &alone.img, c.mode, 2);
            qim::setHeapFailAt(-1);
            testing::internal::GetCapturedStdout();
            // On that road the missing block would be the area resizer's own, which changes the
            // status, so the comparison does not apply.
            if (c.mode != QIM_RESIZE_AREA) {  // the area road takes no queue
                EXPECT_EQ(r, c.ret) << "no queue";
                EXPECT_EQ(alone.bytes(), one.bytes()) << "no queue";
            }
            if (c.ret != QIM_OK) {
                EXPECT_TRUE(one.untouched());
            }
        }
}

// Small heights give bands of few rows, where a wrong split would leave a gap or an overlap.
TEST(ResizeEntryThreads, BandsOnAnyThreadCountEqualOneBand) {
    for (uint32_t fmt : {QIM_FMT_GRAY, QIM_FMT_NV21, QIM_FMT_RGB888}) {
        Img s(50, 36, fmt, true, fmt);
        // Gray is tried at every height from 2 to 20. The other formats go in steps of two, which
        // keeps NV21 at even heights, where two luma rows share a chroma row.
        for (int dh = 2; dh <= 20; dh += (fmt == QIM_FMT_GRAY ? 1 : 2)) {
            Img one(30, dh, fmt, false);
            ASSERT_EQ(qimResizeThread(&s.img, &one.img, 2, 1), 0);
            // Zero threads is accepted and still produces the full image, and 100 exceeds the
            // largest height of 20.
            for (int n : {0, 3, 8, 100}) {
                Img many(30, dh, fmt, false);
                ASSERT_EQ(qimResizeThread(&s.img, &many.img, 2, n), 0);
                ASSERT_EQ(many.bytes(), one.bytes()) << fmt << " dh " << dh << " threads " << n;
            }
        }
    }
    Img s(50, 36, QIM_FMT_GRAY, true), d(30, 1, QIM_FMT_GRAY, false);
    // A single output row cannot be split among four threads, yet the request must succeed.
    EXPECT_EQ(qimResizeThread(&s.img, &d.img, 2, 4), 0);
    ZImage bad = s.img;
    bad.data[0] = nullptr;
    EXPECT_EQ(qimResizeThread(&bad, &d.img, 2, 4), QIM_ERR_PARAM);
    Img e(50, 36, QIM_FMT_GRAY, false);
    // Source and destination are both 50 x 36, so the result must be the source bytes unchanged.
    ASSERT_EQ(qimResizeThread(&s.img, &e.img, 2, 4), 0);  // equal sizes copy
    EXPECT_EQ(e.bytes(), s.bytes());
}

}  // namespace
