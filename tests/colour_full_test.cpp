// Full-resolution fixed-point converters (YUV444, YUYV, gray, planar RGB)
// against the formula reference, their validation and row bands, and the
// NV21 / YV12 repackers.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support/colour_image.h"
#include "support/log_capture.h"
#include "zentu/qim_color.h"

namespace {

using namespace colourtest;

using RowsFn = int32_t (*)(const ZImage *, ZImage *, int32_t, int32_t);
using WholeFn = int32_t (*)(const ZImage *, ZImage *);

const char *const kBase = "././../../src/qimBase/qim_color_base.cpp";
const char *const kImg = "././../../src/imgproc/qim_color.cpp";

bool isRgbSide(uint32_t fmt) {
    return fmt == QIM_FMT_RGB888 || fmt == QIM_FMT_BGR888 || fmt == QIM_FMT_RGB444;
}

struct Member {
    const char *name;
    uint32_t srcFmt, dstFmt;
    RowsFn rows;
    WholeFn whole;
    const char *path;
    int lines[3];
    bool rangeOnSource;
    int minHeight;
    bool rgbIsSource() const { return isRgbSide(srcFmt); }
};

const Member kMembers[] = {
    {"YUV444toBGR888", QIM_FMT_YUV444, QIM_FMT_BGR888, qimColorYUV444toBGR888u8Rows, qimColorYUV444toBGR888u8, kBase,
     {940, 941, 942}, false, 1},
    {"YUV444toRGB888", QIM_FMT_YUV444, QIM_FMT_RGB888, qimColorYUV444toRGB888u8Rows, qimColorYUV444toRGB888u8, kBase,
     {1009, 1010, 1011}, false, 1},
    {"BGR888toYUV444", QIM_FMT_BGR888, QIM_FMT_YUV444, qimColorBGR888u8toYUV444Rows, qimColorBGR888u8toYUV444, kBase,
     {1080, 1081, 1082}, true, 2},
    {"RGB888toYUV444", QIM_FMT_RGB888, QIM_FMT_YUV444, qimColorRGB888u8toYUV444Rows, qimColorRGB888u8toYUV444, kBase,
     {1169, 1170, 1171}, true, 2},
    {"YUYVtoRGB888", QIM_FMT_YUYV, QIM_FMT_RGB888, qimColorYUYVtoRGB888u8Rows, qimColorYUYVtoRGB888u8, kBase,
     {1572, 1573, 1574}, false, 2},
    {"RGB888toYUYV", QIM_FMT_RGB888, QIM_FMT_YUYV, qimColorRGB888u8toYUYVRows, qimColorRGB888u8toYUYV, kBase,
     {1643, 1644, 1645}, true, 2},
    {"RGB444toGray", QIM_FMT_RGB444, QIM_FMT_GRAY, qimColorRGB444toGrayu8Rows, qimColorRGB444toGrayu8, kImg,
     {5642, 5643, 5644}, true, 2},
    {"RGB444toI444", QIM_FMT_RGB444, QIM_FMT_YUV444, qimColorRGB444toI444u8Rows, qimColorRGB444toI444u8, kImg,
     {5733, 5734, 5735}, true, 2},
    {"YUV444toRGB444", QIM_FMT_YUV444, QIM_FMT_RGB444, qimColorYUV444toRGB444Rows, qimColorYUV444toRGB444, kImg,
     {5821, 5822, 5823}, false, 2},
};

bool usesYuyv(const Member &m) { return m.srcFmt == QIM_FMT_YUYV || m.dstFmt == QIM_FMT_YUYV; }

Rgb readRgb(OwnedImage &m, int x, int y) {
    switch (m.img.fmt) {
    case QIM_FMT_RGB888: { const uint8_t *p = m.row(0, y) + 3 * x; return {p[0], p[1], p[2]}; }
    case QIM_FMT_BGR888: { const uint8_t *p = m.row(0, y) + 3 * x; return {p[2], p[1], p[0]}; }
    default: return {m.row(0, y)[x], m.row(1, y)[x], m.row(2, y)[x]};
    }
}

// Expects rows [r0, r1) of dst to hold the reference conversion of src.
void expectConverted(const Member &m, OwnedImage &src, OwnedImage &dst, int r0, int r1) {
    const int w = src.img.w;
    int bad = 0;
    auto fail = [&](int x, int y) {
        ADD_FAILURE() << m.name << " w=" << w << " at (" << x << "," << y << ")";
        ++bad;
    };
    for (int y = r0; y < r1 && bad < 5; ++y)
        for (int x = 0; x < w && bad < 5; ++x) {
            if (m.srcFmt == QIM_FMT_YUV444) {
                const Rgb want = refDecode(src.row(0, y)[x], src.row(1, y)[x], src.row(2, y)[x]);
                const Rgb got = readRgb(dst, x, y);
                if (got.r != want.r || got.g != want.g || got.b != want.b) fail(x, y);
            } else if (m.srcFmt == QIM_FMT_YUYV) {
                const uint8_t *q = src.row(0, y) + 4 * (x / 2);
                const Rgb want = refDecode(q[2 * (x & 1)], q[1], q[3]);
                const Rgb got = readRgb(dst, x, y);
                if (got.r != want.r || got.g != want.g || got.b != want.b) fail(x, y);
            } else if (m.dstFmt == QIM_FMT_YUYV) {
                const Rgb p = readRgb(src, x, y);
                const Ycc c = refEncode(p.r, p.g, p.b);
                const uint8_t *q = dst.row(0, y) + 2 * x;
                // Odd pixels carry the pair's chroma: Cb before, Cr after their Y.
                if (q[0] != c.y || (x & 1 && (q[-1] != c.cb || q[1] != c.cr))) fail(x, y);
            } else {
                const Rgb p = readRgb(src, x, y);
                const Ycc c = refEncode(p.r, p.g, p.b);
                if (dst.row(0, y)[x] != c.y) fail(x, y);
                if (m.dstFmt == QIM_FMT_YUV444 && (dst.row(1, y)[x] != c.cb || dst.row(2, y)[x] != c.cr)) fail(x, y);
            }
        }
}

// Widths around the vector length with padded strides: the reference's
// bytes, nothing after a row touched, no load past a plane (ASan).
TEST(ColourFullRes, WidthSweepMatchesReference) {
    std::mt19937 rng(17);
    for (const Member &m : kMembers)
        for (int w = 2; w <= 50; w += usesYuyv(m) ? 2 : 1) {
            const int h = 3, pad = 1 + w % 5;
            OwnedImage src(m.srcFmt, w, h, pad), dst(m.dstFmt, w, h, pad);
            src.fillRandom(rng);
            ASSERT_EQ(m.whole(&src.img, &dst.img), QIM_OK) << m.name << " w=" << w;
            expectConverted(m, src, dst, 0, h);
            EXPECT_TRUE(dst.guardsIntact()) << m.name << " w=" << w;
        }
}

// Every chroma pair (decoder) and every (R, G) (encoder), with random third
// values, through the vector paths: the arithmetic they share with the 4:2:0
// kernels is checked over all triples there.
TEST(ColourFullRes, VectorPathsOverAllPairs) {
    std::mt19937 rng(19);
    const int n = 256;
    for (int round = 0; round < 4; ++round) {
        OwnedImage yuv(QIM_FMT_YUV444, n, n), rgb(QIM_FMT_RGB888, n, n), back(QIM_FMT_YUV444, n, n);
        yuv.fillRandom(rng);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                yuv.row(1, y)[x] = static_cast<uint8_t>(x);
                yuv.row(2, y)[x] = static_cast<uint8_t>(y);
            }
        ASSERT_EQ(qimColorYUV444toRGB888u8(&yuv.img, &rgb.img), QIM_OK);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const Rgb want = refDecode(yuv.row(0, y)[x], x, y);
                const uint8_t *p = rgb.row(0, y) + 3 * x;
                if (p[0] != want.r || p[1] != want.g || p[2] != want.b) FAIL() << "decode at " << x << "," << y;
            }
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                uint8_t *p = rgb.row(0, y) + 3 * x;
                p[0] = static_cast<uint8_t>(x);
                p[1] = static_cast<uint8_t>(y);
                p[2] = static_cast<uint8_t>(rng());
            }
        ASSERT_EQ(qimColorRGB888u8toYUV444(&rgb.img, &back.img), QIM_OK);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const Ycc want = refEncode(x, y, rgb.row(0, y)[3 * x + 2]);
                if (back.row(0, y)[x] != want.y || back.row(1, y)[x] != want.cb || back.row(2, y)[x] != want.cr)
                    FAIL() << "encode at " << x << "," << y;
            }
    }
}

