// Arbitrary-scale bilinear members: 8-bit gray with a reusable context (V2
// keeps 16-bit horizontal sums and rounds once, V3 rounds both passes), and
// per-call tables for signed 32-bit and float gray, packed 8-bit and float
// RGB / RGBA, interleaved pairs and NV21. Every table follows the library's
// centred sample mapping; two cached row buffers filter each source row once
// per run of destination rows that need it.
#include <math.h>
#include <stddef.h>

#include <algorithm>
#include <type_traits>

#include "imgproc/qim_image.h"
#include "imgproc/qim_plane_view.h"
#include "imgproc/qim_resize_bilinear_V1.h"
#include "qimBase/qim_log.h"
#include "qimBase/qim_resize_kernels.h"
#include "qimBase/qim_resize_map.h"
#include "qimBase/qim_resize_rows.h"
#include "qimBase/qim_simd.h"
#include "zentu/qim_core.h"
#include "zentu/qim_resize_v1.h"

namespace {

// Resamples an image plane in two passes: a horizontal pass blends neighbouring samples of a
// source row into a row buffer, and a vertical pass blends two such buffers into a destination
// row. The image members check their records first, then reach either planeResize, which builds
// column tables and buffers for one call, or ctxResize, which takes them from a context. Both hand
// their two buffers and the numbers of the rows held there to qim::cacheRows. A context must come
// from its Init before resizing and go to its DeInit last; resizing changes its buffers, so
// concurrent calls need separate contexts.
constexpr const char *kLogPath = "././../../src/imgproc/qim_resize_bilinear_V1.cpp";

// Position t of destination index i, formed as the tap does.
inline float posOf(float scale, int32_t i) { return scale * (static_cast<float>(i) + 0.5f) - 0.5f; }

// ---- Horizontal passes (one source row; x0, x1 are element offsets) -------

// Gathers the samples of pixels j .. j + 7 at offsets x0 (x1) into C
// de-interleaved vectors.
template <int C>
struct Gather8 {
    uint8x8_t v[C];
    Gather8(const uint8_t *row, const uint16_t *x) {
        // Samples are first copied pixel by pixel into an interleaved scratch array, because the
        // offsets are arbitrary; the structured NEON load then splits them into one vector per
        // channel.
        uint8_t t[8 * C];
        // The offsets are already multiplied by C, so c is added directly: with C = 3, source
        // pixel 3 has offset 9 and supplies elements 9, 10 and 11.
        for (int k = 0; k < 8; ++k)
            for (int c = 0; c < C; ++c) t[C * k + c] = row[x[k] + c];
        if constexpr (C == 1) {
            v[0] = vld1_u8(t);
        } else if constexpr (C == 2) {
            const uint8x8x2_t d = vld2_u8(t);
            v[0] = d.val[0], v[1] = d.val[1];
        } else if constexpr (C == 3) {
            const uint8x8x3_t d = vld3_u8(t);
            v[0] = d.val[0], v[1] = d.val[1], v[2] = d.val[2];
        } else {
            const uint8x8x4_t d = vld4_u8(t);
            v[0] = d.val[0], v[1] = d.val[1], v[2] = d.val[2], v[3] = d.val[3];
        }
    }
};

// Inverse of the split in Gather8: interleaves the channel vectors again and writes 8 x C sums at
// o.
template <int C>
inline void storeSums(uint16_t *o, const uint16x8_t (&r)[C]) {
    if constexpr (C == 1) vst1q_u16(o, r[0]);
    if constexpr (C == 2) vst2q_u16(o, (uint16x8x2_t{{r[0], r[1]}}));
    if constexpr (C == 3) vst3q_u16(o, (uint16x8x3_t{{r[0], r[1], r[2]}}));
    if constexpr (C == 4) vst4q_u16(o, (uint16x8x4_t{{r[0], r[1], r[2], r[3]}}));
}

// ((1 << shift) - w) a + w b per channel, eight pixels a step; the sums stay
// below 2^16 for shift 8, so the 16-bit lanes hold them exactly.
template <int C>
void hRowU8(const uint8_t *row, uint16_t *out, int32_t n, const uint16_t *x0, const uint16_t *x1,
            const uint16_t *w, uint32_t shift) {
    const uint32_t one = 1u << shift;
    int32_t j = 0;
    // The vector loop has 256 built in as the sum of the two weights, so another shift sends the
    // whole row through the scalar loop below.
    if (shift == 8) {
        for (; j + 8 <= n; j += 8) {
            const Gather8<C> a(row, x0 + j), b(row, x1 + j);
            const uint16x8_t wb = vld1q_u16(w + j), wa = vsubq_u16(vdupq_n_u16(256), wb);
            uint16x8_t r[C];
            // With a = 100, b = 200 and w = 64 a lane holds 192 x 100 + 64 x 200 = 32000, which is
            // 125 scaled by 256; the fraction is kept for the vertical pass to round.
            for (int c = 0; c < C; ++c) r[c] = vmlaq_u16(vmulq_u16(wa, vmovl_u8(a.v[c])), wb, vmovl_u8(b.v[c]));
            storeSums<C>(out + C * j, r);
        }
    }
    // Takes the last n % 8 pixels after the vector loop, with the same integer result. The sum is
    // cut to 16 bits, which loses nothing up to shift 8; at shift 9 a sample of 255 would already
    // need 130560.
    for (; j < n; ++j) {
        const uint8_t *a = row + x0[j], *b = row + x1[j];
        const uint32_t wb = w[j], wa = one - wb;
        for (int c = 0; c < C; ++c) out[C * j + c] = static_cast<uint16_t>(wa * a[c] + wb * b[c]);
    }
}

// V3: the horizontal blend rounded to a byte.
void hRowV3(const uint8_t *row, uint8_t *out, int32_t n, const uint16_t *x0, const uint16_t *x1, const uint16_t *w) {
    int32_t j = 0;
    for (; j + 8 <= n; j += 8) {
        const Gather8<1> a(row, x0 + j), b(row, x1 + j);
        const uint16x8_t wb = vld1q_u16(w + j), wa = vsubq_u16(vdupq_n_u16(256), wb);
        // The rounding narrow adds 128 before shifting by 8, as the scalar tail does. For a = 100,
        // b = 201 and w = 64 the sum is 32064, and (32064 + 128) >> 8 gives 125.
        vst1_u8(out + j, vrshrn_n_u16(vmlaq_u16(vmulq_u16(wa, vmovl_u8(a.v[0])), wb, vmovl_u8(b.v[0])), 8));
    }
    for (; j < n; ++j)
        out[j] = static_cast<uint8_t>(((256u - w[j]) * row[x0[j]] + w[j] * row[x1[j]] + 128u) >> 8);
}

// Signed samples; the sums wrap like the 32-bit lanes they stand for.
void hRowS32(const int32_t *row, int32_t *out, int32_t n, const uint16_t *x0, const uint16_t *x1, const int32_t *w) {
    for (int32_t j = 0; j < n; ++j) {
        // Unsigned arithmetic makes a negative weight and an overflow well defined. With w = -96
        // and both offsets on the same sample a, the weights are 352 and -96, which still add up
        // to 256 a.
        const uint32_t wb = static_cast<uint32_t>(w[j]), wa = 256u - wb;
        out[j] = static_cast<int32_t>(wa * static_cast<uint32_t>(row[x0[j]]) + wb * static_cast<uint32_t>(row[x1[j]]));
    }
}

// Float: a + t (b - a) over the first 4 floor(n / 4) columns, (1 - t) a + t b
// over the rest; packed pixels form that tail in double from float parts.
template <int C>
inline void loadF32x4(const float *t, float32x4_t (&v)[C]) {
    // Splits 4 x C interleaved floats into one vector per channel; the branch is picked at compile
    // time, so t must hold exactly that many readable values.
    if constexpr (C == 1) v[0] = vld1q_f32(t);
    if constexpr (C == 2) {
        const float32x4x2_t d = vld2q_f32(t);
        v[0] = d.val[0], v[1] = d.val[1];
    }
    if constexpr (C == 3) {
        const float32x4x3_t d = vld3q_f32(t);
        v[0] = d.val[0], v[1] = d.val[1], v[2] = d.val[2];
    }
    if constexpr (C == 4) {
        const float32x4x4_t d = vld4q_f32(t);
        v[0] = d.val[0], v[1] = d.val[1], v[2] = d.val[2], v[3] = d.val[3];
    }
}

// Counterpart of loadF32x4: writes four pixels back in interleaved order.
template <int C>
inline void storeF32x4(float *o, const float32x4_t (&r)[C]) {
    if constexpr (C == 1) vst1q_f32(o, r[0]);
    if constexpr (C == 2) vst2q_f32(o, (float32x4x2_t{{r[0], r[1]}}));
    if constexpr (C == 3) vst3q_f32(o, (float32x4x3_t{{r[0], r[1], r[2]}}));
    if constexpr (C == 4) vst4q_f32(o, (float32x4x4_t{{r[0], r[1], r[2], r[3]}}));
}

// Float: a + t (b - a) over the first 4 floor(n / 4) columns, four pixels a
// step; (1 - t) a + t b over the rest, which packed pixels form in double
// from float parts.
template <int C, bool DoubleTail>
void hRowF32(const float *row, float *out, int32_t n, const uint16_t *x0, const uint16_t *x1, const float *w) {
    // The split point is part of the result, since the two formulas can round differently. A row
    // of 10 pixels uses the vector form for pixels 0 to 7 and the tail form for 8 and 9; moving
    // the split changes output bits.
    const int32_t head = n / 4 * 4;
    for (int32_t j = 0; j < head; j += 4) {
        float ta[4 * C], tb[4 * C];
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < C; ++c) ta[C * k + c] = row[x0[j + k] + c], tb[C * k + c] = row[x1[j + k] + c];
        float32x4_t a[C], b[C], r[C];
        loadF32x4<C>(ta, a);
        loadF32x4<C>(tb, b);
        const float32x4_t t = vld1q_f32(w + j);
        for (int c = 0; c < C; ++c) r[c] = vaddq_f32(a[c], vmulq_f32(t, vsubq_f32(b[c], a[c])));
        storeF32x4<C>(out + C * j, r);
    }
    for (int32_t j = head; j < n; ++j) {
        const float t = w[j];
        const float *a = row + x0[j], *b = row + x1[j];
        for (int c = 0; c < C; ++c) {
            // Here 1 - t and t x b are rounded to float first, while the product with a and the
            // sum are formed in double and rounded once at the end. Dropping or adding a cast
            // changes the last bits.
            if (DoubleTail)
                out[C * j + c] = static_cast<float>(static_cast<double>(1.0f - t) * static_cast<double>(a[c]) +
                                                    static_cast<double>(t * b[c]));
            else
                out[C * j + c] = (1.0f - t) * a[c] + t * b[c];
        }
    }
}

