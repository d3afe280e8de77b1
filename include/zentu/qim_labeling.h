/* Single-pass connected-component labelling of 8-bit images and its label
 * information. */
#ifndef ZENTU_QIM_LABELING_H
#define ZENTU_QIM_LABELING_H

#include "qim_mem.h"

/* One region of a result. While a labelling runs, id is the parent label in
 * its union-find table. */
typedef struct qimLabelRegion {
    int32_t id;             /* final id, 1..numRegions */
    int32_t minX, minY;     /* bounding box, both ends inclusive */
    int32_t maxX, maxY;
    int32_t area;           /* pixel count */
    int32_t isForeground;   /* qimConnectivityLabelingFrondAndBack only */
    int32_t neighbourLabel; /* qimConnectivityLabelingFrondAndBack only: provisional
                               label left of (in column 0: above) the region's
                               first pixel; -1 for the region of (0, 0) */
} qimLabelRegion;

/* A labelling's result. All fields zero: the labelling failed. */
typedef struct qimLabelInfo {
    qimLabelRegion *regions; /* numRegions records in id order, or null */
    int32_t numRegions;
    uint16_t *labelMap;      /* provisional label -> final id */
    int32_t numLabels;       /* next free provisional label */
} qimLabelInfo;

/* 8-connected regions of the pixels that differ from bg. The label image
 * (16-bit, at least the source's size) receives provisional labels; the
 * buffers of the result come from memMgr (null: the guarded heap). */
QIM_API qimLabelInfo qimConnectivityLabelingV1(qimMemMgr *memMgr, const ZImage *src, int32_t bg, ZImage *label)
    QIM_SYM(qimConnectivityLabelingV1);
QIM_API qimLabelInfo qimConnectivityLabeling(const ZImage *src, int32_t bg, ZImage *label)
    QIM_SYM(qimConnectivityLabeling);
/* Every pixel labelled: neighbours of equal value join, so holes and the
 * outer background become regions too. The map always has 65536 entries. */
QIM_API qimLabelInfo qimConnectivityLabelingFrondAndBack(const ZImage *src, int32_t bg, int32_t fg, ZImage *label)
    QIM_SYM(qimConnectivityLabelingFrondAndBack);

/* Region operations: the map of info is rewritten into bg / fg values and the
 * 8-bit destination written through it, so info is only released afterwards.
 * Each returns 0 (3 for missing or unusable records). */
#ifdef __cplusplus
inline namespace zentuCV_3_0_75_ { class ZentuThreadPool; }
#else
typedef struct ZentuThreadPool ZentuThreadPool;
#endif
/* Every region but the outer one (the last spanning the label image) gets
 * value; the outer one gets outer. */
QIM_API int32_t qimConnectivityFillhole(ZImage *dst, int32_t outer, int32_t value, ZImage *label, qimLabelInfo *info)
    QIM_SYM(qimConnectivityFillhole);
/* Regions larger than maxArea and label 0 become bg, the rest fg. */
QIM_API int32_t qimConnectivityFillDeleteBigRgn(ZImage *dst, int32_t bg, int32_t fg, ZImage *label, int32_t maxArea,
                                                qimLabelInfo *info) QIM_SYM(qimConnectivityFillDeleteBigRgn);
/* Regions smaller than minArea (interior ones only, unless border is
 * non-zero) and label 0 become bg, the rest fg; pool may be null. 5 when the
 * pool cannot take the tasks. */
QIM_API int32_t qimConnectivityDeleteSmallRgnByAreaV1(ZentuThreadPool *pool, ZImage *dst, int32_t bg, int32_t fg,
                                                      ZImage *label, int32_t minArea, qimLabelInfo *info,
                                                      int32_t border) QIM_SYM(qimConnectivityDeleteSmallRgnByAreaV1);
QIM_API int32_t qimConnectivityDeleteSmallRgnByArea(ZImage *dst, int32_t bg, int32_t fg, ZImage *label,
                                                    int32_t minArea, qimLabelInfo info)
    QIM_SYM(qimConnectivityDeleteSmallRgnByArea);
/* Holes join the region around them, then foreground regions smaller than
 * minArea (with their holes) become bg; the outer background stays bg. */
QIM_API int32_t qimConnectivityFillholeAndDeleteSmallRgn(ZImage *dst, int32_t bg, int32_t fg, ZImage *label,
                                                         qimLabelInfo *info, int32_t minArea)
    QIM_SYM(qimConnectivityFillholeAndDeleteSmallRgn);
/* Whole-image forms on an 8-bit mask cleaned in place; 5 when the temporary
 * label image cannot be made. */
QIM_API int32_t qimFillHoleAndDeleteSmallRgn(ZImage *img, int32_t bg, int32_t fg, int32_t minArea)
    QIM_SYM(qimFillHoleAndDeleteSmallRgn);
