// The steps of one portrait frame as the engine runs them, each on one
// thread (no task pool) at the sizes of the built-in sample: the bokeh copy,
// the depth-of-field resize, the crop conversions and resizes, the rotation
// of a tensor and the conversion back into the frame. The labelling
// (label_fill_matte), the residual blend (residual_blend) and the alpha mask
// (alpha_mask_1024) are in bench/kernels_filter.cpp and kernels_plugin.cpp.
#include <string.h>

#include <memory>
#include <stdexcept>

#include "bench_registry.h"
#include "frame_steps.h"
#include "zentu_lumora_convertor.h"

namespace {

using bench::Image;

void check(int32_t rc, const char *what) {
    if (rc != 0) throw std::runtime_error(what);
}

// A view of the crop box inside a packed frame, strides kept.
ZImage cropView(const Image &frame) {
    ZImage v = frame.img;
    v.w = bench::kCropW;
    v.h = bench::kCropH;
    const int bpp = frame.img.stride[0] / frame.img.w;
    v.data[0] = frame.img.data[0] + static_cast<size_t>(bench::kCropY) * frame.img.stride[0] + bench::kCropX * bpp;
    if (frame.img.fmt == QIM_FMT_NV21 || frame.img.fmt == QIM_FMT_NV12)
        v.data[1] = frame.img.data[1] + static_cast<size_t>(bench::kCropY / 2) * frame.img.stride[1] + bench::kCropX;
    return v;
}

// The engine's bilinear resize of RGB888 and GRAY pairs (its own kernel),
// without a task pool: every band on the calling thread.
bench::Work resizeStep(uint32_t fmt, int sw, int sh, int dw, int dh) {
    auto src = std::make_shared<Image>(fmt, sw, sh, 1);
    auto dst = std::make_shared<Image>(fmt, dw, dh);
    return [=] { check(lumora::resize(&src->img, &dst->img, 2, nullptr), "resize failed"); };
}

}  // namespace

// The engine's bypass and bokeh copy: one block copy per plane.
ZENTU_BENCH_KERNEL(frame_copy, "zentu") {
    auto src = std::make_shared<Image>(QIM_FMT_NV21, bench::kWidth, bench::kHeight, 1);
    auto dst = std::make_shared<Image>(QIM_FMT_NV21, bench::kWidth, bench::kHeight);
    return [=] {
        memcpy(dst->img.data[0], src->img.data[0], src->planeBytes[0]);
        memcpy(dst->img.data[1], src->img.data[1], src->planeBytes[1]);
    };
}

// The depth-of-field map to the matte's size, on the image library's road.
ZENTU_BENCH_KERNEL(dof_resize, "zentu") {
    auto src = std::make_shared<Image>(QIM_FMT_GRAY, bench::kDofW, bench::kDofH, 1);
    auto dst = std::make_shared<Image>(QIM_FMT_GRAY, bench::kWidth, bench::kHeight);
    return [=] { check(lumora::resizeV0(&src->img, &dst->img, 2), "resizeV0 failed"); };
}

ZENTU_BENCH_KERNEL(crop_nv21_to_rgb, "zentu") {
    auto src = std::make_shared<Image>(QIM_FMT_NV21, bench::kWidth, bench::kHeight, 1);
    auto dst = std::make_shared<Image>(QIM_FMT_RGB888, bench::kCropW, bench::kCropH);
    return [=] {
        const ZImage crop = cropView(*src);
        check(lumora::convertFormat(&crop, &dst->img, nullptr), "conversion failed");
    };
}

ZENTU_BENCH_KERNEL(crop_rgb_to_net, "zentu") {
    return resizeStep(QIM_FMT_RGB888, bench::kCropW, bench::kCropH, bench::kNet, bench::kNet);
}
ZENTU_BENCH_KERNEL(crop_matte_to_net, "zentu") {
    return resizeStep(QIM_FMT_GRAY, bench::kCropW, bench::kCropH, bench::kNet, bench::kNet);
}
ZENTU_BENCH_KERNEL(residual_to_crop, "zentu") {
    return resizeStep(QIM_FMT_RGB888, bench::kNet, bench::kNet, bench::kCropW, bench::kCropH);
}
ZENTU_BENCH_KERNEL(alpha_to_crop, "zentu") {
    return resizeStep(QIM_FMT_GRAY, bench::kAlpha, bench::kAlpha, bench::kCropW, bench::kCropH);
}

// An input tensor turned for rotation 90 (the residual turns back by 270).
ZENTU_BENCH_KERNEL(net_rgb_rotate_90, "zentu") {
    auto src = std::make_shared<Image>(QIM_FMT_RGB888, bench::kNet, bench::kNet, 1);
    auto dst = std::make_shared<Image>(QIM_FMT_RGB888, bench::kNet, bench::kNet);
    return [=] { check(lumora::rotate(&src->img, &dst->img, 90, nullptr), "rotate failed"); };
}

// The blended box back into the output frame.
ZENTU_BENCH_KERNEL(crop_rgb_to_nv21, "zentu") {
    auto src = std::make_shared<Image>(QIM_FMT_RGB888, bench::kCropW, bench::kCropH, 1);
    auto dst = std::make_shared<Image>(QIM_FMT_NV21, bench::kWidth, bench::kHeight);
    return [=] {
        ZImage crop = cropView(*dst);
        check(lumora::convertFormat(&src->img, &crop, nullptr), "conversion failed");
    };
}
