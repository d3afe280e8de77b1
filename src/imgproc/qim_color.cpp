// NV21 to and from planar RGB, and NV21 / NV12 to BGR888, on the shared
// fixed-point row-pair kernels.
#include "zentu/qim_color.h"

#include "qimBase/qim_color_420.h"

using qim::c420::BandRule;
using qim::c420::Chroma;
using qim::c420::Pack;
using qim::c420::RangeHeight;

namespace {

constexpr const char *kPath = "././../../src/imgproc/qim_color.cpp";

constexpr BandRule kNV21toRGB444{kPath, {5362, 5363, 5364}, QIM_FMT_NV21, QIM_FMT_RGB444, false,
                                 RangeHeight::Destination, false, false};
constexpr BandRule kRGB444toNV21{kPath, {5506, 5507, 5508}, QIM_FMT_RGB444, QIM_FMT_NV21, true,
                                 RangeHeight::Source, false, false};
constexpr BandRule kNV21toBGR888{kPath, {5902, 5903, 5904}, QIM_FMT_NV21, QIM_FMT_BGR888, false,
                                 RangeHeight::Destination, false, true};
constexpr BandRule kNV12toBGR888{kPath, {6014, 6015, 6016}, QIM_FMT_NV12, QIM_FMT_BGR888, false,
                                 RangeHeight::Destination, false, true};

}  // namespace

int32_t qimColorNV21toRGB444Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return qim::c420::decodeBand<Chroma::VU, Pack::Planar>(kNV21toRGB444, src, dst, start, end, 0);
}
int32_t qimColorNV21toRGB444(const ZImage *src, ZImage *dst) {
    if (!src || !dst) return QIM_ERR_PARAM;
    return qimColorNV21toRGB444Rows(src, dst, 0, src->h);
}

int32_t qimColorRGB444toNV21u8Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return qim::c420::encodeBand<Pack::Planar, Chroma::VU>(kRGB444toNV21, src, dst, start, end);
}
int32_t qimColorRGB444toNV21u8V1(const ZImage *src, ZImage *dst) {
    if (!src || !dst) return QIM_ERR_PARAM;
    return qimColorRGB444toNV21u8Rows(src, dst, 0, src->h);
}

int32_t qimColorNV21toBGR888u8RowsV1(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return qim::c420::decodeBand<Chroma::VU, Pack::BGR>(kNV21toBGR888, src, dst, start, end, 0);
}
int32_t qimColorNV21toBGR888u8V1(const ZImage *src, ZImage *dst) {
    if (!src || !dst) return QIM_ERR_PARAM;
    return qimColorNV21toBGR888u8RowsV1(src, dst, 0, src->h);
}

int32_t qimColorNV12toBGR888u8Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return qim::c420::decodeBand<Chroma::UV, Pack::BGR>(kNV12toBGR888, src, dst, start, end, 0);
}
int32_t qimColorNV12toBGR888u8(const ZImage *src, ZImage *dst) {
    if (!src || !dst) return QIM_ERR_PARAM;
    return qimColorNV12toBGR888u8Rows(src, dst, 0, src->h);
}