QIM_API int32_t qimDeleteBigRgn(ZImage *img, int32_t bg, int32_t fg, int32_t maxArea) QIM_SYM(qimDeleteBigRgn);

/* Replaces provisional labels by final ids in rows [first, end) (label 0 by
 * value). Calls on disjoint bands of one label image may run at once. */
QIM_API int32_t qimConnectivityFillV1(int32_t value, ZImage *label, qimLabelInfo *info, int32_t first, int32_t end)
    QIM_SYM(qimConnectivityFillV1);
QIM_API int32_t qimConnectivityFill(int32_t value, ZImage *label, qimLabelInfo *info) QIM_SYM(qimConnectivityFill);

/* Release a result (and clear it) with the manager that made it. */
QIM_API int32_t qimFreeLabelInfo(qimLabelInfo *info) QIM_SYM(qimFreeLabelInfo);
QIM_API int32_t qimFreeLabelInfoV1(qimMemMgr *memMgr, qimLabelInfo *info) QIM_SYM(qimFreeLabelInfoV1);

/* Band-parallel labelling: bands of the mask are labelled at once on a
 * thread pool into one union-find table. Images have packed rows (the
 * strides are not used). */
#ifdef __cplusplus
inline namespace zentuCV_3_0_75_ { class ZentuThreadPool; }
#else
typedef struct ZentuThreadPool ZentuThreadPool;
#endif

typedef struct qimLabelRect {
    int32_t x0, y0, x1, y1; /* both ends inclusive */
} qimLabelRect;

/* Tables of 65536 entries each. After a labelling, labelMap maps provisional
 * labels to final ids, area[id] is a region's area (area[0]: ids + 1) and
 * rects[id] its rectangle (qimConnectivityFindLabelAndRect only). */
typedef struct qimConnectivityCtx {
    uint16_t *labelMap;
    uint32_t *area;
    qimLabelRect *rects;
    int32_t width, height; /* qimConnectivityFindLabelAndRect only */
    int32_t numBands;
    int32_t rowsPerBand;
    uint16_t *bandRows;       /* rows of each band */
    uint16_t *bandLabelStart; /* band i's labels start after this one */
    uint16_t *bandLabelEnd;   /* band i's next unopened label */
} qimConnectivityCtx;

QIM_API qimConnectivityCtx *qimConnectivityInit(void) QIM_SYM(qimConnectivityInit);
QIM_API int32_t qimConnectivityUninit(qimConnectivityCtx *ctx) QIM_SYM(qimConnectivityUninit);
/* connectivity 4 or 8; pool may be null. The label image gets final ids. */
QIM_API int32_t qimTwoPassConnectivityLabeling(ZImage *src, ZImage *label, int32_t connectivity, ZentuThreadPool *pool)
    QIM_SYM(qimTwoPassConnectivityLabeling);
/* The label image keeps provisional labels; ctx holds the map and areas. */
QIM_API int32_t qimConnectivityFindLabel(ZImage *src, ZImage *label, int32_t connectivity, qimConnectivityCtx *ctx,
                                         ZentuThreadPool *pool) QIM_SYM(qimConnectivityFindLabel);
/* Also rectangles and the size; bg 0, or 255 with connectivity 4. */
QIM_API int32_t qimConnectivityFindLabelAndRect(ZImage *src, ZImage *label, int32_t connectivity, int32_t bg,
                                                qimConnectivityCtx *ctx, ZentuThreadPool *pool)
    QIM_SYM(qimConnectivityFindLabelAndRect);

/* Region deletions by area (unsigned comparison) on a labelled context;
 * border 0 keeps regions touching the image border. */
QIM_API int32_t qimConnectivityDeleteBigRegion(qimConnectivityCtx *ctx, int32_t maxArea, int32_t border)
    QIM_SYM(qimConnectivityDeleteBigRegion);
QIM_API int32_t qimConnectivityDeleteSmallRegion(qimConnectivityCtx *ctx, int32_t minArea, int32_t border)
    QIM_SYM(qimConnectivityDeleteSmallRegion);
/* Provisional labels to final ids (deleted regions 0); ends the band layout. */
QIM_API int32_t qimConnectivityRelabeling(ZImage *label, qimConnectivityCtx *ctx, ZentuThreadPool *pool)
    QIM_SYM(qimConnectivityRelabeling);
/* Deleted regions' pixels of the mask become value (0 or 255); ends the band
 * layout. */
QIM_API int32_t qimConnectivityRefineOrgImg(ZImage *label, ZImage *mask, int32_t value, qimConnectivityCtx *ctx,
                                            ZentuThreadPool *pool) QIM_SYM(qimConnectivityRefineOrgImg);

#endif
