// Fixed-point converters: NV21, NV12 and I420 to and from packed RGB, and
// YUV444 and YUYV to and from packed RGB by single rows.
#include "zentu/qim_color.h"

#include "imgproc/qim_image.h"
#include "qimBase/qim_color_420.h"
#include "qimBase/qim_color_444.h"
#include "qimBase/qim_log.h"

namespace qim {
namespace c420 {

namespace {

// Clearing bit 0 rounds down for negative values too, in two's complement: 7 becomes 6, and -1
// becomes -2, so a negative start stays negative and is still refused later.
inline int32_t floorEven(int32_t v) { return v & ~1; }

}  // namespace

// Refuses a band in stages: records, row range, formats, sizes, then the band itself. The fields
// of src and dst are read only after qimImageCheck has accepted both, so that check has to stay
// first. *s and *e can already be written when the last test fails, so callers may use them only
// after QIM_OK, as runRows does.
int32_t checkBand(const BandRule &rule, const ZImage *src, const ZImage *dst, int32_t start, int32_t end,
                  int32_t *s, int32_t *e) {
    // Rounding here changes what the range check sees: on a 480-row image, an end of 481 is
    // already 480 when qimCheckRowRange gets it.
    if (rule.roundBeforeRange) {
        start = floorEven(start);
        end = floorEven(end);
    }
    // The rules name their sides by colour layout, not by direction, so the RGB image is checked
    // first for both encoders and decoders. If both images are bad, the RGB one decides the status
    // and the logged line.
    const ZImage *rgb = rule.rgbIsSource ? src : dst;
    const ZImage *yuv = rule.rgbIsSource ? dst : src;
    if (rule.path) {
        int32_t st = qimImageCheck(rgb);
        if (st != QIM_OK) return logRet(rule.path, rule.line[0], st);
        st = qimImageCheck(yuv);
        if (st != QIM_OK) return logRet(rule.path, rule.line[1], st);
        // The two heights are not yet known to be equal, so the choice matters. With a 480-row
        // source and a 240-row destination, the band 0..480 is measured against 480 under Source
        // and against 240 under Destination.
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
    // From here on every refusal is a plain QIM_ERR_PARAM without a log entry, even for rules that
    // have a path.
    if (src->fmt != rule.srcFmt || dst->fmt != rule.dstFmt) return QIM_ERR_PARAM;
    // Paired-row rules need two rows whatever their minHeight says; only single-row rules use that
    // field.
    const int32_t minH = rule.singleRows ? rule.minHeight : 2;
    if (src->w < 2 || src->h < minH || dst->w < 2 || dst->h < minH) return QIM_ERR_PARAM;
    if (src->w != dst->w || src->h != dst->h) return QIM_ERR_PARAM;
    if (rule.singleRows) {
        // A YUYV row holds whole pixel pairs only.
        if ((src->fmt == QIM_FMT_YUYV || dst->fmt == QIM_FMT_YUYV) && (src->w & 1)) return QIM_ERR_PARAM;
        // Single rows need no alignment, so the band is passed on unrounded: 3..4 converts exactly
        // row 3. An empty band is refused.
        if (start < 0 || start >= end || end > src->h) return QIM_ERR_PARAM;
        *s = start;
        *e = end;
        return QIM_OK;
    }
    // One chroma sample covers a 2x2 block, so both dimensions must be even. The sizes were found
    // equal above, so this holds for the RGB image as well.
    if ((yuv->w & 1) || (yuv->h & 1)) return QIM_ERR_PARAM;
    if (start < 0) return QIM_ERR_PARAM;
    const int32_t h = src->h;
    // Here the band is tested before rounding, so 2..3 passes, rounds to 2..2 and returns QIM_OK
    // with no rows to convert.
    if (rule.emptyPairsOk && !(start < end && end <= h)) return QIM_ERR_PARAM;
    *s = floorEven(start);
    *e = floorEven(end);
    // Here the rounded band is tested, so 2..3 is refused as empty. Both ends round the same way,
    // which lets neighbouring bands still meet: 0..5 and 5..10 become 0..4 and 4..10.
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

// A non-null path also selects the logged branch of checkBand. The line numbers in the rules are
// plain data handed to logRet and do not follow edits to this file.
constexpr const char *kPath = "././../../src/qimBase/qim_color_base.cpp";

// path, lines, source format, destination format, RGB side is the source,
// height of the row-range check, rounded before it, empty pair band is OK.
constexpr BandRule kNV21toRGB888{kPath, {249, 250, 251}, QIM_FMT_NV21, QIM_FMT_RGB888, false,
                                 RangeHeight::Source, false, true, false, 2};
// Unlike the RGB888 rule above, a band that rounds to nothing is an error here.
constexpr BandRule kNV21toRGBA{kPath, {354, 355, 356}, QIM_FMT_NV21, QIM_FMT_RGBA8888, false,
                               RangeHeight::Source, false, false, false, 2};
constexpr BandRule kI420toRGBA{kPath, {463, 464, 465}, QIM_FMT_I420, QIM_FMT_RGBA8888, false,
                               RangeHeight::Source, false, false, false, 2};
constexpr BandRule kRGB888toNV21{kPath, {576, 577, 578}, QIM_FMT_RGB888, QIM_FMT_NV21, true,
                                 RangeHeight::Destination, false, false, false, 2};
constexpr BandRule kBGR888toNV21{kPath, {695, 696, 697}, QIM_FMT_BGR888, QIM_FMT_NV21, true,
                                 RangeHeight::Source, false, false, false, 2};
constexpr BandRule kRGBAtoNV21{kPath, {821, 822, 823}, QIM_FMT_RGBA8888, QIM_FMT_NV21, true,
                               RangeHeight::Destination, false, false, false, 2};
// The null path selects the silent branch, where every failed check gives QIM_ERR_PARAM. That
// branch measures the band against the source height and reads neither the line numbers nor the
// RangeHeight value.
constexpr BandRule kNV12toRGB888{nullptr, {0, 0, 0}, QIM_FMT_NV12, QIM_FMT_RGB888, false,
                                 RangeHeight::Source, false, false, false, 2};
constexpr BandRule kI420toRGB888{kPath, {1341, 1342, 1343}, QIM_FMT_I420, QIM_FMT_RGB888, false,
                                 RangeHeight::Destination, false, false, false, 2};
// The only rule that rounds the band before the range check.
constexpr BandRule kRGB888toI420{kPath, {1449, 1450, 1456}, QIM_FMT_RGB888, QIM_FMT_I420, true,
                                 RangeHeight::Source, true, false, false, 2};

// Full-resolution members: single rows, the smallest height last.
constexpr BandRule kYUV444toBGR888{kPath, {940, 941, 942}, QIM_FMT_YUV444, QIM_FMT_BGR888, false,
                                   RangeHeight::Destination, false, false, true, 1};
// A one-row image is accepted when decoding YUV444, but the width must still be at least 2.
constexpr BandRule kYUV444toRGB888{kPath, {1009, 1010, 1011}, QIM_FMT_YUV444, QIM_FMT_RGB888, false,
                                   RangeHeight::Destination, false, false, true, 1};
// Encoding to YUV444 asks for two rows, although each row is converted on its own.
constexpr BandRule kBGR888toYUV444{kPath, {1080, 1081, 1082}, QIM_FMT_BGR888, QIM_FMT_YUV444, true,
                                   RangeHeight::Source, false, false, true, 2};
constexpr BandRule kRGB888toYUV444{kPath, {1169, 1170, 1171}, QIM_FMT_RGB888, QIM_FMT_YUV444, true,
                                   RangeHeight::Source, false, false, true, 2};
// checkBand adds an even-width test for YUYV, which decodeYuyvRow depends on.
constexpr BandRule kYUYVtoRGB888{kPath, {1572, 1573, 1574}, QIM_FMT_YUYV, QIM_FMT_RGB888, false,
                                 RangeHeight::Destination, false, false, true, 2};
constexpr BandRule kRGB888toYUYV{kPath, {1643, 1644, 1645}, QIM_FMT_RGB888, QIM_FMT_YUYV, true,
                                 RangeHeight::Source, false, false, true, 2};

// Keeps the low eight bits and does not clamp: 255 stays 255, 256 becomes 0 and -1 becomes 255.
inline uint8_t alphaByte(int32_t alpha) { return static_cast<uint8_t>(alpha & 0xff); }

}  // namespace

// The template arguments must agree with the formats in the rule: checkBand compares the images
// with the rule only, while the kernels follow the template arguments. The final 0 fills the alpha
// parameter, for which RGB888 has no byte.
int32_t qimColorNV21toRGB888u8V1Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return qim::c420::decodeBand<Chroma::VU, Pack::RGB>(kNV21toRGB888, src, dst, start, end, 0);
}
int32_t qimColorNV21toRGB888u8V1(const ZImage *src, ZImage *dst) {
    // The height is read on the next line, before checkBand can run, so null has to be refused
    // here, and without a log entry.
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

// NV21 has no place for alpha, so the fourth byte of each pixel does not reach the output.
int32_t qimColorRGBA8888toNV21u8V1Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return qim::c420::encodeBand<Pack::RGBA, Chroma::VU>(kRGBAtoNV21, src, dst, start, end);
}
int32_t qimColorRGBA8888toNV21u8V1(const ZImage *src, ZImage *dst) {
    if (!src || !dst) return QIM_ERR_PARAM;
    return qimColorRGBA8888toNV21u8V1Rows(src, dst, 0, src->h);
}

// Differs from the NV21 decoder in the order of the chroma bytes, chosen by Chroma::UV, and in its
// unlogged rule.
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
    // The band comes from the destination height while the rule checks it against the source, so
    // images of unequal height can already fail at the range check.
    return qimColorRGB888u8toI420V1Rows(src, dst, 0, dst->h);
}

int32_t qimColorYUV444toBGR888u8Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return qim::c444::decodeBand<Pack::BGR>(kYUV444toBGR888, src, dst, start, end);
}
int32_t qimColorYUV444toBGR888u8(const ZImage *src, ZImage *dst) {
    if (!src || !dst) return QIM_ERR_PARAM;
    // Band and range check both use the destination height here, so unequal heights are caught by
    // the size comparison instead.
    return qimColorYUV444toBGR888u8Rows(src, dst, 0, dst->h);
}

