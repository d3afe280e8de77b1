// A 16-bit label plane inside a byte buffer: rows pitch bytes apart from
// offset bytes into the buffer, so that rows may start at odd addresses as
// a caller's record may place them. Every byte outside the rows' samples is
// a guard byte; samples are read and written bytewise.
#ifndef ZENTU_TEST_BYTE_LABELS_H
#define ZENTU_TEST_BYTE_LABELS_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "zentu/qim_types.h"

namespace ztest {

// Layouts whose rows (all, or every other one) start at odd addresses.
struct OddLayout {
    const char *name;
    int extraPitch;  // bytes after each row's samples
    int offset;      // bytes before the plane
};
constexpr OddLayout kOddLayouts[] = {{"odd pitch", 1, 0}, {"odd plane", 0, 1}, {"odd plane and pitch", 3, 1}};

struct ByteLabels {
    static constexpr uint8_t kGuard = 0xE7;
    int w, h, pitch, offset;
    std::vector<uint8_t> buf;

    ByteLabels(int w_, int h_, const OddLayout &l, uint16_t init = 0xBEEF)
        : w(w_), h(h_), pitch(2 * w_ + l.extraPitch), offset(l.offset),
          buf(size_t(l.offset) + size_t(2 * w_ + l.extraPitch) * h_ + 8, kGuard) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) set(x, y, init);
    }
    uint8_t *sample(int x, int y) { return buf.data() + offset + size_t(y) * pitch + 2 * size_t(x); }
    const uint8_t *sample(int x, int y) const { return buf.data() + offset + size_t(y) * pitch + 2 * size_t(x); }
    uint16_t at(int x, int y) const {
        uint16_t v;
        memcpy(&v, sample(x, y), 2);
        return v;
    }
    void set(int x, int y, uint16_t v) { memcpy(sample(x, y), &v, 2); }
    ZImage img() {
        ZImage z{};
        z.fmt = QIM_FMT_U16;
        z.w = w;
        z.h = h;
        z.data[0] = sample(0, 0);
        z.stride[0] = pitch;
        return z;
    }
    // All samples, row by row.
    std::vector<uint16_t> samples() const {
        std::vector<uint16_t> v;
        v.reserve(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) v.push_back(at(x, y));
        return v;
    }
    bool guardsIntact() const {
        std::vector<bool> inRow(buf.size(), false);
        for (int y = 0; y < h; ++y)
            for (size_t b = 0; b < 2 * size_t(w); ++b) inRow[size_t(offset) + size_t(y) * pitch + b] = true;
        for (size_t i = 0; i < buf.size(); ++i)
            if (!inRow[i] && buf[i] != kGuard) return false;
        return true;
    }
};

}  // namespace ztest

#endif
