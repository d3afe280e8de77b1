// Exact 2x and 4x resizing of 8-bit planes and of interleaved chroma planes:
// block means for reductions, fixed phases for enlargements, no tables.
#include <initializer_list>

#include "qimBase/qim_resize_kernels.h"

namespace {

// Rounds halves up, which is exactly what vrhadd_u8 does per lane, so the scalar tails and the
// vector blocks agree to the bit.
inline int rh(int a, int b) { return (a + b + 1) >> 1; }

// The row index is widened before the product, so a large plane cannot overflow int. r may be
// negative: the 2x enlargements address row -1 when a band is not the first.
inline uint8_t *rowAt(uint8_t *p, int stride, int r) { return p + static_cast<intptr_t>(r) * stride; }
inline const uint8_t *rowAt(const uint8_t *p, int stride, int r) { return p + static_cast<intptr_t>(r) * stride; }

// ---- reductions ---------------------------------------------------------

// C interleaved channels; outW output pixels per row.
template <int C>
void down2Scalar(uint8_t *d, const uint8_t *s0, const uint8_t *s1, int from, int outW) {
    // x counts output pixels. The neighbour of the same channel lies C bytes on: for C = 2, x = 1,
    // c = 1 the index is 5 and the samples read in each row are 5 and 7.
    for (int x = from; x < outW; ++x)
        for (int c = 0; c < C; ++c) {
            const int i = 2 * x * C + c;
            d[x * C + c] = static_cast<uint8_t>((s0[i] + s0[i + C] + s1[i] + s1[i + C] + 2) >> 2);
        }
}

// Rounds twice, first each 2x2 quadrant and then the mean of the four quadrant means, and
// down4Block8 must match that. Two quadrants with sum 2 and two with sum 0 give means 1, 1, 0, 0
// and a result of (2 + 2) >> 2 = 1, where a single rounding over all 16 samples would give (4 + 8)
// >> 4 = 0.
template <int C>
void down4Scalar(uint8_t *d, const uint8_t *const s[4], int from, int outW) {
    for (int x = from; x < outW; ++x)
        for (int c = 0; c < C; ++c) {
            int m = 0;
            for (int qy = 0; qy < 2; ++qy)
                for (int qx = 0; qx < 2; ++qx) {
                    const int i = (4 * x + 2 * qx) * C + c;
                    // qy picks the row pair, rows 0 and 1 or rows 2 and 3, and qx in the index
                    // picks the left or right two columns.
                    const uint8_t *a = s[2 * qy], *b = s[2 * qy + 1];
                    m += (a[i] + a[i + C] + b[i] + b[i + C] + 2) >> 2;
                }
            d[x * C + c] = static_cast<uint8_t>((m + 2) >> 2);
        }
}

// Consumes 64 bytes of both source rows for 32 output pixels.
inline void down2Block32(uint8_t *d, const uint8_t *s0, const uint8_t *s1, int x) {
    const uint8x16x4_t a = vld1q_u8_x4(s0 + 2 * x), b = vld1q_u8_x4(s1 + 2 * x);
    // The pairwise add widens to 16 bits and the accumulate adds the second row's pairs, so each
    // lane holds a 2x2 sum of at most 1020. The narrowing shift adds 2 before shifting by 2, as
    // down2Scalar does.
    const uint16x8_t p0 = vpadalq_u8(vpaddlq_u8(a.val[0]), b.val[0]);
    const uint16x8_t p1 = vpadalq_u8(vpaddlq_u8(a.val[1]), b.val[1]);
    const uint16x8_t p2 = vpadalq_u8(vpaddlq_u8(a.val[2]), b.val[2]);
    const uint16x8_t p3 = vpadalq_u8(vpaddlq_u8(a.val[3]), b.val[3]);
    vst1q_u8(d + x, vcombine_u8(vrshrn_n_u16(p0, 2), vrshrn_n_u16(p1, 2)));
    vst1q_u8(d + x + 16, vcombine_u8(vrshrn_n_u16(p2, 2), vrshrn_n_u16(p3, 2)));
}

inline void down2Block16(uint8_t *d, const uint8_t *s0, const uint8_t *s1, int x) {
    uint16x8_t lo = vpaddlq_u8(vld1q_u8(s0 + 2 * x));
    uint16x8_t hi = vpaddlq_u8(vld1q_u8(s0 + 2 * x + 16));
    lo = vpadalq_u8(lo, vld1q_u8(s1 + 2 * x));
    hi = vpadalq_u8(hi, vld1q_u8(s1 + 2 * x + 16));
    vst1q_u8(d + x, vcombine_u8(vrshrn_n_u16(lo, 2), vrshrn_n_u16(hi, 2)));
}

inline void down2Block8(uint8_t *d, const uint8_t *s0, const uint8_t *s1, int x) {
    uint16x8_t v = vpadalq_u8(vpaddlq_u8(vld1q_u8(s0 + 2 * x)), vld1q_u8(s1 + 2 * x));
    vst1_u8(d + x, vrshrn_n_u16(v, 2));
}

// Picks the widest block that fits the row, so a scalar loop runs only below 8 output pixels. The
// last block overlaps the one before: outW = 40 runs blocks at 0 and 8, and columns 8 to 31 are
// computed twice with equal results. That requires that dst does not overwrite source samples
// still to be read.
void down2RowU8(uint8_t *d, const uint8_t *s0, const uint8_t *s1, int outW) {
    if (outW >= 32) {
        // The scalar callback can stay empty, because overlapBlocks calls it only when n is below
        // the block size and the test above excludes that. The same holds for the 16-pixel case.
        qim::overlapBlocks<32>(outW, [&](int x) { down2Block32(d, s0, s1, x); }, [](int, int) {});
        return;
    }
    if (outW >= 16) {
        qim::overlapBlocks<16>(outW, [&](int x) { down2Block16(d, s0, s1, x); }, [](int, int) {});
        return;
    }
    qim::overlapBlocks<8>(outW, [&](int x) { down2Block8(d, s0, s1, x); },
                          [&](int from, int to) { down2Scalar<1>(d, s0, s1, from, to); });
}

// Four rounded quadrant means of 8 output pixels, then their rounded mean.
inline void down4Block8(uint8_t *d, const uint8_t *const s[4], int x) {
    const int o = 4 * x;
    // t0 and t1 are the 2x2 sums of the upper two rows, b0 and b1 those of the lower two. Each
    // output pixel owns two neighbouring lanes, its left and right quadrant.
    uint16x8_t t0 = vpadalq_u8(vpaddlq_u8(vld1q_u8(s[0] + o)), vld1q_u8(s[1] + o));
    uint16x8_t t1 = vpadalq_u8(vpaddlq_u8(vld1q_u8(s[0] + o + 16)), vld1q_u8(s[1] + o + 16));
    uint16x8_t b0 = vpadalq_u8(vpaddlq_u8(vld1q_u8(s[2] + o)), vld1q_u8(s[3] + o));
    uint16x8_t b1 = vpadalq_u8(vpaddlq_u8(vld1q_u8(s[2] + o + 16)), vld1q_u8(s[3] + o + 16));
    // The rounding shift has to come before the pairwise add: it turns each quadrant sum into its
    // own rounded mean, the first of the two roundings in down4Scalar.
    uint16x8_t top = vpaddq_u16(vrshrq_n_u16(t0, 2), vrshrq_n_u16(t1, 2));
    uint16x8_t bot = vpaddq_u16(vrshrq_n_u16(b0, 2), vrshrq_n_u16(b1, 2));
    vst1_u8(d + x, vrshrn_n_u16(vaddq_u16(top, bot), 2));
}

void down4RowU8(uint8_t *d, const uint8_t *const s[4], int outW) {
    qim::overlapBlocks<8>(outW, [&](int x) { down4Block8(d, s, x); },
                          [&](int from, int to) { down4Scalar<1>(d, s, from, to); });
}

// ---- 2x enlargement -------------------------------------------------------

// H2 of one row, C interleaved channels, source pixels [from, W - 1) of the
// inner columns plus the two edge columns.
template <int C>
void h2Scalar(const uint8_t *s, uint8_t *d, int from, int to) {
    for (int x = from; x < to; ++x)
        for (int c = 0; c < C; ++c) {
            // The 3:1 weights come from two nested rounded halvings, not from (3a + b + 2) >> 2.
            // For a = 10, b = 20, m is 15 and the outputs are 13 and 18. For a = 0, b = 1 the
            // first output is 1, where the direct formula gives 0, so the two must not be
            // exchanged.
            const int a = s[x * C + c], b = s[(x + 1) * C + c], m = rh(a, b);
            d[(2 * x + 1) * C + c] = static_cast<uint8_t>(rh(a, m));
            d[(2 * x + 2) * C + c] = static_cast<uint8_t>(rh(b, m));
        }
}

// The first and last output columns have no source neighbour on their outer side and copy the end
// pixel. With W = 1 the inner range is empty and these two columns are the whole row.
template <int C>
void edgeColumns2(const uint8_t *s, uint8_t *d, int W) {
    for (int c = 0; c < C; ++c) {
        d[c] = s[c];
        d[(2 * W - 1) * C + c] = s[(W - 1) * C + c];
    }
}

inline void h2Block(const uint8_t *s, uint8_t *d, uint8x8_t a, uint8x8_t a1, int x) {
    uint8x8_t m = vrhadd_u8(a, a1);
    uint8x8x2_t z;
    z.val[0] = vrhadd_u8(a, m);
    z.val[1] = vrhadd_u8(a1, m);
    // The interleaving store puts the a-side result in the odd columns and the a1-side result in
    // the even ones, 2x + 1 to 2x + 16. The last block starts at x = W - 9 and so ends at column
    // 2W - 2, just before the edge column.
    vst2_u8(d + 2 * x + 1, z);
}

// Inner columns go through blocks of 8, or through the scalar loop when W is 8 or less; the edge
// columns are filled separately.
void h2RowU8(const uint8_t *s, uint8_t *d, int W) {
    qim::innerBlocks8(W, [&](int x) { h2Block(s, d, vld1_u8(s + x), vld1_u8(s + x + 1), x); },
                      [&](int from, int to) { h2Scalar<1>(s, d, from, to); });
    edgeColumns2<1>(s, d, W);
}

// Middle pair by the rounding cascade: upper rh(qA, rh(qA, qB)), lower
// rh(qB, rh(qA, qB)), for q and q' of each source row.
template <int C>
void up2PairScalar(const uint8_t *A, const uint8_t *B, uint8_t *up, uint8_t *lo, int from, int to) {
    for (int x = from; x < to; ++x)
        for (int c = 0; c < C; ++c) {
            const int a0 = A[x * C + c], a1 = A[(x + 1) * C + c];
            const int b0 = B[x * C + c], b1 = B[(x + 1) * C + c];
            // Filters horizontally in both rows first, then vertically between the results,
            // rounding at each halving. Changing the order or merging steps would change low bits
            // against qimResizeUp2BlockU8. With A all 0 and B all 100, AL = 0, BL = 100, mL = 50,
            // and the rows get 25 and 75.
            const int mA = rh(a0, a1), mB = rh(b0, b1);
            const int AL = rh(a0, mA), AR = rh(a1, mA), BL = rh(b0, mB), BR = rh(b1, mB);
            const int mL = rh(AL, BL), mR = rh(AR, BR);
            up[(2 * x + 1) * C + c] = static_cast<uint8_t>(rh(AL, mL));
            up[(2 * x + 2) * C + c] = static_cast<uint8_t>(rh(AR, mR));
            lo[(2 * x + 1) * C + c] = static_cast<uint8_t>(rh(BL, mL));
            lo[(2 * x + 2) * C + c] = static_cast<uint8_t>(rh(BR, mR));
        }
}

inline void storeUp2Block(uint8_t *up, uint8_t *lo, int x, const uint8x8_t o[4]) {
    vst1_u8(up + 2 * x + 1, o[0]);
    vst1_u8(up + 2 * x + 9, o[1]);
    vst1_u8(lo + 2 * x + 1, o[2]);
    vst1_u8(lo + 2 * x + 9, o[3]);
}

// Fills the two output rows that lie between source rows A and B: up is the one nearer A, lo the
// one nearer B.
void up2PairU8(const uint8_t *A, const uint8_t *B, uint8_t *up, uint8_t *lo, int W) {
    qim::innerBlocks8(
        W,
        [&](int x) {
            // The edge variant is taken only by the block at x = W - 9. There sample x + 8 is the
            // row's last one, so shifting in A[W - 1] yields the same lanes as a load at x + 1.
            uint8x8_t o[4];
            if (x + 9 < W)
                qimResizeUp2BlockU8(vld1_u8(A + x), vld1_u8(B + x), vld1_u8(A + x + 1), vld1_u8(B + x + 1), o);
            else
                qimResizeUp2BlockEdgeU8(vld1_u8(A + x), vld1_u8(B + x), A[W - 1], B[W - 1], o);
            storeUp2Block(up, lo, x, o);
        },
        [&](int from, int to) { up2PairScalar<1>(A, B, up, lo, from, to); });
    // The outer columns are copies from the nearer source row and get no vertical blend, unlike
    // those of edgeColumns4.
    up[0] = A[0];
    lo[0] = B[0];
    up[2 * W - 1] = A[W - 1];
    lo[2 * W - 1] = B[W - 1];
}

// ---- 4x enlargement -------------------------------------------------------

const int kW4[4] = {7, 5, 3, 1};

// The weights sum to 8, so the largest value is 8 * 255 + 4 = 2044 and the result stays within
// 255.
inline int r8(int v) { return (v + 4) >> 3; }

// Output column 4x + 2 has its centre at source position (4x + 2.5) / 4 - 0.5 = x + 1/8, hence
// weight 7/8 for the left pixel, and each further column moves by 2/8. For neighbours 80 and 160
// the four outputs are 90, 110, 130 and 150.
template <int C>
void h4Scalar(const uint8_t *s, uint8_t *d, int from, int to) {
    for (int x = from; x < to; ++x)
        for (int c = 0; c < C; ++c)
            for (int p = 0; p < 4; ++p)
                d[(4 * x + 2 + p) * C + c] =
                    static_cast<uint8_t>(r8(kW4[p] * s[x * C + c] + (8 - kW4[p]) * s[(x + 1) * C + c]));
}

// Edge columns 0, 1 and 4W - 2, 4W - 1 of an output row blended with weight
// w of row A (w = 8: an edge row).
template <int C>
void edgeColumns4(const uint8_t *A, const uint8_t *B, uint8_t *d, int W, int w) {
    // Both outer columns on a side lie beyond the centre of the end pixel, so only the vertical
    // blend applies. With w = 8 the formula returns A unchanged, but B is still read, so callers
    // with an edge row pass the same row twice.
    for (int c = 0; c < C; ++c) {
        const uint8_t l = static_cast<uint8_t>(r8(w * A[c] + (8 - w) * B[c]));
        const uint8_t r = static_cast<uint8_t>(r8(w * A[(W - 1) * C + c] + (8 - w) * B[(W - 1) * C + c]));
        d[c] = d[C + c] = l;
        d[(4 * W - 2) * C + c] = d[(4 * W - 1) * C + c] = r;
    }
}

// (wa a + (8 - wa) b + 4) >> 3 on 8 lanes.
template <int WA>
inline uint8x8_t mix8(uint8x8_t a, uint8x8_t b) {
    // The sum is at most 8 * 255 = 2040, well inside 16 bits, and the rounding shift adds the 4,
    // which makes this the lane form of r8.
    return vrshrn_n_u16(vmlal_u8(vmull_u8(a, vdup_n_u8(WA)), b, vdup_n_u8(8 - WA)), 3);
}

// The four phases of H4 for source pixels x .. x + 7 (a) and x + 1 .. x + 8.
inline uint8x8x4_t h4Block(uint8x8_t a, uint8x8_t a1) {
    uint8x8x4_t h;
    h.val[0] = mix8<7>(a, a1);
    h.val[1] = mix8<5>(a, a1);
    h.val[2] = mix8<3>(a, a1);
    h.val[3] = mix8<1>(a, a1);
    return h;
}

// Vertical blend of two rows that h4Block has already filtered, with weight WA for row a. The
// phases stay in separate vectors until the store interleaves them.
template <int WA>
inline uint8x8x4_t mix8x4(const uint8x8x4_t &a, const uint8x8x4_t &b) {
    uint8x8x4_t o;
    o.val[0] = mix8<WA>(a.val[0], b.val[0]);
    o.val[1] = mix8<WA>(a.val[1], b.val[1]);
    o.val[2] = mix8<WA>(a.val[2], b.val[2]);
    o.val[3] = mix8<WA>(a.val[3], b.val[3]);
    return o;
}

// Up to two identical H4 rows (d1 may be null).
void h4RowsU8(const uint8_t *s, uint8_t *d0, uint8_t *d1, int W) {
    auto block = [&](int x) __attribute__((always_inline)) {
        // The second load reaches sample x + 8, which innerBlocks8 keeps within the row. The store
        // covers columns 4x + 2 to 4x + 33, so the last block ends at 4W - 3, where the edge
        // columns take over.
        const uint8x8x4_t h = h4Block(vld1_u8(s + x), vld1_u8(s + x + 1));
        vst4_u8(d0 + 4 * x + 2, h);
        if (d1) vst4_u8(d1 + 4 * x + 2, h);
    };
    qim::innerBlocks8(W, block, [&](int from, int to) {
        h4Scalar<1>(s, d0, from, to);
        if (d1) h4Scalar<1>(s, d1, from, to);
    });
    // Passing s as both rows with weight 8 turns the blend into a copy of the end samples.
    edgeColumns4<1>(s, s, d0, W, 8);
    if (d1) edgeColumns4<1>(s, s, d1, W, 8);
}

// Four output rows between source rows A and B.
void up4GroupU8(const uint8_t *A, const uint8_t *B, uint8_t *const d[4], int W) {
    auto block = [&](int x) __attribute__((always_inline)) {
        // Each source row is filtered once and reused for all four output rows, whose weights for
        // A fall from 7 to 1 going down.
        const uint8x8x4_t ha = h4Block(vld1_u8(A + x), vld1_u8(A + x + 1));
        const uint8x8x4_t hb = h4Block(vld1_u8(B + x), vld1_u8(B + x + 1));
        vst4_u8(d[0] + 4 * x + 2, mix8x4<7>(ha, hb));
        vst4_u8(d[1] + 4 * x + 2, mix8x4<5>(ha, hb));
        vst4_u8(d[2] + 4 * x + 2, mix8x4<3>(ha, hb));
        vst4_u8(d[3] + 4 * x + 2, mix8x4<1>(ha, hb));
    };
    qim::innerBlocks8(W, block, [&](int from, int to) {
        for (int xs = from; xs < to; ++xs)
            for (int p = 0; p < 4; ++p) {
                // The horizontal results are rounded to whole values before the vertical blend,
                // because the vector path keeps them in 8-bit lanes. One combined division by 64
                // would not always match it.
                const int ha = r8(kW4[p] * A[xs] + (8 - kW4[p]) * A[xs + 1]);
                const int hb = r8(kW4[p] * B[xs] + (8 - kW4[p]) * B[xs + 1]);
                for (int r = 0; r < 4; ++r)
                    d[r][4 * xs + 2 + p] = static_cast<uint8_t>(r8(kW4[r] * ha + (8 - kW4[r]) * hb));
            }
    });
    for (int r = 0; r < 4; ++r) edgeColumns4<1>(A, B, d[r], W, kW4[r]);
}

// Four phases of 4 chroma pairs stored as 16-bit lanes: output pairs
// 4x + 2 .. 4x + 17.
inline void storeUV4(uint8_t *d, int x, const uint8x8x4_t &h) {
    uint16x4x4_t v;
    // Viewing two bytes as one lane keeps the two channels of a pair together, so the store
    // interleaves whole pairs; an interleave of bytes would separate them.
    for (int p = 0; p < 4; ++p) v.val[p] = vreinterpret_u16_u8(h.val[p]);
    vst4_u16(reinterpret_cast<uint16_t *>(d + 2 * (4 * x + 2)), v);
}

// Chroma (two interleaved channels) 4x rows: the luma blocks with a pair's
// neighbour two bytes on.
void up4GroupUV(const uint8_t *A, const uint8_t *B, uint8_t *const d[4], int W) {
    qim::overlapBlocks<4>(
        W - 1,
        [&](int x) __attribute__((always_inline)) {
            // One load holds 4 pairs, so the step is 4 and W counts pairs. The last block starts
            // at pair W - 5 and its second load ends at byte 2W - 1, the end of the row.
            const uint8x8x4_t ha = h4Block(vld1_u8(A + 2 * x), vld1_u8(A + 2 * x + 2));
            const uint8x8x4_t hb = h4Block(vld1_u8(B + 2 * x), vld1_u8(B + 2 * x + 2));
            storeUV4(d[0], x, mix8x4<7>(ha, hb));
            storeUV4(d[1], x, mix8x4<5>(ha, hb));
            storeUV4(d[2], x, mix8x4<3>(ha, hb));
            storeUV4(d[3], x, mix8x4<1>(ha, hb));
        },
        [&](int from, int to) {
            for (int x = from; x < to; ++x)
                for (int c = 0; c < 2; ++c)
                    for (int p = 0; p < 4; ++p) {
                        const int ha = r8(kW4[p] * A[2 * x + c] + (8 - kW4[p]) * A[2 * x + 2 + c]);
                        const int hb = r8(kW4[p] * B[2 * x + c] + (8 - kW4[p]) * B[2 * x + 2 + c]);
                        for (int r = 0; r < 4; ++r)
                            d[r][(4 * x + 2 + p) * 2 + c] =
                                static_cast<uint8_t>(r8(kW4[r] * ha + (8 - kW4[r]) * hb));
                    }
        });
    for (int r = 0; r < 4; ++r) edgeColumns4<2>(A, B, d[r], W, kW4[r]);
}

// Horizontal filter alone, for the output rows above the first and below the last source row
// centre, where there is no second row to blend with.
void h4RowUV(const uint8_t *s, uint8_t *d, int W) {
    qim::overlapBlocks<4>(
        W - 1, [&](int x) __attribute__((always_inline)) { storeUV4(d, x, h4Block(vld1_u8(s + 2 * x), vld1_u8(s + 2 * x + 2))); },
        [&](int from, int to) { h4Scalar<2>(s, d, from, to); });
    edgeColumns4<2>(s, s, d, W, 8);
}

// Shared row structure of the two 4x enlargements (gray rows or chroma pairs).
template <typename Group, typename Edge>
void up4Rows(const uint8_t *src, uint8_t *dst, int srcRows, int srcStride, int dstStride, int dstRows, int first,
             int last, Group group, Edge edge) {
    if (srcRows <= 0 || dstRows <= 0) return;
    if (first) edge(src, rowAt(dst, dstStride, 0), rowAt(dst, dstStride, 1));
    // A band that is not the last runs one group per source row, if dstRows is 4 * srcRows. Its
    // final group reads source row srcRows, the first row of the next band, which must therefore
    // exist. The last band has no row below and runs one group fewer.
    const int groups = dstRows / 4 - (last ? 1 : 0);
    for (int j = 0; j < groups; ++j) {
        // The group between source rows j and j + 1 owns output rows 4j + 2 to 4j + 5. For a whole
        // plane of 2 rows, output rows 0 and 1 come from the top edge, 2 to 5 from the single
        // group, and 6 and 7 from the bottom edge.
        uint8_t *const d[4] = {rowAt(dst, dstStride, 4 * j + 2), rowAt(dst, dstStride, 4 * j + 3),
                               rowAt(dst, dstStride, 4 * j + 4), rowAt(dst, dstStride, 4 * j + 5)};
        group(rowAt(src, srcStride, j), rowAt(src, srcStride, j + 1), d);
    }
    if (last)
        edge(rowAt(src, srcStride, srcRows - 1), rowAt(dst, dstStride, dstRows - 2),
             rowAt(dst, dstStride, dstRows - 1));
}

}  // namespace

