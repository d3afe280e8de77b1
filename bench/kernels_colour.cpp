// The fixed-point 4:2:0 converters, whole image, on the benchmark frame.
#include <memory>
#include <stdexcept>

#include "bench_registry.h"
#include "zentu/qim_color.h"

namespace {

using bench::Image;

// One whole-image conversion from a random source of srcFmt into dstFmt.
template <typename F>
bench::Work convert(uint32_t srcFmt, uint32_t dstFmt, F fn) {
    auto src = std::make_shared<Image>(srcFmt, bench::kWidth, bench::kHeight, 1);
    auto dst = std::make_shared<Image>(dstFmt, bench::kWidth, bench::kHeight);
    return [=] {
        if (fn(&src->img, &dst->img) != QIM_OK) throw std::runtime_error("conversion failed");
    };
}

}  // namespace

ZENTU_BENCH_KERNEL(nv21_to_rgb888, "zentu") {
    return convert(QIM_FMT_NV21, QIM_FMT_RGB888, qimColorNV21toRGB888u8V1);
}
ZENTU_BENCH_KERNEL(nv21_to_bgr888, "zentu") {
    return convert(QIM_FMT_NV21, QIM_FMT_BGR888, qimColorNV21toBGR888u8V1);
}
ZENTU_BENCH_KERNEL(nv12_to_rgb888, "zentu") {
    return convert(QIM_FMT_NV12, QIM_FMT_RGB888, qimColorNV12toRGB888u8);
}
ZENTU_BENCH_KERNEL(nv12_to_bgr888, "zentu") {
    return convert(QIM_FMT_NV12, QIM_FMT_BGR888, qimColorNV12toBGR888u8);
}
ZENTU_BENCH_KERNEL(rgb888_to_nv21, "zentu") {
    return convert(QIM_FMT_RGB888, QIM_FMT_NV21, qimColorRGB888toNV21u8V1);
}
ZENTU_BENCH_KERNEL(bgr888_to_nv21, "zentu") {
    return convert(QIM_FMT_BGR888, QIM_FMT_NV21, qimColorBGR888toNV21u8V1);
}
ZENTU_BENCH_KERNEL(rgba8888_to_nv21, "zentu") {
    return convert(QIM_FMT_RGBA8888, QIM_FMT_NV21, qimColorRGBA8888toNV21u8V1);
}
ZENTU_BENCH_KERNEL(nv21_to_rgba8888, "zentu") {
    return convert(QIM_FMT_NV21, QIM_FMT_RGBA8888,
                   [](const ZImage *s, ZImage *d) { return qimColorNV21toRGBA8888u8V1(s, d, 255); });
}
ZENTU_BENCH_KERNEL(i420_to_rgba8888, "zentu") {
    return convert(QIM_FMT_I420, QIM_FMT_RGBA8888,
                   [](const ZImage *s, ZImage *d) { return qimColorI420toRGBA8888u8V1(s, d, 255); });
}
ZENTU_BENCH_KERNEL(i420_to_rgb888, "zentu") {
    return convert(QIM_FMT_I420, QIM_FMT_RGB888, qimColorI420toRGB888u8);
}
ZENTU_BENCH_KERNEL(rgb888_to_i420, "zentu") {
    return convert(QIM_FMT_RGB888, QIM_FMT_I420, qimColorRGB888u8toI420V1);
}
ZENTU_BENCH_KERNEL(nv21_to_rgb444, "zentu") {
    return convert(QIM_FMT_NV21, QIM_FMT_RGB444, qimColorNV21toRGB444);
}
ZENTU_BENCH_KERNEL(rgb444_to_nv21, "zentu") {
    return convert(QIM_FMT_RGB444, QIM_FMT_NV21, qimColorRGB444toNV21u8V1);
}

// Full-resolution, repacking, whole-image integer and float, and HSV.
ZENTU_BENCH_KERNEL(yuv444_to_rgb888, "zentu") {
    return convert(QIM_FMT_YUV444, QIM_FMT_RGB888, qimColorYUV444toRGB888u8);
}
ZENTU_BENCH_KERNEL(rgb888_to_yuv444, "zentu") {
    return convert(QIM_FMT_RGB888, QIM_FMT_YUV444, qimColorRGB888u8toYUV444);
}
ZENTU_BENCH_KERNEL(rgb444_to_gray, "zentu") {
    return convert(QIM_FMT_RGB444, QIM_FMT_GRAY, qimColorRGB444toGrayu8);
}
ZENTU_BENCH_KERNEL(nv21_to_yv12, "zentu") {
    return convert(QIM_FMT_NV21, QIM_FMT_YV12, qimColorNV21toYV12u8);
}
ZENTU_BENCH_KERNEL(yv12_to_nv21, "zentu") {
    return convert(QIM_FMT_YV12, QIM_FMT_NV21, qimColorYV12toNV21u8);
}
ZENTU_BENCH_KERNEL(nv21_to_bgr888_int, "zentu") {
    return convert(QIM_FMT_NV21, QIM_FMT_BGR888, qimColorNV21toBGR888u8);
}
ZENTU_BENCH_KERNEL(nv21_to_bgr888_float, "zentu") {
    return convert(QIM_FMT_NV21, QIM_FMT_BGR888, qimColorNV21toBGR888u8_f);
}
ZENTU_BENCH_KERNEL(bgr888_to_nv21_float, "zentu") {
    return convert(QIM_FMT_BGR888, QIM_FMT_NV21, qimColorBGR8882NV21u8_f);
}
ZENTU_BENCH_KERNEL(rgb888_to_nv21_int, "zentu") {
    return convert(QIM_FMT_RGB888, QIM_FMT_NV21, qimColorRGB888toNV21u8);
}
ZENTU_BENCH_KERNEL(nv21_to_hsv888, "zentu") {
    return convert(QIM_FMT_NV21, QIM_FMT_HSV888, qimColorNV21toHSV888u8);
}
ZENTU_BENCH_KERNEL(yuv444_to_hsv888, "zentu") {
    return convert(QIM_FMT_YUV444, QIM_FMT_HSV888, qimColorYUV444toHSV888u8);
}