// ---- Vertical passes (n elements of a destination row) ---------------------

// V3: ((256 - w) a + w b + 128) >> 8 on bytes.
void vRowV3(const uint8_t *top, const uint8_t *bottom, uint8_t *out, int32_t n, uint32_t w) {
    // The weight must fit a byte: 256 would turn into 0 here, while the scalar tail would still
    // use 256.
    const uint8x8_t vw = vdup_n_u8(static_cast<uint8_t>(w));
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint8x8_t a = vld1_u8(top + i), b = vld1_u8(bottom + i);
        // a 256 - a w + b w stays in 0..65280: the 16-bit lanes never wrap.
        vst1_u8(out + i, vrshrn_n_u16(vmlal_u8(vmlsl_u8(vshll_n_u8(a, 8), a, vw), b, vw), 8));
    }
    // Same rounding as the vector loop, so the place where the tail begins does not show: top 10,
    // bottom 20 and w = 128 give (1280 + 2560 + 128) >> 8 = 15.
    for (; i < n; ++i) out[i] = static_cast<uint8_t>(((256u - w) * top[i] + w * bottom[i] + 128u) >> 8);
}

// (256 H0 + w (H1 - H0) + 32768) >> 16, wrapping 32-bit sums, flooring shift.
void vRowS32(const int32_t *top, const int32_t *bottom, int32_t *out, int32_t n, uint32_t w) {
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const uint32x4_t a = vreinterpretq_u32_s32(vld1q_s32(top + i));
        const uint32x4_t b = vreinterpretq_u32_s32(vld1q_s32(bottom + i));
        // Shifting a left by 8 and adding w (b - a) equals (256 - w) a + w b with a single
        // multiplication; a negative difference wraps and comes out right modulo 2^32.
        uint32x4_t acc = qim::mlaN32(vshlq_n_u32(a, 8), vsubq_u32(b, a), w);
        // Half of 65536, for rounding: the inputs carry 8 fraction bits from the horizontal pass
        // and this pass adds 8 more. A flat area of 100 arrives as 25600, becomes 6553600 and
        // leaves as 100.
        acc = vaddq_u32(acc, vdupq_n_u32(32768u));
        vst1q_s32(out + i, vshrq_n_s32(vreinterpretq_s32_u32(acc), 16));
    }
    for (; i < n; ++i) {
        const uint32_t a = static_cast<uint32_t>(top[i]), b = static_cast<uint32_t>(bottom[i]);
        // The cast binds before the shift, so the shift works on a signed value and negative
        // results keep their sign. A blended value has to lie in -32768..32767 to survive, because
        // it is held times 65536.
        out[i] = static_cast<int32_t>((a << 8) + w * (b - a) + 32768u) >> 16;
    }
}

