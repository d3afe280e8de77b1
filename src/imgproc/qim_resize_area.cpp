// Area-relation resize of GRAY images.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "imgproc/qim_image.h"
#include "imgproc/qim_resize_area_internal.h"
#include "qimBase/qim_log.h"
#include "qimBase/qim_resize_kernels.h"
#include "qimBase/qim_simd.h"
#include "zentu/qim_image_create.h"
#include "zentu/qim_resize_area.h"

namespace {

// Resizes GRAY images so that each reduced pixel is the mean of the source area it covers.
// qimResizeAreaRowsV1 validates, works out the two scales (source over destination) and picks a
// path: plain window means for whole factors, weighted coverage tables for other reductions, and
// fixed-point linear interpolation as soon as either axis grows. Each path writes just the rows
// from start up to end and frees its own work buffers, so a call keeps no state for the next one.
// Equal sizes are copied instead.
constexpr const char *kPath = "././../../src/imgproc/qim_resize.cpp";

using qim::AreaEntry;

// The stride is widened before the multiplication, so the offset of a far row in a large image
// does not overflow 32 bits.
inline const uint8_t *rowOf(const ZImage *img, int32_t y) {
    return img->data[0] + static_cast<ptrdiff_t>(img->stride[0]) * y;
}
inline uint8_t *rowOf(ZImage *img, int32_t y) { return img->data[0] + static_cast<ptrdiff_t>(img->stride[0]) * y; }

// ---------------------------------------------------------------------------
// Integer factors: means of kx x ky windows.

// The mean of a window sum: trunc(sum f + 0.5) with f = 1 / (kx ky) in single
// precision, at most 255. When kx ky is 2^n and the sum fits 16 bits, sum f
// and sum f + 0.5 are exact, so the mean is (sum + 2^(n-1)) >> n.
struct BoxMean {
    float f;
    int shift;  // n when kx ky = 2^n, else -1

