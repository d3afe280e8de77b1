// Exact 2x / 4x plane kernels and the 8.8 gray / NV21 bilinear core against
// scalar models written from the formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "qimBase/qim_heap_hooks.h"
#include "qimBase/qim_resize_kernels.h"
#include "support/log_capture.h"
#include "resize_test_util.h"

namespace {

using P8 = rt::Plane<uint8_t>;

// Average of two with halves rounded up: rh(0, 255) is 128. Chained calls round at each step, so
// they can end above a single rounded sum.
int rh(int a, int b) { return (a + b + 1) >> 1; }

// ---- models ------------------------------------------------------------------

// Channel c of an interleaved plane as a plane of its own.
P8 channelOf(const P8 &p, int c) {
    P8 r(p.w, p.h);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) r.at(y, x) = p.at(y, x, c);
    return r;
}

P8 interleave(const P8 &a, const P8 &b) {
    P8 r(a.w, a.h, 2);
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) {
            r.at(y, x, 0) = a.at(y, x);
            r.at(y, x, 1) = b.at(y, x);
        }
    return r;
}

P8 modelDown2(const P8 &s) {
    // The size is rounded down, so an odd last column or row of the source plays no part.
    P8 d(s.w / 2, s.h / 2);
    for (int y = 0; y < d.h; ++y)
        for (int x = 0; x < d.w; ++x)
            d.at(y, x) = uint8_t((s.at(2 * y, 2 * x) + s.at(2 * y, 2 * x + 1) + s.at(2 * y + 1, 2 * x) +
                                  s.at(2 * y + 1, 2 * x + 1) + 2) >> 2);
    return d;
}

P8 modelDown4(const P8 &s) {
    P8 d(s.w / 4, s.h / 4);
    for (int y = 0; y < d.h; ++y)
        for (int x = 0; x < d.w; ++x) {
            // A mean of four rounded 2 x 2 means. Rounding happens twice, and a single sum over 16
            // pixels would not give the same values.
            int m = 0;
            for (int qy = 0; qy < 2; ++qy)
                for (int qx = 0; qx < 2; ++qx) {
                    int sum = 0;
                    for (int dy = 0; dy < 2; ++dy)
                        for (int dx = 0; dx < 2; ++dx) sum += s.at(4 * y + 2 * qy + dy, 4 * x + 2 * qx + dx);
                    m += (sum + 2) >> 2;
                }
            d.at(y, x) = uint8_t((m + 2) >> 2);
        }
    return d;
}

// One row at twice the width. The end pixels are copied; each neighbouring pair fills the two
// places between at about 3:1 and 1:3. For 0 and 255, m = 128 and the two values are 64 and 192,
// whereas one rounding of the 1:3 sum would give 191. With W = 1 both outputs are the sample
// itself.
std::vector<int> modelH2(const uint8_t *s, int W) {
    std::vector<int> o(2 * W);
    o[0] = s[0];
    o[2 * W - 1] = s[W - 1];
    for (int x = 0; x + 1 < W; ++x) {
        int m = rh(s[x], s[x + 1]);
        o[2 * x + 1] = rh(s[x], m);
        o[2 * x + 2] = rh(s[x + 1], m);
    }
    return o;
}

// One row at four times the width: two copies at each end and four steps of 7, 5, 3 and 1 eighths
// between neighbours, 2 + 4 * (W - 1) + 2 = 4 * W in all. For 0 and 8 the steps are 1, 3, 5 and 7.
std::vector<int> modelH4(const uint8_t *s, int W) {
    static const int w4[4] = {7, 5, 3, 1};
    std::vector<int> o(4 * W);
    o[0] = o[1] = s[0];
    o[4 * W - 2] = o[4 * W - 1] = s[W - 1];
    for (int x = 0; x + 1 < W; ++x)
        for (int p = 0; p < 4; ++p) o[4 * x + 2 + p] = (w4[p] * s[x] + (8 - w4[p]) * s[x + 1] + 4) >> 3;
    return o;
}

void putRow(P8 &d, int y, const std::vector<int> &v) {
    for (size_t x = 0; x < v.size(); ++x) d.at(y, int(x)) = uint8_t(v[x]);
}

