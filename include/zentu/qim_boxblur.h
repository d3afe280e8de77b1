/* Box blur of gray and 16-bit images: the mean of the (2r+1) x (2r+1) window
 * around each pixel, edge rows and columns repeated outward. Strides are in
 * bytes. The blurs refuse (with 4) windows wider than the image or not lower
 * than the band and images narrower than 32 or lower than 24 pixels, the 8-
 * and 16-bit ones also windows whose sums could pass 2^31; a destination
 * sharing the source's plane gives 3. Bands of one image may run on several
 * threads at once. */
#ifndef ZENTU_QIM_BOXBLUR_H
#define ZENTU_QIM_BOXBLUR_H

#include "qim_types.h"

/* Border modes of the V2 blur (only the low 8 bits of the argument count):
 * mirror reads position -k as k and n-1+k as n-1-k; replicate repeats the
 * edge sample. */
enum { QIM_BORDER_MIRROR = 0, QIM_BORDER_REPLICATE = 1 };

/* 8-bit gray, destination rows [start, end): the mean rounded to nearest.
 * 0; the status of qimImageCheck of src, of dst, or of qimCheckRowRange
 * (dst.h, start, end), logged; 3 for a radius below 1 or a shared plane;
 * 4 as above (2r + 1 up to 2901); 3 for another format or sizes that
 * differ; 5 when the accumulator cannot be allocated (nothing written). */
QIM_API int32_t qimBoxBlurGrayRows(const ZImage *src, ZImage *dst, int32_t radius, int32_t start, int32_t end)
    QIM_SYM(qimBoxBlurGrayRows);
/* Rows 0..src.h; 3 for a missing record. */
QIM_API int32_t qimBoxBlurGray(const ZImage *src, ZImage *dst, int32_t radius) QIM_SYM(qimBoxBlurGray);
/* Gray (through qimBoxBlurGrayRows), unsigned 16-bit (2r + 1 up to 181) and
 * signed 16-bit (up to 255, rounded symmetrically about zero), src and dst
 * of one format and size. 0; 3 for a missing record, a radius below 1 or a
 * shared plane; the validators' statuses (logged); 4 as above; 3 for other
 * formats or sizes that differ; 5 (logged) when the accumulator cannot be
 * allocated. The whole-image form: rows 0..src.h, 3 for a missing record. */
QIM_API int32_t qimBoxBlurGrayRowsV1(const ZImage *src, ZImage *dst, int32_t radius, int32_t start, int32_t end)
    QIM_SYM(qimBoxBlurGrayRowsV1);
QIM_API int32_t qimBoxBlurGrayV1(const ZImage *src, ZImage *dst, int32_t radius) QIM_SYM(qimBoxBlurGrayV1);
/* Gray on min(threads, 8) row bands run on a task queue made for the call
 * (one direct call of qimBoxBlurGrayRowsV1 for fewer than 2 bands or bands
 * not higher than the window). 0; 3 for a missing record, another format
 * or sizes that differ; 4 for a window wider than the image or not lower
 * than it; else the first refused band's status in band order (nothing is
 * then written by that band), or -1 when the queue cannot be made. */
QIM_API int32_t qimBoxBlurGrayThread(const ZImage *src, ZImage *dst, int32_t radius, int32_t threads)
    QIM_SYM(qimBoxBlurGrayThread);
/* 3 x 3 mean of raw 8-bit planes (edges repeated), rows [start, end) kept
 * to 0..h-1; returns 0, writing nothing for null planes or an empty image. */
QIM_API int32_t qimBoxBlurGrayR1(const uint8_t *src, int32_t w, int32_t h, int32_t srcStride, uint8_t *dst,
                                 int32_t dstStride, int32_t start, int32_t end) QIM_SYM(qimBoxBlurGrayR1);

/* Gray, signed and unsigned 16-bit and float, src and dst of one format and
 * size, with a border mode (low 8 bits 0 or 1). Integer means are rounded to
 * nearest, halves upward. 0; the validators' statuses (logged); 3 for a
 * radius below 1, another border mode or formats that differ; 4 for another
 * format; 3 for a shared plane or sizes that differ; 4 as above (2r + 1 up
 * to 2901, 181 and 255 for gray, U16 and S16); 5 when the accumulator
 * cannot be allocated. The whole-image form: rows 0..src.h, 3 for a missing
 * record. */
