// Advanced SIMD for the pixel loops: the real intrinsics on aarch64, SIMDe's
// portable implementation of the same intrinsics (under their native names)
// everywhere else, so one source serves the device and the host tests.
#ifndef ZENTU_QIM_SIMD_H
#define ZENTU_QIM_SIMD_H

#if defined(__aarch64__)
#include <arm_neon.h>
#define ZENTU_NATIVE_NEON 1
#else
#ifndef SIMDE_ENABLE_NATIVE_ALIASES
#define SIMDE_ENABLE_NATIVE_ALIASES
#endif
/* clang would carry SIMDe's 64-bit vectors in MMX registers, and code
 * that never runs EMMS leaves the x87 unit unusable for long double maths
 * after it (NaN results); SSE registers hold them as well. */
#ifndef SIMDE_X86_MMX_NO_NATIVE
#define SIMDE_X86_MMX_NO_NATIVE
#endif
#include <simde/arm/neon.h>
#include <math.h>
#include <stdint.h>
#define ZENTU_NATIVE_NEON 0
/* Debian's SIMDe lacks these; lane by lane they are the same correctly
 * rounded operations as FDIV and FSQRT. */
#ifndef vdivq_f32
static inline float32x4_t zentuDivqF32(float32x4_t a, float32x4_t b) {
    float x[4], y[4];
    vst1q_f32(x, a);
    vst1q_f32(y, b);
    for (int i = 0; i < 4; ++i) x[i] = x[i] / y[i];
    return vld1q_f32(x);
}
#define vdivq_f32 zentuDivqF32
#endif
#ifndef vsqrtq_f32
static inline float32x4_t zentuSqrtqF32(float32x4_t a) {
    float x[4];
    vst1q_f32(x, a);
    for (int i = 0; i < 4; ++i) x[i] = sqrtf(x[i]);
    return vld1q_f32(x);
}
#define vsqrtq_f32 zentuSqrtqF32
#endif
#ifndef vrndaq_f32
/* FRINTA: to nearest, halves away from zero, as roundf. */
static inline float32x4_t zentuRndaqF32(float32x4_t a) {
    float x[4];
    vst1q_f32(x, a);
    for (int i = 0; i < 4; ++i) x[i] = roundf(x[i]);
    return vld1q_f32(x);
}
#define vrndaq_f32 zentuRndaqF32
#endif
/* Multi-register stores: this SIMDe has the loads only. */
#ifndef vst1q_u8_x2
static inline void zentuSt1qU8x2(uint8_t *p, uint8x16x2_t v) {
    vst1q_u8(p, v.val[0]);
    vst1q_u8(p + 16, v.val[1]);
}
#define vst1q_u8_x2 zentuSt1qU8x2
#endif
#ifndef vst1q_u16_x2
static inline void zentuSt1qU16x2(uint16_t *p, uint16x8x2_t v) {
    vst1q_u16(p, v.val[0]);
    vst1q_u16(p + 8, v.val[1]);
}
#define vst1q_u16_x2 zentuSt1qU16x2
#endif
#ifndef vst1q_f32_x4
static inline void zentuSt1qF32x4(float *p, float32x4x4_t v) {
    for (int i = 0; i < 4; ++i) vst1q_f32(p + 4 * i, v.val[i]);
}
#define vst1q_f32_x4 zentuSt1qF32x4
#endif
#ifndef vmull_high_n_u16
static inline uint32x4_t zentuMullHighNU16(uint16x8_t a, uint16_t b) { return vmull_n_u16(vget_high_u16(a), b); }
#define vmull_high_n_u16 zentuMullHighNU16
#endif
/* This SIMDe's 32-bit rounding doubling multiply high doubles the 64-bit
 * product with a left shift, undefined for a negative product, and does not
 * saturate INT32_MIN x INT32_MIN; the instruction's result, lane by lane, in
 * defined arithmetic. */
static inline int32x4_t zentuQrdmulhqS32(int32x4_t a, int32x4_t b) {
    int32_t x[4], y[4];
    vst1q_s32(x, a);
    vst1q_s32(y, b);
    for (int i = 0; i < 4; ++i) {
        if (x[i] == INT32_MIN && y[i] == INT32_MIN) {
            x[i] = INT32_MAX;
            continue;
        }
        const int64_t p = (int64_t)x[i] * y[i]; /* |p| < 2^62: doubling it fits */
        x[i] = (int32_t)((p * 2 + ((int64_t)1 << 31)) >> 32);
    }
    return vld1q_s32(x);
}
#undef vqrdmulhq_s32
#define vqrdmulhq_s32 zentuQrdmulhqS32
/* SHLL by the full element width (vshll_n_u8(x, 8)) is a valid instruction,
 * but this SIMDe's range check rejects it under clang; widening and then
 * shifting gives the same lanes for every shift. */
#undef vshll_n_u8
#define vshll_n_u8(a, n) vshlq_n_u16(vmovl_u8(a), (n))
#undef vshll_n_s8
#define vshll_n_s8(a, n) vshlq_n_s16(vmovl_s8(a), (n))
#undef vshll_n_u16
#define vshll_n_u16(a, n) vshlq_n_u32(vmovl_u16(a), (n))
#undef vshll_n_s16
#define vshll_n_s16(a, n) vshlq_n_s32(vmovl_s16(a), (n))
#endif

#endif
