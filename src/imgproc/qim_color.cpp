// NV21 to and from planar RGB, and NV21 / NV12 to BGR888, on the shared
// fixed-point row-pair kernels; planar RGB to gray and to and from YUV444 by
// single rows; NV21 and YV12 repacking.
#include "zentu/qim_color.h"

#include <string.h>

#include "imgproc/qim_image.h"
#include "qimBase/qim_color_420.h"
#include "qimBase/qim_color_444.h"
#include "qimBase/qim_log.h"

using qim::c420::BandRule;
using qim::c420::Chroma;
using qim::c420::Pack;
using qim::c420::RangeHeight;

namespace {

// Converts between YUV and RGB, and repacks chroma, in two ways. The conversions go through a rows
// call that hands a constant rule and compile-time layout choices to a shared band template; the
// whole-image call beside it rejects null pointers, then runs the rows call from row 0 to an
// image's height. The two repackers use no band: they check both images, copy luma, then split or
// merge one chroma row at a time. The rules are constants, so calls share no changing state here.
constexpr const char *kPath = "././../../src/imgproc/qim_color.cpp";

// The flag after the two formats is false in the rules given to decodeBand and true in those given
// to encodeBand. The range height follows the same split: destination for decoding, source for
// encoding.
constexpr BandRule kNV21toRGB444{kPath, {5362, 5363, 5364}, QIM_FMT_NV21, QIM_FMT_RGB444, false,
                                 RangeHeight::Destination, false, false, false, 2};
constexpr BandRule kRGB444toNV21{kPath, {5506, 5507, 5508}, QIM_FMT_RGB444, QIM_FMT_NV21, true,
                                 RangeHeight::Source, false, false, false, 2};
constexpr BandRule kNV21toBGR888{kPath, {5902, 5903, 5904}, QIM_FMT_NV21, QIM_FMT_BGR888, false,
                                 RangeHeight::Destination, false, true, false, 2};
constexpr BandRule kNV12toBGR888{kPath, {6014, 6015, 6016}, QIM_FMT_NV12, QIM_FMT_BGR888, false,
                                 RangeHeight::Destination, false, true, false, 2};

// This rule and the next two go to the c444 templates, and they alone set the last flag before the
// 2.
constexpr BandRule kRGB444toGray{kPath, {5642, 5643, 5644}, QIM_FMT_RGB444, QIM_FMT_GRAY, true,
                                 RangeHeight::Source, false, false, true, 2};
constexpr BandRule kRGB444toI444{kPath, {5733, 5734, 5735}, QIM_FMT_RGB444, QIM_FMT_YUV444, true,
                                 RangeHeight::Source, false, false, true, 2};
constexpr BandRule kYUV444toRGB444{kPath, {5821, 5822, 5823}, QIM_FMT_YUV444, QIM_FMT_RGB444, false,
                                   RangeHeight::Destination, false, false, true, 2};

// Checks shared by the two repackers: the YV12 image first, then the NV21
// one, then sizes, and the formats last.
int32_t checkRepack(const ZImage *yv12, const ZImage *nv21, int line) {
    // Both images are checked before their sizes are compared. The log gets line for the YV12
    // image and line + 1 for the NV21 one, so 5079 and 5080 tell which failed.
    int32_t st = qimImageCheck(yv12);
    if (st != QIM_OK) return qim::logRet(kPath, line, st);
    st = qimImageCheck(nv21);
    if (st != QIM_OK) return qim::logRet(kPath, line + 1, st);
    // Below 2 in either direction, the halved chroma size would be 0. Size errors return without a
    // log entry, and they win over a wrong format.
    if (yv12->w < 2 || yv12->h < 2 || nv21->w < 2 || nv21->h < 2) return QIM_ERR_PARAM;
    if (yv12->w != nv21->w || yv12->h != nv21->h) return QIM_ERR_PARAM;
    if (yv12->fmt != QIM_FMT_YV12 || nv21->fmt != QIM_FMT_NV21) return QIM_ERR_MISMATCH;
    return QIM_OK;
}

void copyLuma(const ZImage *src, ZImage *dst) {
    // Rows are copied singly because the strides may differ; only w bytes move, so row padding in
    // dst stays as it was. The cast comes before the multiplication so that the offset is computed
    // in ptrdiff_t, not int32_t.
    for (int32_t r = 0; r < src->h; ++r)
        memcpy(dst->data[0] + static_cast<ptrdiff_t>(dst->stride[0]) * r,
               src->data[0] + static_cast<ptrdiff_t>(src->stride[0]) * r, static_cast<size_t>(src->w));
}

// NV21 chroma row (V U pairs) -> YV12 V and U rows, n samples each.
void splitChromaRow(const uint8_t *vu, uint8_t *v, uint8_t *u, int32_t n) {
    // k counts V U pairs, so the packed side advances 2 * k bytes. With n = 27 the loops take 16,
    // then 8, then 3 pairs, and nothing beyond 2 * n packed bytes is read.
    int32_t k = 0;
    for (; k + 16 <= n; k += 16) {
        const uint8x16x2_t p = vld2q_u8(vu + 2 * k);
        vst1q_u8(v + k, p.val[0]);
        vst1q_u8(u + k, p.val[1]);
    }
    for (; k + 8 <= n; k += 8) {
        const uint8x8x2_t p = vld2_u8(vu + 2 * k);
        vst1_u8(v + k, p.val[0]);
        vst1_u8(u + k, p.val[1]);
    }
    for (; k < n; ++k) {
        v[k] = vu[2 * k];
        u[k] = vu[2 * k + 1];
    }
}

// YV12 V and U rows -> NV21 chroma row.
void mergeChromaRow(const uint8_t *v, const uint8_t *u, uint8_t *vu, int32_t n) {
    int32_t k = 0;
    for (; k + 16 <= n; k += 16) {
        // The V lanes must come first: vst2q_u8 writes val[0] to the even bytes and val[1] to the
        // odd ones. Swapped, the row would be in NV12 order.
        const uint8x16x2_t p = {{vld1q_u8(v + k), vld1q_u8(u + k)}};
        vst2q_u8(vu + 2 * k, p);
    }
    for (; k + 8 <= n; k += 8) {
        const uint8x8x2_t p = {{vld1_u8(v + k), vld1_u8(u + k)}};
        vst2_u8(vu + 2 * k, p);
    }
    for (; k < n; ++k) {
        vu[2 * k] = v[k];
        vu[2 * k + 1] = u[k];
    }
}

}  // namespace

