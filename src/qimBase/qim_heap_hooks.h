// Test hooks of the guarded heap, for tests of allocation failures.
#ifndef ZENTU_QIM_HEAP_HOOKS_H
#define ZENTU_QIM_HEAP_HOOKS_H

namespace qim {

// Allocation number `index` (0-based, counted from this call, over qimMalloc
// and qimRealloc) fails; -1 turns failures off.
void setHeapFailAt(long index);
// Allocation calls counted since the last setHeapFailAt.
long heapCallsSinceFailAt();

}  // namespace qim

#endif
