/* Image construction, release and copy. All planes of an image lie one
 * after another in one buffer (not initialised), laid out by the format's
 * group; without a border every row is packed.
 * A record that could not be made has no planes (data[0] null): either
 * fmt, w and h alone or the all-zero record. Release an image with the
 * free that matches its constructor. */
#ifndef ZENTU_QIM_IMAGE_CREATE_H
#define ZENTU_QIM_IMAGE_CREATE_H

#include "qim_mem.h"

/* Buffer from qimMalloc; release with qimImageFree. The all-zero record for
 * a code it does not lay out, a width or height below 1, a size beyond
 * 32 bits or a failed allocation; fmt, w and h alone for an odd width or
 * height of a 4:2:0 code (odd width of codes 50, 51). */
QIM_API ZImage qimImageCreate(int32_t w, int32_t h, uint32_t fmt) QIM_SYM(qimImageCreate);

/* padX / padY border pixels on each side (0 or more; the padded width is
 * rounded up to a multiple of 8 when padX > 0); data[0] then points past the
 * border. buf null: the buffer comes from qimMalloc; otherwise the image
 * lies in buf (bufLen bytes) and owns nothing. fmt, w and h alone when the
 * size is 0 (odd 4:2:0 sizes, a negative border) or exceeds bufLen; the
 * all-zero record for a code it does not lay out or a failed allocation.
 * outer, if given, receives the padded view (data[0] the buffer's start,
 * h + 2 padY rows, w + 2 padX times the element size as its width), or the
 * record with fmt, w, h alone when nothing was laid out: a bordered image
 * is released through it. */
QIM_API ZImage qimImageCreateV1(int32_t w, int32_t h, uint32_t fmt, int32_t padX, int32_t padY, ZImage *outer,
                                void *buf, int32_t bufLen) QIM_SYM(qimImageCreateV1);

/* As qimImageCreateV1 with the buffer from qimMemAlloc (memMgr; null: the
 * guarded heap); release with qimImageFreeV2 or V3 and the same manager.
 * fmt, w and h alone for a width or height below 1, a negative border or a
 * failed allocation (outer then receives the same only in the first two
 * cases); a block that could not be laid out is released again. */
QIM_API ZImage qimImageCreateV2(qimMemMgr *memMgr, int32_t w, int32_t h, uint32_t fmt, int32_t padX, int32_t padY,
                                ZImage *outer) QIM_SYM(qimImageCreateV2);
/* qimImageCreateV2 (memMgr, w, h, fmt, 0, 0, null). */
QIM_API ZImage qimImageCreateV3(qimMemMgr *memMgr, int32_t w, int32_t h, uint32_t fmt) QIM_SYM(qimImageCreateV3);

/* 3 when img or its data[0] is null; else frees data[0] and returns 0.
 * qimImageFree and the V2 / V3 frees clear data[0]; qimImageFreeV1 keeps it
 * (a second call would free the buffer again). */
QIM_API int32_t qimImageFree(ZImage *img) QIM_SYM(qimImageFree);
QIM_API int32_t qimImageFreeV1(ZImage *img) QIM_SYM(qimImageFreeV1);
QIM_API int32_t qimImageFreeV2(qimMemMgr *memMgr, ZImage *img) QIM_SYM(qimImageFreeV2);
QIM_API int32_t qimImageFreeV3(qimMemMgr *memMgr, ZImage *img) QIM_SYM(qimImageFreeV3);

/* Copies rows [start, end) of every plane of src into dst, images of one
 * size and format; bands of 4:2:0 images are moved to even rows (an odd
 * start or end grows by 1, the end then kept to the height), NV21 copies
 * its chroma rows [start / 2, end / 2) too. 0; 3 for a missing record or
 * plane, start < 0, end > src.h, sizes or formats that differ, or a record
 * qimImageCheck refuses; 4 (logged) for a format the copy does not know:
 * copied are BGR888, RGB888, GRAY, NV21, YUV444, S32, S16, U32, U16, F32,
 * HSV888, RGB444, UV and codes 26, 52, 53. */
QIM_API int32_t qimImageCopyRows(ZImage *dst, const ZImage *src, int32_t start, int32_t end)
    QIM_SYM(qimImageCopyRows);
/* qimImageCopyRows (dst, src, 0, dst.h); 3 for a null dst. */
QIM_API int32_t qimImageCopy(ZImage *dst, const ZImage *src) QIM_SYM(qimImageCopy);

#endif
