// libyuv's ScalePlane and OpenCV's resize on the work of
// bench/kernels_resize_core.cpp. libyuv's box filter runs its bilinear filter
// unless both axes shrink below half (the same work then); below, it averages
// areas, other work (but for qimResize's exact quarter, below). OpenCV's
// INTER_LINEAR is bilinear with other weights and rounding: the same work,
// not the same bytes. Both give our bytes for the exact 2x reduction (2 x 2
// means), so do libyuv's box filter and OpenCV's INTER_AREA.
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

// qimResize reduces by exactly four with the means of 4 x 4 blocks (rounded
// means of 2 x 2 means): libyuv's box filter and OpenCV's INTER_AREA do that
// work, bilinear interpolation there takes the central 2 x 2 of each block.
// qimResizeV1 interpolates at that ratio as at every other.
constexpr char kCentral[] = " (central 2 x 2: not the same work)";

template <bool First>
bool blockMeans(const bench::GraySize &g) {
    return First && bench::exactReduction(g, 4);
}

template <bool First>
std::string yuvBilinearLabel(const bench::GraySize &g) {
    return std::string("libyuv ScalePlane bilinear") + (blockMeans<First>(g) ? kCentral : "");
}
template <bool First>
std::string yuvBoxLabel(const bench::GraySize &g) {
    const bool area = bench::belowHalf(g) && !blockMeans<First>(g);
    return area ? "libyuv ScalePlane box (area: not the same work)" : "libyuv ScalePlane box";
}
template <bool First>
std::string cvLabel(const bench::GraySize &g) {
    return std::string("OpenCV resize INTER_LINEAR") + (blockMeans<First>(g) ? kCentral : " (not the same bytes)");
}

template <template <size_t> class Make>
bool bothGenerations(std::string (*first)(const bench::GraySize &), std::string (*second)(const bench::GraySize &)) {
    const auto all = std::make_index_sequence<bench::kGraySizeCount>();
    return bench::registerGraySizes<Make>("resize_gray_", first, all) &&
           bench::registerGraySizes<Make>("resize_v1_gray_", second, all);
}

const bool kRegistered = bothGenerations<YuvBilinear>(yuvBilinearLabel<true>, yuvBilinearLabel<false>) &&
                         bothGenerations<YuvBox>(yuvBoxLabel<true>, yuvBoxLabel<false>) &&
                         bothGenerations<CvLinear>(cvLabel<true>, cvLabel<false>);

}  // namespace

// The 4 x 4 block means of qimResize's exact quarter.
ZENTU_BENCH_KERNEL(resize_gray_4000x3000_to_1000x750, "OpenCV resize INTER_AREA") {
    return cvResize(W, H, W / 4, H / 4, cv::INTER_AREA);
}
