// libyuv's RGB resizes beside the library's packed RGB resizes: three planes
// scaled one by one (the planar form of the same work) and 4-byte pixels
// scaled whole (ARGBScale, a fair peer of RGB resizes wherever it is faster).
#ifndef ZENTU_BENCH_PEERS_SCALE_H
#define ZENTU_BENCH_PEERS_SCALE_H

#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>
#include <libyuv/scale_rgb.h>

#include <memory>
#include <vector>

#include "bench_registry.h"

namespace bench {

inline Work argbScale(int sw, int sh, int dw, int dh) {
    auto src = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(sw) * sh * 4);
    auto dst = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(dw) * dh * 4);
    fillRandom(src->data(), src->size(), 1);
    return [=] {
        libyuv::ARGBScale(src->data(), sw * 4, sw, sh, dst->data(), dw * 4, dw, dh, libyuv::kFilterBilinear);
    };
}

inline Work threePlaneScale(int sw, int sh, int dw, int dh) {
    auto src = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(sw) * sh * 3);
    auto dst = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(dw) * dh * 3);
    fillRandom(src->data(), src->size(), 1);
    return [=] {
        for (int p = 0; p < 3; ++p)
            libyuv::ScalePlane(src->data() + static_cast<size_t>(p) * sw * sh, sw, sw, sh,
                               dst->data() + static_cast<size_t>(p) * dw * dh, dw, dw, dh, libyuv::kFilterBilinear);
    };
}

inline Work rgbScale(int sw, int sh, int dw, int dh) {
    auto src = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(sw) * sh * 3);
    auto dst = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(dw) * dh * 3);
    fillRandom(src->data(), src->size(), 1);
    return [=] {
        libyuv::RGBScale(src->data(), sw * 3, sw, sh, dst->data(), dw * 3, dw, dh, libyuv::kFilterBilinear);
    };
}

}  // namespace bench

#endif