    BoxMean(int32_t kx, int32_t ky)
        : f(1.0f / static_cast<float>(static_cast<int64_t>(kx) * ky)), shift(log2Exact(int64_t(kx) * ky)) {}
    static int log2Exact(int64_t n) {
        for (int k = 0; k < 31; ++k)
            if (n == (int64_t(1) << k)) return k;
        return -1;
    }
    uint8_t scalar(uint64_t sum) const {
        const int32_t v = static_cast<int32_t>(static_cast<float>(sum) * f + 0.5f);
        return static_cast<uint8_t>(std::min(v, 255));
    }
    // Eight means of sums below 2^16.
    uint8x8_t of8(uint16x8_t sums) const {
        if (shift >= 0) return vmovn_u16(vrshlq_u16(sums, vdupq_n_s16(static_cast<int16_t>(-shift))));
        const float32x4_t half = vdupq_n_f32(0.5f);
        const float32x4_t lo = vaddq_f32(vmulq_n_f32(vcvtq_f32_u32(vmovl_u16(vget_low_u16(sums))), f), half);
        const float32x4_t hi = vaddq_f32(vmulq_n_f32(vcvtq_f32_u32(vmovl_high_u16(sums)), f), half);
        return vqmovn_u16(vcombine_u16(vqmovn_u32(vcvtq_u32_f32(lo)), vqmovn_u32(vcvtq_u32_f32(hi))));
    }
    uint8x16_t of16(uint16x8_t lo, uint16x8_t hi) const {
        if (shift == 2) return vcombine_u8(vrshrn_n_u16(lo, 2), vrshrn_n_u16(hi, 2));
        if (shift == 4) return vcombine_u8(vrshrn_n_u16(lo, 4), vrshrn_n_u16(hi, 4));
        return vcombine_u8(of8(lo), of8(hi));
    }
};

// Sum of the window of destination pixel dx over rows from s, in 64 bits.
uint64_t windowSum(const uint8_t *s, ptrdiff_t stride, int32_t kx, int32_t ky, int32_t dx) {
    uint64_t sum = 0;
    for (int32_t m = 0; m < ky; ++m) {
        const uint8_t *p = s + m * stride + static_cast<ptrdiff_t>(dx) * kx;
        uint32_t rowSum = 0;
        for (int32_t k = 0; k < kx; ++k) rowSum += p[k];
        sum += rowSum;
    }
    return sum;
}

// Window sums of 16 destination pixels of a KX-wide box (KX 2 or 4) over
// the rows from s, the block's first source byte: pairs of samples added
// down the rows, then pairs of pairs. 16 bits hold them while
// 255 KX ky < 2^16.
template <int KX, int KY>
__attribute__((always_inline)) inline void boxSums16(const uint8_t *s, ptrdiff_t stride, int32_t ky,
                                                     uint16x8_t &lo, uint16x8_t &hi) {
    const int32_t n = KY ? KY : ky;
    uint16x8_t a[KX];
    for (int i = 0; i < KX; ++i) a[i] = vpaddlq_u8(vld1q_u8(s + 16 * i));
    for (int32_t m = 1; m < n; ++m) {
        const uint8_t *p = s + m * stride;
        for (int i = 0; i < KX; ++i) a[i] = vpadalq_u8(a[i], vld1q_u8(p + 16 * i));
    }
    if constexpr (KX == 2) {
        lo = a[0];
        hi = a[1];
    } else {
        lo = vpaddq_u16(a[0], a[1]);
        hi = vpaddq_u16(a[2], a[3]);
    }
}

// One destination row of a KX x ky reduction from its first source row s.
template <int KX, int KY>
void boxRow(const uint8_t *s, ptrdiff_t stride, int32_t ky, uint8_t *d, int32_t dw, const BoxMean &mean) {
    auto block = [&](int32_t x) __attribute__((always_inline)) {
        uint16x8_t lo, hi;
        boxSums16<KX, KY>(s + KX * x, stride, ky, lo, hi);
        vst1q_u8(d + x, mean.of16(lo, hi));
    };
    qim::overlapBlocks<16>(dw, block, [&](int32_t from, int32_t to) {
        for (int32_t x = from; x < to; ++x) d[x] = mean.scalar(windowSum(s, stride, KX, ky, x));
    });
}

// 2 x 2 means, 32 a step: (a + b + c + d + 2) >> 2.
inline uint8x16_t box2x2(uint8x16_t a0, uint8x16_t a1, uint8x16_t b0, uint8x16_t b1) {
    return vcombine_u8(vrshrn_n_u16(vpadalq_u8(vpaddlq_u8(a0), b0), 2),
                       vrshrn_n_u16(vpadalq_u8(vpaddlq_u8(a1), b1), 2));
}

void box2x2Row(const uint8_t *s0, const uint8_t *s1, uint8_t *d, int32_t dw, const BoxMean &mean) {
    if (dw < 32) {
        boxRow<2, 2>(s0, s1 - s0, 2, d, dw, mean);
        return;
    }
    const uint8_t *a = s0, *b = s1;
    uint8_t *o = d;
    for (uint8_t *stop = d + (dw & ~31); o < stop; a += 64, b += 64, o += 32) {
        const uint8x16x4_t u = vld1q_u8_x4(a), v = vld1q_u8_x4(b);
        vst1q_u8(o, box2x2(u.val[0], u.val[1], v.val[0], v.val[1]));
        vst1q_u8(o + 16, box2x2(u.val[2], u.val[3], v.val[2], v.val[3]));
    }
    if (dw & 31) {  // the last 32, again
        const int32_t x = dw - 32;
        const uint8x16x4_t u = vld1q_u8_x4(s0 + 2 * x), v = vld1q_u8_x4(s1 + 2 * x);
        vst1q_u8(d + x, box2x2(u.val[0], u.val[1], v.val[0], v.val[1]));
        vst1q_u8(d + x + 16, box2x2(u.val[2], u.val[3], v.val[2], v.val[3]));
    }
}

// 4 x 4 means, 16 a step: (sum + 8) >> 4.
inline uint8x16_t box4x4(const uint8_t *p, ptrdiff_t stride) {
    uint8x16x4_t v = vld1q_u8_x4(p);
    uint16x8_t a0 = vpaddlq_u8(v.val[0]), a1 = vpaddlq_u8(v.val[1]), a2 = vpaddlq_u8(v.val[2]),
               a3 = vpaddlq_u8(v.val[3]);
    for (int m = 1; m < 4; ++m) {
        v = vld1q_u8_x4(p + m * stride);
        a0 = vpadalq_u8(a0, v.val[0]);
        a1 = vpadalq_u8(a1, v.val[1]);
        a2 = vpadalq_u8(a2, v.val[2]);
        a3 = vpadalq_u8(a3, v.val[3]);
    }
    return vcombine_u8(vrshrn_n_u16(vpaddq_u16(a0, a1), 4), vrshrn_n_u16(vpaddq_u16(a2, a3), 4));
}

void box4x4Row(const uint8_t *s, ptrdiff_t stride, uint8_t *d, int32_t dw, const BoxMean &mean) {
    if (dw < 16) {
        boxRow<4, 4>(s, stride, 4, d, dw, mean);
        return;
    }
    const uint8_t *p = s;
    uint8_t *o = d;
    for (uint8_t *stop = d + (dw & ~15); o < stop; p += 64, o += 16) vst1q_u8(o, box4x4(p, stride));
    if (dw & 15) vst1q_u8(d + dw - 16, box4x4(s + 4 * (dw - 16), stride));
}

// Other widths: the column sums of a chunk of the row, 16 bits each
// (ky <= 257), then the window sums along the row.
void boxRowColumns(const uint8_t *s, ptrdiff_t stride, int32_t kx, int32_t ky, uint8_t *d, int32_t dw,
                   const BoxMean &mean) {
    constexpr int32_t kChunk = 1024;  // source columns
    uint16_t col[kChunk];
    const int32_t perChunk = kChunk / kx;  // destination pixels
    const bool sums16 = 255 * static_cast<int64_t>(kx) * ky < 65536;
    for (int32_t x0 = 0; x0 < dw; x0 += perChunk) {
        const int32_t n = std::min(perChunk, dw - x0), cols = n * kx;
        const uint8_t *base = s + static_cast<ptrdiff_t>(x0) * kx;
        int32_t i = 0;
        for (; i + 16 <= cols; i += 16) {
            const uint8x16_t v = vld1q_u8(base + i);
            uint16x8_t lo = vmovl_u8(vget_low_u8(v)), hi = vmovl_high_u8(v);
            for (int32_t m = 1; m < ky; ++m) {
                const uint8x16_t w = vld1q_u8(base + m * stride + i);
                lo = vaddw_u8(lo, vget_low_u8(w));
                hi = vaddw_high_u8(hi, w);
            }
            vst1q_u16(col + i, lo);
            vst1q_u16(col + i + 8, hi);
        }
        for (; i < cols; ++i) {
            uint32_t c = 0;
            for (int32_t m = 0; m < ky; ++m) c += base[m * stride + i];
            col[i] = static_cast<uint16_t>(c);
        }
        uint8_t *out = d + x0;
        int32_t x = 0;
        if (sums16 && kx == 1) {
            for (; x + 8 <= n; x += 8) vst1_u8(out + x, mean.of8(vld1q_u16(col + x)));
        } else if (sums16 && kx == 3) {
            for (; x + 8 <= n; x += 8) {
                const uint16x8x3_t v = vld3q_u16(col + 3 * x);
                vst1_u8(out + x, mean.of8(vaddq_u16(vaddq_u16(v.val[0], v.val[1]), v.val[2])));
            }
        }
        for (; x < n; ++x) {
            uint64_t sum = 0;
            for (int32_t k = 0; k < kx; ++k) sum += col[x * kx + k];
            out[x] = mean.scalar(sum);
        }
    }
}

int32_t integerPath(const ZImage *src, ZImage *dst, int32_t kx, int32_t ky, int32_t start, int32_t end) {
    const int32_t dw = dst->w;
    int32_t *colOffset = static_cast<int32_t *>(qimMalloc(static_cast<int32_t>(sizeof(int32_t)) * dw));
    if (!colOffset) return QIM_ERR_NULLPTR;
    for (int32_t dx = 0; dx < dw; ++dx) colOffset[dx] = dx * kx;

    // The offsets serve the deep windows below; they are taken first so that
    // a failing heap stops the path before it writes.
    const BoxMean mean(kx, ky);
    const ptrdiff_t stride = src->stride[0];
    for (int32_t dy = start; dy < end; ++dy) {
        const uint8_t *s = rowOf(src, dy * ky);
        uint8_t *d = rowOf(dst, dy);
        if (kx == 2 && ky == 2) {
            box2x2Row(s, s + stride, d, dw, mean);
        } else if (kx == 4 && ky == 4) {
            box4x4Row(s, stride, d, dw, mean);
        } else if (kx == 2 && ky <= 128) {
            boxRow<2, 0>(s, stride, ky, d, dw, mean);
        } else if (kx == 4 && ky <= 64) {
            boxRow<4, 0>(s, stride, ky, d, dw, mean);
        } else if (ky <= 257 && kx <= 1024) {
            boxRowColumns(s, stride, kx, ky, d, dw, mean);
        } else {
            // Windows too deep for 16-bit column sums: summed window by
            // window row; a full window may hold 2^30 samples.
            for (int32_t dx = 0; dx < dw; ++dx) d[dx] = mean.scalar(windowSum(s + colOffset[dx], stride, kx, ky, 0));
        }
    }
    qimFree(colOffset);
    return QIM_OK;
}

// ---------------------------------------------------------------------------
// Fractional reductions: coverage tables and float accumulation.
//
// Every destination column is independent of the others, so the row is
// worked in chunks of columns; each chunk gets a gather plan on the stack
// and then runs over the band's table entries. A column's entries are
// slots 0, 1, ... of the plan in table order, padded with zero weights: the
// sum p0 + p1 + ... + 0 + 0 is the table's sum 0 + p0 + p1 + ... to the bit,
// since adding +0 to a non-negative float changes nothing.

void writeRoundedRow(const float *acc, uint8_t *d, int32_t n) {
    int32_t x = 0;
    for (; x + 8 <= n; x += 8) {
        // Round half away from zero; the conversion saturates at 0 as the
        // clamp does, the narrowings at 255.
        const uint32x4_t lo = vcvtq_u32_f32(vrndaq_f32(vld1q_f32(acc + x)));
        const uint32x4_t hi = vcvtq_u32_f32(vrndaq_f32(vld1q_f32(acc + x + 4)));
        vst1_u8(d + x, vqmovn_u16(vcombine_u16(vqmovn_u32(lo), vqmovn_u32(hi))));
    }
    for (; x < n; ++x) {
        const float v = roundf(acc[x]);  // half away from zero
        d[x] = static_cast<uint8_t>(v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v));
    }
}