// Luma 2x: a rounding cascade; chroma 2x (single) one rounded pass.
P8 modelUp2(const P8 &s, bool chromaWeights = false) {
    const int W = s.w, H = s.h;
    P8 d(2 * W, 2 * H);
    // The first and the last output row lie outside the outermost source rows, so they come from
    // one source row each and are resized horizontally only.
    putRow(d, 0, modelH2(s.row(0), W));
    putRow(d, 2 * H - 1, modelH2(s.row(H - 1), W));
    // Source rows k - 1 and k produce output rows 2k - 1 and 2k, so an output row pair that starts
    // on an even row needs two different source pairs. This is what a band has to respect at its
    // edges.
    for (int k = 1; k < H; ++k) {
        const uint8_t *A = s.row(k - 1), *B = s.row(k);
        uint8_t *up = d.row(2 * k - 1), *lo = d.row(2 * k);
        // The outermost columns take the nearer source row as it is, with no vertical blend.
        up[0] = A[0];
        lo[0] = B[0];
        up[2 * W - 1] = A[W - 1];
        lo[2 * W - 1] = B[W - 1];
        for (int x = 0; x + 1 < W; ++x) {
            if (chromaWeights) {
                // Weights of 9, 3, 3 and 1 sixteenths with a single rounding. With A = 0, 0 and B
                // = 0, 1 the first value is (1 + 8) >> 4 = 0, while the cascade below rounds up at
                // each step and gives 1, so the two forms cannot stand in for each other.
                up[2 * x + 1] = uint8_t((9 * A[x] + 3 * A[x + 1] + 3 * B[x] + B[x + 1] + 8) >> 4);
                up[2 * x + 2] = uint8_t((3 * A[x] + 9 * A[x + 1] + B[x] + 3 * B[x + 1] + 8) >> 4);
                lo[2 * x + 1] = uint8_t((3 * A[x] + A[x + 1] + 9 * B[x] + 3 * B[x + 1] + 8) >> 4);
                lo[2 * x + 2] = uint8_t((A[x] + 3 * A[x + 1] + 3 * B[x] + 9 * B[x + 1] + 8) >> 4);
                continue;
            }
            // Horizontal averages first, then vertical ones, each rounded up on halves. The order
            // and the number of steps are part of the expected result.
            int mA = rh(A[x], A[x + 1]), mB = rh(B[x], B[x + 1]);
            int AL = rh(A[x], mA), AR = rh(A[x + 1], mA), BL = rh(B[x], mB), BR = rh(B[x + 1], mB);
            up[2 * x + 1] = uint8_t(rh(AL, rh(AL, BL)));
            up[2 * x + 2] = uint8_t(rh(AR, rh(AR, BR)));
            lo[2 * x + 1] = uint8_t(rh(BL, rh(AL, BL)));
            lo[2 * x + 2] = uint8_t(rh(BR, rh(AR, BR)));
        }
    }
    return d;
}

P8 modelUp4(const P8 &s) {
    static const int w4[4] = {7, 5, 3, 1};
    const int W = s.w, H = s.h;
    P8 d(4 * W, 4 * H);
    // Rows are widened and rounded to whole values first, then blended vertically with a second
    // rounding. For H = 1 top and bottom come from the same row and fill all four output rows.
    auto top = modelH4(s.row(0), W), bot = modelH4(s.row(H - 1), W);
    putRow(d, 0, top);
    putRow(d, 1, top);
    putRow(d, 4 * H - 2, bot);
    putRow(d, 4 * H - 1, bot);
    for (int j = 0; j + 1 < H; ++j) {
        // Source rows j and j + 1 fill output rows 4j + 2 to 4j + 5, so a group of four output
        // rows that starts at a multiple of 4 draws on the source row above and the one below.
        auto a = modelH4(s.row(j), W), b = modelH4(s.row(j + 1), W);
        for (int p = 0; p < 4; ++p)
            for (int x = 0; x < 4 * W; ++x)
                d.at(4 * j + 2 + p, x) = uint8_t((w4[p] * a[x] + (8 - w4[p]) * b[x] + 4) >> 3);
    }
    return d;
}

// The 8.8 table path; chroma (when given) point-sampled per Y row pair.
P8 modelTable(const P8 &s, int dw, int dh) {
    P8 d(dw, dh);
    for (int y = 0; y < dh; ++y) {
        rt::Tap ty = rt::tapOf(s.h, dh, y);
        for (int x = 0; x < dw; ++x) {
            rt::Tap tx = rt::tapOf(s.w, dw, x);
            auto H = [&](int r) { return (256 - tx.w) * s.at(r, tx.i0) + tx.w * s.at(r, tx.i1); };
            // Both weight pairs sum to 256, so the product carries 16 fraction bits. The shift
            // drops them without rounding.
            d.at(y, x) = uint8_t((H(ty.i0) * (256 - ty.w) + H(ty.i1) * ty.w) >> 16);
        }
    }
    return d;
}

P8 modelGray(const P8 &s, int dw, int dh) {
    // The exact enlargements need a source width of 8 or more, the exact reductions have no such
    // limit. A source 4 wide that doubles on both axes falls through to the table, whose values
    // differ from the cascade.
    if (dh == 2 * s.h && s.w >= 8 && dw == 2 * s.w) return modelUp2(s);
    if (s.w == 2 * dw && s.h == 2 * dh) return modelDown2(s);
    if (s.w == 4 * dw && s.h == 4 * dh) return modelDown4(s);
    if (dh == 4 * s.h && s.w >= 8 && dw == 4 * s.w) return modelUp4(s);
    return modelTable(s, dw, dh);
}

using rt::grayView;

// ---- plane kernels -------------------------------------------------------------

