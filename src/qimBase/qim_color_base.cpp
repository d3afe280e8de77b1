// Fixed-point 4:2:0 converters: NV21, NV12 and I420 to and from packed RGB.
#include "zentu/qim_color.h"

#include "imgproc/qim_image.h"
#include "qimBase/qim_color_420.h"
#include "qimBase/qim_log.h"

namespace qim {
namespace c420 {

namespace {

inline int32_t floorEven(int32_t v) { return v & ~1; }

}  // namespace

int32_t checkBand(const BandRule &rule, const ZImage *src, const ZImage *dst, int32_t start, int32_t end,
                  int32_t *s, int32_t *e) {
    if (rule.roundBeforeRange) {
        start = floorEven(start);
        end = floorEven(end);
    }
    const ZImage *rgb = rule.rgbIsSource ? src : dst;
    const ZImage *yuv = rule.rgbIsSource ? dst : src;
    if (rule.path) {
        int32_t st = qimImageCheck(rgb);
        if (st != QIM_OK) return logRet(rule.path, rule.line[0], st);
        st = qimImageCheck(yuv);
        if (st != QIM_OK) return logRet(rule.path, rule.line[1], st);
        const ZImage *hImg = rule.rangeHeight == RangeHeight::Source ? src : dst;
        st = qimCheckRowRange(hImg->h, start, end);
        if (st != QIM_OK) return logRet(rule.path, rule.line[2], st);
    } else {
        // The unlogged member still refuses, silently, records it could not
        // read safely and bands that leave the image.
        if (!src || !dst || qimImageCheck(src) != QIM_OK || qimImageCheck(dst) != QIM_OK ||
            qimCheckRowRange(src->h, start, end) != QIM_OK)
            return QIM_ERR_PARAM;
    }
    if (src->fmt != rule.srcFmt || dst->fmt != rule.dstFmt) return QIM_ERR_PARAM;
    if (src->w < 2 || src->h < 2 || dst->w < 2 || dst->h < 2) return QIM_ERR_PARAM;
    if (src->w != dst->w || src->h != dst->h) return QIM_ERR_PARAM;
    if ((yuv->w & 1) || (yuv->h & 1)) return QIM_ERR_PARAM;
    if (start < 0) return QIM_ERR_PARAM;
    const int32_t h = src->h;
    if (rule.emptyPairsOk && !(start < end && end <= h)) return QIM_ERR_PARAM;
    *s = floorEven(start);
    *e = floorEven(end);
    if (!rule.emptyPairsOk && !(*s < *e && *e <= h)) return QIM_ERR_PARAM;
    return QIM_OK;
}

}  // namespace c420
}  // namespace qim

using qim::c420::BandRule;
using qim::c420::Chroma;
using qim::c420::Pack;
using qim::c420::RangeHeight;

namespace {

constexpr const char *kPath = "././../../src/qimBase/qim_color_base.cpp";

// path, lines, source format, destination format, RGB side is the source,
// height of the row-range check, rounded before it, empty pair band is OK.
constexpr BandRule kNV21toRGB888{kPath, {249, 250, 251}, QIM_FMT_NV21, QIM_FMT_RGB888, false,
                                 RangeHeight::Source, false, true};
constexpr BandRule kNV21toRGBA{kPath, {354, 355, 356}, QIM_FMT_NV21, QIM_FMT_RGBA8888, false,
                               RangeHeight::Source, false, false};
constexpr BandRule kI420toRGBA{kPath, {463, 464, 465}, QIM_FMT_I420, QIM_FMT_RGBA8888, false,
                               RangeHeight::Source, false, false};
constexpr BandRule kRGB888toNV21{kPath, {576, 577, 578}, QIM_FMT_RGB888, QIM_FMT_NV21, true,
                                 RangeHeight::Destination, false, false};
constexpr BandRule kBGR888toNV21{kPath, {695, 696, 697}, QIM_FMT_BGR888, QIM_FMT_NV21, true,
                                 RangeHeight::Source, false, false};
constexpr BandRule kRGBAtoNV21{kPath, {821, 822, 823}, QIM_FMT_RGBA8888, QIM_FMT_NV21, true,
                               RangeHeight::Destination, false, false};
constexpr BandRule kNV12toRGB888{nullptr, {0, 0, 0}, QIM_FMT_NV12, QIM_FMT_RGB888, false,
                                 RangeHeight::Source, false, false};
constexpr BandRule kI420toRGB888{kPath, {1341, 1342, 1343}, QIM_FMT_I420, QIM_FMT_RGB888, false,
                                 RangeHeight::Destination, false, false};
constexpr BandRule kRGB888toI420{kPath, {1449, 1450, 1456}, QIM_FMT_RGB888, QIM_FMT_I420, true,
                                 RangeHeight::Source, true, false};

inline uint8_t alphaByte(int32_t alpha) { return static_cast<uint8_t>(alpha & 0xff); }

}  // namespace

