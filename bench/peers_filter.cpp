// OpenCV's labelling, box filters and dilation on the frames of
// bench/kernels_filter.cpp. On these frames OpenCV finds our regions with our
// boxes and areas (numbering a few of them otherwise), blur gives our bytes
// for 8-bit samples and differs by one in some 16-bit ones (other rounding of
// the mean), and the counts and the dilation give our bytes.
#include <string.h>

#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "bench_registry.h"
#include "portrait_matte.h"

namespace {

constexpr int W = bench::kWidth, H = bench::kHeight;

std::shared_ptr<cv::Mat> matteMask() {
    cv::setNumThreads(0);
    auto mask = std::make_shared<cv::Mat>(H, W, CV_8UC1);
    const std::vector<uint8_t> m = bench::portraitMask(W, H);
    memcpy(mask->data, m.data(), m.size());
    return mask;
}

void checkCount(int n) {
    if (n < 100) throw std::runtime_error("labelling failed");
}

template <int Algorithm>
bench::Work labelsWithStats() {
    auto mask = matteMask();
    auto labels = std::make_shared<cv::Mat>(H, W, CV_16UC1);
    auto stats = std::make_shared<cv::Mat>(), centroids = std::make_shared<cv::Mat>();
    return [=] {
        checkCount(cv::connectedComponentsWithStats(*mask, *labels, *stats, *centroids, 8, CV_16U, Algorithm));
    };
}

template <int Algorithm>
bench::Work labelsOnly() {
    auto mask = matteMask();
    auto labels = std::make_shared<cv::Mat>(H, W, CV_16UC1);
    return [=] { checkCount(cv::connectedComponents(*mask, *labels, 8, CV_16U, Algorithm)); };
}

// A 15 x 15 mean with the edge pixels repeated outward, as ours.
bench::Work cvBlur(int type) {
    cv::setNumThreads(0);
    auto src = std::make_shared<bench::Image>(type == CV_8UC1 ? QIM_FMT_GRAY : QIM_FMT_U16, W, H, 1);
    auto dst = std::make_shared<cv::Mat>(H, W, type);
    return [=] {
        const cv::Mat s(H, W, type, src->img.data[0]);
        uint8_t *before = dst->data;
        cv::blur(s, *dst, cv::Size(15, 15), cv::Point(-1, -1), cv::BORDER_REPLICATE);
        if (dst->data != before) throw std::runtime_error("OpenCV wrote elsewhere");
    };
}

}  // namespace

// 8-connected regions, 16-bit labels like ours. With statistics OpenCV keeps
// boxes and areas (ours) and centroids (not ours); without, it keeps neither.
// Each with the fastest of its algorithms here (BBDT with statistics,
// Spaghetti, its default, without; SAUF is slower in both).
ZENTU_BENCH_KERNEL(label_fill_matte, "OpenCV connectedComponentsWithStats (also centroids)") {
    return labelsWithStats<cv::CCL_BBDT>();
}
ZENTU_BENCH_KERNEL(label_fill_matte, "OpenCV connectedComponents (no areas or boxes: not the same work)") {
    return labelsOnly<cv::CCL_SPAGHETTI>();
}

ZENTU_BENCH_KERNEL(box_blur_gray_15x15, "OpenCV blur") { return cvBlur(CV_8UC1); }
ZENTU_BENCH_KERNEL(box_blur_u16_15x15, "OpenCV blur") { return cvBlur(CV_16UC1); }

// OpenCV counts in two passes: the pixels equal to 255 as 0 / 1 (above 254),
// then their unnormalised 15 x 15 sums (saturated to 8 bits as ours).
ZENTU_BENCH_KERNEL(box_count_matte_15x15, "OpenCV threshold + boxFilter") {
    auto mask = matteMask();
    auto ones = std::make_shared<cv::Mat>(H, W, CV_8UC1), dst = std::make_shared<cv::Mat>(H, W, CV_8UC1);
    return [=] {
        cv::threshold(*mask, *ones, 254, 1, cv::THRESH_BINARY);
        cv::boxFilter(*ones, *dst, CV_8U, cv::Size(15, 15), cv::Point(-1, -1), false, cv::BORDER_REPLICATE);
    };
}
// The pixels equal to 255, then a 15 x 15 dilation (edges repeated or not,
// the maximum is the same).
ZENTU_BENCH_KERNEL(expand_matte_15x15, "OpenCV compare + dilate") {
    auto mask = matteMask();
    auto eq = std::make_shared<cv::Mat>(H, W, CV_8UC1), dst = std::make_shared<cv::Mat>(H, W, CV_8UC1);
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(15, 15));
    return [=] {
        cv::compare(*mask, 255, *eq, cv::CMP_EQ);
        cv::dilate(*eq, *dst, kernel);
    };
}