TEST(ColourFullRes, WorkedPixels) {
    // Red and blue as one YUYV pair: Y of red, Cb, Y and Cr of blue.
    OwnedImage rgb(QIM_FMT_RGB888, 2, 2), yuyv(QIM_FMT_YUYV, 2, 2);
    rgb.fill(0);
    for (int r = 0; r < 2; ++r) {
        rgb.row(0, r)[0] = 255;
        rgb.row(0, r)[5] = 255;
    }
    ASSERT_EQ(qimColorRGB888u8toYUYV(&rgb.img, &yuyv.img), QIM_OK);
    EXPECT_EQ(yuyv.content(), std::vector<uint8_t>({76, 255, 29, 107, 76, 255, 29, 107}));
    yuyv.fill(128);
    ASSERT_EQ(qimColorYUYVtoRGB888u8(&yuyv.img, &rgb.img), QIM_OK);
    EXPECT_EQ(rgb.content(), std::vector<uint8_t>(12, 128));

    // Gray of white, black, red; YUV444 planes of green.
    OwnedImage planar(QIM_FMT_RGB444, 3, 2), gray(QIM_FMT_GRAY, 3, 2);
    const uint8_t px[3][3] = {{255, 255, 255}, {0, 0, 0}, {255, 0, 0}};
    for (int r = 0; r < 2; ++r)
        for (int x = 0; x < 3; ++x)
            for (int p = 0; p < 3; ++p) planar.row(p, r)[x] = px[x][p];
    ASSERT_EQ(qimColorRGB444toGrayu8(&planar.img, &gray.img), QIM_OK);
    EXPECT_EQ(gray.content(), std::vector<uint8_t>({255, 0, 76, 255, 0, 76}));
    OwnedImage green(QIM_FMT_RGB888, 2, 2), yuv(QIM_FMT_YUV444, 2, 2);
    green.fill(0);
    for (int r = 0; r < 2; ++r) green.row(0, r)[1] = green.row(0, r)[4] = 255;
    ASSERT_EQ(qimColorRGB888u8toYUV444(&green.img, &yuv.img), QIM_OK);
    EXPECT_EQ(yuv.content(), std::vector<uint8_t>({150, 150, 150, 150, 44, 44, 44, 44, 21, 21, 21, 21}));
}

