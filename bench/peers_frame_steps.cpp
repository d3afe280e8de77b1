// The steps of one portrait frame in libyuv and OpenCV, on one thread, at
// the sizes of bench/kernels_frame_steps.cpp (same names).
#include <libyuv.h>
#include <libyuv/scale_rgb.h>
#include <string.h>

#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <vector>

#include "bench_registry.h"
#include "frame_steps.h"
#include "peers_rotate.h"
#include "peers_scale.h"

namespace {

using bench::Image;
constexpr int W = bench::kWidth, H = bench::kHeight;

void check(int rc) {
    if (rc != 0) throw std::runtime_error("peer call failed");
}

// An image's plane 0 as a Mat, no copy.
cv::Mat whole(Image &im) {
    switch (im.img.fmt) {
    case QIM_FMT_RGB888: return cv::Mat(im.img.h, im.img.w, CV_8UC3, im.img.data[0], im.img.stride[0]);
    default: return cv::Mat(im.img.h, im.img.w, CV_8UC1, im.img.data[0], im.img.stride[0]);
    }
}
const cv::Rect kBox(bench::kCropX, bench::kCropY, bench::kCropW, bench::kCropH);
const cv::Rect kBoxUV(bench::kCropX / 2, bench::kCropY / 2, bench::kCropW / 2, bench::kCropH / 2);

bench::Work opencvResize(uint32_t fmt, int sw, int sh, int dw, int dh) {
    cv::setNumThreads(0);
    auto src = std::make_shared<Image>(fmt, sw, sh, 1);
    auto dst = std::make_shared<Image>(fmt, dw, dh);
    return [=] {
        cv::Mat d = whole(*dst);
        uint8_t *before = d.data;
        cv::resize(whole(*src), d, d.size(), 0, 0, cv::INTER_LINEAR);
        if (d.data != before) throw std::runtime_error("OpenCV wrote elsewhere");
    };
}

bench::Work libyuvResize(uint32_t fmt, int sw, int sh, int dw, int dh) {
    auto src = std::make_shared<Image>(fmt, sw, sh, 1);
    auto dst = std::make_shared<Image>(fmt, dw, dh);
    if (fmt == QIM_FMT_GRAY)
        return [=] {
            libyuv::ScalePlane(src->img.data[0], src->img.stride[0], sw, sh, dst->img.data[0], dst->img.stride[0], dw,
                               dh, libyuv::kFilterBilinear);
        };
    return [=] {
        check(libyuv::RGBScale(src->img.data[0], src->img.stride[0], sw, sh, dst->img.data[0], dst->img.stride[0], dw,
                               dh, libyuv::kFilterBilinear));
    };
}

}  // namespace

ZENTU_BENCH_KERNEL(frame_copy, "libyuv NV12Copy") {
    auto src = std::make_shared<Image>(QIM_FMT_NV21, W, H, 1);
    auto dst = std::make_shared<Image>(QIM_FMT_NV21, W, H);
    return [=] {
        check(libyuv::NV12Copy(src->img.data[0], W, src->img.data[1], W, dst->img.data[0], W, dst->img.data[1], W, W,
                               H));
    };
}
ZENTU_BENCH_KERNEL(frame_copy, "OpenCV copyTo") {
    auto src = std::make_shared<Image>(QIM_FMT_NV21, W, H, 1);
    auto dst = std::make_shared<Image>(QIM_FMT_NV21, W, H);
    return [=] {
        cv::Mat d(H * 3 / 2, W, CV_8UC1, dst->img.data[0]);
        cv::Mat(H * 3 / 2, W, CV_8UC1, src->img.data[0]).copyTo(d);
    };
}

ZENTU_BENCH_KERNEL(dof_resize, "libyuv ScalePlane bilinear") {
    return libyuvResize(QIM_FMT_GRAY, bench::kDofW, bench::kDofH, W, H);
}
ZENTU_BENCH_KERNEL(dof_resize, "OpenCV resize INTER_LINEAR") {
    return opencvResize(QIM_FMT_GRAY, bench::kDofW, bench::kDofH, W, H);
}

