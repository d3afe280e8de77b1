// The end plugin's pixel work: the residual blend over a whole frame (one
// thread) and the 1024 x 1024 feathered alpha mask.
#include <memory>

#include "bench_registry.h"
#include "pplugin/zentu_lumora_plugin.h"

ZENTU_BENCH_KERNEL(residual_blend, "zentu", "residual blend, RGB 4000 x 3000") {
    auto res = std::make_shared<bench::Image>(QIM_FMT_RGB888, bench::kWidth, bench::kHeight, 1);
    auto bok = std::make_shared<bench::Image>(QIM_FMT_RGB888, bench::kWidth, bench::kHeight, 2);
    auto alp = std::make_shared<bench::Image>(QIM_FMT_GRAY, bench::kWidth, bench::kHeight, 3);
    return [=] {
        lumora::residualBlendRows(&res->img, &bok->img, &alp->img, -128, 255.0f * 0.0123f, 0, bench::kHeight);
    };
}

ZENTU_BENCH_KERNEL(alpha_mask_1024, "zentu", "feathered alpha mask, 1024 x 1024") {
    auto mask = std::make_shared<bench::Image>(QIM_FMT_GRAY, 1024, 1024);
    return [=] { lumora::getBlendingAlpha(&mask->img, 10, 4); };
}