std::string retLine(const char *path, int line) { return std::string(path) + " " + std::to_string(line) + " ret=3\n"; }

TEST(ColourFullRes, ValidationOrderAndLogLines) {
    for (const Member &m : kMembers) {
        SCOPED_TRACE(m.name);
        OwnedImage src(m.srcFmt, 16, 6), dst(m.dstFmt, 16, 6);
        OwnedImage &rgb = m.rgbIsSource() ? src : dst;
        OwnedImage &other = m.rgbIsSource() ? dst : src;
        auto call = [&](const ZImage *s, ZImage *d, int a, int b, std::vector<std::string> *logged) {
            ztest::LogCapture cap;
            const int32_t st = m.rows(s, d, a, b);
            *logged = cap.texts();
            return st;
        };
        std::vector<std::string> logged;
        auto expectLogged = [&](int32_t st, int idx) {
            EXPECT_EQ(st, QIM_ERR_PARAM);
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_EQ(logged[0], retLine(m.path, m.lines[idx]));
        };
        auto expectSilent = [&](int32_t st) {
            EXPECT_EQ(st, QIM_ERR_PARAM);
            EXPECT_TRUE(logged.empty());
        };
        // The RGB side is checked first, then the other image, then the band.
        uint8_t *keepRgb = rgb.img.data[0], *keepOther = other.img.data[0];
        rgb.img.data[0] = other.img.data[0] = nullptr;
        expectLogged(call(&src.img, &dst.img, 0, 6, &logged), 0);
        rgb.img.data[0] = keepRgb;
        expectLogged(call(&src.img, &dst.img, 0, 6, &logged), 1);
        other.img.data[0] = keepOther;
        expectLogged(call(&src.img, &dst.img, 0, 7, &logged), 2);
        expectLogged(call(&src.img, &dst.img, 3, 3, &logged), 2);
        expectLogged(call(&src.img, &dst.img, -1, 3, &logged), 2);
        expectLogged(call(nullptr, &dst.img, 0, 6, &logged), m.rgbIsSource() ? 0 : 1);

        // The height the band is checked against: a shorter image on the
        // other side is refused silently afterwards.
        {
            const bool shortIsDst = m.rangeOnSource;
            OwnedImage shorter(shortIsDst ? m.dstFmt : m.srcFmt, 16, 4);
            const int32_t st = shortIsDst ? call(&src.img, &shorter.img, 0, 6, &logged)
                                          : call(&shorter.img, &dst.img, 0, 6, &logged);
            expectSilent(st);
        }
        // A wrong format, a width of 1 and unequal widths: silent, nothing written.
        {
            OwnedImage d2(m.dstFmt, 18, 6);
            d2.fill(9);
            expectSilent(call(&src.img, &d2.img, 0, 6, &logged));
            ZImage wrong = d2.img;
            wrong.w = 16;
            wrong.fmt = m.dstFmt == QIM_FMT_RGB888 ? QIM_FMT_BGR888
                        : m.dstFmt == QIM_FMT_BGR888 ? QIM_FMT_RGB888
                        : m.dstFmt == QIM_FMT_YUV444 ? QIM_FMT_RGB444
                        : m.dstFmt == QIM_FMT_RGB444 ? QIM_FMT_YUV444
                                                     : QIM_FMT_UV;  // same row size as YUYV and gray's
            if (m.dstFmt == QIM_FMT_GRAY) wrong.fmt = 10000;  // no layout: passes the check
            expectSilent(call(&src.img, &wrong, 0, 6, &logged));
            const std::vector<uint8_t> c = d2.content();
            EXPECT_TRUE(std::all_of(c.begin(), c.end(), [](uint8_t b) { return b == 9; }));
            OwnedImage s1(m.srcFmt, 1, 6), d1(m.dstFmt, 1, 6);
            expectSilent(call(&s1.img, &d1.img, 0, 6, &logged));
        }
        // One-row images: only the YUV444 decoders to packed RGB take them.
        {
            OwnedImage s1(m.srcFmt, 16, 1), d1(m.dstFmt, 16, 1);
            s1.fill(100);
            const int32_t st = call(&s1.img, &d1.img, 0, 1, &logged);
            EXPECT_EQ(st, m.minHeight == 1 ? QIM_OK : QIM_ERR_PARAM);
            EXPECT_TRUE(logged.empty());
        }
        // Whole-image calls with a null record: 3, no log line.
        {
            ztest::LogCapture cap;
            EXPECT_EQ(m.whole(nullptr, &dst.img), QIM_ERR_PARAM);
            EXPECT_EQ(m.whole(&src.img, nullptr), QIM_ERR_PARAM);
            EXPECT_TRUE(cap.texts().empty());
        }
    }
}

