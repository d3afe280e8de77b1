// Box blur: the accumulator's invariant, every blur against a naive clamped
// window mean with the exact rounding, the window and size limits, the
// checks in their order, and the 3 x 3 mean.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "qimBase/qim_boxblur.h"
#include "support/log_capture.h"
#include "zentu/qim_boxblur.h"
#include "zentu/qim_core.h"

namespace {

constexpr uint8_t kGuard = 0xA5;

// A plane of T with padded rows; the padding and one row of slack after the
// last row hold guard bytes.
template <typename T>
struct Img {
    int w, h, stride;  // stride in samples
    uint32_t fmt;
    std::vector<T> buf;
    Img(int w_, int h_, uint32_t fmt_, int pad = 3)
        : w(w_), h(h_), stride(w_ + pad), fmt(fmt_), buf(size_t(stride) * h_ + pad) {
        memset(buf.data(), kGuard, buf.size() * sizeof(T));
    }
    T &at(int x, int y) { return buf[size_t(y) * stride + x]; }
    T at(int x, int y) const { return buf[size_t(y) * stride + x]; }
    T clampedAt(int x, int y) const { return at(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1)); }
    ZImage img() {
        ZImage z{};
        z.fmt = fmt;
        z.w = w;
        z.h = h;
        z.data[0] = reinterpret_cast<uint8_t *>(buf.data());
        z.stride[0] = stride * int(sizeof(T));
        return z;
    }
    void fillRandom(std::mt19937 &rng, int lo, int hi) {
        std::uniform_int_distribution<int> v(lo, hi);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) at(x, y) = T(v(rng));
    }
    bool guardsIntact() const {
        T g;
        memset(&g, kGuard, sizeof g);
        for (int y = 0; y < h; ++y)
            for (int x = w; x < stride; ++x)
                if (at(x, y) != g) return false;
        for (size_t i = size_t(stride) * h; i < buf.size(); ++i)
            if (buf[i] != g) return false;
        return true;
    }
};

// Window sums of edge-clamped windows, straight from the definition
// (separably: clamped row sums, then clamped column sums).
template <typename T>
std::vector<int64_t> windowSums(const Img<T> &s, int r) {
    std::vector<int64_t> rows(size_t(s.w) * s.h), out(size_t(s.w) * s.h);
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            int64_t t = 0;
            for (int dx = -r; dx <= r; ++dx) t += s.clampedAt(x + dx, y);
            rows[size_t(y) * s.w + x] = t;
        }
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            int64_t t = 0;
            for (int dy = -r; dy <= r; ++dy) t += rows[size_t(std::clamp(y + dy, 0, s.h - 1)) * s.w + x];
            out[size_t(y) * s.w + x] = t;
        }
    return out;
}

int64_t norm(int r) { return (int64_t(1) << 31) / (int64_t(2 * r + 1) * (2 * r + 1)); }
int64_t roundMean(int64_t S, int r) { return (S * norm(r) + (int64_t(1) << 30)) >> 31; }
int64_t expectU(int64_t S, int r, int64_t hi) { return std::clamp<int64_t>(roundMean(S, r), 0, hi); }
int64_t expectS16(int64_t S, int r) { return S < 0 ? -roundMean(-S, r) : roundMean(S, r); }

template <typename T>
int64_t expected(int64_t S, int r);
template <>
int64_t expected<uint8_t>(int64_t S, int r) { return expectU(S, r, 255); }
template <>
int64_t expected<uint16_t>(int64_t S, int r) { return expectU(S, r, 65535); }
template <>
int64_t expected<int16_t>(int64_t S, int r) { return expectS16(S, r); }

