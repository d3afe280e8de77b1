/* Image construction, release and copy. All planes of an image lie in one
 * buffer; release it with the free that matches the constructor. A record
 * that could not be made has no planes (data[0] null). */
#ifndef ZENTU_QIM_IMAGE_CREATE_H
#define ZENTU_QIM_IMAGE_CREATE_H

#include "qim_mem.h"

/* Buffer from qimMalloc; release with qimImageFree. */
QIM_API ZImage qimImageCreate(int32_t w, int32_t h, uint32_t fmt) QIM_SYM(qimImageCreate);

/* padX / padY border pixels on each side (0 or more). buf null: the buffer
 * comes from qimMalloc; otherwise the image lies in buf (bufLen bytes) and
 * owns nothing. outer, if given, receives the padded view, whose data[0] is
 * the buffer's start: a bordered image is released through it. */
QIM_API ZImage qimImageCreateV1(int32_t w, int32_t h, uint32_t fmt, int32_t padX, int32_t padY, ZImage *outer,
                                void *buf, int32_t bufLen) QIM_SYM(qimImageCreateV1);

/* Buffer from qimMemAlloc (memMgr); release with qimImageFreeV2 or V3 and
 * the same manager. */
QIM_API ZImage qimImageCreateV2(qimMemMgr *memMgr, int32_t w, int32_t h, uint32_t fmt, int32_t padX, int32_t padY,
                                ZImage *outer) QIM_SYM(qimImageCreateV2);
QIM_API ZImage qimImageCreateV3(qimMemMgr *memMgr, int32_t w, int32_t h, uint32_t fmt) QIM_SYM(qimImageCreateV3);

/* 3 when img or its data[0] is null; else frees data[0] and returns 0.
 * qimImageFree and the V2 / V3 frees clear data[0]; qimImageFreeV1 keeps it. */
QIM_API int32_t qimImageFree(ZImage *img) QIM_SYM(qimImageFree);
QIM_API int32_t qimImageFreeV1(ZImage *img) QIM_SYM(qimImageFreeV1);
QIM_API int32_t qimImageFreeV2(qimMemMgr *memMgr, ZImage *img) QIM_SYM(qimImageFreeV2);
QIM_API int32_t qimImageFreeV3(qimMemMgr *memMgr, ZImage *img) QIM_SYM(qimImageFreeV3);

/* Copies rows [start, end) of every plane of src into dst (same size and
 * format); 4:2:0 bands are widened to even rows. */
QIM_API int32_t qimImageCopyRows(ZImage *dst, const ZImage *src, int32_t start, int32_t end)
    QIM_SYM(qimImageCopyRows);
QIM_API int32_t qimImageCopy(ZImage *dst, const ZImage *src) QIM_SYM(qimImageCopy);

#endif