// An odd width fits a YUYV record but not its pixel pairs: refused.
TEST(ColourFullRes, YuyvOddWidthRefused) {
    OwnedImage yuyv(QIM_FMT_YUYV, 9, 2), rgb(QIM_FMT_RGB888, 9, 2);
    rgb.fill(7);
    ztest::LogCapture cap;
    EXPECT_EQ(qimColorYUYVtoRGB888u8(&yuyv.img, &rgb.img), QIM_ERR_PARAM);
    EXPECT_EQ(qimColorRGB888u8toYUYV(&rgb.img, &yuyv.img), QIM_ERR_PARAM);
    EXPECT_TRUE(cap.texts().empty());
    const std::vector<uint8_t> c = rgb.content();
    EXPECT_TRUE(std::all_of(c.begin(), c.end(), [](uint8_t b) { return b == 7; }));
}

// Single-row bands of any split, on threads, give the whole-image result.
TEST(ColourFullResThreads, RandomBandsEqualWholeImage) {
    std::mt19937 rng(23);
    for (const Member &m : kMembers) {
        const int w = 38, h = 29;
        OwnedImage src(m.srcFmt, w, h, 2), whole(m.dstFmt, w, h, 2), banded(m.dstFmt, w, h, 2);
        src.fillRandom(rng);
        ASSERT_EQ(m.whole(&src.img, &whole.img), QIM_OK);
        std::vector<int> cuts{0, h};
        for (int i = 0; i < 5; ++i) cuts.push_back(1 + static_cast<int>(rng() % (h - 1)));
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        std::vector<int32_t> results(cuts.size(), -99);
        std::vector<std::thread> threads;
        for (size_t i = 0; i + 1 < cuts.size(); ++i)
            threads.emplace_back([&, i] { results[i] = m.rows(&src.img, &banded.img, cuts[i], cuts[i + 1]); });
        for (auto &t : threads) t.join();
        for (size_t i = 0; i + 1 < cuts.size(); ++i) EXPECT_EQ(results[i], QIM_OK) << m.name;
        EXPECT_EQ(banded.content(), whole.content()) << m.name;
    }
}

