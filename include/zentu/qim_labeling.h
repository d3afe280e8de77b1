/* Single-pass connected-component labelling of 8-bit images and its label
 * information. */
#ifndef ZENTU_QIM_LABELING_H
#define ZENTU_QIM_LABELING_H

#include "qim_mem.h"

/* The thread pool (a C++ class, zentu_thread_pool.h) that some operations
 * below take; C code passes it as an opaque pointer, or null. Declared once:
 * C99 refuses a repeated typedef. */
#ifdef __cplusplus
inline namespace zentuCV_3_0_75_ { class ZentuThreadPool; }
#else
typedef struct ZentuThreadPool ZentuThreadPool;
#endif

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

/* A labelling's result. All fields zero (the empty result): the labelling
 * failed. */
typedef struct qimLabelInfo {
    qimLabelRegion *regions; /* numRegions records in id order, or null when there are none */
    int32_t numRegions;
    uint16_t *labelMap;      /* provisional label -> final id; entry 0 is the users' to set */
    int32_t numLabels;       /* next free provisional label (1 when nothing was labelled) */
} qimLabelInfo;

/* 8-connected regions of the pixels of src (8-bit, format not checked) that
 * differ from bg. The label image (16-bit, at least the source's size, rows
 * at any byte address) is cleared over its own size and receives
 * provisional labels; the map has numLabels entries. The buffers of the
 * result come from memMgr (null: the guarded heap). The empty result for a
 * null image, a missing plane, a width or height of either image outside
 * 1..32760, a label image smaller than the source, rows shorter than the
 * width, bg outside 0..255, a failed allocation, or a mask with more
 * provisional labels than the table holds (w x h / 8, at most 65535, less
 * the width after each row). */
QIM_API qimLabelInfo qimConnectivityLabelingV1(qimMemMgr *memMgr, const ZImage *src, int32_t bg, ZImage *label)
    QIM_SYM(qimConnectivityLabelingV1);
/* qimConnectivityLabelingV1 with a null manager. */
QIM_API qimLabelInfo qimConnectivityLabeling(const ZImage *src, int32_t bg, ZImage *label)
    QIM_SYM(qimConnectivityLabeling);
/* Every pixel labelled: neighbours of equal value join, so holes and the
 * outer background become regions too, with isForeground and
 * neighbourLabel set. The label image is first filled with bg * 257; the map
 * (guarded heap) has 65536 entries, those from numLabels on zero. The empty
 * result as above, also for fg outside 0..255, the table holding
 * w x h / 32 labels. */
QIM_API qimLabelInfo qimConnectivityLabelingFrondAndBack(const ZImage *src, int32_t bg, int32_t fg, ZImage *label)
    QIM_SYM(qimConnectivityLabelingFrondAndBack);

/* Region operations: the map of info is rewritten into bg / fg values and the
 * 8-bit destination (it may be the labelled source) written through it over
 * its own size, so info is only released afterwards. Labels past the map
 * read as label 0. Each returns 0; 3 for a null info, or, when info holds
 * regions, for a missing image or plane, a destination larger than the
 * label image or rows shorter than the width. An empty result counts as no
 * regions. */
/* Every region but the outer one (the last spanning the label image) gets
 * value; the outer one gets outer. Nothing is written without regions or
 * without a spanning region. */
QIM_API int32_t qimConnectivityFillhole(ZImage *dst, int32_t outer, int32_t value, ZImage *label, qimLabelInfo *info)
    QIM_SYM(qimConnectivityFillhole);
/* Regions larger than maxArea and label 0 become bg, the rest fg; without
 * regions the map is rewritten but nothing written. */
QIM_API int32_t qimConnectivityFillDeleteBigRgn(ZImage *dst, int32_t bg, int32_t fg, ZImage *label, int32_t maxArea,
                                                qimLabelInfo *info) QIM_SYM(qimConnectivityFillDeleteBigRgn);
/* Regions smaller than minArea (interior ones only, clear of all four
 * borders of the destination, unless border is non-zero) and label 0 become
 * bg, the rest fg; without regions the map is rewritten but nothing written.
 * pool may be null; with one, its workers write row bands. 5, nothing
 * written, when the pool cannot take the tasks. */
