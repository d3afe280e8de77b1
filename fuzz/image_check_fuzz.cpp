// The image record validators on fuzzed records: every answer of
// qimImageCheck, qimImageGetSize and qimCheckRowRange must equal the one
// worked out here from the format table's rules (sizes, pitches, planes,
// parity, and the sample alignment of planes of multi-byte samples), and
// the validators never change a record.
#include <cmath>

#include "fuzz_support.h"
#include "imgproc/qim_image.h"

namespace {

enum class Group { None, Single, Semi420, Planar420, FullPlanar };

struct Rule {
    int32_t elem;
    int32_t factorX2;  // the plane factor times two
    Group check;
    int32_t sample;    // bytes of one channel sample read in place (1: no rule)
};

// The table of format codes, written out by code.
Rule ruleOf(uint32_t fmt) {
    switch (fmt) {
    case 1: case 2: case 33: return {3, 2, Group::Single, 1};
    case 4: case 6: case 7: return {4, 2, Group::Single, 1};
    case 21: case 23: case 25: return {4, 2, Group::Single, 4};
    case 8: case 20: return {1, 3, Group::Planar420, 1};
    case 9: return {1, 2, Group::Single, 1};
    case 10: case 11: case 8193: case 8194: return {2, 3, Group::Semi420, 2};
    case 17: case 18: return {1, 3, Group::Semi420, 1};
    case 19: case 34: case 35: return {1, 6, Group::FullPlanar, 1};
    case 22: case 24: return {2, 2, Group::Single, 2};
    case 41: case 44: return {2, 2, Group::Single, 1};
    case 26: case 47: return {8, 2, Group::Single, 8};
    case 36: case 42: return {8, 2, Group::Single, 1};
    case 52: case 53: case 16387: return {8, 2, Group::Single, 2};
    case 37: return {4, 6, Group::None, 1};
    case 38: return {12, 2, Group::Single, 4};
    case 45: return {12, 2, Group::Single, 1};
    case 39: return {16, 2, Group::Single, 4};
    case 40: return {4, 3, Group::Semi420, 4};
    case 43: return {4, 2, Group::Single, 2};
    case 54: case 55: return {6, 2, Group::None, 2};
    case 12289: return {2, 2, Group::None, 1};
    default: return {1, 2, Group::None, 1};
    }
}

// A plane whose samples are wider than a byte starts and steps on them.
bool onSamples(const uint8_t *data, int32_t stride, int32_t sample) {
    return sample <= 1 || (reinterpret_cast<uintptr_t>(data) % static_cast<uint32_t>(sample) == 0 && stride % sample == 0);
}

int32_t refCheck(const ZImage &img) {
    if (img.w > 32760 || img.h > 32760 || img.w < 1 || img.h < 1) return QIM_ERR_PARAM;
    const Rule r = ruleOf(img.fmt);
    const int64_t row = static_cast<int64_t>(img.w) * r.elem;
    const bool even = img.w % 2 == 0 && img.h % 2 == 0;
    bool ok = true;
    switch (r.check) {
    case Group::Single:
        ok = img.stride[0] >= row && img.data[0] && onSamples(img.data[0], img.stride[0], r.sample);
        break;
    case Group::Semi420:
        ok = img.stride[0] >= row && img.stride[1] >= row && img.data[0] && even && img.data[1] &&
             onSamples(img.data[0], img.stride[0], r.sample) && onSamples(img.data[1], img.stride[1], r.sample);
        break;
    case Group::Planar420:
        ok = img.stride[0] >= row && img.stride[1] >= row / 2 && img.stride[2] >= row / 2 && img.data[0] &&
             img.data[1] && even && img.data[2];
        break;
    case Group::FullPlanar:
        ok = img.stride[0] >= img.w && img.stride[1] >= img.w && img.stride[2] >= img.w && img.data[0] &&
             img.data[1] && img.data[2];
        break;
    case Group::None: break;
    }
    return ok ? QIM_OK : QIM_ERR_PARAM;
}

int32_t refRowRange(int32_t h, int32_t start, int32_t end) {
    const bool ok = start >= 0 && start < end && end <= h && end <= 32760;
    return ok ? QIM_OK : QIM_ERR_PARAM;
}

// Rounds up to a multiple of 8 (toward +infinity, also below zero).
int64_t roundUp8(int64_t v) { return v >= 0 ? (v + 7) / 8 * 8 : -((-v) / 8 * 8); }

struct Size {
    int64_t alignedW, paddedH;  // before they are written as int32
    int32_t size;
};

Size refSize(int32_t w, int32_t h, uint32_t fmt, int32_t padX, int32_t padY) {
    const Rule r = ruleOf(fmt);
    Size s;
    s.alignedW = padX == 0 ? w : roundUp8(static_cast<int64_t>(w) + 2 * static_cast<int64_t>(padX));
    s.paddedH = static_cast<int64_t>(h) + 2 * static_cast<int64_t>(padY);
    s.size = 0;
    // No pixel, no image: never a size from two negative extents.
    if (w < 1 || h < 1 || s.alignedW < 1 || s.paddedH < 1) return s;
    if (r.factorX2 == 3 && (w % 2 != 0 || h % 2 != 0)) return s;
    // The product fits easily in 128 bits; long double would round, so the
    // factor is applied to an exact integer product checked step by step.
    const unsigned __int128 bytes = static_cast<unsigned __int128>(s.alignedW) *
                                    static_cast<unsigned __int128>(s.paddedH) * r.elem * r.factorX2 / 2;
    if (bytes <= INT32_MAX) s.size = static_cast<int32_t>(bytes);
    return s;
}

const int32_t kDims[] = {0, 1, 2, 3, 4, 7, 8, 31, 32, 640, 641, 32759, 32760, 32761, 65535, -1, -2, INT32_MIN,
                         INT32_MAX, 16384, 46341, 23170};
const uint32_t kFormats[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 17, 18, 19, 20, 21, 22,
                             23, 24, 25, 26, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 47, 50,
                             51, 52, 53, 54, 55, 8193, 8194, 12289, 16387, 0xFFFFFFFFu, 0x80000012u};

int32_t fuzzDim(zfuzz::ByteReader &in) {
    switch (in.below(4)) {
    case 0: return in.pick(kDims);
    case 1: return in.range(1, 64);
    case 2: return in.range(-70000, 70000);
    default: return in.i32();
    }
}

int32_t fuzzStride(zfuzz::ByteReader &in, int32_t w, int32_t elem) {
    const int64_t row = static_cast<int64_t>(w) * elem;
    switch (in.below(6)) {
    case 0: return static_cast<int32_t>(row);
    case 1: return static_cast<int32_t>(row - 1);
    case 2: return static_cast<int32_t>(row / 2 - in.below(2));
    case 3: return in.pick(kDims);
    case 4: return static_cast<int32_t>(row + in.below(64));
    default: return in.i32();
    }
}

// Seeds: a record of every listed format, 10 x 8 pixels, planes present,
// exact pitches, no border, the whole band.
std::vector<std::vector<uint8_t>> seeds() {
    std::vector<std::vector<uint8_t>> out;
    const uint32_t n = sizeof kFormats / sizeof kFormats[0];
    for (uint32_t f = 0; f < n; ++f) {
        zfuzz::ByteWriter w;
        w.u8(1);  // a listed format
        w.below(n, f);
        w.u8(1);  // w: 1 + 9
        w.u8(9);
        w.u8(1);  // h: 1 + 7
        w.u8(7);
        w.u8(0);  // every plane present
        for (int p = 0; p < 4; ++p) w.u8(0);  // exact pitches
        out.push_back(w.data());
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zfuzz::begin(seeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    zfuzz::ByteReader in(data, size);
    // Plane pointers point into a block of 16 bytes, at offsets that put
    // them on or off the samples' alignment; the validators read nothing.
    static uint8_t *const kBlock = new uint8_t[16];

    ZImage img{};
    img.fmt = in.flag() ? in.pick(kFormats) : in.u32();
    img.w = fuzzDim(in);
    img.h = fuzzDim(in);
    const int32_t elem = ruleOf(img.fmt).elem;
    const uint8_t present = in.u8();
    for (int p = 0; p < 4; ++p) {
        img.stride[p] = fuzzStride(in, img.w, elem);
        img.data[p] = (present >> p) & 1 ? nullptr : kBlock + (in.below(8) == 7 ? in.below(8) : 0);
    }
    const ZImage copy = img;
    const int32_t got = qimImageCheck(&img);
    FUZZ_CHECK(memcmp(&copy, &img, sizeof img) == 0, "qimImageCheck changed the record");
    FUZZ_CHECK(got == refCheck(img), "qimImageCheck(fmt %u, %d x %d, strides %d %d %d, planes %d%d%d) = %d, not %d",
               img.fmt, img.w, img.h, img.stride[0], img.stride[1], img.stride[2], img.data[0] != nullptr,
               img.data[1] != nullptr, img.data[2] != nullptr, got, refCheck(img));
    FUZZ_CHECK(qimImageCheck(nullptr) == QIM_ERR_PARAM, "a null record passed");

    const int32_t padX = in.flag() ? 0 : in.flag() ? in.range(-4, 64) : in.i32();
    const int32_t padY = in.flag() ? 0 : in.flag() ? in.range(-4, 64) : in.i32();
    int32_t alignedW = -7, paddedH = -7, elemOut = -7;
    float factor = -7.0f;
    const int32_t sz = qimImageGetSize(img.w, img.h, img.fmt, padX, padY, &alignedW, &paddedH, &elemOut, &factor);
    const Size want = refSize(img.w, img.h, img.fmt, padX, padY);
    FUZZ_CHECK(sz == want.size, "qimImageGetSize(%d, %d, %u, %d, %d) = %d, not %d", img.w, img.h, img.fmt, padX,
               padY, sz, want.size);
    FUZZ_CHECK(elemOut == elem && factor * 2.0f == static_cast<float>(ruleOf(img.fmt).factorX2),
               "element size %d and factor %g of format %u", elemOut, static_cast<double>(factor), img.fmt);
    // The extents are written whenever they can be represented (a negative
    // padded width has no meaning and is not compared).
    if (want.alignedW >= 0 && want.alignedW <= INT32_MAX)
        FUZZ_CHECK(alignedW == want.alignedW, "aligned width %d, not %lld (w %d, padX %d)", alignedW,
                   static_cast<long long>(want.alignedW), img.w, padX);
    if (want.paddedH >= INT32_MIN && want.paddedH <= INT32_MAX)
        FUZZ_CHECK(paddedH == want.paddedH, "padded height %d, not %lld", paddedH,
                   static_cast<long long>(want.paddedH));
    // A size the constructors lay out must hold every plane the check reads.
    if (sz > 0 && padX == 0 && padY == 0) {
        const int64_t planeBytes = static_cast<int64_t>(img.w) * elem * img.h;
        FUZZ_CHECK(sz >= planeBytes, "size %d below the first plane's %lld bytes", sz,
                   static_cast<long long>(planeBytes));
    }

    const int32_t start = fuzzDim(in), end = fuzzDim(in);
    const int32_t rr = qimCheckRowRange(img.h, start, end);
    FUZZ_CHECK(rr == refRowRange(img.h, start, end), "qimCheckRowRange(%d, %d, %d) = %d", img.h, start, end, rr);
    return 0;
}
