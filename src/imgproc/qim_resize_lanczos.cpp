// Lanczos-3 resize of 8-bit gray, 16-bit and two-plane 4:2:0 images. Each
// needed source row is filtered horizontally into a ring of six rows, and
// destination rows are filtered vertically from the ring. Interior samples use
// Q13 weight sets (six taps, no division); near the borders, where taps would
// leave the image, float weights are normalised over the clamped taps.
#include "imgproc/qim_resize_lanczos.h"

#include <cmath>
#include <cstddef>

#include "imgproc/qim_image.h"
#include "imgproc/qim_plane_view.h"
#include "imgproc/qim_resize_nearest.h"
#include "qimBase/qim_log.h"
#include "qimBase/qim_simd.h"
#include "zentu/qim_resize.h"

namespace qim {
namespace lanczos {

namespace {

constexpr const char *kEntryPath = "././../../src/imgproc/qim_resize.cpp";
constexpr const char *kDriverPath = "./../../src/qimBase/qim_resizeTemplate.h";
constexpr double kPi = 3.141592653589793;
constexpr double kPi2 = 9.869604401089358;

inline int32_t clampInt(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

template <typename T>
struct Range;
template <>
struct Range<uint8_t> {
    static constexpr int kCode = 1;
    static constexpr int32_t kLo = 0, kHi = 255;
};
template <>
struct Range<uint16_t> {
    static constexpr int kCode = 2;
    static constexpr int32_t kLo = 0, kHi = 65535;
};
template <>
struct Range<int16_t> {
    static constexpr int kCode = -2;
    static constexpr int32_t kLo = -32768, kHi = 32767;
};

void codeRange(int code, int32_t *lo, int32_t *hi) {
    if (code == 1) {
        *lo = 0;
        *hi = 255;
    } else if (code == 2) {
        *lo = 0;
        *hi = 65535;
    } else {
        *lo = -32768;
        *hi = 32767;
    }
}

// ---- vector pieces: six (of eight loaded) samples, widened

// Dot product of the six samples at p with the set w. p[6] and p[7] are read
// (with weight 0), so callers keep two more samples inside the row.
inline int32_t dot6(const uint8_t *p, int16x4_t wlo, int16x4_t whi) {
    const int16x8_t s = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(p)));
    int32x4_t acc = vmull_s16(vget_low_s16(s), wlo);
    acc = vmlal_s16(acc, vget_high_s16(s), whi);
    return vaddvq_s32(acc);
}
inline int32_t dot6(const int16_t *p, int16x4_t wlo, int16x4_t whi) {
    const int16x8_t s = vld1q_s16(p);
    int32x4_t acc = vmull_s16(vget_low_s16(s), wlo);
    acc = vmlal_s16(acc, vget_high_s16(s), whi);
    return vaddvq_s32(acc);
}
inline int32_t dot6(const uint16_t *p, int16x4_t wlo, int16x4_t whi) {
    const uint16x8_t s = vld1q_u16(p);
    const int32x4_t lo = vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(s)));
    const int32x4_t hi = vreinterpretq_s32_u32(vmovl_u16(vget_high_u16(s)));
    int32x4_t acc = vmulq_s32(lo, vmovl_s16(wlo));
    acc = vmlaq_s32(acc, hi, vmovl_s16(whi));
    return vaddvq_s32(acc);
}

// Eight columns of one ring row times a weight, added to two Q13 sums.
inline void mac8(int32x4_t *lo, int32x4_t *hi, const uint8_t *p, int16_t w) {
    const int16x8_t s = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(p)));
    *lo = vmlal_n_s16(*lo, vget_low_s16(s), w);
    *hi = vmlal_n_s16(*hi, vget_high_s16(s), w);
}
inline void mac8(int32x4_t *lo, int32x4_t *hi, const int16_t *p, int16_t w) {
    const int16x8_t s = vld1q_s16(p);
    *lo = vmlal_n_s16(*lo, vget_low_s16(s), w);
    *hi = vmlal_n_s16(*hi, vget_high_s16(s), w);
}
inline void mac8(int32x4_t *lo, int32x4_t *hi, const uint16_t *p, int16_t w) {
    const uint16x8_t s = vld1q_u16(p);
    *lo = vmlaq_n_s32(*lo, vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(s))), w);
    *hi = vmlaq_n_s32(*hi, vreinterpretq_s32_u32(vmovl_u16(vget_high_u16(s))), w);
}