// acc = beta row (add: acc += beta row) over n values.
void weighRow(float *acc, const float *row, float beta, int32_t n, bool add) {
    int32_t x = 0;
    if (add) {
        for (; x + 8 <= n; x += 8) {
            const float32x4_t p0 = vmulq_n_f32(vld1q_f32(row + x), beta);
            const float32x4_t p1 = vmulq_n_f32(vld1q_f32(row + x + 4), beta);
            vst1q_f32(acc + x, vaddq_f32(vld1q_f32(acc + x), p0));
            vst1q_f32(acc + x + 4, vaddq_f32(vld1q_f32(acc + x + 4), p1));
        }
        for (; x < n; ++x) acc[x] += beta * row[x];
    } else {
        for (; x + 8 <= n; x += 8) {
            vst1q_f32(acc + x, vmulq_n_f32(vld1q_f32(row + x), beta));
            vst1q_f32(acc + x + 4, vmulq_n_f32(vld1q_f32(row + x + 4), beta));
        }
        for (; x < n; ++x) acc[x] = beta * row[x];
    }
}

constexpr int32_t kFracBlocks = 32;  // blocks of 8 columns in a chunk
constexpr int32_t kFracSlots = 8;    // entries per column the vector pass serves

// Gather plan of one chunk: for block b and slot i, the byte offsets of the
// 8 columns' samples in the block's window (each followed by three bytes
// past any window, which the table lookup reads as 0: the sample arrives
// zero-extended to 32 bits) and their weights.
struct FracPlan {
    int32_t first = 0, blocks = 0, slots = 0, regs = 0;  // regs 0: the chunk runs scalar
    int32_t tailEntry = 0;                                 // first entry of the columns after the blocks
    int32_t base[kFracBlocks];
    alignas(16) uint8_t idx[kFracBlocks][kFracSlots][32];
    alignas(16) float alpha[kFracBlocks][kFracSlots][8];