TEST(ResizePlane, WorkedValues) {
    P8 s(2, 2), d(1, 1);
    s.at(0, 0) = 1, s.at(0, 1) = 2, s.at(1, 0) = 3, s.at(1, 1) = 5;
    // The sum is 11, and (11 + 2) >> 2 = 3.
    qimResizeBilinearDown2Plane(d.buf.data(), s.buf.data(), 2, 2, s.stride, d.stride);
    EXPECT_EQ(d.at(0, 0), 3);

    // Quadrant sums 2, 2, 2, 0: means 1, 1, 1, 0, output 1 (not the mean of 16).
    P8 s4(4, 4), d4(1, 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) s4.at(y, x) = 0;
    // The 16 pixels sum to 6, so a plain mean of 0.375 would round to 0. This input separates the
    // two ways of rounding.
    s4.at(0, 0) = 2, s4.at(0, 2) = 2, s4.at(2, 0) = 2;
    qimResizeBilinearDown4Plane(d4.buf.data(), s4.buf.data(), 4, 4, s4.stride, d4.stride);
    EXPECT_EQ(d4.at(0, 0), 1);

    P8 r(2, 1), u(4, 2);
    r.at(0, 0) = 0, r.at(0, 1) = 255;
    // The two last arguments mark the first and the last band of the image. Here one source row is
    // both, so the two output rows are the same.
    qimResizeBilinearUp2Plane(u.buf.data(), r.buf.data(), 2, 1, r.stride, u.stride, 1, 1);
    for (int y = 0; y < 2; ++y) EXPECT_EQ(std::vector<int>(u.row(y), u.row(y) + 4), (std::vector<int>{0, 64, 192, 255}));

    P8 r4(2, 1), u4(8, 4);
    r4.at(0, 0) = 0, r4.at(0, 1) = 8;
    // The argument order is not that of the 2x call: the source comes first and the destination
    // second, and the number of output rows is passed before the two edge marks.
    qimResizeBilinearUp4Plane(r4.buf.data(), u4.buf.data(), 2, 1, r4.stride, u4.stride, 4, 1, 1);
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(std::vector<int>(u4.row(y), u4.row(y) + 8), (std::vector<int>{0, 0, 1, 3, 5, 7, 8, 8}));
    EXPECT_TRUE(u4.guardsIntact());
}

// Widths around the vector lengths, padded rows, every kernel on one call.
TEST(ResizePlane, KernelsMatchModelAcrossWidths) {
    std::mt19937 rng(7);
    for (int W = 1; W <= 72; ++W)
        for (int H : {1, 2, 3, 5}) {
            P8 s(W, H);
            s.fillRandom(rng);
            P8 u2(2 * W, 2 * H), u4(4 * W, 4 * H);
            qimResizeBilinearUp2Plane(u2.buf.data(), s.buf.data(), W, H, s.stride, u2.stride, 1, 1);
            qimResizeBilinearUp4Plane(s.buf.data(), u4.buf.data(), W, H, s.stride, u4.stride, 4 * H, 1, 1);
            ASSERT_TRUE(rt::samePixels(u2, modelUp2(s))) << W << "x" << H;
            ASSERT_TRUE(rt::samePixels(u4, modelUp4(s))) << W << "x" << H;
            ASSERT_TRUE(u2.guardsIntact() && u4.guardsIntact());

            // A source of 4W x 4H divides evenly by 2 and by 4, so one random image serves both
            // reductions at each width.
            P8 b(4 * W, 4 * H);
            b.fillRandom(rng);
            P8 d2(2 * W, 2 * H), d4(W, H);
            qimResizeBilinearDown2Plane(d2.buf.data(), b.buf.data(), 4 * W, 4 * H, b.stride, d2.stride);
            qimResizeBilinearDown4Plane(d4.buf.data(), b.buf.data(), 4 * W, 4 * H, b.stride, d4.stride);
            ASSERT_TRUE(rt::samePixels(d2, modelDown2(b))) << W;
            ASSERT_TRUE(rt::samePixels(d4, modelDown4(b))) << W;
            ASSERT_TRUE(d2.guardsIntact() && d4.guardsIntact());
        }
}

