// The colour conversions in libyuv and OpenCV, on the same frame as the
// library's own kernels (same names in bench/kernels_colour.cpp). libyuv's
// "RAW" is R, G, B in memory and "RGB24" is B, G, R; "ABGR" is R, G, B, A.
// Its J variants are full range like ours; the others are video range.
// No peer encoder gives our bytes: libyuv averages each block's colour before
// one 8-bit-coefficient chroma, where we floor seven products of every pixel
// and average the pixels' chroma. Labels say where a peer's layout (I420 for
// our NV21) or range differs as well.
#include <libyuv.h>

#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "bench_registry.h"

namespace {

using bench::Image;
constexpr int W = bench::kWidth, H = bench::kHeight;

struct Pair {
    std::shared_ptr<Image> src, dst;
};

Pair images(uint32_t srcFmt, uint32_t dstFmt) {
    return {std::make_shared<Image>(srcFmt, W, H, 1), std::make_shared<Image>(dstFmt, W, H)};
}

void check(int rc) {
    if (rc != 0) throw std::runtime_error("peer call failed");
}

// OpenCV runs on the calling thread only, like our whole-image calls.
bench::Work opencv(uint32_t srcFmt, uint32_t dstFmt, int code) {
    cv::setNumThreads(0);
    const Pair p = images(srcFmt, dstFmt);
    auto mat = [](Image &im) {
        const ZImage &z = im.img;
        switch (z.fmt) {
        case QIM_FMT_RGB888: case QIM_FMT_BGR888: return cv::Mat(z.h, z.w, CV_8UC3, z.data[0]);
        case QIM_FMT_RGBA8888: return cv::Mat(z.h, z.w, CV_8UC4, z.data[0]);
        default: return cv::Mat(z.h * 3 / 2, z.w, CV_8UC1, z.data[0]);  // 4:2:0, planes back to back
        }
    };
    return [=] {
        cv::Mat s = mat(*p.src), d = mat(*p.dst);
        uint8_t *before = d.data;
        cv::cvtColor(s, d, code);
        if (d.data != before) throw std::runtime_error("OpenCV wrote elsewhere");
    };
}

#define Y_(im) (im)->img.data[0], (im)->img.stride[0]
#define C1_(im) (im)->img.data[1], (im)->img.stride[1]
#define C2_(im) (im)->img.data[2], (im)->img.stride[2]

}  // namespace

// ---- decoders -------------------------------------------------------------

ZENTU_BENCH_KERNEL(nv21_to_rgb888, "libyuv NV21ToRAWMatrix JPEG") {
    const Pair p = images(QIM_FMT_NV21, QIM_FMT_RGB888);
    return [=] { check(NV21ToRAWMatrix(p.src->img.data[0], p.src->img.stride[0], p.src->img.data[1], p.src->img.stride[1], p.dst->img.data[0], p.dst->img.stride[0], &libyuv::kYuvJPEGConstants, W, H)); };
}
ZENTU_BENCH_KERNEL(nv21_to_rgb888, "libyuv NV21ToRAW (video range)") {
    const Pair p = images(QIM_FMT_NV21, QIM_FMT_RGB888);
    return [=] { check(libyuv::NV21ToRAW(Y_(p.src), C1_(p.src), Y_(p.dst), W, H)); };
}
ZENTU_BENCH_KERNEL(nv21_to_rgb888, "OpenCV cvtColor (video range)") { return opencv(QIM_FMT_NV21, QIM_FMT_RGB888, cv::COLOR_YUV2RGB_NV21); }

ZENTU_BENCH_KERNEL(nv21_to_bgr888, "libyuv NV21ToRGB24Matrix JPEG") {
    const Pair p = images(QIM_FMT_NV21, QIM_FMT_BGR888);
    return [=] { check(libyuv::NV21ToRGB24Matrix(Y_(p.src), C1_(p.src), Y_(p.dst), &libyuv::kYuvJPEGConstants, W, H)); };
}
ZENTU_BENCH_KERNEL(nv21_to_bgr888, "libyuv NV21ToRGB24 (video range)") {
    const Pair p = images(QIM_FMT_NV21, QIM_FMT_BGR888);
    return [=] { check(libyuv::NV21ToRGB24(Y_(p.src), C1_(p.src), Y_(p.dst), W, H)); };
}
ZENTU_BENCH_KERNEL(nv21_to_bgr888, "OpenCV cvtColor (video range)") { return opencv(QIM_FMT_NV21, QIM_FMT_BGR888, cv::COLOR_YUV2BGR_NV21); }