// Shift by 13 and saturate to the element: the same clamp as fixedValue.
inline void store8(uint8_t *out, int32x4_t lo, int32x4_t hi) {
    const uint16x8_t n = vcombine_u16(vqmovun_s32(vshrq_n_s32(lo, 13)), vqmovun_s32(vshrq_n_s32(hi, 13)));
    vst1_u8(out, vqmovn_u16(n));
}
inline void store8(uint16_t *out, int32x4_t lo, int32x4_t hi) {
    vst1q_u16(out, vcombine_u16(vqmovun_s32(vshrq_n_s32(lo, 13)), vqmovun_s32(vshrq_n_s32(hi, 13))));
}
inline void store8(int16_t *out, int32x4_t lo, int32x4_t hi) {
    vst1q_s16(out, vcombine_s16(vqmovn_s32(vshrq_n_s32(lo, 13)), vqmovn_s32(vshrq_n_s32(hi, 13))));
}

inline int32_t q13(int32_t s, int32_t lo, int32_t hi) {
    // v = S + 4096 wraps like the vector sums; floor by an arithmetic shift.
    const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(s) + 4096u) >> 13;
    return clampInt(v, lo, hi);
}

// ---- passes

// Interior columns from *column while the six taps u - 2..u + 3 lie inside
// the row. The eight-sample load is taken only where u + 5 is inside too.
template <typename T>
void outRow(const T *src, T *out, const uint16_t *colTable, const int16_t *sets, int32_t srcW, int32_t dstW,
            int32_t *column) {
    int32_t x = *column;
    for (; x < dstW; ++x) {
        const int32_t j = colTable[3 * x], k = colTable[3 * x + 1], u = colTable[3 * x + 2];
        if (u < 2 || u >= srcW - 4) break;
        const int16_t *w = sets + kTaps * (11 * j + k);
        const T *p = src + (u - 2);
        int32_t s;
        if (u + 6 <= srcW) {
            int16x4_t whi = vdup_n_s16(0);
            whi = vld1_lane_s16(w + 4, whi, 0);
            whi = vld1_lane_s16(w + 5, whi, 1);
            s = dot6(p, vld1_s16(w), whi);
        } else {
            uint32_t acc = 0;
            for (int m = 0; m < kTaps; ++m)
                acc += static_cast<uint32_t>(static_cast<int32_t>(w[m]) * static_cast<int32_t>(p[m]));
            s = static_cast<int32_t>(acc);
        }
        out[x] = static_cast<T>(q13(s, Range<T>::kLo, Range<T>::kHi));
    }
    *column = x;
}

// Border columns with float weights from *column; left stops at the first
// column whose clamped position reaches 2.
template <typename T>
void edgeColumns(const T *src, T *out, const float K[61], int32_t srcW, int32_t dstW, int32_t *column, int left,
                 float scaleX) {
    int32_t x = *column;
    for (; x < dstW; ++x) {
        const float t = (static_cast<float>(x) + 0.5f) * scaleX - 0.5f;
        const Taps taps = borderTaps(K, t, srcW);
        if (left && taps.c0 > 1) break;
        float s[kTaps];
        for (int m = 0; m < kTaps; ++m) s[m] = static_cast<float>(src[taps.q[m]]);
        out[x] = static_cast<T>(floatValue(taps, s, Range<T>::kCode));
    }
    *column = x;
}

