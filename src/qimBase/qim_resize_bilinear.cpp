// 8.8 fixed-point bilinear resize of gray planes and NV21 / NV12 images:
// one column table per call, two cached horizontal passes, a truncating
// vertical blend; exact 2x and 4x ratios go to the plane kernels.
#include <algorithm>

#include "qimBase/qim_log.h"
#include "qimBase/qim_resize_kernels.h"
#include "qimBase/qim_resize_map.h"
#include "qimBase/qim_resize_rows.h"

namespace {

// Resizes a band of destination rows, so that a caller can split one image into several calls. The
// gray and NV21 entry points check their arguments, hand exact ratios to plane kernels, and
// otherwise build a column table that GrayRows walks row by row. For each output row, GrayRows
// obtains two horizontally resized source rows and blends them vertically. The table holds the
// column numbers, the weights and both row buffers, so it has to outlive the walker and is freed
// after the last row. The horizontal pass picks a vector form from a GatherShape measured on that
// table and falls back to scalar code with the same results.
constexpr const char *kPath = "././../../src/qimBase/qim_resize_bilinear.cpp";

// The row number is widened before the multiplication, so r * stride can't overflow int on a large
// plane, and a negative stride steps backwards correctly.
inline uint8_t *rowAt(uint8_t *p, int stride, int r) { return p + static_cast<intptr_t>(r) * stride; }
inline const uint8_t *rowAt(const uint8_t *p, int stride, int r) { return p + static_cast<intptr_t>(r) * stride; }

// H(x) = (256 - wx) row[x0] + wx row[x1], kept to 16 bits.
void hPassScalar(const uint8_t *row, uint16_t *out, int from, int to, const uint16_t *x0, const uint16_t *x1,
                 const uint16_t *w) {
    // With weights from 0 to 256 the sum is at most 256 * 255 = 65280, so the cast to 16 bits
    // loses nothing. Pixels 200 and 100 with weight 64 give 192 * 200 + 64 * 100 = 44800, which is
    // 175 in 8.8.
    for (int x = from; x < to; ++x)
        out[x] = static_cast<uint16_t>((256 - w[x]) * row[x0[x]] + w[x] * row[x1[x]]);
}

// 256 a + w (b - a) on 16-bit lanes: the lanes wrap on the way, and the sum
// (256 - w) a + w b they stand for is taken modulo 2^16 as the scalar form
// stores it, so both agree for every weight.
inline uint16x8_t blend16(uint8x16_t zipped256, uint16x8_t diff, uint16x8_t w) {
    // For a = 200, b = 100, w = 64 the difference wraps to 65436, yet 51200 + 65436 * 64 modulo
    // 65536 is 44800, the value of the scalar form. The first operand must have the pixel in the
    // high byte of each lane, which is how the callers get 256 a by zipping zero with a.
    return vmlaq_u16(vreinterpretq_u16_u8(zipped256), diff, w);
}

// ---- rows of C interleaved channels (1, 3 or 4) -------------------------------

template <int C>
void hPassScalarC(const uint8_t *row, uint16_t *out, int from, int to, const uint16_t *x0, const uint16_t *x1,
                  const uint16_t *w) {
    if constexpr (C == 1) {
        hPassScalar(row, out, from, to, x0, x1, w);
    } else {
        for (int x = from; x < to; ++x)
            for (int c = 0; c < C; ++c)
                out[x * C + c] = static_cast<uint16_t>((256 - w[x]) * row[x0[x] * C + c] + w[x] * row[x1[x] * C + c]);
    }
}

// The window of pixels [p, p + 16 R) of a row of C channels, de-interleaved
// into one window per channel.
template <int C, int R>
struct ChannelWindows {
    // R registers of 16 pixels for each channel. Since the channels are split apart, one vector of
    // pixel offsets serves all of them without scaling by C.
    qim::Window<R> ch[C];
    explicit ChannelWindows(const uint8_t *p) {
        if constexpr (C == 1) {
            ch[0] = qim::Window<R>(p);
        } else {
#pragma GCC unroll 4
            for (int i = 0; i < R; ++i) {
                if constexpr (C == 3) {
                    // One load takes 48 bytes, 16 pixels of three channels, so the whole window
                    // reads 48 R bytes from p. The caller has to choose p so that all of them lie
                    // inside the row.
                    const uint8x16x3_t v = vld3q_u8(p + 48 * i);
                    ch[0].set(i, v.val[0]);
                    ch[1].set(i, v.val[1]);
                    ch[2].set(i, v.val[2]);
                } else {
                    const uint8x16x4_t v = vld4q_u8(p + 64 * i);
                    ch[0].set(i, v.val[0]);
                    ch[1].set(i, v.val[1]);
                    ch[2].set(i, v.val[2]);
                    ch[3].set(i, v.val[3]);
                }
            }
        }
    }
};

// Writes 8 pixels, that is 8 C values. Only the first C vectors of v are read, so callers may
// leave the others unset.
template <int C>
inline void storeC(uint16_t *out, const uint16x8_t (&v)[4]) {
    if constexpr (C == 1) {
        vst1q_u16(out, v[0]);
    } else if constexpr (C == 3) {
        uint16x8x3_t t;
        t.val[0] = v[0];
        t.val[1] = v[1];
        t.val[2] = v[2];
        vst3q_u16(out, t);
    } else {
        uint16x8x4_t t;
        t.val[0] = v[0];
        t.val[1] = v[1];
        t.val[2] = v[2];
        t.val[3] = v[3];
        vst4q_u16(out, t);
    }
}

// Blocks of 16 pixels: the offsets of the block's left and right columns
// are shared by the channels, each channel looked up in its own window and
// blended as the one-channel pass does, and the channels interleaved again
// by the store.
template <int C, int R>
void gather16C(const uint8_t *row, uint16_t *out, int n, const uint16_t *x0, const uint16_t *x1, const uint16_t *w,
               int last) {
    const uint8x16_t zero = vdupq_n_u8(0);
    qim::overlapBlocks<16>(
        n,
        [&](int j) __attribute__((always_inline)) {
            // Columns don't decrease along the row, so the block's first left column is its
            // smallest and can anchor the window. Near the right edge the start is pulled back to
            // last: with 100 readable pixels and R = 2, last is 68, so a block beginning at column
            // 80 loads pixels 68 to 99 and its first offset is 12.
            const int first = x0[j];
            const int start = first < last ? first : last;
            // Only the low byte of the start is kept. Offsets inside a window stay below 64, so
            // byte arithmetic modulo 256 still yields them: start 250 and column 260 give 4 - 250,
            // which wraps to 10.
            const uint8x16_t base = vdupq_n_u8(static_cast<uint8_t>(start));
            const ChannelWindows<C, R> win(row + C * start);
            const uint8x16_t ia = qim::offsets(vld1q_u16(x0 + j), vld1q_u16(x0 + j + 8), base);
            const uint8x16_t ib = qim::offsets(vld1q_u16(x1 + j), vld1q_u16(x1 + j + 8), base);
            const uint16x8_t wl = vld1q_u16(w + j), wh = vld1q_u16(w + j + 8);
            uint16x8_t lo[4], hi[4];
#pragma GCC unroll 4
            for (int c = 0; c < C; ++c) {
                const uint8x16_t a = win.ch[c].at(ia), b = win.ch[c].at(ib);
                // Zipping with zero as the first operand puts each pixel in the high byte, giving
                // 256 a without a shift. The low halves pair with the weights of pixels j to j +
                // 7, the high halves with those of j + 8 to j + 15.
                lo[c] = blend16(vzip1q_u8(zero, a), vsubl_u8(vget_low_u8(b), vget_low_u8(a)), wl);
                hi[c] = blend16(vzip2q_u8(zero, a), vsubl_high_u8(b, a), wh);
            }
            storeC<C>(out + C * j, lo);
            storeC<C>(out + C * (j + 8), hi);
        },
        [&](int from, int to) { hPassScalarC<C>(row, out, from, to, x0, x1, w); });
}

// Blocks of 8 pixels, both columns in one index vector (left ones low).
template <int C, int R>
void gather8C(const uint8_t *row, uint16_t *out, int n, const uint16_t *x0, const uint16_t *x1, const uint16_t *w,
              int last) {
    const uint8x16_t zero = vdupq_n_u8(0);
    qim::overlapBlocks<8>(
        n,
        [&](int j) __attribute__((always_inline)) {
            const int first = x0[j];
            const int start = first < last ? first : last;
            const ChannelWindows<C, R> win(row + C * start);
            // The eight left columns fill the low half and the eight right columns the high half,
            // so a single lookup returns both neighbours. The blend below relies on this order
            // when it subtracts the low half from the high half.
            const uint8x16_t at =
                qim::offsets(vld1q_u16(x0 + j), vld1q_u16(x1 + j), vdupq_n_u8(static_cast<uint8_t>(start)));
            const uint16x8_t wv = vld1q_u16(w + j);
            uint16x8_t v[4];
#pragma GCC unroll 4
            for (int c = 0; c < C; ++c) {
                const uint8x16_t ab = win.ch[c].at(at);
                v[c] = blend16(vzip1q_u8(zero, ab), vsubl_u8(vget_high_u8(ab), vget_low_u8(ab)), wv);
            }
            storeC<C>(out + C * j, v);
        },
        [&](int from, int to) { hPassScalarC<C>(row, out, from, to, x0, x1, w); });
}

// Blocks of 16 outputs whose columns span at most 16 R pixels, or of 8 for
// steeper reductions; last is the greatest window start that keeps the
// window inside the readable pixels.
template <int C>
__attribute__((always_inline)) inline void hRowQ8C(const uint8_t *row, uint16_t *out, int32_t n, const uint16_t *x0,
                                                   const uint16_t *x1, const uint16_t *w,
                                                   const qim::GatherShape &shape) {
    // A negative value means the window is wider than the row, in which case even a start at
    // column 0 would read past the end, so the scalar form runs instead.
    const int last = shape.limit - 16 * shape.regs;
    if (n < shape.block || n < 8 || last < 0) {
        hPassScalarC<C>(row, out, 0, n, x0, x1, w);
        return;
    }
    // The key is unique because regs stays below 8: 16 and 2 make 130, 8 and 4 make 68. Turning
    // the two run-time numbers into template arguments lets each case have a fixed window size. A
    // shape outside these eight cases takes the scalar form.
    switch (shape.block * 8 + shape.regs) {
    case 16 * 8 + 1: gather16C<C, 1>(row, out, n, x0, x1, w, last); return;
    case 16 * 8 + 2: gather16C<C, 2>(row, out, n, x0, x1, w, last); return;
    case 16 * 8 + 3: gather16C<C, 3>(row, out, n, x0, x1, w, last); return;
    case 16 * 8 + 4: gather16C<C, 4>(row, out, n, x0, x1, w, last); return;
    case 8 * 8 + 1: gather8C<C, 1>(row, out, n, x0, x1, w, last); return;
    case 8 * 8 + 2: gather8C<C, 2>(row, out, n, x0, x1, w, last); return;
    case 8 * 8 + 3: gather8C<C, 3>(row, out, n, x0, x1, w, last); return;
    case 8 * 8 + 4: gather8C<C, 4>(row, out, n, x0, x1, w, last); return;
    default: hPassScalarC<C>(row, out, 0, n, x0, x1, w); return;
    }
}

// Walks the rows of one plane with the table's two row buffers.
struct GrayRows {
    // Borrowed pointers: the walker frees none of them. top and bottom point into table, so the
    // table may be released only when no further row is needed.
    const ZImage *src;
    ZImage *dst;
    uint16_t *table;
    uint16_t *top, *bottom;
    // The source rows held in top and bottom. 0xFFFF can't be a real row while the source has at
    // most 65535 rows, so it marks both buffers as empty at the start.
    int32_t last0 = 0xFFFF, last1 = 0xFFFF;
    float scaleY;
    qim::GatherShape shape;

