#include "qim_image.h"

namespace qim {

namespace {

constexpr FormatInfo kNone{1, 2, Layout::None, Layout::None, Layout::None, 0, 0, 0, 1};

constexpr FormatInfo single(int32_t e, int8_t sample, bool create, int8_t planes = 0, int8_t channels = 0,
                            int8_t bytes = 0) {
    return FormatInfo{e, 2, Layout::Single, create ? Layout::Single : Layout::None, Layout::Single,
                      planes, channels, bytes, sample};
}

// Both planes hold samples of e bytes (luma, and chroma pairs of them).
constexpr FormatInfo semi420(int32_t e, bool create) {
    return FormatInfo{e, 3, Layout::Semi420, create ? Layout::Semi420 : Layout::None, Layout::Semi420, 0, 0, 0,
                      static_cast<int8_t>(e)};
}

constexpr FormatInfo kPlanar420{1, 3, Layout::Planar420, Layout::Planar420, Layout::Planar420, 0, 0, 0, 1};

constexpr FormatInfo fullPlanar(int8_t copyPlanes) {
    return FormatInfo{1, 6, Layout::FullPlanar, Layout::FullPlanar, Layout::FullPlanar, copyPlanes,
                      static_cast<int8_t>(copyPlanes ? 1 : 0), static_cast<int8_t>(copyPlanes ? 1 : 0), 1};
}

}  // namespace

const FormatInfo &formatInfo(uint32_t fmt) {
    static const FormatInfo kBgrRgb = single(3, 1, true, 1, 3, 1);
    static const FormatInfo kFour = single(4, 1, true);
    static const FormatInfo kGray = single(1, 1, true, 1, 1, 1);
    static const FormatInfo kSemi16 = semi420(2, true);
    static const FormatInfo kNv12 = semi420(1, true);
    static const FormatInfo kNv21{1, 3, Layout::Semi420, Layout::Semi420, Layout::Semi420, 2, 1, 1, 1};
    static const FormatInfo kYuv444 = fullPlanar(3);
    static const FormatInfo kHsvPlanes = fullPlanar(0);
    static const FormatInfo kS32 = single(4, 4, true, 1, 1, 4);
    static const FormatInfo kS16 = single(2, 2, true, 1, 1, 2);
    static const FormatInfo kEight = single(8, 8, true, 1, 1, 8);
    static const FormatInfo kHsv888 = single(3, 1, true, 1, 3, 1);
    // 8 and 12 bytes a pixel of channels nothing reads: no alignment rule.
    static const FormatInfo kV1Eight = single(8, 1, false);
    static const FormatInfo kU64 = single(8, 8, false);
    static const FormatInfo kF37{4, 6, Layout::None, Layout::None, Layout::None, 0, 0, 0, 1};
    static const FormatInfo kS32C3 = single(12, 4, false);
    static const FormatInfo kS32C4 = single(16, 4, false);
    static const FormatInfo kSemi32 = semi420(4, false);
    static const FormatInfo kUv = single(2, 1, false, 1, 2, 1);
    static const FormatInfo kUv16 = single(4, 2, false);
    static const FormatInfo kYuyv = single(2, 1, true);
    static const FormatInfo kTwelve = single(12, 1, false);
    static const FormatInfo kHalfChroma{1, 2, Layout::None, Layout::HalfChroma, Layout::None, 0, 0, 0, 1};
    static const FormatInfo kFour16 = single(8, 2, true, 1, 4, 2);
    // Not tested by the check; the resizers that read the three 16-bit
    // channels test the sample size themselves.
    static const FormatInfo kThree16{6, 2, Layout::None, Layout::None, Layout::Single, 0, 0, 0, 2};
    static const FormatInfo kSemi16V1 = semi420(2, false);
    static const FormatInfo kTwoV1{2, 2, Layout::None, Layout::None, Layout::Single, 0, 0, 0, 1};
    static const FormatInfo kFour16NoCopy = single(8, 2, true);

    switch (fmt) {
    case 1: case 2: return kBgrRgb;
    case 4: case 6: case 7: return kFour;
    case 8: case 20: return kPlanar420;
    case 9: return kGray;
    case 10: case 11: return kSemi16;
    case 17: return kNv12;
    case 18: return kNv21;
    case 19: case 35: return kYuv444;
    case 34: return kHsvPlanes;
    case 21: case 23: case 25: return kS32;
    case 22: case 24: return kS16;
    case 26: return kEight;
    case 33: return kHsv888;
    case 36: case 42: return kV1Eight;
    case 47: return kU64;
    case 37: return kF37;
    case 38: return kS32C3;
    case 39: return kS32C4;
    case 40: return kSemi32;
    case 41: return kUv;
    case 43: return kUv16;
    case 44: return kYuyv;
    case 45: return kTwelve;
    case 50: case 51: return kHalfChroma;
    case 52: case 53: return kFour16;
    case 54: case 55: return kThree16;
    case 8193: case 8194: return kSemi16V1;
    case 12289: return kTwoV1;
    case 16387: return kFour16NoCopy;
    default: return kNone;
    }
}

}  // namespace qim

