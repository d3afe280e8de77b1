// Whole-image converters between NV21 / I420 and packed RGB in two older
// arithmetics: small integer coefficients with 5- to 7-bit shifts, and
// single-precision float, truncating (_f) or rounding (V1_f). They keep the
// results these entries always gave, so neither uses the 6-bit fixed point.
//
// Decoders walk row pairs and take a block's chroma for its four pixels;
// encoders write every pixel's luma and give each 2x2 block the chroma of
// its top-left pixel alone. 16 columns per vector step, the rest through
// the scalar forms, which give the same bytes except for the float luma sum,
// whose order differs in the last w mod 16 columns (kept: callers' stored
// results depend on it).
#include "zentu/qim_color.h"

#include "imgproc/qim_image.h"
#include "qimBase/qim_color_420.h"

namespace qim {
namespace cwhole {

namespace {

using c420::Chroma;
using c420::Pack;
using q6::clampU8;

// ---- small-integer arithmetic ---------------------------------------------
//
// Decode, with U' = U - 128, V' = V - 128 and arithmetic shifts:
//   R = clamp(Y + (45 V' >> 5)), G = clamp(Y - ((11 U' >> 5) + (23 V' >> 5))),
//   B = clamp(Y + (57 U' >> 5)).
// Encode: Y = (19 R + 38 G + 7 B) >> 6, V = clamp(((R - Y) 91 >> 7) + 128),
//   U = clamp(((B - Y) 9 >> 4) + 128).
// Every intermediate fits signed 16 bits.
struct IntKernel {
    struct Block {
        int32_t r, g, b;
    };
    static Block block(uint32_t u, uint32_t v) {
        const int32_t uu = static_cast<int32_t>(u) - 128, vv = static_cast<int32_t>(v) - 128;
        return Block{(45 * vv) >> 5, ((11 * uu) >> 5) + ((23 * vv) >> 5), (57 * uu) >> 5};
    }
    static q6::Rgb pixel(uint32_t y, const Block &t) {
        const int32_t yy = static_cast<int32_t>(y);
        return q6::Rgb{clampU8(yy + t.r), clampU8(yy - t.g), clampU8(yy + t.b)};
    }
    static uint8_t luma(uint32_t r, uint32_t g, uint32_t b, bool) {
        return static_cast<uint8_t>((19 * r + 38 * g + 7 * b) >> 6);
    }
    static uint8_t chromaV(uint32_t r, uint8_t y) { return clampU8((((static_cast<int32_t>(r) - y) * 91) >> 7) + 128); }
    static uint8_t chromaU(uint32_t b, uint8_t y) { return clampU8((((static_cast<int32_t>(b) - y) * 9) >> 4) + 128); }

    // 8 blocks' terms, each lane repeated for its block's two columns.
    struct Blocks {
        int16x8_t r[2], g[2], b[2];
    };
    static Blocks blocks(uint8x8_t u8, uint8x8_t v8) {
        const int16x8_t u = vsubq_s16(vreinterpretq_s16_u16(vmovl_u8(u8)), vdupq_n_s16(128));
        const int16x8_t v = vsubq_s16(vreinterpretq_s16_u16(vmovl_u8(v8)), vdupq_n_s16(128));
        const int16x8_t r = vshrq_n_s16(vmulq_n_s16(v, 45), 5);
        const int16x8_t g = vaddq_s16(vshrq_n_s16(vmulq_n_s16(u, 11), 5), vshrq_n_s16(vmulq_n_s16(v, 23), 5));
        const int16x8_t b = vshrq_n_s16(vmulq_n_s16(u, 57), 5);
        Blocks t;
        t.r[0] = vzip1q_s16(r, r);
        t.r[1] = vzip2q_s16(r, r);
        t.g[0] = vzip1q_s16(g, g);
        t.g[1] = vzip2q_s16(g, g);
        t.b[0] = vzip1q_s16(b, b);
        t.b[1] = vzip2q_s16(b, b);
        return t;
    }
    static q6::Rgb16 pixels(uint8x16_t y, const Blocks &t) {
        const int16x8_t y0 = vreinterpretq_s16_u16(vmovl_u8(vget_low_u8(y)));
        const int16x8_t y1 = vreinterpretq_s16_u16(vmovl_u8(vget_high_u8(y)));
        q6::Rgb16 c;
        c.r = vcombine_u8(vqmovun_s16(vaddq_s16(y0, t.r[0])), vqmovun_s16(vaddq_s16(y1, t.r[1])));
        c.g = vcombine_u8(vqmovun_s16(vsubq_s16(y0, t.g[0])), vqmovun_s16(vsubq_s16(y1, t.g[1])));
        c.b = vcombine_u8(vqmovun_s16(vaddq_s16(y0, t.b[0])), vqmovun_s16(vaddq_s16(y1, t.b[1])));
        return c;
    }

