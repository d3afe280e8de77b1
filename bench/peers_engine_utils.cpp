// libyuv and OpenCV on the work of bench/kernels_engine_utils.cpp.
#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>

#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_registry.h"
#include "peers_rotate.h"
#include "peers_scale.h"

namespace {

bench::Work cvResize(int type, int channels, int sw, int sh, int dw, int dh, int interp = cv::INTER_LINEAR) {
    cv::setNumThreads(0);
    auto src = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(sw) * sh * channels);
    bench::fillRandom(src->data(), src->size(), 1);
    auto dst = std::make_shared<cv::Mat>(dh, dw, type);
    return [=] {
        const cv::Mat s(sh, sw, type, src->data());
        cv::resize(s, *dst, cv::Size(dw, dh), 0, 0, interp);
    };
}

bench::Work planeScale(int sw, int sh, int dw, int dh, libyuv::FilterMode filter = libyuv::kFilterBilinear) {
    auto src = std::make_shared<bench::Image>(QIM_FMT_GRAY, sw, sh, 1);
    auto dst = std::make_shared<bench::Image>(QIM_FMT_GRAY, dw, dh);
    return [=] { libyuv::ScalePlane(src->img.data[0], sw, sw, sh, dst->img.data[0], dw, dw, dh, filter); };
}

bench::Work nv21ToRgb(bool fullRange) {
    auto src = std::make_shared<bench::Image>(QIM_FMT_NV21, 2400, 3000, 1);
    auto dst = std::make_shared<bench::Image>(QIM_FMT_RGB888, 2400, 3000);
    return [=] {
        const uint8_t *y = src->img.data[0], *vu = src->img.data[1];
        uint8_t *rgb = dst->img.data[0];
        if (fullRange) NV21ToRAWMatrix(y, 2400, vu, 2400, rgb, 2400 * 3, &libyuv::kYuvJPEGConstants, 2400, 3000);
        else libyuv::NV21ToRAW(y, 2400, vu, 2400, rgb, 2400 * 3, 2400, 3000);
    };
}

}  // namespace

ZENTU_BENCH_KERNEL(engine_resize_rgb_2400x3000_to_512x640, "OpenCV resize INTER_LINEAR") {
    return cvResize(CV_8UC3, 3, 2400, 3000, 512, 640);
}
ZENTU_BENCH_KERNEL(engine_resize_rgb_2400x3000_to_512x640, "libyuv ARGBScale bilinear") {
    return bench::argbScale(2400, 3000, 512, 640);
}
ZENTU_BENCH_KERNEL(engine_resize_rgb_2400x3000_to_512x640, "libyuv ScalePlane bilinear x3") {
    return bench::threePlaneScale(2400, 3000, 512, 640);
}
ZENTU_BENCH_KERNEL(engine_resize_rgb_2400x3000_to_512x640, "libyuv RGBScale bilinear") {
    return bench::rgbScale(2400, 3000, 512, 640);
}
ZENTU_BENCH_KERNEL(engine_resize_rgb_512x640_to_2400x3000, "OpenCV resize INTER_LINEAR") {
    return cvResize(CV_8UC3, 3, 512, 640, 2400, 3000);
}
ZENTU_BENCH_KERNEL(engine_resize_rgb_512x640_to_2400x3000, "libyuv ARGBScale bilinear") {
    return bench::argbScale(512, 640, 2400, 3000);
}
ZENTU_BENCH_KERNEL(engine_resize_rgb_512x640_to_2400x3000, "libyuv ScalePlane bilinear x3") {
    return bench::threePlaneScale(512, 640, 2400, 3000);
}
ZENTU_BENCH_KERNEL(engine_resize_rgb_512x640_to_2400x3000, "libyuv RGBScale bilinear") {
    return bench::rgbScale(512, 640, 2400, 3000);
}

// Three planes turned one by one are the peer's form of the packed work;
// 4-byte pixels are another work, shown for reference.
static const bench::Registrar kRotatePeers[] = {
    ZENTU_ROTATE_PEERS("engine_rotate_rgb_512x640_90", 512, 640, 90),
    ZENTU_ROTATE_PEERS("engine_rotate_rgb_512x640_270", 512, 640, 270),
    ZENTU_ROTATE_PEERS("engine_rotate_rgb_512x640_180", 512, 640, 180),
    ZENTU_ROTATE_PEERS("engine_rotate_rgb_2400x3000_90", 2400, 3000, 90),
    ZENTU_ROTATE_PEERS("engine_rotate_rgb_2400x3000_270", 2400, 3000, 270),
    ZENTU_ROTATE_PEERS("engine_rotate_rgb_2400x3000_180", 2400, 3000, 180),
};

// Ours is full-range BT.601: libyuv's JPEG matrix is the same conversion (its
// bytes differ from ours by one in some samples), its default and OpenCV's
// are video range.
ZENTU_BENCH_KERNEL(engine_nv21_to_rgb_2400x3000, "libyuv NV21ToRAWMatrix JPEG") { return nv21ToRgb(true); }
ZENTU_BENCH_KERNEL(engine_nv21_to_rgb_2400x3000, "libyuv NV21ToRAW (video range)") { return nv21ToRgb(false); }
ZENTU_BENCH_KERNEL(engine_nv21_to_rgb_2400x3000, "OpenCV cvtColor (video range)") {
    cv::setNumThreads(0);
    auto src = std::make_shared<bench::Image>(QIM_FMT_NV21, 2400, 3000, 1);
    auto dst = std::make_shared<cv::Mat>(3000, 2400, CV_8UC3);
    return [=] {
        const cv::Mat s(4500, 2400, CV_8UC1, src->img.data[0]);
        cv::cvtColor(s, *dst, cv::COLOR_YUV2RGB_NV21);
    };
}

ZENTU_BENCH_KERNEL(resize_dof_gray_1000x750_to_4000x3000, "libyuv ScalePlane bilinear") {
    return planeScale(1000, 750, 4000, 3000);
}
ZENTU_BENCH_KERNEL(resize_dof_gray_1000x750_to_4000x3000, "OpenCV resize INTER_LINEAR") {
    return cvResize(CV_8UC1, 1, 1000, 750, 4000, 3000);
}
// An exact quarter on this road is the mean of each 4 x 4 block (rounded
// means of 2 x 2 means): box and area means are the same work, bilinear
// interpolation takes the central 2 x 2 only.
ZENTU_BENCH_KERNEL(resize_dof_gray_4000x3000_to_1000x750, "libyuv ScalePlane box") {
    return planeScale(4000, 3000, 1000, 750, libyuv::kFilterBox);
}
ZENTU_BENCH_KERNEL(resize_dof_gray_4000x3000_to_1000x750, "OpenCV resize INTER_AREA") {
    return cvResize(CV_8UC1, 1, 4000, 3000, 1000, 750, cv::INTER_AREA);
}
ZENTU_BENCH_KERNEL(resize_dof_gray_4000x3000_to_1000x750,
                   "libyuv ScalePlane bilinear (central 2 x 2: not the same work)") {
    return planeScale(4000, 3000, 1000, 750);
}
ZENTU_BENCH_KERNEL(resize_dof_gray_4000x3000_to_1000x750,
                   "OpenCV resize INTER_LINEAR (central 2 x 2: not the same work)") {
    return cvResize(CV_8UC1, 1, 4000, 3000, 1000, 750);
}