template <typename T>
void hRow(const T *src, T *out, const uint16_t *colTable, const float K[61], const int16_t *sets, int32_t srcW,
          int32_t dstW, float scaleX) {
    int32_t x = 0;
    edgeColumns(src, out, K, srcW, dstW, &x, 1, scaleX);
    outRow(src, out, colTable, sets, srcW, dstW, &x);
    edgeColumns(src, out, K, srcW, dstW, &x, 0, scaleX);
}

template <typename T>
void vertRow(const T *const rows[6], const int16_t w[6], T *out, int32_t n) {
    int32_t x = 0;
    for (; x + 8 <= n; x += 8) {
        int32x4_t lo = vdupq_n_s32(4096), hi = lo;
        for (int m = 0; m < kTaps; ++m) mac8(&lo, &hi, rows[m] + x, w[m]);
        store8(out + x, lo, hi);
    }
    for (; x < n; ++x) {
        uint32_t acc = 0;
        for (int m = 0; m < kTaps; ++m)
            acc += static_cast<uint32_t>(static_cast<int32_t>(w[m]) * static_cast<int32_t>(rows[m][x]));
        out[x] = static_cast<T>(q13(static_cast<int32_t>(acc), Range<T>::kLo, Range<T>::kHi));
    }
}

// What one driver call works with.
template <typename T>
struct Job {
    const ZImage *src;
    ZImage *dst;
    T *slot[6];  // the ring: slot m holds source row h - 2 + m
    const float *K;
    const int16_t *sets;
    const uint16_t *colTable;
    float scaleX, scaleY;

    const T *srcRow(int32_t y) const {
        return reinterpret_cast<const T *>(src->data[0] + static_cast<ptrdiff_t>(y) * src->stride[0]);
    }
    T *dstRow(int32_t y) const {
        return reinterpret_cast<T *>(dst->data[0] + static_cast<ptrdiff_t>(y) * dst->stride[0]);
    }
    void filter(int32_t y, T *out) const { hRow(srcRow(y), out, colTable, K, sets, src->w, dst->w, scaleX); }
};

// Interior destination rows from *row: all six taps inside the source.
template <typename T>
void interiorRows(Job<T> &job, int32_t *row, int32_t end) {
    const int32_t srcH = job.src->h;
    int32_t y = *row, hp = -1;
    for (; y < end; ++y) {
        const float g = (static_cast<float>(y) + 0.5f) * job.scaleY - 0.5f;
        const int32_t h = static_cast<int32_t>(g);
        if (h < 2 || h >= srcH - 4) break;
        const int32_t a = hp < 0 ? 6 : h - hp;
        if (a >= 6) {
            for (int i = 0; i < kTaps; ++i) job.filter(h - 2 + i, job.slot[i]);
        } else if (a > 0) {
            T *old[6];
            for (int i = 0; i < kTaps; ++i) old[i] = job.slot[i];
            for (int i = 0; i < kTaps; ++i) job.slot[i] = old[(i + a) % kTaps];
            for (int i = kTaps - a; i < kTaps; ++i) job.filter(h - 2 + i, job.slot[i]);
        }
        hp = h;
        int32_t j, k, u;
        mapIndex(y, job.scaleY, &j, &k, &u);
        vertRow<T>(job.slot, job.sets + kTaps * (11 * j + k), job.dstRow(y), job.dst->w);
    }
    *row = y;
}

// Border destination rows from *row with float weights; top stops at the
// first row whose clamped position reaches 2, else runs to end.
template <typename T>
void edgeRows(Job<T> &job, int32_t *row, int32_t end, int top) {
    const int32_t srcH = job.src->h, dstW = job.dst->w;
    int32_t y = *row;
    for (; y < end; ++y) {
        const float g = (static_cast<float>(y) + 0.5f) * job.scaleY - 0.5f;
        const Taps taps = borderTaps(job.K, g, srcH);
        if (top && taps.c0 > 1) break;
        // Slot i gets row q_i = clamp(m - 2 + i), the row of tap i.
        for (int i = 0; i < kTaps; ++i) job.filter(taps.q[i], job.slot[i]);
        T *out = job.dstRow(y);
        for (int32_t x = 0; x < dstW; ++x) {
            float s[kTaps];
            for (int i = 0; i < kTaps; ++i) s[i] = static_cast<float>(job.slot[i][x]);
            out[x] = static_cast<T>(floatValue(taps, s, Range<T>::kCode));
        }
    }
    *row = y;
}

