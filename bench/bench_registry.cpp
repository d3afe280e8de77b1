#include "bench_registry.h"

#include <stdexcept>

namespace bench {

std::vector<Kernel> &registry() {
    static std::vector<Kernel> kernels;
    return kernels;
}

std::vector<WorkNote> &workNotes() {
    static std::vector<WorkNote> notes;
    return notes;
}

std::string workOf(const std::string &name) {
    for (const auto &k : registry())
        if (k.name == name && !k.work.empty()) return k.work;
    for (const auto &n : workNotes())
        if (n.name == name) return n.work;
    return "";
}

void fillRandom(uint8_t *p, size_t n, uint64_t seed) {
    uint64_t s = seed * 0x9E3779B97F4A7C15ull + 1;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // xorshift64*
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        const uint64_t v = s * 0x2545F4914F6CDD1Dull;
        for (int k = 0; k < 8; ++k) p[i + k] = static_cast<uint8_t>(v >> (8 * k));
    }
    for (; i < n; ++i) p[i] = static_cast<uint8_t>(i * 131 + seed);
}

namespace {

struct PlaneShape {
    int planes;
    size_t rowBytes[4];
    int rows[4];
};

PlaneShape shapeOf(uint32_t fmt, int w, int h) {
    const size_t uw = static_cast<size_t>(w);
    switch (fmt) {
    case QIM_FMT_GRAY: return {1, {uw}, {h}};
    case QIM_FMT_BGR888: case QIM_FMT_RGB888: case QIM_FMT_HSV888: return {1, {3 * uw}, {h}};
    case QIM_FMT_RGBA8888: return {1, {4 * uw}, {h}};
    case QIM_FMT_U16: case QIM_FMT_S16: return {1, {2 * uw}, {h}};
    case QIM_FMT_F32: case QIM_FMT_S32: case QIM_FMT_U32: return {1, {4 * uw}, {h}};
    case QIM_FMT_NV12: case QIM_FMT_NV21: return {2, {uw, uw}, {h, h / 2}};
    case QIM_FMT_I420: case QIM_FMT_YV12: return {3, {uw, uw / 2, uw / 2}, {h, h / 2, h / 2}};
    case QIM_FMT_YUV444: case QIM_FMT_RGB444: case QIM_FMT_HSV: return {3, {uw, uw, uw}, {h, h, h}};
    default: throw std::invalid_argument("bench::Image: format not laid out");
    }
}

}  // namespace

Image::Image(uint32_t fmt, int w, int h, uint64_t seed) {
    const PlaneShape s = shapeOf(fmt, w, h);
    size_t total = 0;
    for (int p = 0; p < s.planes; ++p) total += planeBytes[p] = s.rowBytes[p] * s.rows[p];
    buf.assign(total, 0);
    if (seed) fillRandom(buf.data(), buf.size(), seed);
    img.fmt = fmt;
    img.w = w;
    img.h = h;
    size_t off = 0;
    for (int p = 0; p < s.planes; ++p) {
        img.data[p] = buf.data() + off;
        img.stride[p] = static_cast<int32_t>(s.rowBytes[p]);
        off += planeBytes[p];
    }
}

}  // namespace bench
