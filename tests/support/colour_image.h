// Colour test images (each plane ends at its last row's last byte, guard
// bytes in the stride gaps) and the 6-bit fixed-point reference written from
// the formulas.
#ifndef ZENTU_TEST_COLOUR_IMAGE_H
#define ZENTU_TEST_COLOUR_IMAGE_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "zentu/qim_types.h"

namespace colourtest {

// ---- reference ------------------------------------------------------------

inline int floorDiv(int64_t a, int64_t b) {  // b > 0
    return static_cast<int>(a >= 0 ? a / b : -((-a + b - 1) / b));
}
inline uint8_t clamp255(int v) { return static_cast<uint8_t>(std::min(255, std::max(0, v))); }

struct Rgb {
    uint8_t r, g, b;
};

inline Rgb refDecode(int y, int u, int v) {
    const int e = 64 * y;
    Rgb o;
    o.r = clamp255(floorDiv(e + floorDiv(22970 * v, 256) - 11485 + 32, 64));
    o.g = clamp255(floorDiv(e + 8669 - floorDiv(22553 * u, 1024) - floorDiv(23400 * v, 512) + 32, 64));
    o.b = clamp255(floorDiv(e + floorDiv(29032 * u, 256) - 14516 + 32, 64));
    return o;
}

struct Ycc {
    uint8_t y, cb, cr;
};

inline Ycc refEncode(int r, int g, int b) {
    Ycc o;
    o.y = static_cast<uint8_t>(
        floorDiv(floorDiv(19595 * r, 1024) + floorDiv(19234 * g, 512) + floorDiv(29884 * b, 4096) + 32, 64));
    o.cb = clamp255(floorDiv(32 * b + 8224 - floorDiv(22111 * r, 2048) - floorDiv(21712 * g, 1024), 64));
    o.cr = clamp255(floorDiv(32 * r + 8224 - floorDiv(27439 * g, 1024) - floorDiv(21312 * b, 4096), 64));
    return o;
}

// ---- images with padded strides and guard bytes ---------------------------

constexpr uint8_t kGuard = 0xA5;

// Each plane is allocated to end exactly at its last row's last byte, so a
// vector load past it is caught by AddressSanitizer; the stride gap after
// every other row holds guard bytes.
struct OwnedImage {
    ZImage img{};
    std::vector<std::vector<uint8_t>> planes;
    std::vector<int> rowBytes, rows;

    OwnedImage(uint32_t fmt, int w, int h, int pad = 0) {
        img.fmt = fmt;
        img.w = w;
        img.h = h;
        switch (fmt) {
        case QIM_FMT_RGB888: case QIM_FMT_BGR888: add(3 * w, h, pad); break;
        case QIM_FMT_RGBA8888: add(4 * w, h, pad); break;
        case QIM_FMT_RGB444: for (int p = 0; p < 3; ++p) add(w, h, pad); break;
        case QIM_FMT_NV21: case QIM_FMT_NV12: add(w, h, pad); add(w, h / 2, pad); break;
        case QIM_FMT_I420: case QIM_FMT_YV12: add(w, h, pad); add(w / 2, h / 2, pad); add(w / 2, h / 2, pad); break;
        case QIM_FMT_YUV444: case QIM_FMT_HSV: for (int p = 0; p < 3; ++p) add(w, h, pad); break;
        case QIM_FMT_HSV888: add(3 * w, h, pad); break;
        case QIM_FMT_YUYV: add(2 * w, h, pad); break;
        case QIM_FMT_GRAY: add(w, h, pad); break;
        default: break;
        }
    }
    void add(int bytes, int n, int pad) {
        const int stride = bytes + pad;
        const size_t p = planes.size();
        planes.emplace_back(static_cast<size_t>(stride) * (n - 1) + bytes, kGuard);
        rowBytes.push_back(bytes);
        rows.push_back(n);
        img.data[p] = planes[p].data();
        img.stride[p] = stride;
    }
    uint8_t *row(int p, int r) { return img.data[p] + static_cast<size_t>(img.stride[p]) * r; }
    void fillRandom(std::mt19937 &rng) {
        for (size_t p = 0; p < planes.size(); ++p)
            for (int r = 0; r < rows[p]; ++r)
                for (int i = 0; i < rowBytes[p]; ++i) row(static_cast<int>(p), r)[i] = static_cast<uint8_t>(rng());
    }
    void fill(uint8_t v) {
        for (size_t p = 0; p < planes.size(); ++p)
            for (int r = 0; r < rows[p]; ++r) memset(row(static_cast<int>(p), r), v, rowBytes[p]);
    }
    bool guardsIntact() {
        for (size_t p = 0; p < planes.size(); ++p)
            for (int r = 0; r + 1 < rows[p]; ++r)
                for (int i = rowBytes[p]; i < img.stride[p]; ++i)
                    if (row(static_cast<int>(p), r)[i] != kGuard) return false;
        return true;
    }
    std::vector<uint8_t> content() {
        std::vector<uint8_t> out;
        for (size_t p = 0; p < planes.size(); ++p)
            for (int r = 0; r < rows[p]; ++r) out.insert(out.end(), row(static_cast<int>(p), r), row(static_cast<int>(p), r) + rowBytes[p]);
        return out;
    }
};

}  // namespace colourtest

#endif
