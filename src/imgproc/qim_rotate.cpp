// Rotation by multiples of 90 degrees. Samples of E bytes (1 gray, 2 chroma
// pair, 3 packed pixel) move whole; quarter turns go through 8 x 8 element
// transposes in vector registers, half turns through element reversals, and
// only the margins that do not fill a block are copied one by one.
#include "imgproc/qim_rotate.h"

#include <stddef.h>
#include <string.h>

#include "imgproc/qim_plane_view.h"
#include "qimBase/qim_simd.h"
#include "qimBase/qim_transpose.h"
#include "zentu/qim_rotate.h"

namespace {

enum class Turn { Cw, Ccw, Half, None };

Turn turnOf(int32_t angle) {
    switch (angle) {
        case 90:
        case -270:
            return Turn::Cw;
        case 270:
        case -90:
            return Turn::Ccw;
        case 180:
        case -180:
            return Turn::Half;
        default:
            return Turn::None;
    }
}

inline bool quarter(Turn t) { return t == Turn::Cw || t == Turn::Ccw; }

// A plane that can be read or written over w x h elements of E bytes.
bool planeFits(const ZImage &img, int E) {
    return img.data[0] && img.w >= 1 && img.h >= 1 && img.stride[0] >= static_cast<int64_t>(img.w) * E;
}

bool sizesFit(const ZImage &dst, const ZImage &src, Turn t) {
    return quarter(t) ? dst.w == src.h && dst.h == src.w : dst.w == src.w && dst.h == src.h;
}

inline bool bandOk(int32_t start, int32_t end, int32_t h) { return start >= 0 && start <= end && end <= h; }

struct View {
    const uint8_t *p;
    ptrdiff_t stride;
    int32_t w, h;
    const uint8_t *at(int64_t r, int64_t c, int E) const { return p + r * stride + c * E; }
};

using qim::transpose8x8;


// Element i of in[j] goes to element j of out[i]; every pointer addresses 8
// elements of E bytes.
template <int E>
inline void transposeBlock(const uint8_t *const in[8], uint8_t *const out[8]) {
    if constexpr (E == 1) {
        uint8x8_t r[8];
        for (int j = 0; j < 8; ++j) r[j] = vld1_u8(in[j]);
        transpose8x8(r);
        for (int i = 0; i < 8; ++i) vst1_u8(out[i], r[i]);
    } else if constexpr (E == 2) {
        uint16x8_t r[8];
        for (int j = 0; j < 8; ++j) r[j] = vreinterpretq_u16_u8(vld1q_u8(in[j]));
        transpose8x8(r);
        for (int i = 0; i < 8; ++i) vst1q_u8(out[i], vreinterpretq_u8_u16(r[i]));
    } else {
        static_assert(E == 3, "elements of 1, 2 or 3 bytes");
        uint8x8x3_t px[8];
        for (int j = 0; j < 8; ++j) px[j] = vld3_u8(in[j]);
        for (int c = 0; c < 3; ++c) {
            uint8x8_t r[8];
            for (int j = 0; j < 8; ++j) r[j] = px[j].val[c];
            transpose8x8(r);
            for (int j = 0; j < 8; ++j) px[j].val[c] = r[j];
        }
        for (int i = 0; i < 8; ++i) vst3_u8(out[i], px[i]);
    }
}

// Source element of destination (x, y) for a quarter turn.
inline const uint8_t *quarterSource(const View &s, Turn t, int32_t x, int32_t y, int E) {
    return t == Turn::Cw ? s.at(s.h - 1 - x, y, E) : s.at(x, s.w - 1 - y, E);
}

template <int E>
void quarterRows(uint8_t *dst, ptrdiff_t ds, int32_t dw, const View &s, Turn t, int32_t start, int32_t end) {
    auto scalar = [&](int32_t y, int32_t x0) {
        uint8_t *d = dst + y * ds;
        for (int32_t x = x0; x < dw; ++x) memcpy(d + static_cast<ptrdiff_t>(x) * E, quarterSource(s, t, x, y, E), E);
    };
    int32_t y = start;
    for (; y + 8 <= end; y += 8) {
        uint8_t *rows[8];
        int32_t x = 0;
        for (; x + 8 <= dw; x += 8) {
            const uint8_t *in[8];
            // Clockwise: source rows h-1-x-j at column y; the transpose gives
            // destination rows in order. Counter-clockwise: source rows x+j
            // at column w-8-y; destination row y+i is transposed row 7-i.
            for (int j = 0; j < 8; ++j) {
                if (t == Turn::Cw) {
                    in[j] = s.at(s.h - 1 - x - j, y, E);
                    rows[j] = dst + (y + j) * ds + static_cast<ptrdiff_t>(x) * E;
                } else {
                    in[j] = s.at(x + j, s.w - 8 - y, E);
                    rows[j] = dst + (y + 7 - j) * ds + static_cast<ptrdiff_t>(x) * E;
                }
            }
            transposeBlock<E>(in, rows);
        }
        for (int j = 0; j < 8; ++j) scalar(y + j, x);
    }
    for (; y < end; ++y) scalar(y, 0);
}

// Destination row = source row reversed element by element.
template <int E>
void reverseRow(const uint8_t *s, uint8_t *d, int32_t w) {
    constexpr int32_t N = E == 1 ? 16 : 8;
    int32_t x = 0;
    for (; x + N <= w; x += N) {
        const uint8_t *p = s + static_cast<ptrdiff_t>(w - N - x) * E;
        uint8_t *q = d + static_cast<ptrdiff_t>(x) * E;
        if constexpr (E == 1) {
            const uint8x16_t v = vrev64q_u8(vld1q_u8(p));
            vst1q_u8(q, vextq_u8(v, v, 8));
        } else if constexpr (E == 2) {
            const uint16x8_t v = vrev64q_u16(vreinterpretq_u16_u8(vld1q_u8(p)));
            vst1q_u8(q, vreinterpretq_u8_u16(vextq_u16(v, v, 4)));
        } else {
            uint8x8x3_t v = vld3_u8(p);
            for (int c = 0; c < 3; ++c) v.val[c] = vrev64_u8(v.val[c]);
            vst3_u8(q, v);
        }
    }
    for (; x < w; ++x) memcpy(d + static_cast<ptrdiff_t>(x) * E, s + static_cast<ptrdiff_t>(w - 1 - x) * E, E);
}

// Rows [start, end) of dst from src for a turn whose sizes are checked.
template <int E>
int32_t rotatePlane(ZImage *dst, const ZImage *src, Turn t, int32_t start, int32_t end) {
    if (!planeFits(*dst, E) || !planeFits(*src, E)) return QIM_ERR_PARAM;
    const View s{src->data[0], src->stride[0], src->w, src->h};
    const ptrdiff_t ds = dst->stride[0];
    if (quarter(t)) {
        quarterRows<E>(dst->data[0], ds, dst->w, s, t, start, end);
    } else {
        for (int32_t y = start; y < end; ++y) reverseRow<E>(s.at(s.h - 1 - y, 0, E), dst->data[0] + y * ds, s.w);
    }
    return QIM_OK;
}

// NV21 as a whole: Y, then the VU plane.
int32_t rotateNV21(ZImage *dst, const ZImage *src, int32_t angle) {
    if (!dst || !src) return QIM_ERR_PARAM;
    if (dst->fmt != src->fmt) return QIM_ERR_MISMATCH;
    // Each chroma plane is addressed with its own pitch; a missing one is
    // refused before the Y plane is touched.
    ZImage dv, sv;
    if ((qim::chromaPlaneView(dst, QIM_FMT_UV, &dv) | qim::chromaPlaneView(src, QIM_FMT_UV, &sv)) != QIM_OK)
        return QIM_ERR_PARAM;
    const int32_t r = qimRotateGrayRestrictAngleRows(dst, src, angle, 0, dst->h);
    if (r != QIM_OK) return r;
    return qimRotateUVRestrictAngleRows(&dv, &sv, angle, 0, dv.h);
}

}  // namespace