    GrayRows(const ZImage *s, ZImage *d, uint16_t *t)
        : src(s), dst(d), table(t), top(qim::xtRow0(t, d->w)), bottom(qim::xtRow1(t, d->w)),
          scaleY(static_cast<float>(s->h) / static_cast<float>(d->h)),
          shape(qim::gatherShape(qim::xtX0(t, d->w), qim::xtX1(t, d->w), d->w, s->w)) {}

    // Writes Y row y; returns its upper source row.
    int32_t row(int32_t y) {
        // The same n has to go to all table accessors, as it was the width the table was built for
        // and it decides where each section lies.
        const int n = dst->w;
        const qim::BilinearTap ty = qim::bilinearTap(scaleY, y, src->h, 256.0f);
        // Neighbouring output rows often need the same source rows, above all when enlarging. The
        // lambda does the costly horizontal pass for source row r into the buffer it is handed,
        // and the buffers are read only after this call.
        qim::cacheRows(top, bottom, last0, last1, ty.i0, ty.i1, [&](int32_t r, uint16_t *buf) {
            qimResizeBilinearHRowQ8(rowAt(src->data[0], src->stride[0], r), buf, n, qim::xtX0(table, n),
                                    qim::xtX1(table, n), qim::xtWeight(table, n), shape);
        });
        qimResizeBilinearVRowGray(top, bottom, rowAt(dst->data[0], dst->stride[0], y), n,
                                  static_cast<uint32_t>(ty.w));
        return ty.i0;
    }
};

}  // namespace

