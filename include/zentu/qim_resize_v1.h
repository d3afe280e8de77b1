/* Fixed-factor bilinear resizing of the zentu image library: exact
 * reduction to a quarter (Down4) and exact enlargement by four (Up4) of 8-bit
 * and float gray, packed RGB and RGBA, NV21 and interleaved two-channel
 * chroma planes.
 *
 * Every member writes the destination rows of the band [start, end) (the
 * whole image is the band (0, dst->h)), takes no memory manager, allocates
 * nothing and keeps no state. It returns QIM_OK, or QIM_ERR_PARAM with the
 * destination untouched for a missing plane, sizes that are not exactly a
 * quarter (four times) of the source, an odd size of a 4:2:0 image, a row
 * pitch shorter than its row, or a band outside the destination.
 *
 * Layouts: float planes keep their pitches in bytes (row r starts
 * r x (stride / 4) floats in). NV21 images are Y in plane 0 and the chroma
 * pairs in plane 1, each addressed with its own pitch. The width of
 * qimResizeDown4UVu8Bilinear's records counts pairs (format QIM_FMT_UV);
 * the other UV members count samples (two a pair). Only the two 8-bit
 * Down4 gray and UV members read and check the format code.
 *
 * 8-bit Up4 members produce rows in groups of four: bands that tile an
 * image split it on multiples of four (on multiples of two for Down4 NV21
 * and Down4 UV float). */
#ifndef ZENTU_QIM_RESIZE_V1_H
#define ZENTU_QIM_RESIZE_V1_H

#include "qim_types.h"

QIM_API int32_t qimResizeDown4u8Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) QIM_SYM(qimResizeDown4u8Bilinear);
QIM_API int32_t qimResizeDown4UVu8Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) QIM_SYM(qimResizeDown4UVu8Bilinear);
QIM_API int32_t qimResizeDown4NV21u8Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) QIM_SYM(qimResizeDown4NV21u8Bilinear);
QIM_API int32_t qimResizeDown4F32Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) QIM_SYM(qimResizeDown4F32Bilinear);
QIM_API int32_t qimResizeDown4RGBu8Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) QIM_SYM(qimResizeDown4RGBu8Bilinear);
QIM_API int32_t qimResizeDown4RGBAu8Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) QIM_SYM(qimResizeDown4RGBAu8Bilinear);
QIM_API int32_t qimResizeDown4RGBF32Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) QIM_SYM(qimResizeDown4RGBF32Bilinear);
QIM_API int32_t qimResizeDown4RGBAF32Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) QIM_SYM(qimResizeDown4RGBAF32Bilinear);
QIM_API int32_t qimResizeDown4NV21F32Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) QIM_SYM(qimResizeDown4NV21F32Bilinear);
QIM_API int32_t qimResizeDown4UVF32Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) QIM_SYM(qimResizeDown4UVF32Bilinear);
QIM_API int32_t qimResizeUp4u8Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) QIM_SYM(qimResizeUp4u8Bilinear);
QIM_API int32_t qimResizeUp4RGBu8Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) QIM_SYM(qimResizeUp4RGBu8Bilinear);
QIM_API int32_t qimResizeUp4RGBAu8Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) QIM_SYM(qimResizeUp4RGBAu8Bilinear);
QIM_API int32_t qimResizeUp4NV21u8Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) QIM_SYM(qimResizeUp4NV21u8Bilinear);
QIM_API int32_t qimResizeUp4UVu8Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) QIM_SYM(qimResizeUp4UVu8Bilinear);
QIM_API int32_t qimResizeUp4F32Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) QIM_SYM(qimResizeUp4F32Bilinear);
QIM_API int32_t qimResizeUp4RGBF32Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) QIM_SYM(qimResizeUp4RGBF32Bilinear);
QIM_API int32_t qimResizeUp4RGBAF32Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) QIM_SYM(qimResizeUp4RGBAF32Bilinear);
QIM_API int32_t qimResizeUp4NV21F32Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) QIM_SYM(qimResizeUp4NV21F32Bilinear);
QIM_API int32_t qimResizeUp4UVF32Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) QIM_SYM(qimResizeUp4UVF32Bilinear);

/* Enlargement of 8-bit gray by five (dst at most 5 x src on each axis; the
 * exact enlargement is 5 x). Destination rows [start, end); whole blocks of
 * five rows of the band are made in vector blocks whose outputs in the
 * columns [2, 2 + 40 nb), nb = (dst->w - 82) / 40 + 1 when dst->w >= 82, are
 * rounded after each pass; every other output is rounded once. The record
 * member refuses missing planes, sizes above five times the source, short
 * pitches and bands outside the destination with QIM_ERR_PARAM, and stops a
 * source row at its last column. */
QIM_API int32_t qimResizeUp5u8Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end)
    QIM_SYM(qimResizeUp5u8Bilinear);
/* Plane kernels: a source row is srcStride samples long; destination row i
 * is written at dstRow + (i - start) x dstStride. V1 makes blocks of the rows
 * [5k + 2, 5k + 7), V2 of the rows [5k, 5k + 5). reserved and reserved2 are
 * never read. QIM_OK, or QIM_ERR_PARAM for a null plane, no rows, a pitch
 * below the row or an inverted or negative band. V2 is exported without the
 * library's prefix. */
QIM_API int32_t qimResizeUp5u8BilinearV1(const uint8_t *srcPlane, const void *reserved, int32_t srcH,
                                         int32_t srcStride, uint8_t *dstRow, int32_t dstW, const void *reserved2,
                                         int32_t dstStride, int32_t start, int32_t end)
    QIM_SYM(qimResizeUp5u8BilinearV1);
QIM_API int32_t qimResizeUp5u8BilinearV2(const uint8_t *srcPlane, const void *reserved, int32_t srcH,
                                         int32_t srcStride, uint8_t *dstRow, int32_t dstW, const void *reserved2,
                                         int32_t dstStride, int32_t start, int32_t end);

#endif