int32_t qimRotateGray90Rows(ZImage *dst, const ZImage *src, int32_t angle, int32_t start, int32_t end) {
    const Turn t = turnOf(angle);
    if (!dst || !src || !quarter(t)) return QIM_ERR_PARAM;
    if (!sizesFit(*dst, *src, t) || !bandOk(start, end, dst->h)) return QIM_ERR_PARAM;
    return rotatePlane<1>(dst, src, t, start, end);
}

int32_t qimRotateGrayRestrictAngleRows(ZImage *dst, const ZImage *src, int32_t angle, int32_t start, int32_t end) {
    if (!dst || !src) return QIM_ERR_PARAM;
    if (dst->fmt != src->fmt) return QIM_ERR_MISMATCH;
    if (end < start || start < 0 || end < 0) return QIM_ERR_PARAM;
    if (end > dst->h) return QIM_ERR_PARAM;
    const Turn t = turnOf(angle);
    if (quarter(t)) return qimRotateGray90Rows(dst, src, angle, start, end);
    if (t != Turn::Half || !sizesFit(*dst, *src, t)) return QIM_ERR_PARAM;
    return rotatePlane<1>(dst, src, t, start, end);
}

int32_t qimRotateUVRestrictAngleRows(ZImage *dst, const ZImage *src, int32_t angle, int32_t start, int32_t end) {
    if (!dst || !src || end < start || start < 0 || end < 0 || end > dst->h) return QIM_ERR_PARAM;
    const Turn t = turnOf(angle);
    if (t == Turn::None || !sizesFit(*dst, *src, t)) return QIM_ERR_PARAM;
    return rotatePlane<2>(dst, src, t, start, end);
}