// Plane 0 holds w x h samples of elem bytes, read in place.
bool planeOk(const ZImage *img, size_t elem) {
    return img && img->data[0] && img->w >= 1 && img->h >= 1 && img->w <= QIM_MAX_DIM && img->h <= QIM_MAX_DIM &&
           img->stride[0] >= static_cast<int64_t>(img->w) * static_cast<int64_t>(elem) &&
           qim::planeAligned(*img, 0, static_cast<int32_t>(elem));
}

template <typename T>
int32_t driver(const ZImage *src, ZImage *dst, qimMemMgr *memMgr, int32_t start, int32_t end) {
    if (!planeOk(src, sizeof(T)) || !planeOk(dst, sizeof(T)) || start < 0 || end > dst->h) return QIM_ERR_PARAM;
    if (end <= start) return QIM_OK;
    const int32_t dstW = dst->w;
    void *colBlock = qimMemAlloc(memMgr, 6 * dstW);
    if (!colBlock) {
        logPtr(kDriverPath, 1941, nullptr);
        return QIM_ERR_NULLPTR;
    }
    void *setBlock = qimMemAlloc(memMgr, kSets * kTaps * 2);
    if (!setBlock) {
        logPtr(kDriverPath, 1943, nullptr);
        qimMemFree(memMgr, colBlock);
        return QIM_ERR_NULLPTR;
    }
    void *ringBlock = qimMemAlloc(memMgr, 6 * dstW * static_cast<int32_t>(sizeof(T)));
    if (!ringBlock) {
        logPtr(kDriverPath, 1945, nullptr);
        qimMemFree(memMgr, setBlock);
        qimMemFree(memMgr, colBlock);
        return QIM_ERR_NULLPTR;
    }
    float K[61];
    Job<T> job;
    job.src = src;
    job.dst = dst;
    for (int i = 0; i < kTaps; ++i) job.slot[i] = static_cast<T *>(ringBlock) + static_cast<ptrdiff_t>(i) * dstW;
    job.K = K;
    job.sets = static_cast<int16_t *>(setBlock);
    job.colTable = static_cast<uint16_t *>(colBlock);
    job.scaleX = static_cast<float>(src->w) / static_cast<float>(dst->w);
    job.scaleY = static_cast<float>(src->h) / static_cast<float>(dst->h);
    tables(K, static_cast<uint16_t *>(colBlock), static_cast<int16_t *>(setBlock), dstW, job.scaleX);

    int32_t row = start;
    edgeRows(job, &row, end, 1);
    interiorRows(job, &row, end);
    edgeRows(job, &row, end, 0);

    qimMemFree(memMgr, ringBlock);
    qimMemFree(memMgr, setBlock);
    qimMemFree(memMgr, colBlock);
    return QIM_OK;
}

}  // namespace

void buildKernel(float K[61]) {
    K[30] = 1.0f;
    for (int k = 1; k <= 30; ++k) {
        const double x = static_cast<double>(static_cast<float>(k) / 10.0f);
        const double px = kPi * x;
        const double l = ((3.0 * std::sin(px)) * std::sin(px / 3.0)) / ((x * kPi2) * x);
        K[30 + k] = K[30 - k] = static_cast<float>(l);
    }
}

void buildWeightSets(const float K[61], int16_t *sets) {
    for (int j = 0; j <= 10; ++j) {
        for (int k = 0; k <= 10; ++k) {
            const float v[kTaps] = {K[50 + j], K[40 + j], K[30 + j], K[30 + k], K[40 + k], K[50 + k]};
            const float f = ((((K[30 + j] + K[40 + j]) + K[50 + j]) + K[30 + k]) + K[40 + k]) + K[50 + k];
            int16_t *w = sets + kTaps * (11 * j + k);
            for (int m = 0; m < kTaps; ++m) {
                // Sets never reached by the mapping may have a sum near zero:
                // saturate rather than overflow the 16-bit weight.
                const float q = (v[m] / f) * 8192.0f;
                w[m] = static_cast<int16_t>(q >= 32767.0f ? 32767 : (q > -32768.0f ? static_cast<int32_t>(q) : -32768));
            }
        }
    }
}

