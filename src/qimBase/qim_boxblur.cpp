// Box-sum accumulator and the 8-bit gray box blur.
//
// Each output row costs one slide of the accumulator (w + 2r additions) and
// one output pass, whatever the radius. Prefix sums of 8 samples are formed
// in registers; everything is modulo 2^32, so the grouping of the additions
// does not change a single bit.
#include "qim_boxblur.h"

#include <cstring>

#include "imgproc/qim_image.h"
#include "qim_log.h"
#include "qim_boxsum_accum.h"
#include "qim_simd.h"
#include "zentu/qim_boxblur.h"
#include "zentu/qim_core.h"

namespace {

const char kPath[] = "././../../src/qimBase/qim_boxblur.cpp";

using namespace qim::boxsum;

// One extended row into a 32-bit accumulator, 8 samples a block.
template <typename Value, typename Block>
void rowOf32(int32_t *A, int32_t w, int32_t r, int32_t border, Value value, Block block) {
    accumulateRow(reinterpret_cast<uint32_t *>(A), w, r, border, value,
                  [&](uint32_t *a, uint32_t &s) { return blocks8(a, s, w, block); });
}

inline int32_t clampU8(int64_t v) { return v < 0 ? 0 : (v > 255 ? 255 : static_cast<int32_t>(v)); }

// The row-band driver shared by the three sample types.
template <typename T, typename Out, typename AddRow, typename Slide, typename OutRow>
int32_t blurBand(const T *src, int32_t w, int32_t h, int32_t srcStride, Out *dst, int32_t dstStride, int32_t start,
                 int32_t end, int32_t r, AddRow addRow, Slide slide, OutRow outRow) {
    int32_t *A = qimBoxSumAlloc(w, r);
    if (!A) return QIM_ERR_NULLPTR;
    auto srow = [&](int32_t y) {
        return reinterpret_cast<const T *>(reinterpret_cast<const uint8_t *>(src) +
                                           static_cast<int64_t>(srcStride / int32_t(sizeof(T))) * sizeof(T) * y);
    };
    const int32_t t0 = start - r > 0 ? start - r : 0;
    const int32_t repeats = r - (start < r ? start : r) + 1;
    for (int32_t i = 0; i < repeats; ++i) addRow(A, srow(t0), w, r, QIM_BORDER_REPLICATE);
    for (int32_t t = t0 + 1; t <= start + r; ++t) addRow(A, srow(t), w, r, QIM_BORDER_REPLICATE);
    const uint32_t m = qimBoxBlurNorm(r);
    for (int32_t y = start; y < end; ++y) {
        if (y > start) {
            const int32_t in = y + r < h - 1 ? y + r : h - 1;
            const int32_t out = y - r - 1 > 0 ? y - r - 1 : 0;
            if (in != out) slide(A, srow(in), srow(out), w, r, QIM_BORDER_REPLICATE);
        }
        Out *o = reinterpret_cast<Out *>(reinterpret_cast<uint8_t *>(dst) +
                                         static_cast<int64_t>(dstStride / int32_t(sizeof(Out))) * sizeof(Out) * y);
        outRow(o, A, w, r, m);
    }
    qimFree(A);
    return QIM_OK;
}

}  // namespace

void *qimBoxSumAllocEntries(int32_t w, int32_t r, int32_t entryBytes) {
    const int64_t n = static_cast<int64_t>(w) + 2 * static_cast<int64_t>(r) + 101;
    if (w < 1 || r < 0 || entryBytes < 1 || n * entryBytes > INT32_MAX) return nullptr;
    void *A = qimMalloc(static_cast<int32_t>(n * entryBytes));
    if (A) memset(A, 0, static_cast<size_t>(n * entryBytes));
    return A;
}

int32_t *qimBoxSumAlloc(int32_t w, int32_t r) { return static_cast<int32_t *>(qimBoxSumAllocEntries(w, r, 4)); }

void qimBoxSumU8AddRow(int32_t *A, const uint8_t *row, int32_t w, int32_t r, int32_t border) {
    rowOf32(
        A, w, r, border, [row](int32_t j) { return static_cast<uint32_t>(row[j]); },
        [row](uint32_t *a, uint32x4_t s, int32_t j) {
            return accumulate8x16<false>(a, s, vmovl_u8(vld1_u8(row + j)));
        });
}