int32_t qimColorNV21toRGB888u8V1Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return qim::c420::decodeBand<Chroma::VU, Pack::RGB>(kNV21toRGB888, src, dst, start, end, 0);
}
int32_t qimColorNV21toRGB888u8V1(const ZImage *src, ZImage *dst) {
    if (!src || !dst) return QIM_ERR_PARAM;
    return qimColorNV21toRGB888u8V1Rows(src, dst, 0, src->h);
}

int32_t qimColorNV21toRGBA8888u8V1Rows(const ZImage *src, ZImage *dst, int32_t alpha, int32_t start, int32_t end) {
    return qim::c420::decodeBand<Chroma::VU, Pack::RGBA>(kNV21toRGBA, src, dst, start, end, alphaByte(alpha));
}
int32_t qimColorNV21toRGBA8888u8V1(const ZImage *src, ZImage *dst, int32_t alpha) {
    if (!src || !dst) return QIM_ERR_PARAM;
    return qimColorNV21toRGBA8888u8V1Rows(src, dst, alpha, 0, src->h);
}

int32_t qimColorI420toRGBA8888u8V1Rows(const ZImage *src, ZImage *dst, int32_t alpha, int32_t start, int32_t end) {
    return qim::c420::decodeBand<Chroma::Planar, Pack::RGBA>(kI420toRGBA, src, dst, start, end, alphaByte(alpha));
}
int32_t qimColorI420toRGBA8888u8V1(const ZImage *src, ZImage *dst, int32_t alpha) {
    if (!src || !dst) return QIM_ERR_PARAM;
    return qimColorI420toRGBA8888u8V1Rows(src, dst, alpha, 0, src->h);
}

int32_t qimColorRGB888toNV21u8V1Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return qim::c420::encodeBand<Pack::RGB, Chroma::VU>(kRGB888toNV21, src, dst, start, end);
}
int32_t qimColorRGB888toNV21u8V1(const ZImage *src, ZImage *dst) {
    if (!src || !dst) return QIM_ERR_PARAM;
    return qimColorRGB888toNV21u8V1Rows(src, dst, 0, src->h);
}

int32_t qimColorBGR888toNV21u8V1Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return qim::c420::encodeBand<Pack::BGR, Chroma::VU>(kBGR888toNV21, src, dst, start, end);
}
int32_t qimColorBGR888toNV21u8V1(const ZImage *src, ZImage *dst) {
    if (!src || !dst) return QIM_ERR_PARAM;
    return qimColorBGR888toNV21u8V1Rows(src, dst, 0, src->h);
}

int32_t qimColorRGBA8888toNV21u8V1Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return qim::c420::encodeBand<Pack::RGBA, Chroma::VU>(kRGBAtoNV21, src, dst, start, end);
}
int32_t qimColorRGBA8888toNV21u8V1(const ZImage *src, ZImage *dst) {
    if (!src || !dst) return QIM_ERR_PARAM;
    return qimColorRGBA8888toNV21u8V1Rows(src, dst, 0, src->h);
}

int32_t qimColorNV12toRGB888u8Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return qim::c420::decodeBand<Chroma::UV, Pack::RGB>(kNV12toRGB888, src, dst, start, end, 0);
}
int32_t qimColorNV12toRGB888u8(const ZImage *src, ZImage *dst) {
    if (!src || !dst) return QIM_ERR_PARAM;
    return qimColorNV12toRGB888u8Rows(src, dst, 0, src->h);
}

int32_t qimColorI420toRGB888u8Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return qim::c420::decodeBand<Chroma::Planar, Pack::RGB>(kI420toRGB888, src, dst, start, end, 0);
}
int32_t qimColorI420toRGB888u8(const ZImage *src, ZImage *dst) {
    if (!src || !dst) return QIM_ERR_PARAM;
    return qimColorI420toRGB888u8Rows(src, dst, 0, src->h);
}

int32_t qimColorRGB888u8toI420V1Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return qim::c420::encodeBand<Pack::RGB, Chroma::Planar>(kRGB888toI420, src, dst, start, end);
}
int32_t qimColorRGB888u8toI420V1(const ZImage *src, ZImage *dst) {
    if (!src || !dst) return QIM_ERR_PARAM;
    return qimColorRGB888u8toI420V1Rows(src, dst, 0, dst->h);
}
