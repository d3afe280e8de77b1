/* Colour conversion between the YUV layouts (NV21, NV12, I420, YV12, YUV444,
 * YUYV), packed or planar RGB, gray and HSV.
 *
 * The 4:2:0 row-band functions convert the row pairs of destination rows
 * [start, end) (both rounded down to even) so that one image can be split
 * across threads on even rows; the full-resolution row-band functions
 * convert rows [start, end) as given; the whole-image functions convert
 * every row. The fixed-point converters return QIM_OK or QIM_ERR_PARAM. */
#ifndef ZENTU_QIM_COLOR_H
#define ZENTU_QIM_COLOR_H

#include "zentu/qim_types.h"

/* NV21 -> RGB888 */
QIM_API int32_t qimColorNV21toRGB888u8V1Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end)
    QIM_SYM(qimColorNV21toRGB888u8V1Rows);
QIM_API int32_t qimColorNV21toRGB888u8V1(const ZImage *src, ZImage *dst) QIM_SYM(qimColorNV21toRGB888u8V1);

/* NV21 -> RGBA8888; the low 8 bits of alpha fill the fourth byte. */
QIM_API int32_t qimColorNV21toRGBA8888u8V1Rows(const ZImage *src, ZImage *dst, int32_t alpha, int32_t start,
                                               int32_t end) QIM_SYM(qimColorNV21toRGBA8888u8V1Rows);
QIM_API int32_t qimColorNV21toRGBA8888u8V1(const ZImage *src, ZImage *dst, int32_t alpha)
    QIM_SYM(qimColorNV21toRGBA8888u8V1);

/* I420 -> RGBA8888 */
QIM_API int32_t qimColorI420toRGBA8888u8V1Rows(const ZImage *src, ZImage *dst, int32_t alpha, int32_t start,
                                               int32_t end) QIM_SYM(qimColorI420toRGBA8888u8V1Rows);
QIM_API int32_t qimColorI420toRGBA8888u8V1(const ZImage *src, ZImage *dst, int32_t alpha)
    QIM_SYM(qimColorI420toRGBA8888u8V1);

/* RGB888 -> NV21 */
QIM_API int32_t qimColorRGB888toNV21u8V1Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end)
    QIM_SYM(qimColorRGB888toNV21u8V1Rows);
QIM_API int32_t qimColorRGB888toNV21u8V1(const ZImage *src, ZImage *dst) QIM_SYM(qimColorRGB888toNV21u8V1);

/* BGR888 -> NV21 */
QIM_API int32_t qimColorBGR888toNV21u8V1Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end)
    QIM_SYM(qimColorBGR888toNV21u8V1Rows);
QIM_API int32_t qimColorBGR888toNV21u8V1(const ZImage *src, ZImage *dst) QIM_SYM(qimColorBGR888toNV21u8V1);

/* RGBA8888 -> NV21 (the fourth byte is ignored) */
QIM_API int32_t qimColorRGBA8888toNV21u8V1Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end)
    QIM_SYM(qimColorRGBA8888toNV21u8V1Rows);
QIM_API int32_t qimColorRGBA8888toNV21u8V1(const ZImage *src, ZImage *dst) QIM_SYM(qimColorRGBA8888toNV21u8V1);

/* NV12 -> RGB888 (validates without logging) */
QIM_API int32_t qimColorNV12toRGB888u8Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end)
    QIM_SYM(qimColorNV12toRGB888u8Rows);
QIM_API int32_t qimColorNV12toRGB888u8(const ZImage *src, ZImage *dst) QIM_SYM(qimColorNV12toRGB888u8);

/* I420 -> RGB888 */
QIM_API int32_t qimColorI420toRGB888u8Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end)
    QIM_SYM(qimColorI420toRGB888u8Rows);
QIM_API int32_t qimColorI420toRGB888u8(const ZImage *src, ZImage *dst) QIM_SYM(qimColorI420toRGB888u8);

/* RGB888 -> I420; the whole-image call covers the destination's height. */
QIM_API int32_t qimColorRGB888u8toI420V1Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end)
    QIM_SYM(qimColorRGB888u8toI420V1Rows);
QIM_API int32_t qimColorRGB888u8toI420V1(const ZImage *src, ZImage *dst) QIM_SYM(qimColorRGB888u8toI420V1);

/* NV21 -> planar RGB (QIM_FMT_RGB444: planes R, G, B) */
QIM_API int32_t qimColorNV21toRGB444Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end)
    QIM_SYM(qimColorNV21toRGB444Rows);
QIM_API int32_t qimColorNV21toRGB444(const ZImage *src, ZImage *dst) QIM_SYM(qimColorNV21toRGB444);