// Neutral chroma leaves the luma unchanged: with U = V = 128 each decode term is 32, and floor((64
// Y + 32) / 64) is Y for all three channels.
int32_t qimColorYUV444toRGB888u8Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return qim::c444::decodeBand<Pack::RGB>(kYUV444toRGB888, src, dst, start, end);
}
int32_t qimColorYUV444toRGB888u8(const ZImage *src, ZImage *dst) {
    if (!src || !dst) return QIM_ERR_PARAM;
    return qimColorYUV444toRGB888u8Rows(src, dst, 0, dst->h);
}

int32_t qimColorBGR888u8toYUV444Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return qim::c444::encodeBand<Pack::BGR, true>(kBGR888toYUV444, src, dst, start, end);
}
int32_t qimColorBGR888u8toYUV444(const ZImage *src, ZImage *dst) {
    if (!src || !dst) return QIM_ERR_PARAM;
    return qimColorBGR888u8toYUV444Rows(src, dst, 0, src->h);
}

// White (255, 255, 255) becomes Y 255, Cb 128, Cr 128; for luma the floored terms are 4879 + 9579
// + 1860, and adding 32 and shifting by 6 gives 255.
int32_t qimColorRGB888u8toYUV444Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return qim::c444::encodeBand<Pack::RGB, true>(kRGB888toYUV444, src, dst, start, end);
}
int32_t qimColorRGB888u8toYUV444(const ZImage *src, ZImage *dst) {
    if (!src || !dst) return QIM_ERR_PARAM;
    return qimColorRGB888u8toYUV444Rows(src, dst, 0, src->h);
}