    // Columns [c0, c1) whose entries start at xTab[k0], rows of sw samples.
    void build(const AreaEntry *xTab, int32_t xCount, int32_t k0, int32_t c0, int32_t c1, int32_t sw) {
        first = c0;
        blocks = (c1 - c0) / 8;
        slots = 0;
        regs = 0;
        int32_t span = 1;
        int32_t lo[kFracBlocks];
        int32_t k = k0;
        for (int32_t b = 0; b < blocks; ++b) {
            int32_t mn = INT32_MAX, mx = -1;
            for (int32_t j = 0; j < 8; ++j) {
                const int32_t col = c0 + 8 * b + j;
                int32_t n = 0;
                for (; k < xCount && xTab[k].dst == col; ++k, ++n) {
                    mn = std::min(mn, xTab[k].src);
                    mx = std::max(mx, xTab[k].src);
                }
                slots = std::max(slots, n);
            }
            lo[b] = mx < 0 ? 0 : mn;
            span = std::max(span, mx - lo[b] + 1);
        }
        tailEntry = k;
        const int32_t r = (span + 15) / 16;
        if (blocks == 0 || slots > kFracSlots || r > 4 || 16 * r > sw) return;
        regs = r;
        slots = std::max(slots, 1);
        k = k0;
        for (int32_t b = 0; b < blocks; ++b) {
            base[b] = std::min(lo[b], sw - 16 * r);
            std::memset(idx[b], 0xFF, sizeof idx[b]);
            std::memset(alpha[b], 0, sizeof alpha[b]);
            for (int32_t j = 0; j < 8; ++j)
                for (int32_t i = 0; k < xCount && xTab[k].dst == c0 + 8 * b + j; ++k, ++i) {
                    idx[b][i][4 * j] = static_cast<uint8_t>(xTab[k].src - base[b]);
                    alpha[b][i][j] = xTab[k].alpha;
                }
        }
    }
};

template <int R, int N>
void fracBlocks(const uint8_t *row, const FracPlan &p, float *out) {
    const int32_t blocks = p.blocks;
    for (int32_t b = 0; b < blocks; ++b) {
        const qim::Window<R> win(row + p.base[b]);
        auto product = [&](int i, int h) __attribute__((always_inline)) {
            const uint32x4_t v = vreinterpretq_u32_u8(win.at(vld1q_u8(p.idx[b][i] + 16 * h)));
            return vmulq_f32(vld1q_f32(p.alpha[b][i] + 4 * h), vcvtq_f32_u32(v));
        };
        float32x4_t lo = product(0, 0), hi = product(0, 1);
#pragma GCC unroll 8
        for (int i = 1; i < N; ++i) {
            lo = vaddq_f32(lo, product(i, 0));
            hi = vaddq_f32(hi, product(i, 1));
        }
        vst1q_f32(out + 8 * b, lo);
        vst1q_f32(out + 8 * b + 4, hi);
    }
}

template <int R>
void fracBlocksOf(const uint8_t *row, const FracPlan &p, float *out) {
    switch (p.slots) {
    case 1: fracBlocks<R, 1>(row, p, out); break;
    case 2: fracBlocks<R, 2>(row, p, out); break;
    case 3: fracBlocks<R, 3>(row, p, out); break;
    case 4: fracBlocks<R, 4>(row, p, out); break;
    case 5: fracBlocks<R, 5>(row, p, out); break;
    case 6: fracBlocks<R, 6>(row, p, out); break;
    case 7: fracBlocks<R, 7>(row, p, out); break;
    default: fracBlocks<R, 8>(row, p, out); break;
    }
}

// The row sums of columns [c0, c1) of source row s, entries [k0, k1) as the
// table has them, into rowSum (indexed by column).
void fracScalar(const uint8_t *s, const AreaEntry *xTab, int32_t k0, int32_t k1, int32_t c0, int32_t c1,
                float *rowSum) {
    std::fill(rowSum + c0, rowSum + c1, 0.0f);
    for (int32_t k = k0; k < k1; ++k) rowSum[xTab[k].dst] += xTab[k].alpha * static_cast<float>(s[xTab[k].src]);
}