/* planar RGB -> NV21 */
QIM_API int32_t qimColorRGB444toNV21u8Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end)
    QIM_SYM(qimColorRGB444toNV21u8Rows);
QIM_API int32_t qimColorRGB444toNV21u8V1(const ZImage *src, ZImage *dst) QIM_SYM(qimColorRGB444toNV21u8V1);

/* NV21 -> BGR888 */
QIM_API int32_t qimColorNV21toBGR888u8RowsV1(const ZImage *src, ZImage *dst, int32_t start, int32_t end)
    QIM_SYM(qimColorNV21toBGR888u8RowsV1);
QIM_API int32_t qimColorNV21toBGR888u8V1(const ZImage *src, ZImage *dst) QIM_SYM(qimColorNV21toBGR888u8V1);

/* NV12 -> BGR888 */
QIM_API int32_t qimColorNV12toBGR888u8Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end)
    QIM_SYM(qimColorNV12toBGR888u8Rows);
QIM_API int32_t qimColorNV12toBGR888u8(const ZImage *src, ZImage *dst) QIM_SYM(qimColorNV12toBGR888u8);

/* ---- full resolution, 6-bit fixed point, single rows ---- */

/* YUV444 -> BGR888 / RGB888; one-row images convert. */
QIM_API int32_t qimColorYUV444toBGR888u8Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end)
    QIM_SYM(qimColorYUV444toBGR888u8Rows);
QIM_API int32_t qimColorYUV444toBGR888u8(const ZImage *src, ZImage *dst) QIM_SYM(qimColorYUV444toBGR888u8);
QIM_API int32_t qimColorYUV444toRGB888u8Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end)
    QIM_SYM(qimColorYUV444toRGB888u8Rows);
QIM_API int32_t qimColorYUV444toRGB888u8(const ZImage *src, ZImage *dst) QIM_SYM(qimColorYUV444toRGB888u8);

/* BGR888 / RGB888 -> YUV444, each pixel's own chroma. */
QIM_API int32_t qimColorBGR888u8toYUV444Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end)
    QIM_SYM(qimColorBGR888u8toYUV444Rows);
QIM_API int32_t qimColorBGR888u8toYUV444(const ZImage *src, ZImage *dst) QIM_SYM(qimColorBGR888u8toYUV444);
QIM_API int32_t qimColorRGB888u8toYUV444Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end)
    QIM_SYM(qimColorRGB888u8toYUV444Rows);
QIM_API int32_t qimColorRGB888u8toYUV444(const ZImage *src, ZImage *dst) QIM_SYM(qimColorRGB888u8toYUV444);

/* YUYV <-> RGB888 (even widths only); a pair takes its second pixel's chroma. */
QIM_API int32_t qimColorYUYVtoRGB888u8Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end)
    QIM_SYM(qimColorYUYVtoRGB888u8Rows);
QIM_API int32_t qimColorYUYVtoRGB888u8(const ZImage *src, ZImage *dst) QIM_SYM(qimColorYUYVtoRGB888u8);
QIM_API int32_t qimColorRGB888u8toYUYVRows(const ZImage *src, ZImage *dst, int32_t start, int32_t end)
    QIM_SYM(qimColorRGB888u8toYUYVRows);
QIM_API int32_t qimColorRGB888u8toYUYV(const ZImage *src, ZImage *dst) QIM_SYM(qimColorRGB888u8toYUYV);

/* planar RGB -> GRAY, planar RGB <-> YUV444 */
QIM_API int32_t qimColorRGB444toGrayu8Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end)
    QIM_SYM(qimColorRGB444toGrayu8Rows);
QIM_API int32_t qimColorRGB444toGrayu8(const ZImage *src, ZImage *dst) QIM_SYM(qimColorRGB444toGrayu8);
QIM_API int32_t qimColorRGB444toI444u8Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end)
    QIM_SYM(qimColorRGB444toI444u8Rows);
QIM_API int32_t qimColorRGB444toI444u8(const ZImage *src, ZImage *dst) QIM_SYM(qimColorRGB444toI444u8);
QIM_API int32_t qimColorYUV444toRGB444Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end)
    QIM_SYM(qimColorYUV444toRGB444Rows);
QIM_API int32_t qimColorYUV444toRGB444(const ZImage *src, ZImage *dst) QIM_SYM(qimColorYUV444toRGB444);

/* NV21 <-> YV12 byte repacking: QIM_OK, QIM_ERR_PARAM for invalid or unequal
 * images, QIM_ERR_MISMATCH for other formats. */