ZENTU_BENCH_KERNEL(nv12_to_rgb888, "libyuv NV12ToRAWMatrix JPEG") {
    const Pair p = images(QIM_FMT_NV12, QIM_FMT_RGB888);
    return [=] { check(NV12ToRAWMatrix(p.src->img.data[0], p.src->img.stride[0], p.src->img.data[1], p.src->img.stride[1], p.dst->img.data[0], p.dst->img.stride[0], &libyuv::kYuvJPEGConstants, W, H)); };
}
ZENTU_BENCH_KERNEL(nv12_to_rgb888, "libyuv NV12ToRAW (video range)") {
    const Pair p = images(QIM_FMT_NV12, QIM_FMT_RGB888);
    return [=] { check(libyuv::NV12ToRAW(Y_(p.src), C1_(p.src), Y_(p.dst), W, H)); };
}
ZENTU_BENCH_KERNEL(nv12_to_rgb888, "OpenCV cvtColor (video range)") { return opencv(QIM_FMT_NV12, QIM_FMT_RGB888, cv::COLOR_YUV2RGB_NV12); }

ZENTU_BENCH_KERNEL(nv12_to_bgr888, "libyuv NV12ToRGB24Matrix JPEG") {
    const Pair p = images(QIM_FMT_NV12, QIM_FMT_BGR888);
    return [=] { check(libyuv::NV12ToRGB24Matrix(Y_(p.src), C1_(p.src), Y_(p.dst), &libyuv::kYuvJPEGConstants, W, H)); };
}
ZENTU_BENCH_KERNEL(nv12_to_bgr888, "libyuv NV12ToRGB24 (video range)") {
    const Pair p = images(QIM_FMT_NV12, QIM_FMT_BGR888);
    return [=] { check(libyuv::NV12ToRGB24(Y_(p.src), C1_(p.src), Y_(p.dst), W, H)); };
}
ZENTU_BENCH_KERNEL(nv12_to_bgr888, "OpenCV cvtColor (video range)") { return opencv(QIM_FMT_NV12, QIM_FMT_BGR888, cv::COLOR_YUV2BGR_NV12); }

ZENTU_BENCH_KERNEL(nv21_to_rgba8888, "libyuv NV21ToABGRMatrix JPEG") {
    const Pair p = images(QIM_FMT_NV21, QIM_FMT_RGBA8888);
    return [=] { check(NV21ToABGRMatrix(p.src->img.data[0], p.src->img.stride[0], p.src->img.data[1], p.src->img.stride[1], p.dst->img.data[0], p.dst->img.stride[0], &libyuv::kYuvJPEGConstants, W, H)); };
}
ZENTU_BENCH_KERNEL(nv21_to_rgba8888, "libyuv NV21ToABGR (video range)") {
    const Pair p = images(QIM_FMT_NV21, QIM_FMT_RGBA8888);
    return [=] { check(libyuv::NV21ToABGR(Y_(p.src), C1_(p.src), Y_(p.dst), W, H)); };
}
ZENTU_BENCH_KERNEL(nv21_to_rgba8888, "OpenCV cvtColor (video range)") { return opencv(QIM_FMT_NV21, QIM_FMT_RGBA8888, cv::COLOR_YUV2RGBA_NV21); }

ZENTU_BENCH_KERNEL(i420_to_rgba8888, "libyuv J420ToABGR") {
    const Pair p = images(QIM_FMT_I420, QIM_FMT_RGBA8888);
    return [=] { check(libyuv::J420ToABGR(Y_(p.src), C1_(p.src), C2_(p.src), Y_(p.dst), W, H)); };
}
ZENTU_BENCH_KERNEL(i420_to_rgba8888, "OpenCV cvtColor (video range)") { return opencv(QIM_FMT_I420, QIM_FMT_RGBA8888, cv::COLOR_YUV2RGBA_I420); }

