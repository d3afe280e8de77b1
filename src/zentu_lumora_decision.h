// The pieces of the per-frame blending decision: matte clean-up, the inner
// box of the subject, the overlap measure and the face cut.
#ifndef ZENTU_LUMORA_DECISION_H
#define ZENTU_LUMORA_DECISION_H

#include <cstdint>
#include <functional>

#include "pplugin/zentu_lumora_plugin.h"
#include "zentu/qim_labeling.h"
#include "zentu/qim_types.h"

struct TaskPool;

namespace lumora {

// Sets to 255 in the matte the connected regions (8-connected) of pixels
// whose inverse 255 - v lies in [lo, hi] and whose area is below ratio times
// the count of all such pixels. 0; 5 when an image cannot be allocated; -1
// when the labelling or the label fill fails. On failure the matte is
// unchanged.
// The frame's form works on runs of background pixels in bands on the pool;
// removeSmallAreaHairPlain is the straightforward form (labelling, label
// fill, erase through the boxes), with the same results and statuses.
int32_t removeSmallAreaHair(ZImage *matte, int32_t lo, int32_t hi, TaskPool *pool, void *memPool, float ratio);
int32_t removeSmallAreaHairPlain(ZImage *matte, int32_t lo, int32_t hi, TaskPool *pool, void *memPool, float ratio);

// Rows [start, start + count) of the label image from provisional labels to
// region ids (background 0). The status of the library's fill.
int32_t fillLabelRows(ZImage *label, qimLabelInfo info, int32_t start, int32_t count);

// The box shrunk by round(ratio x extent) on each side. 0.
int32_t getInnerBbox(const Rect &r, Rect *o, float ratio);

// Over the box (clipped to a), the share of the pixels with a < ta that also
// have b < tb; 0 when there are none. Both images are addressed with a's
// width as row pitch. Thresholds are levels 0 .. 256.
float computeMaskIoU(const ZImage *a, const ZImage *b, const Rect &r, int32_t ta, int32_t tb);

// Both measures of the box at once (thresholds ta1 and ta2 against the same
// tb), rows spread over the pool: the same values as two computeMaskIoU calls.
void computeMaskIoUPair(const ZImage *a, const ZImage *b, const Rect &r, int32_t ta1, int32_t ta2, int32_t tb,
                        TaskPool *pool, float *iou1, float *iou2);

// resizeV0(dof, dst, 2) where only the pixels of box (clipped to dst) are
// needed: those pixels and the status are the whole resize's, other pixels
// may be left unwritten or hold other values. Rows spread over the pool.
int32_t resizeDofForBox(const ZImage *dof, ZImage *dst, const Rect &box, TaskPool *pool);

// Cuts the box at the face (x0, y0, x1, y1) by 20 % of the face's extent
// beyond it, on the side the rotation puts below the face. Other angles
// leave the box as it is.
void cutBoxAtFace(Rect *box, const int32_t *face, int32_t rotation);

// A configured matte level as an integer threshold: clamped to 0 .. 256
// (NaN reads as 0), then truncated.
int32_t matteLevel(float value);

// A job of indexed tasks on the task pool.
struct IndexedJob {
    TaskPool *pool = nullptr;
    int32_t jobId = -1;
    std::function<void(int32_t index, int32_t thread)> fn;
};
// Task-pool callback of an IndexedJob.
void runIndexedTask(void *job, int32_t index, int32_t thread);

}  // namespace lumora

#endif
