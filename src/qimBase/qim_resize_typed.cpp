// Instances of the typed bilinear resizer, its column table and vertical
// blends, and the vector kernels of its 16-bit exact-factor paths.
#include <algorithm>

#include "qimBase/qim_resizeTemplate.h"

using namespace qim;

namespace {

// Strides count elements, not bytes, and r may be negative: the enlargers use -1 to reach the
// source row above their band. The cast widens before the multiply, so a large row times stride
// does not overflow int.
template <typename T>
inline T *at(T *p, int stride, int r) {
    return p + static_cast<intptr_t>(r) * stride;
}

// ---- 16-bit reductions ----------------------------------------------------

template <typename E>
void down2Box16(E *dst, const E *src, int srcW, int srcRows, int srcStride, int dstStride) {
    // Both halvings round down, so the last column of an odd width and the last row of an odd
    // srcRows are never read for the average.
    const int outW = srcW / 2;
    for (int r = 0; r < srcRows / 2; ++r) {
        const E *a = at(src, srcStride, 2 * r), *b = at(src, srcStride, 2 * r + 1);
        E *d = at(dst, dstStride, r);
        auto block = [&](int x) __attribute__((always_inline)) {
            if constexpr (std::is_same<E, uint16_t>::value) {
                // The pairwise adds leave a[2x] + a[2x + 1] + b[2x] + b[2x + 1] in each 32-bit
                // lane, at most 4 * 65535, so nothing is lost before the rounding shift. Samples
                // 1, 2, 3, 4 give (10 + 2) >> 2 = 3.
                uint32x4_t lo = vpadalq_u16(vpaddlq_u16(vld1q_u16(a + 2 * x)), vld1q_u16(b + 2 * x));
                uint32x4_t hi = vpadalq_u16(vpaddlq_u16(vld1q_u16(a + 2 * x + 8)), vld1q_u16(b + 2 * x + 8));
                vst1q_u16(d + x, vcombine_u16(vrshrn_n_u32(lo, 2), vrshrn_n_u32(hi, 2)));
            } else {
                int32x4_t lo = vpadalq_s16(vpaddlq_s16(vld1q_s16(a + 2 * x)), vld1q_s16(b + 2 * x));
                int32x4_t hi = vpadalq_s16(vpaddlq_s16(vld1q_s16(a + 2 * x + 8)), vld1q_s16(b + 2 * x + 8));
                vst1q_s16(d + x, vcombine_s16(vrshrn_n_s32(lo, 2), vrshrn_n_s32(hi, 2)));
            }
        };
        // The scalar form rounds exactly as the block does, (sum + 2) >> 2 with an arithmetic
        // shift for signed samples, so a column has the same value whichever form writes it. Keep
        // the two in step.
        qim::overlapBlocks<8>(outW, block, [&](int from, int to) {
            for (int x = from; x < to; ++x)
                d[x] = static_cast<E>((int32_t(a[2 * x]) + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) >> 2);
        });
    }
}

// Each output is the rounded mean of the middle 2 x 2 samples of a 4 x 4 source block: rows 4i + 1
// and 4i + 2, columns 4x + 1 and 4x + 2. The outer ring of the block has no influence. Here rows
// counts destination rows, whereas down2Box16 takes a count of source rows.
template <typename E>
void down4Center16(E *dst, const E *src, int srcW, int rows, int srcStride, int dstStride) {
    const int outW = srcW / 4;
    for (int i = 0; i < rows; ++i) {
        const E *a = at(src, srcStride, 4 * i + 1), *b = at(src, srcStride, 4 * i + 2);
        E *d = at(dst, dstStride, i);
        auto block = [&](int x) __attribute__((always_inline)) {
            if constexpr (std::is_same<E, uint16_t>::value) {
                // The de-interleaving load sorts 16 samples by column modulo 4, so val[1] and
                // val[2] are the two middle columns of four neighbouring blocks. It also reads the
                // unused outer columns, up to 4x + 15, which lie inside the row as long as x + 4
                // <= outW.
                const uint16x4x4_t p = vld4_u16(a + 4 * x), q = vld4_u16(b + 4 * x);
                uint32x4_t s = vaddq_u32(vaddl_u16(p.val[1], p.val[2]), vaddl_u16(q.val[1], q.val[2]));
                vst1_u16(d + x, vrshrn_n_u32(s, 2));
            } else {
                const int16x4x4_t p = vld4_s16(a + 4 * x), q = vld4_s16(b + 4 * x);
                int32x4_t s = vaddq_s32(vaddl_s16(p.val[1], p.val[2]), vaddl_s16(q.val[1], q.val[2]));
                vst1_s16(d + x, vrshrn_n_s32(s, 2));
            }
        };
        qim::overlapBlocks<4>(outW, block, [&](int from, int to) {
            for (int x = from; x < to; ++x)
                d[x] = static_cast<E>((int32_t(a[4 * x + 1]) + a[4 * x + 2] + b[4 * x + 1] + b[4 * x + 2] + 2) >> 2);
        });
    }
}

inline uint16_t sat16u(int32_t v) { return static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v)); }
inline int16_t sat16s(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }
// Halves round up, as in the vector instruction vrhaddq_u16: rh32(1, 2) is 2. The scalar columns
// of up2RowU16 depend on this match.
inline int32_t rh32(int32_t a, int32_t b) { return (a + b + 1) >> 1; }

