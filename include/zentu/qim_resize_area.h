/* Area-relation resize of GRAY images: box means for integer reductions,
 * coverage-weighted means for fractional reductions, 11-bit linear
 * interpolation for enlargements. These entries carry no symbol prefix. */
#ifndef ZENTU_QIM_RESIZE_AREA_H
#define ZENTU_QIM_RESIZE_AREA_H

#include "qim_mem.h"

/* Destination rows [start, end), 0 <= start < end <= dst->h; a resize
 * writes exactly those rows.
 * Equal sizes copy the band with qimImageCopyRows (formats must match; its
 * status); otherwise both images must be GRAY.
 * QIM_ERR_PARAM for a missing record, an image qimImageCheck refuses, a bad
 * band or another format; QIM_ERR_NULLPTR when a working block cannot be
 * taken (from memMgr, null meaning the guarded heap, or the guarded heap),
 * nothing written then. */
QIM_API int32_t qimResizeAreaRowsV1(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, uint32_t start, int32_t end);
/* qimResizeAreaRowsV1 with a null manager. */
QIM_API int32_t qimResizeAreaRows(const ZImage *src, ZImage *dst, uint32_t start, int32_t end);
/* The whole image: both images validated (logged), GRAY only
 * (QIM_ERR_PARAM, not logged); the status of qimResizeAreaRowsV1. */
QIM_API int32_t qimResizeArea(const ZImage *src, ZImage *dst);

#endif