int32_t qimImageGetSize(int32_t w, int32_t h, uint32_t fmt, int32_t padX, int32_t padY,
                        int32_t *alignedW, int32_t *paddedH, int32_t *elem, float *factor) {
    const qim::FormatInfo &info = qim::formatInfo(fmt);
    // Computed in 64 bits: a huge border must not wrap into a small size.
    int64_t aw = w;
    if (padX != 0) aw = ((static_cast<int64_t>(w) + 2 * static_cast<int64_t>(padX)) + 7) / 8 * 8;
    int64_t ph = static_cast<int64_t>(h) + 2 * static_cast<int64_t>(padY);
    auto clamp32 = [](int64_t v) {
        return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v));
    };
    if (alignedW) *alignedW = clamp32(aw);
    if (paddedH) *paddedH = clamp32(ph);
    if (elem) *elem = info.elem;
    if (factor) *factor = static_cast<float>(info.factorX2) / 2.0f;

    // Extents below one pixel make no image (two negative extents must not
    // multiply into a positive size).
    if (w < 1 || h < 1 || aw < 1 || ph < 1) return 0;
    if (info.factorX2 == 3 && ((w & 1) || (h & 1))) return 0;
    if (aw > INT32_MAX || ph > INT32_MAX) return 0;
    // Both extents are at most 2^31 and elem * factor at most 16, so the
    // product stays below 2^66 only in theory: check before multiplying.
    const int64_t row = aw * info.elem;
    if (row > INT32_MAX) return 0;
    const int64_t plane = row * ph;  // < 2^62
    if (plane > INT32_MAX) return 0;
    const int64_t size = plane * info.factorX2 / 2;
    return size > INT32_MAX ? 0 : static_cast<int32_t>(size);
}

int32_t qimImageCheckLayout(const ZImage *img) {
    if (!img) return QIM_ERR_PARAM;
    if (img->w > QIM_MAX_DIM || img->h > QIM_MAX_DIM || img->w < 1 || img->h < 1) return QIM_ERR_PARAM;
    const qim::FormatInfo &info = qim::formatInfo(img->fmt);
    const int64_t row = static_cast<int64_t>(img->w) * info.elem;
    const bool even = !(img->w & 1) && !(img->h & 1);
    switch (info.check) {
    case qim::Layout::Single:
        if (img->stride[0] < row || !img->data[0]) return QIM_ERR_PARAM;
        break;
    case qim::Layout::Semi420:
        if (img->stride[0] < row || img->stride[1] < row || !img->data[0] || !even || !img->data[1])
            return QIM_ERR_PARAM;
        break;
    case qim::Layout::Planar420:
        if (img->stride[0] < row || img->stride[1] < row / 2 || img->stride[2] < row / 2 ||
            !img->data[0] || !img->data[1] || !even || !img->data[2])
            return QIM_ERR_PARAM;
        break;
    case qim::Layout::FullPlanar:
        if (img->stride[0] < img->w || img->stride[1] < img->w || img->stride[2] < img->w ||
            !img->data[0] || !img->data[1] || !img->data[2])
            return QIM_ERR_PARAM;
        break;
    default:
        break;
    }
    return QIM_OK;
}

int32_t qimImageCheck(const ZImage *img) {
    const int32_t r = qimImageCheckLayout(img);
    if (r != QIM_OK) return r;
    // Samples wider than a byte are read in place: every plane the layout
    // tests starts and steps on whole samples.
    const qim::FormatInfo &info = qim::formatInfo(img->fmt);
    int planes = 0;
    if (info.check == qim::Layout::Single) planes = 1;
    if (info.check == qim::Layout::Semi420) planes = 2;
    for (int p = 0; p < planes; ++p)
        if (!qim::planeAligned(*img, p, info.sample)) return QIM_ERR_PARAM;
    return QIM_OK;
}

int32_t qimCheckRowRange(int32_t h, int32_t start, int32_t end) {
    if (end > h || start < 0 || end < 0 || end > QIM_MAX_DIM || end <= start) return QIM_ERR_PARAM;
    return QIM_OK;
}