// ---- 16-bit format-keyed 2x enlargement -----------------------------------

// Row 2m or 2m + 1 from the source row M and its neighbour N: inner columns
// rh(q(M), rh(q(M), q(N))); edge columns from E.
void up2RowU16(const uint16_t *M, const uint16_t *N, const uint16_t *E, uint16_t *d, int W) {
    // One block reads source columns x .. x + 8 and writes d[2x + 1] .. d[2x + 16], so x + 8 must
    // not pass W - 1.
    auto block = [&](int x) __attribute__((always_inline)) {
        const uint16x8_t m0 = vld1q_u16(M + x), m1 = vld1q_u16(M + x + 1);
        const uint16x8_t n0 = vld1q_u16(N + x), n1 = vld1q_u16(N + x + 1);
        const uint16x8_t mm = vrhaddq_u16(m0, m1), mn = vrhaddq_u16(n0, n1);
        // Averaging with the midpoint approximates 3/4 of the near sample plus 1/4 of the far one,
        // but rounds up at each stage. For samples 0 and 1 the midpoint is 1 and the result rh(0,
        // 1) = 1, where a single rounding, (3 * 0 + 1 + 2) >> 2, would give 0. Merging the steps
        // therefore changes the output.
        const uint16x8_t qm = vrhaddq_u16(m0, mm), qm2 = vrhaddq_u16(m1, mm);
        const uint16x8_t qn = vrhaddq_u16(n0, mn), qn2 = vrhaddq_u16(n1, mn);
        uint16x8x2_t o;
        o.val[0] = vrhaddq_u16(qm, vrhaddq_u16(qm, qn));
        o.val[1] = vrhaddq_u16(qm2, vrhaddq_u16(qm2, qn2));
        vst2q_u16(d + 2 * x + 1, o);
    };
    // There are W - 1 gaps between source columns, and each yields two outputs. Together they fill
    // d[1] .. d[2W - 2], which leaves the first and last column to the copies below.
    qim::innerBlocks8(W, block, [&](int from, int to) {
        for (int x = from; x < to; ++x) {
            const int32_t mm = rh32(M[x], M[x + 1]), mn = rh32(N[x], N[x + 1]);
            const int32_t qm = rh32(M[x], mm), qm2 = rh32(M[x + 1], mm);
            const int32_t qn = rh32(N[x], mn), qn2 = rh32(N[x + 1], mn);
            d[2 * x + 1] = static_cast<uint16_t>(rh32(qm, rh32(qm, qn)));
            d[2 * x + 2] = static_cast<uint16_t>(rh32(qm2, rh32(qm2, qn2)));
        }
    });
    d[0] = E[0];
    d[2 * W - 1] = E[W - 1];
}

// The pair of rows 2m, 2m + 1 of the format-24 enlargement.
void qimResizeUp2RowPairU16(const uint16_t *M, const uint16_t *P, const uint16_t *B, uint16_t *d0, uint16_t *d1,
                            int W) {
    // The upper row leans towards the previous source row P and takes its edge columns from M; the
    // lower row leans towards the next row B and takes its edge columns from B unblended. On the
    // last pair of the image up2Pairs16 passes M as B.
    up2RowU16(M, P, M, d0, W);
    up2RowU16(M, B, B, d1, W);
}

// Four interleaved channels, single rounding.
void up2RowU16x4(const uint16_t *M, const uint16_t *N, uint16_t *d, int W) {
    for (int c = 0; c < 4; ++c) {
        d[c] = static_cast<uint16_t>((3 * int32_t(M[c]) + N[c] + 2) >> 2);
        // The outermost pixels have no horizontal neighbour, so they are blended vertically alone,
        // 3 to 1. This part also covers W == 1, where the loop below does not run and the two
        // output pixels come from the same source pixel.
        const int l = (W - 1) * 4 + c;
        d[(2 * W - 1) * 4 + c] = static_cast<uint16_t>((3 * int32_t(M[l]) + N[l] + 2) >> 2);
    }
    for (int j = 0; j < W - 1; ++j) {
        const uint16x4_t m0 = vld1_u16(M + 4 * j), m1 = vld1_u16(M + 4 * j + 4);
        const uint16x4_t n0 = vld1_u16(N + 4 * j), n1 = vld1_u16(N + 4 * j + 4);
        // The weights are the product of (3, 1) across and (3, 1) down, sum 16, and the total fits
        // easily in 32 bits. With m0 = n0 = 100 and m1 = n1 = 200, a is 900 + 600 + 300 + 200 =
        // 2000, which gives (2000 + 8) >> 4 = 125, a quarter of the way across. One 4-lane
        // register is one whole pixel.
        uint32x4_t a = vmlal_n_u16(vmlal_n_u16(vmlal_n_u16(vmull_n_u16(m0, 9), m1, 3), n0, 3), n1, 1);
        uint32x4_t b = vmlal_n_u16(vmlal_n_u16(vmlal_n_u16(vmull_n_u16(m0, 3), m1, 9), n0, 1), n1, 3);
        vst1_u16(d + (2 * j + 1) * 4, vrshrn_n_u32(a, 4));
        vst1_u16(d + (2 * j + 2) * 4, vrshrn_n_u32(b, 4));
    }
}