// ---- block kernels of the 8-bit 2x enlargement ------------------------------

void qimResizeUp2BlockU8(uint8x8_t a, uint8x8_t b, uint8x8_t a1, uint8x8_t b1, uint8x8_t out[4]) {
    // Lane form of up2PairScalar with the same sequence of halvings; the two must be changed
    // together.
    const uint8x8_t mA = vrhadd_u8(a, a1), mB = vrhadd_u8(b, b1);
    const uint8x8_t AL = vrhadd_u8(a, mA), AR = vrhadd_u8(a1, mA);
    const uint8x8_t BL = vrhadd_u8(b, mB), BR = vrhadd_u8(b1, mB);
    const uint8x8_t mL = vrhadd_u8(AL, BL), mR = vrhadd_u8(AR, BR);
    // Zipping the left and right phases puts them in output order, with lane x's left result at
    // column 2x + 1 and its right result at 2x + 2.
    const uint8x8x2_t u = vzip_u8(vrhadd_u8(AL, mL), vrhadd_u8(AR, mR));
    const uint8x8x2_t l = vzip_u8(vrhadd_u8(BL, mL), vrhadd_u8(BR, mR));
    out[0] = u.val[0];
    out[1] = u.val[1];
    out[2] = l.val[0];
    out[3] = l.val[1];
}

