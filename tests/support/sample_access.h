// Reads and writes one sample of type T at element i of row r of plane p,
// whatever the alignment of the plane.
#ifndef ZENTU_TEST_SAMPLE_ACCESS_H
#define ZENTU_TEST_SAMPLE_ACCESS_H

#include <cstdint>
#include <cstring>

#include "zentu/qim_types.h"

namespace ztest {

template <typename T>
T at(const ZImage &z, int p, int64_t r, int64_t i) {
    T v;
    memcpy(&v, z.data[p] + r * z.stride[p] + i * static_cast<int64_t>(sizeof(T)), sizeof(T));
    return v;
}

template <typename T>
void put(ZImage &z, int p, int64_t r, int64_t i, T v) {
    memcpy(z.data[p] + r * z.stride[p] + i * static_cast<int64_t>(sizeof(T)), &v, sizeof(T));
}

}  // namespace ztest

#endif