void qimResizeUp2RowPairU16x4(const uint16_t *M, const uint16_t *P, const uint16_t *B, uint16_t *d0,
                              uint16_t *d1, int W) {
    up2RowU16x4(M, P, d0, W);
    up2RowU16x4(M, B, d1, W);
}

// Walks the destination band [s, e) in pairs and hands each pair its source row and both
// neighbours. s and e must be even, since every step writes two rows.
template <typename RowPair>
void up2Pairs16(const uint16_t *src, uint16_t *dst, int W, int dstH, int srcStride, int dstStride, int s, int e,
                RowPair rowPair) {
    // src addresses source row s/2, dst destination row s.
    for (int y = s; y < e; y += 2) {
        // m is the row in the whole image and decides the clamping; rel is its offset from src and
        // does the addressing. For a band with s = 8, the first pair has m = 4 and rel = 0, so P
        // is one stride before src: the rows next to a band must be readable even though they
        // belong to its neighbours.
        const int m = y / 2, rel = m - s / 2;
        const uint16_t *M = at(src, srcStride, rel);
        const uint16_t *P = m == 0 ? M : at(src, srcStride, rel - 1);
        const uint16_t *B = y + 2 == dstH ? M : at(src, srcStride, rel + 1);
        uint16_t *d0 = at(dst, dstStride, y - s);
        uint16_t *d1 = at(dst, dstStride, y - s + 1);
        rowPair(M, P, B, d0, d1, W);
    }
}

// ---- 16-bit format-keyed 4x enlargement -----------------------------------

// Weights of (previous, current, next) for phase 0..3.
const int kPhase4[4][3] = {{3, 5, 0}, {1, 7, 0}, {0, 7, 1}, {0, 5, 3}};

template <typename E>
inline int32_t sat16(int32_t v) {
    return std::is_signed<E>::value ? int32_t(sat16s(v)) : int32_t(sat16u(v));
}

// Horizontal pass at output column x = 4j + t of one source row.
template <typename E>
inline int32_t h4At(const E *X, int x, int W) {
    // Example: x = 4 is j = 1, t = 0, so samples X[0] = 80 and X[1] = 160 give (3 * 80 + 5 * 160 +
    // 4) >> 3 = 130. At the borders the missing neighbour is replaced by the edge sample itself;
    // as the weights sum to 8, x = 0 then returns X[0] unchanged.
    const int j = x >> 2, t = x & 3;
    const int jm = j > 0 ? j - 1 : 0, jp = j < W - 1 ? j + 1 : W - 1;
    return sat16<E>((kPhase4[t][0] * int32_t(X[jm]) + kPhase4[t][1] * int32_t(X[j]) +
                     kPhase4[t][2] * int32_t(X[jp]) + 4) >> 3);
}

// Vector forms of the two passes for one sample type: (wa a + wb b + 4) >> 3
// on 4 lanes (the weights sum to 8, so the result stays in range).
template <typename E>
struct Up4Lanes;
// There is one specialisation per sample type and no general definition, so using another type
// fails to compile. Both widen to 32 bits before multiplying, because 8 * 65535 does not fit in a
// 16-bit lane.
template <>
struct Up4Lanes<uint16_t> {
    using V = uint16x4_t;
    using V4 = uint16x4x4_t;
    static V ld(const uint16_t *p) { return vld1_u16(p); }
    static V mix(V a, int wa, V b, int wb) {
        return vrshrn_n_u32(vmlal_n_u16(vmull_n_u16(a, uint16_t(wa)), b, uint16_t(wb)), 3);
    }
    // Interleaves the four phase vectors: lane k of val[t] lands at output 4k + t, so one store
    // writes 16 consecutive samples.
    static void st4(uint16_t *p, const V4 &v) { vst4_u16(p, v); }
};
template <>
struct Up4Lanes<int16_t> {
    using V = int16x4_t;
    using V4 = int16x4x4_t;
    static V ld(const int16_t *p) { return vld1_s16(p); }
    static V mix(V a, int wa, V b, int wb) {
        // The rounding shift is arithmetic, which makes negative sums agree with the scalar (v +
        // 4) >> 3.
        return vrshrn_n_s32(vmlal_n_s16(vmull_n_s16(a, int16_t(wa)), b, int16_t(wb)), 3);
    }
    static void st4(int16_t *p, const V4 &v) { vst4_s16(p, v); }
};