void fracRow(const uint8_t *s, const FracPlan &p, const AreaEntry *xTab, int32_t k0, int32_t k1, int32_t c1,
             float *rowSum) {
    float *out = rowSum + p.first;
    switch (p.regs) {
    case 1: fracBlocksOf<1>(s, p, out); break;
    case 2: fracBlocksOf<2>(s, p, out); break;
    case 3: fracBlocksOf<3>(s, p, out); break;
    case 4: fracBlocksOf<4>(s, p, out); break;
    default: fracScalar(s, xTab, k0, k1, p.first, c1, rowSum); return;
    }
    fracScalar(s, xTab, p.tailEntry, k1, p.first + 8 * p.blocks, c1, rowSum);
}

int32_t fractionalPath(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, double scaleX, double scaleY,
                       int32_t start, int32_t end) {
    const int32_t sw = src->w, sh = src->h, dw = dst->w, dh = dst->h;
    AreaEntry *tables = static_cast<AreaEntry *>(qimMemAlloc(memMgr, (sw + sh) * 24));
    if (!tables) return QIM_ERR_NULLPTR;
    AreaEntry *xTab = tables;
    AreaEntry *yTab = tables + 2 * sw;
    const int32_t xCount = qim::areaTable(sw, dw, 1, xTab, 2 * sw, scaleX);
    const int32_t yCount = qim::areaTable(sh, dh, 1, yTab, 2 * sh, scaleY);

    int32_t *rowStart = static_cast<int32_t *>(qimMemAlloc(memMgr, (dh + 1) * static_cast<int32_t>(sizeof(int32_t))));
    if (!rowStart) {
        qimMemFree(memMgr, tables);
        return QIM_ERR_NULLPTR;
    }
    int32_t rows = 0;
    for (int32_t j = 0; j < yCount && rows < dh; ++j)
        if (j == 0 || yTab[j].dst != yTab[j - 1].dst) rowStart[rows++] = j;
    while (rows <= dh) rowStart[rows++] = yCount;

    float *rowSum = static_cast<float *>(qimMemAlloc(memMgr, dw * static_cast<int32_t>(sizeof(float))));
    float *acc = rowSum ? static_cast<float *>(qimMemAlloc(memMgr, dw * static_cast<int32_t>(sizeof(float)))) : nullptr;
    if (!rowSum || !acc) {
        qim::logPtr(kPath, 2658, nullptr);
        qimMemFree(memMgr, rowSum);
        qimMemFree(memMgr, rowStart);
        qimMemFree(memMgr, tables);
        return QIM_ERR_NULLPTR;
    }

    FracPlan plan;
    int32_t k0 = 0;  // first x entry of the chunk
    for (int32_t c0 = 0; c0 < dw; c0 += 8 * kFracBlocks) {
        const int32_t c1 = std::min(dw, c0 + 8 * kFracBlocks), n = c1 - c0;
        int32_t k1 = k0;
        while (k1 < xCount && xTab[k1].dst < c1) ++k1;
        plan.build(xTab, xCount, k0, c0, c1, sw);
        // The band's first entry starts a fresh row: nothing before the
        // band is written, whatever the previous entry was. A source row
        // that two destination rows share is filtered once.
        int32_t prevDy = -1, lastSy = -1;
        for (int32_t j = rowStart[start]; j < rowStart[end]; ++j) {
            const int32_t sy = yTab[j].src, dy = yTab[j].dst;
            if (sy != lastSy) fracRow(rowOf(src, sy), plan, xTab, k0, k1, c1, rowSum);
            lastSy = sy;
            if (dy != prevDy && prevDy >= 0) writeRoundedRow(acc + c0, rowOf(dst, prevDy) + c0, n);
            weighRow(acc + c0, rowSum + c0, yTab[j].alpha, n, dy == prevDy);
            prevDy = dy;
        }
        if (prevDy >= 0) writeRoundedRow(acc + c0, rowOf(dst, prevDy) + c0, n);
        k0 = k1;
    }

    qimMemFree(memMgr, acc);
    qimMemFree(memMgr, rowSum);
    qimMemFree(memMgr, rowStart);
    qimMemFree(memMgr, tables);
    return QIM_OK;
}

// ---------------------------------------------------------------------------
// Enlargement: 11-bit linear interpolation with area-style phases.

struct Tap {
    int32_t s;       // source index
    int32_t c0, c1;  // weights of samples s and s + 1 (sum about 2048)
};

inline int32_t coefficient(float v) {
    // 2048 stands for 1.0: a phase of 0.25 gives weights 1536 and 512.
    const float r = roundf(v * 2048.0f);
    return static_cast<int32_t>(std::min(32767.0f, std::max(-32768.0f, r)));
}

