// Families of resize kernels over lists of size pairs, one entry per pair
// under prefix + "4000x3000_to_1000x750", shared by this library's kernels and
// their peers so that the names match.
#ifndef ZENTU_BENCH_RESIZE_SIZES_H
#define ZENTU_BENCH_RESIZE_SIZES_H

#include <stddef.h>

#include <functional>
#include <string>

#include "bench_registry.h"

namespace bench {

struct ResizeSize {
    int sw, sh, dw, dh;
};

inline std::string resizeName(const char *prefix, const ResizeSize &r) {
    return prefix + std::to_string(r.sw) + "x" + std::to_string(r.sh) + "_to_" + std::to_string(r.dw) + "x" +
           std::to_string(r.dh);
}

// "1000 x 750 -> 3840 x 2880"
inline std::string resizeText(const ResizeSize &r) {
    return std::to_string(r.sw) + " x " + std::to_string(r.sh) + " -> " + std::to_string(r.dw) + " x " +
           std::to_string(r.dh);
}

// Both axes reduced by exactly f.
inline bool exactReduction(const ResizeSize &r, int f) { return r.sw == f * r.dw && r.sh == f * r.dh; }
// Both axes reduced below half: area work for libyuv's box filter, which
// interpolates bilinearly at every other ratio.
inline bool belowHalf(const ResizeSize &r) { return 2 * r.dw < r.sw && 2 * r.dh < r.sh; }

using ResizeLabel = std::function<std::string(const ResizeSize &)>;
using ResizeMake = std::function<Work(const ResizeSize &)>;

using ResizeFilter = std::function<bool(const ResizeSize &)>;

// One entry per size (per size that `only` keeps): label(size) names who
// computes it, make(size) prepares it, work(size) (our entries) describes it.
template <size_t N>
bool registerResizes(const char *prefix, const ResizeSize (&sizes)[N], const ResizeLabel &label,
                     const ResizeMake &make, const ResizeLabel &work = nullptr, const ResizeFilter &only = nullptr) {
    for (const ResizeSize &r : sizes)
        if (!only || only(r))
            registry().push_back({resizeName(prefix, r), label(r), [make, r] { return make(r); },
                                  work ? work(r) : std::string()});
    return true;
}

}  // namespace bench

#endif
