/* Fixed-factor bilinear resizing of the zentu image library: exact
 * reduction to a quarter (Down4) and exact enlargement by four (Up4) of 8-bit
 * and float gray, packed RGB and RGBA, NV21 and interleaved two-channel
 * chroma planes.
 *
 * The members take no memory manager, allocate nothing and keep no state.
 * They return QIM_OK, or QIM_ERR_PARAM with the destination untouched for a
 * missing plane, sizes that are not exactly a quarter (four times) of the
 * source, an odd size of an NV21 image or of a UV record (every UV member
 * but qimResizeDown4UVu8Bilinear), a row pitch shorter than its row, a float
 * plane whose address or pitch is not a multiple of 4, or a band past the
 * destination. qimResizeDown4u8Bilinear and
 * qimResizeDown4UVu8Bilinear validate with qimImageCheck and
 * qimCheckRowRange (an empty band is refused; those three refusals are
 * logged) and refuse any format but QIM_FMT_GRAY, resp. QIM_FMT_UV, on
 * either side; no other member reads the format code. The packed RGB and
 * RGBA members (8-bit and float Down4, float Up4) return QIM_OK at once
 * for a band with start >= end, once both planes are found present.
 *
 * Layouts: float planes keep their pitches in bytes (row r starts
 * r x (stride / 4) floats in). NV21 images are Y in plane 0 and w / 2 x h / 2
 * chroma pairs in plane 1, each plane addressed with its own pitch
 * (stride[0], stride[1]). Widths of UV records: qimResizeDown4UVu8Bilinear
 * reads w as pairs (format QIM_FMT_UV); qimResizeDown4UVF32Bilinear,
 * qimResizeUp4UVu8Bilinear and qimResizeUp4UVF32Bilinear read w as samples
 * (two a pair: w / 2 pairs a row). h is always the plane's own rows.
 *
 * Rows written for the band [start, end) (the whole image is (0, dst->h)):
 * - [start, end): Down4 gray, packed, float gray; float Up4 gray and packed.
 * - Down4 NV21: Y rows [start & ~1, end & ~1), chroma rows
 *   [start / 2, end / 2). Down4 UV float: [start & ~1, end & ~1).
 * - Float Up4 UV and the Y plane of float Up4 NV21: [start & ~3, end & ~3);
 *   the NV21 chroma rows are half of those.
 * - 8-bit Up4 (gray, RGB, RGBA, UV, both NV21 planes) in groups of four:
 *   with s4 = start & ~3, e4 = end & ~3, rows s4 + 2 .. e4 + 1 cut at the
 *   last row, and rows 0 and 1 when start < 4; the NV21 chroma plane the
 *   same on the chroma band [s4 / 2, e4 / 2).
 * Bands that tile an image and split it on multiples of four (8-bit Up4,
 * float Up4 UV and NV21) or of two (Down4 NV21, Down4 UV float) write every
 * row once. */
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
 * member refuses missing planes, sizes below 1 or above five times the
 * source, pitches shorter than the row and bands outside the destination
 * (start < 0, start > end or end > dst->h) with QIM_ERR_PARAM; it groups rows
 * as V1 does and stops a source row at its last column (src->w). */
QIM_API int32_t qimResizeUp5u8Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end)
    QIM_SYM(qimResizeUp5u8Bilinear);
/* Plane kernels: a source row is srcStride samples long; destination row i
 * is written at dstRow + (i - start) x dstStride. V1 makes blocks of the rows
 * [5k + 2, 5k + 7), V2 of the rows [5k, 5k + 5). reserved and reserved2 are
 * never read. QIM_OK, or QIM_ERR_PARAM for a null plane, srcH or srcStride
 * below 1, dstW below 0 or above dstStride, or a band with start < 0 or
 * start > end; the band is not compared with any height. V2 is exported
 * without the library's prefix. */
QIM_API int32_t qimResizeUp5u8BilinearV1(const uint8_t *srcPlane, const void *reserved, int32_t srcH,
                                         int32_t srcStride, uint8_t *dstRow, int32_t dstW, const void *reserved2,
                                         int32_t dstStride, int32_t start, int32_t end)
    QIM_SYM(qimResizeUp5u8BilinearV1);
QIM_API int32_t qimResizeUp5u8BilinearV2(const uint8_t *srcPlane, const void *reserved, int32_t srcH,
                                         int32_t srcStride, uint8_t *dstRow, int32_t dstW, const void *reserved2,
                                         int32_t dstStride, int32_t start, int32_t end);


/* Arbitrary-scale bilinear members. Mapping per axis of S source and D
 * destination samples: s = (S / D)(i + 0.5), t = s - 0.5, i0 = trunc(t),
 * i1 = min(trunc(s + 0.5), S - 1); 8-bit weights trunc(|t - i0| 256).
 * 8-bit members keep 16-bit horizontal sums and round the vertical blend
 * once ((256 - wy) H0 + wy H1 + 32768) >> 16; V3 rounds both passes to
 * 8 bits. Destination rows [start, end), compared unsigned (an empty band
 * writes nothing), except where a member below rounds its band; tables come
 * from the guarded heap. Status: QIM_OK, QIM_ERR_PARAM for a missing plane,
 * a size outside 1..32760, an odd size of an NV21 image or of a float UV
 * record, a pitch shorter than its row, a float or S32 plane whose address
 * or pitch is not a multiple of 4, a band past the destination, or a row
 * beyond the 65535 samples the 16-bit tables address; QIM_ERR_NULLPTR
 * when a table cannot be taken (nothing is written then). */