// Phase of destination index d: fx = (d + 1) - (s + 1) * inv, then its
// fractional part (0 when not positive).
inline float phase(int32_t d, int32_t s, double inv) {
    // Enlarging 4 columns to 6 has inv = 1.5: d = 0, s = 0 gives -0.5 and so phase 0, and d = 1, s
    // = 0 gives 2 - 1.5 = 0.5, an even blend. Doubling gives phase 0 throughout, which repeats
    // pixels.
    const float f = static_cast<float>(static_cast<double>(d + 1) - static_cast<double>(s + 1) * inv);
    return f <= 0.0f ? 0.0f : f - std::floor(f);
}

// The horizontal sums of the vertical pass, already shifted: H >> 4 with
// H = c0 S[s] + c1 S[s + 1] (S[s] 2048 past xmax). The weights of a tap lie
// in 0..2048 and add up to at most 2049, so H >> 4 <= 32655 fits 15 bits.
void horizontalScalar(const uint8_t *s, const Tap *cols, int32_t xmax, int32_t from, int32_t to, uint16_t *out) {
    for (int32_t dx = from; dx < to; ++dx) {
        const int32_t h = dx < xmax ? cols[dx].c0 * s[cols[dx].s] + cols[dx].c1 * s[cols[dx].s + 1]
                                    : s[cols[dx].s] * 2048;
        out[dx] = static_cast<uint16_t>(static_cast<uint32_t>(h) >> 4);
    }
}

constexpr int32_t kUpChunk = 1024;  // columns of a chunk, a multiple of 16

// Gather plan of a chunk's blocks of 16 columns: the offset of sample s in
// the block's window (s + 1 follows it), and each weight c split as
// 16 hi + lo, so that with 8-bit products
// H >> 4 = (hi0 S0 + hi1 S1) + ((lo0 S0 + lo1 S1) >> 4), both sums in 16 bits.
struct UpPlan {
    int32_t first = 0, blocks = 0, regs = 0;  // regs 0: the chunk runs scalar
    int32_t base[kUpChunk / 16];
    alignas(16) uint8_t idx[kUpChunk];
    alignas(16) uint8_t hi0[kUpChunk], hi1[kUpChunk], lo0[kUpChunk], lo1[kUpChunk];

    void build(const Tap *cols, int32_t xmax, int32_t c0, int32_t c1, int32_t sw) {
        first = c0;
        blocks = (c1 - c0) / 16;
        regs = 0;
        int32_t span = 1;
        int32_t lo[kUpChunk / 16];
        bool fits = true;
        for (int32_t b = 0; b < blocks; ++b) {
            int32_t mn = INT32_MAX, mx = 0;
            for (int32_t j = 0; j < 16; ++j) {
                const int32_t dx = c0 + 16 * b + j;
                const Tap t = tapOf(cols, xmax, dx);
                fits = fits && t.c0 >= 0 && t.c1 >= 0 && t.c0 + t.c1 <= 2049;
                mn = std::min(mn, t.s);
                mx = std::max(mx, t.s + (t.c1 ? 1 : 0));
            }
            lo[b] = mn;
            span = std::max(span, mx - mn + 1);
        }
        const int32_t r = (span + 15) / 16;
        if (!fits || blocks == 0 || r > 4 || 16 * r > sw) return;
        regs = r;
        for (int32_t b = 0; b < blocks; ++b) {
            base[b] = std::min(lo[b], sw - 16 * r);
            for (int32_t j = 0; j < 16; ++j) {
                const int32_t i = 16 * b + j;
                const Tap t = tapOf(cols, xmax, c0 + i);
                idx[i] = static_cast<uint8_t>(t.s - base[b]);
                hi0[i] = static_cast<uint8_t>(t.c0 >> 4);
                lo0[i] = static_cast<uint8_t>(t.c0 & 15);
                hi1[i] = static_cast<uint8_t>(t.c1 >> 4);
                lo1[i] = static_cast<uint8_t>(t.c1 & 15);
            }
        }
    }
    // Past xmax the sample stands alone with weight 2048.
    static Tap tapOf(const Tap *cols, int32_t xmax, int32_t dx) {
        return dx < xmax ? cols[dx] : Tap{cols[dx].s, 2048, 0};
    }
};

template <int R>
void upBlocks(const uint8_t *row, const UpPlan &p, uint16_t *out) {
    const uint8x16_t one = vdupq_n_u8(1);
    const int32_t blocks = p.blocks;
    for (int32_t b = 0; b < blocks; ++b) {
        const qim::Window<R> win(row + p.base[b]);
        const int32_t i = 16 * b;
        const uint8x16_t at = vld1q_u8(p.idx + i);
        const uint8x16_t s0 = win.at(at), s1 = win.at(vaddq_u8(at, one));
        const uint8x16_t h0 = vld1q_u8(p.hi0 + i), h1 = vld1q_u8(p.hi1 + i);
        const uint8x16_t l0 = vld1q_u8(p.lo0 + i), l1 = vld1q_u8(p.lo1 + i);
        const uint16x8_t xl = vmlal_u8(vmull_u8(vget_low_u8(s0), vget_low_u8(h0)), vget_low_u8(s1), vget_low_u8(h1));
        const uint16x8_t xh = vmlal_high_u8(vmull_high_u8(s0, h0), s1, h1);
        const uint16x8_t yl = vmlal_u8(vmull_u8(vget_low_u8(s0), vget_low_u8(l0)), vget_low_u8(s1), vget_low_u8(l1));
        const uint16x8_t yh = vmlal_high_u8(vmull_high_u8(s0, l0), s1, l1);
        vst1q_u16(out + i, vsraq_n_u16(xl, yl, 4));
        vst1q_u16(out + i + 8, vsraq_n_u16(xh, yh, 4));
    }
}

