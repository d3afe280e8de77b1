// Descriptions of the kernels whose entries carry none (ZENTU_BENCH_WORK):
// the colour conversions of bench/kernels_colour.cpp and the whole frame and
// its steps (bench/kernels_frame.cpp, kernels_frame_steps.cpp). An entry's
// own description, where it has one, is used instead.
#include <string>

#include "bench_registry.h"
#include "frame_steps.h"

namespace {

// Appends the frame size as fixed text: frame("A -> B") gives "A -> B, 4000 x 3000". No constant
// is read, so a change of the frame size has to be made here and in the literals further down.
std::string frame(const char *what) { return std::string(what) + ", 4000 x 3000"; }

// Width comes first: size(640, 480) gives "640 x 480". The std::string result lets the notes below
// join it to plain literals with +.
std::string size(int w, int h) { return std::to_string(w) + " x " + std::to_string(h); }

// Defined ahead of the notes because namespace-scope objects of one file are initialised in the
// order they appear; placed below them, the strings could be read before they are built.
const std::string kCrop = size(bench::kCropW, bench::kCropH);
// One constant gives both sides, so the network input is square. Unqualified, the name means this
// text; bench::kNet is the number behind it.
const std::string kNet = size(bench::kNet, bench::kNet);

}  // namespace

// 4:2:0 decoders and encoders, fixed point, whole image.
ZENTU_BENCH_WORK(nv21_to_rgb888, frame("NV21 -> RGB888 (`qimColorNV21toRGB888u8V1`)"));
ZENTU_BENCH_WORK(nv21_to_bgr888, frame("NV21 -> BGR888 (`qimColorNV21toBGR888u8V1`)"));
ZENTU_BENCH_WORK(nv12_to_rgb888, frame("NV12 -> RGB888 (`qimColorNV12toRGB888u8`)"));
ZENTU_BENCH_WORK(nv12_to_bgr888, frame("NV12 -> BGR888 (`qimColorNV12toBGR888u8`)"));
ZENTU_BENCH_WORK(rgb888_to_nv21, frame("RGB888 -> NV21 (`qimColorRGB888toNV21u8V1`)"));
ZENTU_BENCH_WORK(bgr888_to_nv21, frame("BGR888 -> NV21 (`qimColorBGR888toNV21u8V1`)"));
ZENTU_BENCH_WORK(rgba8888_to_nv21, frame("RGBA8888 -> NV21 (`qimColorRGBA8888toNV21u8V1`)"));
ZENTU_BENCH_WORK(nv21_to_rgba8888, frame("NV21 -> RGBA8888 (`qimColorNV21toRGBA8888u8V1`)"));
ZENTU_BENCH_WORK(i420_to_rgba8888, frame("I420 -> RGBA8888 (`qimColorI420toRGBA8888u8V1`)"));
ZENTU_BENCH_WORK(i420_to_rgb888, frame("I420 -> RGB888 (`qimColorI420toRGB888u8`)"));
ZENTU_BENCH_WORK(rgb888_to_i420, frame("RGB888 -> I420 (`qimColorRGB888u8toI420V1`)"));
ZENTU_BENCH_WORK(nv21_to_rgb444, frame("NV21 -> planar RGB (`qimColorNV21toRGB444`)"));
ZENTU_BENCH_WORK(rgb444_to_nv21, frame("planar RGB -> NV21 (`qimColorRGB444toNV21u8V1`)"));
// Full resolution, repacking, whole-image integer and float, HSV.
ZENTU_BENCH_WORK(yuv444_to_rgb888, frame("YUV444 -> RGB888 (`qimColorYUV444toRGB888u8`)"));
ZENTU_BENCH_WORK(rgb888_to_yuv444, frame("RGB888 -> YUV444 (`qimColorRGB888u8toYUV444`)"));
ZENTU_BENCH_WORK(rgb444_to_gray, frame("planar RGB -> gray (`qimColorRGB444toGrayu8`)"));
// NV21 and YV12 hold the same 4:2:0 samples, with chroma interleaved in one and in two planes in
// the other, so this pair needs no colour arithmetic.
ZENTU_BENCH_WORK(nv21_to_yv12, frame("NV21 -> YV12 (`qimColorNV21toYV12u8`)"));
ZENTU_BENCH_WORK(yv12_to_nv21, frame("YV12 -> NV21 (`qimColorYV12toNV21u8`)"));
// This kernel and the next make the same conversion as nv21_to_bgr888; the words integer and float
// and the function names tell the three notes apart.
ZENTU_BENCH_WORK(nv21_to_bgr888_int, frame("NV21 -> BGR888, integer (`qimColorNV21toBGR888u8`)"));
ZENTU_BENCH_WORK(nv21_to_bgr888_float, frame("NV21 -> BGR888, float (`qimColorNV21toBGR888u8_f`)"));
ZENTU_BENCH_WORK(bgr888_to_nv21_float, frame("BGR888 -> NV21, float (`qimColorBGR8882NV21u8_f`)"));
ZENTU_BENCH_WORK(rgb888_to_nv21_int, frame("RGB888 -> NV21, integer (`qimColorRGB888toNV21u8`)"));
ZENTU_BENCH_WORK(nv21_to_hsv888, frame("NV21 -> HSV888 (`qimColorNV21toHSV888u8`)"));
ZENTU_BENCH_WORK(yuv444_to_hsv888, frame("YUV444 -> HSV888 (`qimColorYUV444toHSV888u8`)"));