// Rows 4m .. 4m + 3 from the source rows m - 1, m, m + 1 (Pm, P0, Pp).
template <typename E>
void qimResizeUp4RowT(const E *Pm, const E *P0, const E *Pp, E *const d[4], int W) {
    // Source columns [from, to) in scalar form (the first and last column,
    // whose neighbours are clamped).
    auto scalar = [&](int from, int to) {
        for (int r = 0; r < 4; ++r) {
            // In each phase one of the two neighbour weights is zero, so a single neighbour row is
            // enough. Phase 2, {0, 7, 1}, picks Pp with wn = 1 and wc = 7; phase 0, {3, 5, 0},
            // picks Pm with wn = 3 and wc = 5.
            const E *X = kPhase4[r][0] ? Pm : Pp;  // the neighbour row of this phase
            const int wn = kPhase4[r][0] ? kPhase4[r][0] : kPhase4[r][2];
            const int wc = kPhase4[r][1];
            for (int x = 4 * from; x < 4 * to; ++x)
                d[r][x] = static_cast<E>(sat16<E>((wn * h4At(X, x, W) + wc * h4At(P0, x, W) + 4) >> 3));
        }
    };
    scalar(0, 1);
    scalar(W - 1, W);
    using L = Up4Lanes<E>;
    // Returns the four horizontal phases of source columns j .. j + 3, rounded back to 16 bits
    // before the vertical pass. h4At rounds at the same point, which keeps scalar and vector
    // columns equal. The weights repeat kPhase4 as literals, so a change to the table has to be
    // made here and in the vpass calls too.
    auto hpass = [&](const E *X, int j) __attribute__((always_inline)) {
        const typename L::V xm = L::ld(X + j - 1), x0 = L::ld(X + j), xp = L::ld(X + j + 1);
        typename L::V4 h;
        h.val[0] = L::mix(xm, 3, x0, 5);
        h.val[1] = L::mix(xm, 1, x0, 7);
        h.val[2] = L::mix(x0, 7, xp, 1);
        h.val[3] = L::mix(x0, 5, xp, 3);
        return h;
    };
    auto vpass = [&](const typename L::V4 &a, int wa, const typename L::V4 &b, int wb, E *out)
        __attribute__((always_inline)) {
        typename L::V4 o;
        for (int t = 0; t < 4; ++t) o.val[t] = L::mix(a.val[t], wa, b.val[t], wb);
        L::st4(out, o);
    };
    // Columns 1 .. W - 2, four at a time; a block reads columns j - 1 .. j + 4.
    qim::overlapBlocks<4>(
        W - 2,
        [&](int i) __attribute__((always_inline)) {
            // i counts inner columns from 0, while j is the true source column. The shift by one
            // keeps the load at j - 1 inside the row, and the scalar callback applies the same
            // shift to its range.
            const int j = i + 1;
            // Each source row is filtered horizontally once and shared by the output rows that
            // need it: h0 by all four, hm by the upper two, hp by the lower two.
            const typename L::V4 hm = hpass(Pm, j), h0 = hpass(P0, j), hp = hpass(Pp, j);
            vpass(hm, 3, h0, 5, d[0] + 4 * j);
            vpass(hm, 1, h0, 7, d[1] + 4 * j);
            vpass(h0, 7, hp, 1, d[2] + 4 * j);
            vpass(h0, 5, hp, 3, d[3] + 4 * j);
        },
        [&](int from, int to) { scalar(from + 1, to + 1); });
}

void qimResizeUp4RowU16(const uint16_t *Pm, const uint16_t *P0, const uint16_t *Pp, uint16_t *const d[4], int W) {
    qimResizeUp4RowT<uint16_t>(Pm, P0, Pp, d, W);
}

void qimResizeUp4RowS16(const int16_t *Pm, const int16_t *P0, const int16_t *Pp, int16_t *const d[4], int W) {
    qimResizeUp4RowT<int16_t>(Pm, P0, Pp, d, W);
}

// Walks the band [s, e) in groups of four destination rows; s and e must be multiples of 4, as
// each step writes a full group.
template <typename E, typename Row>
void up4Groups16(const E *src, E *dst, int dstW, int dstH, int srcStride, int dstStride, int s, int e, Row row) {
    const int W = dstW / 4;
    // Below 8 source columns nothing is written at all, so narrower images have to be handled by
    // the caller.
    if (W < 8) return;
    for (int y = s; y < e; y += 4) {
        const int m = y / 4;
        // The source is addressed by the absolute row m, so src must point at row 0 of the image
        // while dst points at destination row s. This differs from up2Pairs16, whose src already
        // points at the band's first source row.
        const E *P0 = at(src, srcStride, m);
        const E *Pm = m == 0 ? P0 : at(src, srcStride, m - 1);
        // The last group has no row below it, so the current row stands in for the neighbour, as
        // P0 does for Pm at the top.
        const E *Pp = y == dstH - 4 ? P0 : at(src, srcStride, m + 1);
        E *const d[4] = {at(dst, dstStride, y - s), at(dst, dstStride, y - s + 1), at(dst, dstStride, y - s + 2),
                         at(dst, dstStride, y - s + 3)};
        row(Pm, P0, Pp, d, W);
    }
}

}  // namespace

