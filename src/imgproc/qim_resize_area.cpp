// Area-relation resize of GRAY images.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "imgproc/qim_image.h"
#include "imgproc/qim_resize_area_internal.h"
#include "qimBase/qim_log.h"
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

// Row dy of a 2 x 2 reduction: (a + b + c + d + 2) >> 2.
void box2x2Row(const uint8_t *s0, const uint8_t *s1, uint8_t *d, int32_t dw) {
    // Each round reads 16 bytes of both rows and writes 8 pixels. Four samples add up to at most
    // 1020, which fits 16 bits, and the rounding shift equals the + 2 of the scalar tail, so both
    // loops give the same result.
    int32_t x = 0;
    for (; x + 8 <= dw; x += 8) {
        const uint16x8_t sum = vaddq_u16(vpaddlq_u8(vld1q_u8(s0 + 2 * x)), vpaddlq_u8(vld1q_u8(s1 + 2 * x)));
        vst1_u8(d + x, vrshrn_n_u16(sum, 2));
    }
    for (; x < dw; ++x) d[x] = static_cast<uint8_t>((s0[2 * x] + s0[2 * x + 1] + s1[2 * x] + s1[2 * x + 1] + 2) >> 2);
}

int32_t integerPath(const ZImage *src, ZImage *dst, int32_t kx, int32_t ky, int32_t start, int32_t end) {
    const int32_t dw = dst->w;
    int32_t *colOffset = static_cast<int32_t *>(qimMalloc(static_cast<int32_t>(sizeof(int32_t)) * dw));
    if (!colOffset) return QIM_ERR_NULLPTR;
    for (int32_t dx = 0; dx < dw; ++dx) colOffset[dx] = dx * kx;

    if (kx == 2 && ky == 2) {
        for (int32_t dy = start; dy < end; ++dy) box2x2Row(rowOf(src, 2 * dy), rowOf(src, 2 * dy + 1), rowOf(dst, dy), dw);
    } else {
        // The window area is multiplied out in 64 bits, as kx * ky can exceed 32 bits for very
        // large factors.
        const float f = 1.0f / static_cast<float>(static_cast<int64_t>(kx) * ky);
        for (int32_t dy = start; dy < end; ++dy) {
            uint8_t *d = rowOf(dst, dy);
            for (int32_t dx = 0; dx < dw; ++dx) {
                // Summed window by window row: a full window may hold 2^30
                // samples, so the total is kept in 64 bits.
                uint64_t sum = 0;
                for (int32_t m = 0; m < ky; ++m) {
                    const uint8_t *s = rowOf(src, dy * ky + m) + colOffset[dx];
                    uint32_t rowSum = 0;
                    for (int32_t k = 0; k < kx; ++k) rowSum += s[k];
                    sum += rowSum;
                }
                // Adding 0.5 before truncation rounds to nearest: a 3 x 1 window of 10, 11, 11
                // sums to 32, gives 10.67 + 0.5 = 11.17 and stores 11.
                const int32_t v = static_cast<int32_t>(static_cast<float>(sum) * f + 0.5f);
                d[dx] = static_cast<uint8_t>(std::min(v, 255));
            }
        }
    }
    qimFree(colOffset);
    return QIM_OK;
}

// ---------------------------------------------------------------------------
// Fractional reductions: coverage tables and float accumulation.

void writeRoundedRow(const float *acc, uint8_t *d, int32_t dw) {
    for (int32_t dx = 0; dx < dw; ++dx) {
        const float v = roundf(acc[dx]);  // half away from zero
        // Clamped while still a float, because converting an out-of-range float to uint8_t is
        // undefined.
        d[dx] = static_cast<uint8_t>(v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v));
    }
}