// Builds the table for one pair of widths, or returns null when a width is out of range or the
// allocation fails. The caller owns the result and gives it back with qimMemFree. Its size is 32
// bytes, or 16 entries, per destination column, which covers the row buffers as well as the
// columns and weights.
uint16_t *qimResizeBilinearXTable(qimMemMgr *memMgr, int srcW, int dstW) {
    if (srcW < 1 || dstW < 1 || dstW > QIM_MAX_DIM) return nullptr;
    auto *t = static_cast<uint16_t *>(qimMemAlloc(memMgr, 32 * dstW));
    if (!t) return nullptr;
    const int n = dstW;
    const float scale = static_cast<float>(srcW) / static_cast<float>(dstW);
    for (int i = 0; i < n; ++i) {
        const qim::BilinearTap tap = qim::bilinearTap(scale, i, srcW, 256.0f);
        qim::xtWeight(t, n)[i] = static_cast<uint16_t>(tap.w);
        qim::xtX0(t, n)[i] = static_cast<uint16_t>(tap.i0);
        qim::xtX1(t, n)[i] = static_cast<uint16_t>(tap.i1);
        // One entry per destination pair for interleaved chroma. A chroma pair takes two bytes and
        // spans two luma columns, so the luma column rounded down to even is also the byte offset
        // of its pair: i = 6 with left column 13 stores 12 at index 3.
        if ((i & 1) == 0) qim::xtPairX0(t, n)[i / 2] = static_cast<uint16_t>(tap.i0 & ~1);
    }
    return t;
}

