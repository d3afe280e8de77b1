// Sizes of the steps of one blended frame of the built-in portrait sample
// (tools/portrait_sample.cpp at 4000 x 3000): the depth-of-field map, the
// inner subject box as the front step crops it (even), the network input and
// the alpha mask. Shared by bench/kernels_frame_steps.cpp and
// bench/peers_frame_steps.cpp so that both count the same work.
#ifndef ZENTU_BENCH_FRAME_STEPS_H
#define ZENTU_BENCH_FRAME_STEPS_H

namespace bench {

constexpr int kDofW = 1000, kDofH = 750;
constexpr int kCropX = 968, kCropY = 402, kCropW = 2062, kCropH = 2544;
constexpr int kNet = 512;
constexpr int kAlpha = 1024;

}  // namespace bench

#endif
