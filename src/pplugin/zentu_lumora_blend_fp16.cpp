// The residual blend's vector rows with the CPU's half-precision
// arithmetic. The build compiles this file alone for CPUs with that feature;
// the library calls it only after checking that the CPU has it.
#if defined(__aarch64__)

#include "pplugin/zentu_lumora_blend_rows.h"

namespace lumora {

// As blendRowsEmulated, with the CPU's half-precision arithmetic: SCVTF,
// FMUL, FCVTAS.
void blendRowsNative(ZImage *residual, const ZImage *bokeh, const ZImage *alpha, int32_t zp, float s,
                     int32_t start, int32_t end) {
    const int32_t w = residual->w;
    const int32_t vecEnd = w >= 8 ? (w / 8) * 8 : 0;
    const int16x8_t zp16 = vdupq_n_s16(static_cast<int16_t>(zp));
    const float16x4_t sh4 = vcvt_f16_f32(vdupq_n_f32(s));
    const float16x8_t sHalf = vcombine_f16(sh4, sh4);
    for (int32_t y = start; y < end; ++y) {
        const RowSet rs = rowsAt(residual, bokeh, alpha, y);
        int32_t x = 0;
        for (; x < vecEnd; x += 8) {
            const Pixels8 px = load8(rs.res + 3 * x, rs.bok + 3 * x, rs.alp + x, zp16);
            int16x8_t d[3];
#pragma GCC unroll 3
            for (int k = 0; k < 3; ++k) d[k] = vcvtaq_s16_f16(vmulq_f16(vcvtq_f16_s16(px.t[k]), sHalf));
            store8(rs.res + 3 * x, px, d);
        }
        scalarPixels(rs.res, rs.bok, rs.alp, x, w, zp, s);
    }
}

}  // namespace lumora

#endif