// (1 - u) H0 + u H1 over the first 4 floor(n / 4) floats, H0 + u (H1 - H0)
// over the rest.
void vRowF32(const float *top, const float *bottom, float *out, int32_t n, float u) {
    // The forms are the other way round from hRowF32: the two-product form runs in the vectors and
    // the difference form in the tail. n counts floats, not pixels, so five RGB pixels give 12
    // vector elements and 3 tail elements.
    const float32x4_t vu = vdupq_n_f32(u), vv = vdupq_n_f32(1.0f - u);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
        vst1q_f32(out + i, vaddq_f32(vmulq_f32(vv, vld1q_f32(top + i)), vmulq_f32(vu, vld1q_f32(bottom + i))));
    for (; i < n; ++i) out[i] = top[i] + u * (bottom[i] - top[i]);
}

// ---- Per-call plane resize -------------------------------------------------

template <typename T>
struct Sample;
// W is the type of a column weight and B the element type of the cached row buffers; planeResize
// sizes its allocations from both.
template <>
struct Sample<uint8_t> {
    using W = uint16_t;  // weight 0..255
    using B = uint16_t;  // horizontal sums
};
// Weights are signed because a position left of the first sample centre yields a negative
// fraction.
template <>
struct Sample<int32_t> {
    using W = int32_t;
    using B = int32_t;
};
template <>
struct Sample<float> {
    using W = float;
    using B = float;
};