QIM_API int32_t qimBoxBlurGrayRowsV2(const ZImage *src, ZImage *dst, int32_t radius, int32_t start, int32_t end,
                                     int32_t border) QIM_SYM(qimBoxBlurGrayRowsV2);
QIM_API int32_t qimBoxBlurGrayV2(const ZImage *src, ZImage *dst, int32_t radius, int32_t border)
    QIM_SYM(qimBoxBlurGrayV2);
/* Typed means with mirrored borders, destination rows [start, end): the
 * float mean (float planes); the mean of signed 32-bit samples rounded to
 * nearest, halves upward; the mean of U16 samples times 2048 into U32; the
 * mean of the products of two U16 images times 128 into U64. Radius 0 and
 * more. 0; 4 for an image narrower than 32, a band not higher than the
 * window, a window wider than the image, an image lower than 24, other
 * formats (U16 / U32 / U64 forms) or sizes that differ; 3 for a missing
 * record or plane, a negative radius, a band outside the image, rows
 * shorter than the width, a plane whose address or pitch is not a multiple
 * of its sample size (qim_types.h) or a destination sharing a source's
 * plane; 5 when the accumulator cannot be allocated (nothing written). */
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
 * saturated to 255. Gray images of one size, a destination of its own. 0; 3
 * for a missing or invalid record, a negative radius, a band outside the
 * image, other formats or sizes, a shared plane, or a window whose count
 * could pass 2^31 (2r + 1 above 46340); 5 when the accumulator cannot be
 * allocated (nothing written). The whole-image form: rows 0..src.h. */
QIM_API int32_t qimImgBoxSumEqForeGroundRow(const ZImage *src, ZImage *dst, int32_t radius, int32_t value,
                                            int32_t start, int32_t end) QIM_SYM(qimImgBoxSumEqForeGroundRow);
QIM_API int32_t qimImgBoxSumEqForeGround(const ZImage *src, ZImage *dst, int32_t radius, int32_t value)
    QIM_SYM(qimImgBoxSumEqForeGround);
/* Dilation of the pixels equal to value: value where the window holds one,
 * else 0 (V1) or background (V2). 4 for an image narrower than 32 or the
 * window, a band not higher than the window (the image, for the
 * whole-image V1), an image lower than 24, and for V2 a radius below 1;
 * 3 for a missing or invalid record (V2: the validators' statuses, logged),
 * a band outside the image, other formats or sizes, or a shared plane (V1
 * also for a negative radius); 5 when the accumulator cannot be allocated.
 * The whole-image forms: rows 0..src.h, 3 for a missing record. */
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
 * start; GRAY images (U16 for the 16-bit blur). Null for a wrong format, an
 * image qimImageCheck refuses, a negative radius, a band outside 0..h
 * (start <= end), sums that could pass 2^31 (counts: 2r + 1 above 46340;
 * 8-bit blur above 2901; 16-bit blur above 181), or a failed allocation. The
 * V1 forms load rows 0..2r, the window of row r, for callers that name the
 * rows that leave and enter themselves; they need 2r + 1 rows (else null). */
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

/* Move the window to row y (one row down; rows are clamped to the image)
 * and return the accumulator; null for a missing state or a state whose
 * image has another format than the function's kind. */
QIM_API int32_t *qimImgSumEqForeGroundLineV1(qimBoxSumState *state, int32_t y) QIM_SYM(qimImgSumEqForeGroundLineV1);
QIM_API int32_t *qimImgSumEqForeGroundLineV2(qimBoxSumState *state, int32_t y) QIM_SYM(qimImgSumEqForeGroundLineV2);
QIM_API int32_t *qimImgSumGtLine(qimBoxSumState *state, int32_t y) QIM_SYM(qimImgSumGtLine);
QIM_API int32_t *qimImgBlurU8SumLine(qimBoxSumState *state, int32_t y) QIM_SYM(qimImgBlurU8SumLine);
QIM_API int32_t *qimImgBlurU16SumLine(qimBoxSumState *state, int32_t y) QIM_SYM(qimImgBlurU16SumLine);
/* Move the window by the two rows of w samples the caller names; null for a
 * missing state or row, or a state over another format. */
