/* Core of the zentu image library: guarded heap. */
#ifndef ZENTU_QIM_CORE_H
#define ZENTU_QIM_CORE_H

#include "qim_types.h"

/* Guarded heap: 16 guard bytes in front of and behind every block, checked
 * (and reported on the log, one line per broken byte) when the block is
 * released. Blocks from qimMalloc / qimRealloc go back through qimFree or
 * qimRealloc only, never the system's free. */

/* A block of n uninitialised bytes; null when n < 1 or the heap has no
 * memory. */
QIM_API void *qimMalloc(int32_t n) QIM_SYM(qimMalloc);
/* Resizes block p to n >= 0 bytes, keeping the first min(old, n) bytes, and
 * returns its new address; null when n < 0 or the heap has no memory (p
 * then stays valid and unchanged). A null p allocates as qimMalloc (n): null
 * for n < 1. */
QIM_API void *qimRealloc(void *p, int32_t n) QIM_SYM(qimRealloc);
/* Checks the guard bytes of block p, logs each broken one and releases the
 * block whatever it found; a null p does nothing. */
QIM_API void qimFree(void *p) QIM_SYM(qimFree);

#endif