// Blurs rows [start, end) with fn and checks them against the reference;
// every other row and the guard bytes stay untouched.
template <typename T, typename Fn>
void checkBand(Img<T> &src, int r, int start, int end, Fn fn) {
    Img<T> dst(src.w, src.h, src.fmt, 5);
    ZImage s = src.img(), d = dst.img();
    ASSERT_EQ(fn(&s, &d, r, start, end), QIM_OK);
    const std::vector<int64_t> sums = windowSums(src, r);
    T g;
    memset(&g, kGuard, sizeof g);
    for (int y = 0; y < src.h; ++y)
        for (int x = 0; x < src.w; ++x) {
            if (y < start || y >= end) {
                ASSERT_EQ(dst.at(x, y), g) << "row " << y << " outside the band";
                continue;
            }
            ASSERT_EQ(int64_t(dst.at(x, y)), expected<T>(sums[size_t(y) * src.w + x], r))
                << "at " << x << "," << y << " r " << r;
        }
    EXPECT_TRUE(dst.guardsIntact());
    EXPECT_TRUE(src.guardsIntact());
}

TEST(BoxBlur, AccumulatorHoldsPrefixSumsOfExtendedRows) {
    // After adding rows and sliding, A[j] is the sum over the window's rows
    // of e[0] + ... + e[j-1] modulo 2^32, A[0] = 0, entries past w + 2r
    // untouched.
    std::mt19937 rng(3);
    for (int w : {1, 7, 8, 9, 31, 33}) {
        for (int r : {0, 1, 3, 12}) {
            SCOPED_TRACE(testing::Message() << "w " << w << " r " << r);
            const int n = w + 2 * r + 101;
            std::vector<uint16_t> a(w), b(w), c(w);
            for (int i = 0; i < w; ++i) a[i] = rng(), b[i] = rng(), c[i] = rng();
            auto ext = [&](const std::vector<uint16_t> &p, int k) { return p[std::clamp(k - r, 0, w - 1)]; };
            auto check = [&](const int32_t *A, auto value) {
                ASSERT_EQ(A[0], 0);
                uint32_t s = 0;
                for (int k = 0; k < w + 2 * r; ++k) {
                    s += value(k);
                    ASSERT_EQ(uint32_t(A[k + 1]), s) << "entry " << k + 1;
                }
                for (int k = w + 2 * r + 1; k < n; ++k) ASSERT_EQ(A[k], 0);
            };
            {  // 8-bit: rows a and b, then b slides out for c.
                std::vector<uint8_t> a8(a.begin(), a.end()), b8(b.begin(), b.end()), c8(c.begin(), c.end());
                for (int i = 0; i < w; ++i) a8[i] = uint8_t(a[i]), b8[i] = uint8_t(b[i]), c8[i] = uint8_t(c[i]);
                int32_t *A = qimBoxSumAlloc(w, r);
                ASSERT_NE(A, nullptr);
                qimBoxSumU8AddRow(A, a8.data(), w, r);
                qimBoxSumU8AddRow(A, b8.data(), w, r);
                qimBoxSumU8Slide(A, c8.data(), b8.data(), w, r);
                check(A, [&](int k) {
                    const int i = std::clamp(k - r, 0, w - 1);
                    return uint32_t(a8[i] + c8[i]);
                });
                qimFree(A);
            }
            {  // Unsigned 16-bit, many times over: the entries wrap.
                int32_t *A = qimBoxSumAlloc(w, r);
                for (int i = 0; i < 3000; ++i) qimBoxSumU16AddRow(A, a.data(), w, r);
                qimBoxSumU16Slide(A, c.data(), a.data(), w, r);
                check(A, [&](int k) { return uint32_t(ext(a, k)) * 2999u + ext(c, k); });
                qimFree(A);
            }
            {  // Signed 16-bit.
                std::vector<int16_t> sa(w), sc(w);
                for (int i = 0; i < w; ++i) sa[i] = int16_t(a[i]), sc[i] = int16_t(c[i]);
                int32_t *A = qimBoxSumAlloc(w, r);
                qimBoxSumS16AddRow(A, sa.data(), w, r);
                qimBoxSumS16AddRow(A, sa.data(), w, r);
                qimBoxSumS16Slide(A, sc.data(), sa.data(), w, r);
                check(A, [&](int k) {
                    const int i = std::clamp(k - r, 0, w - 1);
                    return uint32_t(int32_t(sa[i]) + sc[i]);
                });
                qimFree(A);
            }
        }
    }
}