TEST(ResizePlane, ChromaKernelsResizeEachChannel) {
    std::mt19937 rng(8);
    for (int pairs = 1; pairs <= 40; ++pairs) {
        const int H = 3;
        P8 s(pairs, H, 2);
        s.fillRandom(rng);
        const P8 c0 = channelOf(s, 0), c1 = channelOf(s, 1);

        P8 u2(2 * pairs, 2 * H, 2), u4(4 * pairs, 4 * H, 2);
        // For enlargement the width is given in chroma pairs. The reducing calls further down take
        // it in bytes, 8 * pairs for a row of 4 * pairs pairs.
        EXPECT_EQ(qimResizeBilinearUVUp2Plane(nullptr, u2.buf.data(), s.buf.data(), pairs, H, s.stride, u2.stride, 1, 1), 0);
        qimResizeBilinearUVUp4Plane(s.buf.data(), u4.buf.data(), pairs, H, s.stride, u4.stride, 1, 1);
        // The 2x chroma kernel follows the single-rounding weights, while the 4x one has the same
        // steps as luma, applied to each channel.
        EXPECT_TRUE(rt::samePixels(u2, interleave(modelUp2(c0, true), modelUp2(c1, true))));
        EXPECT_TRUE(rt::samePixels(u4, interleave(modelUp4(c0), modelUp4(c1))));

        P8 b(4 * pairs, 4 * H, 2);
        b.fillRandom(rng);
        P8 d2(2 * pairs, 2 * H, 2), d4(pairs, H, 2);
        qimResizeBilinearUVDown2Plane(d2.buf.data(), b.buf.data(), 8 * pairs, 4 * H, b.stride, d2.stride);
        qimResizeBilinearUVDown4Plane(d4.buf.data(), b.buf.data(), 8 * pairs, 4 * H, b.stride, d4.stride);
        const P8 b0 = channelOf(b, 0), b1 = channelOf(b, 1);
        EXPECT_TRUE(rt::samePixels(d2, interleave(modelDown2(b0), modelDown2(b1))));
        EXPECT_TRUE(rt::samePixels(d4, interleave(modelDown4(b0), modelDown4(b1))));
        EXPECT_TRUE(u2.guardsIntact() && u4.guardsIntact() && d2.guardsIntact() && d4.guardsIntact());
    }
}

// Bands on the kernels' grids, called in any order, write the whole image
// once; an empty band writes nothing.
TEST(ResizePlane, BandsTileTheImage) {
    std::mt19937 rng(9);
    const int W = 21, H = 12;
    P8 s(W, H);
    s.fillRandom(rng);
    const P8 m2 = modelUp2(s), m4 = modelUp4(s);
    for (int trial = 0; trial < 20; ++trial) {
        P8 u2(2 * W, 2 * H), u4(4 * W, 4 * H);
        // The band [a, b) maps to source rows a / 2 to b / 2 - 1, but its edge rows also depend on
        // a neighbour outside. In [4, 8) row 4 blends source rows 1 and 2 and row 7 blends 3 and
        // 4. So the pointers lead into the full image, and the edge marks are set only for bands
        // that touch its top or bottom.
        for (auto [a, b] : rt::randomBands(2 * H, 2, rng))
            qimResizeBilinearUp2Plane(u2.row(0) + a * u2.stride, s.row(0) + a / 2 * s.stride, W, (b - a) / 2,
                                      s.stride, u2.stride, a == 0, b == 2 * H);
        for (auto [a, b] : rt::randomBands(4 * H, 4, rng))
            qimResizeBilinearUp4Plane(s.row(0) + a / 4 * s.stride, u4.row(0) + a * u4.stride, W, (b - a) / 4,
                                      s.stride, u4.stride, b - a, a == 0, b == 4 * H);
        ASSERT_TRUE(rt::samePixels(u2, m2));
        ASSERT_TRUE(rt::samePixels(u4, m4));
        ASSERT_TRUE(u2.guardsIntact() && u4.guardsIntact());
    }
}

// ---- gray core -----------------------------------------------------------------

int32_t grayResize(const P8 &s, P8 &d, int start, int end, qimMemMgr *mgr = nullptr) {
    // grayView takes a mutable plane, so the source loses its const just to build the view.
    ZImage zs = grayView(const_cast<P8 &>(s)), zd = grayView(d);
    return qimResizeBilinearGrayRows(mgr, &zs, &zd, uint32_t(start), uint32_t(end));
}

TEST(ResizeGrayCore, MatchesModelForAllSmallSizes) {
    std::mt19937 rng(10);
    for (int sw = 1; sw <= 80; ++sw)
        for (int dw = 1; dw <= 80; ++dw) {
            // dh starts at 2 because the gray core refuses a band of one row, as the [0, 1) call
            // further down shows.
            const int sh = 1 + int(rng() % 9), dh = 2 + int(rng() % 5);
            P8 s(sw, sh), d(dw, dh);
            s.fillRandom(rng);
            ASSERT_EQ(grayResize(s, d, 0, dh), 0);
            // Exact ratios turn up among the random heights, so the expectation comes from
            // modelGray, which picks the path by size, and not from the table model alone.
            ASSERT_TRUE(rt::samePixels(d, modelGray(s, dw, dh))) << sw << "x" << sh << " -> " << dw << "x" << dh;
            ASSERT_TRUE(d.guardsIntact());
        }
    for (int sh = 1; sh <= 80; ++sh)
        for (int dh = 2; dh <= 80; dh += 3) {
            const int sw = 1 + int(rng() % 30), dw = 1 + int(rng() % 30);
            P8 s(sw, sh), d(dw, dh);
            s.fillRandom(rng);
            ASSERT_EQ(grayResize(s, d, 0, dh), 0);
            ASSERT_TRUE(rt::samePixels(d, modelGray(s, dw, dh))) << sw << "x" << sh << " -> " << dw << "x" << dh;
        }
}