// Picks the horizontal kernel for the element type. Byte rows use shift 8 to match the 256-step
// weights of planeResize, and C >= 3 selects the double tail. The int32_t kernel has no channel
// loop, so that type works with C = 1.
template <typename T, int C>
void hRow(const T *row, typename Sample<T>::B *out, int32_t n, const uint16_t *x0, const uint16_t *x1,
          const typename Sample<T>::W *w) {
    if constexpr (sizeof(T) == 1)
        hRowU8<C>(row, out, n, x0, x1, w, 8);
    else if constexpr (std::is_same<T, int32_t>::value)
        hRowS32(row, out, n, x0, x1, w);
    else
        hRowF32<C, (C >= 3)>(row, out, n, x0, x1, w);
}

// Rows [start, end) of a plane of C-element pixels (pitches in elements);
// Pairs makes the rows two a step.
template <typename T, int C, bool Pairs>
int32_t planeResize(T *dst, const T *src, int32_t srcW, int32_t srcH, ptrdiff_t ss, int32_t dstW, int32_t dstH,
                    ptrdiff_t ds, uint32_t start, uint32_t end) {
    using W = typename Sample<T>::W;
    using B = typename Sample<T>::B;
    // An empty band succeeds before anything is allocated or read.
    if (start >= end) return QIM_OK;
    const size_t n = static_cast<size_t>(dstW);
    // One block holds three arrays of dstW entries, the weights first and the two offset arrays
    // behind them. The weight type is at least as strictly aligned as uint16_t, so this order
    // keeps them all aligned. For 100 float columns it takes 800 bytes.
    void *tables = qimMalloc(static_cast<int32_t>(n * (sizeof(W) + 2 * sizeof(uint16_t))));
    if (!tables) return QIM_ERR_NULLPTR;
    B *bufs = static_cast<B *>(qimMalloc(static_cast<int32_t>(2 * C * n * sizeof(B))));
    // The first block must be released here, since this return skips the common cleanup at the
    // end.
    if (!bufs) {
        qimFree(tables);
        return QIM_ERR_NULLPTR;
    }
    W *w = static_cast<W *>(tables);
    uint16_t *x0 = reinterpret_cast<uint16_t *>(w + n), *x1 = x0 + n;
    const float scaleX = static_cast<float>(srcW) / static_cast<float>(dstW);
    for (int32_t j = 0; j < dstW; ++j) {
        // Halfway example: 4 source and 8 destination columns give a scale of 0.5, so column 3
        // sits at 0.5 x 3.5 - 0.5 = 1.25, between samples 1 and 2, with weight 64 of 256 or 0.25
        // in float.
        const qim::BilinearTap tap = qim::bilinearTap(scaleX, j, srcW, 256.0f);
        // Offsets are stored in elements and cut to 16 bits, so C x (srcW - 1) must not exceed
        // 65535. pairFits ensures this for the image members; direct callers of the plane kernels
        // have to keep to it themselves.
        x0[j] = static_cast<uint16_t>(C * tap.i0);
        x1[j] = static_cast<uint16_t>(C * tap.i1);
        // Bytes take the weight of the tap as it is, while the other types recompute the fraction
        // from the position. In the 4 to 8 example column 0 lies at -0.25: int32_t stores -64 and
        // float stores 0.25, which makes no difference when both offsets name the same sample.
        if constexpr (sizeof(T) == 1)
            w[j] = static_cast<uint16_t>(tap.w);
        else if constexpr (std::is_same<T, int32_t>::value)  // signed: no effect where i0 = i1
            w[j] = static_cast<int32_t>((posOf(scaleX, j) - static_cast<float>(tap.i0)) * 256.0f);
        else
            w[j] = fabsf(posOf(scaleX, j) - static_cast<float>(tap.i0));
    }
    const float scaleY = static_cast<float>(srcH) / static_cast<float>(dstH);
    B *top = bufs, *bottom = bufs + C * n;
    // No source row is numbered -1, so the first destination row finds nothing cached.
    int32_t last0 = -1, last1 = -1;
    // Turns source row r into a filtered buffer; r counts from row 0 of the plane, so src must
    // point there even for a band that starts lower down.
    auto filter = [&](int32_t r, B *buf) { hRow<T, C>(src + r * ss, buf, dstW, x0, x1, w); };
    auto row = [&](int32_t i) {
        const qim::BilinearTap ty = qim::bilinearTap(scaleY, i, srcH, 256.0f);
        // The buffers and their row numbers go in together and must stay in step: top has to hold
        // row i0 and bottom row i1 before the vertical pass reads them. bufs is kept apart for the
        // final release.
        qim::cacheRows(top, bottom, last0, last1, ty.i0, ty.i1, filter);
        T *o = dst + i * ds;
        // The vertical pass treats a row as a flat run of elements, so the channel count matters
        // here and nowhere else below.
        const int32_t count = C * dstW;
        if constexpr (sizeof(T) == 1)
            qimResizeBilinearVRowQ8(top, bottom, o, static_cast<uint32_t>(count), static_cast<uint32_t>(ty.w));
        else if constexpr (std::is_same<T, int32_t>::value)
            vRowS32(top, bottom, o, count, static_cast<uint32_t>(ty.w));
        else
            vRowF32(top, bottom, o, count, fabsf(posOf(scaleY, i) - static_cast<float>(ty.i0)));
    };
    // Both branches run the same row function; Pairs changes just how the band is walked.
    if (Pairs)
        qim::forRowPairs(static_cast<int32_t>(start), static_cast<int32_t>(end), row);
    else
        for (uint32_t i = start; i < end; ++i) row(static_cast<int32_t>(i));
    qimFree(bufs);
    qimFree(tables);
    return QIM_OK;
}

