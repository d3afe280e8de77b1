// Region labelling of the engine's matte mask and the gray box blur, on the
// benchmark frame.
#include <memory>
#include <stdexcept>

#include "bench_registry.h"
#include "portrait_matte.h"
#include "zentu/qim_boxblur.h"
#include "zentu/qim_labeling.h"

namespace {

using bench::Image;

// The mask the engine labels: 255 where the matte is at most 245.
std::shared_ptr<Image> matteMask() {
    auto mask = std::make_shared<Image>(QIM_FMT_GRAY, bench::kWidth, bench::kHeight);
    const std::vector<uint8_t> m = bench::portraitMatte(bench::kWidth, bench::kHeight);
    for (size_t i = 0; i < m.size(); ++i) mask->buf[i] = m[i] <= 245 ? 255 : 0;
    return mask;
}

}  // namespace

// Labels, final ids through the map, release: what the engine does per frame.
ZENTU_BENCH_KERNEL(label_fill_matte, "zentu",
                   "labelling (areas, boxes) + fill of a portrait matte, 4000 x 3000") {
    auto mask = matteMask();
    auto lbl = std::make_shared<Image>(QIM_FMT_U16, bench::kWidth, bench::kHeight);
    return [=] {
        qimLabelInfo info = qimConnectivityLabeling(&mask->img, 0, &lbl->img);
        if (!info.labelMap || info.numRegions < 100) throw std::runtime_error("labelling failed");
        qimConnectivityFill(0, &lbl->img, &info);
        qimFreeLabelInfo(&info);
    };
}

ZENTU_BENCH_KERNEL(box_blur_gray_15x15, "zentu", "15 x 15 gray box blur, 4000 x 3000 (`qimBoxBlurGray`)") {
    auto src = std::make_shared<Image>(QIM_FMT_GRAY, bench::kWidth, bench::kHeight, 1);
    auto dst = std::make_shared<Image>(QIM_FMT_GRAY, bench::kWidth, bench::kHeight);
    return [=] {
        if (qimBoxBlurGray(&src->img, &dst->img, 7) != QIM_OK) throw std::runtime_error("blur failed");
    };
}