int32_t qimColorNV21toRGB444Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    // The template arguments fix the byte layout while the rule names the formats, so the two must
    // be changed together.
    return qim::c420::decodeBand<Chroma::VU, Pack::Planar>(kNV21toRGB444, src, dst, start, end, 0);
}
int32_t qimColorNV21toRGB444(const ZImage *src, ZImage *dst) {
    // The null test has to come first because src->h is read to form the end row.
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
    // Chroma::UV and the rule are all that differ from the NV21 variant.
    return qim::c420::decodeBand<Chroma::UV, Pack::BGR>(kNV12toBGR888, src, dst, start, end, 0);
}
int32_t qimColorNV12toBGR888u8(const ZImage *src, ZImage *dst) {
    if (!src || !dst) return QIM_ERR_PARAM;
    return qimColorNV12toBGR888u8Rows(src, dst, 0, src->h);
}

int32_t qimColorRGB444toGrayu8Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    // Uses the same template as RGB444 to I444, with false here and true there as the second
    // argument.
    return qim::c444::encodeBand<Pack::Planar, false>(kRGB444toGray, src, dst, start, end);
}
int32_t qimColorRGB444toGrayu8(const ZImage *src, ZImage *dst) {
    if (!src || !dst) return QIM_ERR_PARAM;
    return qimColorRGB444toGrayu8Rows(src, dst, 0, dst->h);
}

int32_t qimColorRGB444toI444u8Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return qim::c444::encodeBand<Pack::Planar, true>(kRGB444toI444, src, dst, start, end);
}
int32_t qimColorRGB444toI444u8(const ZImage *src, ZImage *dst) {
    if (!src || !dst) return QIM_ERR_PARAM;
    return qimColorRGB444toI444u8Rows(src, dst, 0, src->h);
}

int32_t qimColorYUV444toRGB444Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return qim::c444::decodeBand<Pack::Planar>(kYUV444toRGB444, src, dst, start, end);
}
int32_t qimColorYUV444toRGB444(const ZImage *src, ZImage *dst) {
    if (!src || !dst) return QIM_ERR_PARAM;
    return qimColorYUV444toRGB444Rows(src, dst, 0, src->h);
}

int32_t qimColorNV21toYV12u8(const ZImage *src, ZImage *dst) {
    // checkRepack expects the YV12 image first, so the destination leads here.
    const int32_t st = checkRepack(dst, src, 5079);
    if (st != QIM_OK) return st;
    copyLuma(src, dst);
    // Plane 1 of the YV12 image receives V and plane 2 receives U. A 640 x 480 image takes 240
    // passes of 320 pairs each.
    for (int32_t i = 0; i < src->h / 2; ++i)
        splitChromaRow(qim::c420::rowPtr(src, 1, i), const_cast<uint8_t *>(qim::c420::rowPtr(dst, 1, i)),
                       const_cast<uint8_t *>(qim::c420::rowPtr(dst, 2, i)), src->w / 2);
    return QIM_OK;
}

int32_t qimColorYV12toNV21u8(const ZImage *src, ZImage *dst) {
    const int32_t st = checkRepack(src, dst, 5169);
    if (st != QIM_OK) return st;
    copyLuma(src, dst);
    // The inverse of the split above: the same planes and row counts, with the interleaved row now
    // written.
    for (int32_t i = 0; i < src->h / 2; ++i)
        mergeChromaRow(qim::c420::rowPtr(src, 1, i), qim::c420::rowPtr(src, 2, i),
                       const_cast<uint8_t *>(qim::c420::rowPtr(dst, 1, i)), src->w / 2);
    return QIM_OK;
}
