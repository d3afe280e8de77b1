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


// Arbitrary-scale plane kernels: tables made per call from the guarded heap
// (QIM_ERR_NULLPTR when they cannot be taken), rows [start, end) of the
// destination plane; float pitches in floats, u8 pitches in bytes.
int32_t qimResizeF32BilinearPlane(float *dst, const float *src, int32_t srcW, int32_t srcH, int32_t srcStride,
                                  int32_t dstW, int32_t dstH, int32_t dstStride, uint32_t start, uint32_t end);
int32_t qimResizeUVu8BilinearPlane(uint8_t *dst, const uint8_t *src, int32_t srcPairs, int32_t srcRows,
                                   int32_t srcStride, int32_t dstPairs, int32_t dstRows, int32_t dstStride,
                                   uint32_t start, uint32_t end);
// Two rows a step, like the packed members.
int32_t qimResizeUVF32BilinearPlane(float *dst, const float *src, int32_t srcPairs, int32_t srcRows,
                                    int32_t srcStride, int32_t dstPairs, int32_t dstRows, int32_t dstStride,
                                    uint32_t start, uint32_t end);

// Horizontal passes of one source row into dstW pixels (pairs): 8-bit sums
// ((1 << shift) - w) a + w b per channel; x0 and x1 are element offsets.
void qimResizeUVu8BilinearHRow(const uint8_t *row, uint16_t *out, int32_t dstW, const uint16_t *x0,
                               const uint16_t *x1, const uint16_t *w, uint32_t shift);
void qimResizeRGBu8BilinearHRow(const uint8_t *row, uint16_t *out, int32_t dstW, const uint16_t *x0,
                                const uint16_t *x1, const uint16_t *w, uint32_t shift);
void qimResizeRGBAu8BilinearHRow(const uint8_t *row, uint16_t *out, int32_t dstW, const uint16_t *x0,
                                 const uint16_t *x1, const uint16_t *w, uint32_t shift);
// Float: a + t (b - a) over the first 4 floor(dstW / 4) pixels, then
// (1 - t) a + t b formed in double from float (1 - t), a and t b.
void qimResizeRGBF32BilinearHRow(const float *row, float *out, int32_t dstW, const uint16_t *x0,
                                 const uint16_t *x1, const float *w);
void qimResizeRGBAF32BilinearHRow(const float *row, float *out, int32_t dstW, const uint16_t *x0,
                                  const uint16_t *x1, const float *w);

#endif
