// Coverage tables of the area resize (internal).
#ifndef ZENTU_QIM_RESIZE_AREA_INTERNAL_H
#define ZENTU_QIM_RESIZE_AREA_INTERNAL_H

#include <stdint.h>

namespace qim {

// One source sample's share of one destination cell on one axis.
struct AreaEntry {
    int32_t src;  // source index x step
    int32_t dst;  // destination index x step
    float alpha;  // share of the destination cell covered by the sample
};
static_assert(sizeof(AreaEntry) == 12, "table entries are 12 bytes");

// Builds the coverage table of a reduction from srcLen to dstLen samples
// (scale = srcLen / dstLen) into at most capacity entries, ordered by
// destination; returns the entry count. Shares of 0.001 of a sample or less
// are left out.
int32_t areaTable(int32_t srcLen, int32_t dstLen, int32_t step, AreaEntry *table, int32_t capacity, double scale);

}  // namespace qim

#endif
