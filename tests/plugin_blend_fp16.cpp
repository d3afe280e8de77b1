// Compiled alone for CPUs with half-precision arithmetic (see the build).
#if defined(__aarch64__)

#include "plugin_blend_fp16.h"

int16x8_t nativeMul(int16x8_t t, float s) {
    const float16x4_t h = vcvt_f16_f32(vdupq_n_f32(s));
    return vcvtaq_s16_f16(vmulq_f16(vcvtq_f16_s16(t), vcombine_f16(h, h)));
}

#endif