// ---- exported kernels -----------------------------------------------------------

void qimResizeDown2BoxU16(uint16_t *dst, const uint16_t *src, int srcW, int srcRows, int srcStride, int dstStride) {
    down2Box16<uint16_t>(dst, src, srcW, srcRows, srcStride, dstStride);
}

void qimResizeDown2BoxS16(int16_t *dst, const int16_t *src, int srcW, int srcRows, int srcStride, int dstStride) {
    down2Box16<int16_t>(dst, src, srcW, srcRows, srcStride, dstStride);
}

void qimResizeDown2BoxU16x4(uint16_t *dst, const uint16_t *src, int srcW, int srcRows, int srcStride,
                            int dstStride) {
    for (int r = 0; r < srcRows / 2; ++r) {
        const uint16_t *a = at(src, srcStride, 2 * r), *b = at(src, srcStride, 2 * r + 1);
        uint16_t *d = at(dst, dstStride, r);
        // srcW counts pixels and the strides count 16-bit elements. Each step makes one output
        // pixel from two neighbouring pixels in each of two rows, so no column tail is left over.
        for (int x = 0; x < srcW / 2; ++x) {
            const uint16x8_t p = vld1q_u16(a + 8 * x), q = vld1q_u16(b + 8 * x);
            // A register holds two 4-channel pixels, so adding its low half to its high half sums
            // horizontal neighbours channel by channel.
            uint32x4_t s = vaddq_u32(vaddl_u16(vget_low_u16(p), vget_high_u16(p)),
                                     vaddl_u16(vget_low_u16(q), vget_high_u16(q)));
            vst1_u16(d + 4 * x, vrshrn_n_u32(s, 2));
        }
    }
}

void qimResizeDown4CenterU16(uint16_t *dst, const uint16_t *src, int srcW, int rows, int srcStride, int dstStride) {
    down4Center16<uint16_t>(dst, src, srcW, rows, srcStride, dstStride);
}

void qimResizeDown4CenterS16(int16_t *dst, const int16_t *src, int srcW, int rows, int srcStride, int dstStride) {
    down4Center16<int16_t>(dst, src, srcW, rows, srcStride, dstStride);
}

// The source comes before the destination here, unlike in the other reductions. src points at row
// 0 of the image and dst at destination row start.
void qimResizeDown4CenterU16x4(const uint16_t *src, uint16_t *dst, int srcW, int srcH, int srcStride,
                               int dstStride, int start, int end) {
    for (int i = start; i < end; ++i) {
        const uint16_t *a = at(src, srcStride, 4 * i + 1);
        // The lower centre row is clamped to the image: with srcH = 6 and i = 1 the rows are 5 and
        // min(6, 5) = 5, so row 5 is averaged with itself. The upper row is not clamped, so 4 * i
        // + 1 must be below srcH.
        const uint16_t *b = at(src, srcStride, std::min(4 * i + 2, srcH - 1));
        uint16_t *d = at(dst, dstStride, i - start);
        for (int x = 0; x < srcW / 4; ++x) {
            // The offset of one pixel skips the outer column of the block; the load then covers
            // its pixels 1 and 2.
            const uint16x8_t p = vld1q_u16(a + (4 * x + 1) * 4), q = vld1q_u16(b + (4 * x + 1) * 4);
            uint32x4_t s = vaddq_u32(vaddl_u16(vget_low_u16(p), vget_high_u16(p)),
                                     vaddl_u16(vget_low_u16(q), vget_high_u16(q)));
            vst1_u16(d + 4 * x, vqrshrn_n_u32(s, 2));
        }
    }
}

void qimResizeUp2U16(const uint16_t *src, uint16_t *dst, int dstW, int dstH, int srcStride, int dstStride, int s,
                     int e) {
    // Source rows of fewer than 8 samples leave dst untouched. The four-channel variant has no
    // such limit and works from a single source pixel.
    if (dstW / 2 < 8) return;
    up2Pairs16(src, dst, dstW / 2, dstH, srcStride, dstStride, s, e, qimResizeUp2RowPairU16);
}

void qimResizeUp2U16x4(const uint16_t *src, uint16_t *dst, int dstW, int dstH, int srcStride, int dstStride, int s,
                       int e) {
    if (dstW / 2 < 1) return;
    up2Pairs16(src, dst, dstW / 2, dstH, srcStride, dstStride, s, e, qimResizeUp2RowPairU16x4);
}

void qimResizeUp4U16(const uint16_t *src, uint16_t *dst, int dstW, int dstH, int srcStride, int dstStride, int s,
                     int e) {
    up4Groups16<uint16_t>(src, dst, dstW, dstH, srcStride, dstStride, s, e, qimResizeUp4RowU16);
}