TEST(BoxBlur, GrayMatchesNaiveWindowMean) {
    // Widths around the vector length and the limits; 2r + 1 = w is the
    // widest window.
    struct Case {
        int w, h, r;
    } cases[] = {{32, 24, 1}, {32, 24, 11}, {33, 40, 16}, {31 + 8, 31, 2}, {47, 40, 7}, {64, 30, 14}, {67, 90, 33},
                 {100, 24, 5}};
    std::mt19937 rng(11);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r " << c.r);
        Img<uint8_t> src(c.w, c.h, QIM_FMT_GRAY);
        src.fillRandom(rng, 0, 255);
        checkBand(src, c.r, 0, c.h, [](const ZImage *s, ZImage *d, int r, int a, int b) {
            return b == s->h && a == 0 ? qimBoxBlurGray(s, d, r) : qimBoxBlurGrayRows(s, d, r, a, b);
        });
        checkBand(src, c.r, 0, c.h, [](const ZImage *s, ZImage *d, int r, int, int) { return qimBoxBlurGrayV1(s, d, r); });
        // Random bands, one row higher than the window at the least.
        for (int i = 0; i < 4; ++i) {
            const int span = 2 * c.r + 2 + int(rng() % std::max(1, c.h - 2 * c.r - 1));
            if (span > c.h) continue;
            const int start = int(rng() % (c.h - span + 1));
            checkBand(src, c.r, start, start + span, qimBoxBlurGrayRows);
            checkBand(src, c.r, start, start + span, qimBoxBlurGrayRowsV1);
        }
    }
}

TEST(BoxBlur, SixteenBitMatchesNaiveWindowMean) {
    std::mt19937 rng(12);
    struct Case {
        int w, h, r;
    } cases[] = {{32, 24, 1}, {41, 30, 3}, {32, 40, 15}, {57, 26, 9}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r " << c.r);
        Img<uint16_t> u(c.w, c.h, QIM_FMT_U16);
        u.fillRandom(rng, 0, 65535);
        checkBand(u, c.r, 0, c.h, [](const ZImage *s, ZImage *d, int r, int, int) { return qimBoxBlurGrayV1(s, d, r); });
        checkBand(u, c.r, 1, c.h - 1, qimBoxBlurGrayRowsV1);
        Img<int16_t> s(c.w, c.h, QIM_FMT_S16);
        s.fillRandom(rng, -32768, 32767);
        checkBand(s, c.r, 0, c.h, [](const ZImage *a, ZImage *d, int r, int, int) { return qimBoxBlurGrayV1(a, d, r); });
        checkBand(s, c.r, c.h - 2 * c.r - 2, c.h, qimBoxBlurGrayRowsV1);
    }
}

TEST(BoxBlur, LargestSixteenBitWindows) {
    // d = 181 (U16) and d = 255 (S16): the box sums approach 2^31 while the
    // accumulator's entries wrap many times.
    {
        Img<uint16_t> u(190, 183, QIM_FMT_U16);
        std::mt19937 rng(1);
        u.fillRandom(rng, 60000, 65535);
        checkBand(u, 90, 0, 183, qimBoxBlurGrayRowsV1);
    }
    {
        Img<int16_t> s(255, 257, QIM_FMT_S16);
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x) s.at(x, y) = (x + y) % 3 ? -32768 : 32767;
        checkBand(s, 127, 0, 257, qimBoxBlurGrayRowsV1);
    }
}