uint16_t *qimResizeBilinearXTableV1(qimMemMgr *memMgr, int srcW, int dstW) {
    return qimResizeBilinearXTable(memMgr, srcW, dstW);
}

// Both inputs carry 8 fraction bits and the weight adds 8 more, so the shift by 16 returns to
// pixels and drops the fraction. Values 44800 and 25600 with w = 128 sum to 9011200, which is
// 137.5 and becomes 137. Products need 32 bits. The vector and scalar forms must keep the same
// truncation and the same limit of 255, or a pixel would depend on which of them handled it.
void qimResizeBilinearVRowGray(const uint16_t *top, const uint16_t *bottom, uint8_t *out, int n, uint32_t w) {
    const uint16_t wa = static_cast<uint16_t>(256 - w), wb = static_cast<uint16_t>(w);
    auto block8 = [&](int i) __attribute__((always_inline)) {
        const uint16x8_t a = vld1q_u16(top + i), b = vld1q_u16(bottom + i);
        const uint32x4_t lo = vmlal_n_u16(vmull_n_u16(vget_low_u16(a), wa), vget_low_u16(b), wb);
        const uint32x4_t hi = vmlal_n_u16(vmull_n_u16(vget_high_u16(a), wa), vget_high_u16(b), wb);
        vst1_u8(out + i, vqmovn_u16(vcombine_u16(vshrn_n_u32(lo, 16), vshrn_n_u32(hi, 16))));
    };
    auto scalar = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            const uint32_t v = (top[i] * (256u - w) + bottom[i] * w) >> 16;
            out[i] = static_cast<uint8_t>(v > 255 ? 255 : v);
        }
    };
    qim::vBlendRow<false>(top, bottom, out, n, wa, wb, block8, scalar);
}

