// Pieces of the residual blend's row loops shared by the emulated form and
// the form with the CPU's half-precision arithmetic, which lives in a
// translation unit of its own compiled for that feature. They have internal
// linkage on purpose: each translation unit keeps its own copy, so the
// linker can never hand code compiled for half-precision CPUs to the path
// that runs everywhere.
#ifndef ZENTU_LUMORA_BLEND_ROWS_H
#define ZENTU_LUMORA_BLEND_ROWS_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "qimBase/qim_simd.h"
#include "zentu/qim_types.h"

namespace lumora {
namespace {

// Scalar form: d from (zp + r) in single precision, rounded with ties away
// from zero. The product is clamped first (far beyond where v saturates) so
// that the conversion is defined; NaN gives 0 like the vector conversion.
inline int32_t scalarCorrection(int32_t zp, uint8_t r, float s) {
    const int32_t t = static_cast<int32_t>(static_cast<uint32_t>(zp) + r);
    float p = static_cast<float>(t) * s;
    if (p != p) return 0;
    p = std::min(65536.0f, std::max(-65536.0f, p));
    return static_cast<int32_t>(std::round(p));
}

inline uint8_t blendPixel(uint8_t b, int32_t d, uint8_t a) {
    const int32_t v = std::min(255, std::max(0, b + d));
    return static_cast<uint8_t>((b * (255 - a) + v * a) / 255);
}

void scalarPixels(uint8_t *res, const uint8_t *bok, const uint8_t *alp, int32_t x, int32_t w, int32_t zp,
                  float s) {
    for (; x < w; ++x)
        for (int k = 0; k < 3; ++k)
            res[3 * x + k] = blendPixel(bok[3 * x + k], scalarCorrection(zp, res[3 * x + k], s), alp[x]);
}

// floor(x / 255) for x <= 65025: (x + (x >> 8) + 1) >> 8.
inline uint8x8_t div255(uint16x8_t x) { return vshrn_n_u16(vaddq_u16(vsraq_n_u16(x, x, 8), vdupq_n_u16(1)), 8); }

// Eight pixels of the vector form, in two halves around the correction:
// load gives t = zp + r per channel (int16 lanes), store blends with d.
struct Pixels8 {
    uint8x8_t b[3];
    uint8x8_t a;
    int16x8_t t[3];
};

__attribute__((always_inline)) inline Pixels8 load8(const uint8_t *res, const uint8_t *bok, const uint8_t *alp,
                                                     int16x8_t zp16) {
    Pixels8 px;
    const uint8x8x3_t r = vld3_u8(res);
    const uint8x8x3_t b = vld3_u8(bok);
    px.a = vld1_u8(alp);
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        px.b[k] = b.val[k];
        px.t[k] = vaddq_s16(zp16, vreinterpretq_s16_u16(vmovl_u8(r.val[k])));
    }
    return px;
}

__attribute__((always_inline)) inline void store8(uint8_t *res, const Pixels8 &px, const int16x8_t d[3]) {
    const uint8x8_t na = vmvn_u8(px.a);  // 255 - a
    uint8x8x3_t out;
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        const uint8x8_t v = vqmovun_s16(vqaddq_s16(vreinterpretq_s16_u16(vmovl_u8(px.b[k])), d[k]));
        out.val[k] = div255(vmlal_u8(vmull_u8(px.b[k], na), v, px.a));
    }
    vst3_u8(res, out);
}

struct RowSet {
    uint8_t *res;
    const uint8_t *bok;
    const uint8_t *alp;
};

inline RowSet rowsAt(ZImage *residual, const ZImage *bokeh, const ZImage *alpha, int32_t y) {
    return {residual->data[0] + static_cast<ptrdiff_t>(residual->stride[0]) * y,
            bokeh->data[0] + static_cast<ptrdiff_t>(bokeh->stride[0]) * y,
            alpha->data[0] + static_cast<ptrdiff_t>(alpha->stride[0]) * y};
}

}  // namespace

#if ZENTU_NATIVE_NEON
// Rows [start, end) of the blend with the CPU's half-precision arithmetic;
// only for CPUs where qim::cpuHasHalfArithmetic() holds.
void blendRowsNative(ZImage *residual, const ZImage *bokeh, const ZImage *alpha, int32_t zp, float s,
                     int32_t start, int32_t end);
#endif

}  // namespace lumora

#endif