TEST(BoxBlur, RoundingOfTheMean) {
    {
        // S16 means of -2.56 and 2.56 (one sample of -64 or 64 in a 5 x 5
        // window) round away from zero to -3 and 3.
        Img<int16_t> s(32, 24, QIM_FMT_S16), d(32, 24, QIM_FMT_S16);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x) s.at(x, y) = 0;
        s.at(5, 10) = 64;
        s.at(20, 10) = -64;
        ZImage a = s.img(), b = d.img();
        ASSERT_EQ(qimBoxBlurGrayV1(&a, &b, 2), 0);
        EXPECT_EQ(d.at(5, 10), 3);
        EXPECT_EQ(d.at(20, 10), -3);
    }
    {
        // m is rounded down: a flat U16 image of 65535 comes out as 65534
        // with 2r + 1 = 141.
        Img<uint16_t> s(141, 142, QIM_FMT_U16), d(141, 142, QIM_FMT_U16);
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x) s.at(x, y) = 65535;
        ZImage a = s.img(), b = d.img();
        ASSERT_EQ(qimBoxBlurGrayV1(&a, &b, 70), 0);
        EXPECT_EQ(d.at(0, 0), 65534);
        EXPECT_EQ(d.at(140, 141), 65534);
    }
    {
        // A flat gray image stays flat.
        Img<uint8_t> s(40, 30, QIM_FMT_GRAY), d(40, 30, QIM_FMT_GRAY);
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x) s.at(x, y) = 201;
        ZImage a = s.img(), b = d.img();
        ASSERT_EQ(qimBoxBlurGray(&a, &b, 1), 0);
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x) ASSERT_EQ(d.at(x, y), 201);
    }
}

// Both row-band entries refuse the same inputs with the same codes.
TEST(BoxBlur, ChecksInTheirOrder) {
    struct Case {
        const char *what;
        int r, start, end;
        int want;
        void (*spoil)(ZImage &s, ZImage &d);
    } cases[] = {
        {"fine", 2, 0, 30, 0, [](ZImage &, ZImage &) {}},
        {"radius 0", 0, 0, 30, 3, [](ZImage &, ZImage &) {}},
        {"in place", 2, 0, 30, 3, [](ZImage &s, ZImage &d) { d.data[0] = s.data[0]; }},
        {"band = window", 2, 0, 5, 4, [](ZImage &, ZImage &) {}},
        {"band = window + 1", 2, 0, 6, 0, [](ZImage &, ZImage &) {}},
        {"window = width", 20, 0, 42, 0, [](ZImage &, ZImage &) {}},
        {"window = width + 1", 21, 0, 44, 4, [](ZImage &, ZImage &) {}},
        {"huge radius", INT32_MAX, 0, 30, 4, [](ZImage &, ZImage &) {}},
        {"width 31", 2, 0, 30, 4, [](ZImage &s, ZImage &d) { s.w = d.w = 31; }},
        {"height 23", 2, 0, 23, 4, [](ZImage &s, ZImage &d) { s.h = d.h = 23; }},
        {"sizes differ", 2, 0, 30, 3, [](ZImage &, ZImage &d) { d.w = 40; }},
        {"format", 2, 0, 30, 3, [](ZImage &s, ZImage &) { s.fmt = QIM_FMT_U32; }},
        {"band past the end", 2, 0, 45, 3, [](ZImage &, ZImage &) {}},
    };
    Img<uint8_t> src(41, 44, QIM_FMT_GRAY), dst(41, 44, QIM_FMT_GRAY);
    for (const Case &c : cases) {
        for (auto fn : {qimBoxBlurGrayRows, qimBoxBlurGrayRowsV1}) {
            SCOPED_TRACE(c.what);
            ZImage s = src.img(), d = dst.img();
            c.spoil(s, d);
            EXPECT_EQ(fn(&s, &d, c.r, c.start, c.end), c.want);
        }
    }
    ZImage s = src.img(), d = dst.img();
    EXPECT_EQ(qimBoxBlurGray(nullptr, &d, 1), 3);
    EXPECT_EQ(qimBoxBlurGray(&s, nullptr, 1), 3);
    EXPECT_EQ(qimBoxBlurGrayV1(nullptr, &d, 1), 3);
    EXPECT_EQ(qimBoxBlurGrayRowsV1(&s, nullptr, 1, 0, 44), 3);
}