// The crop's NV21 -> RGB with libyuv, full range (the library's arithmetic's
// range) or video range.
static bench::Work cropNv21ToRgb(bool fullRange) {
    auto src = std::make_shared<Image>(QIM_FMT_NV21, W, H, 1);
    auto dst = std::make_shared<Image>(QIM_FMT_RGB888, bench::kCropW, bench::kCropH);
    return [=] {
        const uint8_t *y = src->img.data[0] + static_cast<size_t>(bench::kCropY) * W + bench::kCropX;
        const uint8_t *vu = src->img.data[1] + static_cast<size_t>(bench::kCropY / 2) * W + bench::kCropX;
        if (fullRange)
            check(libyuv::NV21ToRAWMatrix(y, W, vu, W, dst->img.data[0], dst->img.stride[0], &libyuv::kYuvJPEGConstants,
                                          bench::kCropW, bench::kCropH));
        else
            check(libyuv::NV21ToRAW(y, W, vu, W, dst->img.data[0], dst->img.stride[0], bench::kCropW, bench::kCropH));
    };
}
ZENTU_BENCH_KERNEL(crop_nv21_to_rgb, "libyuv NV21ToRAWMatrix JPEG") { return cropNv21ToRgb(true); }
ZENTU_BENCH_KERNEL(crop_nv21_to_rgb, "libyuv NV21ToRAW (video range)") { return cropNv21ToRgb(false); }
ZENTU_BENCH_KERNEL(crop_nv21_to_rgb, "OpenCV cvtColorTwoPlane (video range)") {
    cv::setNumThreads(0);
    auto src = std::make_shared<Image>(QIM_FMT_NV21, W, H, 1);
    auto dst = std::make_shared<Image>(QIM_FMT_RGB888, bench::kCropW, bench::kCropH);
    return [=] {
        const cv::Mat y(H, W, CV_8UC1, src->img.data[0]), vu(H / 2, W / 2, CV_8UC2, src->img.data[1]);
        cv::Mat d = whole(*dst);
        uint8_t *before = d.data;
        cv::cvtColorTwoPlane(y(kBox), vu(kBoxUV), d, cv::COLOR_YUV2RGB_NV21);
        if (d.data != before) throw std::runtime_error("OpenCV wrote elsewhere");
    };
}

ZENTU_BENCH_KERNEL(crop_rgb_to_net, "libyuv RGBScale bilinear") {
    return libyuvResize(QIM_FMT_RGB888, bench::kCropW, bench::kCropH, bench::kNet, bench::kNet);
}
ZENTU_BENCH_KERNEL(crop_rgb_to_net, "libyuv ARGBScale bilinear") {
    return bench::argbScale(bench::kCropW, bench::kCropH, bench::kNet, bench::kNet);
}
ZENTU_BENCH_KERNEL(crop_rgb_to_net, "libyuv ScalePlane bilinear x3") {
    return bench::threePlaneScale(bench::kCropW, bench::kCropH, bench::kNet, bench::kNet);
}
ZENTU_BENCH_KERNEL(crop_rgb_to_net, "OpenCV resize INTER_LINEAR") {
    return opencvResize(QIM_FMT_RGB888, bench::kCropW, bench::kCropH, bench::kNet, bench::kNet);
}
ZENTU_BENCH_KERNEL(crop_matte_to_net, "libyuv ScalePlane bilinear") {
    return libyuvResize(QIM_FMT_GRAY, bench::kCropW, bench::kCropH, bench::kNet, bench::kNet);
}
ZENTU_BENCH_KERNEL(crop_matte_to_net, "OpenCV resize INTER_LINEAR") {
    return opencvResize(QIM_FMT_GRAY, bench::kCropW, bench::kCropH, bench::kNet, bench::kNet);
}
ZENTU_BENCH_KERNEL(residual_to_crop, "libyuv RGBScale bilinear") {
    return libyuvResize(QIM_FMT_RGB888, bench::kNet, bench::kNet, bench::kCropW, bench::kCropH);
}
ZENTU_BENCH_KERNEL(residual_to_crop, "libyuv ARGBScale bilinear") {
    return bench::argbScale(bench::kNet, bench::kNet, bench::kCropW, bench::kCropH);
}
ZENTU_BENCH_KERNEL(residual_to_crop, "libyuv ScalePlane bilinear x3") {
    return bench::threePlaneScale(bench::kNet, bench::kNet, bench::kCropW, bench::kCropH);
}
ZENTU_BENCH_KERNEL(residual_to_crop, "OpenCV resize INTER_LINEAR") {
    return opencvResize(QIM_FMT_RGB888, bench::kNet, bench::kNet, bench::kCropW, bench::kCropH);
}
ZENTU_BENCH_KERNEL(alpha_to_crop, "libyuv ScalePlane bilinear") {
    return libyuvResize(QIM_FMT_GRAY, bench::kAlpha, bench::kAlpha, bench::kCropW, bench::kCropH);
}
ZENTU_BENCH_KERNEL(alpha_to_crop, "OpenCV resize INTER_LINEAR") {
    return opencvResize(QIM_FMT_GRAY, bench::kAlpha, bench::kAlpha, bench::kCropW, bench::kCropH);
}

