// YUV to HSV: NV21 read as limited-range BT.601 or as full-range YCbCr, and
// YUV444 by row band to packed or planar HSV. 8 pixels per vector step (for
// NV21 8 columns of both rows of a pair), the rest of each row scalar.
#include "zentu/qim_color.h"

#include "imgproc/qim_color_hsv.h"
#include "imgproc/qim_image.h"
#include "qimBase/qim_color_420.h"

namespace {

using qim::c420::rowPtr;
using qim::hsv::Hsv;
using qim::hsv::Hsv8;

inline uint8_t *outRow(const ZImage *img, int p, int32_t r) { return const_cast<uint8_t *>(rowPtr(img, p, r)); }

// Where the HSV bytes of one row go: one packed row, or three planes.
struct HsvOut {
    uint8_t *p[3];
    bool planar;

    void store8(int32_t x, const Hsv8 &c) const {
        if (planar) {
            vst1_u8(p[0] + x, c.h);
            vst1_u8(p[1] + x, c.s);
            vst1_u8(p[2] + x, c.v);
        } else {
            const uint8x8x3_t v = {{c.h, c.s, c.v}};
            vst3_u8(p[0] + 3 * x, v);
        }
    }
    void store(int32_t x, const Hsv &c) const {
        if (planar) {
            p[0][x] = c.h;
            p[1][x] = c.s;
            p[2][x] = c.v;
        } else {
            p[0][3 * x] = c.h;
            p[0][3 * x + 1] = c.s;
            p[0][3 * x + 2] = c.v;
        }
    }
};

HsvOut hsvRow(const ZImage *img, int32_t r) {
    HsvOut o{{outRow(img, 0, r), nullptr, nullptr}, img->fmt == QIM_FMT_HSV};
    if (o.planar) {
        o.p[1] = outRow(img, 1, r);
        o.p[2] = outRow(img, 2, r);
    }
    return o;
}

inline Hsv hsvOf(const qim::q6::Rgb &c) { return qim::hsv::fromRgb(c.r, c.g, c.b); }
inline Hsv8 hsvOf(const qim::q6::Rgb8 &c) { return qim::hsv::fromRgb8(c.r, c.g, c.b); }

// The records must be valid and of one size before a pixel is touched.
bool sameValidImages(const ZImage *src, const ZImage *dst) {
    return qimImageCheck(src) == QIM_OK && qimImageCheck(dst) == QIM_OK && src->w == dst->w && src->h == dst->h;
}

// NV21 -> HSV888 with a decode of 8 pixels (Vec) and of one pixel (Px).
template <typename Vec, typename Px>
int32_t nv21ToHsv(const ZImage *src, ZImage *dst, Vec decode8, Px decode1) {
    if (!src || !dst) return QIM_ERR_PARAM;
    if (dst->fmt != QIM_FMT_HSV888 || src->fmt != QIM_FMT_NV21) return QIM_ERR_UNSUPPORTED;
    if ((src->w | src->h | dst->w | dst->h) & 1) return QIM_ERR_PARAM;
    if (dst->h < 1) return QIM_OK;
    if (!sameValidImages(src, dst)) return QIM_ERR_PARAM;
    const int32_t w = dst->w;
    for (int32_t r = 0; r < dst->h; r += 2) {
        const uint8_t *y[2] = {rowPtr(src, 0, r), rowPtr(src, 0, r + 1)};
        const uint8_t *vu = rowPtr(src, 1, r / 2);
        const HsvOut out[2] = {hsvRow(dst, r), hsvRow(dst, r + 1)};
        int32_t x = 0;
        for (; x + 8 <= w; x += 8) {
            // V U pairs of 4 blocks, each repeated for its two columns.
            const uint8x8_t c = vld1_u8(vu + x);
            const uint8x8_t v = vtrn1_u8(c, c), u = vtrn2_u8(c, c);
            for (int i = 0; i < 2; ++i) out[i].store8(x, hsvOf(decode8(vld1_u8(y[i] + x), u, v)));
        }
        for (; x < w; x += 2)
            for (int i = 0; i < 2; ++i)
                for (int dx = 0; dx < 2; ++dx)
                    out[i].store(x + dx, hsvOf(decode1(y[i][x + dx], vu[x + 1], vu[x])));
    }
    return QIM_OK;
}

// YUV444 -> HSV888 or planar HSV, rows [start, end). The vector columns use
// the 6-bit fixed-point decode, the last w mod 8 the 14-bit one, as these
// converters always have.
int32_t yuv444ToHsvRows(const ZImage *src, ZImage *dst, int32_t start, int32_t end, uint32_t dstFmt) {
    if (!src || !dst) return QIM_ERR_PARAM;
    if (dst->fmt != dstFmt || src->fmt != QIM_FMT_YUV444) return QIM_ERR_UNSUPPORTED;
    if (start >= end) return QIM_OK;
    if (!sameValidImages(src, dst) || start < 0 || end > dst->h) return QIM_ERR_PARAM;
    const int32_t w = dst->w;
    for (int32_t r = start; r < end; ++r) {
        const uint8_t *y = rowPtr(src, 0, r), *u = rowPtr(src, 1, r), *v = rowPtr(src, 2, r);
        const HsvOut out = hsvRow(dst, r);
        int32_t x = 0;
        for (; x + 8 <= w; x += 8) {
            const uint8x8_t uu = vld1_u8(u + x), vv = vld1_u8(v + x);
            out.store8(x, hsvOf(qim::q6::decode8(vld1_u8(y + x), qim::q6::pixelOffsets8(uu, vv))));
        }
        for (; x < w; ++x) out.store(x, hsvOf(qim::hsv::decode14(y[x], u[x], v[x], qim::hsv::kYuv444Tail14)));
    }
    return QIM_OK;
}

}  // namespace

int32_t qimColorNV21toHSV888u8(const ZImage *src, ZImage *dst) {
    return nv21ToHsv(src, dst, qim::hsv::decodeLimited8, qim::hsv::decodeLimited);
}

int32_t qimColorYCbCrtoHSV888u8(const ZImage *src, ZImage *dst) {
    return nv21ToHsv(
        src, dst,
        [](uint8x8_t y, uint8x8_t u, uint8x8_t v) { return qim::hsv::decode14x8(y, u, v, qim::hsv::kYCbCr14); },
        [](int32_t y, int32_t u, int32_t v) { return qim::hsv::decode14(y, u, v, qim::hsv::kYCbCr14); });
}

int32_t qimColorYUV444toHSV888u8Row(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return yuv444ToHsvRows(src, dst, start, end, QIM_FMT_HSV888);
}
int32_t qimColorYUV444toHSV888u8(const ZImage *src, ZImage *dst) {
    return qimColorYUV444toHSV888u8Row(src, dst, 0, src ? src->h : 0);
}

int32_t qimColorYUV444toHSVRow(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return yuv444ToHsvRows(src, dst, start, end, QIM_FMT_HSV);
}
int32_t qimColorYUV444toHSV(const ZImage *src, ZImage *dst) {
    return qimColorYUV444toHSVRow(src, dst, 0, src ? src->h : 0);
}
