// The 8.8 gray bilinear core on the engine's depth-of-field sizes and an exact
// 2x reduction of a full frame; both generations of the gray resize at the
// general ratios of bench/gray_resize_sizes.h.
#include <memory>
#include <stdexcept>

#include "bench_registry.h"
#include "gray_resize_sizes.h"
#include "qimBase/qim_resize_kernels.h"
#include "zentu/qim_resize.h"

namespace {

// Allocation happens once in the setup. The closure copies the two shared pointers, so the images
// outlive this function and a run consists of the resize and its status check. Rows 0 to dh cover
// the whole destination in one call.
bench::Work grayResize(int sw, int sh, int dw, int dh) {
    auto src = std::make_shared<bench::Image>(QIM_FMT_GRAY, sw, sh, 1);
    auto dst = std::make_shared<bench::Image>(QIM_FMT_GRAY, dw, dh);
    return [=] {
        if (qimResizeBilinearGrayRows(nullptr, &src->img, &dst->img, 0, uint32_t(dh)) != QIM_OK)
            throw std::runtime_error("resize failed");
    };
}

}  // namespace

ZENTU_BENCH_KERNEL(resize_gray_bilinear_1000x750_to_4000x3000, "zentu",
                   "gray bilinear core 1000 x 750 -> 4000 x 3000 (`qimResizeBilinearGrayRows`)") {
    return grayResize(1000, 750, bench::kWidth, bench::kHeight);
}

ZENTU_BENCH_KERNEL(resize_gray_down2_4000x3000, "zentu",
                   "gray bilinear core, exact 2x reduction, 4000 x 3000 (`qimResizeBilinearGrayRows`)") {
    // Halves 4000 x 3000 to 2000 x 1500. The reduction is an exact 2x just while both frame sides
    // are even, since the integer division would drop a remainder.
    return grayResize(bench::kWidth, bench::kHeight, bench::kWidth / 2, bench::kHeight / 2);
}

// Both generations at general ratios (bench/gray_resize_sizes.h).
namespace {

// The size g is read while the images are built and not by the closure, which keeps the pointers
// and v1, so g need not outlive the call.
bench::Work grayEntry(const bench::GraySize &g, bool v1) {
    auto src = std::make_shared<bench::Image>(QIM_FMT_GRAY, g.sw, g.sh, 1);
    auto dst = std::make_shared<bench::Image>(QIM_FMT_GRAY, g.dw, g.dh);
    return [=] {
        const int32_t r = v1 ? qimResizeV1(&src->img, &dst->img, QIM_RESIZE_BILINEAR, nullptr)
                             : qimResize(&src->img, &dst->img, QIM_RESIZE_BILINEAR);
        if (r != QIM_OK) throw std::runtime_error("resize failed");
    };
}

template <size_t I>
struct FirstGeneration {
    static bench::Work setup() { return grayEntry(bench::kGraySizes[I], false); }
};
template <size_t I>
struct SecondGeneration {
    static bench::Work setup() { return grayEntry(bench::kGraySizes[I], true); }
};

std::string ours(const bench::GraySize &) { return "zentu"; }
std::string firstWork(const bench::GraySize &g) { return "gray bilinear " + bench::resizeText(g) + " (`qimResize`)"; }
// The mode number here is plain text and does not follow the constant passed in grayEntry, so
// change both together.
std::string secondWork(const bench::GraySize &g) {
    return "gray bilinear " + bench::resizeText(g) + " (`qimResizeV1` mode 2)";
}

// This constant exists for its initialiser, which registers the kernels during static
// initialisation. The && makes the second registration depend on the first returning true.
const bool kRegistered =
    bench::registerGraySizes<FirstGeneration>("resize_gray_", ours, std::make_index_sequence<bench::kGraySizeCount>(),
                                              firstWork) &&
    bench::registerGraySizes<SecondGeneration>("resize_v1_gray_", ours,
                                               std::make_index_sequence<bench::kGraySizeCount>(), secondWork);

}  // namespace
