// libyuv and OpenCV turning a w x h packed RGB image (the same work as the
// library's 3-byte rotations) and libyuv turning 4-byte pixels (another work,
// for reference). Shared by the peer files of the engine's and the image
// library's rotations.
#ifndef ZENTU_BENCH_PEERS_ROTATE_H
#define ZENTU_BENCH_PEERS_ROTATE_H

#include <libyuv/rotate.h>
#include <libyuv/rotate_argb.h>

#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <vector>

#include "bench_registry.h"

namespace bench {

inline libyuv::RotationMode yuvTurn(int angle) {
    return angle == 90 ? libyuv::kRotate90 : angle == 270 ? libyuv::kRotate270 : libyuv::kRotate180;
}

// Destination width of a w x h source turned by angle.
inline int turnedW(int w, int h, int angle) { return angle == 180 ? w : h; }

template <int W, int H, int A>
Work planeRotate3() {
    const size_t n = static_cast<size_t>(W) * H;
    auto src = std::make_shared<std::vector<uint8_t>>(3 * n);
    auto dst = std::make_shared<std::vector<uint8_t>>(3 * n);
    fillRandom(src->data(), src->size(), 1);
    return [=] {
        for (size_t p = 0; p < 3; ++p)
            libyuv::RotatePlane(src->data() + p * n, W, dst->data() + p * n, turnedW(W, H, A), W, H, yuvTurn(A));
    };
}

template <int W, int H, int A>
Work argbRotate() {
    const size_t n = static_cast<size_t>(W) * H;
    auto src = std::make_shared<std::vector<uint8_t>>(4 * n);
    auto dst = std::make_shared<std::vector<uint8_t>>(4 * n);
    fillRandom(src->data(), src->size(), 1);
    return [=] { libyuv::ARGBRotate(src->data(), 4 * W, dst->data(), 4 * turnedW(W, H, A), W, H, yuvTurn(A)); };
}

template <int W, int H, int A>
Work cvRotate() {
    cv::setNumThreads(0);
    auto src = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(W) * H * 3);
    fillRandom(src->data(), src->size(), 1);
    const int dw = turnedW(W, H, A), dh = A == 180 ? H : W;
    auto dst = std::make_shared<cv::Mat>(dh, dw, CV_8UC3);
    const int code = A == 90 ? cv::ROTATE_90_CLOCKWISE : A == 270 ? cv::ROTATE_90_COUNTERCLOCKWISE : cv::ROTATE_180;
    return [=] {
        uint8_t *before = dst->data;
        cv::rotate(cv::Mat(H, W, CV_8UC3, src->data()), *dst, code);
        if (dst->data != before) throw std::runtime_error("OpenCV wrote elsewhere");
    };
}

}  // namespace bench

// The three peers of one rotation kernel, as Registrar initialisers.
#define ZENTU_ROTATE_PEERS(name, w, h, angle)                                                       \
    {name, "libyuv RotatePlane x3", &bench::planeRotate3<w, h, angle>},                             \
        {name, "OpenCV rotate", &bench::cvRotate<w, h, angle>},                                     \
    {                                                                                               \
        name, "libyuv ARGBRotate (4-byte pixels, not the same work)", &bench::argbRotate<w, h, angle> \
    }

#endif
