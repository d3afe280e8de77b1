// Row-pair kernels between the 4:2:0 layouts (NV21, NV12, I420) and packed
// or planar RGB, and the band driver with its validation. Each kernel is
// written once: 16 columns of both rows per vector step (the chroma of 8
// blocks). A row of 16 columns or more ends with one more vector step over
// its last 16 columns, rewriting some with the same bytes; narrower rows go
// in pairs through the scalar forms, which give the same bytes. Vector loads
// stay inside the row.
#ifndef ZENTU_QIM_COLOR_420_H
#define ZENTU_QIM_COLOR_420_H

#include <stddef.h>
#include <stdint.h>

#include "qimBase/qim_color_q6.h"
#include "zentu/qim_types.h"

namespace qim {
namespace c420 {

// How a 4:2:0 image holds its chroma.
enum class Chroma { VU, UV, Planar };  // NV21, NV12, I420
// How an RGB image holds its pixels.
enum class Pack { RGB, BGR, RGBA, Planar };

// Validation of one member: which checks it runs, what it logs where.
enum class RangeHeight : uint8_t { Source, Destination };
struct BandRule {
    const char *path;    // logged source path; null: no validators, no log
    int line[3];         // first check, second check, row range
    uint32_t srcFmt, dstFmt;
    bool rgbIsSource;    // encoders validate their source first
    RangeHeight rangeHeight;
    bool roundBeforeRange;  // the row range is checked on the even-rounded band
    bool emptyPairsOk;      // an empty pair band returns QIM_OK (tested unrounded)
    bool singleRows;        // full-resolution member: rows as given, no pairs
    int8_t minHeight;       // single rows: smallest height converted
};

// QIM_OK with the band to convert in *s, *e (rounded to even and possibly
// empty unless the rule takes single rows), or the status to return.
int32_t checkBand(const BandRule &rule, const ZImage *src, const ZImage *dst, int32_t start, int32_t end,
                  int32_t *s, int32_t *e);

// Rows r and r + 1 of a YUV image.
struct YuvRows {
    const uint8_t *y0, *y1;
    const uint8_t *c0, *c1;  // interleaved chroma row, or the U and V rows
};
struct YuvOutRows {
    uint8_t *y0, *y1;
    uint8_t *c0, *c1;
};
// Rows r and r + 1 of an RGB image (planar: one per plane).
struct RgbRows {
    uint8_t *row0[3], *row1[3];
};

inline const uint8_t *rowPtr(const ZImage *img, int p, int32_t r) {
    return img->data[p] + static_cast<ptrdiff_t>(img->stride[p]) * r;
}

template <Chroma C>
inline YuvOutRows yuvRows(const ZImage *img, int32_t r) {
    YuvOutRows o;
    o.y0 = const_cast<uint8_t *>(rowPtr(img, 0, r));
    o.y1 = const_cast<uint8_t *>(rowPtr(img, 0, r + 1));
    o.c0 = const_cast<uint8_t *>(rowPtr(img, 1, r / 2));
    o.c1 = C == Chroma::Planar ? const_cast<uint8_t *>(rowPtr(img, 2, r / 2)) : nullptr;
    return o;
}

template <Pack P>
inline RgbRows rgbRows(const ZImage *img, int32_t r) {
    RgbRows o{};
    const int planes = P == Pack::Planar ? 3 : 1;
    for (int p = 0; p < planes; ++p) {
        o.row0[p] = const_cast<uint8_t *>(rowPtr(img, p, r));
        o.row1[p] = const_cast<uint8_t *>(rowPtr(img, p, r + 1));
    }
    return o;
}

// ---- chroma access --------------------------------------------------------

template <Chroma C>
inline void loadChroma8(const YuvRows &s, int32_t k, uint8x8_t *u, uint8x8_t *v) {
    if (C == Chroma::Planar) {
        *u = vld1_u8(s.c0 + k);
        *v = vld1_u8(s.c1 + k);
    } else {
        const uint8x8x2_t p = vld2_u8(s.c0 + 2 * k);
        *u = C == Chroma::VU ? p.val[1] : p.val[0];
        *v = C == Chroma::VU ? p.val[0] : p.val[1];
    }
}

template <Chroma C>
inline void chromaAt(const YuvRows &s, int32_t k, uint32_t *u, uint32_t *v) {
    if (C == Chroma::Planar) {
        *u = s.c0[k];
        *v = s.c1[k];
    } else {
        *u = s.c0[2 * k + (C == Chroma::VU ? 1 : 0)];
        *v = s.c0[2 * k + (C == Chroma::VU ? 0 : 1)];
    }
}

// Writes the 4:2:0 chroma of 8 blocks from the sums of their per-pixel
// values.
template <Chroma C>
inline void storeChroma8(uint8_t *c0, uint8_t *c1, int32_t k, int16x8_t sumU, int16x8_t sumV) {
    if (C == Chroma::Planar) {
        const uint8x16_t uv = q6::concatMeans(sumU, sumV);
        vst1_u8(c0 + k, vget_low_u8(uv));
        vst1_u8(c1 + k, vget_high_u8(uv));
    } else {
        vst1q_u8(c0 + 2 * k, C == Chroma::VU ? q6::interleaveMeans(sumV, sumU) : q6::interleaveMeans(sumU, sumV));
    }
}

template <Chroma C>
inline void storeChromaAt(const YuvOutRows &d, int32_t k, uint8_t u, uint8_t v) {
    if (C == Chroma::Planar) {
        d.c0[k] = u;
        d.c1[k] = v;
    } else {
        d.c0[2 * k + (C == Chroma::VU ? 1 : 0)] = u;
        d.c0[2 * k + (C == Chroma::VU ? 0 : 1)] = v;
    }
}

// ---- RGB access -----------------------------------------------------------

template <Pack P>
inline void store16(uint8_t *const *row, int32_t x, const q6::Rgb16 &c, uint8x16_t alpha) {
    switch (P) {
    case Pack::RGB: {
        const uint8x16x3_t v = {{c.r, c.g, c.b}};
        vst3q_u8(row[0] + 3 * x, v);
        break;
    }
    case Pack::BGR: {
        const uint8x16x3_t v = {{c.b, c.g, c.r}};
        vst3q_u8(row[0] + 3 * x, v);
        break;
    }
    case Pack::RGBA: {
        const uint8x16x4_t v = {{c.r, c.g, c.b, alpha}};
        vst4q_u8(row[0] + 4 * x, v);
        break;
    }
    case Pack::Planar:
        vst1q_u8(row[0] + x, c.r);
        vst1q_u8(row[1] + x, c.g);
        vst1q_u8(row[2] + x, c.b);
        break;
    }
}

template <Pack P>
inline void storePixel(uint8_t *const *row, int32_t x, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    switch (P) {
    case Pack::RGB: row[0][3 * x] = r; row[0][3 * x + 1] = g; row[0][3 * x + 2] = b; break;
    case Pack::BGR: row[0][3 * x] = b; row[0][3 * x + 1] = g; row[0][3 * x + 2] = r; break;
    case Pack::RGBA:
        row[0][4 * x] = r; row[0][4 * x + 1] = g; row[0][4 * x + 2] = b; row[0][4 * x + 3] = a;
        break;
    case Pack::Planar: row[0][x] = r; row[1][x] = g; row[2][x] = b; break;
    }
}

template <Pack P>
inline void load16(uint8_t *const *row, int32_t x, uint8x16_t *r, uint8x16_t *g, uint8x16_t *b) {
    switch (P) {
    case Pack::RGB: {
        const uint8x16x3_t v = vld3q_u8(row[0] + 3 * x);
        *r = v.val[0]; *g = v.val[1]; *b = v.val[2];
        break;
    }
    case Pack::BGR: {
        const uint8x16x3_t v = vld3q_u8(row[0] + 3 * x);
        *r = v.val[2]; *g = v.val[1]; *b = v.val[0];
        break;
    }
    case Pack::RGBA: {
        const uint8x16x4_t v = vld4q_u8(row[0] + 4 * x);
        *r = v.val[0]; *g = v.val[1]; *b = v.val[2];
        break;
    }
    case Pack::Planar:
        *r = vld1q_u8(row[0] + x);
        *g = vld1q_u8(row[1] + x);
        *b = vld1q_u8(row[2] + x);
        break;
    }
}

template <Pack P>
inline void loadPixel(uint8_t *const *row, int32_t x, uint32_t *r, uint32_t *g, uint32_t *b) {
    switch (P) {
    case Pack::RGB: *r = row[0][3 * x]; *g = row[0][3 * x + 1]; *b = row[0][3 * x + 2]; break;
    case Pack::BGR: *b = row[0][3 * x]; *g = row[0][3 * x + 1]; *r = row[0][3 * x + 2]; break;
    case Pack::RGBA: *r = row[0][4 * x]; *g = row[0][4 * x + 1]; *b = row[0][4 * x + 2]; break;
    case Pack::Planar: *r = row[0][x]; *g = row[1][x]; *b = row[2][x]; break;
    }
}

// ---- row pairs ------------------------------------------------------------

template <Chroma C, Pack P>
inline void decodeRowPair(const YuvRows &s, const RgbRows &d, int32_t w, uint8_t alpha) {
    const uint8x16_t a = vdupq_n_u8(alpha);
    // Local copies: the stores below could otherwise alias the records.
    uint8_t *const out0[3] = {d.row0[0], d.row0[1], d.row0[2]};
    uint8_t *const out1[3] = {d.row1[0], d.row1[1], d.row1[2]};
    const YuvRows in = s;
    auto block = [&](int32_t x) __attribute__((always_inline)) {
        uint8x8_t u, v;
        loadChroma8<C>(in, x / 2, &u, &v);
        const q6::DecodeOffsets16 o = q6::decodeOffsets8(u, v);
        store16<P>(out0, x, q6::decode16(vld1q_u8(in.y0 + x), o), a);
        store16<P>(out1, x, q6::decode16(vld1q_u8(in.y1 + x), o), a);
    };
    int32_t x = 0;
    for (; x + 16 <= w; x += 16) block(x);
    // A row of 16 or more ends with the block of its last 16 columns, over
    // columns already written (both forms give the same bytes, and w is even,
    // so the block starts on a pair).
    if (x < w && w >= 16) {
        block(w - 16);
        x = w;
    }
    for (; x < w; x += 2) {
        uint32_t u, v;
        chromaAt<C>(s, x / 2, &u, &v);
        const q6::DecodeTerms t = q6::decodeTerms(u, v);
        for (int dy = 0; dy < 2; ++dy) {
            const uint8_t *yr = dy ? s.y1 : s.y0;
            uint8_t *const *out = dy ? d.row1 : d.row0;
            for (int dx = 0; dx < 2; ++dx) {
                const uint32_t y = yr[x + dx];
                storePixel<P>(out, x + dx, q6::decodeChannel(y, t.r), q6::decodeChannel(y, t.g),
                              q6::decodeChannel(y, t.b), alpha);
            }
        }
    }
}

template <Pack P, Chroma C>
inline void encodeRowPair(const RgbRows &s, const YuvOutRows &d, int32_t w) {
    // Local copies: the stores below could otherwise alias the records.
    uint8_t *const in0[3] = {s.row0[0], s.row0[1], s.row0[2]};
    uint8_t *const in1[3] = {s.row1[0], s.row1[1], s.row1[2]};
    uint8_t *const y0 = d.y0, *const y1 = d.y1, *const c0 = d.c0, *const c1 = d.c1;
    auto block = [&](int32_t x) __attribute__((always_inline)) {
        uint8x16_t r, g, b;
        load16<P>(in0, x, &r, &g, &b);
        const q6::Encoded16 e0 = q6::encode16(r, g, b);
        vst1q_u8(y0 + x, e0.y);
        int16x8_t sumU = q6::blockSumFirst(e0.cb), sumV = q6::blockSumFirst(e0.cr);
        load16<P>(in1, x, &r, &g, &b);
        const q6::Encoded16 e1 = q6::encode16(r, g, b);
        vst1q_u8(y1 + x, e1.y);
        sumU = q6::blockSumAdd(sumU, e1.cb);
        sumV = q6::blockSumAdd(sumV, e1.cr);
        storeChroma8<C>(c0, c1, x / 2, sumU, sumV);
    };
    int32_t x = 0;
    for (; x + 16 <= w; x += 16) block(x);
    // As in the decoder: a row of 16 or more ends with its last 16 columns.
    if (x < w && w >= 16) {
        block(w - 16);
        x = w;
    }
    for (; x < w; x += 2) {
        uint32_t cb = 0, cr = 0;
        for (int dy = 0; dy < 2; ++dy) {
            uint8_t *const *in = dy ? in1 : in0;
            uint8_t *yr = dy ? y1 : y0;
            for (int dx = 0; dx < 2; ++dx) {
                uint32_t r, g, b;
                loadPixel<P>(in, x + dx, &r, &g, &b);
                yr[x + dx] = q6::encodeY(r, g, b);
                cb += q6::encodeCb(r, g, b);
                cr += q6::encodeCr(r, g, b);
            }
        }
        storeChromaAt<C>(d, x / 2, q6::mean4(cb), q6::mean4(cr));
    }
}

// ---- band drivers ---------------------------------------------------------

template <Chroma C, Pack P>
inline int32_t decodeBand(const BandRule &rule, const ZImage *src, const ZImage *dst, int32_t start, int32_t end,
                          uint8_t alpha) {
    int32_t s = 0, e = 0;
    const int32_t st = checkBand(rule, src, dst, start, end, &s, &e);
    if (st != QIM_OK) return st;
    for (int32_t r = s; r < e; r += 2) {
        const YuvOutRows y = yuvRows<C>(src, r);
        decodeRowPair<C, P>(YuvRows{y.y0, y.y1, y.c0, y.c1}, rgbRows<P>(dst, r), src->w, alpha);
    }
    return QIM_OK;
}

template <Pack P, Chroma C>
inline int32_t encodeBand(const BandRule &rule, const ZImage *src, const ZImage *dst, int32_t start, int32_t end) {
    int32_t s = 0, e = 0;
    const int32_t st = checkBand(rule, src, dst, start, end, &s, &e);
    if (st != QIM_OK) return st;
    for (int32_t r = s; r < e; r += 2) encodeRowPair<P, C>(rgbRows<P>(src, r), yuvRows<C>(dst, r), src->w);
    return QIM_OK;
}

}  // namespace c420
}  // namespace qim

#endif
