// Advanced SIMD for the pixel loops: the real intrinsics on aarch64, SIMDe's
// portable implementation of the same intrinsics (under their native names)
// everywhere else, so one source serves the device and the host tests.
#ifndef ZENTU_QIM_SIMD_H
#define ZENTU_QIM_SIMD_H

#if defined(__aarch64__)
#include <arm_neon.h>
#define ZENTU_NATIVE_NEON 1
#else
#ifndef SIMDE_ENABLE_NATIVE_ALIASES
#define SIMDE_ENABLE_NATIVE_ALIASES
#endif
#include <simde/arm/neon.h>
#define ZENTU_NATIVE_NEON 0
#endif

#endif