void qimResizeUp4S16(const int16_t *src, int16_t *dst, int dstW, int dstH, int srcStride, int dstStride, int s,
                     int e) {
    up4Groups16<int16_t>(src, dst, dstW, dstH, srcStride, dstStride, s, e, qimResizeUp4RowS16);
}

// ---- vertical blends -------------------------------------------------------

void qimResizeTypedVRowU8(const uint16_t *top, const uint16_t *bottom, uint8_t *out, uint32_t count, int32_t wy) {
    // wy runs from 0 (all top) to 256 (all bottom). The blend adds 8 bits of scale and the final
    // shift drops 16, so the rows must carry 8 fractional bits: v * 256 in both comes back as v.
    // Row values must stay below 65408, as from there the rounded result is 256, which the
    // narrowing to 8 bits would turn into 0.
    const uint16_t wa = static_cast<uint16_t>(256 - wy), wb = static_cast<uint16_t>(wy);
    auto block8 = [&](int i) __attribute__((always_inline)) {
        const uint16x8_t a = vld1q_u16(top + i), b = vld1q_u16(bottom + i);
        uint32x4_t lo = vmlal_n_u16(vmull_n_u16(vget_low_u16(a), wa), vget_low_u16(b), wb);
        uint32x4_t hi = vmlal_n_u16(vmull_n_u16(vget_high_u16(a), wa), vget_high_u16(b), wb);
        vst1_u8(out + i, vmovn_u16(vcombine_u16(vrshrn_n_u32(lo, 16), vrshrn_n_u32(hi, 16))));
    };
    auto scalar = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            const uint32_t a = top[i], b = bottom[i];
            // b - a wraps when the lower row is smaller, but the whole sum is taken modulo 2^32
            // and its true value is never negative, so it comes out right. For a = 2560, b = 1280,
            // wy = 64 the sum is 655360 - 81920 = 573440, and adding 32768 and shifting gives 9,
            // the rounding of 8.75.
            out[i] = static_cast<uint8_t>((256u * a + static_cast<uint32_t>(wy) * (b - a) + 32768u) >> 16);
        }
    };
    qim::vBlendRow<true>(top, bottom, out, static_cast<int>(count), wa, wb, block8, scalar);
}

namespace {

// The weights sit in whole vectors: multiplies by a lane would need them
// among the first 16 registers, which five rows of weights crowd out.
template <int R>
void vRowsU8(const uint16_t *top, const uint16_t *bottom, uint8_t *const *rows, const int32_t *wy, int n) {
    uint16x8_t wa[R], wb[R];
    uint8_t *out[R];  // held apart from the caller's array, which a store could alias
    for (int r = 0; r < R; ++r) {
        wa[r] = vdupq_n_u16(static_cast<uint16_t>(256 - wy[r]));
        wb[r] = vdupq_n_u16(static_cast<uint16_t>(wy[r]));
        out[r] = rows[r];
    }
    auto half = [](uint16x8_t a, uint16x8_t b, uint16x8_t x, uint16x8_t y) __attribute__((always_inline)) {
        const uint32x4_t lo = vmlal_u16(vmull_u16(vget_low_u16(a), vget_low_u16(x)), vget_low_u16(b), vget_low_u16(y));
        const uint32x4_t hi = vmlal_high_u16(vmull_high_u16(a, x), b, y);
        return vcombine_u16(vrshrn_n_u32(lo, 16), vrshrn_n_u32(hi, 16));
    };
    int i = 0;
    // The two source rows are loaded once per 16 columns and blended for all R outputs, which is
    // the gain over calling the one-row blend R times. With n = 20 this loop makes 16 columns and
    // the one-row blend the last 4.
    for (; i + 16 <= n; i += 16) {
        const uint16x8_t a0 = vld1q_u16(top + i), a1 = vld1q_u16(top + i + 8);
        const uint16x8_t b0 = vld1q_u16(bottom + i), b1 = vld1q_u16(bottom + i + 8);
#pragma GCC unroll 5
        for (int r = 0; r < R; ++r) {
            const uint16x8_t v0 = half(a0, b0, wa[r], wb[r]), v1 = half(a1, b1, wa[r], wb[r]);
            // Taking the even bytes keeps the low byte of every 16-bit result, the same truncation
            // as vmovn_u16 in the one-row blend, and packs both halves in one step.
            vst1q_u8(out[r] + i, vuzp1q_u8(vreinterpretq_u8_u16(v0), vreinterpretq_u8_u16(v1)));
        }
    }
    // The last values as the one-row blend makes them.
    if (i < n)
        for (int r = 0; r < R; ++r) qimResizeTypedVRowU8(top + i, bottom + i, out[r] + i, n - i, wy[r]);
}

}  // namespace

