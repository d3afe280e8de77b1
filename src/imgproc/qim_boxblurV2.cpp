// Box blur with a border mode (gray, 16-bit and float), and the typed box
// means with mirrored borders: float, signed 32-bit, U16 scaled into U32
// and the product of two U16 images scaled into U64.
//
// All of them run the same band walk: pre-load the window of the band's
// first row, write it, then one slide and one output pass per row.
#include <cmath>
#include <cstring>

#include "qimBase/qim_boxblur.h"
#include "qimBase/qim_boxsum_accum.h"
#include "qimBase/qim_log.h"
#include "qimBase/qim_simd.h"
#include "qim_image.h"
#include "zentu/qim_boxblur.h"
#include "zentu/qim_core.h"

using namespace qim::boxsum;

namespace {

const char kPath[] = "././../../src/imgproc/qim_boxblurV1.cpp";

// Row k of an image of h rows under the vertical rule of the mode; the
// callers keep k within -(h-1) .. 2(h-1).
inline int32_t mapRow(int32_t k, int32_t h, bool mirror) {
    if (k < 0) return mirror ? -k : 0;
    if (k > h - 1) return mirror ? 2 * (h - 1) - k : h - 1;
    return k;
}

// Row y of plane 0; rows advance by stride / sizeof(T) samples.
template <typename T>
inline T *rowOf(const ZImage *img, int32_t y) {
    const int64_t pitch = static_cast<int64_t>(img->stride[0] / static_cast<int32_t>(sizeof(T))) * sizeof(T);
    return reinterpret_cast<T *>(img->data[0] + pitch * y);
}

// The band walk over destination rows [start, end) of an image of h rows:
// addRow(A, y) adds source row y, slide(A, in, out) swaps a leaving row for
// an entering one, outRow(A, y) writes destination row y.
template <typename Acc, typename AddRow, typename Slide, typename OutRow>
int32_t runBand(int32_t w, int32_t h, int32_t r, int32_t start, int32_t end, bool mirror, AddRow addRow,
                Slide slide, OutRow outRow) {
    Acc *A = static_cast<Acc *>(qimBoxSumAllocEntries(w, r, static_cast<int32_t>(sizeof(Acc))));
    if (!A) return QIM_ERR_NULLPTR;
    for (int32_t k = start - r; k <= start + r; ++k) addRow(A, mapRow(k, h, mirror));
    outRow(A, start);
    for (int32_t y = start + 1; y < end; ++y) {
        slide(A, mapRow(y + r, h, mirror), mapRow(y - r - 1, h, mirror));
        outRow(A, y);
    }
    qimFree(A);
    return QIM_OK;
}

// ---- Float accumulator: prefix sums of 4 samples in registers.

// Lane i of the result is s + (v0 + ... + vi), grouped as
// ((vi + vi-1) + (vi-2 + vi-3)) by two shifted additions.
template <typename Value, typename Load>
void floatRow(float *A, int32_t w, int32_t r, int32_t border, Value value, Load load4) {
    accumulateRow(A, w, r, border, value, [&](float *a, float &s) {
        const float32x4_t z = vdupq_n_f32(0.0f);
        int32_t j = 0;
        for (; j + 4 <= w; j += 4) {
            float32x4_t v = load4(j);
            v = vaddq_f32(v, vextq_f32(z, v, 3));
            v = vaddq_f32(v, vextq_f32(z, v, 2));
            const float32x4_t t = vaddq_f32(vdupq_n_f32(s), v);
            vst1q_f32(a + j, vaddq_f32(vld1q_f32(a + j), t));
            s = vgetq_lane_f32(t, 3);
        }
        return j;
    });
}

void floatAddRow(float *A, const float *row, int32_t w, int32_t r, int32_t border) {
    floatRow(
        A, w, r, border, [row](int32_t j) { return row[j]; }, [row](int32_t j) { return vld1q_f32(row + j); });
}

void floatSlide(float *A, const float *entering, const float *leaving, int32_t w, int32_t r, int32_t border) {
    floatRow(
        A, w, r, border, [=](int32_t j) { return entering[j] - leaving[j]; },
        [=](int32_t j) { return vsubq_f32(vld1q_f32(entering + j), vld1q_f32(leaving + j)); });
}

// out[x] = (A[x + d] - A[x]) * rd.
void floatOutRow(float *out, const float *A, int32_t w, int32_t d, float rd) {
    const float32x4_t rv = vdupq_n_f32(rd);
    int32_t x = 0;
    for (; x + 4 <= w; x += 4) vst1q_f32(out + x, vmulq_f32(vsubq_f32(vld1q_f32(A + x + d), vld1q_f32(A + x)), rv));
    for (; x < w; ++x) out[x] = (A[x + d] - A[x]) * rd;
}

// ---- 64-bit accumulator (exact sums): prefix sums of 4 samples given as
// two vectors of two lanes.

inline uint64_t accumulate4x64(uint64_t *a, uint64_t s, uint64x2_t lo, uint64x2_t hi) {
    const uint64x2_t z = vdupq_n_u64(0);
    lo = vaddq_u64(lo, vextq_u64(z, lo, 1));
    hi = vaddq_u64(vaddq_u64(hi, vextq_u64(z, hi, 1)), vdupq_laneq_u64(lo, 1));
    const uint64x2_t sv = vdupq_n_u64(s);
    lo = vaddq_u64(lo, sv);
    hi = vaddq_u64(hi, sv);
    vst1q_u64(a, vaddq_u64(vld1q_u64(a), lo));
    vst1q_u64(a + 2, vaddq_u64(vld1q_u64(a + 2), hi));
    return vgetq_lane_u64(hi, 1);
}

// Mirrored extended row of w samples value(j) (wrapping 64-bit), block(j,
// lo, hi) loading samples j..j+3.
template <typename Value, typename Block>
void row64(uint64_t *A, int32_t w, int32_t r, Value value, Block block) {
    accumulateRow(A, w, r, QIM_BORDER_MIRROR, value, [&](uint64_t *a, uint64_t &s) {
        int32_t j = 0;
        for (; j + 4 <= w; j += 4) {
            uint64x2_t lo, hi;
            block(j, lo, hi);
            s = accumulate4x64(a + j, s, lo, hi);
        }
        return j;
    });
}

inline void widenS32(int32x4_t v, uint64x2_t &lo, uint64x2_t &hi) {
    lo = vreinterpretq_u64_s64(vmovl_s32(vget_low_s32(v)));
    hi = vreinterpretq_u64_s64(vmovl_s32(vget_high_s32(v)));
}

inline void widenU32(uint32x4_t v, uint64x2_t &lo, uint64x2_t &hi) {
    lo = vmovl_u32(vget_low_u32(v));
    hi = vmovl_u32(vget_high_u32(v));
}

void s32AddRow(uint64_t *A, const int32_t *row, int32_t w, int32_t r) {
    row64(
        A, w, r, [row](int32_t j) { return static_cast<uint64_t>(static_cast<int64_t>(row[j])); },
        [row](int32_t j, uint64x2_t &lo, uint64x2_t &hi) { widenS32(vld1q_s32(row + j), lo, hi); });
}

void s32Slide(uint64_t *A, const int32_t *e, const int32_t *l, int32_t w, int32_t r) {
    row64(
        A, w, r, [=](int32_t j) { return static_cast<uint64_t>(static_cast<int64_t>(e[j]) - l[j]); },
        [=](int32_t j, uint64x2_t &lo, uint64x2_t &hi) {
            const int32x4_t a = vld1q_s32(e + j), b = vld1q_s32(l + j);
            lo = vreinterpretq_u64_s64(vsubl_s32(vget_low_s32(a), vget_low_s32(b)));
            hi = vreinterpretq_u64_s64(vsubl_s32(vget_high_s32(a), vget_high_s32(b)));
        });
}

void u16AddRow64(uint64_t *A, const uint16_t *row, int32_t w, int32_t r) {
    row64(
        A, w, r, [row](int32_t j) { return static_cast<uint64_t>(row[j]); },
        [row](int32_t j, uint64x2_t &lo, uint64x2_t &hi) { widenU32(vmovl_u16(vld1_u16(row + j)), lo, hi); });
}

void u16Slide64(uint64_t *A, const uint16_t *e, const uint16_t *l, int32_t w, int32_t r) {
    row64(
        A, w, r, [=](int32_t j) { return static_cast<uint64_t>(static_cast<int64_t>(e[j]) - l[j]); },
        [=](int32_t j, uint64x2_t &lo, uint64x2_t &hi) {
            // The 32-bit difference read as signed is exact.
            widenS32(vreinterpretq_s32_u32(vsubl_u16(vld1_u16(e + j), vld1_u16(l + j))), lo, hi);
        });
}

// The four 64-bit products a[i] * b[i], i = 0..3.
inline void products4(const uint16_t *a, const uint16_t *b, uint64x2_t &lo, uint64x2_t &hi) {
    const uint32x4_t a32 = vmovl_u16(vld1_u16(a)), b32 = vmovl_u16(vld1_u16(b));
    lo = vmull_u32(vget_low_u32(a32), vget_low_u32(b32));
    hi = vmull_u32(vget_high_u32(a32), vget_high_u32(b32));
}

void productAddRow(uint64_t *A, const uint16_t *a, const uint16_t *b, int32_t w, int32_t r) {
    row64(
        A, w, r, [=](int32_t j) { return static_cast<uint64_t>(a[j]) * b[j]; },
        [=](int32_t j, uint64x2_t &lo, uint64x2_t &hi) { products4(a + j, b + j, lo, hi); });
}

void productSlide(uint64_t *A, const uint16_t *ea, const uint16_t *eb, const uint16_t *la, const uint16_t *lb,
                  int32_t w, int32_t r) {
    row64(
        A, w, r,
        [=](int32_t j) { return static_cast<uint64_t>(ea[j]) * eb[j] - static_cast<uint64_t>(la[j]) * lb[j]; },
        [=](int32_t j, uint64x2_t &lo, uint64x2_t &hi) {
            uint64x2_t el, eh, ll, lh;
            products4(ea + j, eb + j, el, eh);
            products4(la + j, lb + j, ll, lh);
            lo = vsubq_u64(el, ll);
            hi = vsubq_u64(eh, lh);
        });
}

inline int64_t sum64(const uint64_t *A, int32_t x, int32_t d) { return static_cast<int64_t>(A[x + d] - A[x]); }

// Box sums of columns x..x+3 in single precision (each converted once).
inline float32x4_t sums4f(const uint64_t *A, int32_t x, int32_t d) {
    const float f[4] = {static_cast<float>(sum64(A, x, d)), static_cast<float>(sum64(A, x + 1, d)),
                        static_cast<float>(sum64(A, x + 2, d)), static_cast<float>(sum64(A, x + 3, d))};
    return vld1q_f32(f);
}

// Signed mean: v = S * rd in single precision, floor(v + 0.5); four columns
// at a time in single precision, the last w mod 4 in double (the two agree
// while |v| < 2^23). Saturated to the 32-bit range.
void s32OutRow(int32_t *out, const uint64_t *A, int32_t w, int32_t d, float rd) {
    const float32x4_t rv = vdupq_n_f32(rd), half = vdupq_n_f32(0.5f);
    int32_t x = 0;
    for (; x + 4 <= w; x += 4)
        vst1q_s32(out + x, vcvtq_s32_f32(vrndmq_f32(vaddq_f32(vmulq_f32(sums4f(A, x, d), rv), half))));
    for (; x < w; ++x) {
        const float v = static_cast<float>(sum64(A, x, d)) * rd;
        const double f = std::floor(static_cast<double>(v) + 0.5);
        out[x] = f >= 2147483647.0 ? INT32_MAX : (f <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(f));
    }
}

// floor((q * S * 2048 + 2^21) / 2^22) in single precision, q = 2^22 / d^2.
void u32OutRow(uint32_t *out, const uint64_t *A, int32_t w, int32_t d, float q) {
    const float32x4_t qv = vdupq_n_f32(q), k2048 = vdupq_n_f32(2048.0f), bias = vdupq_n_f32(2097152.0f),
                      inv = vdupq_n_f32(1.0f / 4194304.0f);
    int32_t x = 0;
    for (; x + 4 <= w; x += 4) {
        const float32x4_t t = vaddq_f32(vmulq_f32(vmulq_f32(sums4f(A, x, d), qv), k2048), bias);
        vst1q_u32(out + x, vcvtq_u32_f32(vrndmq_f32(vmulq_f32(t, inv))));
    }
    for (; x < w; ++x) {
        const float t = static_cast<float>(sum64(A, x, d)) * q * 2048.0f + 2097152.0f;
        const float f = std::floor(t * (1.0f / 4194304.0f));
        out[x] = f <= 0.0f ? 0u : (f >= 4294967295.0f ? UINT32_MAX : static_cast<uint32_t>(f));
    }
}

// (S * F + 2^21) >> 22 in 64 bits; F < 2^32, so S * F is formed from the
// two 32-bit halves of S.
void u64OutRow(uint64_t *out, const uint64_t *A, int32_t w, int32_t d, uint32_t F) {
    const uint32x2_t fv = vdup_n_u32(F);
    const uint64x2_t bias = vdupq_n_u64(uint64_t(1) << 21);
    int32_t x = 0;
    for (; x + 2 <= w; x += 2) {
        const uint64x2_t S = vsubq_u64(vld1q_u64(A + x + d), vld1q_u64(A + x));
        const uint64x2_t p = vaddq_u64(vmull_u32(vmovn_u64(S), fv), vshlq_n_u64(vmull_u32(vshrn_n_u64(S, 32), fv), 32));
        vst1q_u64(out + x, vshrq_n_u64(vaddq_u64(p, bias), 22));
    }
    for (; x < w; ++x) out[x] = ((A[x + d] - A[x]) * F + (uint64_t(1) << 21)) >> 22;
}

}  // namespace