// ---- repacking ------------------------------------------------------------

TEST(ColourRepack, RoundTripKeepsEveryByteAndNoMore) {
    std::mt19937 rng(29);
    for (int w : {2, 14, 16, 30, 32, 34, 50, 66})
        for (int pad : {0, 3}) {
            OwnedImage nv21(QIM_FMT_NV21, w, 6, pad), yv12(QIM_FMT_YV12, w, 6, pad + 1), back(QIM_FMT_NV21, w, 6, pad + 2);
            nv21.fillRandom(rng);
            ASSERT_EQ(qimColorNV21toYV12u8(&nv21.img, &yv12.img), QIM_OK);
            for (int i = 0; i < 3; ++i)
                for (int k = 0; k < w / 2; ++k) {
                    ASSERT_EQ(yv12.row(1, i)[k], nv21.row(1, i)[2 * k]) << w;      // V
                    ASSERT_EQ(yv12.row(2, i)[k], nv21.row(1, i)[2 * k + 1]) << w;  // U
                }
            ASSERT_EQ(qimColorYV12toNV21u8(&yv12.img, &back.img), QIM_OK);
            EXPECT_EQ(back.content(), nv21.content()) << w;
            EXPECT_TRUE(yv12.guardsIntact() && back.guardsIntact()) << w;
        }
}

TEST(ColourRepack, Refusals) {
    OwnedImage nv21(QIM_FMT_NV21, 16, 4), yv12(QIM_FMT_YV12, 16, 4), i420(QIM_FMT_I420, 16, 4),
        other(QIM_FMT_YV12, 18, 4);
    struct Case {
        int32_t (*fn)(const ZImage *, ZImage *);
        const ZImage *src;
        ZImage *dst;
        int32_t want;
        int line;  // 0: no log line
    } cases[] = {
        {qimColorNV21toYV12u8, &nv21.img, &i420.img, QIM_ERR_MISMATCH, 0},
        {qimColorNV21toYV12u8, &nv21.img, &other.img, QIM_ERR_PARAM, 0},
        {qimColorNV21toYV12u8, &nv21.img, nullptr, QIM_ERR_PARAM, 5079},
        {qimColorNV21toYV12u8, nullptr, &yv12.img, QIM_ERR_PARAM, 5080},
        {qimColorNV21toYV12u8, &yv12.img, &nv21.img, QIM_ERR_MISMATCH, 0},
        {qimColorYV12toNV21u8, &i420.img, &nv21.img, QIM_ERR_MISMATCH, 0},
        {qimColorYV12toNV21u8, &other.img, &nv21.img, QIM_ERR_PARAM, 0},
        {qimColorYV12toNV21u8, nullptr, &nv21.img, QIM_ERR_PARAM, 5169},
        {qimColorYV12toNV21u8, &yv12.img, nullptr, QIM_ERR_PARAM, 5170},
    };
    i420.fill(3);
    for (const Case &c : cases) {
        ztest::LogCapture cap;
        EXPECT_EQ(c.fn(c.src, c.dst), c.want) << c.line;
        const std::vector<std::string> logged = cap.texts();
        if (c.line) {
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_EQ(logged[0], retLine(kImg, c.line));
        } else {
            EXPECT_TRUE(logged.empty());
        }
    }
    const std::vector<uint8_t> c = i420.content();
    EXPECT_TRUE(std::all_of(c.begin(), c.end(), [](uint8_t b) { return b == 3; }));
}

}  // namespace