void qimBoxSumU8Slide(int32_t *A, const uint8_t *entering, const uint8_t *leaving, int32_t w, int32_t r, int32_t border) {
    rowOf32(
        A, w, r, border, [=](int32_t j) { return static_cast<uint32_t>(entering[j] - leaving[j]); },
        [=](uint32_t *a, uint32x4_t s, int32_t j) {
            // Differences of bytes and their partial sums of 8 fit 16 signed bits.
            return accumulate8x16<true>(a, s, vsubl_u8(vld1_u8(entering + j), vld1_u8(leaving + j)));
        });
}

void qimBoxSumU16AddRow(int32_t *A, const uint16_t *row, int32_t w, int32_t r, int32_t border) {
    rowOf32(
        A, w, r, border, [row](int32_t j) { return static_cast<uint32_t>(row[j]); },
        [row](uint32_t *a, uint32x4_t s, int32_t j) {
            const uint16x8_t v = vld1q_u16(row + j);
            return accumulate8x32(a, s, vmovl_u16(vget_low_u16(v)), vmovl_u16(vget_high_u16(v)));
        });
}

void qimBoxSumU16Slide(int32_t *A, const uint16_t *entering, const uint16_t *leaving, int32_t w, int32_t r, int32_t border) {
    rowOf32(
        A, w, r, border,
        [=](int32_t j) { return static_cast<uint32_t>(static_cast<int32_t>(entering[j]) - leaving[j]); },
        [=](uint32_t *a, uint32x4_t s, int32_t j) {
            const uint16x8_t e = vld1q_u16(entering + j), l = vld1q_u16(leaving + j);
            return accumulate8x32(a, s, vsubl_u16(vget_low_u16(e), vget_low_u16(l)),
                                  vsubl_u16(vget_high_u16(e), vget_high_u16(l)));
        });
}

void qimBoxSumS16AddRow(int32_t *A, const int16_t *row, int32_t w, int32_t r, int32_t border) {
    rowOf32(
        A, w, r, border, [row](int32_t j) { return static_cast<uint32_t>(static_cast<int32_t>(row[j])); },
        [row](uint32_t *a, uint32x4_t s, int32_t j) {
            const int16x8_t v = vld1q_s16(row + j);
            return accumulate8x32(a, s, vreinterpretq_u32_s32(vmovl_s16(vget_low_s16(v))),
                                  vreinterpretq_u32_s32(vmovl_s16(vget_high_s16(v))));
        });
}

void qimBoxSumS16Slide(int32_t *A, const int16_t *entering, const int16_t *leaving, int32_t w, int32_t r, int32_t border) {
    rowOf32(
        A, w, r, border,
        [=](int32_t j) { return static_cast<uint32_t>(static_cast<int32_t>(entering[j]) - leaving[j]); },
        [=](uint32_t *a, uint32x4_t s, int32_t j) {
            const int16x8_t e = vld1q_s16(entering + j), l = vld1q_s16(leaving + j);
            return accumulate8x32(a, s, vreinterpretq_u32_s32(vsubl_s16(vget_low_s16(e), vget_low_s16(l))),
                                  vreinterpretq_u32_s32(vsubl_s16(vget_high_s16(e), vget_high_s16(l))));
        });
}

uint32_t qimBoxBlurNorm(int32_t r) {
    const uint64_t d = 2 * static_cast<uint64_t>(r) + 1;
    return static_cast<uint32_t>((uint64_t(1) << 31) / (d * d));
}

void qimBoxBlurU8OutRow(uint8_t *out, const int32_t *A, int32_t w, int32_t r, uint32_t m) {
    const int32_t d = 2 * r + 1;
    int32_t x = meanBlocks8(A, w, d, m, [out](int32_t at, int32x4_t lo, int32x4_t hi) {
        vst1_u8(out + at, vqmovn_u16(vcombine_u16(vqmovun_s32(lo), vqmovun_s32(hi))));
    });
    for (; x < w; ++x) out[x] = static_cast<uint8_t>(clampU8(scaled(boxSum(A, x, d), m)));
}

void qimBoxBlurU16OutRow(uint16_t *out, const int32_t *A, int32_t w, int32_t r, uint32_t m) {
    const int32_t d = 2 * r + 1;
    int32_t x = meanBlocks8(A, w, d, m, [out](int32_t at, int32x4_t lo, int32x4_t hi) {
        vst1q_u16(out + at, vcombine_u16(vqmovun_s32(lo), vqmovun_s32(hi)));
    });
    for (; x < w; ++x) {
        const int64_t v = scaled(boxSum(A, x, d), m);
        out[x] = static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v));
    }
}

