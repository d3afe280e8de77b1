// What qimBase/qim_simd.h adds to the host's portable intrinsics: shifts
// that widen by the full element width, the 32-bit rounding doubling
// multiply high of the instruction, and vector code that leaves the x87 unit
// usable (long double maths, as in <random>, runs after kernels).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "qimBase/qim_simd.h"

namespace {

TEST(SimdHeader, WideningShiftsUpToTheElementWidth) {
    for (int base = 0; base < 256; base += 8) {
        uint8_t u[8];
        int8_t s[8];
        for (int i = 0; i < 8; ++i) {
            u[i] = static_cast<uint8_t>(base + i);
            s[i] = static_cast<int8_t>(base + i - 128);
        }
        uint16_t u8[8], u3[8];
        int16_t s8[8], s5[8];
        vst1q_u16(u8, vshll_n_u8(vld1_u8(u), 8));
        vst1q_u16(u3, vshll_n_u8(vld1_u8(u), 3));
        vst1q_s16(s8, vshll_n_s8(vld1_s8(s), 8));
        vst1q_s16(s5, vshll_n_s8(vld1_s8(s), 5));
        for (int i = 0; i < 8; ++i) {
            ASSERT_EQ(u8[i], u[i] * 256) << int(u[i]);
            ASSERT_EQ(u3[i], u[i] * 8) << int(u[i]);
            ASSERT_EQ(s8[i], s[i] * 256) << int(s[i]);
            ASSERT_EQ(s5[i], s[i] * 32) << int(s[i]);
        }
    }
    const uint16_t u[4] = {0, 1, 0x8000, 0xffff};
    const int16_t s[4] = {-32768, -1, 1, 32767};
    uint32_t u16[4];
    int32_t s16[4];
    vst1q_u32(u16, vshll_n_u16(vld1_u16(u), 16));
    vst1q_s32(s16, vshll_n_s16(vld1_s16(s), 16));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(u16[i], static_cast<uint32_t>(u[i]) << 16);
        EXPECT_EQ(s16[i], s[i] * 65536);
    }
}

// SQRDMULH: the high half of 2ab + 2^31, the one overflowing case
// (INT32_MIN squared) saturated; negative products included (the box
// filters' window sums may be negative). On aarch64 the instruction itself
// is checked against the formula.
TEST(SimdHeader, RoundingDoublingMultiplyHighOf32BitLanes) {
    const int32_t v[] = {0, 1, -1, 2, -2, 3, 46341, -46341, 1 << 30, -(1 << 30), 0x12345678, -0x12345678,
                         INT32_MAX, INT32_MIN, INT32_MIN + 1, 238609294, -185542542, 7};
    for (int32_t a : v)
        for (size_t k = 0; k + 4 <= sizeof v / sizeof v[0]; ++k) {
            const int32_t b[4] = {v[k], v[k + 1], v[k + 2], v[k + 3]}, aa[4] = {a, a, a, a};
            int32_t r[4];
            vst1q_s32(r, vqrdmulhq_s32(vld1q_s32(aa), vld1q_s32(b)));
            for (int i = 0; i < 4; ++i) {
                const bool saturates = a == INT32_MIN && b[i] == INT32_MIN;
                const int64_t p = int64_t(a) * b[i];
                const int64_t want = saturates ? INT32_MAX : (p * 2 + (int64_t(1) << 31)) / (int64_t(1) << 32) -
                                                                 ((p * 2 + (int64_t(1) << 31)) % (int64_t(1) << 32) < 0);
                ASSERT_EQ(r[i], want) << a << " x " << b[i];
            }
        }
}

TEST(SimdHeader, LongDoubleMathsAfterVectorCode) {
    uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    volatile int n = 3;  // keeps the loop and the vectors in the program
    uint8x8_t v = vld1_u8(bytes);
    for (int i = 0; i < n; ++i) {
        const uint8x8x2_t z = vzip_u8(v, vext_u8(v, v, 1));  // SIMDe can do these in MMX
        v = vadd_u8(vzip1_u8(z.val[0], z.val[1]), vzip2_u8(z.val[1], v));
    }
    vst1_u8(bytes, v);
    volatile long double r = 8.0L;
    EXPECT_EQ(std::log2(static_cast<long double>(r)), 3.0L);
    EXPECT_EQ(static_cast<long double>(r) / 2.0L + bytes[0] * 0.0L, 4.0L);
}

}  // namespace