// ---- The V2 pieces, one family for the four formats.

void qimBoxBlurV2AddRow(const uint8_t *row, int32_t *A, int32_t w, int32_t r, int32_t mode) {
    qimBoxSumU8AddRow(A, row, w, r, mode);
}
void qimBoxBlurV2AddRow(const uint16_t *row, int32_t *A, int32_t w, int32_t r, int32_t mode) {
    qimBoxSumU16AddRow(A, row, w, r, mode);
}
void qimBoxBlurV2AddRow(const int16_t *row, int32_t *A, int32_t w, int32_t r, int32_t mode) {
    qimBoxSumS16AddRow(A, row, w, r, mode);
}
void qimBoxBlurV2AddRow(const float *row, float *A, int32_t w, int32_t r, int32_t mode) {
    floatAddRow(A, row, w, r, mode);
}

void qimBoxBlurV2Slide(const uint8_t *e, const uint8_t *l, int32_t *A, int32_t w, int32_t r, int32_t mode) {
    qimBoxSumU8Slide(A, e, l, w, r, mode);
}
void qimBoxBlurV2Slide(const uint16_t *e, const uint16_t *l, int32_t *A, int32_t w, int32_t r, int32_t mode) {
    qimBoxSumU16Slide(A, e, l, w, r, mode);
}
void qimBoxBlurV2Slide(const int16_t *e, const int16_t *l, int32_t *A, int32_t w, int32_t r, int32_t mode) {
    qimBoxSumS16Slide(A, e, l, w, r, mode);
}
void qimBoxBlurV2Slide(const float *e, const float *l, float *A, int32_t w, int32_t r, int32_t mode) {
    floatSlide(A, e, l, w, r, mode);
}

