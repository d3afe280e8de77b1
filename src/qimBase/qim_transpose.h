// Transposes in vector registers behind the rotation kernels.
#ifndef ZENTU_QIM_TRANSPOSE_H
#define ZENTU_QIM_TRANSPOSE_H

#include "qim_simd.h"

namespace qim {

// Interleaves two rows of bytes in place at 8-, 16- or 32-bit granularity,
// on 8- and 16-byte registers alike (they never cross a 64-bit half).
template <int Bits>
inline void trnRows(uint8x8_t &a, uint8x8_t &b) {
    if constexpr (Bits == 8) {
        const uint8x8x2_t t = vtrn_u8(a, b);
        a = t.val[0], b = t.val[1];
    } else if constexpr (Bits == 16) {
        const uint16x4x2_t t = vtrn_u16(vreinterpret_u16_u8(a), vreinterpret_u16_u8(b));
        a = vreinterpret_u8_u16(t.val[0]), b = vreinterpret_u8_u16(t.val[1]);
    } else {
        const uint32x2x2_t t = vtrn_u32(vreinterpret_u32_u8(a), vreinterpret_u32_u8(b));
        a = vreinterpret_u8_u32(t.val[0]), b = vreinterpret_u8_u32(t.val[1]);
    }
}
template <int Bits>
inline void trnRows(uint8x16_t &a, uint8x16_t &b) {
    if constexpr (Bits == 8) {
        const uint8x16x2_t t = vtrnq_u8(a, b);
        a = t.val[0], b = t.val[1];
    } else if constexpr (Bits == 16) {
        const uint16x8x2_t t = vtrnq_u16(vreinterpretq_u16_u8(a), vreinterpretq_u16_u8(b));
        a = vreinterpretq_u8_u16(t.val[0]), b = vreinterpretq_u8_u16(t.val[1]);
    } else {
        const uint32x4x2_t t = vtrnq_u32(vreinterpretq_u32_u8(a), vreinterpretq_u32_u8(b));
        a = vreinterpretq_u8_u32(t.val[0]), b = vreinterpretq_u8_u32(t.val[1]);
    }
}

// Eight rows of bytes: 8-bit, then 16-bit, then 32-bit interleaves. On
// 8-byte rows a full 8 x 8 transpose; on 16-byte rows both 8 x 8 halves at
// once, so that r[j] ends with column j of the rows in its low half and
// column j + 8 in its high half.
template <typename Row>
inline void transposeBytes8(Row r[8]) {
    trnRows<8>(r[0], r[1]), trnRows<8>(r[2], r[3]), trnRows<8>(r[4], r[5]), trnRows<8>(r[6], r[7]);
    trnRows<16>(r[0], r[2]), trnRows<16>(r[1], r[3]), trnRows<16>(r[4], r[6]), trnRows<16>(r[5], r[7]);
    trnRows<32>(r[0], r[4]), trnRows<32>(r[1], r[5]), trnRows<32>(r[2], r[6]), trnRows<32>(r[3], r[7]);
}

inline void transpose8x8(uint8x8_t r[8]) { transposeBytes8(r); }
inline void transpose8x16(uint8x16_t r[8]) { transposeBytes8(r); }

// Pairs: 16-bit, then 32-bit, then 64-bit interleaves.
inline void transpose8x8(uint16x8_t r[8]) {
    const uint16x8x2_t t01 = vtrnq_u16(r[0], r[1]), t23 = vtrnq_u16(r[2], r[3]);
    const uint16x8x2_t t45 = vtrnq_u16(r[4], r[5]), t67 = vtrnq_u16(r[6], r[7]);
    // Same grouping as for bytes, with a column of rows 0 to 3 filling one 64-bit half: u02.val[0]
    // is column 0, then column 4.
    const uint32x4x2_t u02 = vtrnq_u32(vreinterpretq_u32_u16(t01.val[0]), vreinterpretq_u32_u16(t23.val[0]));
    const uint32x4x2_t u13 = vtrnq_u32(vreinterpretq_u32_u16(t01.val[1]), vreinterpretq_u32_u16(t23.val[1]));
    const uint32x4x2_t u46 = vtrnq_u32(vreinterpretq_u32_u16(t45.val[0]), vreinterpretq_u32_u16(t67.val[0]));
    const uint32x4x2_t u57 = vtrnq_u32(vreinterpretq_u32_u16(t45.val[1]), vreinterpretq_u32_u16(t67.val[1]));
    // lo joins the lower halves of two registers and hi the upper halves, giving columns k and k +
    // 4.
    auto lo = [](uint32x4_t a, uint32x4_t b) {
        return vreinterpretq_u16_u64(vtrn1q_u64(vreinterpretq_u64_u32(a), vreinterpretq_u64_u32(b)));
    };
    auto hi = [](uint32x4_t a, uint32x4_t b) {
        return vreinterpretq_u16_u64(vtrn2q_u64(vreinterpretq_u64_u32(a), vreinterpretq_u64_u32(b)));
    };
    r[0] = lo(u02.val[0], u46.val[0]), r[4] = hi(u02.val[0], u46.val[0]);
    r[1] = lo(u13.val[0], u57.val[0]), r[5] = hi(u13.val[0], u57.val[0]);
    r[2] = lo(u02.val[1], u46.val[1]), r[6] = hi(u02.val[1], u46.val[1]);
    r[3] = lo(u13.val[1], u57.val[1]), r[7] = hi(u13.val[1], u57.val[1]);
}

}  // namespace qim

#endif
