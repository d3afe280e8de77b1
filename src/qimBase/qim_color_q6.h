// 6-bit fixed-point YCbCr arithmetic (full-range BT.601) shared by every
// converter of the colour family: the scalar forms, which define the result,
// and Advanced SIMD forms that give the same bytes.
//
// Decode: E = 64 Y; each chroma product is floored on its own:
//   R = clamp((E + floor(22970 V / 256) - 11485 + 32) >> 6)
//   G = clamp((E + 8669 - floor(22553 U / 1024) - floor(23400 V / 512) + 32) >> 6)
//   B = clamp((E + floor(29032 U / 256) - 14516 + 32) >> 6)
// Encode:
//   Y  = (floor(19595 R / 1024) + floor(19234 G / 512) + floor(29884 B / 4096) + 32) >> 6
//   Cb = clamp((32 B + 8224 - floor(22111 R / 2048) - floor(21712 G / 1024)) >> 6)
//   Cr = clamp((32 R + 8224 - floor(27439 G / 1024) - floor(21312 B / 4096)) >> 6)
// and a 4:2:0 block takes (c00 + c01 + c10 + c11 + 2) >> 2 of its clamped
// per-pixel chroma.
//
// The sums can be negative (Y = 0, V = 0 puts red below zero), so they are
// signed and clamped, never wrapped.
#ifndef ZENTU_QIM_COLOR_Q6_H
#define ZENTU_QIM_COLOR_Q6_H

#include <stdint.h>

#include "qimBase/qim_simd.h"

