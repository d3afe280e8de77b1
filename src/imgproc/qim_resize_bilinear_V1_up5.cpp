// Enlargement of 8-bit gray by five. The centred bilinear mapping gives five
// constant phases per axis (weights 0, 51, 102, 153, 204 on the second
// sample), so nothing is tabulated or allocated. Whole blocks of five rows
// are made in vector registers with both passes rounded to 8 bits; every
// other output is rounded once, one at a time.
#include <stddef.h>

#include <algorithm>

#include "qimBase/qim_simd.h"
#include "zentu/qim_resize_v1.h"

namespace {

constexpr uint8_t kUp5W[5] = {0, 51, 102, 153, 204};

// Source index and weight of destination index i of an axis whose source
// has n samples: i < 2 takes sample 0 alone; the second sample is clamped to
// the last one (and so is the first, which only binds for a destination
// more than five times the source).
struct Up5Tap {
    int32_t k0, k1;
    uint32_t w;
};
// k goes to std::min as a copy (+k): bound to its reference, k would stay
// addressable, and gcc 12's use-after-scope check at -O3 then reports a false
// write to k where two inlined calls both take the early return.
inline Up5Tap up5Tap(int32_t i, int32_t n) {
    if (i < 2) return {0, std::min(1, n - 1), 0};
    const int32_t k = (i - 2) / 5;
    return {std::min(+k, n - 1), std::min(k + 1, n - 1), kUp5W[(i - 2) % 5]};
}

inline uint32_t up5H(const uint8_t *r, int32_t x, int32_t cols) {
    const Up5Tap t = up5Tap(x, cols);
    return (256 - t.w) * r[t.k0] + t.w * r[t.k1];
}

struct Up5Plane {
    const uint8_t *src;
    ptrdiff_t srcStride;
    int32_t cols;  // samples of a source row
    int32_t rows;  // source rows
    int32_t dstW;
    const uint8_t *row(int32_t r) const { return src + r * srcStride; }
};

// Destination row y rounded once over columns [x0, x1).
void up5RowOnce(const Up5Plane &p, int32_t y, uint8_t *o, int32_t x0, int32_t x1) {
    const Up5Tap ty = up5Tap(y, p.rows);
    const uint8_t *u = p.row(ty.k0), *l = p.row(ty.k1);
    for (int32_t x = x0; x < x1; ++x)
        o[x] = static_cast<uint8_t>((ty.w * up5H(l, x, p.cols) + (256 - ty.w) * up5H(u, x, p.cols) + 32768) >> 16);
}

// Output byte j of a 40-byte run is lane j / 5 of phase j % 5; the phases
// sit 8 bytes apart in the table registers.
constexpr uint8_t kUp5Order[40] = {0,  8,  16, 24, 32, 1,  9,  17, 25, 33, 2,  10, 18, 26, 34, 3,  11, 19, 27, 35,
                                   4,  12, 20, 28, 36, 5,  13, 21, 29, 37, 6,  14, 22, 30, 38, 7,  15, 23, 31, 39};

// The five horizontal phases of source samples k .. k + 7 of row r, rounded
// to 8 bits: phase p lane i is destination column 2 + 5 (k + i) + p.
inline void up5HBlock(const uint8_t *r, uint8x8_t ph[5]) {
    const uint8x8_t a = vld1_u8(r), b = vld1_u8(r + 1);
    const uint16x8_t a256 = vshll_n_u8(a, 8);
    ph[0] = a;
    for (int p = 1; p < 5; ++p) {
        const uint8x8_t w = vdup_n_u8(kUp5W[p]);
        ph[p] = vrshrn_n_u16(vmlal_u8(vmlsl_u8(a256, a, w), b, w), 8);
    }
}

inline void up5Store(uint8_t *o, const uint8x8_t v[5]) {
    const uint8x16x3_t t{{vcombine_u8(v[0], v[1]), vcombine_u8(v[2], v[3]), vcombine_u8(v[4], v[4])}};
    vst1q_u8(o, vqtbl3q_u8(t, vld1q_u8(kUp5Order)));
    vst1q_u8(o + 16, vqtbl3q_u8(t, vld1q_u8(kUp5Order + 16)));
    vst1_u8(o + 32, vqtbl3_u8(t, vld1_u8(kUp5Order + 32)));
}

// Destination rows [y0, y0 + 5) (o addresses row y0), the columns
// [2, 2 + 40 nb) rounded twice in vector blocks, the rest once.
void up5BlockRows(const Up5Plane &p, int32_t y0, uint8_t *o, ptrdiff_t dstStride, int32_t nb) {
    Up5Tap ty[5];
    for (int j = 0; j < 5; ++j) ty[j] = up5Tap(y0 + j, p.rows);
    // The rows of a block read at most three consecutive source rows.
    const int32_t base = ty[0].k0;
    const int32_t nsrc = ty[4].k1 - base + 1;
    for (int32_t b = 0; b < nb; ++b) {
        uint8x8_t h[3][5];
        for (int32_t s = 0; s < nsrc; ++s) up5HBlock(p.row(base + s) + 8 * b, h[s]);
        for (int j = 0; j < 5; ++j) {
            const uint8_t wl = static_cast<uint8_t>(ty[j].w);
            const uint8x8_t vw = vdup_n_u8(wl);
            const uint8x8_t *hu = h[ty[j].k0 - base], *hl = h[ty[j].k1 - base];
            uint8x8_t out[5];
            for (int q = 0; q < 5; ++q)
                out[q] = vrshrn_n_u16(vmlal_u8(vmlsl_u8(vshll_n_u8(hu[q], 8), hu[q], vw), hl[q], vw), 8);
            up5Store(o + j * dstStride + 2 + 40 * b, out);
        }
    }
    for (int j = 0; j < 5; ++j) {
        uint8_t *d = o + j * dstStride;
        up5RowOnce(p, y0 + j, d, 0, 2);
        up5RowOnce(p, y0 + j, d, 2 + 40 * nb, p.dstW);
    }
}

// Rows [start, end) written from dstRow (row start); blocks of five rows
// from `first` in steps of five while they end by `last`.
void up5Rows(const Up5Plane &p, uint8_t *dstRow, ptrdiff_t dstStride, int32_t start, int32_t end, int32_t first,
             int32_t last) {
    int32_t nb = p.dstW >= 82 ? (p.dstW - 82) / 40 + 1 : 0;
    // Out of contract (a row longer than five source rows) the blocks stay
    // inside the source row: sample 8 nb is the last one they read.
    nb = std::min(nb, (p.cols - 1) / 8);
    auto rowAt = [&](int32_t y) { return dstRow + static_cast<ptrdiff_t>(y - start) * dstStride; };
    int32_t y = start;
    if (nb > 0) {
        for (; y < first; ++y) up5RowOnce(p, y, rowAt(y), 0, p.dstW);
        for (; y + 5 <= last; y += 5) up5BlockRows(p, y, rowAt(y), dstStride, nb);
    }
    for (; y < end; ++y) up5RowOnce(p, y, rowAt(y), 0, p.dstW);
}

enum class Up5Grid { V1, V2 };

// First and end row of the block rows of a band.
void up5Blocks(Up5Grid g, int32_t start, int32_t end, int32_t *first, int32_t *last) {
    if (g == Up5Grid::V1) {  // rows [5k + 2, 5k + 7)
        const int32_t s = std::max(start, 2);
        *first = 2 + (s - 2 + 4) / 5 * 5;
        *last = end >= 2 ? 2 + (end - 2) / 5 * 5 : 0;
    } else {  // rows [5k, 5k + 5)
        *first = (start + 4) / 5 * 5;
        *last = end / 5 * 5;
    }
    if (*last < *first) *first = *last = end;  // no whole block in the band
}

int32_t up5Plane(Up5Grid g, const uint8_t *srcPlane, int32_t cols, int32_t srcH, int32_t srcStride,
                 uint8_t *dstRow, int32_t dstW, int32_t dstStride, int32_t start, int32_t end) {
    if (!srcPlane || !dstRow || cols < 1 || srcH < 1 || srcStride < cols || dstW < 0 || dstStride < dstW ||
        start < 0 || start > end)
        return QIM_ERR_PARAM;
    int32_t first, last;
    up5Blocks(g, start, end, &first, &last);
    up5Rows(Up5Plane{srcPlane, srcStride, cols, srcH, dstW}, dstRow, dstStride, start, end, first, last);
    return QIM_OK;
}

}  // namespace