void qimResizeUp2BlockEdgeU8(uint8x8_t a, uint8x8_t b, uint8_t lastA, uint8_t lastB, uint8x8_t out[4]) {
    // Extracting from lane 1 on gives a[1] to a[7] followed by the last sample, so the neighbours
    // are formed without another load from the row.
    qimResizeUp2BlockU8(a, b, vext_u8(a, vdup_n_u8(lastA), 1), vext_u8(b, vdup_n_u8(lastB), 1), out);
}

// ---- plane kernels ------------------------------------------------------------

void qimResizeBilinearDown2Plane(uint8_t *dst, const uint8_t *src, int srcW, int srcRows, int srcStride,
                                 int dstStride) {
    // The divisions truncate, so an odd last column or row is not read and gets no output: srcW =
    // 7 gives 3 output pixels.
    const int outW = srcW / 2;
    for (int r = 0; r < srcRows / 2; ++r)
        down2RowU8(rowAt(dst, dstStride, r), rowAt(src, srcStride, 2 * r), rowAt(src, srcStride, 2 * r + 1), outW);
}

void qimResizeBilinearDown4Plane(uint8_t *dst, const uint8_t *src, int srcW, int srcRows, int srcStride,
                                 int dstStride) {
    // Only full 4x4 blocks produce output; up to 3 leftover columns and rows are ignored.
    const int outW = srcW / 4;
    for (int r = 0; r < srcRows / 4; ++r) {
        const uint8_t *const s[4] = {rowAt(src, srcStride, 4 * r), rowAt(src, srcStride, 4 * r + 1),
                                     rowAt(src, srcStride, 4 * r + 2), rowAt(src, srcStride, 4 * r + 3)};
        down4RowU8(rowAt(dst, dstStride, r), s, outW);
    }
}