ZENTU_BENCH_KERNEL(i420_to_rgb888, "libyuv J420ToRAW") {
    const Pair p = images(QIM_FMT_I420, QIM_FMT_RGB888);
    return [=] { check(libyuv::J420ToRAW(Y_(p.src), C1_(p.src), C2_(p.src), Y_(p.dst), W, H)); };
}
ZENTU_BENCH_KERNEL(i420_to_rgb888, "OpenCV cvtColor (video range)") { return opencv(QIM_FMT_I420, QIM_FMT_RGB888, cv::COLOR_YUV2RGB_I420); }

// ---- encoders -------------------------------------------------------------

ZENTU_BENCH_KERNEL(rgb888_to_nv21, "libyuv RAWToJ420 (I420 out)") {
    const Pair p = images(QIM_FMT_RGB888, QIM_FMT_I420);
    return [=] { check(libyuv::RAWToJ420(Y_(p.src), Y_(p.dst), C1_(p.dst), C2_(p.dst), W, H)); };
}
ZENTU_BENCH_KERNEL(rgb888_to_nv21, "libyuv RAWToJNV21") {
    const Pair p = images(QIM_FMT_RGB888, QIM_FMT_NV21);
    return [=] { check(libyuv::RAWToJNV21(Y_(p.src), Y_(p.dst), C1_(p.dst), W, H)); };
}
ZENTU_BENCH_KERNEL(rgb888_to_nv21, "OpenCV cvtColor I420 (video range)") { return opencv(QIM_FMT_RGB888, QIM_FMT_I420, cv::COLOR_RGB2YUV_I420); }

ZENTU_BENCH_KERNEL(bgr888_to_nv21, "libyuv RGB24ToJ420 (I420 out)") {
    const Pair p = images(QIM_FMT_BGR888, QIM_FMT_I420);
    return [=] { check(libyuv::RGB24ToJ420(Y_(p.src), Y_(p.dst), C1_(p.dst), C2_(p.dst), W, H)); };
}
ZENTU_BENCH_KERNEL(bgr888_to_nv21, "OpenCV cvtColor I420 (video range)") { return opencv(QIM_FMT_BGR888, QIM_FMT_I420, cv::COLOR_BGR2YUV_I420); }

ZENTU_BENCH_KERNEL(rgba8888_to_nv21, "libyuv ABGRToJ420 (I420 out)") {
    const Pair p = images(QIM_FMT_RGBA8888, QIM_FMT_I420);
    return [=] { check(libyuv::ABGRToJ420(Y_(p.src), Y_(p.dst), C1_(p.dst), C2_(p.dst), W, H)); };
}
ZENTU_BENCH_KERNEL(rgba8888_to_nv21, "libyuv ABGRToNV21 (video range)") {
    const Pair p = images(QIM_FMT_RGBA8888, QIM_FMT_NV21);
    return [=] { check(libyuv::ABGRToNV21(Y_(p.src), Y_(p.dst), C1_(p.dst), W, H)); };
}
ZENTU_BENCH_KERNEL(rgba8888_to_nv21, "OpenCV cvtColor I420 (video range)") { return opencv(QIM_FMT_RGBA8888, QIM_FMT_I420, cv::COLOR_RGBA2YUV_I420); }

ZENTU_BENCH_KERNEL(rgb888_to_i420, "libyuv RAWToJ420") {
    const Pair p = images(QIM_FMT_RGB888, QIM_FMT_I420);
    return [=] { check(libyuv::RAWToJ420(Y_(p.src), Y_(p.dst), C1_(p.dst), C2_(p.dst), W, H)); };
}
ZENTU_BENCH_KERNEL(rgb888_to_i420, "OpenCV cvtColor (video range)") { return opencv(QIM_FMT_RGB888, QIM_FMT_I420, cv::COLOR_RGB2YUV_I420); }
