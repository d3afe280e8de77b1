// Half-precision arithmetic for CPUs (and hosts) without it. The forms here
// give exactly the results of the ARMv8.2 half-precision instructions using
// only ARMv8.0 Advanced SIMD: a half value is held in a float lane, which
// holds it exactly, and the product of two halves is exact in float, so one
// rounding to half afterwards gives the true half product.
#ifndef ZENTU_QIM_SIMD_FP16_H
#define ZENTU_QIM_SIMD_FP16_H

#include "qimBase/qim_simd.h"

namespace qim {

// Each lane rounded to the nearest half-precision value, ties to even;
// beyond the half range it becomes infinity (FCVTN then FCVTL).
inline float32x4_t roundToHalf(float32x4_t v) { return vcvt_f32_f16(vcvt_f16_f32(v)); }

// Float lanes to int32, nearest with ties away from zero, saturating, NaN
// giving 0: FCVTAS.
inline int32x4_t cvtaS32F32(float32x4_t v) {
#if ZENTU_NATIVE_NEON
    return vcvtaq_s32_f32(v);
#else
    const float32x4_t t = vrndq_f32(v);  // toward zero; v - t is exact
    const uint32x4_t up = vcgeq_f32(vabsq_f32(vsubq_f32(v, t)), vdupq_n_f32(0.5f));
    const float32x4_t step = vbslq_f32(vdupq_n_u32(0x80000000u), v, vdupq_n_f32(1.0f));  // +-1, v's sign
    return vcvtq_s32_f32(vbslq_f32(up, vaddq_f32(t, step), t));
#endif
}

// (int16 -> half) * sHalf as a half product, then to int16 with ties away
// from zero and saturation: SCVTF, FMUL and FCVTAS on eight half lanes.
// sHalf is a half value held in float (see roundToHalf).
inline int16x8_t mulHalfToS16(int16x8_t t, float32x4_t sHalf) {
    float32x4_t lo = roundToHalf(vcvtq_f32_s32(vmovl_s16(vget_low_s16(t))));
    float32x4_t hi = roundToHalf(vcvtq_f32_s32(vmovl_s16(vget_high_s16(t))));
    lo = roundToHalf(vmulq_f32(lo, sHalf));
    hi = roundToHalf(vmulq_f32(hi, sHalf));
    return vcombine_s16(vqmovn_s32(cvtaS32F32(lo)), vqmovn_s32(cvtaS32F32(hi)));
}

// Whether this CPU has half-precision arithmetic, scalar and vector (FPHP
// and ASIMDHP); always false off aarch64.
bool cpuHasHalfArithmetic();

}  // namespace qim

#endif
