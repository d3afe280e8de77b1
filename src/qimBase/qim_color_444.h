// Single-row kernels between the full-resolution layouts (YUV444, YUYV,
// gray) and packed or planar RGB, on the shared fixed-point arithmetic.
// 16 pixels per vector step, each with its own chroma (YUYV: shared by
// the pair); the remaining pixels go through the scalar forms, which give
// the same bytes. Vector loads stay inside the row.
#ifndef ZENTU_QIM_COLOR_444_H
#define ZENTU_QIM_COLOR_444_H

#include "qimBase/qim_color_420.h"

namespace qim {
namespace c444 {

using c420::Pack;

// Row r of each of the three planes of a planar image.
inline void planeRows(const ZImage *img, int32_t r, uint8_t *row[3]) {
    for (int p = 0; p < 3; ++p) row[p] = const_cast<uint8_t *>(c420::rowPtr(img, p, r));
}
// Row r of a packed image (the one plane the Pack accessors read).
inline void packedRow(const ZImage *img, int32_t r, uint8_t *row[3]) {
    row[0] = const_cast<uint8_t *>(c420::rowPtr(img, 0, r));
    row[1] = row[2] = nullptr;
}
template <Pack P>
inline void rgbRow(const ZImage *img, int32_t r, uint8_t *row[3]) {
    if (P == Pack::Planar)
        planeRows(img, r, row);
    else
        packedRow(img, r, row);
}

// YUV444 planes y, u, v -> one RGB row.
template <Pack P>
inline void decodeRow(uint8_t *const *yuv, uint8_t *const *out, int32_t w) {
    const uint8_t *const y = yuv[0], *const u = yuv[1], *const v = yuv[2];
    uint8_t *const o[3] = {out[0], out[1], out[2]};
    const uint8x16_t noAlpha = vdupq_n_u8(0);
    int32_t x = 0;
    for (; x + 16 <= w; x += 16) {
        const q6::DecodeOffsets16 off = q6::pixelOffsets16(vld1q_u8(u + x), vld1q_u8(v + x));
        c420::store16<P>(o, x, q6::decode16(vld1q_u8(y + x), off), noAlpha);
    }
    for (; x < w; ++x) {
        const q6::Rgb c = q6::decodePixel(y[x], q6::decodeTerms(u[x], v[x]));
        c420::storePixel<P>(o, x, c.r, c.g, c.b, 0);
    }
}

// One RGB row -> Y plane row, and with Chroma the Cb and Cr plane rows.
template <Pack P, bool Chroma>
inline void encodeRow(uint8_t *const *in, uint8_t *const *yuv, int32_t w) {
    uint8_t *const i[3] = {in[0], in[1], in[2]};
    uint8_t *const y = yuv[0], *const cb = Chroma ? yuv[1] : nullptr, *const cr = Chroma ? yuv[2] : nullptr;
    int32_t x = 0;
    for (; x + 16 <= w; x += 16) {
        uint8x16_t r, g, b;
        c420::load16<P>(i, x, &r, &g, &b);
        const q6::Encoded16 e = q6::encode16(r, g, b);
        vst1q_u8(y + x, e.y);
        if (Chroma) {
            vst1q_u8(cb + x, q6::chromaBytes(e.cb));
            vst1q_u8(cr + x, q6::chromaBytes(e.cr));
        }
    }
    for (; x < w; ++x) {
        uint32_t r, g, b;
        c420::loadPixel<P>(i, x, &r, &g, &b);
        y[x] = q6::encodeY(r, g, b);
        if (Chroma) {
            cb[x] = q6::encodeCb(r, g, b);
            cr[x] = q6::encodeCr(r, g, b);
        }
    }
}

// YUYV row (Y0 U Y1 V per pixel pair) -> RGB888 row; w is even.
inline void decodeYuyvRow(const uint8_t *in, uint8_t *out, int32_t w) {
    uint8_t *const o[3] = {out, nullptr, nullptr};
    const uint8x16_t noAlpha = vdupq_n_u8(0);
    int32_t x = 0;
    for (; x + 16 <= w; x += 16) {
        // 8 pairs: even-pixel luma, U, odd-pixel luma, V.
        const uint8x8x4_t p = vld4_u8(in + 2 * x);
        const uint8x8x2_t y = vzip_u8(p.val[0], p.val[2]);
        // The 4:2:0 offsets repeat each chroma pair for two columns, as the
        // pixel pair shares it.
        const q6::DecodeOffsets16 off = q6::decodeOffsets8(p.val[1], p.val[3]);
        c420::store16<Pack::RGB>(o, x, q6::decode16(vcombine_u8(y.val[0], y.val[1]), off), noAlpha);
    }
    for (; x < w; x += 2) {
        const uint8_t *q = in + 2 * x;
        const q6::DecodeTerms t = q6::decodeTerms(q[1], q[3]);
        const q6::Rgb c0 = q6::decodePixel(q[0], t), c1 = q6::decodePixel(q[2], t);
        c420::storePixel<Pack::RGB>(o, x, c0.r, c0.g, c0.b, 0);
        c420::storePixel<Pack::RGB>(o, x + 1, c1.r, c1.g, c1.b, 0);
    }
}

// RGB888 row -> YUYV row; the pair's chroma is its second pixel's. Scalar:
// the chroma of every other pixel only would waste half a vector.
inline void encodeYuyvRow(const uint8_t *in, uint8_t *out, int32_t w) {
    for (int32_t x = 0; x + 1 < w; x += 2) {
        const uint8_t *p0 = in + 3 * x, *p1 = p0 + 3;
        out[2 * x] = q6::encodeY(p0[0], p0[1], p0[2]);
        out[2 * x + 1] = q6::encodeCb(p1[0], p1[1], p1[2]);
        out[2 * x + 2] = q6::encodeY(p1[0], p1[1], p1[2]);
        out[2 * x + 3] = q6::encodeCr(p1[0], p1[1], p1[2]);
    }
}

// Validates the band by rule and runs rowFn(r) for each of its rows.
template <typename RowFn>
inline int32_t runRows(const c420::BandRule &rule, const ZImage *src, const ZImage *dst, int32_t start,
                       int32_t end, RowFn rowFn) {
    int32_t s = 0, e = 0;
    const int32_t st = c420::checkBand(rule, src, dst, start, end, &s, &e);
    if (st != QIM_OK) return st;
    for (int32_t r = s; r < e; ++r) rowFn(r);
    return QIM_OK;
}

// YUV444 -> RGB (packed or planar), rows [start, end).
template <Pack P>
inline int32_t decodeBand(const c420::BandRule &rule, const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return runRows(rule, src, dst, start, end, [&](int32_t r) {
        uint8_t *in[3], *out[3];
        planeRows(src, r, in);
        rgbRow<P>(dst, r, out);
        decodeRow<P>(in, out, src->w);
    });
}

// RGB (packed or planar) -> YUV444, or -> gray without Chroma.
template <Pack P, bool Chroma>
inline int32_t encodeBand(const c420::BandRule &rule, const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return runRows(rule, src, dst, start, end, [&](int32_t r) {
        uint8_t *in[3], *out[3];
        rgbRow<P>(src, r, in);
        if (Chroma)
            planeRows(dst, r, out);
        else
            packedRow(dst, r, out);
        encodeRow<P, Chroma>(in, out, src->w);
    });
}

}  // namespace c444
}  // namespace qim

#endif
