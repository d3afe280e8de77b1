// Exact 2x / 4x kernels for 8-bit planes and interleaved chroma planes, the
// 8-pixel blocks of the 8-bit 2x enlargement, and the 8.8 bilinear core for
// gray and NV21 images (internal).
#ifndef ZENTU_QIM_RESIZE_KERNELS_H
#define ZENTU_QIM_RESIZE_KERNELS_H

#include <cstdint>

#include "qimBase/qim_simd.h"
#include "zentu/qim_mem.h"
#include "zentu/qim_types.h"

// Plane kernels. Pointers address the first row of the band, strides are
// byte pitches, widths are source widths in samples (chroma: bytes of the
// interleaved row, or pairs where named). Counts <= 0 write nothing.
void qimResizeBilinearDown2Plane(uint8_t *dst, const uint8_t *src, int srcW, int srcRows, int srcStride,
                                 int dstStride);
void qimResizeBilinearDown4Plane(uint8_t *dst, const uint8_t *src, int srcW, int srcRows, int srcStride,
                                 int dstStride);
void qimResizeBilinearUVDown2Plane(uint8_t *dst, const uint8_t *src, int srcByteWidth, int srcRows, int srcStride,
                                   int dstStride);
void qimResizeBilinearUVDown4Plane(uint8_t *dst, const uint8_t *src, int srcByteWidth, int srcRows, int srcStride,
                                   int dstStride);
// Writes the output row above the band unless first, leaves its own last row
// to the next band unless last.
void qimResizeBilinearUp2Plane(uint8_t *dst, const uint8_t *src, int srcW, int srcRows, int srcStride,
                               int dstStride, int first, int last);
// Writes two output rows past the band unless last, skips its own first two
// unless first.
void qimResizeBilinearUp4Plane(const uint8_t *src, uint8_t *dst, int srcW, int srcRows, int srcStride,
                               int dstStride, int dstRows, int first, int last);
int32_t qimResizeBilinearUVUp2Plane(qimMemMgr *memMgr, uint8_t *dst, const uint8_t *src, int pairs, int srcRows,
                                    int srcStride, int dstStride, int first, int last);
int32_t qimResizeBilinearUVUp4Plane(const uint8_t *src, uint8_t *dst, int pairs, int srcRows, int srcStride,
                                    int dstStride, int first, int last);
// One chroma row of the 2x enlargement from rows A and B (B = A for an edge
// row, which then gets the row formula H2), pairs pairs wide; upper and lower
// receive the two output rows (either may be null).
void qimResizeBilinearUVUp2Row(const uint8_t *a, const uint8_t *b, uint8_t *upper, uint8_t *lower, int pairs);

// 8 source pixels of the 2x enlargement's middle row pair: a, b are samples
// x..x+7 of the upper and lower source rows, a1, b1 samples x+1..x+8. out[0],
// out[1] get destination columns 2x+1..2x+16 of the upper row, out[2], out[3]
// those of the lower row.
void qimResizeUp2BlockU8(uint8x8_t a, uint8x8_t b, uint8x8_t a1, uint8x8_t b1, uint8x8_t out[4]);
// The same for the last block of a row: the right neighbours are a, b moved
// by one sample with lastA, lastB (the rows' last samples) shifted in.
void qimResizeUp2BlockEdgeU8(uint8x8_t a, uint8x8_t b, uint8_t lastA, uint8_t lastB, uint8x8_t out[4]);

// Centre 2x2 of each 4x4 block, sum >> 2 (truncated): the U8 4x reduction of
// the typed resizer. src is row 0 of the plane, dst row start.
void qimResizeDown4CenterU8(const uint8_t *src, uint8_t *dst, int srcW, int srcH, int srcStride, int dstStride,
                            int start, int end);

// 8.8 bilinear core.
uint16_t *qimResizeBilinearXTable(qimMemMgr *memMgr, int srcW, int dstW);
uint16_t *qimResizeBilinearXTableV1(qimMemMgr *memMgr, int srcW, int dstW);
int32_t qimResizeBilinearGrayRows(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, uint32_t start, uint32_t end);
int32_t qimResizeBilinearNV21Rows(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, uint32_t start, uint32_t end);
int32_t qimResizeRGBA8888toBGR888Bilinear(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, int32_t start,
                                          int32_t end);
int32_t qimResizeGrayLinearQ12(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, int32_t start, int32_t end);
void qimResizeBilinearHRowShift(const uint8_t *row, uint32_t *out, int n, const uint16_t *x0, const uint16_t *x1,
                                const uint16_t *w, uint32_t shift);
