// 8 x 8 transposes in vector registers, shared by the rotations of the image
// library and of the engine.
#ifndef ZENTU_QIM_TRANSPOSE_H
#define ZENTU_QIM_TRANSPOSE_H

#include "qim_simd.h"

namespace qim {

// Bytes: 8-bit, then 16-bit, then 32-bit interleaves.
inline void transpose8x8(uint8x8_t r[8]) {
    // After this step val[0] holds the even columns of a row pair and val[1] the odd ones, the two
    // rows alternating byte by byte.
    const uint8x8x2_t t01 = vtrn_u8(r[0], r[1]), t23 = vtrn_u8(r[2], r[3]);
    const uint8x8x2_t t45 = vtrn_u8(r[4], r[5]), t67 = vtrn_u8(r[6], r[7]);
    // Joins row pairs into groups of four: u02.val[0] is column 0 of rows 0 to 3 followed by
    // column 4 of the same rows, and u02.val[1] is columns 2 and 6.
    const uint16x4x2_t u02 = vtrn_u16(vreinterpret_u16_u8(t01.val[0]), vreinterpret_u16_u8(t23.val[0]));
    const uint16x4x2_t u13 = vtrn_u16(vreinterpret_u16_u8(t01.val[1]), vreinterpret_u16_u8(t23.val[1]));
    const uint16x4x2_t u46 = vtrn_u16(vreinterpret_u16_u8(t45.val[0]), vreinterpret_u16_u8(t67.val[0]));
    const uint16x4x2_t u57 = vtrn_u16(vreinterpret_u16_u8(t45.val[1]), vreinterpret_u16_u8(t67.val[1]));
    // Adds rows 4 to 7, which completes the columns. Each result holds two of them, four apart, as
    // the name says: v15 has columns 1 and 5.
    const uint32x2x2_t v04 = vtrn_u32(vreinterpret_u32_u16(u02.val[0]), vreinterpret_u32_u16(u46.val[0]));
    const uint32x2x2_t v15 = vtrn_u32(vreinterpret_u32_u16(u13.val[0]), vreinterpret_u32_u16(u57.val[0]));
    const uint32x2x2_t v26 = vtrn_u32(vreinterpret_u32_u16(u02.val[1]), vreinterpret_u32_u16(u46.val[1]));
    const uint32x2x2_t v37 = vtrn_u32(vreinterpret_u32_u16(u13.val[1]), vreinterpret_u32_u16(u57.val[1]));
    // r is overwritten only now, when all inputs have been consumed, so the transpose works in
    // place. Byte 1 of row 6, for example, ends as byte 6 of r[1].
    r[0] = vreinterpret_u8_u32(v04.val[0]), r[4] = vreinterpret_u8_u32(v04.val[1]);
    r[1] = vreinterpret_u8_u32(v15.val[0]), r[5] = vreinterpret_u8_u32(v15.val[1]);
    r[2] = vreinterpret_u8_u32(v26.val[0]), r[6] = vreinterpret_u8_u32(v26.val[1]);
    r[3] = vreinterpret_u8_u32(v37.val[0]), r[7] = vreinterpret_u8_u32(v37.val[1]);
}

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
