// Guard tags around every block of the guarded heap and the memory manager:
// 16 bytes in front of the user bytes and 16 behind, byte k holding 2 + 2k.
#ifndef ZENTU_QIM_GUARD_H
#define ZENTU_QIM_GUARD_H

#include <stdint.h>

namespace qim {

constexpr int kGuardBytes = 16;

void writeGuardTags(uint8_t *head, uint8_t *tail);

// Checks head[0..15] and tail[0..15], head byte k before tail byte k, and
// logs one line per byte that differs. Returns the number of broken bytes.
int checkGuardTags(const uint8_t *head, const uint8_t *tail);

}  // namespace qim

#endif