/* Context of the 8-bit gray kernels for one pair of widths: the column
 * table (and in it two row buffers) and the source rows they hold. One
 * context serves one thread and one source image at a time. */
typedef struct qimResizeu8BilinearCtx {
    uint16_t *table; /* 32 x dstW bytes; null when it could not be taken */
    int16_t lastY0;  /* source row held in row0, -1 none */
    int16_t lastY1;  /* source row held in row1, -1 none */
    uint16_t *row0;
    uint16_t *row1;
} qimResizeu8BilinearCtx;

/* Null when the context itself cannot be taken; its table is null when that
 * allocation fails or srcW exceeds 65536. */
QIM_API qimResizeu8BilinearCtx *qimResizeu8BilinearInit(int32_t srcW, int32_t dstW) QIM_SYM(qimResizeu8BilinearInit);
/* srcPlane is row 0 of the source, dstRow destination row start; srcW is
 * fixed by the context and not read. QIM_ERR_NULLPTR (logged) for a missing
 * context or table; QIM_ERR_PARAM for a null plane, srcH, dstH or srcStride
 * below 1, a dstW other than the context's width, dstStride below dstW, or
 * end past dstH (after an empty band, which returns QIM_OK). */
QIM_API int32_t qimResizeu8BilinearV2(qimResizeu8BilinearCtx *ctx, const uint8_t *srcPlane, int32_t srcW,
                                      int32_t srcH, int32_t srcStride, uint8_t *dstRow, int32_t dstW, int32_t dstH,
                                      int32_t dstStride, uint32_t start, uint32_t end) QIM_SYM(qimResizeu8BilinearV2);
/* Exported without the library's prefix. */
QIM_API int32_t qimResizeu8BilinearV3(qimResizeu8BilinearCtx *ctx, const uint8_t *srcPlane, int32_t srcW,
                                      int32_t srcH, int32_t srcStride, uint8_t *dstRow, int32_t dstW, int32_t dstH,
                                      int32_t dstStride, uint32_t start, uint32_t end);
/* V2 on the records, dst addressed at row start. QIM_ERR_PARAM (not logged)
 * for a null context, record or plane, and for records the context's table
 * does not fit (sizes, pitches, a source narrower than its columns). */
QIM_API int32_t qimResizeu8BilinearV1(qimResizeu8BilinearCtx *ctx, const ZImage *src, ZImage *dst, int32_t start,
                                      int32_t end) QIM_SYM(qimResizeu8BilinearV1);
/* Releases the table and the context; QIM_ERR_NULLPTR (logged) for null. */
QIM_API int32_t qimResizeu8BilinearDeInit(qimResizeu8BilinearCtx *ctx) QIM_SYM(qimResizeu8BilinearDeInit);

/* A context made and released inside the call (QIM_ERR_NULLPTR, logged,
 * when it cannot be made); V1's status. */
QIM_API int32_t qimResizeu8Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end)
    QIM_SYM(qimResizeu8Bilinear);
QIM_API int32_t qimResizeS32Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end)
    QIM_SYM(qimResizeS32Bilinear);
QIM_API int32_t qimResizeF32Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end)
    QIM_SYM(qimResizeF32Bilinear);
QIM_API int32_t qimResizeRGBu8Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end)
    QIM_SYM(qimResizeRGBu8Bilinear);
QIM_API int32_t qimResizeRGBAu8Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end)
    QIM_SYM(qimResizeRGBAu8Bilinear);
QIM_API int32_t qimResizeRGBF32Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end)
    QIM_SYM(qimResizeRGBF32Bilinear);
QIM_API int32_t qimResizeRGBAF32Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end)
    QIM_SYM(qimResizeRGBAF32Bilinear);
/* NV21: Y over [start & ~1, end & ~1), the VU plane (each plane with its own
 * pitch) over chroma rows [start / 2, end / 2); the Y status when it is not
 * QIM_OK, else the VU plane's. */
QIM_API int32_t qimResizeNV21u8Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end)
    QIM_SYM(qimResizeNV21u8Bilinear);
/* Interleaved pairs; w counts pairs. */
QIM_API int32_t qimResizeUVu8Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end)
    QIM_SYM(qimResizeUVu8Bilinear);
/* Float NV21 (each plane with its own pitch): Y over [start & ~3, end & ~3),
 * except that a band ending at dst->h ends there; VU over half of those rows.
 * The Y status when it is not QIM_OK, else the VU plane's. */
QIM_API int32_t qimResizeNV21F32Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end)
    QIM_SYM(qimResizeNV21F32Bilinear);
/* Float pairs, w counting pairs: rows [start & ~3, end & ~3), except that a
 * band ending at dst->h ends there. */
QIM_API int32_t qimResizeUVF32Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end)
    QIM_SYM(qimResizeUVF32Bilinear);

#endif
