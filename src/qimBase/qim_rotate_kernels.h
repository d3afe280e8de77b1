// Row kernels of the rotations by multiples of 90 degrees, shared by the
// image library's rotation entries and the engine's own rotation (internal).
#ifndef ZENTU_QIM_ROTATE_KERNELS_H
#define ZENTU_QIM_ROTATE_KERNELS_H

#include <cstddef>
#include <cstdint>

namespace qim {

enum class RotateTurn { Clockwise, CounterClockwise, Half };

// A plane of elements of 1, 2 or 3 bytes: first row, byte pitch, size in
// elements.
struct RotatePlane {
    uint8_t *data;
    ptrdiff_t stride;
    int32_t w, h;
};
struct RotateSource {
    const uint8_t *data;
    ptrdiff_t stride;
    int32_t w, h;
};

// Destination rows [start, end) of src turned clockwise (dst(x, y) =
// src(y, h - 1 - x)), counter-clockwise (src(w - 1 - y, x)) or by half a
// turn (src(w - 1 - x, h - 1 - y)), elements of elemBytes bytes moved whole.
// The caller has checked the sizes (swapped for quarter turns), the band and
// the pitches; nothing outside the addressed elements is read or written.
void rotateRows(const RotatePlane &dst, const RotateSource &src, int elemBytes, RotateTurn turn, int32_t start,
                int32_t end);

}  // namespace qim

#endif
