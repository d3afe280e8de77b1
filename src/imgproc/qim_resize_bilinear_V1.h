// Plane kernels of the fixed-factor bilinear members (internal). Planes are
// addressed at row 0; start and end are rows of the destination plane; no
// kernel checks anything. u8 pitches are in bytes, float pitches in floats.
#ifndef ZENTU_QIM_RESIZE_BILINEAR_V1_H
#define ZENTU_QIM_RESIZE_BILINEAR_V1_H

#include <stdint.h>

// Quarter reduction, rows [start, end): output (i, j) is the truncated mean
// of source rows 4i + 1, min(4i + 2, srcH - 1) and columns (pairs) 4j + 1,
// 4j + 2, srcW / 4 (pairs / 4) outputs a row.
void qimResizeDown4u8BilinearPlane(uint8_t *dst, const uint8_t *src, int32_t srcW, int32_t srcH, int32_t srcStride,
                                   int32_t dstStride, uint32_t start, uint32_t end);
void qimResizeDown4UVu8BilinearPlane(uint8_t *dst, const uint8_t *src, int32_t pairs, int32_t rows,
                                     int32_t srcStride, int32_t dstStride, uint32_t start, uint32_t end);
// The float form: ((a + c) + (b + d)) x 0.25 over the first 2 x floor(W' / 2)
// pairs of a row, ((a + b) + (c + d)) x 0.25 over the rest.
void qimResizeDown4UVF32BilinearPlane(float *dst, const float *src, int32_t pairs, int32_t rows, int32_t srcStride,
                                      int32_t dstStride, uint32_t start, uint32_t end);

// 8-bit enlargement by four in groups of four rows: rows 0 and 1 when top,
// the groups j of [start4 / 4, end4 / 4) (one fewer when bottom) giving rows
// 4j + 2 .. 4j + 5, and rows end4 - 2, end4 - 1 when bottom.
void qimResizeUp4u8BilinearPlane(const uint8_t *src, uint8_t *dst, int32_t srcW, int32_t srcStride,
                                 int32_t dstStride, uint32_t start4, uint32_t end4, int32_t top, int32_t bottom);
void qimResizeUp4UVu8BilinearPlane(const uint8_t *src, uint8_t *dst, int32_t pairs, int32_t srcStride,
                                   int32_t dstStride, uint32_t start4, uint32_t end4, int32_t top, int32_t bottom);

// Float enlargement by four, every row of [start, end) by itself.
void qimResizeUp4F32BilinearPlane(float *dst, const float *src, int32_t srcW, int32_t srcH, int32_t srcStride,
                                  int32_t dstStride, uint32_t start, uint32_t end);
void qimResizeUp4UVF32BilinearPlane(float *dst, const float *src, int32_t pairs, int32_t rows, int32_t srcStride,
                                    int32_t dstStride, uint32_t start, uint32_t end);

#endif