void qimResizeBilinearUVDown2Plane(uint8_t *dst, const uint8_t *src, int srcByteWidth, int srcRows, int srcStride,
                                   int dstStride) {
    // An output pair takes two source pairs of two bytes in each row, hence the 4: 20 source bytes
    // are 10 pairs and give 5 output pairs.
    const int pairs = srcByteWidth / 4;  // output pairs
    for (int r = 0; r < srcRows / 2; ++r) {
        uint8_t *d = rowAt(dst, dstStride, r);
        const uint8_t *s0 = rowAt(src, srcStride, 2 * r), *s1 = rowAt(src, srcStride, 2 * r + 1);
        // 8 output pairs from 16 source pairs, the channels split by vld2.
        qim::overlapBlocks<8>(
            pairs,
            [&](int x) __attribute__((always_inline)) {
                const uint8x16x2_t a = vld2q_u8(s0 + 4 * x), b = vld2q_u8(s1 + 4 * x);
                uint8x8x2_t o;
                // With the channels split, neighbouring lanes are the same channel of neighbouring
                // pairs, so the pairwise add never mixes the two channels.
                o.val[0] = vrshrn_n_u16(vpadalq_u8(vpaddlq_u8(a.val[0]), b.val[0]), 2);
                o.val[1] = vrshrn_n_u16(vpadalq_u8(vpaddlq_u8(a.val[1]), b.val[1]), 2);
                vst2_u8(d + 2 * x, o);
            },
            [&](int from, int to) { down2Scalar<2>(d, s0, s1, from, to); });
    }
}

