// libyuv and OpenCV on the work of bench/kernels_engine_utils.cpp.
#include <libyuv/convert_argb.h>
#include <libyuv/rotate.h>
#include <libyuv/rotate_argb.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_registry.h"

namespace {

bench::Work cvResize(int type, int channels, int sw, int sh, int dw, int dh) {
    cv::setNumThreads(0);
    auto src = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(sw) * sh * channels);
    bench::fillRandom(src->data(), src->size(), 1);
    auto dst = std::make_shared<cv::Mat>(dh, dw, type);
    return [=] {
        const cv::Mat s(sh, sw, type, src->data());
        cv::resize(s, *dst, cv::Size(dw, dh), 0, 0, cv::INTER_LINEAR);
    };
}

bench::Work argbScale(int sw, int sh, int dw, int dh) {
    auto src = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(sw) * sh * 4);
    auto dst = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(dw) * dh * 4);
    bench::fillRandom(src->data(), src->size(), 1);
    return [=] {
        libyuv::ARGBScale(src->data(), sw * 4, sw, sh, dst->data(), dw * 4, dw, dh, libyuv::kFilterBilinear);
    };
}

bench::Work planeScale(int sw, int sh, int dw, int dh) {
    auto src = std::make_shared<bench::Image>(QIM_FMT_GRAY, sw, sh, 1);
    auto dst = std::make_shared<bench::Image>(QIM_FMT_GRAY, dw, dh);
    return [=] { libyuv::ScalePlane(src->img.data[0], sw, sw, sh, dst->img.data[0], dw, dw, dh, libyuv::kFilterBilinear); };
}

// Three planes of an RGB image scaled one by one: the planar form of the
// packed work.
bench::Work threePlaneScale(int sw, int sh, int dw, int dh) {
    auto src = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(sw) * sh * 3);
    auto dst = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(dw) * dh * 3);
    bench::fillRandom(src->data(), src->size(), 1);
    return [=] {
        for (int p = 0; p < 3; ++p)
            libyuv::ScalePlane(src->data() + static_cast<size_t>(p) * sw * sh, sw, sw, sh,
                               dst->data() + static_cast<size_t>(p) * dw * dh, dw, dw, dh, libyuv::kFilterBilinear);
    };
}

}  // namespace

ZENTU_BENCH_KERNEL(engine_resize_rgb_2400x3000_to_512x640, "OpenCV resize INTER_LINEAR") {
    return cvResize(CV_8UC3, 3, 2400, 3000, 512, 640);
}
ZENTU_BENCH_KERNEL(engine_resize_rgb_2400x3000_to_512x640, "libyuv ARGBScale bilinear") {
    return argbScale(2400, 3000, 512, 640);
}
ZENTU_BENCH_KERNEL(engine_resize_rgb_2400x3000_to_512x640, "libyuv ScalePlane bilinear x3") {
    return threePlaneScale(2400, 3000, 512, 640);
}
ZENTU_BENCH_KERNEL(engine_resize_rgb_512x640_to_2400x3000, "OpenCV resize INTER_LINEAR") {
    return cvResize(CV_8UC3, 3, 512, 640, 2400, 3000);
}
ZENTU_BENCH_KERNEL(engine_resize_rgb_512x640_to_2400x3000, "libyuv ARGBScale bilinear") {
    return argbScale(512, 640, 2400, 3000);
}
ZENTU_BENCH_KERNEL(engine_resize_rgb_512x640_to_2400x3000, "libyuv ScalePlane bilinear x3") {
    return threePlaneScale(512, 640, 2400, 3000);
}

ZENTU_BENCH_KERNEL(engine_rotate_rgb_512x640_90, "OpenCV rotate") {
    auto src = std::make_shared<std::vector<uint8_t>>(512 * 640 * 3);
    bench::fillRandom(src->data(), src->size(), 1);
    auto dst = std::make_shared<cv::Mat>(512, 640, CV_8UC3);
    return [=] {
        const cv::Mat s(640, 512, CV_8UC3, src->data());
        cv::rotate(s, *dst, cv::ROTATE_90_CLOCKWISE);
    };
}
ZENTU_BENCH_KERNEL(engine_rotate_rgb_512x640_90, "libyuv RotatePlane x3") {
    auto src = std::make_shared<std::vector<uint8_t>>(512 * 640 * 3);
    auto dst = std::make_shared<std::vector<uint8_t>>(512 * 640 * 3);
    bench::fillRandom(src->data(), src->size(), 1);
    return [=] {
        for (int p = 0; p < 3; ++p)
            libyuv::RotatePlane(src->data() + p * 512 * 640, 512, dst->data() + p * 512 * 640, 640, 512, 640,
                                libyuv::kRotate90);
    };
}
ZENTU_BENCH_KERNEL(engine_rotate_rgb_512x640_90, "libyuv ARGBRotate") {
    auto src = std::make_shared<std::vector<uint8_t>>(512 * 640 * 4);
    auto dst = std::make_shared<std::vector<uint8_t>>(512 * 640 * 4);
    bench::fillRandom(src->data(), src->size(), 1);
    return [=] { libyuv::ARGBRotate(src->data(), 512 * 4, dst->data(), 640 * 4, 512, 640, libyuv::kRotate90); };
}

ZENTU_BENCH_KERNEL(engine_nv21_to_rgb_2400x3000, "libyuv NV21ToRAW") {
    auto src = std::make_shared<bench::Image>(QIM_FMT_NV21, 2400, 3000, 1);
    auto dst = std::make_shared<bench::Image>(QIM_FMT_RGB888, 2400, 3000);
    return [=] {
        libyuv::NV21ToRAW(src->img.data[0], 2400, src->img.data[1], 2400, dst->img.data[0], 2400 * 3, 2400, 3000);
    };
}
ZENTU_BENCH_KERNEL(engine_nv21_to_rgb_2400x3000, "OpenCV cvtColor") {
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
ZENTU_BENCH_KERNEL(resize_dof_gray_4000x3000_to_1000x750, "libyuv ScalePlane bilinear") {
    return planeScale(4000, 3000, 1000, 750);
}
ZENTU_BENCH_KERNEL(resize_dof_gray_4000x3000_to_1000x750, "OpenCV resize INTER_LINEAR") {
    return cvResize(CV_8UC1, 1, 4000, 3000, 1000, 750);
}
