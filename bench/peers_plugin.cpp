// The residual blend of bench/kernels_plugin.cpp in OpenCV, on the same
// whole frame. Ours dequantises each residual sample, adds it to the bokeh
// sample with saturation and blends the sum over the bokeh by alpha in 8-bit
// fixed point, in one pass with a half-precision product; OpenCV has no such
// call, so a chain of float passes does the same steps (not the same work).
// libyuv blends planes and 4-byte pixels but neither dequantises nor adds a
// residual; the feathered alpha mask has no peer either.
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "bench_registry.h"

ZENTU_BENCH_KERNEL(residual_blend, "OpenCV convertTo + blendLinear (float passes: not the same work)") {
    cv::setNumThreads(0);
    constexpr int W = bench::kWidth, H = bench::kHeight;
    auto res = std::make_shared<bench::Image>(QIM_FMT_RGB888, W, H, 1);
    auto bok = std::make_shared<bench::Image>(QIM_FMT_RGB888, W, H, 2);
    auto alp = std::make_shared<bench::Image>(QIM_FMT_GRAY, W, H, 3);
    auto tmp = std::make_shared<std::vector<cv::Mat>>(5);
    return [=] {
        // The kernel's scale and zero point (-128).
        const float s = 255.0f * 0.0123f;
        cv::Mat r(H, W, CV_8UC3, res->img.data[0]), b(H, W, CV_8UC3, bok->img.data[0]);
        r.convertTo((*tmp)[0], CV_32FC3, s, -128 * s);
        b.convertTo((*tmp)[1], CV_32FC3);
        cv::add((*tmp)[0], (*tmp)[1], (*tmp)[0]);
        (*tmp)[0].convertTo((*tmp)[2], CV_8UC3);
        cv::Mat(H, W, CV_8UC1, alp->img.data[0]).convertTo((*tmp)[3], CV_32F, 1.0 / 255);
        (*tmp)[4] = 1.0f - (*tmp)[3];
        cv::blendLinear((*tmp)[2], b, (*tmp)[3], (*tmp)[4], r);
    };
}