void horizontalPass(const uint8_t *s, const UpPlan &p, const Tap *cols, int32_t xmax, int32_t c1, uint16_t *out) {
    uint16_t *o = out + p.first;
    switch (p.regs) {
    case 1: upBlocks<1>(s, p, o); break;
    case 2: upBlocks<2>(s, p, o); break;
    case 3: upBlocks<3>(s, p, o); break;
    case 4: upBlocks<4>(s, p, o); break;
    default: horizontalScalar(s, cols, xmax, p.first, c1, out); return;
    }
    horizontalScalar(s, cols, xmax, p.first + 16 * p.blocks, c1, out);
}

// out = ((b0 r0) >> 16) + ((b1 r1) >> 16) + 2) >> 2, at most 255. With r and b
// below 2^15 the doubling high half (2 r b) >> 16 halved is (r b) >> 16.
void verticalPass(const uint16_t *r0, const uint16_t *r1, int32_t b0, int32_t b1, uint8_t *d, int32_t n) {
    const uint32_t ub0 = static_cast<uint32_t>(b0), ub1 = static_cast<uint32_t>(b1);
    int32_t x = 0;
    if (b0 >= 0 && b0 < 32768 && b1 >= 0 && b1 < 32768) {
        const int16_t w0 = static_cast<int16_t>(b0), w1 = static_cast<int16_t>(b1);
        auto high = [&](const uint16_t *r, int16_t w) __attribute__((always_inline)) {
            return vreinterpretq_u16_s16(vqdmulhq_n_s16(vreinterpretq_s16_u16(vld1q_u16(r)), w));
        };
        for (; x + 16 <= n; x += 16) {
            const uint16x8_t lo = vsraq_n_u16(vshrq_n_u16(high(r0 + x, w0), 1), high(r1 + x, w1), 1);
            const uint16x8_t hi = vsraq_n_u16(vshrq_n_u16(high(r0 + x + 8, w0), 1), high(r1 + x + 8, w1), 1);
            vst1q_u8(d + x, vcombine_u8(vqrshrn_n_u16(lo, 2), vqrshrn_n_u16(hi, 2)));
        }
    }
    for (; x < n; ++x) {
        const uint32_t v = (((ub0 * r0[x]) >> 16) + ((ub1 * r1[x]) >> 16) + 2) >> 2;
        d[x] = static_cast<uint8_t>(std::min<uint32_t>(v, 255));
    }
}

int32_t enlargePath(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, double scaleX, double scaleY, int32_t start,
                    int32_t end) {
    const int32_t sw = src->w, sh = src->h, dw = dst->w, dh = dst->h;
    const double invX = static_cast<double>(dw) / sw, invY = static_cast<double>(dh) / sh;
    Tap *taps = static_cast<Tap *>(qimMemAlloc(memMgr, (dh + dw) * 12));
    if (!taps) return QIM_ERR_NULLPTR;
    Tap *cols = taps, *rows = taps + dw;

    int32_t xmax = dw;
    for (int32_t dx = 0; dx < dw; ++dx) {
        int32_t sx = static_cast<int32_t>(dx * scaleX);
        float fx = phase(dx, sx, invX);
        if (sx + 1 >= sw) {
            xmax = std::min(xmax, dx);
            if (sx >= sw - 1) {
                sx = sw - 1;
                fx = 0.0f;
            }
        }
        cols[dx] = Tap{sx, coefficient(1.0f - fx), coefficient(fx)};
    }
    for (int32_t dy = 0; dy < dh; ++dy) {
        const int32_t sy = static_cast<int32_t>(dy * scaleY);
        const float fy = phase(dy, sy, invY);
        rows[dy] = Tap{sy, coefficient(1.0f - fy), coefficient(fy)};
    }

    const int32_t rowLen = (dw + 16) & ~15;
    uint16_t *cache[2] = {static_cast<uint16_t *>(qimMalloc(rowLen * 4)), nullptr};
    cache[1] = cache[0] ? static_cast<uint16_t *>(qimMalloc(rowLen * 4)) : nullptr;
    if (!cache[1]) {
        qimFree(cache[0]);
        qimMemFree(memMgr, taps);
        return QIM_ERR_NULLPTR;
    }
    // Columns in chunks, each with its gather plan; within a chunk each
    // source row is filtered once while consecutive destination rows use it.
    UpPlan plan;
    for (int32_t c0 = 0; c0 < dw; c0 += kUpChunk) {
        const int32_t c1 = std::min(dw, c0 + kUpChunk);
        plan.build(cols, xmax, c0, c1, sw);
        int32_t cached[2] = {-1, -1};
        auto filtered = [&](int32_t r, int keep) -> const uint16_t * {
            for (int i = 0; i < 2; ++i)
                if (cached[i] == r) return cache[i];
            const int slot = keep == 0 ? 1 : 0;
            horizontalPass(rowOf(src, r), plan, cols, xmax, c1, cache[slot]);
            cached[slot] = r;
            return cache[slot];
        };
        for (int32_t dy = start; dy < end; ++dy) {
            const int32_t r0 = rows[dy].s, r1 = std::min(r0 + 1, sh - 1);
            const uint16_t *h0 = filtered(r0, -1);
            const int keep = cached[0] == r0 ? 0 : 1;
            const uint16_t *h1 = filtered(r1, keep);
            verticalPass(h0 + c0, h1 + c0, rows[dy].c0, rows[dy].c1, rowOf(dst, dy) + c0, c1 - c0);
        }
    }

    qimFree(cache[1]);
    qimFree(cache[0]);
    qimMemFree(memMgr, taps);
    return QIM_OK;
}

}  // namespace