// Measures how many 16-pixel registers a block of outputs needs, preferring 16 outputs to 8. If
// neither fits in four registers and inside limit, or n is below 8, block and regs keep their
// defaults.
qim::GatherShape qim::gatherShape(const uint16_t *x0, const uint16_t *x1, int32_t n, int32_t limit) {
    GatherShape g;
    g.limit = limit;
    for (int32_t block : {16, 8}) {
        if (n < block) continue;
        // Widest block, the last one moved back to end at n as the pass runs it.
        int32_t span = 1;
        for (int32_t j = 0; j < n; j += block) {
            // For n = 20 and blocks of 16 the second block starts at 4, not 16. Measuring it at
            // that place matters, since its span can differ from that of the regular blocks.
            const int32_t f = j + block <= n ? j : n - block;
            // Taking only the last right column and the first left column is enough because the
            // columns never decrease within a row. Columns 100 to 139 span 40 pixels, hence (40 +
            // 15) / 16 = 3 registers.
            span = std::max(span, x1[f + block - 1] - x0[f] + 1);
        }
        const int32_t regs = (span + 15) / 16;
        if (regs <= 4 && 16 * regs <= limit) {
            g.block = block;
            g.regs = regs;
            return g;
        }
    }
    return g;
}

void qimResizeBilinearHRowQ8(const uint8_t *row, uint16_t *out, int32_t n, const uint16_t *x0, const uint16_t *x1,
                             const uint16_t *w, const qim::GatherShape &shape) {
    hRowQ8C<1>(row, out, n, x0, x1, w, shape);
}

// n counts pixels, so out receives n * channels values. A count other than 3 or 4 writes nothing;
// one-channel rows go through qimResizeBilinearHRowQ8.
void qimResizeBilinearHRowQ8C(const uint8_t *row, uint16_t *out, int32_t n, int32_t channels, const uint16_t *x0,
                              const uint16_t *x1, const uint16_t *w, const qim::GatherShape &shape) {
    if (channels == 3)
        hRowQ8C<3>(row, out, n, x0, x1, w, shape);
    else if (channels == 4)
        hRowQ8C<4>(row, out, n, x0, x1, w, shape);
}

// Fills destination rows start up to, but not including, end. Bands of fewer than two rows are
// refused. The exact ratios return before any table is allocated; the remaining sizes share the
// table path at the end.
int32_t qimResizeBilinearGrayRows(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, uint32_t start, uint32_t end) {
    if (!src || !dst || !src->data[0] || !dst->data[0] || end - start < 2) return QIM_ERR_PARAM;
    // An inverted or overlong band would wrap the count above or write past
    // the last row.
    if (start > end || end > static_cast<uint32_t>(dst->h)) return QIM_ERR_PARAM;
    const int s = static_cast<int>(start), e = static_cast<int>(end);
    const uint8_t *sp = src->data[0];
    uint8_t *dp = dst->data[0];
    const int ss = src->stride[0], ds = dst->stride[0];
    if (dst->h == 2 * src->h && src->w >= 8 && dst->w == 2 * src->w) {
        // Each source row yields two output rows, so both ends round down to even: a band 3 to 9
        // writes rows 2 to 7. Bands that share a boundary round it alike and therefore meet
        // without gap or overlap. The two flags passed below are true when the band holds the
        // image's first or last row.
        const int S = s & ~1, E = e & ~1;
        qimResizeBilinearUp2Plane(rowAt(dp, ds, S), rowAt(sp, ss, S / 2), src->w, (E - S) / 2, ss, ds, S == 0,
                                  E == dst->h);
        return QIM_OK;
    }
    if (src->w == 2 * dst->w && src->h == 2 * dst->h) {
        // Two source rows make one output row, so any start is valid and needs no rounding. The
        // strides go source first although the pointers go destination first; both are int, so a
        // swap would compile unnoticed.
        qimResizeBilinearDown2Plane(rowAt(dp, ds, s), rowAt(sp, ss, 2 * s), src->w, 2 * (e - s), ss, ds);
        return QIM_OK;
    }
    if (src->w == 4 * dst->w && src->h == 4 * dst->h) {
        qimResizeBilinearDown4Plane(rowAt(dp, ds, s), rowAt(sp, ss, 4 * s), src->w, 4 * (e - s), ss, ds);
        return QIM_OK;
    }
    if (dst->h == 4 * src->h && src->w >= 8 && dst->w == 4 * src->w) {
        const int S = s & ~3, E = e & ~3;
        qimResizeBilinearUp4Plane(rowAt(sp, ss, S / 4), rowAt(dp, ds, S), src->w, (E - S) / 4, ss, ds, E - S,
                                  S == 0, E == dst->h);
        return QIM_OK;
    }
    uint16_t *table = qimResizeBilinearXTable(memMgr, src->w, dst->w);
    if (!table) {
        qim::logPtr(kPath, 1965, nullptr);
        return QIM_ERR_NULLPTR;
    }
    GrayRows rows(src, dst, table);
    qim::forRowPairs(s, e, [&](int32_t y) { rows.row(y); });
    qimMemFree(memMgr, table);
    return QIM_OK;
}

