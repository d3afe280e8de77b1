/* Box blur of gray and 16-bit images: the mean of the (2r+1) x (2r+1) window
 * around each pixel, edge rows and columns repeated outward. */
#ifndef ZENTU_QIM_BOXBLUR_H
#define ZENTU_QIM_BOXBLUR_H

#include "qim_types.h"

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

#endif
