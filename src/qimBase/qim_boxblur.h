// Box-sum accumulator shared by the box filters (internal).
//
// For a row p[0..w-1] and radius r the extended row is e[k] =
// p[clamp(k - r, 0, w - 1)], k = 0..w+2r-1. The accumulator A (signed 32-bit,
// w + 2r + 101 entries; the mirror mode reflects the row instead) holds, once the rows of a window have been added,
// A[0] = 0 and A[j] = sum over the window's rows of e[0] + ... + e[j-1]. The
// box sum of column x is S(x) = A[x + 2r + 1] - A[x]. All arithmetic on A
// wraps around (two's complement), so S(x) is exact whenever the true window
// sum is below 2^31.
#ifndef ZENTU_QIM_BOXBLUR_INTERNAL_H
#define ZENTU_QIM_BOXBLUR_INTERNAL_H

#include <stdint.h>

#include "zentu/qim_boxblur.h"

// Zero-filled accumulator of w + 2r + 101 entries of entryBytes each, from
// the guarded heap (release with qimFree); null when it cannot be had.
void *qimBoxSumAllocEntries(int32_t w, int32_t r, int32_t entryBytes);

// Zero-filled accumulator for rows of w samples and radius r, from the
// guarded heap (release with qimFree); null when it cannot be had.
int32_t *qimBoxSumAlloc(int32_t w, int32_t r);

// Add the prefix sums of one extended row to A; the border mode says how the
// row is extended (QIM_BORDER_REPLICATE repeats the edge samples,
// QIM_BORDER_MIRROR reflects the row about them, which needs w > r).
void qimBoxSumU8AddRow(int32_t *A, const uint8_t *row, int32_t w, int32_t r,
                       int32_t border = QIM_BORDER_REPLICATE);
void qimBoxSumU16AddRow(int32_t *A, const uint16_t *row, int32_t w, int32_t r,
                       int32_t border = QIM_BORDER_REPLICATE);
void qimBoxSumS16AddRow(int32_t *A, const int16_t *row, int32_t w, int32_t r,
                       int32_t border = QIM_BORDER_REPLICATE);

// Add the prefix sums of the extended difference row entering - leaving:
// A then describes the window that lost leaving and gained entering.
void qimBoxSumU8Slide(int32_t *A, const uint8_t *entering, const uint8_t *leaving, int32_t w, int32_t r,
                       int32_t border = QIM_BORDER_REPLICATE);
void qimBoxSumU16Slide(int32_t *A, const uint16_t *entering, const uint16_t *leaving, int32_t w, int32_t r,
                       int32_t border = QIM_BORDER_REPLICATE);
void qimBoxSumS16Slide(int32_t *A, const int16_t *entering, const int16_t *leaving, int32_t w, int32_t r,
                       int32_t border = QIM_BORDER_REPLICATE);

// floor(2^31 / (2r + 1)^2), the mean's multiplier.
uint32_t qimBoxBlurNorm(int32_t r);

// Writes w means (S * m + 2^30) >> 31 from A: clamped to 0..255 and
// 0..65535; for signed samples rounded symmetrically about zero.
void qimBoxBlurU8OutRow(uint8_t *out, const int32_t *A, int32_t w, int32_t r, uint32_t m);
void qimBoxBlurU16OutRow(uint16_t *out, const int32_t *A, int32_t w, int32_t r, uint32_t m);
void qimBoxBlurS16OutRow(int16_t *out, const int32_t *A, int32_t w, int32_t r, uint32_t m);

// Row-band drivers: destination rows [start, end) of a w x h plane (strides
// in bytes). The caller has validated the band (2r + 1 < end - start,
// end <= h, 2r + 1 <= w). 0, or QIM_ERR_NULLPTR when the accumulator cannot
// be allocated (nothing written).
int32_t qimBoxBlurGrayU8Body(const uint8_t *src, int32_t w, int32_t h, int32_t srcStride, uint8_t *dst,
                             int32_t dstStride, int32_t start, int32_t end, int32_t r);
int32_t qimBoxBlurGrayU16Body(const uint16_t *src, int32_t w, int32_t h, int32_t srcStride, uint16_t *dst,
                              int32_t dstStride, int32_t start, int32_t end, int32_t r);
int32_t qimBoxBlurGrayS16Body(const int16_t *src, int32_t w, int32_t h, int32_t srcStride, int16_t *dst,
                              int32_t dstStride, int32_t start, int32_t end, int32_t r);

#endif
