// Quarter-turn kernel of 8-bit planes behind the rotation entries (internal).
#ifndef ZENTU_QIM_ROTATE_INTERNAL_H
#define ZENTU_QIM_ROTATE_INTERNAL_H

#include "zentu/qim_types.h"

// Destination rows [start, end) of plane 0 turned by 90 / -270 (clockwise)
// or 270 / -90; QIM_ERR_PARAM for any other angle, sizes that do not swap, a
// bad band or a plane that cannot be read. Formats are not compared.
int32_t qimRotateGray90Rows(ZImage *dst, const ZImage *src, int32_t angle, int32_t start, int32_t end);

#endif