void mapIndex(int32_t i, float scale, int32_t *j, int32_t *k, int32_t *u) {
    const float t = (static_cast<float>(i) + 0.5f) * scale - 0.5f;
    const int32_t uu = static_cast<int32_t>(t);
    const int32_t jj = static_cast<int32_t>(std::fabs(t - static_cast<float>(uu)) * 10.0f);
    const int32_t kk = static_cast<int32_t>(std::fabs(t - static_cast<float>(uu + 1)) * 10.0f);
    *u = uu;
    *j = jj > 10 ? 10 : jj;
    *k = kk > 10 ? 10 : kk;
}

void tables(float K[61], uint16_t *colTable, int16_t *sets, int32_t dstW, float scaleX) {
    buildKernel(K);
    for (int32_t x = 0; x < dstW; ++x) {
        int32_t j, k, u;
        mapIndex(x, scaleX, &j, &k, &u);
        colTable[3 * x] = static_cast<uint16_t>(j);
        colTable[3 * x + 1] = static_cast<uint16_t>(k);
        colTable[3 * x + 2] = static_cast<uint16_t>(u);
    }
    buildWeightSets(K, sets);
}

int32_t fixedValue(const int32_t s[6], const int16_t w[6], int code) {
    uint32_t acc = 0;
    for (int m = 0; m < kTaps; ++m) acc += static_cast<uint32_t>(static_cast<int32_t>(w[m])) * static_cast<uint32_t>(s[m]);
    int32_t lo, hi;
    codeRange(code, &lo, &hi);
    return q13(static_cast<int32_t>(acc), lo, hi);
}

Taps borderTaps(const float K[61], float t, int32_t n) {
    Taps r;
    const float top = static_cast<float>(n - 1);
    const float d = t < 0.0f ? 0.0f : (t > top ? top : t);
    r.c0 = static_cast<int32_t>(d);
    for (int m = 0; m < kTaps; ++m) {
        r.q[m] = clampInt(r.c0 - 2 + m, 0, n - 1);
        const int32_t idx = static_cast<int32_t>(std::fabs(d - static_cast<float>(r.q[m])) * 10.0f);
        r.w[m] = K[30 + (idx > 30 ? 30 : idx)];
    }
    return r;
}

int32_t floatValue(const Taps &taps, const float s[6], int code) {
    float num = 0.0f, den = 0.0f;
    for (int m = 0; m < kTaps; ++m) num += taps.w[m] * s[m];
    for (int m = 0; m < kTaps; ++m) den += taps.w[m];
    const float x = num / den;
    int32_t lo, hi;
    codeRange(code, &lo, &hi);
    // Saturate before converting (a zero sum of weights gives no number: lo).
    if (code == -2) {
        // Nearest integer, halves away from zero, mirrored for negatives.
        if (x >= 0.0f) {
            const float r = x + 0.5f;
            return r >= 32767.0f ? hi : static_cast<int32_t>(r);
        }
        if (x < 0.0f) {
            const float r = 0.5f - x;
            return r >= 32768.0f ? lo : -static_cast<int32_t>(r);
        }
        return 0;
    }
    const float r = x + 0.5f;
    if (!(r > 0.0f)) return lo;
    return r >= static_cast<float>(hi) ? hi : static_cast<int32_t>(r);
}