// Makes several output rows that lie between the same two filtered rows, each with its own weight
// wy[r]. The results equal separate calls of the one-row blend.
void qimResizeTypedVRowsU8(const uint16_t *top, const uint16_t *bottom, uint8_t *const *out, const int32_t *wy,
                           int rows, uint32_t count) {
    const int n = static_cast<int>(count);
    switch (rows) {
    case 2: vRowsU8<2>(top, bottom, out, wy, n); return;
    case 3: vRowsU8<3>(top, bottom, out, wy, n); return;
    case 4: vRowsU8<4>(top, bottom, out, wy, n); return;
    case 5: vRowsU8<5>(top, bottom, out, wy, n); return;
    // A single row, or more than five, goes through the one-row blend; zero rows write nothing.
    default:
        for (int r = 0; r < rows; ++r) qimResizeTypedVRowU8(top, bottom, out[r], count, wy[r]);
        return;
    }
}

void qimResizeTypedVRowU16(const uint32_t *top, const uint32_t *bottom, uint16_t *out, uint32_t count, int32_t wy) {
    // The sum just fits unsigned 32 bits for full-range samples: 65535 * 256 * 256 + 32768 =
    // 4294934528, below 2^32. Row values above 65535 * 256 would leave too little room.
    const uint32_t wa = static_cast<uint32_t>(256 - wy), wb = static_cast<uint32_t>(wy);
    auto block = [&](int i) __attribute__((always_inline)) {
        const uint32x4_t v = qim::mlaN32(qim::mulN32(vld1q_u32(top + i), wa), vld1q_u32(bottom + i), wb);
        vst1_u16(out + i, vrshrn_n_u32(v, 16));
    };
    qim::overlapBlocks<4>(static_cast<int>(count), block, [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            const uint32_t a = top[i], b = bottom[i];
            out[i] = static_cast<uint16_t>((256u * a + static_cast<uint32_t>(wy) * (b - a) + 32768u) >> 16);
        }
    });
}

// Rounded half away from zero. The sum (256 - w) a + w b always fits in 32
// bits; the vector form lets the partial products wrap, the scalar tail works
// in 64 bits, and both give the same value.
void qimResizeTypedVRowS16(const int32_t *top, const int32_t *bottom, int16_t *out, uint32_t count, int32_t wy) {
    auto block = [&](int i) __attribute__((always_inline)) {
        const uint32x4_t ua = vreinterpretq_u32_s32(vld1q_s32(top + i));
        const uint32x4_t ub = vreinterpretq_u32_s32(vld1q_s32(bottom + i));
        const int32x4_t v = vreinterpretq_s32_u32(
            qim::mlaN32(qim::mulN32(ua, static_cast<uint32_t>(256 - wy)), ub, static_cast<uint32_t>(wy)));
        // Rounding works on the magnitude and the sign is put back afterwards. For v = -98304,
        // which is -1.5, it gives (98304 + 32768) >> 16 = 2 and so -2, where a plain rounding
        // shift would give -1. The magnitude is handled as unsigned because that of -2^31 has no
        // signed 32-bit form.
        const uint32x4_t mag = vreinterpretq_u32_s32(vabsq_s32(v));
        const int32x4_t r = vreinterpretq_s32_u32(vshrq_n_u32(vaddq_u32(mag, vdupq_n_u32(32768)), 16));
        vst1_s16(out + i, vmovn_s32(vbslq_s32(vcltq_s32(v, vdupq_n_s32(0)), vnegq_s32(r), r)));
    };
    qim::overlapBlocks<4>(static_cast<int>(count), block, [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            const int64_t v = 256 * int64_t(top[i]) + int64_t(wy) * (int64_t(bottom[i]) - top[i]);
            // Zero takes the second branch and yields 32768 >> 16 = 0. For negative v, 32768 - v
            // is the magnitude plus one half, which matches the vector form.
            const int64_t r = v > 0 ? (v + 32768) >> 16 : -static_cast<int64_t>((uint64_t(32768 - v)) >> 16);
            out[i] = static_cast<int16_t>(r);
        }
    });
}

// ---- column table and release ---------------------------------------------------

