// Building blocks of the box-sum accumulators (internal): the walk over one
// extended row (left pad, the row in vector blocks, scalar tail, right pad)
// and the in-register prefix sums the vector blocks use. Every box filter of
// the library fills its accumulator through these, whatever its sample and
// entry types.
#ifndef ZENTU_QIM_BOXSUM_ACCUM_H
#define ZENTU_QIM_BOXSUM_ACCUM_H

#include <stdint.h>

#include "qim_simd.h"
#include "zentu/qim_boxblur.h"

namespace qim {
namespace boxsum {

// A[k] += s + (k + 1) * c for k = 0..n-1 (a run of one repeated value c
// after the running sum s); returns the running sum after the run.
inline uint32_t addConstantRun(uint32_t *a, int32_t n, uint32_t c, uint32_t s) {
    int32_t k = 0;
    if (n >= 4) {
        const uint32_t ramp[4] = {1, 2, 3, 4};
        uint32x4_t v = vmlaq_n_u32(vdupq_n_u32(s), vld1q_u32(ramp), c);
        const uint32x4_t step = vdupq_n_u32(4 * c);
        for (; k + 4 <= n; k += 4) {
            vst1q_u32(a + k, vaddq_u32(vld1q_u32(a + k), v));
            v = vaddq_u32(v, step);
        }
        s += static_cast<uint32_t>(k) * c;
    }
    for (; k < n; ++k) {
        s += c;
        a[k] += s;
    }
    return s;
}

// The r pad values value(first), value(first + step), ... added after the
// running sum s; returns the running sum after them. Entries wrap for the
// integer types; floats are summed one after another.
template <typename Acc, typename Value>
inline Acc addPad(Acc *a, int32_t r, int32_t first, int32_t step, Value value, Acc s) {
    if constexpr (sizeof(Acc) == 4 && static_cast<Acc>(-1) > 0) {
        if (step == 0) return addConstantRun(a, r, value(first), s);
    }
    for (int32_t k = 0; k < r; ++k) {
        s += value(first + k * step);
        a[k] += s;
    }
    return s;
}

// One extended row of w samples (sample j is value(j)) with radius r and a
// border mode: A[0] := 0, then A[k + 1] += e[0] + ... + e[k] for
// k = 0..w+2r-1. Mirror pads are p[r], ..., p[1] and p[w-2], ..., p[w-1-r]
// (w > r is the caller's); replicate pads repeat p[0] and p[w-1].
// body(a, s) adds the vector blocks from column 0 on (a[j] for sample j),
// updates the running sum s and returns the first column it left undone.
template <typename Acc, typename Value, typename Body>
inline void accumulateRow(Acc *A, int32_t w, int32_t r, int32_t border, Value value, Body body) {
    A[0] = 0;
    Acc *a = A + 1;
    const bool mirror = border == QIM_BORDER_MIRROR;
    Acc s = addPad(a, r, mirror ? r : 0, mirror ? -1 : 0, value, Acc(0));
    a += r;
    int32_t j = body(a, s);
    for (; j < w; ++j) {
        s += value(j);
        a[j] += s;
    }
    addPad(a + w, r, mirror ? w - 2 : w - 1, mirror ? -1 : 0, value, s);
}

// Inclusive prefix sums of 8 lanes (lane i holds v[0] + ... + v[i]); exact
// modulo 2^16.
inline uint16x8_t prefix8(uint16x8_t v) {
    const uint16x8_t z = vdupq_n_u16(0);
    v = vaddq_u16(v, vextq_u16(z, v, 7));
    v = vaddq_u16(v, vextq_u16(z, v, 6));
    return vaddq_u16(v, vextq_u16(z, v, 4));
}

inline uint32x4_t prefix4(uint32x4_t v) {
    const uint32x4_t z = vdupq_n_u32(0);
    v = vaddq_u32(v, vextq_u32(z, v, 3));
    return vaddq_u32(v, vextq_u32(z, v, 2));
}

// a[j] += s + e[0] + ... + e[j] for 8 values whose in-register prefix sums
// are lo (lanes 0..3) and hi (lanes 4..7, already including lo's total);
// returns the new running sum.
inline uint32x4_t accumulate8(uint32_t *a, uint32x4_t s, uint32x4_t lo, uint32x4_t hi) {
    lo = vaddq_u32(lo, s);
    hi = vaddq_u32(hi, s);
    vst1q_u32(a, vaddq_u32(vld1q_u32(a), lo));
    vst1q_u32(a + 4, vaddq_u32(vld1q_u32(a + 4), hi));
    return vdupq_laneq_u32(hi, 3);
}

// Prefix sums of 8 values given in 16-bit lanes whose partial sums stay
// within 16 bits (bytes, or differences of bytes read as signed).
template <bool Signed>
inline uint32x4_t accumulate8x16(uint32_t *a, uint32x4_t s, uint16x8_t v) {
    const uint16x8_t p = prefix8(v);
    uint32x4_t lo, hi;
    if (Signed) {
        lo = vreinterpretq_u32_s32(vmovl_s16(vreinterpret_s16_u16(vget_low_u16(p))));
        hi = vreinterpretq_u32_s32(vmovl_s16(vreinterpret_s16_u16(vget_high_u16(p))));
    } else {
        lo = vmovl_u16(vget_low_u16(p));
        hi = vmovl_u16(vget_high_u16(p));
    }
    return accumulate8(a, s, lo, hi);
}

// Prefix sums of 8 values in two 32-bit vectors.
inline uint32x4_t accumulate8x32(uint32_t *a, uint32x4_t s, uint32x4_t lo, uint32x4_t hi) {
    lo = prefix4(lo);
    hi = vaddq_u32(prefix4(hi), vdupq_laneq_u32(lo, 3));
    return accumulate8(a, s, lo, hi);
}

// Body for 32-bit entries: blocks of 8 samples, block(a, s, j) adding
// samples j..j+7 after the running sum held in every lane of s.
template <typename Block>
inline int32_t blocks8(uint32_t *a, uint32_t &s, int32_t w, Block block) {
    int32_t j = 0;
    if (w >= 8) {
        uint32x4_t sv = vdupq_n_u32(s);
        for (; j + 8 <= w; j += 8) sv = block(a + j, sv, j);
        s = vgetq_lane_u32(sv, 0);
    }
    return j;
}

// Wrapping 32-bit difference A[x + d] - A[x].
inline int32_t boxSum(const int32_t *A, int32_t x, int32_t d) {
    return static_cast<int32_t>(static_cast<uint32_t>(A[x + d]) - static_cast<uint32_t>(A[x]));
}

// (S * m + 2^30) >> 31 with a 64-bit product; the vector form is the
// rounding doubling high half of S * m, which is the same number.
inline int64_t scaled(int64_t S, uint32_t m) { return (S * static_cast<int64_t>(m) + (int64_t(1) << 30)) >> 31; }

inline int32x4_t sums4(const int32_t *A, int32_t x, int32_t d) {
    return vsubq_s32(vld1q_s32(A + x + d), vld1q_s32(A + x));
}

inline int32x4_t scaled4(const int32_t *A, int32_t x, int32_t d, int32x4_t m) {
    return vqrdmulhq_s32(sums4(A, x, d), m);
}

// Calls put(x, lo, hi) with scaled() of columns x..x+3 and x+4..x+7 for
// every block of 8 columns and returns the first column left. m = 2^31 (a
// window of one sample) is no signed factor of the doubling multiply; there
// (S * m + 2^30) >> 31 is S itself.
template <typename Put>
inline int32_t meanBlocks8(const int32_t *A, int32_t w, int32_t d, uint32_t m, Put put) {
    int32_t x = 0;
    if (m > static_cast<uint32_t>(INT32_MAX)) {
        for (; x + 8 <= w; x += 8) put(x, sums4(A, x, d), sums4(A, x + 4, d));
        return x;
    }
    const int32x4_t mv = vdupq_n_s32(static_cast<int32_t>(m));
    for (; x + 8 <= w; x += 8) put(x, scaled4(A, x, d, mv), scaled4(A, x + 4, d, mv));
    return x;
}

}  // namespace boxsum
}  // namespace qim

#endif