TEST(ResizeGrayCore, ExactRatiosUseThePlaneKernels) {
    std::mt19937 rng(11);
    for (int w = 1; w <= 40; ++w)
        for (int h = 1; h <= 6; ++h) {
            P8 s(w, h);
            s.fillRandom(rng);
            // Widths under 8 are included on purpose: there the same ratios go through the table.
            const std::pair<int, int> sizes[] = {{2 * w, 2 * h}, {4 * w, 4 * h}};
            for (auto [dw, dh] : sizes) {
                P8 d(dw, dh);
                ASSERT_EQ(grayResize(s, d, 0, dh), 0);
                ASSERT_TRUE(rt::samePixels(d, modelGray(s, dw, dh))) << w << "x" << h << " -> " << dw;
            }
            P8 big(4 * w, 4 * h);
            big.fillRandom(rng);
            for (int f : {2, 4}) {
                // This leaves out f = 4 with h = 1, where the result would be a single row.
                if (w * 4 / f < 1 || h * 4 / f < 2) continue;
                P8 d(4 * w / f, 4 * h / f);
                ASSERT_EQ(grayResize(big, d, 0, d.h), 0);
                ASSERT_TRUE(rt::samePixels(d, modelGray(big, d.w, d.h)));
            }
        }
}

TEST(ResizeGrayCore, WorkedTableValueAndBands) {
    std::mt19937 rng(12);
    P8 s(100, 60), d(50, 40);
    s.fillRandom(rng);
    ASSERT_EQ(grayResize(s, d, 0, 40), 0);
    // x0 = 0, x1 = 1, wx = 128; y0 = 0, y1 = 1, wy = 64.
    const int h0 = 128 * s.at(0, 0) + 128 * s.at(0, 1), h1 = 128 * s.at(1, 0) + 128 * s.at(1, 1);
    // The width halves but 60 -> 40 does not, so this is the table path. The weights are those of
    // aligned pixel centres: 0.5 * 2 - 0.5 = 0.5, or 128 of 256, and 0.5 * 1.5 - 0.5 = 0.25, or 64
    // of 256.
    EXPECT_EQ(d.at(0, 0), (h0 * 192 + h1 * 64) >> 16);

    P8 one(50, 40);
    // Refused in turn: a band of one row, a reversed band and one that ends past row 40. None of
    // them may write, not even the rows of [38, 41) that do exist.
    EXPECT_EQ(grayResize(s, one, 0, 1), QIM_ERR_PARAM);
    EXPECT_EQ(grayResize(s, one, 5, 3), QIM_ERR_PARAM);
    EXPECT_EQ(grayResize(s, one, 38, 41), QIM_ERR_PARAM);
    for (int y = 0; y < 40; ++y) ASSERT_EQ(one.row(y)[0], P8::marker());

    P8 three(50, 40);
    // A band may hold an odd number of rows as long as it has more than one; row 3 right after it
    // stays unwritten.
    ASSERT_EQ(grayResize(s, three, 0, 3), 0);
    EXPECT_TRUE(rt::samePixels(three, d, 0, 3));
    EXPECT_EQ(three.at(3, 0), P8::marker());

    ZImage zs = grayView(s), zd = grayView(d);
    zs.data[0] = nullptr;
    EXPECT_EQ(qimResizeBilinearGrayRows(nullptr, &zs, &zd, 0, 2), QIM_ERR_PARAM);
}

// Random even bands in any order, and the same bands on threads at once,
// equal one call over the whole image.
TEST(ResizeGrayCoreThreads, BandsEqualWholeImage) {
    std::mt19937 rng(13);
    const std::pair<int, int> cases[][2] = {{{37, 23}, {61, 40}}, {{24, 10}, {48, 20}}, {{24, 10}, {96, 40}},
                                            {{64, 40}, {32, 20}}, {{64, 40}, {16, 10}}, {{80, 50}, {30, 18}}};
    for (auto &c : cases) {
        P8 s(c[0].first, c[0].second);
        s.fillRandom(rng);
        P8 whole(c[1].first, c[1].second);
        ASSERT_EQ(grayResize(s, whole, 0, whole.h), 0);
        // At 4x each source row accounts for four output rows, so bands are cut at multiples of 4.
        // The other cases are cut at even rows.
        const int grid = whole.h == 4 * s.h ? 4 : 2;
        for (int trial = 0; trial < 4; ++trial) {
            auto bands = rt::randomBands(whole.h, grid, rng);
            P8 seq(whole.w, whole.h), par(whole.w, whole.h);
            for (auto [a, b] : bands) grayResize(s, seq, a, b);
            std::vector<std::thread> ts;
            // The bounds are captured by value under their own names: C++17 lambdas cannot capture
            // structured bindings directly, and a reference would go stale when the loop moves on.
            // The threads share the destination without a lock, because their bands have no row in
            // common.
            for (auto [a, b] : bands) ts.emplace_back([&, a = a, b = b] { grayResize(s, par, a, b); });
            for (auto &t : ts) t.join();
            ASSERT_TRUE(rt::samePixels(seq, whole));
            ASSERT_TRUE(rt::samePixels(par, whole));
            ASSERT_TRUE(seq.guardsIntact() && par.guardsIntact());
        }
    }
}