namespace qim {

// Cuts the source into cells of width scale and lists, cell by cell, the samples each one covers:
// a left part, full samples, a right part, with weights that sum to about 1. For 5 samples to 2,
// cell 0 spans 0 to 2.5 and gets samples 0, 1, 2 at 0.4, 0.4, 0.2. step scales both indexes, and
// entries beyond capacity are dropped.
int32_t areaTable(int32_t srcLen, int32_t dstLen, int32_t step, AreaEntry *table, int32_t capacity, double scale) {
    int32_t k = 0;
    auto add = [&](int32_t s, int32_t d, double w) {
        if (k < capacity) table[k++] = AreaEntry{step * s, step * d, static_cast<float>(w)};
    };
    for (int32_t d = 0; d < dstLen; ++d) {
        const double fsx1 = d * scale;
        const double fsx2 = fsx1 + scale;
        const double cellWidth = std::min(scale, srcLen - fsx1);
        const int32_t sx2 = std::min(static_cast<int32_t>(fsx2), srcLen - 1);
        const int32_t sx1 = std::min(static_cast<int32_t>(fsx1) + 1, sx2);
        // Coverage of a thousandth of a sample or less is skipped, so rounding in d * scale does
        // not add stray entries.
        if (sx1 - fsx1 > 1e-3) add(sx1 - 1, d, (sx1 - fsx1) / cellWidth);
        for (int32_t sx = sx1; sx < sx2; ++sx) add(sx, d, 1.0 / cellWidth);
        if (fsx2 - sx2 > 1e-3) add(sx2, d, std::min(std::min(fsx2 - sx2, 1.0), cellWidth) / cellWidth);
    }
    return k;
}

}  // namespace qim

int32_t qimResizeAreaRowsV1(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, uint32_t start, int32_t end) {
    if (!src || !dst || qimImageCheck(src) != QIM_OK || qimImageCheck(dst) != QIM_OK) return QIM_ERR_PARAM;
    // end is checked first, so start is below a valid positive number and its cast to int32_t
    // cannot change it.
    if (end < 1 || end > dst->h || start >= static_cast<uint32_t>(end)) return QIM_ERR_PARAM;
    const int32_t s = static_cast<int32_t>(start);

    // Equal sizes: the band's rows are copied as they are.
    if (src->w == dst->w && src->h == dst->h) return qimImageCopyRows(dst, src, s, end);
    if (src->fmt != QIM_FMT_GRAY || dst->fmt != QIM_FMT_GRAY) return QIM_ERR_PARAM;

    const double scaleX = 1.0 / (static_cast<double>(dst->w) / src->w);
    const double scaleY = 1.0 / (static_cast<double>(dst->h) / src->h);
    const int32_t kx = static_cast<int32_t>(scaleX + 0.5), ky = static_cast<int32_t>(scaleY + 0.5);
    const bool integer = std::fabs(scaleX - kx) < DBL_EPSILON && std::fabs(scaleY - ky) < DBL_EPSILON;

    // Both axes must not grow for the averaging paths: 1000 to 400 is 2.5 and takes the tables,
    // 640 to 320 is 2 and takes the window means. If one axis grows, the other is interpolated
    // too, even if it shrinks.
    if (scaleX >= 1 && scaleY >= 1) {
        if (integer) return integerPath(src, dst, kx, ky, s, end);
        return fractionalPath(memMgr, src, dst, scaleX, scaleY, s, end);
    }
    return enlargePath(memMgr, src, dst, scaleX, scaleY, s, end);
}

int32_t qimResizeAreaRows(const ZImage *src, ZImage *dst, uint32_t start, int32_t end) {
    return qimResizeAreaRowsV1(nullptr, src, dst, start, end);
}

int32_t qimResizeArea(const ZImage *src, ZImage *dst) {
    int32_t ret = qimImageCheck(src);
    if (ret != QIM_OK) return qim::logRet(kPath, 3407, ret);
    ret = qimImageCheck(dst);
    if (ret != QIM_OK) return qim::logRet(kPath, 3408, ret);
    // GRAY is required here even for equal sizes, which qimResizeAreaRowsV1 would copy before
    // testing the format.
    if (src->fmt != QIM_FMT_GRAY || dst->fmt != QIM_FMT_GRAY) return QIM_ERR_PARAM;
    return qimResizeAreaRowsV1(nullptr, src, dst, 0, dst->h);
}