void qimResizeBilinearUVDown4Plane(uint8_t *dst, const uint8_t *src, int srcByteWidth, int srcRows, int srcStride,
                                   int dstStride) {
    // Four source pairs of two bytes make one output pair.
    const int pairs = srcByteWidth / 8;
    for (int r = 0; r < srcRows / 4; ++r) {
        const uint8_t *const s[4] = {rowAt(src, srcStride, 4 * r), rowAt(src, srcStride, 4 * r + 1),
                                     rowAt(src, srcStride, 4 * r + 2), rowAt(src, srcStride, 4 * r + 3)};
        uint8_t *d = rowAt(dst, dstStride, r);
        // 8 output pairs from 32 source pairs: quadrant means per channel,
        // then the mean of each two neighbouring quadrant pairs.
        qim::overlapBlocks<8>(
            pairs,
            [&](int x) __attribute__((always_inline)) {
                const int o = 8 * x;
                uint8x8x2_t out;
                const uint8x16x2_t t0 = vld2q_u8(s[0] + o), t1 = vld2q_u8(s[1] + o);
                const uint8x16x2_t t2 = vld2q_u8(s[0] + o + 32), t3 = vld2q_u8(s[1] + o + 32);
                const uint8x16x2_t b0 = vld2q_u8(s[2] + o), b1 = vld2q_u8(s[3] + o);
                const uint8x16x2_t b2 = vld2q_u8(s[2] + o + 32), b3 = vld2q_u8(s[3] + o + 32);
                for (int c = 0; c < 2; ++c) {
                    // Rounds each quadrant on its own before the final mean, so that the lanes
                    // agree with down4Scalar<2> for narrow rows.
                    const uint16x8_t qt0 = vrshrq_n_u16(vpadalq_u8(vpaddlq_u8(t0.val[c]), t1.val[c]), 2);
                    const uint16x8_t qt1 = vrshrq_n_u16(vpadalq_u8(vpaddlq_u8(t2.val[c]), t3.val[c]), 2);
                    const uint16x8_t qb0 = vrshrq_n_u16(vpadalq_u8(vpaddlq_u8(b0.val[c]), b1.val[c]), 2);
                    const uint16x8_t qb1 = vrshrq_n_u16(vpadalq_u8(vpaddlq_u8(b2.val[c]), b3.val[c]), 2);
                    out.val[c] = vrshrn_n_u16(vaddq_u16(vpaddq_u16(qt0, qt1), vpaddq_u16(qb0, qb1)), 2);
                }
                vst2_u8(d + 2 * x, out);
            },
            [&](int from, int to) { down4Scalar<2>(d, s, from, to); });
    }
}