void outU8(const uint8_t *src, uint8_t *out, const uint16_t *colTable, const int16_t *sets, int32_t srcW,
           int32_t dstW, int32_t *column) {
    outRow(src, out, colTable, sets, srcW, dstW, column);
}
void outU16(const uint16_t *src, uint16_t *out, const uint16_t *colTable, const int16_t *sets, int32_t srcW,
            int32_t dstW, int32_t *column) {
    outRow(src, out, colTable, sets, srcW, dstW, column);
}
void outS16(const int16_t *src, int16_t *out, const uint16_t *colTable, const int16_t *sets, int32_t srcW,
            int32_t dstW, int32_t *column) {
    outRow(src, out, colTable, sets, srcW, dstW, column);
}
void vertU8(const uint8_t *const rows[6], const int16_t w[6], uint8_t *out, int32_t n) { vertRow(rows, w, out, n); }
void vertU16(const uint16_t *const rows[6], const int16_t w[6], uint16_t *out, int32_t n) {
    vertRow(rows, w, out, n);
}
void vertS16(const int16_t *const rows[6], const int16_t w[6], int16_t *out, int32_t n) { vertRow(rows, w, out, n); }

}  // namespace lanczos
}  // namespace qim

int32_t qimResizeLanczos3U8Rows(const ZImage *src, ZImage *dst, qimMemMgr *memMgr, int32_t start, int32_t end) {
    return qim::lanczos::driver<uint8_t>(src, dst, memMgr, start, end);
}
int32_t qimResizeLanczos3U16Rows(const ZImage *src, ZImage *dst, qimMemMgr *memMgr, int32_t start, int32_t end) {
    return qim::lanczos::driver<uint16_t>(src, dst, memMgr, start, end);
}
int32_t qimResizeLanczos3S16Rows(const ZImage *src, ZImage *dst, qimMemMgr *memMgr, int32_t start, int32_t end) {
    return qim::lanczos::driver<int16_t>(src, dst, memMgr, start, end);
}

int32_t qimResizeLanczos3Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end, qimMemMgr *memMgr) {
    using qim::lanczos::kEntryPath;
    int32_t r = qimImageCheck(src);
    if (r != QIM_OK) return qim::logRet(kEntryPath, 3458, r);
    r = qimImageCheck(dst);
    if (r != QIM_OK) return qim::logRet(kEntryPath, 3459, r);
    r = qimCheckRowRange(dst->h, start, end);
    if (r != QIM_OK) return qim::logRet(kEntryPath, 3460, r);
    if (src->fmt != dst->fmt) return QIM_ERR_PARAM;
    switch (src->fmt) {
    case QIM_FMT_GRAY:
        return qimResizeLanczos3U8Rows(src, dst, memMgr, start, end);
    case QIM_FMT_NV12:
    case QIM_FMT_NV21: {
        const int32_t y = qimResizeLanczos3U8Rows(src, dst, memMgr, start, end);
        // Chroma pairs are copied, never filtered: nearest by weight.
        ZImage srcUV, dstUV;
        if (qim::chromaPlaneView(src, QIM_FMT_UV, &srcUV) != QIM_OK ||
            qim::chromaPlaneView(dst, QIM_FMT_UV, &dstUV) != QIM_OK)
            return QIM_ERR_PARAM;
        const int32_t uv = qimResizeUVNearestByWeight(memMgr, &srcUV, &dstUV, start / 2, end / 2);
        return y != QIM_OK ? y : uv;
    }
    case QIM_FMT_S16:
        return qimResizeLanczos3S16Rows(src, dst, memMgr, start, end);
    case QIM_FMT_U16:
        return qimResizeLanczos3U16Rows(src, dst, memMgr, start, end);
    default:
        return QIM_ERR_PARAM;
    }
}

int32_t qimResizeLanczos3(const ZImage *src, ZImage *dst, qimMemMgr *memMgr) {
    using qim::lanczos::kEntryPath;
    int32_t r = qimImageCheck(src);
    if (r != QIM_OK) return qim::logRet(kEntryPath, 3505, r);
    r = qimImageCheck(dst);
    if (r != QIM_OK) return qim::logRet(kEntryPath, 3506, r);
    return qimResizeLanczos3Rows(src, dst, 0, dst->h, memMgr);
}