    // 16 pixels of one row: luma, and each pixel's V and U.
    static void encode16(uint8x16_t r8, uint8x16_t g8, uint8x16_t b8, uint8x16_t *y, uint8x16_t *v, uint8x16_t *u) {
        uint8x8_t yh[2], vh[2], uh[2];
        for (int h = 0; h < 2; ++h) {
            const int16x8_t r = vreinterpretq_s16_u16(vmovl_u8(h ? vget_high_u8(r8) : vget_low_u8(r8)));
            const int16x8_t g = vreinterpretq_s16_u16(vmovl_u8(h ? vget_high_u8(g8) : vget_low_u8(g8)));
            const int16x8_t b = vreinterpretq_s16_u16(vmovl_u8(h ? vget_high_u8(b8) : vget_low_u8(b8)));
            const int16x8_t s = vaddq_s16(vaddq_s16(vmulq_n_s16(r, 19), vmulq_n_s16(g, 38)), vmulq_n_s16(b, 7));
            const int16x8_t yy = vshrq_n_s16(s, 6);
            yh[h] = vmovn_u16(vreinterpretq_u16_s16(yy));
            const int16x8_t bias = vdupq_n_s16(128);
            vh[h] = vqmovun_s16(vaddq_s16(vshrq_n_s16(vmulq_n_s16(vsubq_s16(r, yy), 91), 7), bias));
            uh[h] = vqmovun_s16(vaddq_s16(vshrq_n_s16(vmulq_n_s16(vsubq_s16(b, yy), 9), 4), bias));
        }
        *y = vcombine_u8(yh[0], yh[1]);
        *v = vcombine_u8(vh[0], vh[1]);
        *u = vcombine_u8(uh[0], uh[1]);
    }
};

// ---- single-precision arithmetic ------------------------------------------
//
// Decode: r = Y + 1.402 V', g = Y - (0.71414 V' + 0.34414 U'), b = Y + 1.772 U',
// each product and sum rounded to float, then truncated (Round: after adding
// 0.5) and clamped. Encode: Y from the products 0.299 R, 0.587 G, 0.114 B;
// V = (R - Y) 0.713 + 128, U = (B - Y) 0.564 + 128 from the integer Y.
template <bool Round>
struct FloatKernel {
    static uint8_t toByte(float f) {
        if (Round) f += 0.5f;
        return clampU8(static_cast<int32_t>(f));  // |f| < 1000: the cast truncates toward zero
    }
    struct Block {
        float r, g, b;
    };
    static Block block(uint32_t u, uint32_t v) {
        const float uu = static_cast<float>(static_cast<int32_t>(u) - 128);
        const float vv = static_cast<float>(static_cast<int32_t>(v) - 128);
        return Block{1.402f * vv, 0.71414f * vv + 0.34414f * uu, 1.772f * uu};
    }
    static q6::Rgb pixel(uint32_t y, const Block &t) {
        const float yy = static_cast<float>(y);
        return q6::Rgb{toByte(yy + t.r), toByte(yy - t.g), toByte(yy + t.b)};
    }
    // vectorHead: the column is inside the vector part of its row.
    static uint8_t luma(uint32_t r, uint32_t g, uint32_t b, bool vectorHead) {
        const float pr = 0.299f * static_cast<float>(r), pg = 0.587f * static_cast<float>(g),
                    pb = 0.114f * static_cast<float>(b);
        return toByte(vectorHead ? (pb + pg) + pr : (pr + pg) + pb);
    }
    static uint8_t chromaV(uint32_t r, uint8_t y) {
        return toByte(static_cast<float>(static_cast<int32_t>(r) - y) * 0.713f + 128.0f);
    }
    static uint8_t chromaU(uint32_t b, uint8_t y) {
        return toByte(static_cast<float>(static_cast<int32_t>(b) - y) * 0.564f + 128.0f);
    }