void qimResizeBilinearUp2Plane(uint8_t *dst, const uint8_t *src, int srcW, int srcRows, int srcStride,
                               int dstStride, int first, int last) {
    if (srcRows <= 0 || srcW <= 0) return;
    if (first) h2RowU8(src, dst, srcW);
    // Step k fills output rows 2k - 1 and 2k from source rows k - 1 and k. A band that is not the
    // first starts at k = 0, so it reads the source row above its band and writes the output row
    // above it, the one the previous band left open.
    for (int k = first ? 1 : 0; k < srcRows; ++k)
        up2PairU8(rowAt(src, srcStride, k - 1), rowAt(src, srcStride, k), rowAt(dst, dstStride, 2 * k - 1),
                  rowAt(dst, dstStride, 2 * k), srcW);
    // Only the last band writes row 2 * srcRows - 1 here. A whole plane of 3 rows is filled as 0
    // by the top edge, 1 to 4 by the two pairs, and 5 by this call.
    if (last) h2RowU8(rowAt(src, srcStride, srcRows - 1), rowAt(dst, dstStride, 2 * srcRows - 1), srcW);
}

void qimResizeBilinearUp4Plane(const uint8_t *src, uint8_t *dst, int srcW, int srcRows, int srcStride,
                               int dstStride, int dstRows, int first, int last) {
    if (srcW <= 0) return;
    up4Rows(
        src, dst, srcRows, srcStride, dstStride, dstRows, first, last,
        [srcW](const uint8_t *A, const uint8_t *B, uint8_t *const d[4]) { up4GroupU8(A, B, d, srcW); },
        [srcW](const uint8_t *s, uint8_t *d0, uint8_t *d1) { h4RowsU8(s, d0, d1, srcW); });
}