int32_t fractionalPath(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, double scaleX, double scaleY,
                       int32_t start, int32_t end) {
    const int32_t sw = src->w, sh = src->h, dw = dst->w, dh = dst->h;
    // 24 bytes per source sample make room for two 12-byte entries. That is enough in a reduction:
    // each destination cell adds at most one split sample, and there are no more cells than
    // samples.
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
    // rowStart[dy] becomes the first yTab entry of destination row dy, and the slots left over get
    // yCount, so rowStart[end] closes the last band too. Reducing 5 rows to 2 gives three entries
    // per row and rowStart = 0, 3, 6. It relies on areaTable listing rows in ascending order.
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

    // The band's first entry starts a fresh row: nothing before the band is
    // written, whatever the previous entry was.
    int32_t prevDy = -1;
    for (int32_t j = rowStart[start]; j < rowStart[end]; ++j) {
        const uint8_t *s = rowOf(src, yTab[j].src);
        const int32_t dy = yTab[j].dst;
        const float beta = yTab[j].alpha;
        std::fill(rowSum, rowSum + dw, 0.0f);
        for (int32_t k = 0; k < xCount; ++k) rowSum[xTab[k].dst] += xTab[k].alpha * static_cast<float>(s[xTab[k].src]);
        // Entries of one destination row are adjacent, so a change of dy means the previous row is
        // complete and can be rounded out before acc is started afresh.
        if (dy == prevDy) {
            for (int32_t dx = 0; dx < dw; ++dx) acc[dx] += beta * rowSum[dx];
        } else {
            if (prevDy >= 0) writeRoundedRow(acc, rowOf(dst, prevDy), dw);
            for (int32_t dx = 0; dx < dw; ++dx) acc[dx] = beta * rowSum[dx];
        }
        prevDy = dy;
    }
    // No later entry follows to flush the band's last row, so it is written here.
    if (prevDy >= 0) writeRoundedRow(acc, rowOf(dst, prevDy), dw);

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

void horizontalPass(const uint8_t *s, const Tap *cols, int32_t xmax, int32_t dw, int32_t *out) {
    for (int32_t dx = 0; dx < xmax; ++dx) out[dx] = cols[dx].c0 * s[cols[dx].s] + cols[dx].c1 * s[cols[dx].s + 1];
    // These columns have no right neighbour, so s + 1 is never read; times 2048 keeps them on the
    // scale of the weighted ones.
    for (int32_t dx = xmax; dx < dw; ++dx) out[dx] = s[cols[dx].s] * 2048;
}

void verticalPass(const int32_t *r0, const int32_t *r1, int32_t b0, int32_t b1, uint8_t *d, int32_t dw) {
    const uint32_t ub0 = static_cast<uint32_t>(b0), ub1 = static_cast<uint32_t>(b1);
    const uint32x4_t two = vdupq_n_u32(2);
    int32_t x = 0;
    for (; x + 8 <= dw; x += 8) {
        uint16x4_t half[2];
        for (int h = 0; h < 2; ++h) {
            const uint32x4_t a = vreinterpretq_u32_s32(vld1q_s32(r0 + x + 4 * h));
            const uint32x4_t b = vreinterpretq_u32_s32(vld1q_s32(r1 + x + 4 * h));
            // Two 11-bit weights are removed in steps of 4, 16 and 2 bits, 22 in all, which keeps
            // the products within 32 bits. For 100 in both rows at weights 1024: 204800 >> 4 =
            // 12800, times 1024 >> 16 = 200, and (200 + 200 + 2) >> 2 = 100. The scalar tail must
            // shift in the same order to match.
            const uint32x4_t ta = vshrq_n_u32(vmulq_n_u32(vshrq_n_u32(a, 4), ub0), 16);
            const uint32x4_t tb = vshrq_n_u32(vmulq_n_u32(vshrq_n_u32(b, 4), ub1), 16);
            half[h] = vqmovn_u32(vshrq_n_u32(vaddq_u32(vaddq_u32(ta, tb), two), 2));
        }
        vst1_u8(d + x, vqmovn_u16(vcombine_u16(half[0], half[1])));
    }
    for (; x < dw; ++x) {
        const uint32_t v = (((ub0 * (static_cast<uint32_t>(r0[x]) >> 4)) >> 16) +
                            ((ub1 * (static_cast<uint32_t>(r1[x]) >> 4)) >> 16) + 2) >> 2;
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
            // sx never falls as dx grows, so the first column without a right neighbour marks the
            // start of the whole tail.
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
    int32_t *cache[2] = {static_cast<int32_t *>(qimMalloc(rowLen * 4)), nullptr};
    cache[1] = cache[0] ? static_cast<int32_t *>(qimMalloc(rowLen * 4)) : nullptr;
    if (!cache[1]) {
        qimFree(cache[0]);
        qimMemFree(memMgr, taps);
        return QIM_ERR_NULLPTR;
    }
    // Each source row is filtered once while consecutive destination rows use it.
    int32_t cached[2] = {-1, -1};
    auto filtered = [&](int32_t r, int keep) -> const int32_t * {
        for (int i = 0; i < 2; ++i)
            if (cached[i] == r) return cache[i];
        // A miss overwrites the slot that is not to be kept. Rows 0 and 1 fill slots 0 and 1; when
        // the pair moves on to 1 and 2, row 1 is found in slot 1 and only row 2 is filtered, into
        // slot 0.
        const int slot = keep == 0 ? 1 : 0;
        horizontalPass(rowOf(src, r), cols, xmax, dw, cache[slot]);
        cached[slot] = r;
        return cache[slot];
    };
    for (int32_t dy = start; dy < end; ++dy) {
        const int32_t r0 = rows[dy].s, r1 = std::min(r0 + 1, sh - 1);
        const int32_t *h0 = filtered(r0, -1);
        // Protects the buffer h0 points to; without it the next call could filter r1 over it.
        const int keep = cached[0] == r0 ? 0 : 1;
        const int32_t *h1 = filtered(r1, keep);
        verticalPass(h0, h1, rows[dy].c0, rows[dy].c1, rowOf(dst, dy), dw);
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
