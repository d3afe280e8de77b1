// Sizes of the gray bilinear resizes measured in both generations at general
// ratios (enlargements and reductions around the exact factors), shared by
// this library's kernels and the peers so the names match. Each size
// registers one kernel per name prefix, e.g.
// resize_gray_1000x750_to_3840x2880 and resize_v1_gray_1000x750_to_3840x2880.
#ifndef ZENTU_BENCH_GRAY_RESIZE_SIZES_H
#define ZENTU_BENCH_GRAY_RESIZE_SIZES_H

#include <string>
#include <utility>

#include "bench_registry.h"
#include "resize_sizes.h"

namespace bench {

using GraySize = ResizeSize;

constexpr GraySize kGraySizes[] = {
    {1000, 750, 3840, 2880}, {1000, 750, 4032, 3024}, {4000, 3000, 1200, 900},  {1000, 750, 1300, 975},
    {1000, 750, 1700, 1275}, {1000, 750, 2500, 1875}, {4000, 3000, 2800, 2100}, {4000, 3000, 1800, 1350},
    {4000, 3000, 880, 660},
    // The exact factors, beside the general ones.
    {1000, 750, 4000, 3000}, {4000, 3000, 1000, 750},
};
constexpr size_t kGraySizeCount = sizeof(kGraySizes) / sizeof(kGraySizes[0]);

// Registers, for every size, the kernels that make(size) returns: Make is a
// template of the form template <size_t I> Work make(); label(size) names
// the entry and work(size), when given, describes it.
template <template <size_t> class Make, size_t... I>
bool registerGraySizes(const char *prefix, std::string (*label)(const GraySize &), std::index_sequence<I...>,
                       std::string (*work)(const GraySize &) = nullptr) {
    (registry().push_back({resizeName(prefix, kGraySizes[I]), label(kGraySizes[I]), &Make<I>::setup,
                           work ? work(kGraySizes[I]) : std::string()}),
     ...);
    return true;
}

}  // namespace bench

#endif
