// Helpers of the resize tests: planes with padded rows and guard bytes, and
// the reference sample mapping written from the formula.
#ifndef ZENTU_RESIZE_TEST_UTIL_H
#define ZENTU_RESIZE_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "zentu/qim_types.h"

namespace rt {

// A plane of w x h pixels of ch elements T, rows pad elements apart more
// than needed, and guard elements behind the last row; everything outside
// the pixels holds a marker.
template <typename T>
struct Plane {
    int w = 0, h = 0, ch = 1, stride = 0;  // stride in elements
    std::vector<T> buf;
    static constexpr int kGuard = 64;
    Plane() = default;
    Plane(int w_, int h_, int ch_ = 1, int pad = 5) : w(w_), h(h_), ch(ch_), stride(w_ * ch_ + pad) {
        buf.assign(static_cast<size_t>(stride) * h + kGuard, marker());
    }
    static T marker() { return static_cast<T>(0x5A); }
    T *row(int y) { return buf.data() + static_cast<size_t>(y) * stride; }
    const T *row(int y) const { return buf.data() + static_cast<size_t>(y) * stride; }
    T &at(int y, int x, int c = 0) { return row(y)[x * ch + c]; }
    T at(int y, int x, int c = 0) const { return row(y)[x * ch + c]; }
    int strideBytes() const { return stride * static_cast<int>(sizeof(T)); }
    void fillRandom(std::mt19937 &rng) {
        std::uniform_int_distribution<int64_t> d(lo(), hi());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * ch; ++x) row(y)[x] = static_cast<T>(d(rng));
    }
    static int64_t lo() { return std::numeric_limits<T>::min(); }
    static int64_t hi() { return std::numeric_limits<T>::max(); }
    // Marker bytes outside the pixels untouched.
    bool guardsIntact() const {
        for (int y = 0; y < h; ++y)
            for (int x = w * ch; x < stride; ++x)
                if (row(y)[x] != marker()) return false;
        for (size_t i = static_cast<size_t>(stride) * h; i < buf.size(); ++i)
            if (buf[i] != marker()) return false;
        return true;
    }
    void fillMarker() {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * ch; ++x) row(y)[x] = marker();
    }
};

template <typename T>
::testing::AssertionResult samePixels(const Plane<T> &a, const Plane<T> &b, int y0 = 0, int y1 = -1) {
    if (y1 < 0) y1 = a.h;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < a.w * a.ch; ++x)
            if (a.row(y)[x] != b.row(y)[x])
                return ::testing::AssertionFailure() << "row " << y << " element " << x << ": "
                                                     << int64_t(a.row(y)[x]) << " vs " << int64_t(b.row(y)[x]);
    return ::testing::AssertionSuccess();
}

// A GRAY record over an 8-bit plane, with its padded pitch.
inline ZImage grayView(Plane<uint8_t> &p) {
    ZImage z{};
    z.fmt = QIM_FMT_GRAY;
    z.w = p.w;
    z.h = p.h;
    z.data[0] = p.buf.data();
    z.stride[0] = p.stride;
    return z;
}

// Centred mapping: s = scale (i + 0.5) in float, t = s - 0.5.
struct Tap {
    int i0, i1, w;
};
inline Tap tapOf(int srcLen, int dstLen, int i, float unit = 256.0f) {
    float scale = float(srcLen) / float(dstLen);
    float s = scale * (float(i) + 0.5f);
    float t = s - 0.5f;
    Tap r;
    r.i0 = int(std::max(t, 0.0f));
    r.i1 = int(std::min(s + 0.5f, float(srcLen - 1)));
    if (r.i0 > srcLen - 1) r.i0 = srcLen - 1;
    r.w = int(std::fabs(t - float(r.i0)) * unit);
    return r;
}

// Splits [0, n) into random bands on a grid of g rows (boundaries multiples
// of g, except the end), with empty bands mixed in.
inline std::vector<std::pair<int, int>> randomBands(int n, int g, std::mt19937 &rng) {
    std::vector<int> cuts{0};
    std::uniform_int_distribution<int> step(0, 3);
    int at = 0;
    while (true) {
        at += g * step(rng);
        if (at >= n) break;
        cuts.push_back(at);
    }
    cuts.push_back(n);
    std::vector<std::pair<int, int>> bands;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) bands.emplace_back(cuts[i], cuts[i + 1]);
    std::shuffle(bands.begin(), bands.end(), rng);
    return bands;
}

}  // namespace rt

#endif