void qimBoxBlurS16OutRow(int16_t *out, const int32_t *A, int32_t w, int32_t r, uint32_t m) {
    const int32_t d = 2 * r + 1;
    const int32x4_t mv = vdupq_n_s32(static_cast<int32_t>(m));
    // Rounded on the magnitude, then the sign put back: symmetric about zero.
    // The window limit keeps |S| below 2^31.
    auto half = [&](int32_t x0) {
        const int32x4_t S = vsubq_s32(vld1q_s32(A + x0 + d), vld1q_s32(A + x0));
        const int32x4_t sign = vshrq_n_s32(S, 31);
        const int32x4_t mag = vqrdmulhq_s32(vabsq_s32(S), mv);
        return vmovn_s32(vsubq_s32(veorq_s32(mag, sign), sign));
    };
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) vst1q_s16(out + x, vcombine_s16(half(x), half(x + 4)));
    for (; x < w; ++x) {
        const int64_t S = boxSum(A, x, d);
        const int64_t mag = scaled(S < 0 ? -S : S, m);
        out[x] = static_cast<int16_t>(S < 0 ? -mag : mag);
    }
}

int32_t qimBoxBlurGrayU8Body(const uint8_t *src, int32_t w, int32_t h, int32_t srcStride, uint8_t *dst,
                             int32_t dstStride, int32_t start, int32_t end, int32_t r) {
    return blurBand(src, w, h, srcStride, dst, dstStride, start, end, r, qimBoxSumU8AddRow, qimBoxSumU8Slide,
                    qimBoxBlurU8OutRow);
}

int32_t qimBoxBlurGrayU16Body(const uint16_t *src, int32_t w, int32_t h, int32_t srcStride, uint16_t *dst,
                              int32_t dstStride, int32_t start, int32_t end, int32_t r) {
    return blurBand(src, w, h, srcStride, dst, dstStride, start, end, r, qimBoxSumU16AddRow, qimBoxSumU16Slide,
                    qimBoxBlurU16OutRow);
}

int32_t qimBoxBlurGrayS16Body(const int16_t *src, int32_t w, int32_t h, int32_t srcStride, int16_t *dst,
                              int32_t dstStride, int32_t start, int32_t end, int32_t r) {
    return blurBand(src, w, h, srcStride, dst, dstStride, start, end, r, qimBoxSumS16AddRow, qimBoxSumS16Slide,
                    qimBoxBlurS16OutRow);
}

int32_t qimBoxBlurGrayRows(const ZImage *src, ZImage *dst, int32_t radius, int32_t start, int32_t end) {
    int32_t ret = qimImageCheck(src);
    if (ret) return qim::logRet(kPath, 224, ret);
    ret = qimImageCheck(dst);
    if (ret) return qim::logRet(kPath, 225, ret);
    ret = qimCheckRowRange(dst->h, start, end);
    if (ret) return qim::logRet(kPath, 226, ret);
    if (radius < 1 || src->data[0] == dst->data[0]) return QIM_ERR_PARAM;
    // The window side in 64 bits: a huge radius must not wrap into a small one.
    const int64_t d = 2 * static_cast<int64_t>(radius) + 1;
    if (src->w < 32 || end - start <= d || src->w < d || src->h < 24) return QIM_ERR_UNSUPPORTED;
    if (src->fmt != QIM_FMT_GRAY || dst->fmt != QIM_FMT_GRAY || src->w != dst->w || src->h != dst->h)
        return QIM_ERR_PARAM;
    // Window sums must stay below 2^31: d^2 * 255 < 2^31 up to d = 2901.
    if (d * d * 255 >= (int64_t(1) << 31)) return QIM_ERR_UNSUPPORTED;
    return qimBoxBlurGrayU8Body(src->data[0], src->w, src->h, src->stride[0], dst->data[0], dst->stride[0], start,
                                end, radius);
}

int32_t qimBoxBlurGray(const ZImage *src, ZImage *dst, int32_t radius) {
    if (!src || !dst) return QIM_ERR_PARAM;
    return qimBoxBlurGrayRows(src, dst, radius, 0, src->h);
}