int32_t qimColorYUYVtoRGB888u8Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    // The lambda runs only after checkBand has accepted the images, so it can use src->w and the
    // row pointers directly. The even width matters because the scalar tail writes two pixels per
    // step: at w = 18 the vector loop does 16 and the tail writes 16 and 17.
    return qim::c444::runRows(kYUYVtoRGB888, src, dst, start, end, [&](int32_t r) {
        qim::c444::decodeYuyvRow(qim::c420::rowPtr(src, 0, r), const_cast<uint8_t *>(qim::c420::rowPtr(dst, 0, r)),
                                 src->w);
    });
}
int32_t qimColorYUYVtoRGB888u8(const ZImage *src, ZImage *dst) {
    if (!src || !dst) return QIM_ERR_PARAM;
    return qimColorYUYVtoRGB888u8Rows(src, dst, 0, dst->h);
}

int32_t qimColorRGB888u8toYUYVRows(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    // An odd width would leave the last pixel unwritten, since the kernel handles whole pairs
    // only; checkBand refuses it first. Each pair keeps both lumas but takes its chroma from the
    // second pixel, so the first pixel's colour is lost.
    return qim::c444::runRows(kRGB888toYUYV, src, dst, start, end, [&](int32_t r) {
        qim::c444::encodeYuyvRow(qim::c420::rowPtr(src, 0, r), const_cast<uint8_t *>(qim::c420::rowPtr(dst, 0, r)),
                                 src->w);
    });
}
int32_t qimColorRGB888u8toYUYV(const ZImage *src, ZImage *dst) {
    if (!src || !dst) return QIM_ERR_PARAM;
    return qimColorRGB888u8toYUYVRows(src, dst, 0, dst->h);
}
