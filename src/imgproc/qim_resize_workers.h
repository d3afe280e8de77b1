// Image workers of the typed bilinear resizer (internal): each runs one
// instance over plane 0 of two records for destination rows [start, end),
// once with the exact-factor kernels where they fit and, when one declined,
// once more with tables. The two-plane workers serve NV12 / NV21 and the
// 16-bit two-plane formats 8193 / 8194.
// 0, 3 (missing plane; odd size of a two-plane image), 4 (no path for the
// case) or 5 (no memory); the two-plane workers' general road returns the OR
// of the Y and chroma statuses.
#ifndef ZENTU_QIM_RESIZE_WORKERS_H
#define ZENTU_QIM_RESIZE_WORKERS_H

#include "zentu/qim_mem.h"

int32_t qimResizeBilinearU8Image(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, int32_t start, int32_t end,
                                 int32_t channels);
int32_t qimResizeBilinearU8C1Image(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, int32_t start, int32_t end);
int32_t qimResizeBilinearU8C3Image(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, int32_t start, int32_t end);
int32_t qimResizeBilinearU16Image(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, int32_t start, int32_t end,
                                  int32_t channels);
int32_t qimResizeBilinearS16Image(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, int32_t start, int32_t end,
                                  int32_t channels);
int32_t qimResizeBilinearS16C1Image(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, int32_t start, int32_t end);
int32_t qimResizeBilinearS32Image(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, int32_t start, int32_t end,
                                  int32_t channels);
int32_t qimResizeBilinearU32Image(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, int32_t start, int32_t end,
                                  int32_t channels);
int32_t qimResizeBilinearU16S32Image(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, int32_t start, int32_t end,
                                     int32_t channels);
int32_t qimResizeBilinearU16S32C1Image(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, int32_t start,
                                       int32_t end);
int32_t qimResizeBilinearSemiPlanarU8(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, uint32_t start,
                                      uint32_t end);
int32_t qimResizeBilinearSemiPlanarU16(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, uint32_t start,
                                       uint32_t end);

#endif