// Resizes luma and the interleaved chroma for the same band. All four sizes must be even since a
// chroma pair covers 2 x 2 luma pixels. Unlike the gray version it accepts short bands; after
// rounding, such a band may contain no rows in the table path.
int32_t qimResizeBilinearNV21Rows(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, uint32_t start, uint32_t end) {
    if (!src || !dst || !src->data[0] || !src->data[1] || !dst->data[0]) return QIM_ERR_PARAM;
    if ((src->w | src->h | dst->w | dst->h) & 1) return QIM_ERR_PARAM;
    if (!dst->data[1]) return QIM_ERR_PARAM;
    if (start > end || end > static_cast<uint32_t>(dst->h)) return QIM_ERR_PARAM;
    const int s = static_cast<int>(start), e = static_cast<int>(end);
    const uint8_t *sy = src->data[0], *sc = src->data[1];
    uint8_t *dy = dst->data[0], *dc = dst->data[1];
    const int sys = src->stride[0], dys = dst->stride[0], scs = src->stride[1], dcs = dst->stride[1];
    if (src->h == 4 * dst->h && dst->w >= 16 && src->w == 4 * dst->w) {
        const int S = s & ~1, E = e & ~1;
        qimResizeBilinearDown4Plane(rowAt(dy, dys, S), rowAt(sy, sys, 4 * S), src->w, 4 * (E - S), sys, dys);
        const int cs = s >> 1, ce = e >> 1;
        // The reducing chroma kernels get src->w, the bytes in a chroma row, while the enlarging
        // ones below get src->w / 2, the number of pairs.
        qimResizeBilinearUVDown4Plane(rowAt(dc, dcs, cs), rowAt(sc, scs, 4 * cs), src->w, 4 * (ce - cs), scs, dcs);
        return QIM_OK;
    }
    if (src->h == 2 * dst->h && dst->w >= 16 && src->w == 2 * dst->w) {
        const int S = s & ~1, E = e & ~1;
        qimResizeBilinearDown2Plane(rowAt(dy, dys, S), rowAt(sy, sys, 2 * S), src->w, 2 * (E - S), sys, dys);
        qimResizeBilinearUVDown2Plane(rowAt(dc, dcs, s >> 1), rowAt(sc, scs, S), src->w, E - S, scs, dcs);
        return QIM_OK;
    }
    if (dst->h == 2 * src->h && src->w >= 16 && dst->w == 2 * src->w) {
        // One source chroma row becomes two chroma rows, which cover four luma rows, so the band
        // is cut at multiples of 4. A band 6 to 12 becomes 4 to 12: luma reads source rows 2 to 5,
        // and chroma reads rows 1 and 2 and writes rows 2 to 5. An even source height makes dst->h
        // a multiple of 4, so the last band still reaches the bottom.
        const int S = s & ~3, E = e & ~3;
        qimResizeBilinearUp2Plane(rowAt(dy, dys, S), rowAt(sy, sys, S / 2), src->w, (E - S) / 2, sys, dys, S == 0,
                                  E == dst->h);
        return qimResizeBilinearUVUp2Plane(memMgr, rowAt(dc, dcs, S / 2), rowAt(sc, scs, S / 4), src->w / 2,
                                           (E - S) / 4, scs, dcs, S == 0, E / 2 == dst->h / 2);
    }
    if (dst->h == 4 * src->h && src->w >= 16 && dst->w == 4 * src->w) {
        // Here one source chroma row covers eight luma rows, hence multiples of 8.
        const int S = s & ~7, E = e & ~7;
        qimResizeBilinearUp4Plane(rowAt(sy, sys, S / 4), rowAt(dy, dys, S), src->w, (E - S) / 4, sys, dys, E - S,
                                  S == 0, E == dst->h);
        // The chroma status decides: a failed chroma step must not pass as
        // success.
        return qimResizeBilinearUVUp4Plane(rowAt(sc, scs, S / 8), rowAt(dc, dcs, S / 2), src->w / 2, (E - S) / 8,
                                           scs, dcs, S == 0, E / 2 == dst->h / 2) != QIM_OK
                   ? QIM_ERR_NULLPTR
                   : QIM_OK;
    }
    uint16_t *table = qimResizeBilinearXTable(memMgr, src->w, dst->w);
    if (!table) {
        qim::logPtr(kPath, 2496, nullptr);
        return QIM_ERR_NULLPTR;
    }
    const int n = dst->w;
    const uint16_t *pairX0 = qim::xtPairX0(table, n);
    GrayRows rows(src, dst, table);
    // Luma rows go in pairs with one chroma row between them. The chroma source row comes from the
    // upper tap of the even luma row: y0 = 7 selects chroma row 3.
    for (int i = s & ~1; i < (e & ~1); i += 2) {
        const int32_t y0 = rows.row(i);
        // Chroma is point-sampled: each destination pair copies a source pair.
        const uint8_t *c = rowAt(sc, scs, y0 >> 1);
        uint8_t *d = rowAt(dc, dcs, i / 2);
        for (int j = 0; j < n / 2; ++j) {
            d[2 * j] = c[pairX0[j]];
            d[2 * j + 1] = c[pairX0[j] + 1];
        }
        rows.row(i + 1);
    }
    qimMemFree(memMgr, table);
    return QIM_OK;
}