void qimBoxBlurV2OutRow(uint8_t *out, const int32_t *A, int32_t w, int32_t d, uint32_t m, float) {
    qimBoxBlurU8OutRow(out, A, w, (d - 1) / 2, m);
}
void qimBoxBlurV2OutRow(uint16_t *out, const int32_t *A, int32_t w, int32_t d, uint32_t m, float) {
    qimBoxBlurU16OutRow(out, A, w, (d - 1) / 2, m);
}
namespace {

// (S * m + 2^30) >> 31 of four signed sums through 64-bit products (the
// narrowing keeps bits 31..62, the same for either kind of shift).
inline int32x4_t scaledSigned4(const int32_t *A, int32_t x, int32_t d, int32x2_t m) {
    const int32x4_t S = vsubq_s32(vld1q_s32(A + x + d), vld1q_s32(A + x));
    const int64x2_t bias = vdupq_n_s64(int64_t(1) << 30);
    return vcombine_s32(vshrn_n_s64(vaddq_s64(vmull_s32(vget_low_s32(S), m), bias), 31),
                        vshrn_n_s64(vaddq_s64(vmull_s32(vget_high_s32(S), m), bias), 31));
}

}  // namespace

// Rounded to nearest with halves upward (not symmetrically), then clamped.
void qimBoxBlurV2OutRow(int16_t *out, const int32_t *A, int32_t w, int32_t d, uint32_t m, float) {
    const int32x2_t mv = vdup_n_s32(static_cast<int32_t>(m));
    int32_t x = 0;
    for (; x + 8 <= w; x += 8)
        vst1q_s16(out + x, vcombine_s16(vqmovn_s32(scaledSigned4(A, x, d, mv)),
                                        vqmovn_s32(scaledSigned4(A, x + 4, d, mv))));
    for (; x < w; ++x) {
        const int64_t v = scaled(boxSum(A, x, d), m);
        out[x] = static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
    }
}
void qimBoxBlurV2OutRow(float *out, const float *A, int32_t w, int32_t d, uint32_t, float rd) {
    floatOutRow(out, A, w, d, rd);
}

