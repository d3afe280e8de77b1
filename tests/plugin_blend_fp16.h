// The CPU's own half-precision product, to hold the emulation against it.
#ifndef ZENTU_TESTS_PLUGIN_BLEND_FP16_H
#define ZENTU_TESTS_PLUGIN_BLEND_FP16_H

#include "qimBase/qim_simd.h"

#if defined(__aarch64__)
// (int16 -> half) * (s -> half) to int16, nearest with ties away from zero:
// SCVTF, FMUL, FCVTAS on eight half lanes. Only where
// qim::cpuHasHalfArithmetic() holds.
int16x8_t nativeMul(int16x8_t t, float s);
#endif

#endif