    // Four lanes of float -> bytes, as toByte does.
    static int16x4_t toS16(float32x4_t f) {
        if (Round) f = vaddq_f32(f, vdupq_n_f32(0.5f));
        return vqmovn_s32(vcvtq_s32_f32(f));
    }
    static uint8x16_t toBytes(const float32x4_t f[4]) {
        return vcombine_u8(vqmovun_s16(vcombine_s16(toS16(f[0]), toS16(f[1]))),
                           vqmovun_s16(vcombine_s16(toS16(f[2]), toS16(f[3]))));
    }
    static void toFloats(uint8x16_t v, float32x4_t f[4]) {
        const uint16x8_t lo = vmovl_u8(vget_low_u8(v)), hi = vmovl_u8(vget_high_u8(v));
        f[0] = vcvtq_f32_u32(vmovl_u16(vget_low_u16(lo)));
        f[1] = vcvtq_f32_u32(vmovl_u16(vget_high_u16(lo)));
        f[2] = vcvtq_f32_u32(vmovl_u16(vget_low_u16(hi)));
        f[3] = vcvtq_f32_u32(vmovl_u16(vget_high_u16(hi)));
    }

    // 8 blocks' terms, repeated for their two columns: 16 pixel lanes.
    struct Blocks {
        float32x4_t r[4], g[4], b[4];
    };
    static void repeat(float32x4_t lo, float32x4_t hi, float32x4_t out[4]) {
        out[0] = vzip1q_f32(lo, lo);
        out[1] = vzip2q_f32(lo, lo);
        out[2] = vzip1q_f32(hi, hi);
        out[3] = vzip2q_f32(hi, hi);
    }
    static Blocks blocks(uint8x8_t u8, uint8x8_t v8) {
        const int16x8_t u = vsubq_s16(vreinterpretq_s16_u16(vmovl_u8(u8)), vdupq_n_s16(128));
        const int16x8_t v = vsubq_s16(vreinterpretq_s16_u16(vmovl_u8(v8)), vdupq_n_s16(128));
        float32x4_t r[2], g[2], b[2];
        for (int h = 0; h < 2; ++h) {
            const float32x4_t uf = vcvtq_f32_s32(vmovl_s16(h ? vget_high_s16(u) : vget_low_s16(u)));
            const float32x4_t vf = vcvtq_f32_s32(vmovl_s16(h ? vget_high_s16(v) : vget_low_s16(v)));
            r[h] = vmulq_n_f32(vf, 1.402f);
            g[h] = vaddq_f32(vmulq_n_f32(vf, 0.71414f), vmulq_n_f32(uf, 0.34414f));
            b[h] = vmulq_n_f32(uf, 1.772f);
        }
        Blocks t;
        repeat(r[0], r[1], t.r);
        repeat(g[0], g[1], t.g);
        repeat(b[0], b[1], t.b);
        return t;
    }
    static q6::Rgb16 pixels(uint8x16_t y8, const Blocks &t) {
        float32x4_t y[4], r[4], g[4], b[4];
        toFloats(y8, y);
        for (int i = 0; i < 4; ++i) {
            r[i] = vaddq_f32(y[i], t.r[i]);
            g[i] = vsubq_f32(y[i], t.g[i]);
            b[i] = vaddq_f32(y[i], t.b[i]);
        }
        q6::Rgb16 c;
        c.r = toBytes(r);
        c.g = toBytes(g);
        c.b = toBytes(b);
        return c;
    }