QIM_API int32_t qimConnectivityDeleteSmallRgnByAreaV1(ZentuThreadPool *pool, ZImage *dst, int32_t bg, int32_t fg,
                                                      ZImage *label, int32_t minArea, qimLabelInfo *info,
                                                      int32_t border) QIM_SYM(qimConnectivityDeleteSmallRgnByAreaV1);
/* qimConnectivityDeleteSmallRgnByAreaV1 without a pool and with border 1, on
 * a copy of info that shares its map and regions. */
QIM_API int32_t qimConnectivityDeleteSmallRgnByArea(ZImage *dst, int32_t bg, int32_t fg, ZImage *label,
                                                    int32_t minArea, qimLabelInfo info)
    QIM_SYM(qimConnectivityDeleteSmallRgnByArea);
/* For a qimConnectivityLabelingFrondAndBack result: holes join the region
 * around them, then foreground regions smaller than minArea (with their
 * holes) become bg; the outer background (the last background region
 * spanning the label image) stays bg, the rest is fg. Nothing is written
 * without regions or without an outer background. */
QIM_API int32_t qimConnectivityFillholeAndDeleteSmallRgn(ZImage *dst, int32_t bg, int32_t fg, ZImage *label,
                                                         qimLabelInfo *info, int32_t minArea)
    QIM_SYM(qimConnectivityFillholeAndDeleteSmallRgn);
/* Whole-image forms on an 8-bit mask cleaned in place (labelled with
 * qimConnectivityLabelingFrondAndBack, resp. qimConnectivityLabelingV1 with
 * background bg): 0, also when the labelling fails for its table (too
 * many labels; the mask is then left as it was); 3 for a null image; 5
 * (logged) when the temporary label image cannot be made, and 5 when the
 * labelling's own buffers cannot be had (the mask is left as it was). */
QIM_API int32_t qimFillHoleAndDeleteSmallRgn(ZImage *img, int32_t bg, int32_t fg, int32_t minArea)
    QIM_SYM(qimFillHoleAndDeleteSmallRgn);
QIM_API int32_t qimDeleteBigRgn(ZImage *img, int32_t bg, int32_t fg, int32_t maxArea) QIM_SYM(qimDeleteBigRgn);

/* Replaces provisional labels by final ids in rows [first, end) of the label
 * image (kept to its rows), over its width, and label 0 by value (map entry
 * 0 becomes value). The label image and info belong together. Nothing is
 * written when info holds no regions. Calls on disjoint bands of one label
 * image may run at once. Returns 0. */
QIM_API int32_t qimConnectivityFillV1(int32_t value, ZImage *label, qimLabelInfo *info, int32_t first, int32_t end)
    QIM_SYM(qimConnectivityFillV1);
/* The same over all rows; 0, or 3 for a null label image. */
QIM_API int32_t qimConnectivityFill(int32_t value, ZImage *label, qimLabelInfo *info) QIM_SYM(qimConnectivityFill);

/* Release a result (and clear it) with the manager that made it; a released
 * result may be released again. 0, or 3 for a null info. */
QIM_API int32_t qimFreeLabelInfo(qimLabelInfo *info) QIM_SYM(qimFreeLabelInfo);
QIM_API int32_t qimFreeLabelInfoV1(qimMemMgr *memMgr, qimLabelInfo *info) QIM_SYM(qimFreeLabelInfoV1);

/* Band-parallel labelling: bands of the mask are labelled at once on a
 * thread pool (min(workers, 16) bands; one band without a pool) into one
 * union-find table. Images have packed rows (the strides are not used); the
 * label plane may start at any byte address. */

typedef struct qimLabelRect {
    int32_t x0, y0, x1, y1; /* both ends inclusive */
} qimLabelRect;

/* Tables of 65536 entries each. After a labelling, labelMap maps provisional
 * labels to final ids (labels no band opened map to 0), area[id] is a
 * region's area (area[0]: ids + 1; 0 before a successful labelling) and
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

/* A context with a cleared map and no band layout; null when an allocation
 * fails. */