// The horizontal pass with a free number of fraction bits. Weights run from 0 to 1 << shift, and
// the output is the pixel scaled by that amount: 200 and 100 with weight 1024 at shift 12 give
// 716800, or 175 * 4096.
void qimResizeBilinearHRowShift(const uint8_t *row, uint32_t *out, int n, const uint16_t *x0, const uint16_t *x1,
                                const uint16_t *w, uint32_t shift) {
    const uint32_t one = 1u << shift;
    for (int x = 0; x < n; ++x) out[x] = (one - w[x]) * row[x0[x]] + w[x] * row[x1[x]];
}

// Expects rows with 12 fraction bits, as the pass above makes with shift 12. The largest sum, 255
// * 4096 * 4096 = 4278190080, just fits in 32 unsigned bits, so one more fraction bit in the rows
// would overflow.
void qimResizeBilinearVRowQ12(const uint32_t *top, const uint32_t *bottom, uint8_t *out, uint32_t n, int w) {
    const uint32_t wa = static_cast<uint32_t>(4096 - w), wb = static_cast<uint32_t>(w);
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint32x4_t lo = qim::mlaN32(qim::mulN32(vld1q_u32(top + i), wa), vld1q_u32(bottom + i), wb);
        const uint32x4_t hi = qim::mlaN32(qim::mulN32(vld1q_u32(top + i + 4), wa), vld1q_u32(bottom + i + 4), wb);
        // The shift by 24 is split because a narrowing shift from 32 to 16 bits can move at most
        // 16. The result is at most 255, so the last narrowing needs no saturation.
        vst1_u8(out + i, vmovn_u16(vcombine_u16(vshrn_n_u32(vshrq_n_u32(lo, 8), 16), vshrn_n_u32(vshrq_n_u32(hi, 8), 16))));
    }
    for (; i < n; ++i) out[i] = static_cast<uint8_t>((wb * bottom[i] + wa * top[i]) >> 24);
}

// Works like qimResizeBilinearVRowGray but rounds to nearest: the sum 9011200 gives 138 here
// instead of 137. The rounding shift in the vector loop and the added 32768 in the tail are the
// same half unit and have to change together.
void qimResizeBilinearVRowQ8(const uint16_t *top, const uint16_t *bottom, uint8_t *out, uint32_t n, uint32_t w) {
    const uint16_t wa = static_cast<uint16_t>(256 - w), wb = static_cast<uint16_t>(w);
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint16x8_t a = vld1q_u16(top + i), b = vld1q_u16(bottom + i);
        const uint32x4_t lo = vmlal_n_u16(vmull_n_u16(vget_low_u16(a), wa), vget_low_u16(b), wb);
        const uint32x4_t hi = vmlal_n_u16(vmull_n_u16(vget_high_u16(a), wa), vget_high_u16(b), wb);
        vst1_u8(out + i, vqmovn_u16(vcombine_u16(vrshrn_n_u32(lo, 16), vrshrn_n_u32(hi, 16))));
    }
    for (; i < n; ++i) {
        const uint32_t v = (w * bottom[i] + (256u - w) * top[i] + 32768u) >> 16;
        out[i] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
}