TEST(BoxBlur, SixteenBitWindowLimits) {
    struct Case {
        uint32_t fmt;
        int d, want;
    } cases[] = {{QIM_FMT_U16, 181, 0}, {QIM_FMT_U16, 183, 4}, {QIM_FMT_S16, 255, 0}, {QIM_FMT_S16, 257, 4},
                 {QIM_FMT_S32, 3, 3}};
    Img<uint16_t> src(260, 260, QIM_FMT_U16), dst(260, 260, QIM_FMT_U16);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.fmt << " d " << c.d);
        ZImage s = src.img(), d = dst.img();
        s.fmt = d.fmt = c.fmt;
        // One band just higher than the window keeps the work small.
        EXPECT_EQ(qimBoxBlurGrayRowsV1(&s, &d, c.d / 2, 0, c.d + 1), c.want);
    }
    // Gray destination for a 16-bit source, and the reverse.
    ZImage s = src.img(), d = dst.img();
    d.fmt = QIM_FMT_GRAY;
    EXPECT_EQ(qimBoxBlurGrayRowsV1(&s, &d, 1, 0, 30), 3);
}

TEST(BoxBlur, EightBitWindowLimit) {
    // d^2 * 255 reaches 2^31 from d = 2903 on: refused like the 16-bit
    // paths. d = 2901 is the widest window served.
    const int w = 2903, h = 2904;
    Img<uint8_t> src(w, h, QIM_FMT_GRAY, 0), dst(w, h, QIM_FMT_GRAY, 0);
    memset(src.buf.data(), 255, size_t(w) * h);
    ZImage s = src.img(), d = dst.img();
    EXPECT_EQ(qimBoxBlurGrayRows(&s, &d, 1451, 0, h), QIM_ERR_UNSUPPORTED);
    EXPECT_EQ(qimBoxBlurGrayRowsV1(&s, &d, 1451, 0, h), QIM_ERR_UNSUPPORTED);
    EXPECT_EQ(dst.at(0, 0), kGuard);
    // The largest window, on the lowest band it accepts: the sums of a flat
    // 255 image come within 0.1 % of 2^31 without wrapping.
    ASSERT_EQ(qimBoxBlurGrayRows(&s, &d, 1450, 0, 2902), QIM_OK);
    const int64_t want = expectU(int64_t(255) * 2901 * 2901, 1450, 255);
    EXPECT_EQ(dst.at(0, 0), want);
    EXPECT_EQ(dst.at(w - 1, 2901), want);
    EXPECT_EQ(dst.at(0, 2902), kGuard);
}

TEST(BoxBlur, FailedChecksAreLogged) {
    Img<uint8_t> src(40, 30, QIM_FMT_GRAY), dst(40, 30, QIM_FMT_GRAY);
    ZImage s = src.img(), d = dst.img();
    ztest::LogCapture log;
    s.stride[0] = 39;
    EXPECT_EQ(qimBoxBlurGrayRows(&s, &d, 1, 0, 30), 3);
    EXPECT_EQ(qimBoxBlurGrayRowsV1(&s, &d, 1, 0, 30), 3);
    s = src.img();
    d.data[0] = nullptr;
    EXPECT_EQ(qimBoxBlurGrayRows(&s, &d, 1, 0, 30), 3);
    EXPECT_EQ(qimBoxBlurGrayRowsV1(&s, &d, 1, 0, 30), 3);
    d = dst.img();
    EXPECT_EQ(qimBoxBlurGrayRows(&s, &d, 1, 5, 5), 3);
    EXPECT_EQ(qimBoxBlurGrayRowsV1(&s, &d, 1, 5, 5), 3);
    // Refusals after the validators are not logged.
    EXPECT_EQ(qimBoxBlurGrayRows(&s, &d, 0, 0, 30), 3);
    EXPECT_EQ(qimBoxBlurGrayRowsV1(&s, &d, 3, 0, 7), 4);
    const std::vector<std::string> want = {
        "././../../src/qimBase/qim_boxblur.cpp 224 ret=3\n", "././../../src/imgproc/qim_boxblurV1.cpp 1728 ret=3\n",
        "././../../src/qimBase/qim_boxblur.cpp 225 ret=3\n", "././../../src/imgproc/qim_boxblurV1.cpp 1729 ret=3\n",
        "././../../src/qimBase/qim_boxblur.cpp 226 ret=3\n", "././../../src/imgproc/qim_boxblurV1.cpp 1730 ret=3\n",
    };
    EXPECT_EQ(log.texts(), want);
    for (const auto &l : log.lines()) {
        EXPECT_EQ(l.prio, 6);
        EXPECT_EQ(l.tag, "ZQB_LOG_DBG");
    }
}

