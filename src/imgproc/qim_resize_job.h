// One resize request over a band of destination rows, read by both
// dispatchers (internal).
#ifndef ZENTU_QIM_RESIZE_JOB_H
#define ZENTU_QIM_RESIZE_JOB_H

#include "zentu/qim_mem.h"

struct qimResizeJob {
    const ZImage *src;
    ZImage *dst;
    int32_t mode;
    int32_t start;  // first destination row of the band
    int32_t end;    // destination row after the band
    qimMemMgr *memMgr;
};

// Copies whole rows between two images of one size and format; bands are
// widened to even rows at both ends so that adjacent bands tile the image.
int32_t qimImageCopySameSize(ZImage *dst, const ZImage *src, int32_t start, int32_t end);

// First generation: GRAY and NV21 bilinear only.
int32_t qimResizeDispatch(qimResizeJob *job);
// Every format and mode; also the task of the threaded entry.
int32_t qimResizeDispatchV1(qimResizeJob *job);

#endif
