// The engine's own transforms on the crop sizes of a blended frame, and the
// depth-of-field road of the image library's resize.
#include <memory>
#include <stdexcept>

#include "bench_registry.h"
#include "zentu/qim_resize.h"
#include "zentu_lumora_convertor.h"

namespace {

void check(int32_t ret) {
    if (ret != 0) throw std::runtime_error("kernel failed");
}

bench::Work engineResize(int sw, int sh, int dw, int dh) {
    auto src = std::make_shared<bench::Image>(QIM_FMT_RGB888, sw, sh, 1);
    auto dst = std::make_shared<bench::Image>(QIM_FMT_RGB888, dw, dh);
    return [=] { check(lumora::resize(&src->img, &dst->img, QIM_RESIZE_BILINEAR, nullptr)); };
}

bench::Work engineRotate(int sw, int sh, int angle) {
    const bool quarter = angle != 180;
    auto src = std::make_shared<bench::Image>(QIM_FMT_RGB888, sw, sh, 1);
    auto dst = std::make_shared<bench::Image>(QIM_FMT_RGB888, quarter ? sh : sw, quarter ? sw : sh);
    return [=] { check(lumora::rotate(&src->img, &dst->img, angle, nullptr)); };
}

bench::Work grayRoad(int sw, int sh, int dw, int dh) {
    auto src = std::make_shared<bench::Image>(QIM_FMT_GRAY, sw, sh, 1);
    auto dst = std::make_shared<bench::Image>(QIM_FMT_GRAY, dw, dh);
    return [=] { check(qimResize(&src->img, &dst->img, QIM_RESIZE_BILINEAR)); };
}

}  // namespace

ZENTU_BENCH_KERNEL(engine_resize_rgb_2400x3000_to_512x640, "zentu", "engine resize, RGB 2400 x 3000 -> 512 x 640") {
    return engineResize(2400, 3000, 512, 640);
}
ZENTU_BENCH_KERNEL(engine_resize_rgb_512x640_to_2400x3000, "zentu", "engine resize, RGB 512 x 640 -> 2400 x 3000") {
    return engineResize(512, 640, 2400, 3000);
}

// Quarter and half turns of a crop-sized and a frame-sized RGB image.
ZENTU_BENCH_KERNEL(engine_rotate_rgb_512x640_90, "zentu", "engine rotation by 90, RGB 512 x 640") {
    return engineRotate(512, 640, 90);
}
ZENTU_BENCH_KERNEL(engine_rotate_rgb_512x640_270, "zentu", "engine rotation by 270, RGB 512 x 640") {
    return engineRotate(512, 640, 270);
}
ZENTU_BENCH_KERNEL(engine_rotate_rgb_512x640_180, "zentu", "engine rotation by 180, RGB 512 x 640") {
    return engineRotate(512, 640, 180);
}
ZENTU_BENCH_KERNEL(engine_rotate_rgb_2400x3000_90, "zentu", "engine rotation by 90, RGB 2400 x 3000") {
    return engineRotate(2400, 3000, 90);
}
ZENTU_BENCH_KERNEL(engine_rotate_rgb_2400x3000_270, "zentu", "engine rotation by 270, RGB 2400 x 3000") {
    return engineRotate(2400, 3000, 270);
}
ZENTU_BENCH_KERNEL(engine_rotate_rgb_2400x3000_180, "zentu", "engine rotation by 180, RGB 2400 x 3000") {
    return engineRotate(2400, 3000, 180);
}

ZENTU_BENCH_KERNEL(engine_nv21_to_rgb_2400x3000, "zentu", "engine banded NV21 -> RGB, 2400 x 3000") {
    auto src = std::make_shared<bench::Image>(QIM_FMT_NV21, 2400, 3000, 1);
    auto dst = std::make_shared<bench::Image>(QIM_FMT_RGB888, 2400, 3000);
    return [=] { check(lumora::convertFormat(&src->img, &dst->img, nullptr)); };
}

ZENTU_BENCH_KERNEL(resize_dof_gray_1000x750_to_4000x3000, "zentu",
                   "gray bilinear 1000 x 750 -> 4000 x 3000, the depth-of-field road (`qimResize`)") {
    return grayRoad(1000, 750, 4000, 3000);
}
ZENTU_BENCH_KERNEL(resize_dof_gray_4000x3000_to_1000x750, "zentu",
                   "gray bilinear 4000 x 3000 -> 1000 x 750, the depth-of-field road (`qimResize`)") {
    return grayRoad(4000, 3000, 1000, 750);
}
