/* Rotation of images by multiples of 90 degrees, destination first.
 *
 * Angles in degrees: 90 and -270 turn clockwise (dst(x, y) = src(y, h-1-x)),
 * 270 and -90 counter-clockwise (dst(x, y) = src(w-1-y, x)), 180 and -180
 * turn half way. A quarter turn needs dst->w == src->h and dst->h == src->w,
 * a half turn equal sizes. Samples move whole: a byte (gray, Y), a two-byte
 * pair in its byte order (chroma) or three bytes in order (packed pixels);
 * rows are addressed with their exact byte pitch.
 *
 * Status: QIM_OK; QIM_ERR_MISMATCH when the formats differ (checked first,
 * except by qimRotateUVRestrictAngleRows, which compares none); QIM_ERR_PARAM
 * for a missing record or plane, a pitch shorter than its row, a bad band
 * (0 <= start <= end <= dst->h; an empty band writes nothing), an angle the
 * entry does not take or sizes that do not fit the angle.
 * qim_Rotate90_B8G8R8 refuses every angle but a quarter turn with
 * QIM_ERR_UNSUPPORTED and writes nothing (a half turn is
 * qim_Rotate180_B8G8R8). The NV21 entries turn Y, then the VU plane (w / 2
 * pairs by h / 2 rows, addressed with its own stride[1]); a missing VU plane
 * is refused before Y is touched, a failed Y step leaves the VU plane
 * untouched. Nothing is allocated or logged. */
#ifndef ZENTU_QIM_ROTATE_H
#define ZENTU_QIM_ROTATE_H

#include "qim_types.h"

/* Destination rows [start, end) of an 8-bit plane (all six angles). */
QIM_API int32_t qimRotateGrayRestrictAngleRows(ZImage *dst, const ZImage *src, int32_t angle, int32_t start,
                                               int32_t end) QIM_SYM(qimRotateGrayRestrictAngleRows);
/* Destination rows [start, end) of a plane of two-byte pairs; w counts pairs. */
QIM_API int32_t qimRotateUVRestrictAngleRows(ZImage *dst, const ZImage *src, int32_t angle, int32_t start,
                                             int32_t end) QIM_SYM(qimRotateUVRestrictAngleRows);
/* Whole 8-bit image, quarter turns only. */
QIM_API int32_t qim_Rotate90_GRAY(ZImage *dst, const ZImage *src, int32_t angle) QIM_SYM(qim_Rotate90_GRAY);
QIM_API int32_t qim_Rotate180_GRAY(ZImage *dst, const ZImage *src) QIM_SYM(qim_Rotate180_GRAY);
/* Whole NV21 image (any of the six angles for qim_Rotate90_NV21). */
QIM_API int32_t qim_Rotate90_NV21(ZImage *dst, const ZImage *src, int32_t angle) QIM_SYM(qim_Rotate90_NV21);
QIM_API int32_t qim_Rotate180_NV21(ZImage *dst, const ZImage *src) QIM_SYM(qim_Rotate180_NV21);
/* Whole image of packed 3-byte pixels (BGR888 or any other). */
QIM_API int32_t qim_Rotate90_B8G8R8(ZImage *dst, const ZImage *src, int32_t angle) QIM_SYM(qim_Rotate90_B8G8R8);
QIM_API int32_t qim_Rotate180_B8G8R8(ZImage *dst, const ZImage *src) QIM_SYM(qim_Rotate180_B8G8R8);

#endif