namespace {

// Band body of one V2 format; T is the sample type, Acc the entry type.
template <typename T, typename Acc>
int32_t v2Body(const ZImage *src, ZImage *dst, int32_t r, int32_t start, int32_t end, int32_t mode) {
    const int32_t d = 2 * r + 1;
    const uint32_t m = qimBoxBlurNorm(r);
    const float rd = 1.0f / static_cast<float>(static_cast<int64_t>(d) * d);
    const int32_t w = src->w;
    return runBand<Acc>(
        w, src->h, r, start, end, mode == QIM_BORDER_MIRROR,
        [&](Acc *A, int32_t y) { qimBoxBlurV2AddRow(rowOf<const T>(src, y), A, w, r, mode); },
        [&](Acc *A, int32_t in, int32_t out) {
            qimBoxBlurV2Slide(rowOf<const T>(src, in), rowOf<const T>(src, out), A, w, r, mode);
        },
        [&](Acc *A, int32_t y) { qimBoxBlurV2OutRow(rowOf<T>(dst, y), A, w, d, m, rd); });
}

bool sameSize(const ZImage *a, const ZImage *b) { return a->w == b->w && a->h == b->h; }

// Largest box sum, d^2 times the largest sample magnitude, below 2^31.
bool windowFits(int64_t d, int64_t maxSample) { return d * d * maxSample < (int64_t(1) << 31); }

// The typed row functions' own checks (see the header), then what keeps
// memory safe: present records and planes, rows of at least w samples of
// elem bytes that start on whole samples, a radius of at least 0, a row band
// inside the image and no destination sharing a source's plane.
int32_t typedChecks(const ZImage *const *srcs, int32_t nsrc, const ZImage *dst, int32_t radius, int32_t start,
                    int32_t end, uint32_t srcFmt, uint32_t dstFmt, int32_t srcElem, int32_t dstElem) {
    for (int32_t i = 0; i < nsrc; ++i)
        if (!srcs[i]) return QIM_ERR_PARAM;
    if (!dst) return QIM_ERR_PARAM;
    const ZImage *src = srcs[0];
    const int64_t d = 2 * static_cast<int64_t>(radius) + 1;
    if (src->w < 32 || static_cast<int64_t>(end) - start <= d || src->w < d) return QIM_ERR_UNSUPPORTED;
    if (src->h < 24) return QIM_ERR_UNSUPPORTED;
    if (srcFmt) {
        for (int32_t i = 0; i < nsrc; ++i)
            if (srcs[i]->fmt != srcFmt) return QIM_ERR_UNSUPPORTED;
        if (dst->fmt != dstFmt) return QIM_ERR_UNSUPPORTED;
    }
    for (int32_t i = 0; i < nsrc; ++i)
        if (!sameSize(srcs[i], dst)) return QIM_ERR_UNSUPPORTED;
    if (radius < 0 || qimCheckRowRange(dst->h, start, end) != QIM_OK) return QIM_ERR_PARAM;
    const int64_t w = src->w;
    if (!dst->data[0] || dst->stride[0] < w * dstElem || !qim::planeAligned(*dst, 0, dstElem)) return QIM_ERR_PARAM;
    for (int32_t i = 0; i < nsrc; ++i)
        if (!srcs[i]->data[0] || srcs[i]->stride[0] < w * srcElem || !qim::planeAligned(*srcs[i], 0, srcElem) ||
            srcs[i]->data[0] == dst->data[0])
            return QIM_ERR_PARAM;
    return QIM_OK;
}

}  // namespace