// ---- Record checks ---------------------------------------------------------

inline bool hasPlane0(const ZImage *z) { return z && z->data[0]; }

inline bool sized(const ZImage &z) { return z.w >= 1 && z.h >= 1 && z.w <= QIM_MAX_DIM && z.h <= QIM_MAX_DIM; }

// The row pitch, in whole elements of T, holds C x w elements, and the
// plane starts and steps on whole elements.
template <typename T>
bool pitchHolds(const ZImage &z, int C) {
    return z.stride[0] / static_cast<int32_t>(sizeof(T)) >= static_cast<int64_t>(C) * z.w &&
           qim::planeAligned(z, 0, static_cast<int32_t>(sizeof(T)));
}

// Sizes, pitches and the 16-bit column offsets of a one-plane pair.
template <typename T, int C>
bool pairFits(const ZImage &s, const ZImage &d) {
    // Sizes come first so the later terms work on positive widths. The offset limit concerns the
    // source alone, as the tables index source samples: RGB allows 3 x 21845 = 65535, a width of
    // 21846.
    return sized(s) && sized(d) && pitchHolds<T>(s, C) && pitchHolds<T>(d, C) &&
           static_cast<int64_t>(C) * (s.w - 1) <= 0xFFFF;
}

// Bands arrive as signed numbers cast to unsigned. A start of -1 becomes a huge value and makes an
// empty band with an ordinary end, which passes; an end of -1 with start 0 becomes larger than h
// and is refused. h must already be known to be positive.
inline bool bandFits(uint32_t start, uint32_t end, int32_t h) {
    return start >= end || end <= static_cast<uint32_t>(h);
}

template <typename T>
T *plane(const ZImage &z) {
    return reinterpret_cast<T *>(z.data[0]);
}

template <typename T>
ptrdiff_t pitch(const ZImage &z) {
    return z.stride[0] / static_cast<int32_t>(sizeof(T));
}

template <typename T, int C, bool Pairs>
int32_t resizeRecord(const ZImage &s, ZImage &d, uint32_t start, uint32_t end) {
    // The size check runs before the band check, which relies on a positive height. Both records
    // must be non-null by now; resizeMember and the pair member test that first.
    if (!pairFits<T, C>(s, d) || !bandFits(start, end, d.h)) return QIM_ERR_PARAM;
    return planeResize<T, C, Pairs>(plane<T>(d), plane<T>(s), s.w, s.h, pitch<T>(s), d.w, d.h, pitch<T>(d), start,
                                    end);
}

template <typename T, int C, bool Pairs>
int32_t resizeMember(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    if (!hasPlane0(src) || !hasPlane0(dst)) return QIM_ERR_PARAM;
    return resizeRecord<T, C, Pairs>(*src, *dst, static_cast<uint32_t>(start), static_cast<uint32_t>(end));
}

// NV21 pairs: the planes and parities in the documented order, then the
// sizes and pitches of both planes of both images and the band. The chroma
// planes come back as views with their own pitches.
int32_t checkNV21(const ZImage *s, const ZImage *d, int elemBytes, uint32_t start, uint32_t end, ZImage *sc,
                  ZImage *dc) {
    if (!hasPlane0(s) || !s->data[1] || !hasPlane0(d)) return QIM_ERR_PARAM;
    // Or-ing the four sizes leaves the low bit set if one of them is odd, so a single test covers
    // both images.
    if ((s->w | s->h | d->w | d->h) & 1) return QIM_ERR_PARAM;
    if (!d->data[1]) return QIM_ERR_PARAM;
    // The views are made after the null checks on both chroma planes and before the fit test,
    // which needs their sizes and pitches.
    qim::chromaPlaneView(s, QIM_FMT_UV, sc);
    qim::chromaPlaneView(d, QIM_FMT_UV, dc);
    // Luma is checked with one element a pixel and chroma with two, since a chroma width counts
    // pairs. An elemBytes other than 1 means float.
    const bool fits = elemBytes == 1 ? pairFits<uint8_t, 1>(*s, *d) && pairFits<uint8_t, 2>(*sc, *dc)
                                     : pairFits<float, 1>(*s, *d) && pairFits<float, 2>(*sc, *dc);
    // The band is given in luma rows and compared with the luma height; the callers halve it for
    // chroma.
    return fits && bandFits(start, end, d->h) ? QIM_OK : QIM_ERR_PARAM;
}

