/* Colour conversion between the 4:2:0 YUV layouts (NV21, NV12, I420) and
 * packed or planar RGB, in 6-bit fixed point (full-range BT.601).
 *
 * Row-band functions convert the row pairs of destination rows [start, end)
 * (both rounded down to even) so that one image can be split across threads
 * on even rows; the whole-image functions convert every row. All return
 * QIM_OK or QIM_ERR_PARAM. */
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

#endif