int32_t qimBoxBlurGrayRowsV2(const ZImage *src, ZImage *dst, int32_t radius, int32_t start, int32_t end,
                             int32_t border) {
    int32_t ret = qimImageCheck(src);
    if (ret) return qim::logRet(kPath, 1810, ret);
    ret = qimImageCheck(dst);
    if (ret) return qim::logRet(kPath, 1811, ret);
    ret = qimCheckRowRange(dst->h, start, end);
    if (ret) return qim::logRet(kPath, 1812, ret);
    const int32_t mode = border & 0xFF;
    if (radius < 1 || (mode != QIM_BORDER_MIRROR && mode != QIM_BORDER_REPLICATE) || src->fmt != dst->fmt)
        return QIM_ERR_PARAM;
    if (src->fmt != QIM_FMT_GRAY && src->fmt != QIM_FMT_S16 && src->fmt != QIM_FMT_U16 && src->fmt != QIM_FMT_F32)
        return QIM_ERR_UNSUPPORTED;

    if (src->data[0] == dst->data[0] || !sameSize(src, dst)) return QIM_ERR_PARAM;
    // The window side in 64 bits: a huge radius must not wrap into a small one.
    const int64_t d = 2 * static_cast<int64_t>(radius) + 1;
    if (src->w < d || end - start <= d || src->w < 32 || src->h < 24) return QIM_ERR_UNSUPPORTED;
    switch (src->fmt) {
    case QIM_FMT_GRAY:
        // Wider windows would wrap the 32-bit sums (d > 2901).
        if (!windowFits(d, 255)) return QIM_ERR_UNSUPPORTED;
        return v2Body<uint8_t, int32_t>(src, dst, radius, start, end, mode);
    case QIM_FMT_U16:
        if (!windowFits(d, 65535)) return QIM_ERR_UNSUPPORTED;
        return v2Body<uint16_t, int32_t>(src, dst, radius, start, end, mode);
    case QIM_FMT_S16:
        if (!windowFits(d, 32767)) return QIM_ERR_UNSUPPORTED;
        return v2Body<int16_t, int32_t>(src, dst, radius, start, end, mode);
    default:
        return v2Body<float, float>(src, dst, radius, start, end, mode);
    }
}