    static void encode16(uint8x16_t r8, uint8x16_t g8, uint8x16_t b8, uint8x16_t *y, uint8x16_t *v, uint8x16_t *u) {
        float32x4_t r[4], g[4], b[4], s[4];
        toFloats(r8, r);
        toFloats(g8, g);
        toFloats(b8, b);
        for (int i = 0; i < 4; ++i)
            s[i] = vaddq_f32(vaddq_f32(vmulq_n_f32(b[i], 0.114f), vmulq_n_f32(g[i], 0.587f)),
                             vmulq_n_f32(r[i], 0.299f));
        *y = toBytes(s);
        float32x4_t yf[4], cv[4], cu[4];
        toFloats(*y, yf);
        // R - Y and B - Y are small integers: exact in float either way.
        for (int i = 0; i < 4; ++i) {
            cv[i] = vaddq_f32(vmulq_n_f32(vsubq_f32(r[i], yf[i]), 0.713f), vdupq_n_f32(128.0f));
            cu[i] = vaddq_f32(vmulq_n_f32(vsubq_f32(b[i], yf[i]), 0.564f), vdupq_n_f32(128.0f));
        }
        *v = toBytes(cv);
        *u = toBytes(cu);
    }
};

// ---- image walks ----------------------------------------------------------

template <class K, Chroma C, Pack P>
void decodeImage(const ZImage *src, ZImage *dst, uint8_t alpha) {
    const int32_t w = dst->w, h = dst->h;
    const uint8x16_t a = vdupq_n_u8(alpha);
    for (int32_t r = 0; r + 1 < h; r += 2) {
        const c420::YuvOutRows y = c420::yuvRows<C>(src, r);
        const c420::YuvRows in{y.y0, y.y1, y.c0, y.c1};
        const c420::RgbRows d = c420::rgbRows<P>(dst, r);
        uint8_t *const out0[3] = {d.row0[0], d.row0[1], d.row0[2]};
        uint8_t *const out1[3] = {d.row1[0], d.row1[1], d.row1[2]};
        int32_t x = 0;
        for (; x + 16 <= w; x += 16) {
            uint8x8_t u, v;
            c420::loadChroma8<C>(in, x / 2, &u, &v);
            const typename K::Blocks t = K::blocks(u, v);
            c420::store16<P>(out0, x, K::pixels(vld1q_u8(in.y0 + x), t), a);
            c420::store16<P>(out1, x, K::pixels(vld1q_u8(in.y1 + x), t), a);
        }
        for (; x + 1 < w; x += 2) {
            uint32_t u, v;
            c420::chromaAt<C>(in, x / 2, &u, &v);
            const typename K::Block t = K::block(u, v);
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const q6::Rgb c = K::pixel((dy ? in.y1 : in.y0)[x + dx], t);
                    c420::storePixel<P>(dy ? out1 : out0, x + dx, c.r, c.g, c.b, alpha);
                }
        }
    }
}

template <class K, Pack P, Chroma C>
void encodeImage(const ZImage *src, ZImage *dst) {
    const int32_t w = src->w, h = src->h;
    const int32_t vecEnd = w / 16 * 16;
    for (int32_t r = 0; r < h; ++r) {
        uint8_t *const in[3] = {const_cast<uint8_t *>(c420::rowPtr(src, 0, r)), nullptr, nullptr};
        uint8_t *const yRow = const_cast<uint8_t *>(c420::rowPtr(dst, 0, r));
        const bool chroma = !(r & 1);
        const c420::YuvOutRows d = c420::yuvRows<C>(dst, r & ~1);
        int32_t x = 0;
        for (; x < vecEnd; x += 16) {
            uint8x16_t rr, gg, bb, y, v, u;
            c420::load16<P>(in, x, &rr, &gg, &bb);
            K::encode16(rr, gg, bb, &y, &v, &u);
            vst1q_u8(yRow + x, y);
            if (!chroma) continue;
            if (C == Chroma::Planar) {
                // The even lanes: the top-left pixels of 8 blocks.
                vst1_u8(d.c0 + x / 2, vmovn_u16(vreinterpretq_u16_u8(u)));
                vst1_u8(d.c1 + x / 2, vmovn_u16(vreinterpretq_u16_u8(v)));
            } else {
                vst1q_u8(d.c0 + x, vtrn1q_u8(v, u));
            }
        }
        for (; x < w; ++x) {
            uint32_t rr, gg, bb;
            c420::loadPixel<P>(in, x, &rr, &gg, &bb);
            const uint8_t y = K::luma(rr, gg, bb, false);
            yRow[x] = y;
            if (chroma && !(x & 1)) c420::storeChromaAt<C>(d, x / 2, K::chromaU(bb, y), K::chromaV(rr, y));
        }
    }
}

// Null records, then formats and sizes; beyond those, records that could
// not be read safely and images of unequal size are refused too.
int32_t check(const ZImage *src, const ZImage *dst, uint32_t srcFmt, uint32_t dstFmt, int32_t nullCode,
              int32_t badCode) {
    if (!src || !dst) return nullCode;
    if (src->fmt != srcFmt || dst->fmt != dstFmt) return badCode;
    if (src->w < 2 || src->h < 2 || dst->w < 2 || dst->h < 2) return badCode;
    if (qimImageCheck(src) != QIM_OK || qimImageCheck(dst) != QIM_OK) return badCode;
    if (src->w != dst->w || src->h != dst->h) return badCode;
    return QIM_OK;
}

template <class K, Chroma C, Pack P>
int32_t decode(const ZImage *src, ZImage *dst, uint32_t srcFmt, uint32_t dstFmt, int32_t alpha) {
    const int32_t st = check(src, dst, srcFmt, dstFmt, QIM_ERR_PARAM, QIM_ERR_PARAM);
    if (st != QIM_OK) return st;
    decodeImage<K, C, P>(src, dst, static_cast<uint8_t>(alpha & 0xff));
    return QIM_OK;
}

template <class K, Pack P, Chroma C>
int32_t encode(const ZImage *src, ZImage *dst, uint32_t srcFmt, uint32_t dstFmt, int32_t nullCode = QIM_ERR_PARAM,
               int32_t badCode = QIM_ERR_PARAM) {
    const int32_t st = check(src, dst, srcFmt, dstFmt, nullCode, badCode);
    if (st != QIM_OK) return st;
    encodeImage<K, P, C>(src, dst);
    return QIM_OK;
}

}  // namespace

}  // namespace cwhole
}  // namespace qim

