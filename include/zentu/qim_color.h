/* Colour conversion between the YUV layouts (NV21, NV12, I420, YV12, YUV444,
 * YUYV), packed or planar RGB, gray and HSV. Full-range BT.601 unless a
 * section says otherwise; chroma bytes are raw (neutral at 128).
 *
 * The 4:2:0 row-band functions convert the row pairs of destination rows
 * [start, end) (both rounded down to even) so that one image can be split
 * across threads on even rows; the full-resolution row-band functions
 * convert rows [start, end) as given; the whole-image functions convert
 * every row. Source and destination have one size.
 *
 * The fixed-point row-band converters return QIM_OK or QIM_ERR_PARAM: first
 * qimImageCheck of the RGB-side image, then of the YUV-side image, then
 * qimCheckRowRange of the band, each failure logged (NV12 -> RGB888 runs
 * them without logging); then, silently, other formats, sizes below 2 x 2
 * (1 row for the YUV444 decoders to packed RGB), sizes that differ, odd
 * YUYV widths, and bands outside the image. A 4:2:0 band whose pairs are
 * empty (e.g. [4, 5)) is QIM_OK for NV21 -> RGB888, NV21 -> BGR888 and
 * NV12 -> BGR888 and QIM_ERR_PARAM for the others. Their whole-image forms
 * return QIM_ERR_PARAM for a null record, otherwise the row-band result.
 * Nothing is written before all checks have passed. */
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

/* RGB888 -> I420; start and end are rounded down to even before the band
 * check; the whole-image call covers the destination's height. */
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

/* ---- full resolution, 6-bit fixed point, single rows; the whole-image
 * forms cover the source's or the destination's height as the pair needs
 * (the heights are equal). ---- */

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

/* NV21 <-> YV12 byte repacking: QIM_OK; QIM_ERR_PARAM for a record
 * qimImageCheck refuses (the YV12 one first, logged), sizes below 2 x 2 or
 * sizes that differ; then QIM_ERR_MISMATCH for other formats. */
QIM_API int32_t qimColorNV21toYV12u8(const ZImage *src, ZImage *dst) QIM_SYM(qimColorNV21toYV12u8);
QIM_API int32_t qimColorYV12toNV21u8(const ZImage *src, ZImage *dst) QIM_SYM(qimColorYV12toNV21u8);

/* ---- whole image: small-integer (no suffix) and single-precision float
 * arithmetic, truncating (_f) or rounding (V1_f); alpha's low 8 bits fill
 * the fourth byte of RGBA8888. Nothing is logged. QIM_OK; QIM_ERR_PARAM
 * for a null record, other formats, a size below 2 x 2, a record
 * qimImageCheck refuses or sizes that differ; qimColorRGB888toI420u8
 * returns QIM_ERR_NULL for a null record and QIM_ERR_MISMATCH for any other
 * refusal. ---- */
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
 * Nothing is logged. QIM_ERR_PARAM for a null record; QIM_ERR_UNSUPPORTED
 * for other formats (the destination's tested first); the NV21 forms then
 * QIM_ERR_PARAM for odd sizes; QIM_OK without writing for a destination of
 * no rows or an empty band (start >= end); QIM_ERR_PARAM for records
 * qimImageCheck refuses, sizes that differ or bands outside the image. ---- */
/* NV21 read as limited-range BT.601, and as full-range YCbCr, -> HSV888 */
QIM_API int32_t qimColorNV21toHSV888u8(const ZImage *src, ZImage *dst) QIM_SYM(qimColorNV21toHSV888u8);
QIM_API int32_t qimColorYCbCrtoHSV888u8(const ZImage *src, ZImage *dst) QIM_SYM(qimColorYCbCrtoHSV888u8);
/* YUV444 -> HSV888 / planar HSV, rows [start, end); the whole-image forms
 * rows 0..src.h. */
QIM_API int32_t qimColorYUV444toHSV888u8Row(const ZImage *src, ZImage *dst, int32_t start, int32_t end)
    QIM_SYM(qimColorYUV444toHSV888u8Row);
QIM_API int32_t qimColorYUV444toHSV888u8(const ZImage *src, ZImage *dst) QIM_SYM(qimColorYUV444toHSV888u8);
QIM_API int32_t qimColorYUV444toHSVRow(const ZImage *src, ZImage *dst, int32_t start, int32_t end)
    QIM_SYM(qimColorYUV444toHSVRow);
QIM_API int32_t qimColorYUV444toHSV(const ZImage *src, ZImage *dst) QIM_SYM(qimColorYUV444toHSV);

#endif