// ---- NV21 core ----------------------------------------------------------------

struct NV {
    P8 y, c;  // c: w/2 pairs x h/2
    // Chroma is half size both ways with two bytes a pair, so w and h are expected to be even; an
    // odd one would lose its last column or row.
    NV(int w, int h) : y(w, h), c(w / 2, h / 2, 2) {}
    // The view borrows both planes and is valid as long as they keep their buffers.
    ZImage view() {
        ZImage z{};
        z.fmt = QIM_FMT_NV21;
        z.w = y.w;
        z.h = y.h;
        z.data[0] = y.buf.data();
        z.data[1] = c.buf.data();
        z.stride[0] = y.stride;
        z.stride[1] = c.stride;
        return z;
    }
};

void modelNV(const NV &s, NV &m) {
    const int dw = m.y.w, dh = m.y.h, sw = s.y.w, sh = s.y.h;
    const P8 c0 = channelOf(s.c, 0), c1 = channelOf(s.c, 1);
    // The exact paths ask for 16 luma columns on the smaller side, which is the destination when
    // reducing and the source when enlarging. The gray model has other limits, 8 and none.
    if (sh == 4 * dh && dw >= 16 && sw == 4 * dw) {
        m.y = modelDown4(s.y), m.c = interleave(modelDown4(c0), modelDown4(c1));
    } else if (sh == 2 * dh && dw >= 16 && sw == 2 * dw) {
        m.y = modelDown2(s.y), m.c = interleave(modelDown2(c0), modelDown2(c1));
    } else if (dh == 2 * sh && sw >= 16 && dw == 2 * sw) {
        m.y = modelUp2(s.y), m.c = interleave(modelUp2(c0, true), modelUp2(c1, true));
    } else if (dh == 4 * sh && sw >= 16 && dw == 4 * sw) {
        m.y = modelUp4(s.y), m.c = interleave(modelUp4(c0), modelUp4(c1));
    } else {
        m.y = modelTable(s.y, dw, dh);
        m.c = P8(dw / 2, dh / 2, 2);
        for (int i = 0; i < dh; i += 2) {
            // On the table path chroma is picked, not blended. The source row is that of the even
            // output row's upper luma tap, halved: luma row 29 gives chroma row 14.
            const int sy = rt::tapOf(sh, dh, i).i0 >> 1;
            for (int j = 0; j < dw / 2; ++j) {
                // Clearing the low bit moves to the first byte of a pair, so 29 becomes 28.
                // Without it the two channels would come out swapped for odd taps.
                const int e = rt::tapOf(sw, dw, 2 * j).i0 & ~1;
                m.c.at(i / 2, j, 0) = s.c.row(sy)[e];
                m.c.at(i / 2, j, 1) = s.c.row(sy)[e + 1];
            }
        }
    }
}

int32_t nvResize(NV &s, NV &d, int a, int b) {
    ZImage zs = s.view(), zd = d.view();
    return qimResizeBilinearNV21Rows(nullptr, &zs, &zd, uint32_t(a), uint32_t(b));
}

TEST(ResizeNV21Core, MatchesModel) {
    std::mt19937 rng(14);
    for (int sw = 2; sw <= 80; sw += 2)
        for (int dw = 2; dw <= 80; dw += 2) {
            // All sizes stay even, since a chroma sample covers 2 x 2 luma pixels and the core
            // refuses an odd width.
            const int sh = 2 * (1 + int(rng() % 4)), dh = 2 * (1 + int(rng() % 3));
            NV s(sw, sh), d(dw, dh), m(dw, dh);
            s.y.fillRandom(rng), s.c.fillRandom(rng);
            ASSERT_EQ(nvResize(s, d, 0, dh), 0);
            modelNV(s, m);
            ASSERT_TRUE(rt::samePixels(d.y, m.y)) << sw << "x" << sh << " -> " << dw << "x" << dh;
            ASSERT_TRUE(rt::samePixels(d.c, m.c)) << sw << "x" << sh << " -> " << dw << "x" << dh;
        }
    // By entry: 2x, 4x, half, quarter, 4x at the smallest width of 16 with a single chroma row,
    // and a ratio that goes through the table.
    const std::pair<int, int> exact[][2] = {{{32, 8}, {64, 16}}, {{20, 6}, {80, 24}}, {{64, 16}, {32, 8}},
                                            {{128, 8}, {32, 2}}, {{16, 2}, {64, 8}},  {{98, 62}, {34, 20}}};
    for (auto &c : exact) {
        NV s(c[0].first, c[0].second), d(c[1].first, c[1].second), m(c[1].first, c[1].second);
        s.y.fillRandom(rng), s.c.fillRandom(rng);
        ASSERT_EQ(nvResize(s, d, 0, d.y.h), 0);
        modelNV(s, m);
        EXPECT_TRUE(rt::samePixels(d.y, m.y)) << c[0].first;
        EXPECT_TRUE(rt::samePixels(d.c, m.c)) << c[0].first;
        EXPECT_TRUE(d.y.guardsIntact() && d.c.guardsIntact());
    }
}

