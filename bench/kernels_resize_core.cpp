// The 8.8 gray bilinear core on the engine's depth-of-field sizes and an exact
// 2x reduction of a full frame.
#include <memory>
#include <stdexcept>

#include "bench_registry.h"
#include "qimBase/qim_resize_kernels.h"

namespace {

bench::Work grayResize(int sw, int sh, int dw, int dh) {
    auto src = std::make_shared<bench::Image>(QIM_FMT_GRAY, sw, sh, 1);
    auto dst = std::make_shared<bench::Image>(QIM_FMT_GRAY, dw, dh);
    return [=] {
        if (qimResizeBilinearGrayRows(nullptr, &src->img, &dst->img, 0, uint32_t(dh)) != QIM_OK)
            throw std::runtime_error("resize failed");
    };
}

}  // namespace

ZENTU_BENCH_KERNEL(resize_gray_bilinear_1000x750_to_4000x3000, "zentu") {
    return grayResize(1000, 750, bench::kWidth, bench::kHeight);
}

ZENTU_BENCH_KERNEL(resize_gray_down2_4000x3000, "zentu") {
    return grayResize(bench::kWidth, bench::kHeight, bench::kWidth / 2, bench::kHeight / 2);
}
