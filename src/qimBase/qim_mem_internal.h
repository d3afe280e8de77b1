// Internals of the pool memory manager that tests reach.
#ifndef ZENTU_QIM_MEM_INTERNAL_H
#define ZENTU_QIM_MEM_INTERNAL_H

#include <stdint.h>

#include "zentu/qim_mem.h"

namespace qim {

// Header of one cell of a pool: the payload follows it, the next header
// starts lSize bytes after the payload's start.
struct MemCellHeader {
    int32_t lSize;  // payload bytes, a multiple of 8; -1 marks the terminal cell
    int32_t used;   // 1 taken, 0 free
    void *rawPool;  // first cell only
    void *mutex;    // first cell only
};
static_assert(sizeof(MemCellHeader) == 24, "cell headers are 24 bytes");

}  // namespace qim

// 0 when the cell lies inside the pool and, when taken, its block's guard
// tags are intact; else logs what it found and returns QIM_ERR_MEMCHECK.
int32_t qimCheckMemHeadTailTag(qimMemMgr *memMgr, const qim::MemCellHeader *cell);

#endif
