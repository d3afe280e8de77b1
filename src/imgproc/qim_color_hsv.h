// Integer RGB to HSV (hue in half degrees 0..179, saturation, value) on two
// division tables, and the YUV decodes of the HSV converters: scalar forms
// and 8-lane Advanced SIMD forms that give the same bytes.
#ifndef ZENTU_QIM_COLOR_HSV_H
#define ZENTU_QIM_COLOR_HSV_H

#include <stdint.h>

#include "qimBase/qim_color_q6.h"

namespace qim {

struct HsvDivTable {
    int32_t v[256];
};

// Entry i = num / i rounded to the nearest integer (no quotient is a half),
// entry 0 = 0.
constexpr HsvDivTable makeHsvDivTable(int32_t num) {
    HsvDivTable t{};
    for (int32_t i = 1; i < 256; ++i) t.v[i] = (2 * num + i) / (2 * i);
    return t;
}

// Indexed by the spread max - min: 30 * 4096 / d.
inline constexpr HsvDivTable qimHsvHueDivTable = makeHsvDivTable(122880);
// Indexed by the value max: 255 * 4096 / v.
inline constexpr HsvDivTable qimHsvSatDivTable = makeHsvDivTable(1044480);

namespace hsv {

using q6::clampU8;

struct Hsv {
    uint8_t h, s, v;
};

inline Hsv fromRgb(int32_t r, int32_t g, int32_t b) {
    const int32_t mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
    const int32_t mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
    const int32_t d = mx - mn;
    const int32_t s = (d * qimHsvSatDivTable.v[mx] + 2048) >> 12;
    const int32_t n = mx == r ? g - b : (mx == g ? b - r + 2 * d : r - g + 4 * d);
    const int32_t t = n * qimHsvHueDivTable.v[d] + 2048;
    const int32_t h = (t >> 12) + (t < 0 ? 180 : 0);
    return Hsv{static_cast<uint8_t>(h), static_cast<uint8_t>(s), static_cast<uint8_t>(mx)};
}

struct Hsv8 {
    uint8x8_t h, s, v;
};

// Two int32 halves of 8 lanes -> bytes (the values lie in 0..255).
inline uint8x8_t narrowBytes(int32x4_t lo, int32x4_t hi) {
    return vqmovun_s16(vcombine_s16(vqmovn_s32(lo), vqmovn_s32(hi)));
}
inline int32x4_t widenLo(int16x8_t v) { return vmovl_s16(vget_low_s16(v)); }
inline int32x4_t widenHi(int16x8_t v) { return vmovl_s16(vget_high_s16(v)); }
inline int16x8_t signed16(uint8x8_t v) { return vreinterpretq_s16_u16(vmovl_u8(v)); }
// A byte mask (0 or 0xff per lane) widened to 16-bit lanes.
inline uint16x8_t mask16(uint8x8_t m) { return vreinterpretq_u16_s16(vmovl_s8(vreinterpret_s8_u8(m))); }

inline Hsv8 fromRgb8(uint8x8_t r8, uint8x8_t g8, uint8x8_t b8) {
    const uint8x8_t mx = vmax_u8(r8, vmax_u8(g8, b8));
    const uint8x8_t d8 = vsub_u8(mx, vmin_u8(r8, vmin_u8(g8, b8)));
    // The table look-ups, one lane at a time.
    uint8_t dl[8], vl[8];
    int32_t hueDiv[8], satDiv[8];
    vst1_u8(dl, d8);
    vst1_u8(vl, mx);
    for (int i = 0; i < 8; ++i) {
        hueDiv[i] = qimHsvHueDivTable.v[dl[i]];
        satDiv[i] = qimHsvSatDivTable.v[vl[i]];
    }
    const int16x8_t d = signed16(d8), r = signed16(r8), g = signed16(g8), b = signed16(b8);
    const int32x4_t round = vdupq_n_s32(2048);
    Hsv8 o;
    o.v = mx;
    o.s = narrowBytes(vshrq_n_s32(vmlaq_s32(round, widenLo(d), vld1q_s32(satDiv)), 12),
                      vshrq_n_s32(vmlaq_s32(round, widenHi(d), vld1q_s32(satDiv + 4)), 12));
    // Numerator by the first channel that holds the maximum.
    const uint16x8_t isR = mask16(vceq_u8(mx, r8)), isG = mask16(vceq_u8(mx, g8));
    const int16x8_t nR = vsubq_s16(g, b);
    const int16x8_t nG = vaddq_s16(vsubq_s16(b, r), vshlq_n_s16(d, 1));
    const int16x8_t nB = vaddq_s16(vsubq_s16(r, g), vshlq_n_s16(d, 2));
    const int16x8_t n = vbslq_s16(isR, nR, vbslq_s16(isG, nG, nB));
    int32x4_t h[2];
    for (int i = 0; i < 2; ++i) {
        const int32x4_t t = vmlaq_s32(round, i ? widenHi(n) : widenLo(n), vld1q_s32(hueDiv + 4 * i));
        // + 180 where t is negative: the sign mask and 180.
        h[i] = vaddq_s32(vshrq_n_s32(t, 12), vandq_s32(vshrq_n_s32(t, 31), vdupq_n_s32(180)));
    }
    o.h = narrowBytes(h[0], h[1]);
    return o;
}

// ---- decodes --------------------------------------------------------------

// Limited-range BT.601 in 20 fractional bits:
//   Y' = max(Y - 16, 0) 1220542, R = clamp((Y' + 1673527 V' + 2^19) >> 20),
//   G = clamp((Y' - 852492 V' - 409993 U' + 2^19) >> 20),
//   B = clamp((Y' + 2116026 U' + 2^19) >> 20).
inline q6::Rgb decodeLimited(int32_t y, int32_t u, int32_t v) {
    const int32_t yy = (y > 16 ? y - 16 : 0) * 1220542, uu = u - 128, vv = v - 128;
    return q6::Rgb{clampU8((yy + 1673527 * vv + 524288) >> 20),
                   clampU8((yy - 852492 * vv - 409993 * uu + 524288) >> 20),
                   clampU8((yy + 2116026 * uu + 524288) >> 20)};
}

inline q6::Rgb8 decodeLimited8(uint8x8_t y8, uint8x8_t u8, uint8x8_t v8) {
    const int16x8_t y = signed16(vqsub_u8(y8, vdup_n_u8(16)));
    const int16x8_t u = vsubq_s16(signed16(u8), vdupq_n_s16(128));
    const int16x8_t v = vsubq_s16(signed16(v8), vdupq_n_s16(128));
    int32x4_t c[3][2];
    for (int i = 0; i < 2; ++i) {
        const int32x4_t yy = vmlaq_n_s32(vdupq_n_s32(524288), i ? widenHi(y) : widenLo(y), 1220542);
        const int32x4_t uu = i ? widenHi(u) : widenLo(u), vv = i ? widenHi(v) : widenLo(v);
        c[0][i] = vshrq_n_s32(vmlaq_n_s32(yy, vv, 1673527), 20);
        c[1][i] = vshrq_n_s32(vmlaq_n_s32(vmlaq_n_s32(yy, vv, -852492), uu, -409993), 20);
        c[2][i] = vshrq_n_s32(vmlaq_n_s32(yy, uu, 2116026), 20);
    }
    return q6::Rgb8{narrowBytes(c[0][0], c[0][1]), narrowBytes(c[1][0], c[1][1]), narrowBytes(c[2][0], c[2][1])};
}

// Full range in 14 fractional bits: channel = clamp(Y + ((terms + 8192) >> 14)).
struct Coef14 {
    int32_t rV, gU, gV, bU;
};
constexpr Coef14 kYCbCr14{22987, -5636, -11698, 29049};
// The tail columns of the YUV444 converters.
constexpr Coef14 kYuv444Tail14{22970, -5638, -11700, 29032};

inline q6::Rgb decode14(int32_t y, int32_t u, int32_t v, const Coef14 &c) {
    const int32_t uu = u - 128, vv = v - 128;
    return q6::Rgb{clampU8(y + ((c.rV * vv + 8192) >> 14)), clampU8(y + ((c.gU * uu + c.gV * vv + 8192) >> 14)),
                   clampU8(y + ((c.bU * uu + 8192) >> 14))};
}

inline q6::Rgb8 decode14x8(uint8x8_t y8, uint8x8_t u8, uint8x8_t v8, const Coef14 &c) {
    const int16x8_t y = signed16(y8);
    const int16x8_t u = vsubq_s16(signed16(u8), vdupq_n_s16(128));
    const int16x8_t v = vsubq_s16(signed16(v8), vdupq_n_s16(128));
    const int32x4_t round = vdupq_n_s32(8192);
    int32x4_t t[3][2];
    for (int i = 0; i < 2; ++i) {
        const int32x4_t uu = i ? widenHi(u) : widenLo(u), vv = i ? widenHi(v) : widenLo(v);
        t[0][i] = vshrq_n_s32(vmlaq_n_s32(round, vv, c.rV), 14);
        t[1][i] = vshrq_n_s32(vmlaq_n_s32(vmlaq_n_s32(round, uu, c.gU), vv, c.gV), 14);
        t[2][i] = vshrq_n_s32(vmlaq_n_s32(round, uu, c.bU), 14);
    }
    // The offsets lie within +-227: Y + offset in 16 bits, then clamped.
    q6::Rgb8 o;
    o.r = vqmovun_s16(vaddq_s16(y, vcombine_s16(vmovn_s32(t[0][0]), vmovn_s32(t[0][1]))));
    o.g = vqmovun_s16(vaddq_s16(y, vcombine_s16(vmovn_s32(t[1][0]), vmovn_s32(t[1][1]))));
    o.b = vqmovun_s16(vaddq_s16(y, vcombine_s16(vmovn_s32(t[2][0]), vmovn_s32(t[2][1]))));
    return o;
}

}  // namespace hsv
}  // namespace qim

#endif