int32_t qimBoxBlurGrayV2(const ZImage *src, ZImage *dst, int32_t radius, int32_t border) {
    if (!src || !dst) return QIM_ERR_PARAM;
    return qimBoxBlurGrayRowsV2(src, dst, radius, 0, src->h, border);
}

int32_t qimBoxBlurGrayRowsf32(const ZImage *src, ZImage *dst, int32_t radius, int32_t start, int32_t end) {
    const int32_t ret = typedChecks(&src, 1, dst, radius, start, end, 0, 0, 4, 4);
    if (ret) return ret;
    const int32_t r = radius, d = 2 * r + 1, w = src->w;
    const float rd = 1.0f / static_cast<float>(static_cast<int64_t>(d) * d);
    return runBand<float>(
        w, src->h, r, start, end, true,
        [&](float *A, int32_t y) { floatAddRow(A, rowOf<const float>(src, y), w, r, QIM_BORDER_MIRROR); },
        [&](float *A, int32_t in, int32_t out) {
            floatSlide(A, rowOf<const float>(src, in), rowOf<const float>(src, out), w, r, QIM_BORDER_MIRROR);
        },
        [&](float *A, int32_t y) { floatOutRow(rowOf<float>(dst, y), A, w, d, rd); });
}

// The sums are kept in 64 bits: exact for every window of 32-bit samples.
int32_t qimBoxBlurGrayRowsS32(const ZImage *src, ZImage *dst, int32_t radius, int32_t start, int32_t end) {
    const int32_t ret = typedChecks(&src, 1, dst, radius, start, end, 0, 0, 4, 4);
    if (ret) return ret;
    const int32_t r = radius, d = 2 * r + 1, w = src->w;
    const float rd = 1.0f / static_cast<float>(static_cast<int64_t>(d) * d);
    return runBand<uint64_t>(
        w, src->h, r, start, end, true,
        [&](uint64_t *A, int32_t y) { s32AddRow(A, rowOf<const int32_t>(src, y), w, r); },
        [&](uint64_t *A, int32_t in, int32_t out) {
            s32Slide(A, rowOf<const int32_t>(src, in), rowOf<const int32_t>(src, out), w, r);
        },
        [&](uint64_t *A, int32_t y) { s32OutRow(rowOf<int32_t>(dst, y), A, w, d, rd); });
}

