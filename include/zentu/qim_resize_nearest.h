/* Nearest-neighbour resize of the zentu image library: each destination
 * sample takes the nearer of its two bilinear neighbours in x and in y (the
 * second one on a tie). GRAY, NV12 and NV21 (Y plane, then the chroma pairs;
 * the two statuses ORed), S16, U16 and two-byte chroma-pair (QIM_FMT_UV)
 * images; source and destination of one format. Both images are validated
 * (qimImageCheck) and the band (0 <= start < end <= dst->h), each failure
 * logged. memMgr null means the guarded heap.
 * 0, 3 (invalid image or band, formats differ), 4 (other formats) or 5 (no
 * memory). */
#ifndef ZENTU_QIM_RESIZE_NEAREST_H
#define ZENTU_QIM_RESIZE_NEAREST_H

#include "qim_mem.h"

QIM_API int32_t qimResizeNearest(const ZImage *src, ZImage *dst, qimMemMgr *memMgr) QIM_SYM(qimResizeNearest);
/* Destination rows [start, end); for NV12 and NV21 the Y rows
 * [start & ~1, end & ~1) and the chroma rows [start / 2, end / 2), both ends
 * rounded alike, so bands that tile the image still tile it. */
QIM_API int32_t qimResizeNearestRows(const ZImage *src, ZImage *dst, int32_t start, int32_t end, qimMemMgr *memMgr)
    QIM_SYM(qimResizeNearestRows);

#endif
