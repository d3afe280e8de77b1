// libyuv's ScalePlane and OpenCV's resize on the work of
// bench/kernels_resize_entries.cpp.
//
// Area: OpenCV's INTER_AREA is our road (on these frames our bytes at 2 x 2,
// 4 x 4 and in the enlargement; other rounding in a few of the others).
// libyuv's box filter averages 2 x 2 and 4 x 4 blocks (our bytes) and boxes
// of whole samples below half (not our coverage weights); between half and
// the full size it interpolates bilinearly (other work), and so it does in an
// enlargement, where our road interpolates too. There OpenCV's INTER_LINEAR
// is the same work as well: bilinear, with the centred phases in place of
// the area ones.
// Nearest: libyuv's point sampling and OpenCV's INTER_NEAREST_EXACT take the
// sample at the destination sample's centre as ours does (ties may fall
// otherwise); OpenCV's INTER_NEAREST floors the scaled left edge instead.
// Lanczos-3: six taps a sample on each axis; OpenCV has no such filter, its
// Lanczos-4 takes eight, its bicubic four.
#include <libyuv/scale.h>

#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "bench_registry.h"
#include "peers_scale.h"
#include "resize_entries.h"

namespace {

using bench::ResizeSize;

bench::ResizeMake yuvScale(libyuv::FilterMode filter) {
    return [filter](const ResizeSize &r) -> bench::Work {
        auto src = std::make_shared<bench::Image>(QIM_FMT_GRAY, r.sw, r.sh, 1);
        auto dst = std::make_shared<bench::Image>(QIM_FMT_GRAY, r.dw, r.dh);
        return [=] {
            libyuv::ScalePlane(src->img.data[0], r.sw, r.sw, r.sh, dst->img.data[0], r.dw, r.dw, r.dh, filter);
        };
    };
}

bench::ResizeMake cvResize(int type, int interp) {
    return [type, interp](const ResizeSize &r) -> bench::Work {
        cv::setNumThreads(0);
        auto src = std::make_shared<bench::Image>(type == CV_8UC3 ? QIM_FMT_RGB888 : QIM_FMT_GRAY, r.sw, r.sh, 1);
        auto dst = std::make_shared<cv::Mat>(r.dh, r.dw, type);
        return [=] {
            uint8_t *before = dst->data;
            cv::resize(cv::Mat(r.sh, r.sw, type, src->img.data[0]), *dst, dst->size(), 0, 0, interp);
            if (dst->data != before) throw std::runtime_error("OpenCV wrote elsewhere");
        };
    };
}

bench::ResizeLabel named(const char *label) {
    return [label](const ResizeSize &) { return std::string(label); };
}

std::string yuvAreaLabel(const ResizeSize &r) {
    if (r.dw > r.sw) return "libyuv ScalePlane box (bilinear here)";
    if (bench::exactReduction(r, 2) || bench::belowHalf(r)) return "libyuv ScalePlane box";
    return "libyuv ScalePlane box (bilinear here: not the same work)";
}

template <typename F>
bench::ResizeMake rgbPeer(F scale) {
    return [scale](const ResizeSize &r) { return scale(r.sw, r.sh, r.dw, r.dh); };
}

const bool kRegistered =
    bench::registerResizes(bench::kAreaPrefix, bench::kAreaSizes, named("OpenCV resize INTER_AREA"),
                           cvResize(CV_8UC1, cv::INTER_AREA)) &&
    bench::registerResizes(bench::kAreaPrefix, bench::kAreaSizes, yuvAreaLabel, yuvScale(libyuv::kFilterBox)) &&
    bench::registerResizes(bench::kAreaPrefix, bench::kAreaSizes, named("OpenCV resize INTER_LINEAR (other phases)"),
                           cvResize(CV_8UC1, cv::INTER_LINEAR), nullptr,
                           [](const ResizeSize &r) { return r.dw > r.sw; }) &&
    bench::registerResizes(bench::kNearestPrefix, bench::kNearestSizes, named("libyuv ScalePlane none"),
                           yuvScale(libyuv::kFilterNone)) &&
    bench::registerResizes(bench::kNearestPrefix, bench::kNearestSizes, named("OpenCV resize INTER_NEAREST_EXACT"),
                           cvResize(CV_8UC1, cv::INTER_NEAREST_EXACT)) &&
    bench::registerResizes(bench::kNearestPrefix, bench::kNearestSizes,
                           named("OpenCV resize INTER_NEAREST (left-edge samples)"),
                           cvResize(CV_8UC1, cv::INTER_NEAREST)) &&
    bench::registerResizes(bench::kLanczosPrefix, bench::kLanczosSizes,
                           named("OpenCV resize INTER_LANCZOS4 (8 x 8 taps: not the same work)"),
                           cvResize(CV_8UC1, cv::INTER_LANCZOS4)) &&
    bench::registerResizes(bench::kLanczosPrefix, bench::kLanczosSizes,
                           named("OpenCV resize INTER_CUBIC (4 x 4 taps: not the same work)"),
                           cvResize(CV_8UC1, cv::INTER_CUBIC)) &&
    bench::registerResizes(bench::kRgbPrefix, bench::kRgbSizes, named("libyuv ARGBScale bilinear"),
                           rgbPeer(bench::argbScale)) &&
    bench::registerResizes(bench::kRgbPrefix, bench::kRgbSizes, named("libyuv RGBScale bilinear"),
                           rgbPeer(bench::rgbScale)) &&
    bench::registerResizes(bench::kRgbPrefix, bench::kRgbSizes, named("libyuv ScalePlane bilinear x3"),
                           rgbPeer(bench::threePlaneScale)) &&
    bench::registerResizes(bench::kRgbPrefix, bench::kRgbSizes, named("OpenCV resize INTER_LINEAR"),
                           cvResize(CV_8UC3, cv::INTER_LINEAR));

}  // namespace