// End of a band of the float pair members, which work on groups of four
// rows: rounded down like the start, so that bands tile, except that a band
// ending at the last row ends there (a height that is not a multiple of four
// keeps its last rows).
inline uint32_t fourRowBandEnd(int32_t end, const ZImage *dst) {
    const uint32_t e = static_cast<uint32_t>(end);
    return dst && e == static_cast<uint32_t>(dst->h) ? e : e & ~3u;
}

// ---- 8-bit gray context ----------------------------------------------------

// The context's width: its first row buffer follows dstW table entries.
inline int32_t ctxWidth(const qimResizeu8BilinearCtx *ctx) {
    // The width is not stored but recovered from the memory layout. Taking the lower of the two
    // pointers gives the same answer whichever buffer is currently row0, so the table must be
    // non-null and the layout unchanged.
    return static_cast<int32_t>(std::min(ctx->row0, ctx->row1) - ctx->table);
}

template <bool V3>
int32_t ctxResize(qimResizeu8BilinearCtx *ctx, const uint8_t *srcPlane, int32_t srcH, int32_t srcStride,
                  uint8_t *dstRow, int32_t dstW, int32_t dstH, int32_t dstStride, uint32_t start, uint32_t end,
                  int line) {
    if (!ctx || !ctx->table) {
        qim::logPtr(kLogPath, line, nullptr);
        return QIM_ERR_NULLPTR;
    }
    const int32_t n = ctxWidth(ctx);
    if (!srcPlane || !dstRow || srcH < 1 || dstH < 1 || dstW != n || dstStride < dstW || srcStride < 1)
        return QIM_ERR_PARAM;
    if (start >= end) return QIM_OK;
    if (end > static_cast<uint32_t>(dstH)) return QIM_ERR_PARAM;
    const uint16_t *x0 = qim::xtX0(ctx->table, n), *x1 = qim::xtX1(ctx->table, n), *w = qim::xtWeight(ctx->table, n);
    const float scaleY = static_cast<float>(srcH) / static_cast<float>(dstH);
    // The context knows no source width: the vector pass reads no further
    // than the last column the table names.
    const qim::GatherShape shape = V3 ? qim::GatherShape() : qim::gatherShape(x0, x1, n, x1[n - 1] + 1);
    auto filter = [&](int32_t r, uint16_t *buf) {
        const uint8_t *row = srcPlane + static_cast<ptrdiff_t>(r) * srcStride;
        if (V3)
            hRowV3(row, reinterpret_cast<uint8_t *>(buf), n, x0, x1, w);
        else
            qimResizeBilinearHRowQ8(row, buf, n, x0, x1, w, shape);
    };
    for (uint32_t i = start; i < end; ++i) {
        const qim::BilinearTap ty = qim::bilinearTap(scaleY, static_cast<int32_t>(i), srcH, 256.0f);
        qim::cacheRows(ctx->row0, ctx->row1, ctx->lastY0, ctx->lastY1, ty.i0, ty.i1, filter);
        uint8_t *o = dstRow + static_cast<ptrdiff_t>(i - start) * dstStride;
        if (V3)
            vRowV3(reinterpret_cast<const uint8_t *>(ctx->row0), reinterpret_cast<const uint8_t *>(ctx->row1), o, n,
                   static_cast<uint32_t>(ty.w));
        else  // the rounded blend of the typed resizer: the same formula on sums of at most 65280
            qimResizeTypedVRowU8(ctx->row0, ctx->row1, o, static_cast<uint32_t>(n), ty.w);
    }
    return QIM_OK;
}

// A gray record the context kernels can read and write.
bool grayFits(const ZImage &s, const ZImage &d) {
    // Pitches are compared in bytes, which equal pixels for 8-bit gray. The 16-bit offset limit is
    // not tested here because Init enforces it.
    return sized(s) && sized(d) && s.stride[0] >= s.w && d.stride[0] >= d.w;
}

}  // namespace

// ---- Horizontal passes -----------------------------------------------------

void qimResizeUVu8BilinearHRow(const uint8_t *row, uint16_t *out, int32_t dstW, const uint16_t *x0,
                               const uint16_t *x1, const uint16_t *w, uint32_t shift) {
    // The shift is passed on unchanged; 8 gets the vector path, other values the scalar one.
    hRowU8<2>(row, out, dstW, x0, x1, w, shift);
}

void qimResizeRGBu8BilinearHRow(const uint8_t *row, uint16_t *out, int32_t dstW, const uint16_t *x0,
                                const uint16_t *x1, const uint16_t *w, uint32_t shift) {
    hRowU8<3>(row, out, dstW, x0, x1, w, shift);
}

void qimResizeRGBAu8BilinearHRow(const uint8_t *row, uint16_t *out, int32_t dstW, const uint16_t *x0,
                                 const uint16_t *x1, const uint16_t *w, uint32_t shift) {
    hRowU8<4>(row, out, dstW, x0, x1, w, shift);
}