int32_t qim_Rotate90_GRAY(ZImage *dst, const ZImage *src, int32_t angle) {
    if (!dst || !src) return QIM_ERR_PARAM;
    if (dst->fmt != src->fmt) return QIM_ERR_MISMATCH;
    return qimRotateGray90Rows(dst, src, angle, 0, dst->h);
}

int32_t qim_Rotate180_GRAY(ZImage *dst, const ZImage *src) {
    if (!dst || !src) return QIM_ERR_PARAM;
    if (dst->fmt != src->fmt) return QIM_ERR_MISMATCH;
    return qimRotateGrayRestrictAngleRows(dst, src, 180, 0, dst->h);
}

int32_t qim_Rotate90_NV21(ZImage *dst, const ZImage *src, int32_t angle) { return rotateNV21(dst, src, angle); }

int32_t qim_Rotate180_NV21(ZImage *dst, const ZImage *src) { return rotateNV21(dst, src, 180); }

int32_t qim_Rotate90_B8G8R8(ZImage *dst, const ZImage *src, int32_t angle) {
    if (!dst || !src) return QIM_ERR_PARAM;
    if (dst->fmt != src->fmt) return QIM_ERR_MISMATCH;
    const Turn t = turnOf(angle);
    // A half turn has its own entry; refusing other angles keeps a caller
    // from taking an untouched destination for a rotated one.
    if (!quarter(t)) return QIM_ERR_UNSUPPORTED;
    if (!sizesFit(*dst, *src, t)) return QIM_ERR_PARAM;
    return rotatePlane<3>(dst, src, t, 0, dst->h);
}

int32_t qim_Rotate180_B8G8R8(ZImage *dst, const ZImage *src) {
    if (!dst || !src) return QIM_ERR_PARAM;
    if (dst->fmt != src->fmt) return QIM_ERR_MISMATCH;
    if (!sizesFit(*dst, *src, Turn::Half)) return QIM_ERR_PARAM;
    return rotatePlane<3>(dst, src, Turn::Half, 0, dst->h);
}
