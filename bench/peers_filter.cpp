// OpenCV's labelling with statistics and box blur, on the same frames as
// bench/kernels_filter.cpp.
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "bench_registry.h"
#include "portrait_matte.h"

namespace {

constexpr int W = bench::kWidth, H = bench::kHeight;

}  // namespace

// 8-connected components with boxes and areas (and centroids, which OpenCV
// always computes), 16-bit labels like ours.
ZENTU_BENCH_KERNEL(label_fill_matte, "OpenCV connectedComponentsWithStats") {
    cv::setNumThreads(0);
    const std::vector<uint8_t> m = bench::portraitMatte(W, H);
    auto mask = std::make_shared<cv::Mat>(H, W, CV_8UC1);
    for (size_t i = 0; i < m.size(); ++i) mask->data[i] = m[i] <= 245 ? 255 : 0;
    auto labels = std::make_shared<cv::Mat>(H, W, CV_16UC1);
    auto stats = std::make_shared<cv::Mat>(), centroids = std::make_shared<cv::Mat>();
    return [=] {
        const int n = cv::connectedComponentsWithStats(*mask, *labels, *stats, *centroids, 8, CV_16U);
        if (n < 100) throw std::runtime_error("labelling failed");
    };
}

// Edge pixels repeated outward, as ours.
ZENTU_BENCH_KERNEL(box_blur_gray_15x15, "OpenCV blur") {
    cv::setNumThreads(0);
    auto src = std::make_shared<bench::Image>(QIM_FMT_GRAY, W, H, 1);
    auto dst = std::make_shared<cv::Mat>(H, W, CV_8UC1);
    return [=] {
        const cv::Mat s(H, W, CV_8UC1, src->img.data[0]);
        uint8_t *before = dst->data;
        cv::blur(s, *dst, cv::Size(15, 15), cv::Point(-1, -1), cv::BORDER_REPLICATE);
        if (dst->data != before) throw std::runtime_error("OpenCV wrote elsewhere");
    };
}