void qimResizeBilinearVRowQ12(const uint32_t *top, const uint32_t *bottom, uint8_t *out, uint32_t n, int w);
void qimResizeBilinearVRowQ8(const uint16_t *top, const uint16_t *bottom, uint8_t *out, uint32_t n, uint32_t w);
// Vertical pass of the gray and NV21 core: (top (256 - w) + bottom w) >> 16.
void qimResizeBilinearVRowGray(const uint16_t *top, const uint16_t *bottom, uint8_t *out, int n, uint32_t w);
// Vertical blend of the typed resizer's U8 instance: (256 top + w (bottom -
// top) + 32768) >> 16 in 32-bit unsigned arithmetic, low 8 bits stored.
void qimResizeTypedVRowU8(const uint16_t *top, const uint16_t *bottom, uint8_t *out, uint32_t count, int32_t wy);
// The same blend of one pair of rows into `rows` (1 to 5) destination rows
// out[r] with weights wy[r]: the sums are read once for all of them.
void qimResizeTypedVRowsU8(const uint16_t *top, const uint16_t *bottom, uint8_t *const *out, const int32_t *wy,
                           int rows, uint32_t count);

namespace qim {

// How the 8.8 horizontal pass of one table gathers its samples: blocks of
// `block` outputs (16 or 8; 0: one sample at a time) whose source columns lie
// in a window of 16 x `regs` bytes that starts at the block's first left
// column, moved back to end at `limit` (the bytes of a row it may read).
struct GatherShape {
    int32_t block = 0;
    int32_t regs = 0;
    int32_t limit = 0;
};

// The shape for n outputs of a column table (x0, x1 non-decreasing, as the
// sample mapping makes them) over rows of which the first limit bytes may be
// read. Computed once per table, used for every row.
GatherShape gatherShape(const uint16_t *x0, const uint16_t *x1, int32_t n, int32_t limit);

}  // namespace qim

// Horizontal pass of 8-bit gray rows, the 8.8 sums of the gray core and of
// the second generation: out[x] = (256 - w[x]) row[x0[x]] + w[x] row[x1[x]]
// for x < n, weights 0..255. Vector loads stay inside the shape's limit.
void qimResizeBilinearHRowQ8(const uint8_t *row, uint16_t *out, int32_t n, const uint16_t *x0, const uint16_t *x1,
                             const uint16_t *w, const qim::GatherShape &shape);

// The same pass over rows of 3 or 4 interleaved channels (out and the row
// indexed by pixel x channels + channel), with a shape computed for the
// pixel columns (limit: the row's pixels); other counts write nothing.
void qimResizeBilinearHRowQ8C(const uint8_t *row, uint16_t *out, int32_t n, int32_t channels, const uint16_t *x0,
                              const uint16_t *x1, const uint16_t *w, const qim::GatherShape &shape);