QIM_API int32_t *qimImgBlurU8SumLineV1(qimBoxSumState *state, const uint8_t *leaveRow, const uint8_t *enterRow)
    QIM_SYM(qimImgBlurU8SumLineV1);
QIM_API int32_t *qimImgBlurU16SumLineV1(qimBoxSumState *state, const uint16_t *leaveRow, const uint16_t *enterRow)
    QIM_SYM(qimImgBlurU16SumLineV1);

/* Write one row of w samples: the counting Line moves to y first; the blur
 * Lines write the current window's means. 0; 3 for a missing state or row,
 * or a state over another format. */
QIM_API int32_t qimImgBoxSumEqForeGroundLine(qimBoxSumState *state, uint8_t *outRow, int32_t y)
    QIM_SYM(qimImgBoxSumEqForeGroundLine);
QIM_API int32_t qimImgBoxBlurU8Line(qimBoxSumState *state, uint8_t *outRow) QIM_SYM(qimImgBoxBlurU8Line);
QIM_API int32_t qimImgBoxBlurU16Line(qimBoxSumState *state, uint16_t *outRow) QIM_SYM(qimImgBoxBlurU16Line);
/* The current window's sums saturated to 0..255, unnormalised, any state;
 * 0, or 3 for a missing state or row. */
QIM_API int32_t qimImgBoxLineV1(qimBoxSumState *state, uint8_t *outRow) QIM_SYM(qimImgBoxLineV1);

/* Write the state's band [start, end) into dst, an image of the state's
 * width and format with at least end rows. 0 (also for an empty band,
 * which writes nothing); 3 for a missing state, a state over another format
 * or a destination that cannot hold the band. */
QIM_API int32_t qimImgBoxSumEqForeGroundRowV1(qimBoxSumState *state, ZImage *dst)
    QIM_SYM(qimImgBoxSumEqForeGroundRowV1);
QIM_API int32_t qimImgBoxSumGtRow(qimBoxSumState *state, ZImage *dst) QIM_SYM(qimImgBoxSumGtRow);
QIM_API int32_t qimImgBoxBlurU8Row(qimBoxSumState *state, ZImage *dst) QIM_SYM(qimImgBoxBlurU8Row);
QIM_API int32_t qimImgBoxBlurU16Row(qimBoxSumState *state, ZImage *dst) QIM_SYM(qimImgBoxBlurU16Row);

/* Release the state with its accumulator; 0, or 3 for a missing state. */
QIM_API int32_t qimImgBoxSumEqForeGroundUnInit(qimBoxSumState *state) QIM_SYM(qimImgBoxSumEqForeGroundUnInit);
QIM_API int32_t qimImgBoxSumGtUnInit(qimBoxSumState *state) QIM_SYM(qimImgBoxSumGtUnInit);
QIM_API int32_t qimImgBoxBlurU8UnInit(qimBoxSumState *state) QIM_SYM(qimImgBoxBlurU8UnInit);
QIM_API int32_t qimImgBoxBlurU16UnInit(qimBoxSumState *state) QIM_SYM(qimImgBoxBlurU16UnInit);

/* Disc sums from an image of inclusive row prefix sums (signed 32-bit) with
 * a frame of border pixels: dst[i][x - border] is the sum over the disc of
 * radius r centred on (x, border + i), for x = border..src.w - border - 1.
 * 0; 3 for a missing record or plane, a plane whose address or pitch is
 * not a multiple of 4, a shared plane, a radius outside 0..63, a border
 * below r + 1, or images that do not hold the rows and columns the discs
 * read and write. */
QIM_API int32_t qimDiscBlurImageSum(int32_t radius, ZImage *dst, int32_t border, const ZImage *src)
    QIM_SYM(qimDiscBlurImageSum);

#endif