// One frame of the built-in sample through `zentuLumoraProcess`, and its steps.
ZENTU_BENCH_WORK(frame_blend_rot0, "whole frame, blended, rotation 0 (one CPU)");
ZENTU_BENCH_WORK(frame_blend_rot90, "whole frame, blended, rotation 90 (one CPU)");
ZENTU_BENCH_WORK(frame_noblend_rot0, "whole frame, not blended, rotation 0 (one CPU)");
ZENTU_BENCH_WORK(frame_noblend_rot90, "whole frame, not blended, rotation 90 (one CPU)");
// The four threaded notes match the four above them except for the words in brackets.
ZENTU_BENCH_WORK(frame_blend_rot0_threads, "whole frame, blended, rotation 0 (four threads)");
ZENTU_BENCH_WORK(frame_blend_rot90_threads, "whole frame, blended, rotation 90 (four threads)");
ZENTU_BENCH_WORK(frame_noblend_rot0_threads, "whole frame, not blended, rotation 0 (four threads)");
ZENTU_BENCH_WORK(frame_noblend_rot90_threads, "whole frame, not blended, rotation 90 (four threads)");
ZENTU_BENCH_WORK(frame_copy, "bokeh copy, NV21 4000 x 3000");
// The source size follows the constants, while the destination is literal text.
ZENTU_BENCH_WORK(dof_resize, "depth-of-field resize, gray " + size(bench::kDofW, bench::kDofH) + " -> 4000 x 3000");
ZENTU_BENCH_WORK(crop_nv21_to_rgb, "crop NV21 -> RGB, " + kCrop);
ZENTU_BENCH_WORK(crop_rgb_to_net, "crop -> network input, RGB " + kCrop + " -> " + kNet);
ZENTU_BENCH_WORK(crop_matte_to_net, "matte crop -> network input, gray " + kCrop + " -> " + kNet);
// Runs from network size back to crop size, hence the two strings in the opposite order to
// crop_rgb_to_net.
ZENTU_BENCH_WORK(residual_to_crop, "residual -> crop size, RGB " + kNet + " -> " + kCrop);
ZENTU_BENCH_WORK(alpha_to_crop, "alpha mask -> crop size, gray " + size(bench::kAlpha, bench::kAlpha) + " -> " + kCrop);
// A quarter turn of a square keeps its size, so one size describes both source and destination.
ZENTU_BENCH_WORK(net_rgb_rotate_90, "network input rotation by 90, RGB " + kNet);
ZENTU_BENCH_WORK(crop_rgb_to_nv21, "crop RGB -> NV21 into the frame, " + kCrop);
