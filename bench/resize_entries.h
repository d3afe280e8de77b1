// Sizes of the area, nearest, Lanczos-3 and RGB bilinear rows of
// bench/kernels_resize_entries.cpp and their peers: exact factors beside
// general ratios, reductions and enlargements.
#ifndef ZENTU_BENCH_RESIZE_ENTRIES_H
#define ZENTU_BENCH_RESIZE_ENTRIES_H

#include "resize_sizes.h"

namespace bench {

// Area: 2 x 2 and 4 x 4 means, coverage-weighted means below and above half,
// and an enlargement (linear interpolation).
constexpr char kAreaPrefix[] = "resize_area_gray_";
constexpr ResizeSize kAreaSizes[] = {
    {4000, 3000, 2000, 1500}, {4000, 3000, 1000, 750}, {4000, 3000, 1800, 1350},
    {4000, 3000, 2800, 2100}, {1000, 750, 2500, 1875},
};

constexpr char kNearestPrefix[] = "resize_nearest_gray_";
constexpr ResizeSize kNearestSizes[] = {{4000, 3000, 2000, 1500}, {4000, 3000, 1800, 1350}, {1000, 750, 2500, 1875}};

constexpr char kLanczosPrefix[] = "resize_lanczos3_gray_";
constexpr ResizeSize kLanczosSizes[] = {{4000, 3000, 1800, 1350}, {1000, 750, 2500, 1875}};

// The engine's crop sizes, through the image library's dispatcher.
constexpr char kRgbPrefix[] = "resize_v1_rgb_";
constexpr ResizeSize kRgbSizes[] = {{2400, 3000, 512, 640}, {512, 640, 2400, 3000}};

}  // namespace bench

#endif