namespace qim {

// 32-bit lane products that wrap modulo 2^32. SIMDe forms them through signed
// lanes, which the host's sanitizer reports as overflow; the host computes
// them on unsigned scalars instead, with the same results.
inline uint32x4_t mulN32(uint32x4_t a, uint32_t n) {
#if ZENTU_NATIVE_NEON
    return vmulq_n_u32(a, n);
#else
    uint32_t t[4];
    vst1q_u32(t, a);
    for (uint32_t &v : t) v *= n;
    return vld1q_u32(t);
#endif
}

inline uint32x4_t mlaN32(uint32x4_t acc, uint32x4_t a, uint32_t n) {
#if ZENTU_NATIVE_NEON
    return vmlaq_n_u32(acc, a, n);
#else
    uint32_t t[4], u[4];
    vst1q_u32(t, acc);
    vst1q_u32(u, a);
    for (int i = 0; i < 4; ++i) t[i] += u[i] * n;
    return vld1q_u32(t);
#endif
}

// A window of R 16-byte registers of a source row: one load, one table
// lookup per index vector (an index past the window gives 0 and reads
// nothing). set() fills register i, for windows of one channel of
// interleaved pixels.
template <int R>
struct Window;
template <>
struct Window<1> {
    uint8x16_t v;
    Window() = default;
    explicit Window(const uint8_t *p) : v(vld1q_u8(p)) {}
    void set(int, uint8x16_t x) { v = x; }
    uint8x16_t at(uint8x16_t i) const { return vqtbl1q_u8(v, i); }
    uint8x8_t at(uint8x8_t i) const { return vqtbl1_u8(v, i); }
};
template <>
struct Window<2> {
    uint8x16x2_t v;
    Window() = default;
    explicit Window(const uint8_t *p) : v(vld1q_u8_x2(p)) {}
    void set(int i, uint8x16_t x) { v.val[i] = x; }
    uint8x16_t at(uint8x16_t i) const { return vqtbl2q_u8(v, i); }
    uint8x8_t at(uint8x8_t i) const { return vqtbl2_u8(v, i); }
};
template <>
struct Window<3> {
    uint8x16x3_t v;
    Window() = default;
    explicit Window(const uint8_t *p) : v(vld1q_u8_x3(p)) {}
    void set(int i, uint8x16_t x) { v.val[i] = x; }
    uint8x16_t at(uint8x16_t i) const { return vqtbl3q_u8(v, i); }
    uint8x8_t at(uint8x8_t i) const { return vqtbl3_u8(v, i); }
};
template <>
struct Window<4> {
    uint8x16x4_t v;
    Window() = default;
    explicit Window(const uint8_t *p) : v(vld1q_u8_x4(p)) {}
    void set(int i, uint8x16_t x) { v.val[i] = x; }
    uint8x16_t at(uint8x16_t i) const { return vqtbl4q_u8(v, i); }
    uint8x8_t at(uint8x8_t i) const { return vqtbl4_u8(v, i); }
};

// Column offsets of a block relative to its window start, as bytes: the
// offsets lie within 0..63, so their low bytes minus the start's low byte
// are exact.
inline uint8x16_t offsets(uint16x8_t lo, uint16x8_t hi, uint8x16_t base) {
    return vsubq_u8(vuzp1q_u8(vreinterpretq_u8_u16(lo), vreinterpretq_u8_u16(hi)), base);
}

// Steps of N values over [0, n), the last one moved back to end at n (it
// recomputes a few values, identically); n < N goes to scalar(0, n).
template <int N, typename Block, typename Scalar>
__attribute__((always_inline)) inline void overlapBlocks(int n, Block block, Scalar scalar) {
    if (n < N) {
        scalar(0, n);
        return;
    }
    int i = 0;
    for (; i + N <= n; i += N) block(i);
    if (i < n) block(n - N);
}

// Inner columns of the enlargements: source pixels x = 0 .. W - 2, eight at a
// time; block(x) reads pixels x .. x + 8, never past the row.
template <typename Block, typename Scalar>
__attribute__((always_inline)) inline void innerBlocks8(int W, Block block, Scalar scalar) {
    overlapBlocks<8>(W - 1, block, scalar);
}

// 16 outputs of an 8.8 vertical blend from 16-bit sums: (wa top + wb bottom
// [+ 32768]) >> 16, kept to its low 8 bits. With wa + wb = 256 no 32-bit lane
// wraps (the sums of 8.8 passes stay below 2^24, so the 8 bits are the whole
// result).
template <bool Round>
__attribute__((always_inline)) inline uint8x16_t vBlend16(uint16x8_t a0, uint16x8_t a1, uint16x8_t b0, uint16x8_t b1,
                                                          uint16_t wa, uint16_t wb) {
    const uint32x4_t l0 = vmlal_n_u16(vmull_n_u16(vget_low_u16(a0), wa), vget_low_u16(b0), wb);
    const uint32x4_t h0 = vmlal_high_n_u16(vmull_high_n_u16(a0, wa), b0, wb);
    const uint32x4_t l1 = vmlal_n_u16(vmull_n_u16(vget_low_u16(a1), wa), vget_low_u16(b1), wb);
    const uint32x4_t h1 = vmlal_high_n_u16(vmull_high_n_u16(a1, wa), b1, wb);
    uint16x8_t r0, r1;
    if (Round) {
        r0 = vcombine_u16(vrshrn_n_u32(l0, 16), vrshrn_n_u32(h0, 16));
        r1 = vcombine_u16(vrshrn_n_u32(l1, 16), vrshrn_n_u32(h1, 16));
    } else {  // the upper halves of the lanes
        r0 = vuzp2q_u16(vreinterpretq_u16_u32(l0), vreinterpretq_u16_u32(h0));
        r1 = vuzp2q_u16(vreinterpretq_u16_u32(l1), vreinterpretq_u16_u32(h1));
    }
    return vuzp1q_u8(vreinterpretq_u8_u16(r0), vreinterpretq_u8_u16(r1));
}

template <bool Round>
__attribute__((always_inline)) inline uint8x16_t vBlend16(const uint16_t *top, const uint16_t *bottom, uint16_t wa,
                                                          uint16_t wb) {
    return vBlend16<Round>(vld1q_u16(top), vld1q_u16(top + 8), vld1q_u16(bottom), vld1q_u16(bottom + 8), wa, wb);
}

// A row of n blends: 32 a step when it holds 32, else block8 (8 a step) and
// scalar below 8.
template <bool Round, typename Block8, typename Scalar>
__attribute__((always_inline)) inline void vBlendRow(const uint16_t *top, const uint16_t *bottom, uint8_t *out, int n,
                                                     uint16_t wa, uint16_t wb, Block8 block8, Scalar scalar) {
    if (n < 32) {
        overlapBlocks<8>(n, block8, scalar);
        return;
    }
    overlapBlocks<32>(
        n,
        [&](int i) __attribute__((always_inline)) {
            vst1q_u8(out + i, vBlend16<Round>(top + i, bottom + i, wa, wb));
            vst1q_u8(out + i + 16, vBlend16<Round>(top + i + 16, bottom + i + 16, wa, wb));
        },
        scalar);
}

// Layout of the column table of the 8.8 core, in u16 entries of N = dstW.
inline uint16_t *xtPairX0(uint16_t *t, int) { return t; }
inline uint16_t *xtRow0(uint16_t *t, int n) { return t + n; }
inline uint16_t *xtRow1(uint16_t *t, int n) { return t + 2 * n; }
inline uint16_t *xtWeight(uint16_t *t, int n) { return t + 3 * n; }
inline uint16_t *xtX0(uint16_t *t, int n) { return t + 4 * n; }
inline uint16_t *xtX1(uint16_t *t, int n) { return t + 5 * n; }
// 12-bit weights of the linear resize, in a spare part of the block.
inline uint16_t *xtWeight12(uint16_t *t, int n) { return t + 6 * n; }
}  // namespace qim

#endif
