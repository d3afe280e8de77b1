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

/* ---- Window counts, expansion, streaming box sums and disc sums. Windows
 * are (2r+1) x (2r+1) with the edge rows and columns repeated outward. */

/* dst rows [start, end) := the number of window pixels equal to value,
 * saturated to 255. */
QIM_API int32_t qimImgBoxSumEqForeGroundRow(const ZImage *src, ZImage *dst, int32_t radius, int32_t value,
                                            int32_t start, int32_t end) QIM_SYM(qimImgBoxSumEqForeGroundRow);
QIM_API int32_t qimImgBoxSumEqForeGround(const ZImage *src, ZImage *dst, int32_t radius, int32_t value)
    QIM_SYM(qimImgBoxSumEqForeGround);
/* Dilation of the pixels equal to value: value where the window holds one,
 * else 0 (V1) or background (V2). */
QIM_API int32_t qimImgExpandRowV1(const ZImage *src, ZImage *dst, int32_t radius, int32_t value, int32_t start,
                                  int32_t end) QIM_SYM(qimImgExpandRowV1);
QIM_API int32_t qimImgExpandV1(const ZImage *src, ZImage *dst, int32_t radius, int32_t value)
    QIM_SYM(qimImgExpandV1);
QIM_API int32_t qimImgExpandRowV2(const ZImage *src, ZImage *dst, int32_t radius, int32_t value, int32_t background,
                                  int32_t start, int32_t end) QIM_SYM(qimImgExpandRowV2);
QIM_API int32_t qimImgExpandV2(const ZImage *src, ZImage *dst, int32_t radius, int32_t value, int32_t background)
    QIM_SYM(qimImgExpandV2);

/* State of a streaming box sum: the window of one row at a time over the
 * image (borrowed: it must stay valid and unchanged while the state lives).
 * The box sum of column x is accumulator[x + 2r + 1] - accumulator[x]. */
typedef struct qimBoxSumState {
    const ZImage *image;
    int32_t radius;
    int32_t value; /* counting states only */
    int32_t start; /* band [start, end) */
    int32_t end;
    int32_t *accumulator;
} qimBoxSumState;

/* Init: the window of row start - 1, so that the first move yields row
 * start; null for a wrong format or a failed allocation. The V1 forms load
 * rows 0..2r, the window of row r, for callers that name the rows that
 * leave and enter themselves. */
QIM_API qimBoxSumState *qimImgBoxSumEqForeGroundInit(const ZImage *image, int32_t radius, int32_t value,
                                                     int32_t start, int32_t end)
    QIM_SYM(qimImgBoxSumEqForeGroundInit);
QIM_API qimBoxSumState *qimImgBoxSumGtInit(const ZImage *image, int32_t radius, int32_t value, int32_t start,
                                           int32_t end) QIM_SYM(qimImgBoxSumGtInit);
QIM_API qimBoxSumState *qimImgBoxBlurU8Init(const ZImage *image, int32_t radius, int32_t start, int32_t end)
    QIM_SYM(qimImgBoxBlurU8Init);
QIM_API qimBoxSumState *qimImgBoxBlurU8InitV1(const ZImage *image, int32_t radius, int32_t start, int32_t end)
    QIM_SYM(qimImgBoxBlurU8InitV1);
QIM_API qimBoxSumState *qimImgBoxBlurU16Init(const ZImage *image, int32_t radius, int32_t start, int32_t end)
    QIM_SYM(qimImgBoxBlurU16Init);
QIM_API qimBoxSumState *qimImgBoxBlurU16InitV1(const ZImage *image, int32_t radius, int32_t start, int32_t end)
    QIM_SYM(qimImgBoxBlurU16InitV1);