void qimResizeBilinearUVUp2Row(const uint8_t *a, const uint8_t *b, uint8_t *upper, uint8_t *lower, int pairs) {
    const int W = pairs;
    // Lanes hold V, U, V, U...: a pair's neighbour of the same channel is two
    // bytes on, and the two output columns of a pair zip as 16-bit lanes.
    auto store = [](uint8_t *d, int x, uint8x8_t l, uint8x8_t r) __attribute__((always_inline)) {
        const uint16x4x2_t z = vzip_u16(vreinterpret_u16_u8(l), vreinterpret_u16_u8(r));
        vst1q_u8(d + 2 * (2 * x + 1), vreinterpretq_u8_u16(vcombine_u16(z.val[0], z.val[1])));
    };
    // The test compares pointers, not contents, and the choice affects the result. For neighbours
    // 0 and 1 the row formula gives 1 in the first inner column, while the two-row formula on
    // equal rows gives (4 + 8) >> 4 = 0. An edge row must therefore be passed as the same pointer
    // twice.
    if (a == b) {  // edge row: the row formula H2
        for (uint8_t *d : {upper, lower}) {
            if (!d) continue;
            qim::overlapBlocks<4>(
                W - 1,
                [&](int x) __attribute__((always_inline)) {
                    const uint8x8_t s0 = vld1_u8(a + 2 * x), s1 = vld1_u8(a + 2 * x + 2), m = vrhadd_u8(s0, s1);
                    store(d, x, vrhadd_u8(s0, m), vrhadd_u8(s1, m));
                },
                [&](int from, int to) { h2Scalar<2>(a, d, from, to); });
            edgeColumns2<2>(a, d, W);
        }
        return;
    }
    // The weights are products of 3/4 and 1/4 in both directions, applied with one rounding at the
    // end. This differs from the cascade in up2PairScalar, so luma and chroma code cannot share a
    // kernel. A lone 16 at a0 contributes 9, 3, 3 and 1 to its four outputs.
    auto scalar = [&](int from, int to) {
        for (int x = from; x < to; ++x)
            for (int c = 0; c < 2; ++c) {
                const int a0 = a[2 * x + c], a1 = a[2 * x + 2 + c], b0 = b[2 * x + c], b1 = b[2 * x + 2 + c];
                if (upper) {
                    upper[(2 * x + 1) * 2 + c] = static_cast<uint8_t>((9 * a0 + 3 * a1 + 3 * b0 + b1 + 8) >> 4);
                    upper[(2 * x + 2) * 2 + c] = static_cast<uint8_t>((3 * a0 + 9 * a1 + b0 + 3 * b1 + 8) >> 4);
                }
                if (lower) {
                    lower[(2 * x + 1) * 2 + c] = static_cast<uint8_t>((3 * a0 + a1 + 9 * b0 + 3 * b1 + 8) >> 4);
                    lower[(2 * x + 2) * 2 + c] = static_cast<uint8_t>((a0 + 3 * a1 + 3 * b0 + 9 * b1 + 8) >> 4);
                }
            }
    };
    // (9 p + 3 q + 3 r + s + 8) >> 4 on 8 lanes.
    auto w9331 = [](uint8x8_t p, uint8x8_t q, uint8x8_t r, uint8x8_t t) __attribute__((always_inline)) {
        // The weights sum to 16, so the total is at most 4080 and fits 16 bits even with the
        // rounding 8.
        uint16x8_t v = vmlal_u8(vmull_u8(p, vdup_n_u8(9)), q, vdup_n_u8(3));
        v = vaddw_u8(vmlal_u8(v, r, vdup_n_u8(3)), t);
        return vrshrn_n_u16(v, 4);
    };
    qim::overlapBlocks<4>(
        W - 1,
        [&](int x) __attribute__((always_inline)) {
            const uint8x8_t a0 = vld1_u8(a + 2 * x), a1 = vld1_u8(a + 2 * x + 2);
            const uint8x8_t b0 = vld1_u8(b + 2 * x), b1 = vld1_u8(b + 2 * x + 2);
            // The first argument is the nearest sample with weight 9, the middle two are its
            // horizontal and vertical neighbours, and the last is the diagonal one. Swapping the
            // arguments mirrors the kernel for the other three positions.
            if (upper) store(upper, x, w9331(a0, a1, b0, b1), w9331(a1, a0, b1, b0));
            if (lower) store(lower, x, w9331(b0, b1, a0, a1), w9331(b1, b0, a1, a0));
        },
        scalar);
    // Each output row takes its end pairs from its nearer source row, a for upper and b for lower.
    if (upper) edgeColumns2<2>(a, upper, W);
    if (lower) edgeColumns2<2>(b, lower, W);
}

