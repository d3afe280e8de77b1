// A one-plane test image of samples T whose rows carry guard padding and
// whose buffer ends with the last row's last sample, so that a read past the
// image's last byte is caught by AddressSanitizer and a write into the
// padding shows.
#ifndef ZENTU_TEST_TYPED_PLANE_H
#define ZENTU_TEST_TYPED_PLANE_H

#include <cstdint>
#include <cstring>
#include <random>
#include <type_traits>
#include <vector>

#include "zentu/qim_types.h"

namespace ztest {

template <typename T>
struct TypedPlane {
    static constexpr uint8_t kGuard = 0xA5;
    int w, h, stride;  // stride in samples
    uint32_t fmt;
    std::vector<T> buf;

    TypedPlane(uint32_t fmt_, int w_, int h_, int pad = 3)
        : w(w_), h(h_), stride(w_ + pad), fmt(fmt_), buf(size_t(w_ + pad) * (h_ - 1) + w_) {
        memset(buf.data(), kGuard, buf.size() * sizeof(T));
    }
    T &at(int x, int y) { return buf[size_t(y) * stride + x]; }
    T at(int x, int y) const { return buf[size_t(y) * stride + x]; }
    // The record over the buffer (plane 0 only).
    ZImage img() {
        ZImage z{fmt, w, h, {reinterpret_cast<uint8_t *>(buf.data())}, {stride * int(sizeof(T))}};
        return z;
    }
    static T guard() {
        T g;
        memset(&g, kGuard, sizeof g);
        return g;
    }
    template <typename Gen>
    void fill(Gen gen) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) at(x, y) = gen(x, y);
    }
    void fillRandom(std::mt19937 &rng, double lo, double hi) {
        if constexpr (std::is_floating_point_v<T>) {
            std::uniform_real_distribution<T> v{T(lo), T(hi)};
            fill([&](int, int) { return v(rng); });
        } else {
            std::uniform_int_distribution<int64_t> v{int64_t(lo), int64_t(hi)};
            fill([&](int, int) { return T(v(rng)); });
        }
    }
    // Bitwise comparison of samples (floats included).
    static bool sameBits(T a, T b) { return memcmp(&a, &b, sizeof(T)) == 0; }
    bool paddingIntact() const {
        const T g = guard();
        for (int y = 0; y + 1 < h; ++y)
            for (int x = w; x < stride; ++x)
                if (!sameBits(at(x, y), g)) return false;
        return true;
    }
    bool rowUntouched(int y) const {
        for (int x = 0; x < w; ++x)
            if (!sameBits(at(x, y), guard())) return false;
        return true;
    }
};

}  // namespace ztest

#endif
