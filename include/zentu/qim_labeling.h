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

/* Replaces provisional labels by final ids in rows [first, end) (label 0 by
 * value). Calls on disjoint bands of one label image may run at once. */
QIM_API int32_t qimConnectivityFillV1(int32_t value, ZImage *label, qimLabelInfo *info, int32_t first, int32_t end)
    QIM_SYM(qimConnectivityFillV1);
QIM_API int32_t qimConnectivityFill(int32_t value, ZImage *label, qimLabelInfo *info) QIM_SYM(qimConnectivityFill);

/* Release a result (and clear it) with the manager that made it. */
QIM_API int32_t qimFreeLabelInfo(qimLabelInfo *info) QIM_SYM(qimFreeLabelInfo);
QIM_API int32_t qimFreeLabelInfoV1(qimMemMgr *memMgr, qimLabelInfo *info) QIM_SYM(qimFreeLabelInfoV1);

#endif