// Exact 64-bit sums here too, so no window is too wide for them.
int32_t qimBoxBlurGrayRowsU16X128ToU32(const ZImage *src, ZImage *dst, int32_t radius, int32_t start, int32_t end) {
    const int32_t ret = typedChecks(&src, 1, dst, radius, start, end, QIM_FMT_U16, QIM_FMT_U32, 2, 4);
    if (ret) return ret;
    const int32_t r = radius, d = 2 * r + 1, w = src->w;
    const float q = 4194304.0f / static_cast<float>(static_cast<int64_t>(d) * d);
    return runBand<uint64_t>(
        w, src->h, r, start, end, true,
        [&](uint64_t *A, int32_t y) { u16AddRow64(A, rowOf<const uint16_t>(src, y), w, r); },
        [&](uint64_t *A, int32_t in, int32_t out) {
            u16Slide64(A, rowOf<const uint16_t>(src, in), rowOf<const uint16_t>(src, out), w, r);
        },
        [&](uint64_t *A, int32_t y) { u32OutRow(rowOf<uint32_t>(dst, y), A, w, d, q); });
}

int32_t qimBoxBlurGrayRowsU16xU16X128ToU64(const ZImage *srcA, const ZImage *srcB, ZImage *dst, int32_t radius,
                                           int32_t start, int32_t end) {
    const ZImage *srcs[2] = {srcA, srcB};
    const int32_t ret = typedChecks(srcs, 2, dst, radius, start, end, QIM_FMT_U16, QIM_FMT_U64, 2, 8);
    if (ret) return ret;
    const int32_t r = radius, d = 2 * r + 1, w = srcA->w;
    const uint32_t F = static_cast<uint32_t>(((uint64_t(1) << 22) / (static_cast<uint64_t>(d) * d)) * 128);
    auto a = [&](int32_t y) { return rowOf<const uint16_t>(srcA, y); };
    auto b = [&](int32_t y) { return rowOf<const uint16_t>(srcB, y); };
    return runBand<uint64_t>(
        w, srcA->h, r, start, end, true, [&](uint64_t *A, int32_t y) { productAddRow(A, a(y), b(y), w, r); },
        [&](uint64_t *A, int32_t in, int32_t out) { productSlide(A, a(in), b(in), a(out), b(out), w, r); },
        [&](uint64_t *A, int32_t y) { u64OutRow(rowOf<uint64_t>(dst, y), A, w, d, F); });
}