uint16_t *qimResizeTypedXTable(qimMemMgr *memMgr, int32_t srcW, int32_t dstW) {
    if (srcW < 1 || dstW < 1 || dstW > QIM_MAX_DIM) return nullptr;
    // One block holds three arrays of dstW 16-bit entries: the weight of the right-hand sample at
    // t[i], the left column at t[dstW + i] and the right column at t[2 * dstW + i]. The caller
    // owns it.
    auto *t = static_cast<uint16_t *>(qimMemAlloc(memMgr, 6 * dstW));
    if (!t) return nullptr;
    const float scale = static_cast<float>(srcW) / static_cast<float>(dstW);
    int32_t i = 0;
    // Four columns a vector: the same single-precision steps as bilinearTap
    // (max and min pick what its comparisons pick; a signed zero truncates
    // to 0 either way).
    const float32x4_t vScale = vdupq_n_f32(scale), half = vdupq_n_f32(0.5f), zero = vdupq_n_f32(0.0f);
    const float32x4_t top = vdupq_n_f32(static_cast<float>(srcW - 1)), unit = vdupq_n_f32(256.0f);
    const int32_t first[4] = {0, 1, 2, 3};
    int32x4_t col = vld1q_s32(first);
    auto taps = [&](uint16x4_t &w, uint16x4_t &x0, uint16x4_t &x1) __attribute__((always_inline)) {
        // Maps the centre of each destination column into the source. For srcW = 4, dstW = 8 and
        // column 3, sv = 1.75 and lo = 1.25, so the columns are 1 and 2 and the weight is 0.25 *
        // 256 = 64. At column 0, lo = -0.25 clamps both columns to 0; the weight is still 64 but
        // has no effect, as both samples are the same.
        const float32x4_t sv = vmulq_f32(vScale, vaddq_f32(vcvtq_f32_s32(col), half));
        const float32x4_t lo = vsubq_f32(sv, half);
        const int32x4_t i0 = vcvtq_s32_f32(vminq_f32(vmaxq_f32(lo, zero), top));
        const int32x4_t i1 = vcvtq_s32_f32(vmaxq_f32(vminq_f32(vaddq_f32(sv, half), top), zero));
        const int32x4_t wi = vcvtq_s32_f32(vmulq_f32(vabsq_f32(vsubq_f32(lo, vcvtq_f32_s32(i0))), unit));
        w = vmovn_u32(vreinterpretq_u32_s32(wi));
        x0 = vmovn_u32(vreinterpretq_u32_s32(i0));
        x1 = vmovn_u32(vreinterpretq_u32_s32(i1));
        // The lambda carries the column counter, so each call yields the next four columns. The
        // two calls in the loop below must stay in that order to match where their results are
        // stored.
        col = vaddq_s32(col, vdupq_n_s32(4));
    };
    for (; i + 8 <= dstW; i += 8) {
        uint16x4_t w0, a0, b0, w1, a1, b1;
        taps(w0, a0, b0);
        taps(w1, a1, b1);
        vst1q_u16(t + i, vcombine_u16(w0, w1));
        vst1q_u16(t + dstW + i, vcombine_u16(a0, a1));
        vst1q_u16(t + 2 * dstW + i, vcombine_u16(b0, b1));
    }
    // The last dstW % 8 columns use the scalar tap with the same scale and the absolute column
    // number, so the table does not depend on where the vector loop stops.
    for (; i < dstW; ++i) {
        const BilinearTap tap = bilinearTap(scale, i, srcW, 256.0f);
        t[i] = static_cast<uint16_t>(tap.w);
        t[dstW + i] = static_cast<uint16_t>(tap.i0);
        t[2 * dstW + i] = static_cast<uint16_t>(tap.i1);
    }
    return t;
}

void qimResizeBilinearGenericUnInit(qimResizeBilinearState *state) {
    if (!state) return;
    // The manager is read out first because the state is itself freed through it, last of all.
    // Buffers that are null are skipped, so a state that holds just some of them can be released
    // too.
    qimMemMgr *mgr = state->memMgr;
    if (state->tableBlock) qimMemFree(mgr, state->tableBlock);
    if (state->rowBuf0) qimMemFree(mgr, state->rowBuf0);
    if (state->rowBuf1) qimMemFree(mgr, state->rowBuf1);
    state->tableBlock = state->rowBuf0 = state->rowBuf1 = nullptr;
    qimMemFree(mgr, state);
}

// ---- instances -------------------------------------------------------------

#define QIM_TYPED_INSTANCE(NAME, TRAITS, ELEM)                                                                      \
    qimResizeBilinearState *qimResizeBilinear##NAME##Init(qimMemMgr *memMgr, int32_t srcW, int32_t srcH,           \
                                                          int32_t srcStride, int32_t dstW, int32_t dstH,           \
                                                          int32_t dstStride, int32_t fmt, int32_t channels,        \
                                                          int32_t forceTables) {                                   \
        return typedInit<TRAITS>(memMgr, srcW, srcH, srcStride, dstW, dstH, dstStride, fmt, channels, forceTables); \
    }                                                                                                               \
    int32_t qimResizeBilinear##NAME##Process(qimResizeBilinearState *state, const ELEM *src, ELEM *dst,            \
                                             int32_t start, int32_t end) {                                          \
        return typedProcess<TRAITS>(state, src, dst, start, end);                                                  \
    }

// Each line defines an Init and Process pair bound to one traits type. U16S32 shares the uint16_t
// sample type with U16 and differs from it by its traits.
QIM_TYPED_INSTANCE(U8, TraitsU8, uint8_t)
QIM_TYPED_INSTANCE(S8, TraitsS8, int8_t)
QIM_TYPED_INSTANCE(U16, TraitsU16, uint16_t)
QIM_TYPED_INSTANCE(S16, TraitsS16, int16_t)
QIM_TYPED_INSTANCE(S32, TraitsS32, int32_t)
QIM_TYPED_INSTANCE(U32, TraitsU32, uint32_t)
QIM_TYPED_INSTANCE(U16S32, TraitsU16S32, uint16_t)
