// The single-pass labellings with the reason of an empty result (internal).
#ifndef ZENTU_QIM_LABELING_INTERNAL_H
#define ZENTU_QIM_LABELING_INTERNAL_H

#include "zentu/qim_labeling.h"

namespace qim {

// qimConnectivityLabelingV1 and qimConnectivityLabelingFrondAndBack; when
// outOfMemory is given it tells whether a buffer could not be had (the
// empty result then stands for a failed allocation, not for a mask the
// table cannot hold or an unusable image).
qimLabelInfo labelForeground(qimMemMgr *memMgr, const ZImage *src, int32_t bg, ZImage *label, bool *outOfMemory);
qimLabelInfo labelEveryPixel(const ZImage *src, int32_t bg, int32_t fg, ZImage *label, bool *outOfMemory);

}  // namespace qim

#endif
