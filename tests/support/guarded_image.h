// Test images whose planes sit between guard zones and carry padding after
// every row, so tests see any byte written outside the rows' content.
#ifndef ZENTU_TEST_GUARDED_IMAGE_H
#define ZENTU_TEST_GUARDED_IMAGE_H

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "zentu/qim_types.h"

namespace ztest {

struct PlaneGeometry {
    int32_t rowBytes;  // content bytes a row
    int32_t rows;
    int32_t stride;  // row pitch in bytes, at least rowBytes
};

class GuardedImage {
public:
    static constexpr size_t kGuard = 64;

    GuardedImage(uint32_t fmt, int32_t w, int32_t h, const std::vector<PlaneGeometry> &planes, uint8_t fill = 0xA5)
        : fill_(fill), geo_(planes) {
        z.fmt = fmt;
        z.w = w;
        z.h = h;
        bufs_.resize(planes.size());
        for (size_t p = 0; p < planes.size(); ++p) {
            bufs_[p].assign(2 * kGuard + static_cast<size_t>(planes[p].rows) * planes[p].stride, fill);
            z.data[p] = bufs_[p].data() + kGuard;
            z.stride[p] = planes[p].stride;
        }
    }
    GuardedImage(const GuardedImage &o) : z(o.z), fill_(o.fill_), geo_(o.geo_), bufs_(o.bufs_) {
        for (size_t p = 0; p < bufs_.size(); ++p) z.data[p] = bufs_[p].data() + kGuard;
    }
    GuardedImage &operator=(const GuardedImage &) = delete;

    // One plane of w x elemBytes bytes a row and h rows, pad bytes after each.
    static GuardedImage single(uint32_t fmt, int32_t w, int32_t h, int32_t elemBytes, int32_t pad = 0) {
        return GuardedImage(fmt, w, h, {{w * elemBytes, h, w * elemBytes + pad}});
    }
    // Y and chroma planes of a 4:2:0 two-plane image with pitches of their own.
    static GuardedImage semiPlanar(uint32_t fmt, int32_t w, int32_t h, int32_t sampleBytes, int32_t padY,
                                   int32_t padC) {
        const int32_t row = w * sampleBytes;
        return GuardedImage(fmt, w, h, {{row, h, row + padY}, {row, h / 2, row + padC}});
    }

    uint8_t *row(int p, int32_t r) { return z.data[p] + static_cast<size_t>(r) * z.stride[p]; }
    const PlaneGeometry &geometry(int p) const { return geo_[p]; }
    size_t planes() const { return geo_.size(); }

    // Random bytes in every row's content.
    void randomBytes(std::mt19937 &rng) {
        for (size_t p = 0; p < geo_.size(); ++p)
            for (int32_t r = 0; r < geo_[p].rows; ++r)
                for (int32_t b = 0; b < geo_[p].rowBytes; ++b) row(static_cast<int>(p), r)[b] = static_cast<uint8_t>(rng());
    }
    // Random floats with many fraction bits, so summation order shows.
    void randomFloats(std::mt19937 &rng) {
        std::uniform_real_distribution<float> d(-300.f, 300.f);
        for (size_t p = 0; p < geo_.size(); ++p)
            for (int32_t r = 0; r < geo_[p].rows; ++r)
                for (int32_t b = 0; b + 4 <= geo_[p].rowBytes; b += 4) {
                    const float v = d(rng) / 7.0f;
                    memcpy(row(static_cast<int>(p), r) + b, &v, 4);
                }
    }

    // Every byte outside the rows' content still holds the fill.
    bool outsideIntact() const {
        for (size_t p = 0; p < geo_.size(); ++p) {
            const std::vector<uint8_t> &b = bufs_[p];
            for (size_t i = 0; i < b.size(); ++i) {
                const bool inside = i >= kGuard && i < b.size() - kGuard &&
                                    static_cast<int32_t>((i - kGuard) % geo_[p].stride) < geo_[p].rowBytes;
                if (!inside && b[i] != fill_) return false;
            }
        }
        return true;
    }
    bool sameBytes(const GuardedImage &o) const { return bufs_ == o.bufs_; }
    bool untouched() const {
        for (const auto &b : bufs_)
            for (uint8_t v : b)
                if (v != fill_) return false;
        return true;
    }
    // Whether row r of plane p differs from the fill anywhere.
    bool rowTouched(int p, int32_t r) const {
        const uint8_t *q = bufs_[p].data() + kGuard + static_cast<size_t>(r) * geo_[p].stride;
        for (int32_t b = 0; b < geo_[p].rowBytes; ++b)
            if (q[b] != fill_) return true;
        return false;
    }

    ZImage z{};

private:
    uint8_t fill_;
    std::vector<PlaneGeometry> geo_;
    std::vector<std::vector<uint8_t>> bufs_;
};

}  // namespace ztest

#endif
