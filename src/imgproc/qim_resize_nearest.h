// Nearest-by-weight resizers of single planes and the nearest image resizer
// (internal).
#ifndef ZENTU_QIM_RESIZE_NEAREST_INTERNAL_H
#define ZENTU_QIM_RESIZE_NEAREST_INTERNAL_H

#include "zentu/qim_mem.h"

// Plane 0 of both records, destination rows [start, end), elements of 1
// (Gray), 2 (UV: U16 and chroma pairs; S16) or 4 bytes (UV16: 16-bit pairs).
// 0 (also for an empty band), 3 (missing plane, empty image, band outside the
// destination) or 5 (no memory; nothing written).
int32_t qimResizeGrayNearestByWeight(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, int32_t start, int32_t end);
int32_t qimResizeUVNearestByWeight(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, int32_t start, int32_t end);
int32_t qimResizeS16NearestByWeight(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, int32_t start, int32_t end);
int32_t qimResizeUV16NearestByWeight(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, int32_t start, int32_t end);

// The mode-3 resizer of the general dispatcher, by the source's format; the
// images and band are the caller's to validate (end > dst.h is refused).
int32_t qimResizeNearestImage(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, uint32_t start, uint32_t end);

#endif