namespace qim {
namespace q6 {

inline uint8_t clampU8(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Floor division by 64 of a value that may be negative.
inline int32_t floorDiv64(int32_t v) { return v >= 0 ? v / 64 : -((63 - v) / 64); }

// ---- scalar decode --------------------------------------------------------

// The chroma part of one block, with the bias and the rounding folded in:
// channel = clamp(floor((64 Y + term) / 64)).
struct DecodeTerms {
    int32_t r, g, b;
};

inline DecodeTerms decodeTerms(uint32_t u, uint32_t v) {
    DecodeTerms t;
    t.r = static_cast<int32_t>((22970u * v) >> 8) - 11485 + 32;
    t.g = 8669 + 32 - static_cast<int32_t>((22553u * u) >> 10) - static_cast<int32_t>((23400u * v) >> 9);
    t.b = static_cast<int32_t>((29032u * u) >> 8) - 14516 + 32;
    return t;
}

inline uint8_t decodeChannel(uint32_t y, int32_t term) {
    return clampU8(floorDiv64(static_cast<int32_t>(64u * y) + term));
}

struct Rgb {
    uint8_t r, g, b;
};

inline Rgb decodePixel(uint32_t y, const DecodeTerms &t) {
    return Rgb{decodeChannel(y, t.r), decodeChannel(y, t.g), decodeChannel(y, t.b)};
}

// ---- scalar encode --------------------------------------------------------

inline uint8_t encodeY(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint8_t>((((19595u * r) >> 10) + ((19234u * g) >> 9) + ((29884u * b) >> 12) + 32) >> 6);
}

inline uint8_t encodeCb(uint32_t r, uint32_t g, uint32_t b) {
    // Never negative: the smallest sum is 8224 - 2753 - 5406.
    return clampU8(static_cast<int32_t>((32u * b + 8224u - ((22111u * r) >> 11) - ((21712u * g) >> 10)) >> 6));
}

inline uint8_t encodeCr(uint32_t r, uint32_t g, uint32_t b) {
    return clampU8(static_cast<int32_t>((32u * r + 8224u - ((27439u * g) >> 10) - ((21312u * b) >> 12)) >> 6));
}

// A 4:2:0 block's chroma from the sum of its four clamped per-pixel values.
inline uint8_t mean4(uint32_t sum) { return static_cast<uint8_t>((sum + 2) >> 2); }

// ---- vector decode --------------------------------------------------------
//
// floor((64 Y + t) / 64) = Y + floor(t / 64) because 64 Y is a multiple of 64,
// so each block's term becomes an 8-bit offset added to the luma with
// saturation. The offset of a block (-227..225) does not fit a signed byte;
// it is kept as its positive part p and negative part n (one of them zero),
// and Y + p - n with unsigned saturation is exactly the clamp.

// Offsets of 8 blocks, each repeated for the two columns of its block.
struct DecodeOffsets16 {
    uint8x16_t rp, rn, gp, gn, bp, bn;
};

// Splits a term into its positive and negative offsets, each repeated for
// the two columns of its block.
inline void splitRepeat(int16x8_t t, int16x8_t m, uint8x16_t *p, uint8x16_t *n) {
    const uint8x16_t pn = vcombine_u8(vqshrun_n_s16(t, 6), vqshrun_n_s16(m, 6));
    *p = vzip1q_u8(pn, pn);
    *n = vzip2q_u8(pn, pn);
}

// The chroma terms of 8 chroma pairs, each as t and 63 - t: sqshrun by 6
// gives max(floor(t / 64), 0) and max(-floor(t / 64), 0).
struct DecodeTerms8 {
    int16x8_t rT, rM, gT, gM, bT, bM;
};

inline DecodeTerms8 decodeTerms8(uint8x8_t u, uint8x8_t v) {
    // Every product term is the high half of a doubled product of the
    // shifted 8-bit value with a constant below 2^15: exact floors.
    const int16x8_t v7 = vreinterpretq_s16_u16(vshll_n_u8(v, 7));
    const int16x8_t u7 = vreinterpretq_s16_u16(vshll_n_u8(u, 7));
    const int16x8_t u5 = vreinterpretq_s16_u16(vshll_n_u8(u, 5));
    const int16x8_t rV = vqdmulhq_n_s16(v7, 22970);  // floor(22970 V / 256)
    const int16x8_t gV = vqdmulhq_n_s16(v7, 11700);  // floor(23400 V / 512)
    const int16x8_t gU = vqdmulhq_n_s16(u5, 22553);  // floor(22553 U / 1024)
    const int16x8_t bU = vqdmulhq_n_s16(u7, 29032);  // floor(29032 U / 256)
    const int16x8_t gS = vaddq_s16(gU, gV);
    DecodeTerms8 t;
    t.rT = vsubq_s16(rV, vdupq_n_s16(11485 - 32));
    t.rM = vsubq_s16(vdupq_n_s16(11485 - 32 + 63), rV);
    t.gT = vsubq_s16(vdupq_n_s16(8669 + 32), gS);
    t.gM = vsubq_s16(gS, vdupq_n_s16(8669 + 32 - 63));
    t.bT = vsubq_s16(bU, vdupq_n_s16(14516 - 32));
    t.bM = vsubq_s16(vdupq_n_s16(14516 - 32 + 63), bU);
    return t;
}

// u and v hold the raw chroma of 8 consecutive blocks.
inline DecodeOffsets16 decodeOffsets8(uint8x8_t u, uint8x8_t v) {
    const DecodeTerms8 t = decodeTerms8(u, v);
    DecodeOffsets16 o;
    splitRepeat(t.rT, t.rM, &o.rp, &o.rn);
    splitRepeat(t.gT, t.gM, &o.gp, &o.gn);
    splitRepeat(t.bT, t.bM, &o.bp, &o.bn);
    return o;
}

// Offsets of 8 pixels that each carry their own chroma (full resolution).
struct DecodeOffsets8 {
    uint8x8_t rp, rn, gp, gn, bp, bn;
};

inline DecodeOffsets8 pixelOffsets8(uint8x8_t u, uint8x8_t v) {
    const DecodeTerms8 t = decodeTerms8(u, v);
    DecodeOffsets8 o;
    o.rp = vqshrun_n_s16(t.rT, 6);
    o.rn = vqshrun_n_s16(t.rM, 6);
    o.gp = vqshrun_n_s16(t.gT, 6);
    o.gn = vqshrun_n_s16(t.gM, 6);
    o.bp = vqshrun_n_s16(t.bT, 6);
    o.bn = vqshrun_n_s16(t.bM, 6);
    return o;
}

inline DecodeOffsets16 pixelOffsets16(uint8x16_t u, uint8x16_t v) {
    const DecodeOffsets8 lo = pixelOffsets8(vget_low_u8(u), vget_low_u8(v));
    const DecodeOffsets8 hi = pixelOffsets8(vget_high_u8(u), vget_high_u8(v));
    DecodeOffsets16 o;
    o.rp = vcombine_u8(lo.rp, hi.rp);
    o.rn = vcombine_u8(lo.rn, hi.rn);
    o.gp = vcombine_u8(lo.gp, hi.gp);
    o.gn = vcombine_u8(lo.gn, hi.gn);
    o.bp = vcombine_u8(lo.bp, hi.bp);
    o.bn = vcombine_u8(lo.bn, hi.bn);
    return o;
}

struct Rgb8 {
    uint8x8_t r, g, b;
};

inline Rgb8 decode8(uint8x8_t y, const DecodeOffsets8 &o) {
    Rgb8 c;
    c.r = vqsub_u8(vqadd_u8(y, o.rp), o.rn);
    c.g = vqsub_u8(vqadd_u8(y, o.gp), o.gn);
    c.b = vqsub_u8(vqadd_u8(y, o.bp), o.bn);
    return c;
}

struct Rgb16 {
    uint8x16_t r, g, b;
};

inline Rgb16 decode16(uint8x16_t y, const DecodeOffsets16 &o) {
    Rgb16 c;
    c.r = vqsubq_u8(vqaddq_u8(y, o.rp), o.rn);
    c.g = vqsubq_u8(vqaddq_u8(y, o.gp), o.gn);
    c.b = vqsubq_u8(vqaddq_u8(y, o.bp), o.bn);
    return c;
}

// ---- vector encode --------------------------------------------------------

// One row of 16 pixels: luma, and each pixel's clamped chroma minus 128 as
// a signed byte (the per-pixel values lie in 1..255, so minus 128 fits).
struct Encoded16 {
    uint8x16_t y;
    int8x16_t cb, cr;
};

struct Encoded8 {
    uint8x8_t y;
    int8x8_t cb, cr;
};

// Each of the seven products keeps its own floor: folding two terms of a
// sum into one floor changes more than 120,000 of the 2^24 results. Each
// term is one SQDMULH on a value widened by the shift its constant needs
// (R by 5 and 4, G by 6 and 5, B by 5); at another shift no constant, with
// or without rounding, keeps every byte, and splitting a constant into a
// widening multiply plus a narrowed remainder costs more instructions.
inline Encoded8 encode8(uint8x8_t r, uint8x8_t g, uint8x8_t b) {
    const int16x8_t r5 = vreinterpretq_s16_u16(vshll_n_u8(r, 5));
    const int16x8_t r4 = vreinterpretq_s16_u16(vshll_n_u8(r, 4));
    const int16x8_t g6 = vreinterpretq_s16_u16(vshll_n_u8(g, 6));
    const int16x8_t g5 = vreinterpretq_s16_u16(vshll_n_u8(g, 5));
    const int16x8_t b5 = vreinterpretq_s16_u16(vshll_n_u8(b, 5));
    // Luma terms.
    const int16x8_t yR = vqdmulhq_n_s16(r5, 19595);  // floor(19595 R / 1024)
    const int16x8_t yG = vqdmulhq_n_s16(g6, 19234);  // floor(19234 G / 512)
    const int16x8_t yB = vqdmulhq_n_s16(b5, 7471);   // floor(29884 B / 4096)
    // Chroma terms.
    const int16x8_t cbR = vqdmulhq_n_s16(r4, 22111);  // floor(22111 R / 2048)
    const int16x8_t cbG = vqdmulhq_n_s16(g6, 10856);  // floor(21712 G / 1024)
    const int16x8_t crG = vqdmulhq_n_s16(g5, 27439);  // floor(27439 G / 1024)
    const int16x8_t crB = vqdmulhq_n_s16(b5, 5328);   // floor(21312 B / 4096)
    Encoded8 e;
    const uint16x8_t ySum = vreinterpretq_u16_s16(vaddq_s16(vaddq_s16(yR, yG), yB));
    e.y = vrshrn_n_u16(ySum, 6);
    // clamp((s + 8224) >> 6) - 128 = sat8((s + 32) >> 6) for s = 32 B - ...
    e.cb = vqrshrn_n_s16(vsubq_s16(vsubq_s16(b5, cbR), cbG), 6);
    e.cr = vqrshrn_n_s16(vsubq_s16(vsubq_s16(r5, crG), crB), 6);
    return e;
}

inline Encoded16 encode16(uint8x16_t r, uint8x16_t g, uint8x16_t b) {
    const Encoded8 lo = encode8(vget_low_u8(r), vget_low_u8(g), vget_low_u8(b));
    const Encoded8 hi = encode8(vget_high_u8(r), vget_high_u8(g), vget_high_u8(b));
    Encoded16 e;
    e.y = vcombine_u8(lo.y, hi.y);
    e.cb = vcombine_s8(lo.cb, hi.cb);
    e.cr = vcombine_s8(lo.cr, hi.cr);
    return e;
}

// 4:2:0 chroma of 8 blocks: the per-pixel values of the first row, summed
// in pairs, then those of the second row added.
inline int16x8_t blockSumFirst(int8x16_t row0) { return vpaddlq_s8(row0); }
inline int16x8_t blockSumAdd(int16x8_t sum, int8x16_t row1) { return vpadalq_s8(sum, row1); }

// (sum + 2) >> 2 lies in -127..127 and is kept in the low byte of each lane;
// adding 128 back is a flip of the top bit.
inline int16x8_t blockMean(int16x8_t sum) { return vrshrq_n_s16(sum, 2); }
inline uint8x16_t addBias(uint8x16_t v) { return veorq_u8(v, vdupq_n_u8(0x80)); }
// A pixel's own clamped chroma back from its signed form.
inline uint8x16_t chromaBytes(int8x16_t c) { return addBias(vreinterpretq_u8_s8(c)); }

// The means of two chroma channels as 16 bytes a0 b0 a1 b1 ... (an NV21 or
// NV12 chroma row).
inline uint8x16_t interleaveMeans(int16x8_t sumA, int16x8_t sumB) {
    return addBias(vtrn1q_u8(vreinterpretq_u8_s16(blockMean(sumA)), vreinterpretq_u8_s16(blockMean(sumB))));
}

// The means of two channels as a0..a7 b0..b7 (two I420 chroma rows).
inline uint8x16_t concatMeans(int16x8_t sumA, int16x8_t sumB) {
    return addBias(vcombine_u8(vreinterpret_u8_s8(vrshrn_n_s16(sumA, 2)), vreinterpret_u8_s8(vrshrn_n_s16(sumB, 2))));
}

}  // namespace q6
}  // namespace qim

#endif
