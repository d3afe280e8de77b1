/* Box blur of gray and 16-bit images: the mean of the (2r+1) x (2r+1) window
 * around each pixel, edge rows and columns repeated outward. */
#ifndef ZENTU_QIM_BOXBLUR_H
#define ZENTU_QIM_BOXBLUR_H

#include "qim_types.h"

/* Border modes of the V2 blur (only the low 8 bits of the argument count):
 * mirror reads position -k as k and n-1+k as n-1-k; replicate repeats the
 * edge sample. */
enum { QIM_BORDER_MIRROR = 0, QIM_BORDER_REPLICATE = 1 };

/* 8-bit gray, destination rows [start, end). */
QIM_API int32_t qimBoxBlurGrayRows(const ZImage *src, ZImage *dst, int32_t radius, int32_t start, int32_t end)
    QIM_SYM(qimBoxBlurGrayRows);
QIM_API int32_t qimBoxBlurGray(const ZImage *src, ZImage *dst, int32_t radius) QIM_SYM(qimBoxBlurGray);
/* Gray, unsigned 16-bit and signed 16-bit. */
QIM_API int32_t qimBoxBlurGrayRowsV1(const ZImage *src, ZImage *dst, int32_t radius, int32_t start, int32_t end)
    QIM_SYM(qimBoxBlurGrayRowsV1);
QIM_API int32_t qimBoxBlurGrayV1(const ZImage *src, ZImage *dst, int32_t radius) QIM_SYM(qimBoxBlurGrayV1);
/* Gray on up to 8 row bands run on a task queue made for the call. */
QIM_API int32_t qimBoxBlurGrayThread(const ZImage *src, ZImage *dst, int32_t radius, int32_t threads)
    QIM_SYM(qimBoxBlurGrayThread);
/* 3 x 3 mean of raw 8-bit planes, rows [start, end) of 0..h-1; returns 0. */
QIM_API int32_t qimBoxBlurGrayR1(const uint8_t *src, int32_t w, int32_t h, int32_t srcStride, uint8_t *dst,
                                 int32_t dstStride, int32_t start, int32_t end) QIM_SYM(qimBoxBlurGrayR1);

/* Gray, signed and unsigned 16-bit and float, with a border mode. */
QIM_API int32_t qimBoxBlurGrayRowsV2(const ZImage *src, ZImage *dst, int32_t radius, int32_t start, int32_t end,
                                     int32_t border) QIM_SYM(qimBoxBlurGrayRowsV2);
QIM_API int32_t qimBoxBlurGrayV2(const ZImage *src, ZImage *dst, int32_t radius, int32_t border)
    QIM_SYM(qimBoxBlurGrayV2);
/* Typed means with mirrored borders, destination rows [start, end): the
 * float mean; the rounded mean of signed 32-bit samples; the mean of U16
 * samples times 2048 into U32; the mean of the products of two U16 images
 * times 128 into U64. */
QIM_API int32_t qimBoxBlurGrayRowsf32(const ZImage *src, ZImage *dst, int32_t radius, int32_t start, int32_t end)
    QIM_SYM(qimBoxBlurGrayRowsf32);
QIM_API int32_t qimBoxBlurGrayRowsS32(const ZImage *src, ZImage *dst, int32_t radius, int32_t start, int32_t end)
    QIM_SYM(qimBoxBlurGrayRowsS32);
QIM_API int32_t qimBoxBlurGrayRowsU16X128ToU32(const ZImage *src, ZImage *dst, int32_t radius, int32_t start,
                                               int32_t end) QIM_SYM(qimBoxBlurGrayRowsU16X128ToU32);
QIM_API int32_t qimBoxBlurGrayRowsU16xU16X128ToU64(const ZImage *srcA, const ZImage *srcB, ZImage *dst,
                                                   int32_t radius, int32_t start, int32_t end)
    QIM_SYM(qimBoxBlurGrayRowsU16xU16X128ToU64);

#endif