/* Move the window to row y (one row down) and return the accumulator. */
QIM_API int32_t *qimImgSumEqForeGroundLineV1(qimBoxSumState *state, int32_t y) QIM_SYM(qimImgSumEqForeGroundLineV1);
QIM_API int32_t *qimImgSumEqForeGroundLineV2(qimBoxSumState *state, int32_t y) QIM_SYM(qimImgSumEqForeGroundLineV2);
QIM_API int32_t *qimImgSumGtLine(qimBoxSumState *state, int32_t y) QIM_SYM(qimImgSumGtLine);
QIM_API int32_t *qimImgBlurU8SumLine(qimBoxSumState *state, int32_t y) QIM_SYM(qimImgBlurU8SumLine);
QIM_API int32_t *qimImgBlurU16SumLine(qimBoxSumState *state, int32_t y) QIM_SYM(qimImgBlurU16SumLine);
/* Move the window by the two rows of w samples the caller names. */
QIM_API int32_t *qimImgBlurU8SumLineV1(qimBoxSumState *state, const uint8_t *leaveRow, const uint8_t *enterRow)
    QIM_SYM(qimImgBlurU8SumLineV1);
QIM_API int32_t *qimImgBlurU16SumLineV1(qimBoxSumState *state, const uint16_t *leaveRow, const uint16_t *enterRow)
    QIM_SYM(qimImgBlurU16SumLineV1);

/* Write one row of w samples: the counting Line moves to y first; the blur
 * Lines write the current window's means. */
QIM_API int32_t qimImgBoxSumEqForeGroundLine(qimBoxSumState *state, uint8_t *outRow, int32_t y)
    QIM_SYM(qimImgBoxSumEqForeGroundLine);
QIM_API int32_t qimImgBoxBlurU8Line(qimBoxSumState *state, uint8_t *outRow) QIM_SYM(qimImgBoxBlurU8Line);
QIM_API int32_t qimImgBoxBlurU16Line(qimBoxSumState *state, uint16_t *outRow) QIM_SYM(qimImgBoxBlurU16Line);
/* The current window's sums saturated to 0..255, unnormalised, any state. */
QIM_API int32_t qimImgBoxLineV1(qimBoxSumState *state, uint8_t *outRow) QIM_SYM(qimImgBoxLineV1);

/* Write the state's band [start, end) into dst. */
QIM_API int32_t qimImgBoxSumEqForeGroundRowV1(qimBoxSumState *state, ZImage *dst)
    QIM_SYM(qimImgBoxSumEqForeGroundRowV1);
QIM_API int32_t qimImgBoxSumGtRow(qimBoxSumState *state, ZImage *dst) QIM_SYM(qimImgBoxSumGtRow);
QIM_API int32_t qimImgBoxBlurU8Row(qimBoxSumState *state, ZImage *dst) QIM_SYM(qimImgBoxBlurU8Row);
QIM_API int32_t qimImgBoxBlurU16Row(qimBoxSumState *state, ZImage *dst) QIM_SYM(qimImgBoxBlurU16Row);

QIM_API int32_t qimImgBoxSumEqForeGroundUnInit(qimBoxSumState *state) QIM_SYM(qimImgBoxSumEqForeGroundUnInit);
QIM_API int32_t qimImgBoxSumGtUnInit(qimBoxSumState *state) QIM_SYM(qimImgBoxSumGtUnInit);
QIM_API int32_t qimImgBoxBlurU8UnInit(qimBoxSumState *state) QIM_SYM(qimImgBoxBlurU8UnInit);
QIM_API int32_t qimImgBoxBlurU16UnInit(qimBoxSumState *state) QIM_SYM(qimImgBoxBlurU16UnInit);

/* Disc sums from an image of inclusive row prefix sums (signed 32-bit) with
 * a frame of border pixels: dst[i][x - border] is the sum over the disc of
 * radius r (at most 63) centred on (x, border + i). */
QIM_API int32_t qimDiscBlurImageSum(int32_t radius, ZImage *dst, int32_t border, const ZImage *src)
    QIM_SYM(qimDiscBlurImageSum);

#endif