QIM_API qimConnectivityCtx *qimConnectivityInit(void) QIM_SYM(qimConnectivityInit);
/* Releases the context with its tables and band arrays; 0, or 3 for null. */
QIM_API int32_t qimConnectivityUninit(qimConnectivityCtx *ctx) QIM_SYM(qimConnectivityUninit);
/* src QIM_FMT_GRAY (a two-valued mask: non-zero pixels are foreground),
 * label QIM_FMT_U16 of the same size; connectivity 4 or 8 (its low 8 bits);
 * pool may be null. The label image gets final ids in raster order of the
 * regions' first pixels, 0 for background. 0; the status of qimImageCheck
 * of src, then of label (logged); 4 for another connectivity; 3 for a null
 * image or context; 4 for other formats; 3 for a missing plane or sizes
 * that differ; 5 when a table or band array cannot be allocated or the pool
 * cannot take the tasks; 4 when a band holds more regions than its share of
 * the 65536 labels. */
QIM_API int32_t qimTwoPassConnectivityLabeling(ZImage *src, ZImage *label, int32_t connectivity, ZentuThreadPool *pool)
    QIM_SYM(qimTwoPassConnectivityLabeling);
/* As qimTwoPassConnectivityLabeling, but the label image keeps provisional
 * labels, and ctx (required) holds the map, the areas and the band layout
 * for the operations below; a failure leaves ctx without regions. */
QIM_API int32_t qimConnectivityFindLabel(ZImage *src, ZImage *label, int32_t connectivity, qimConnectivityCtx *ctx,
                                         ZentuThreadPool *pool) QIM_SYM(qimConnectivityFindLabel);
/* Also rectangles and the size. bg (its low 16 bits) 0 labels the non-zero
 * pixels; 255, with connectivity 4 only, labels the pixels other than 255;
 * anything else gives 4. */
QIM_API int32_t qimConnectivityFindLabelAndRect(ZImage *src, ZImage *label, int32_t connectivity, int32_t bg,
                                                qimConnectivityCtx *ctx, ZentuThreadPool *pool)
    QIM_SYM(qimConnectivityFindLabelAndRect);

/* Region deletions by area (greater than maxArea, resp. less than minArea,
 * compared unsigned) on a labelled context: their labels map to 0. border 0
 * keeps regions touching the image border, which needs the rectangles of
 * qimConnectivityFindLabelAndRect (after qimConnectivityFindLabel pass
 * border 1).
 * Deletions accumulate; after Relabeling or RefineOrgImg they change
 * nothing. 0, or 3 for a null context. */
QIM_API int32_t qimConnectivityDeleteBigRegion(qimConnectivityCtx *ctx, int32_t maxArea, int32_t border)
    QIM_SYM(qimConnectivityDeleteBigRegion);
QIM_API int32_t qimConnectivityDeleteSmallRegion(qimConnectivityCtx *ctx, int32_t minArea, int32_t border)
    QIM_SYM(qimConnectivityDeleteSmallRegion);
/* Provisional labels to final ids (deleted regions 0), band by band, on the
 * pool's workers when one is given; ends the band layout, so a second call
 * changes nothing. 0; the status of qimImageCheck of label (logged); 3 for a
 * null context, a label image that is not QIM_FMT_U16 or lower than the
 * layout; 5 when the pool cannot take the tasks. */
QIM_API int32_t qimConnectivityRelabeling(ZImage *label, qimConnectivityCtx *ctx, ZentuThreadPool *pool)
    QIM_SYM(qimConnectivityRelabeling);
/* Deleted regions' pixels of the mask (QIM_FMT_GRAY, the label image's
 * size) become value (0 or 255); other pixels stay. Ends the band layout
 * like Relabeling. 0; 3 for a missing image, plane or context, sizes that
 * differ, another mask format or value, an image qimImageCheck refuses, a
 * label image that is not QIM_FMT_U16 or lower than the layout; 5 when the
 * pool cannot take the tasks. */
QIM_API int32_t qimConnectivityRefineOrgImg(ZImage *label, ZImage *mask, int32_t value, qimConnectivityCtx *ctx,
                                            ZentuThreadPool *pool) QIM_SYM(qimConnectivityRefineOrgImg);

#endif