// The 3 x 3 mean of a w x h plane, from its formula.
uint8_t mean3x3(const Img<uint8_t> &s, int x, int y) {
    int s9 = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) s9 += s.clampedAt(x + dx, y + dy);
    return uint8_t(std::min(255, (s9 * 3640 + 16384) >> 15));
}

TEST(BoxBlur, ThreeByThreeMean) {
    std::mt19937 rng(4);
    for (int w : {1, 2, 3, 8, 9, 10, 11, 17, 31}) {
        for (int h : {1, 2, 3, 7}) {
            SCOPED_TRACE(testing::Message() << w << "x" << h);
            Img<uint8_t> src(w, h, QIM_FMT_GRAY);
            src.fillRandom(rng, 0, 255);
            if (w == 9) std::fill(src.buf.begin(), src.buf.begin() + w, 255);  // saturating sums
            for (auto [start, end] : {std::pair{0, h}, {1, h - 1}, {-3, 100}, {h - 1, h}}) {
                Img<uint8_t> dst(w, h, QIM_FMT_GRAY, 2);
                EXPECT_EQ(qimBoxBlurGrayR1(src.buf.data(), w, h, src.stride, dst.buf.data(), dst.stride, start, end),
                          0);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const bool inside = y >= start && y < end;
                        ASSERT_EQ(dst.at(x, y), inside ? mean3x3(src, x, y) : kGuard) << x << "," << y;
                    }
                EXPECT_TRUE(dst.guardsIntact());
            }
        }
    }
    // S9 = 1152 gives 128, S9 = 18 gives 2.
    for (int v : {128, 2}) {
        Img<uint8_t> src(12, 3, QIM_FMT_GRAY), dst(12, 3, QIM_FMT_GRAY);
        std::fill(src.buf.begin(), src.buf.end(), uint8_t(v));
        qimBoxBlurGrayR1(src.buf.data(), 12, 3, src.stride, dst.buf.data(), dst.stride, 0, 3);
        EXPECT_EQ(dst.at(5, 1), v);
    }
}

}  // namespace

namespace {

TEST(BoxBlurThreads, ThreadedEqualsRowBand) {
    struct Case {
        int w, h, r, threads;
    } cases[] = {{64, 100, 2, 8}, {64, 100, 16, 3}, {37, 61, 3, 2}, {120, 97, 5, 16}, {50, 40, 1, 1}, {33, 200, 9, 5}};
    std::mt19937 rng(8);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r " << c.r << " threads " << c.threads);
        Img<uint8_t> src(c.w, c.h, QIM_FMT_GRAY), a(c.w, c.h, QIM_FMT_GRAY), b(c.w, c.h, QIM_FMT_GRAY);
        src.fillRandom(rng, 0, 255);
        ZImage s = src.img(), da = a.img(), db = b.img();
        ASSERT_EQ(qimBoxBlurGrayRows(&s, &da, c.r, 0, c.h), 0);
        ASSERT_EQ(qimBoxBlurGrayThread(&s, &db, c.r, c.threads), 0);
        EXPECT_EQ(a.buf, b.buf);
    }
}

