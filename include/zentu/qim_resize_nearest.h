/* Nearest-neighbour resize of the zentu image library: each destination
 * sample takes the nearer of its two bilinear neighbours in x and in y (the
 * second one on a tie). GRAY, NV12 and NV21 (Y plane, then the chroma pairs),
 * S16, U16 and two-byte chroma-pair (QIM_FMT_UV) images; source and
 * destination of one format. memMgr null means the guarded heap.
 * 0, 3 (invalid image, band or formats), 4 (other formats) or 5 (no memory). */
#ifndef ZENTU_QIM_RESIZE_NEAREST_H
#define ZENTU_QIM_RESIZE_NEAREST_H

#include "qim_mem.h"

QIM_API int32_t qimResizeNearest(const ZImage *src, ZImage *dst, qimMemMgr *memMgr) QIM_SYM(qimResizeNearest);
/* Destination rows [start, end); NV12 and NV21 bands should start on even rows. */
QIM_API int32_t qimResizeNearestRows(const ZImage *src, ZImage *dst, int32_t start, int32_t end, qimMemMgr *memMgr)
    QIM_SYM(qimResizeNearestRows);

#endif
