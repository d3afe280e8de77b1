// Lanczos-3 resizer (internal): tables, passes and drivers, reachable by the
// tests. Element type codes: 1 unsigned 8-bit, 2 unsigned 16-bit, -2 signed
// 16-bit. Weight sets are 121 sets of six Q13 weights, set (j, k) at 6 (11 j + k).
#ifndef ZENTU_QIM_RESIZE_LANCZOS_H
#define ZENTU_QIM_RESIZE_LANCZOS_H

#include <cstdint>

#include "zentu/qim_mem.h"

namespace qim {
namespace lanczos {

constexpr int kTaps = 6;
constexpr int kSets = 121;

// Kernel table K[30 + n] = L(n / 10), n = -30..30.
void buildKernel(float K[61]);
// The 121 weight sets from K; weights saturate to 16 bits.
void buildWeightSets(const float K[61], int16_t *sets);
// K, the column table (j, k, u per destination column) and the weight sets.
void tables(float K[61], uint16_t *colTable, int16_t *sets, int32_t dstW, float scaleX);
// Source sample u and the tenths j, k of destination index i on one axis;
// j and k are kept within 0..10 so that they always name a set.
void mapIndex(int32_t i, float scale, int32_t *j, int32_t *k, int32_t *u);

// Fixed-point value of six samples (any code): floor((S + 4096) / 8192)
// clamped to the code's range.
int32_t fixedValue(const int32_t s[6], const int16_t w[6], int code);
// Border taps at position t on an axis of n samples: the clamped positions
// q and their kernel weights w.
struct Taps {
    int32_t q[6];
    float w[6];
    int32_t c0;  // trunc of t clamped to [0, n - 1]
};
Taps borderTaps(const float K[61], float t, int32_t n);
// (sum w s) / (sum w) in float, tap order, rounded and clamped to the code.
int32_t floatValue(const Taps &taps, const float s[6], int code);

// Interior columns of one row from *column on (see qim_resize_lanczos.cpp).
void outU8(const uint8_t *src, uint8_t *out, const uint16_t *colTable, const int16_t *sets, int32_t srcW,
           int32_t dstW, int32_t *column);
void outU16(const uint16_t *src, uint16_t *out, const uint16_t *colTable, const int16_t *sets, int32_t srcW,
            int32_t dstW, int32_t *column);
void outS16(const int16_t *src, int16_t *out, const uint16_t *colTable, const int16_t *sets, int32_t srcW,
            int32_t dstW, int32_t *column);
// One destination row from six ring rows with the weights w (Q13).
void vertU8(const uint8_t *const rows[6], const int16_t w[6], uint8_t *out, int32_t n);
void vertU16(const uint16_t *const rows[6], const int16_t w[6], uint16_t *out, int32_t n);
void vertS16(const int16_t *const rows[6], const int16_t w[6], int16_t *out, int32_t n);

}  // namespace lanczos
}  // namespace qim

// Drivers on plane 0 of two records of one element type: destination rows
// [start, end); 0, 3 (bad record or band) or 5 (no memory, nothing written).
int32_t qimResizeLanczos3U8Rows(const ZImage *src, ZImage *dst, qimMemMgr *memMgr, int32_t start, int32_t end);
int32_t qimResizeLanczos3U16Rows(const ZImage *src, ZImage *dst, qimMemMgr *memMgr, int32_t start, int32_t end);
int32_t qimResizeLanczos3S16Rows(const ZImage *src, ZImage *dst, qimMemMgr *memMgr, int32_t start, int32_t end);

#endif