TEST(ResizeNV21Core, RefusesOddSizesAndMissingPlanes) {
    NV s(98, 62), d(34, 20);
    ZImage zs = s.view(), zd = d.view();
    // Just the header changes; the planes still have 98 columns. The refusal comes from the size
    // alone.
    zs.w = 99;
    EXPECT_EQ(qimResizeBilinearNV21Rows(nullptr, &zs, &zd, 0, 20), QIM_ERR_PARAM);
    zs = s.view();
    zd.data[1] = nullptr;
    EXPECT_EQ(qimResizeBilinearNV21Rows(nullptr, &zs, &zd, 0, 20), QIM_ERR_PARAM);
    for (int y = 0; y < 20; ++y) ASSERT_EQ(d.y.row(y)[0], P8::marker());
}

TEST(ResizeNV21CoreThreads, BandsEqualWholeImage) {
    std::mt19937 rng(15);
    const std::pair<int, int> cases[][2] = {{{32, 12}, {64, 24}}, {{16, 6}, {64, 24}}, {{64, 24}, {32, 12}},
                                            {{128, 48}, {32, 12}}, {{50, 30}, {38, 22}}};
    for (auto &c : cases) {
        NV s(c[0].first, c[0].second), whole(c[1].first, c[1].second);
        s.y.fillRandom(rng), s.c.fillRandom(rng);
        ASSERT_EQ(nvResize(s, whole, 0, whole.y.h), 0);
        // Chroma has half as many rows as luma, so its own grid counts double in luma rows: 4
        // chroma rows at 4x are 8 luma rows, and 2 at 2x are 4. Elsewhere 2 keeps both luma rows
        // of a chroma row in one band, so two threads do not write the same chroma row.
        const int grid = whole.y.h == 4 * s.y.h ? 8 : (whole.y.h == 2 * s.y.h ? 4 : 2);
        for (int trial = 0; trial < 4; ++trial) {
            auto bands = rt::randomBands(whole.y.h, grid, rng);
            NV par(whole.y.w, whole.y.h);
            std::vector<std::thread> ts;
            for (auto [a, b] : bands) ts.emplace_back([&, a = a, b = b] { nvResize(s, par, a, b); });
            for (auto &t : ts) t.join();
            ASSERT_TRUE(rt::samePixels(par.y, whole.y));
            ASSERT_TRUE(rt::samePixels(par.c, whole.c));
            ASSERT_TRUE(par.y.guardsIntact() && par.c.guardsIntact());
        }
    }
}

// ---- RGBA -> BGR and the 12-bit linear gray resize -------------------------------

TEST(ResizeRGBAtoBGR, MatchesModel) {
    std::mt19937 rng(16);
    for (auto [sw, sh, dw, dh] : std::vector<std::array<int, 4>>{{10, 7, 23, 5}, {33, 20, 9, 13}, {5, 5, 1, 1}}) {
        P8 s(sw, sh, 4), d(dw, dh, 3);
        s.fillRandom(rng);
        ZImage zs{}, zd{};
        zs.fmt = QIM_FMT_RGBA8888, zs.w = sw, zs.h = sh, zs.data[0] = s.buf.data(), zs.stride[0] = s.stride;
        zd.fmt = QIM_FMT_BGR888, zd.w = dw, zd.h = dh, zd.data[0] = d.buf.data(), zd.stride[0] = d.stride;
        ASSERT_EQ(qimResizeRGBA8888toBGR888Bilinear(nullptr, &zs, &zd, 0, dh), 0);
        for (int y = 0; y < dh; ++y) {
            rt::Tap ty = rt::tapOf(sh, dh, y);
            for (int x = 0; x < dw; ++x) {
                rt::Tap tx = rt::tapOf(sw, dw, x);
                for (int c = 0; c < 3; ++c) {
                    // Index 2 - c turns the channel order around, and source channel 3 is not
                    // read.
                    auto H = [&](int r) { return (256 - tx.w) * s.at(r, tx.i0, 2 - c) + tx.w * s.at(r, tx.i1, 2 - c); };
                    // Adding 32768, half of 65536, rounds to nearest, unlike the gray table path,
                    // which truncates. The size 5 x 5 -> 1 x 1 shows that this resizer accepts a
                    // single row.
                    ASSERT_EQ(d.at(y, x, c), (ty.w * H(ty.i1) + (256 - ty.w) * H(ty.i0) + 32768) >> 16);
                }
            }
        }
        EXPECT_TRUE(d.guardsIntact());
    }
    // A constant colour stays constant, channels reordered.
    P8 s(17, 9, 4), d(40, 3, 3);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 17; ++x) s.at(y, x, 0) = 10, s.at(y, x, 1) = 20, s.at(y, x, 2) = 30, s.at(y, x, 3) = 255;
    ZImage zs{}, zd{};
    zs.w = 17, zs.h = 9, zs.data[0] = s.buf.data(), zs.stride[0] = s.stride;
    zd.w = 40, zd.h = 3, zd.data[0] = d.buf.data(), zd.stride[0] = d.stride;
    ASSERT_EQ(qimResizeRGBA8888toBGR888Bilinear(nullptr, &zs, &zd, 0, 3), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_TRUE(d.at(y, x, 0) == 30 && d.at(y, x, 1) == 20 && d.at(y, x, 2) == 10);
}