void qimResizeRGBF32BilinearHRow(const float *row, float *out, int32_t dstW, const uint16_t *x0, const uint16_t *x1,
                                 const float *w) {
    hRowF32<3, true>(row, out, dstW, x0, x1, w);
}

void qimResizeRGBAF32BilinearHRow(const float *row, float *out, int32_t dstW, const uint16_t *x0,
                                  const uint16_t *x1, const float *w) {
    hRowF32<4, true>(row, out, dstW, x0, x1, w);
}

// ---- Plane kernels ---------------------------------------------------------

int32_t qimResizeF32BilinearPlane(float *dst, const float *src, int32_t srcW, int32_t srcH, int32_t srcStride,
                                  int32_t dstW, int32_t dstH, int32_t dstStride, uint32_t start, uint32_t end) {
    return planeResize<float, 1, false>(dst, src, srcW, srcH, srcStride, dstW, dstH, dstStride, start, end);
}

int32_t qimResizeUVu8BilinearPlane(uint8_t *dst, const uint8_t *src, int32_t srcPairs, int32_t srcRows,
                                   int32_t srcStride, int32_t dstPairs, int32_t dstRows, int32_t dstStride,
                                   uint32_t start, uint32_t end) {
    // Widths count pairs while pitches count bytes, so a tightly packed row of 100 pairs has a
    // pitch of 200.
    return planeResize<uint8_t, 2, false>(dst, src, srcPairs, srcRows, srcStride, dstPairs, dstRows, dstStride, start,
                                          end);
}

int32_t qimResizeUVF32BilinearPlane(float *dst, const float *src, int32_t srcPairs, int32_t srcRows,
                                    int32_t srcStride, int32_t dstPairs, int32_t dstRows, int32_t dstStride,
                                    uint32_t start, uint32_t end) {
    return planeResize<float, 2, true>(dst, src, srcPairs, srcRows, srcStride, dstPairs, dstRows, dstStride, start,
                                       end);
}

// ---- 8-bit gray context ----------------------------------------------------

qimResizeu8BilinearCtx *qimResizeu8BilinearInit(int32_t srcW, int32_t dstW) {
    auto *ctx = static_cast<qimResizeu8BilinearCtx *>(qimMalloc(sizeof(qimResizeu8BilinearCtx)));
    if (!ctx) return nullptr;
    // Column offsets are 16-bit: wider sources get no table.
    ctx->table = srcW <= 0x10000 ? qimResizeBilinearXTable(nullptr, srcW, dstW) : nullptr;
    // Marks both buffers as empty before the first resize.
    ctx->lastY0 = ctx->lastY1 = -1;
    ctx->row0 = ctx->table ? qim::xtRow0(ctx->table, dstW) : nullptr;
    ctx->row1 = ctx->table ? qim::xtRow1(ctx->table, dstW) : nullptr;
    // A context without a table is still returned: resizing with it fails with QIM_ERR_NULLPTR,
    // and the caller still has to pass it to DeInit.
    return ctx;
}

int32_t qimResizeu8BilinearV2(qimResizeu8BilinearCtx *ctx, const uint8_t *srcPlane, int32_t, int32_t srcH,
                              int32_t srcStride, uint8_t *dstRow, int32_t dstW, int32_t dstH, int32_t dstStride,
                              uint32_t start, uint32_t end) {
    // The source width is not used, as the columns come from the table. The last argument is what
    // gets logged with kLogPath when the context has no table.
    return ctxResize<false>(ctx, srcPlane, srcH, srcStride, dstRow, dstW, dstH, dstStride, start, end, 2703);
}

int32_t qimResizeu8BilinearV3(qimResizeu8BilinearCtx *ctx, const uint8_t *srcPlane, int32_t, int32_t srcH,
                              int32_t srcStride, uint8_t *dstRow, int32_t dstW, int32_t dstH, int32_t dstStride,
                              uint32_t start, uint32_t end) {
    return ctxResize<true>(ctx, srcPlane, srcH, srcStride, dstRow, dstW, dstH, dstStride, start, end, 2766);
}

int32_t qimResizeu8BilinearV1(qimResizeu8BilinearCtx *ctx, const ZImage *src, ZImage *dst, int32_t start,
                              int32_t end) {
    // A null context is a parameter error here, whereas one without a table goes on to ctxResize
    // and returns QIM_ERR_NULLPTR.
    if (!ctx || !hasPlane0(src) || !hasPlane0(dst)) return QIM_ERR_PARAM;
    if (ctx->table) {
        // The records must fit the context: its last column reads inside
        // the source row.
        const int32_t n = ctxWidth(ctx);
        // Source positions grow with the column, so the last right-hand offset is the largest and
        // testing it covers the whole row.
        if (!grayFits(*src, *dst) || qim::xtX1(ctx->table, n)[n - 1] >= src->w) return QIM_ERR_PARAM;
    }
    const uint32_t s = static_cast<uint32_t>(start), e = static_cast<uint32_t>(end);
    uint8_t *row = dst->data[0];
    // V2 expects the address of the first row of the band: start 10 with a pitch of 64 moves it by
    // 640 bytes. For an empty band or a start beyond the image the pointer stays put, and
    // ctxResize returns before writing.
    if (s < e && s < static_cast<uint32_t>(dst->h)) row += static_cast<ptrdiff_t>(s) * dst->stride[0];
    return qimResizeu8BilinearV2(ctx, src->data[0], src->w, src->h, src->stride[0], row, dst->w, dst->h,
                                 dst->stride[0], s, e);
}