QIM_API int32_t qimColorNV21toYV12u8(const ZImage *src, ZImage *dst) QIM_SYM(qimColorNV21toYV12u8);
QIM_API int32_t qimColorYV12toNV21u8(const ZImage *src, ZImage *dst) QIM_SYM(qimColorYV12toNV21u8);

/* ---- whole image: small-integer (no suffix) and single-precision float
 * arithmetic, truncating (_f) or rounding (V1_f). QIM_ERR_PARAM on bad
 * input; qimColorRGB888toI420u8 returns QIM_ERR_NULL for a null record and
 * QIM_ERR_MISMATCH for any other refusal. ---- */
QIM_API int32_t qimColorNV21toBGR888u8_f(const ZImage *src, ZImage *dst) QIM_SYM(qimColorNV21toBGR888u8_f);
QIM_API int32_t qimColorNV21toBGR888u8(const ZImage *src, ZImage *dst) QIM_SYM(qimColorNV21toBGR888u8);
QIM_API int32_t qimColorNV21toRGBA8888u8_f(const ZImage *src, ZImage *dst, int32_t alpha)
    QIM_SYM(qimColorNV21toRGBA8888u8_f);
QIM_API int32_t qimColorNV21toRGBA8888u8V1_f(const ZImage *src, ZImage *dst, int32_t alpha)
    QIM_SYM(qimColorNV21toRGBA8888u8V1_f);
QIM_API int32_t qimColorNV21toRGBA8888u8(const ZImage *src, ZImage *dst, int32_t alpha)
    QIM_SYM(qimColorNV21toRGBA8888u8);
QIM_API int32_t qimColorNV21toRGB888u8(const ZImage *src, ZImage *dst) QIM_SYM(qimColorNV21toRGB888u8);
QIM_API int32_t qimColorI420toBGR888u8(const ZImage *src, ZImage *dst) QIM_SYM(qimColorI420toBGR888u8);
QIM_API int32_t qimColorBGR8882NV21u8_f(const ZImage *src, ZImage *dst) QIM_SYM(qimColorBGR8882NV21u8_f);
QIM_API int32_t qimColorBGR888toNV21u8(const ZImage *src, ZImage *dst) QIM_SYM(qimColorBGR888toNV21u8);
QIM_API int32_t qimColorRGBA8888toNV21u8_f(const ZImage *src, ZImage *dst) QIM_SYM(qimColorRGBA8888toNV21u8_f);
QIM_API int32_t qimColorRGBA8888toNV21u8V1_f(const ZImage *src, ZImage *dst) QIM_SYM(qimColorRGBA8888toNV21u8V1_f);
QIM_API int32_t qimColorRGBA8888toNV21u8(const ZImage *src, ZImage *dst) QIM_SYM(qimColorRGBA8888toNV21u8);
QIM_API int32_t qimColorRGB888toNV21u8(const ZImage *src, ZImage *dst) QIM_SYM(qimColorRGB888toNV21u8);
QIM_API int32_t qimColorBGR888toI420u8(const ZImage *src, ZImage *dst) QIM_SYM(qimColorBGR888toI420u8);
QIM_API int32_t qimColorRGB888toI420u8(const ZImage *src, ZImage *dst) QIM_SYM(qimColorRGB888toI420u8);

/* ---- HSV: 8-bit hue in half degrees (0..179), saturation and value.
 * QIM_ERR_UNSUPPORTED for other formats, QIM_ERR_PARAM for invalid or
 * unequal images or bands outside the image; an empty band is QIM_OK. ---- */
/* NV21 read as limited-range BT.601, and as full-range YCbCr, -> HSV888 */
QIM_API int32_t qimColorNV21toHSV888u8(const ZImage *src, ZImage *dst) QIM_SYM(qimColorNV21toHSV888u8);
QIM_API int32_t qimColorYCbCrtoHSV888u8(const ZImage *src, ZImage *dst) QIM_SYM(qimColorYCbCrtoHSV888u8);
/* YUV444 -> HSV888 / planar HSV, rows [start, end) */
QIM_API int32_t qimColorYUV444toHSV888u8Row(const ZImage *src, ZImage *dst, int32_t start, int32_t end)
    QIM_SYM(qimColorYUV444toHSV888u8Row);
QIM_API int32_t qimColorYUV444toHSV888u8(const ZImage *src, ZImage *dst) QIM_SYM(qimColorYUV444toHSV888u8);
QIM_API int32_t qimColorYUV444toHSVRow(const ZImage *src, ZImage *dst, int32_t start, int32_t end)
    QIM_SYM(qimColorYUV444toHSVRow);
QIM_API int32_t qimColorYUV444toHSV(const ZImage *src, ZImage *dst) QIM_SYM(qimColorYUV444toHSV);

#endif