TEST(ResizeGrayLinearQ12, MatchesModel) {
    std::mt19937 rng(17);
    for (auto [sw, sh, dw, dh] : std::vector<std::array<int, 4>>{{10, 7, 23, 5}, {33, 20, 9, 13}, {40, 30, 40, 1}}) {
        P8 s(sw, sh), d(dw, dh);
        s.fillRandom(rng);
        ZImage zs = grayView(s), zd = grayView(d);
        ASSERT_EQ(qimResizeGrayLinearQ12(nullptr, &zs, &zd, 0, dh), 0);
        // Rows are not placed as columns are: the factor is (sh - 1) / dh with no half-pixel
        // offset. For 7 -> 5 rows it is 1.2, so row 4 sits at 4.8, between rows 4 and 5 with wy =
        // 3276. With dh = 1 the one output row is source row 0.
        const float scale = float(sh - 1) / float(dh);
        for (int y = 0; y < dh; ++y) {
            const float sy = scale * float(y);
            const int y0 = std::min(int(sy), sh - 1), y1 = std::min(int(sy + 1.0f), sh - 1);
            const uint32_t wy = uint32_t(std::fabs(sy - float(y0)) * 4096.0f);
            for (int x = 0; x < dw; ++x) {
                rt::Tap tx = rt::tapOf(sw, dw, x, 4096.0f);
                // Unsigned on purpose: with two weights of 12 bits the largest sum is 255 * 4096 *
                // 4096 = 4278190080, which fits 32 unsigned bits but not a signed int.
                auto H = [&](int r) { return uint32_t((4096 - tx.w) * s.at(r, tx.i0) + tx.w * s.at(r, tx.i1)); };
                ASSERT_EQ(d.at(y, x), (wy * H(y1) + (4096 - wy) * H(y0)) >> 24) << y << "," << x;
            }
        }
        EXPECT_TRUE(d.guardsIntact());
    }
}

// Every allocation of each table-driven resizer failing in turn: 5, one log
// line naming the resizer's line, nothing written.
TEST(ResizeCoreMemory, AllocationFailuresReturnFiveUnwritten) {
    const std::string core = "././../../src/qimBase/qim_resize_bilinear.cpp ", front = "././../../src/imgproc/qim_resize.cpp ";
    struct Case {
        const char *what;
        int calls;
        std::vector<std::string> lines;
    } cases[] = {{"gray", 1, {core + "1965"}},
                 {"nv21", 1, {core + "2496"}},
                 {"rgba", 3, {front + "426", front + "437", front + "438"}},
                 {"q12", 3, {front + "1488", front + "1507", front + "1508"}}};
    for (const Case &c : cases)
        for (int at = 0; at < c.calls; ++at) {
            SCOPED_TRACE(c.what);
            // Four bytes a pixel make the planes large enough for the RGBA case, and the gray
            // cases use the same buffers through the same views. 30 x 20 -> 47 x 14 is no exact
            // ratio, so the gray core cannot take a path that skips the tables.
            P8 s(30, 20, 4), d(47, 14, 4);
            NV ns(30, 20), nd(46, 14);
            ZImage zs = grayView(s), zd = grayView(d);
            ztest::LogCapture log;
            qim::setHeapFailAt(at);
            int32_t r;
            // what is a char pointer; comparing through std::string compares the text and not the
            // addresses.
            if (c.what == std::string("gray"))
                r = qimResizeBilinearGrayRows(nullptr, &zs, &zd, 0, 14);
            else if (c.what == std::string("nv21")) {
                ZImage a = ns.view(), b = nd.view();
                r = qimResizeBilinearNV21Rows(nullptr, &a, &b, 0, 14);
            } else if (c.what == std::string("rgba"))
                r = qimResizeRGBA8888toBGR888Bilinear(nullptr, &zs, &zd, 0, 14);
            else
                r = qimResizeGrayLinearQ12(nullptr, &zs, &zd, 0, 14);
            // Turned off before the checks, so the failure hits the resizer and nothing after it.
            qim::setHeapFailAt(-1);
            EXPECT_EQ(r, QIM_ERR_NULLPTR);
            const auto texts = log.texts();
            ASSERT_EQ(texts.size(), 1u);
            // rfind with position 0 tests for a prefix. The text after "ptr=" is left out of the
            // comparison.
            EXPECT_EQ(texts[0].rfind(c.lines[at] + " ptr=", 0), 0u) << texts[0];
            // Both destinations are checked on each round, although a case writes to one of them
            // at most.
            for (int y = 0; y < 14; ++y) ASSERT_EQ(d.row(y)[0], P8::marker());
            for (int y = 0; y < 14; ++y) ASSERT_EQ(nd.y.row(y)[0], P8::marker());
        }
}

}  // namespace