int32_t qimResizeUp5u8BilinearV1(const uint8_t *srcPlane, const void *, int32_t srcH, int32_t srcStride,
                                 uint8_t *dstRow, int32_t dstW, const void *, int32_t dstStride, int32_t start,
                                 int32_t end) {
    return up5Plane(Up5Grid::V1, srcPlane, srcStride, srcH, srcStride, dstRow, dstW, dstStride, start, end);
}

int32_t qimResizeUp5u8BilinearV2(const uint8_t *srcPlane, const void *, int32_t srcH, int32_t srcStride,
                                 uint8_t *dstRow, int32_t dstW, const void *, int32_t dstStride, int32_t start,
                                 int32_t end) {
    return up5Plane(Up5Grid::V2, srcPlane, srcStride, srcH, srcStride, dstRow, dstW, dstStride, start, end);
}

int32_t qimResizeUp5u8Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    if (!src || !dst || !src->data[0] || !dst->data[0]) return QIM_ERR_PARAM;
    // Sizes the kernels can serve: at most five times the source, rows that
    // fit their pitches, a band inside the destination.
    if (src->w < 1 || src->h < 1 || dst->w < 1 || dst->h < 1 || dst->w > 5LL * src->w || dst->h > 5LL * src->h ||
        src->stride[0] < src->w || dst->stride[0] < dst->w || start < 0 || start > end || end > dst->h)
        return QIM_ERR_PARAM;
    // The row ends at the image's last column, not at its pitch, so padding
    // bytes never blend into the last columns.
    return up5Plane(Up5Grid::V1, src->data[0], src->w, src->h, src->stride[0],
                    dst->data[0] + static_cast<ptrdiff_t>(start) * dst->stride[0], dst->w, dst->stride[0], start,
                    end);
}