TEST(BoxBlurThreads, RefusedBandsAreReported) {
    // 20 pixels wide: every band is refused with 4, and so is the call, as
    // the direct call would be; nothing is written.
    Img<uint8_t> src(20, 100, QIM_FMT_GRAY), dst(20, 100, QIM_FMT_GRAY);
    ZImage s = src.img(), d = dst.img();
    EXPECT_EQ(qimBoxBlurGrayThread(&s, &d, 2, 4), QIM_ERR_UNSUPPORTED);
    EXPECT_EQ(qimBoxBlurGrayRowsV1(&s, &d, 2, 0, 100), QIM_ERR_UNSUPPORTED);
    EXPECT_TRUE(std::all_of(dst.buf.begin(), dst.buf.end(), [](uint8_t v) { return v == kGuard; }));
    // Radius 0 passes the call's own checks and is refused by each band.
    Img<uint8_t> wide(64, 100, QIM_FMT_GRAY), wideOut(64, 100, QIM_FMT_GRAY);
    ZImage w = wide.img(), wo = wideOut.img();
    EXPECT_EQ(qimBoxBlurGrayThread(&w, &wo, 0, 4), QIM_ERR_PARAM);
    EXPECT_EQ(qimBoxBlurGrayThread(&w, &wo, -3, 4), QIM_ERR_PARAM);
    // The call's own checks.
    EXPECT_EQ(qimBoxBlurGrayThread(nullptr, &d, 1, 4), 3);
    EXPECT_EQ(qimBoxBlurGrayThread(&s, nullptr, 1, 4), 3);
    d.fmt = QIM_FMT_U16;
    EXPECT_EQ(qimBoxBlurGrayThread(&s, &d, 1, 4), 3);
    d = dst.img();
    EXPECT_EQ(qimBoxBlurGrayThread(&s, &d, 10, 4), 4);   // 21 > width
    EXPECT_EQ(qimBoxBlurGrayThread(&s, &d, INT32_MAX, 4), 4);
    Img<uint8_t> low(64, 33, QIM_FMT_GRAY), low2(64, 33, QIM_FMT_GRAY);
    ZImage l = low.img(), l2 = low2.img();
    EXPECT_EQ(qimBoxBlurGrayThread(&l, &l2, 16, 4), 4);  // height 33 <= 33
}

}  // namespace

#include "qimBase/qim_heap_hooks.h"

namespace {

TEST(BoxBlur, AccumulatorThatCannotBeHad) {
    struct Case {
        uint32_t fmt;
        std::vector<std::string> logged;
    } cases[] = {
        {QIM_FMT_GRAY, {}},
        {QIM_FMT_U16, {"././../../src/imgproc/qim_boxblurV1.cpp 1334 ptr=", "././../../src/imgproc/qim_boxblurV1.cpp 1356 ret=5\n"}},
        {QIM_FMT_S16, {"././../../src/imgproc/qim_boxblurV1.cpp 1688 ptr=", "././../../src/imgproc/qim_boxblurV1.cpp 1710 ret=5\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fmt);
        Img<uint16_t> src(40, 30, c.fmt), dst(40, 30, c.fmt);
        ZImage s = src.img(), d = dst.img();
        ztest::LogCapture log;
        qim::setHeapFailAt(0);
        EXPECT_EQ(qimBoxBlurGrayRowsV1(&s, &d, 2, 0, 30), QIM_ERR_NULLPTR);
        qim::setHeapFailAt(-1);
        const auto texts = log.texts();
        ASSERT_EQ(texts.size(), c.logged.size());
        for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i].rfind(c.logged[i], 0), 0u) << texts[i];
        EXPECT_TRUE(std::all_of(dst.buf.begin(), dst.buf.end(), [](uint16_t v) { return v == 0xA5A5; }));
    }
}

}  // namespace