// Works on the interleaved plane directly, so it needs no scratch and cannot
// fail; the status stays for the callers that combine it with the luma's.
int32_t qimResizeBilinearUVUp2Plane(qimMemMgr *memMgr, uint8_t *dst, const uint8_t *src, int pairs, int srcRows,
                                    int srcStride, int dstStride, int first, int last) {
    (void)memMgr;
    if (srcRows <= 0 || pairs <= 0) return QIM_OK;
    // Passing src twice selects the edge formula, and the null pointer suppresses the second
    // output row.
    if (first) qimResizeBilinearUVUp2Row(src, src, dst, nullptr, pairs);
    // Same row scheme and band hand-over as in qimResizeBilinearUp2Plane, with widths in pairs.
    for (int k = first ? 1 : 0; k < srcRows; ++k)
        qimResizeBilinearUVUp2Row(rowAt(src, srcStride, k - 1), rowAt(src, srcStride, k),
                                  rowAt(dst, dstStride, 2 * k - 1), rowAt(dst, dstStride, 2 * k), pairs);
    if (last) {
        const uint8_t *s = rowAt(src, srcStride, srcRows - 1);
        qimResizeBilinearUVUp2Row(s, s, rowAt(dst, dstStride, 2 * srcRows - 1), nullptr, pairs);
    }
    return QIM_OK;
}

int32_t qimResizeBilinearUVUp4Plane(const uint8_t *src, uint8_t *dst, int pairs, int srcRows, int srcStride,
                                    int dstStride, int first, int last) {
    if (pairs <= 0) return QIM_OK;
    // The output height is derived as 4 * srcRows, so the group count in up4Rows follows the
    // source rows directly. Empty bands return there without writing.
    up4Rows(
        src, dst, srcRows, srcStride, dstStride, 4 * srcRows, first, last,
        [pairs](const uint8_t *A, const uint8_t *B, uint8_t *const d[4]) { up4GroupUV(A, B, d, pairs); },
        [pairs](const uint8_t *s, uint8_t *d0, uint8_t *d1) {
            h4RowUV(s, d0, pairs);
            h4RowUV(s, d1, pairs);
        });
    return QIM_OK;
}

// ---- centre-sample 4x reduction of the typed resizer (U8) -------------------

void qimResizeDown4CenterU8(const uint8_t *src, uint8_t *dst, int srcW, int srcH, int srcStride, int dstStride,
                            int start, int end) {
    const int outW = srcW / 4;
    for (int i = start; i < end; ++i) {
        // Source rows are addressed from the start of the plane by the absolute index i, while the
        // output pointer is relative to start.
        const uint8_t *r1 = rowAt(src, srcStride, 4 * i + 1);
        // The cap matters only if the source has no such row: with srcH = 6 and i = 1, row 6
        // becomes row 5 and that row counts twice.
        const uint8_t *r2 = rowAt(src, srcStride, 4 * i + 2 < srcH - 1 ? 4 * i + 2 : srcH - 1);
        uint8_t *d = rowAt(dst, dstStride, i - start);
        qim::overlapBlocks<8>(
            outW,
            [&](int x) {
                // The four-way load sorts columns by their position in the 4-pixel block, so
                // val[1] and val[2] are the two centre columns and the outer ones are dropped.
                const uint8x8x4_t a = vld4_u8(r1 + 4 * x), b = vld4_u8(r2 + 4 * x);
                uint16x8_t s = vaddq_u16(vaddl_u8(a.val[1], a.val[2]), vaddl_u8(b.val[1], b.val[2]));
                // This narrowing shift does not round, unlike the other reductions here: samples
                // 1, 2, 2, 2 sum to 7 and give 1, where a rounded mean would give 2.
                vst1_u8(d + x, vshrn_n_u16(s, 2));
            },
            [&](int from, int to) {
                for (int x = from; x < to; ++x) {
                    // As x stays below srcW / 4, 4x + 2 is at most srcW - 2, so scalar and vector
                    // code read the same columns.
                    const int c2 = 4 * x + 2 < srcW - 1 ? 4 * x + 2 : srcW - 1;
                    d[x] = static_cast<uint8_t>((r1[4 * x + 1] + r1[c2] + r2[4 * x + 1] + r2[c2]) >> 2);
                }
            });
    }
}