// An input tensor turned for rotation 90: three planes in libyuv (packed
// RGB it does not turn), packed RGB in OpenCV.
static const bench::Registrar kRotatePeers[] = {ZENTU_ROTATE_PEERS("net_rgb_rotate_90", bench::kNet, bench::kNet, 90)};

// Full-range BT.601, like ours.
ZENTU_BENCH_KERNEL(crop_rgb_to_nv21, "libyuv RAWToJNV21") {
    auto src = std::make_shared<Image>(QIM_FMT_RGB888, bench::kCropW, bench::kCropH, 1);
    auto dst = std::make_shared<Image>(QIM_FMT_NV21, W, H);
    return [=] {
        uint8_t *y = dst->img.data[0] + static_cast<size_t>(bench::kCropY) * W + bench::kCropX;
        uint8_t *vu = dst->img.data[1] + static_cast<size_t>(bench::kCropY / 2) * W + bench::kCropX;
        check(libyuv::RAWToJNV21(src->img.data[0], src->img.stride[0], y, W, vu, W, bench::kCropW, bench::kCropH));
    };
}
// OpenCV has no NV21 encoder: I420 into a scratch frame, then V and U
// interleaved into the box.
ZENTU_BENCH_KERNEL(crop_rgb_to_nv21, "OpenCV I420 + merge (video range)") {
    cv::setNumThreads(0);
    auto src = std::make_shared<Image>(QIM_FMT_RGB888, bench::kCropW, bench::kCropH, 1);
    auto dst = std::make_shared<Image>(QIM_FMT_NV21, W, H);
    auto i420 = std::make_shared<cv::Mat>(bench::kCropH * 3 / 2, bench::kCropW, CV_8UC1);
    return [=] {
        cv::cvtColor(whole(*src), *i420, cv::COLOR_RGB2YUV_I420);
        const int cw = bench::kCropW / 2, ch = bench::kCropH / 2;
        const cv::Mat u(ch, cw, CV_8UC1, i420->data + static_cast<size_t>(bench::kCropW) * bench::kCropH);
        const cv::Mat v(ch, cw, CV_8UC1, u.data + static_cast<size_t>(cw) * ch);
        cv::Mat y(H, W, CV_8UC1, dst->img.data[0]), vu(H / 2, W / 2, CV_8UC2, dst->img.data[1]);
        i420->rowRange(0, bench::kCropH).copyTo(y(kBox));
        cv::Mat box = vu(kBoxUV);
        const cv::Mat parts[] = {v, u};
        cv::merge(parts, 2, box);
    };
}

