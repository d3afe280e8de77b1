/* Area-relation resize of GRAY images: box means for integer reductions,
 * coverage-weighted means for fractional reductions, 11-bit linear
 * interpolation for enlargements. These entries carry no symbol prefix. */
#ifndef ZENTU_QIM_RESIZE_AREA_H
#define ZENTU_QIM_RESIZE_AREA_H

#include "qim_mem.h"

/* Destination rows [start, end). */
QIM_API int32_t qimResizeAreaRowsV1(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, uint32_t start, int32_t end);
QIM_API int32_t qimResizeAreaRows(const ZImage *src, ZImage *dst, uint32_t start, int32_t end);
QIM_API int32_t qimResizeArea(const ZImage *src, ZImage *dst);

#endif
