// libyuv's ScalePlane and OpenCV's resize on the work of
// bench/kernels_resize_core.cpp. libyuv's box filter runs its bilinear filter
// unless both axes shrink below half (the same work then); below, it averages
// areas, other work. OpenCV's INTER_LINEAR is bilinear with other weights and
// rounding: the same work, not the same bytes.
#include <libyuv/scale.h>

#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_registry.h"
#include "gray_resize_sizes.h"

namespace {

bench::Work yuvScale(int sw, int sh, int dw, int dh, libyuv::FilterMode f) {
    auto src = std::make_shared<bench::Image>(QIM_FMT_GRAY, sw, sh, 1);
    auto dst = std::make_shared<bench::Image>(QIM_FMT_GRAY, dw, dh);
    return [=] { libyuv::ScalePlane(src->img.data[0], sw, sw, sh, dst->img.data[0], dw, dw, dh, f); };
}

bench::Work cvResize(int sw, int sh, int dw, int dh, int interp) {
    cv::setNumThreads(0);
    auto src = std::make_shared<bench::Image>(QIM_FMT_GRAY, sw, sh, 1);
    auto dst = std::make_shared<cv::Mat>(dh, dw, CV_8UC1);
    return [=] {
        const cv::Mat s(sh, sw, CV_8UC1, src->img.data[0]);
        cv::resize(s, *dst, cv::Size(dw, dh), 0, 0, interp);
    };
}

constexpr int W = bench::kWidth, H = bench::kHeight;

}  // namespace

ZENTU_BENCH_KERNEL(resize_gray_bilinear_1000x750_to_4000x3000, "libyuv ScalePlane bilinear") {
    return yuvScale(1000, 750, W, H, libyuv::kFilterBilinear);
}
ZENTU_BENCH_KERNEL(resize_gray_bilinear_1000x750_to_4000x3000, "libyuv ScalePlane box") {
    return yuvScale(1000, 750, W, H, libyuv::kFilterBox);
}
ZENTU_BENCH_KERNEL(resize_gray_bilinear_1000x750_to_4000x3000, "OpenCV resize INTER_LINEAR") {
    return cvResize(1000, 750, W, H, cv::INTER_LINEAR);
}

ZENTU_BENCH_KERNEL(resize_gray_down2_4000x3000, "libyuv ScalePlane bilinear") {
    return yuvScale(W, H, W / 2, H / 2, libyuv::kFilterBilinear);
}
ZENTU_BENCH_KERNEL(resize_gray_down2_4000x3000, "libyuv ScalePlane box") {
    return yuvScale(W, H, W / 2, H / 2, libyuv::kFilterBox);
}
ZENTU_BENCH_KERNEL(resize_gray_down2_4000x3000, "OpenCV resize INTER_LINEAR") {
    return cvResize(W, H, W / 2, H / 2, cv::INTER_LINEAR);
}
ZENTU_BENCH_KERNEL(resize_gray_down2_4000x3000, "OpenCV resize INTER_AREA") {
    return cvResize(W, H, W / 2, H / 2, cv::INTER_AREA);
}

// The general ratios, one set of peers under the name of each generation.
namespace {

template <size_t I>
struct YuvBilinear {
    static bench::Work setup() {
        const bench::GraySize g = bench::kGraySizes[I];
        return yuvScale(g.sw, g.sh, g.dw, g.dh, libyuv::kFilterBilinear);
    }
};
template <size_t I>
struct YuvBox {
    static bench::Work setup() {
        const bench::GraySize g = bench::kGraySizes[I];
        return yuvScale(g.sw, g.sh, g.dw, g.dh, libyuv::kFilterBox);
    }
};
template <size_t I>
struct CvLinear {
    static bench::Work setup() {
        const bench::GraySize g = bench::kGraySizes[I];
        return cvResize(g.sw, g.sh, g.dw, g.dh, cv::INTER_LINEAR);
    }
};

std::string yuvBilinearLabel(const bench::GraySize &) { return "libyuv ScalePlane bilinear"; }
std::string yuvBoxLabel(const bench::GraySize &g) {
    const bool area = 2 * g.dw < g.sw && 2 * g.dh < g.sh;
    return area ? "libyuv ScalePlane box (area: not the same work)" : "libyuv ScalePlane box";
}
std::string cvLabel(const bench::GraySize &) { return "OpenCV resize INTER_LINEAR (not the same bytes)"; }

template <template <size_t> class Make>
bool bothGenerations(std::string (*label)(const bench::GraySize &)) {
    const auto all = std::make_index_sequence<bench::kGraySizeCount>();
    return bench::registerGraySizes<Make>("resize_gray_", label, all) &&
           bench::registerGraySizes<Make>("resize_v1_gray_", label, all);
}

const bool kRegistered =
    bothGenerations<YuvBilinear>(yuvBilinearLabel) && bothGenerations<YuvBox>(yuvBoxLabel) &&
    bothGenerations<CvLinear>(cvLabel);

}  // namespace