int32_t qimResizeu8BilinearDeInit(qimResizeu8BilinearCtx *ctx) {
    if (!ctx) {
        qim::logPtr(kLogPath, 6681, nullptr);
        return QIM_ERR_NULLPTR;
    }
    // The table goes first because its pointer lives in the context. The row buffers lie in the
    // same block and need no release of their own.
    qimFree(ctx->table);
    qimFree(ctx);
    return QIM_OK;
}

int32_t qimResizeu8Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    if (!hasPlane0(src) || !hasPlane0(dst)) return QIM_ERR_PARAM;
    // Checked before Init, which sizes the table from these widths.
    if (!grayFits(*src, *dst)) return QIM_ERR_PARAM;
    qimResizeu8BilinearCtx *ctx = qimResizeu8BilinearInit(src->w, dst->w);
    if (!ctx) {
        qim::logPtr(kLogPath, 6699, nullptr);
        return QIM_ERR_NULLPTR;
    }
    // The result is held so that the context is released on failure too. A missing table surfaces
    // here as QIM_ERR_NULLPTR.
    const int32_t r = qimResizeu8BilinearV1(ctx, src, dst, start, end);
    qimResizeu8BilinearDeInit(ctx);
    return r;
}

// ---- Per-call members ------------------------------------------------------

int32_t qimResizeS32Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return resizeMember<int32_t, 1, false>(src, dst, start, end);
}

int32_t qimResizeF32Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return resizeMember<float, 1, false>(src, dst, start, end);
}

int32_t qimResizeRGBu8Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return resizeMember<uint8_t, 3, true>(src, dst, start, end);
}

int32_t qimResizeRGBAu8Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return resizeMember<uint8_t, 4, true>(src, dst, start, end);
}

int32_t qimResizeRGBF32Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return resizeMember<float, 3, true>(src, dst, start, end);
}

int32_t qimResizeRGBAF32Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return resizeMember<float, 4, true>(src, dst, start, end);
}

int32_t qimResizeUVu8Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return resizeMember<uint8_t, 2, false>(src, dst, start, end);
}

int32_t qimResizeUVF32Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    if (!hasPlane0(src) || !dst) return QIM_ERR_PARAM;
    if ((src->w | src->h | dst->w | dst->h) & 1) return QIM_ERR_PARAM;
    if (!dst->data[0]) return QIM_ERR_PARAM;
    const uint32_t s = static_cast<uint32_t>(start) & ~3u, e = fourRowBandEnd(end, dst);
    return resizeRecord<float, 2, true>(*src, *dst, s, e);
}

int32_t qimResizeNV21u8Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    ZImage sc, dc;
    const uint32_t s = static_cast<uint32_t>(start), e = static_cast<uint32_t>(end);
    const int32_t r = checkNV21(src, dst, 1, s, e, &sc, &dc);
    if (r != QIM_OK) return r;
    // Luma is rounded down to even rows so that it matches the halved chroma band: 3..7 gives luma
    // rows 2..6 and chroma rows 1..3. Chroma is still processed when luma fails.
    const int32_t y = qimResizeu8Bilinear(src, dst, start & ~1, end & ~1);
    const int32_t c = qimResizeUVu8BilinearPlane(dc.data[0], sc.data[0], sc.w, sc.h, sc.stride[0], dc.w, dc.h,
                                                 dc.stride[0], s / 2, e / 2);
    // A chroma plane left unwritten is a failure too.
    return y != QIM_OK ? y : c;
}

int32_t qimResizeNV21F32Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    ZImage sc, dc;
    const uint32_t s = static_cast<uint32_t>(start) & ~3u, e = fourRowBandEnd(end, dst);
    const int32_t r = checkNV21(src, dst, 4, s, e, &sc, &dc);
    if (r != QIM_OK) return r;
    const int32_t y = qimResizeF32BilinearPlane(plane<float>(*dst), plane<float>(*src), src->w, src->h,
                                                static_cast<int32_t>(pitch<float>(*src)), dst->w, dst->h,
                                                static_cast<int32_t>(pitch<float>(*dst)), s, e);
    const int32_t c = qimResizeUVF32BilinearPlane(plane<float>(dc), plane<float>(sc), sc.w, sc.h,
                                                  static_cast<int32_t>(pitch<float>(sc)), dc.w, dc.h,
                                                  static_cast<int32_t>(pitch<float>(dc)), s / 2, e / 2);
    return y != QIM_OK ? y : c;
}