using qim::c420::Chroma;
using qim::c420::Pack;
using Int = qim::cwhole::IntKernel;
using Trunc = qim::cwhole::FloatKernel<false>;
using Round = qim::cwhole::FloatKernel<true>;

int32_t qimColorNV21toBGR888u8_f(const ZImage *src, ZImage *dst) {
    return qim::cwhole::decode<Trunc, Chroma::VU, Pack::BGR>(src, dst, QIM_FMT_NV21, QIM_FMT_BGR888, 0);
}
int32_t qimColorNV21toBGR888u8(const ZImage *src, ZImage *dst) {
    return qim::cwhole::decode<Int, Chroma::VU, Pack::BGR>(src, dst, QIM_FMT_NV21, QIM_FMT_BGR888, 0);
}
int32_t qimColorNV21toRGBA8888u8_f(const ZImage *src, ZImage *dst, int32_t alpha) {
    return qim::cwhole::decode<Trunc, Chroma::VU, Pack::RGBA>(src, dst, QIM_FMT_NV21, QIM_FMT_RGBA8888, alpha);
}
int32_t qimColorNV21toRGBA8888u8V1_f(const ZImage *src, ZImage *dst, int32_t alpha) {
    return qim::cwhole::decode<Round, Chroma::VU, Pack::RGBA>(src, dst, QIM_FMT_NV21, QIM_FMT_RGBA8888, alpha);
}
int32_t qimColorNV21toRGBA8888u8(const ZImage *src, ZImage *dst, int32_t alpha) {
    return qim::cwhole::decode<Int, Chroma::VU, Pack::RGBA>(src, dst, QIM_FMT_NV21, QIM_FMT_RGBA8888, alpha);
}
int32_t qimColorNV21toRGB888u8(const ZImage *src, ZImage *dst) {
    return qim::cwhole::decode<Int, Chroma::VU, Pack::RGB>(src, dst, QIM_FMT_NV21, QIM_FMT_RGB888, 0);
}
int32_t qimColorI420toBGR888u8(const ZImage *src, ZImage *dst) {
    return qim::cwhole::decode<Int, Chroma::Planar, Pack::BGR>(src, dst, QIM_FMT_I420, QIM_FMT_BGR888, 0);
}
int32_t qimColorBGR8882NV21u8_f(const ZImage *src, ZImage *dst) {
    return qim::cwhole::encode<Trunc, Pack::BGR, Chroma::VU>(src, dst, QIM_FMT_BGR888, QIM_FMT_NV21);
}
int32_t qimColorBGR888toNV21u8(const ZImage *src, ZImage *dst) {
    return qim::cwhole::encode<Int, Pack::BGR, Chroma::VU>(src, dst, QIM_FMT_BGR888, QIM_FMT_NV21);
}
int32_t qimColorRGBA8888toNV21u8_f(const ZImage *src, ZImage *dst) {
    return qim::cwhole::encode<Trunc, Pack::RGBA, Chroma::VU>(src, dst, QIM_FMT_RGBA8888, QIM_FMT_NV21);
}
int32_t qimColorRGBA8888toNV21u8V1_f(const ZImage *src, ZImage *dst) {
    return qim::cwhole::encode<Round, Pack::RGBA, Chroma::VU>(src, dst, QIM_FMT_RGBA8888, QIM_FMT_NV21);
}
int32_t qimColorRGBA8888toNV21u8(const ZImage *src, ZImage *dst) {
    return qim::cwhole::encode<Int, Pack::RGBA, Chroma::VU>(src, dst, QIM_FMT_RGBA8888, QIM_FMT_NV21);
}
int32_t qimColorRGB888toNV21u8(const ZImage *src, ZImage *dst) {
    return qim::cwhole::encode<Int, Pack::RGB, Chroma::VU>(src, dst, QIM_FMT_RGB888, QIM_FMT_NV21);
}
int32_t qimColorBGR888toI420u8(const ZImage *src, ZImage *dst) {
    return qim::cwhole::encode<Int, Pack::BGR, Chroma::Planar>(src, dst, QIM_FMT_BGR888, QIM_FMT_I420);
}
int32_t qimColorRGB888toI420u8(const ZImage *src, ZImage *dst) {
    return qim::cwhole::encode<Int, Pack::RGB, Chroma::Planar>(src, dst, QIM_FMT_RGB888, QIM_FMT_I420,
                                                                QIM_ERR_NULL, QIM_ERR_MISMATCH);
}
