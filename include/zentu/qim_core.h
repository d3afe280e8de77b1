/* Core of the zentu image library: guarded heap. */
#ifndef ZENTU_QIM_CORE_H
#define ZENTU_QIM_CORE_H

#include "qim_types.h"

/* Guarded heap: 16 guard bytes in front of and behind every block, checked
 * (and reported on the log) when the block is released. */
QIM_API void *qimMalloc(int32_t n) QIM_SYM(qimMalloc);
QIM_API void *qimRealloc(void *p, int32_t n) QIM_SYM(qimRealloc);
QIM_API void qimFree(void *p) QIM_SYM(qimFree);

#endif
