// Region labelling of the engine's matte mask, the box blurs, and the window
// counts and expansion of that mask, on the benchmark frame.
#include <string.h>

#include <memory>
#include <stdexcept>

#include "bench_registry.h"
#include "portrait_matte.h"
#include "zentu/qim_boxblur.h"
#include "zentu/qim_labeling.h"

namespace {

using bench::Image;

void check(int32_t rc, const char *what) {
    if (rc != QIM_OK) throw std::runtime_error(what);
}

// The mask the engine labels: 255 where the matte is at most 245.
std::shared_ptr<Image> matteMask() {
    auto mask = std::make_shared<Image>(QIM_FMT_GRAY, bench::kWidth, bench::kHeight);
    const std::vector<uint8_t> m = bench::portraitMask(bench::kWidth, bench::kHeight);
    memcpy(mask->buf.data(), m.data(), m.size());
    return mask;
}

// A 15 x 15 window function of a random frame of fmt.
template <typename F>
bench::Work blur(uint32_t fmt, F fn) {
    auto src = std::make_shared<Image>(fmt, bench::kWidth, bench::kHeight, 1);
    auto dst = std::make_shared<Image>(fmt, bench::kWidth, bench::kHeight);
    return [=] { check(fn(&src->img, &dst->img, 7), "blur failed"); };
}

// A 15 x 15 window function of the matte mask, counting or spreading 255.
template <typename F>
bench::Work onMask(F fn) {
    auto mask = matteMask();
    auto dst = std::make_shared<Image>(QIM_FMT_GRAY, bench::kWidth, bench::kHeight);
    return [=] { check(fn(&mask->img, &dst->img, 7, 255), "window function failed"); };
}

}  // namespace

// Labels, final ids through the map, release: what the engine does per frame.
ZENTU_BENCH_KERNEL(label_fill_matte, "zentu", "labelling (areas, boxes) + fill of a portrait matte, 4000 x 3000") {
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
    return blur(QIM_FMT_GRAY, qimBoxBlurGray);
}
ZENTU_BENCH_KERNEL(box_blur_u16_15x15, "zentu", "15 x 15 box blur, U16 4000 x 3000 (`qimBoxBlurGrayV1`)") {
    return blur(QIM_FMT_U16, qimBoxBlurGrayV1);
}

ZENTU_BENCH_KERNEL(box_count_matte_15x15, "zentu",
                   "15 x 15 window counts of 255 in a portrait mask, 4000 x 3000 (`qimImgBoxSumEqForeGround`)") {
    return onMask(qimImgBoxSumEqForeGround);
}
ZENTU_BENCH_KERNEL(expand_matte_15x15, "zentu",
                   "15 x 15 expansion of 255 in a portrait mask, 4000 x 3000 (`qimImgExpandV1`)") {
    return onMask(qimImgExpandV1);
}
