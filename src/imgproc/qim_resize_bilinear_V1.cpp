// Fixed-factor bilinear members: exact reduction to a quarter and exact
// enlargement by four. At these factors the library's centred bilinear
// mapping reduces to constant phases, so no tables are built and nothing is
// allocated.
#include "imgproc/qim_resize_bilinear_V1.h"

#include <stddef.h>
#include <string.h>

#include <algorithm>

#include "imgproc/qim_image.h"
#include "imgproc/qim_plane_view.h"
#include "qimBase/qim_log.h"
#include "qimBase/qim_simd.h"
#include "zentu/qim_resize_v1.h"

namespace {

constexpr const char *kLogPath = "././../../src/imgproc/qim_resize_bilinear_V1.cpp";

// Enlargement by four, phase m of a destination sample between source samples
// k and k + 1: weight of k over 8, and weight of k + 1 as a float.
constexpr uint8_t kUp4W8[4] = {7, 5, 3, 1};
constexpr float kUp4Wf[4] = {0.125f, 0.375f, 0.625f, 0.875f};

// ---- Quarter reduction, 8-bit ----------------------------------------------
// Output j of a row averages elements 4j + Off and 4j + Off + 1 of the upper
// and the lower row, C interleaved channels each: the centre (Off 1) for gray
// and chroma pairs, one column further left (Off 0) for RGB and RGBA.

// Vector part of one output row; returns the number of outputs done.
template <int C, int Off>
int32_t down4U8Vector(const uint8_t *u, const uint8_t *l, uint8_t *o, int32_t outW) {
    int32_t j = 0;
    if constexpr (C == 1) {
        for (; j + 8 <= outW; j += 8) {
            const uint8x8x4_t a = vld4_u8(u + 4 * j);
            const uint8x8x4_t b = vld4_u8(l + 4 * j);
            const uint16x8_t s = vaddq_u16(vaddl_u8(a.val[1], a.val[2]), vaddl_u8(b.val[1], b.val[2]));
            vst1_u8(o + j, vshrn_n_u16(s, 2));
        }
    } else if constexpr (C == 2) {
        // 16 pairs in two registers of 16-bit lanes; pairs 4j + 1 are the even
        // lanes of the odd pairs, pairs 4j + 2 the odd lanes of the even ones.
        auto centre = [](const uint8_t *p, uint8x8_t *first, uint8x8_t *second) {
            const uint16x8_t x0 = vreinterpretq_u16_u8(vld1q_u8(p));
            const uint16x8_t x1 = vreinterpretq_u16_u8(vld1q_u8(p + 16));
            const uint16x8_t even = vuzp1q_u16(x0, x1);
            const uint16x8_t odd = vuzp2q_u16(x0, x1);
            *first = vreinterpret_u8_u16(vget_low_u16(vuzp1q_u16(odd, odd)));
            *second = vreinterpret_u8_u16(vget_low_u16(vuzp2q_u16(even, even)));
        };
        for (; j + 4 <= outW; j += 4) {
            uint8x8_t a, b, c, d;
            centre(u + 8 * j, &a, &b);
            centre(l + 8 * j, &c, &d);
            vst1_u8(o + 2 * j, vshrn_n_u16(vaddq_u16(vaddl_u8(a, b), vaddl_u8(c, d)), 2));
        }
    } else {
        static_assert(Off == 0 && (C == 3 || C == 4), "packed members average columns 4j and 4j + 1");
        // Pairwise sums give pixels 2i + (2i + 1); outputs are the even ones.
        for (; j + 8 <= outW; j += 8) {
            uint8x8_t res[C];
            if constexpr (C == 3) {
                const uint8x16x3_t u0 = vld3q_u8(u + 12 * j), u1 = vld3q_u8(u + 12 * j + 48);
                const uint8x16x3_t l0 = vld3q_u8(l + 12 * j), l1 = vld3q_u8(l + 12 * j + 48);
                for (int c = 0; c < C; ++c) {
                    const uint16x8_t s0 = vaddq_u16(vpaddlq_u8(u0.val[c]), vpaddlq_u8(l0.val[c]));
                    const uint16x8_t s1 = vaddq_u16(vpaddlq_u8(u1.val[c]), vpaddlq_u8(l1.val[c]));
                    res[c] = vshrn_n_u16(vuzp1q_u16(s0, s1), 2);
                }
                vst3_u8(o + 3 * j, (uint8x8x3_t{{res[0], res[1], res[2]}}));
            } else {
                const uint8x16x4_t u0 = vld4q_u8(u + 16 * j), u1 = vld4q_u8(u + 16 * j + 64);
                const uint8x16x4_t l0 = vld4q_u8(l + 16 * j), l1 = vld4q_u8(l + 16 * j + 64);
                for (int c = 0; c < C; ++c) {
                    const uint16x8_t s0 = vaddq_u16(vpaddlq_u8(u0.val[c]), vpaddlq_u8(l0.val[c]));
                    const uint16x8_t s1 = vaddq_u16(vpaddlq_u8(u1.val[c]), vpaddlq_u8(l1.val[c]));
                    res[c] = vshrn_n_u16(vuzp1q_u16(s0, s1), 2);
                }
                vst4_u8(o + 4 * j, (uint8x8x4_t{{res[0], res[1], res[2], res[3]}}));
            }
        }
    }
    return j;
}

template <int C, int Off>
void down4U8Rows(uint8_t *dst, const uint8_t *src, int32_t outW, int32_t rows, ptrdiff_t srcStride,
                 ptrdiff_t dstStride, uint32_t start, uint32_t end) {
    for (uint32_t i = start; i < end; ++i) {
        const int64_t lower = std::min<int64_t>(4 * static_cast<int64_t>(i) + 2, rows - 1);
        const uint8_t *u = src + (4 * static_cast<int64_t>(i) + 1) * srcStride;
        const uint8_t *l = src + lower * srcStride;
        uint8_t *o = dst + static_cast<int64_t>(i) * dstStride;
        for (int32_t j = down4U8Vector<C, Off>(u, l, o, outW); j < outW; ++j) {
            for (int c = 0; c < C; ++c) {
                const int64_t x = C * (4 * static_cast<int64_t>(j) + Off) + c;
                o[C * j + c] = static_cast<uint8_t>((u[x] + u[x + C] + l[x] + l[x + C]) >> 2);
            }
        }
    }
}

// ---- Quarter reduction, float ----------------------------------------------
// Same samples as the 8-bit form; the vector blocks (4 outputs for one
// channel, 2 otherwise) sum ((a + c) + (b + d)), the rest of a row
// ((a + b) + (c + d)): the order is part of the result.

template <int C>
constexpr int32_t down4F32Block() {
    return C == 1 ? 4 : 2;
}

template <int C, int Off>
void down4F32Vector(const float *u, const float *l, float *o, int32_t outW) {
    const int32_t n = outW / down4F32Block<C>() * down4F32Block<C>();
    if constexpr (C == 1) {
        for (int32_t j = 0; j < n; j += 4) {
            const float32x4x4_t a = vld4q_f32(u + 4 * j);
            const float32x4x4_t b = vld4q_f32(l + 4 * j);
            const float32x4_t s = vaddq_f32(vaddq_f32(a.val[1], b.val[1]), vaddq_f32(a.val[2], b.val[2]));
            vst1q_f32(o + j, vmulq_n_f32(s, 0.25f));
        }
    } else if constexpr (C == 2) {
        auto two = [](const float *p, int32_t pair) {  // pairs `pair` and `pair + 4`
            return vcombine_f32(vld1_f32(p + 2 * pair), vld1_f32(p + 2 * pair + 8));
        };
        for (int32_t j = 0; j < n; j += 2) {
            const float32x4_t a = two(u, 4 * j + 1), b = two(u, 4 * j + 2);
            const float32x4_t c = two(l, 4 * j + 1), d = two(l, 4 * j + 2);
            vst1q_f32(o + 2 * j, vmulq_n_f32(vaddq_f32(vaddq_f32(a, c), vaddq_f32(b, d)), 0.25f));
        }
    } else if constexpr (C == 3) {
        static_assert(Off == 0, "packed members average columns 4j and 4j + 1");
        for (int32_t j = 0; j < n; j += 2) {
            // Each load holds pixels 4j and 4j + 1 of one output, channel by channel.
            const float32x2x3_t u0 = vld3_f32(u + 12 * j), u1 = vld3_f32(u + 12 * j + 12);
            const float32x2x3_t l0 = vld3_f32(l + 12 * j), l1 = vld3_f32(l + 12 * j + 12);
            float32x2x3_t r;
            for (int c = 0; c < 3; ++c) {
                const float32x4_t s =
                    vaddq_f32(vcombine_f32(u0.val[c], u1.val[c]), vcombine_f32(l0.val[c], l1.val[c]));
                r.val[c] = vmul_n_f32(vget_low_f32(vpaddq_f32(s, s)), 0.25f);
            }
            vst3_f32(o + 3 * j, r);
        }
    } else {
        static_assert(Off == 0 && C == 4, "packed members average columns 4j and 4j + 1");
        for (int32_t j = 0; j < n; ++j) {
            const float32x4_t a = vld1q_f32(u + 16 * j), b = vld1q_f32(u + 16 * j + 4);
            const float32x4_t c = vld1q_f32(l + 16 * j), d = vld1q_f32(l + 16 * j + 4);
            vst1q_f32(o + 4 * j, vmulq_n_f32(vaddq_f32(vaddq_f32(a, c), vaddq_f32(b, d)), 0.25f));
        }
    }
}

template <int C, int Off>
void down4F32Rows(float *dst, const float *src, int32_t outW, int32_t rows, ptrdiff_t srcStride,
                  ptrdiff_t dstStride, uint32_t start, uint32_t end) {
    const int32_t n = outW / down4F32Block<C>() * down4F32Block<C>();
    for (uint32_t i = start; i < end; ++i) {
        const int64_t lower = std::min<int64_t>(4 * static_cast<int64_t>(i) + 2, rows - 1);
        const float *u = src + (4 * static_cast<int64_t>(i) + 1) * srcStride;
        const float *l = src + lower * srcStride;
        float *o = dst + static_cast<int64_t>(i) * dstStride;
        down4F32Vector<C, Off>(u, l, o, outW);
        for (int32_t j = n; j < outW; ++j) {
            for (int c = 0; c < C; ++c) {
                const int64_t x = C * (4 * static_cast<int64_t>(j) + Off) + c;
                o[C * j + c] = ((u[x] + u[x + C]) + (l[x] + l[x + C])) * 0.25f;
            }
        }
    }
}

// ---- Enlargement by four, 8-bit --------------------------------------------
// Horizontal pass H = (w r[k] + (8 - w) r[k + 1] + 4) >> 3 inside a row, r[0]
// and r[N - 1] at the two columns of each end; vertical pass the same with
// the row weight. Blocks of 8 source samples (32 outputs a row); the last
// block of a row is moved left to end at the row's end.

template <int C>
struct U8x8N {
    uint8x8_t v[C];
};

template <int C>
inline U8x8N<C> loadDeinterleaved(const uint8_t *p) {
    U8x8N<C> r;
    if constexpr (C == 1) {
        r.v[0] = vld1_u8(p);
    } else if constexpr (C == 2) {
        const uint8x8x2_t t = vld2_u8(p);
        r.v[0] = t.val[0], r.v[1] = t.val[1];
    } else if constexpr (C == 3) {
        const uint8x8x3_t t = vld3_u8(p);
        r.v[0] = t.val[0], r.v[1] = t.val[1], r.v[2] = t.val[2];
    } else {
        const uint8x8x4_t t = vld4_u8(p);
        r.v[0] = t.val[0], r.v[1] = t.val[1], r.v[2] = t.val[2], r.v[3] = t.val[3];
    }
    return r;
}

// Writes 32 pixels from four phase vectors per channel: pixel 4i + m of the
// run is lane i of phase m.
template <int C>
inline void storePhases(uint8_t *p, const uint8x8_t (&ph)[C][4]) {
    if constexpr (C == 1) {
        vst4_u8(p, (uint8x8x4_t{{ph[0][0], ph[0][1], ph[0][2], ph[0][3]}}));
    } else {
        uint8x8_t seq[C][4];
        for (int c = 0; c < C; ++c) {
            const uint8x8x2_t z02 = vzip_u8(ph[c][0], ph[c][2]);
            const uint8x8x2_t z13 = vzip_u8(ph[c][1], ph[c][3]);
            const uint8x8x2_t lo = vzip_u8(z02.val[0], z13.val[0]);
            const uint8x8x2_t hi = vzip_u8(z02.val[1], z13.val[1]);
            seq[c][0] = lo.val[0], seq[c][1] = lo.val[1], seq[c][2] = hi.val[0], seq[c][3] = hi.val[1];
        }
        for (int q = 0; q < 4; ++q) {
            uint8_t *d = p + C * 8 * q;
            if constexpr (C == 2) vst2_u8(d, (uint8x8x2_t{{seq[0][q], seq[1][q]}}));
            if constexpr (C == 3) vst3_u8(d, (uint8x8x3_t{{seq[0][q], seq[1][q], seq[2][q]}}));
            if constexpr (C == 4) vst4_u8(d, (uint8x8x4_t{{seq[0][q], seq[1][q], seq[2][q], seq[3][q]}}));
        }
    }
}

inline uint8x8_t up4BlendV(uint8x8_t a, uint8x8_t b, uint8_t w) {
    return vrshrn_n_u16(vmlal_u8(vmull_u8(a, vdup_n_u8(w)), b, vdup_n_u8(static_cast<uint8_t>(8 - w))), 3);
}

inline int up4Blend(int a, int b, int w) { return (w * a + (8 - w) * b + 4) >> 3; }

// First sample k0 of each vector block of a row of n samples; count 0 when
// the row is too short for one block.
inline int32_t up4BlockCount(int32_t n) {
    const int32_t inner = n - 1;
    return inner < 8 ? 0 : (inner + 7) / 8;
}
inline int32_t up4BlockStart(int32_t n, int32_t b) { return std::min(8 * b, n - 1 - 8); }

// Horizontal pass of one source row into one destination row (edge rows).
template <int C>
void up4U8EdgeRow(const uint8_t *r, uint8_t *o, int32_t n) {
    const int64_t last = C * (4 * static_cast<int64_t>(n) - 2);
    for (int c = 0; c < C; ++c) {
        o[c] = o[C + c] = r[c];
        o[last + c] = o[last + C + c] = r[C * (n - 1) + c];
    }
    const int32_t blocks = up4BlockCount(n);
    for (int32_t b = 0; b < blocks; ++b) {
        const int32_t k0 = up4BlockStart(n, b);
        const U8x8N<C> a = loadDeinterleaved<C>(r + C * k0), nx = loadDeinterleaved<C>(r + C * (k0 + 1));
        uint8x8_t ph[C][4];
        for (int c = 0; c < C; ++c)
            for (int m = 0; m < 4; ++m) ph[c][m] = up4BlendV(a.v[c], nx.v[c], kUp4W8[m]);
        storePhases<C>(o + C * (2 + 4 * static_cast<int64_t>(k0)), ph);
    }
    if (blocks) return;
    for (int32_t k = 0; k + 1 < n; ++k)
        for (int m = 0; m < 4; ++m)
            for (int c = 0; c < C; ++c)
                o[C * (4 * k + 2 + m) + c] = static_cast<uint8_t>(up4Blend(r[C * k + c], r[C * (k + 1) + c], kUp4W8[m]));
}

// Destination rows 4j + 2 .. 4j + 5 (o addresses the first) from source rows
// u = j and l = j + 1, row weights 7, 5, 3, 1 on u.
template <int C>
void up4U8Group(const uint8_t *u, const uint8_t *l, uint8_t *o, ptrdiff_t dstStride, int32_t n) {
    const int64_t last = C * (4 * static_cast<int64_t>(n) - 2);
    for (int r = 0; r < 4; ++r) {
        uint8_t *d = o + r * dstStride;
        for (int c = 0; c < C; ++c) {
            d[c] = d[C + c] = static_cast<uint8_t>(up4Blend(u[c], l[c], kUp4W8[r]));
            const int64_t x = C * (n - 1) + c;
            d[last + c] = d[last + C + c] = static_cast<uint8_t>(up4Blend(u[x], l[x], kUp4W8[r]));
        }
    }
    const int32_t blocks = up4BlockCount(n);
    for (int32_t b = 0; b < blocks; ++b) {
        const int32_t k0 = up4BlockStart(n, b);
        const U8x8N<C> ua = loadDeinterleaved<C>(u + C * k0), ub = loadDeinterleaved<C>(u + C * (k0 + 1));
        const U8x8N<C> la = loadDeinterleaved<C>(l + C * k0), lb = loadDeinterleaved<C>(l + C * (k0 + 1));
        uint8x8_t hu[C][4], hl[C][4];
        for (int c = 0; c < C; ++c) {
            for (int m = 0; m < 4; ++m) {
                hu[c][m] = up4BlendV(ua.v[c], ub.v[c], kUp4W8[m]);
                hl[c][m] = up4BlendV(la.v[c], lb.v[c], kUp4W8[m]);
            }
        }
        for (int r = 0; r < 4; ++r) {
            uint8x8_t ph[C][4];
            for (int c = 0; c < C; ++c)
                for (int m = 0; m < 4; ++m) ph[c][m] = up4BlendV(hu[c][m], hl[c][m], kUp4W8[r]);
            storePhases<C>(o + r * dstStride + C * (2 + 4 * static_cast<int64_t>(k0)), ph);
        }
    }
    if (blocks) return;
    for (int32_t k = 0; k + 1 < n; ++k) {
        for (int m = 0; m < 4; ++m) {
            for (int c = 0; c < C; ++c) {
                const int a = up4Blend(u[C * k + c], u[C * (k + 1) + c], kUp4W8[m]);
                const int b = up4Blend(l[C * k + c], l[C * (k + 1) + c], kUp4W8[m]);
                for (int r = 0; r < 4; ++r)
                    o[r * dstStride + C * (4 * k + 2 + m) + c] = static_cast<uint8_t>(up4Blend(a, b, kUp4W8[r]));
            }
        }
    }
}

// Rows of one 8-bit plane for a band aligned to groups of four.
template <int C>
void up4U8Band(const uint8_t *src, uint8_t *dst, int32_t n, ptrdiff_t srcStride, ptrdiff_t dstStride,
               uint32_t start4, uint32_t end4, bool top, bool bottom) {
    const size_t rowBytes = static_cast<size_t>(C) * 4 * static_cast<size_t>(n);
    auto edgeRows = [&](int64_t srcRow, int64_t dstRow) {
        uint8_t *d = dst + dstRow * dstStride;
        up4U8EdgeRow<C>(src + srcRow * srcStride, d, n);
        memcpy(d + dstStride, d, rowBytes);
    };
    if (top) edgeRows(0, 0);
    uint32_t groupsEnd = end4 / 4;
    if (bottom && groupsEnd > 0) --groupsEnd;
    for (uint32_t j = start4 / 4; j < groupsEnd; ++j) {
        const uint8_t *u = src + static_cast<int64_t>(j) * srcStride;
        up4U8Group<C>(u, u + srcStride, dst + (4 * static_cast<int64_t>(j) + 2) * dstStride, dstStride, n);
    }
    if (bottom && end4 >= 4) edgeRows(end4 / 4 - 1, static_cast<int64_t>(end4) - 2);
}

// ---- Enlargement by four, float --------------------------------------------
// H = a + t (b - a) per source row, then Hu + tv (Hl - Hu); the end columns
// blend the end samples vertically only. One source sample (4 outputs per
// channel) a vector step.

template <int C>
inline void storeF32Phases(float *p, const float32x4_t (&r)[C]) {
    if constexpr (C == 1) vst1q_f32(p, r[0]);
    if constexpr (C == 2) vst2q_f32(p, (float32x4x2_t{{r[0], r[1]}}));
    if constexpr (C == 3) vst3q_f32(p, (float32x4x3_t{{r[0], r[1], r[2]}}));
    if constexpr (C == 4) vst4q_f32(p, (float32x4x4_t{{r[0], r[1], r[2], r[3]}}));
}

template <int C>
void up4F32Row(const float *u, const float *l, float *o, int32_t n, float tv) {
    const int64_t last = C * (4 * static_cast<int64_t>(n) - 2);
    for (int c = 0; c < C; ++c) {
        o[c] = o[C + c] = (1.0f - tv) * u[c] + tv * l[c];
        const int64_t x = C * (static_cast<int64_t>(n) - 1) + c;
        o[last + c] = o[last + C + c] = u[x] + tv * (l[x] - u[x]);
    }
    const float32x4_t t = vld1q_f32(kUp4Wf);
    const float32x4_t vtv = vdupq_n_f32(tv);
    auto lerp = [&](float a, float b) {
        const float32x4_t va = vdupq_n_f32(a);
        return vaddq_f32(va, vmulq_f32(t, vsubq_f32(vdupq_n_f32(b), va)));
    };
    for (int32_t k = 0; k + 1 < n; ++k) {
        float32x4_t r[C];
        for (int c = 0; c < C; ++c) {
            const float32x4_t hu = lerp(u[C * k + c], u[C * (k + 1) + c]);
            const float32x4_t hl = lerp(l[C * k + c], l[C * (k + 1) + c]);
            r[c] = vaddq_f32(hu, vmulq_f32(vtv, vsubq_f32(hl, hu)));
        }
        storeF32Phases<C>(o + C * (4 * static_cast<int64_t>(k) + 2), r);
    }
}

template <int C>
void up4F32Rows(float *dst, const float *src, int32_t n, int32_t rows, ptrdiff_t srcStride, ptrdiff_t dstStride,
                uint32_t start, uint32_t end) {
    for (uint32_t i = start; i < end; ++i) {
        int64_t upper = 0, lower = 0;
        float tv = i == 0 ? 0.375f : 0.125f;  // rows 0 and 1 take source row 0 alone
        if (i >= 2) {
            upper = (i - 2) / 4;
            lower = std::min<int64_t>(upper + 1, rows - 1);
            tv = kUp4Wf[(i - 2) % 4];
        }
        up4F32Row<C>(src + upper * srcStride, src + lower * srcStride, dst + static_cast<int64_t>(i) * dstStride, n,
                     tv);
    }
}

// ---- Record checks ---------------------------------------------------------

inline const float *planeF32(const ZImage *img, int p) { return reinterpret_cast<const float *>(img->data[p]); }
inline float *planeF32(ZImage *img, int p) { return reinterpret_cast<float *>(img->data[p]); }
inline bool hasPlane0(const ZImage *img) { return img && img->data[0]; }

enum class Factor { Quarter, Four };

// The destination is exactly a quarter (of `unit`-sample elements: 2 for the
// float chroma planes, whose width counts samples) or four times the source,
// and holds at least one pixel.
bool sizesRelate(const ZImage &s, const ZImage &d, Factor f, int32_t unit) {
    if (s.w < 1 || s.h < 1 || d.w < 1 || d.h < 1) return false;
    if (f == Factor::Quarter) return d.w / unit == s.w / unit / 4 && d.h == s.h / 4;
    return static_cast<int64_t>(d.w) == 4LL * s.w && static_cast<int64_t>(d.h) == 4LL * s.h;
}

// The plane's pitch holds its row, and the plane starts and steps on whole
// samples of `sample` bytes.
inline bool pitchHolds(const ZImage &img, int plane, int64_t bytesPerUnit, int32_t sample) {
    return img.stride[plane] >= static_cast<int64_t>(img.w) * bytesPerUnit && qim::planeAligned(img, plane, sample);
}

inline bool bandInside(uint32_t start, uint32_t end, int32_t h) {
    return start <= end && end <= static_cast<uint32_t>(h);
}

// Sizes, pitches and band of a one-plane pair whose pointers are present;
// elements of bytesPerUnit bytes made of samples of `sample` bytes.
int32_t checkOnePlane(const ZImage &s, const ZImage &d, Factor f, int64_t bytesPerUnit, int32_t unit,
                      int32_t sample, uint32_t start, uint32_t end) {
    if (!sizesRelate(s, d, f, unit) || !pitchHolds(s, 0, bytesPerUnit, sample) ||
        !pitchHolds(d, 0, bytesPerUnit, sample) || !bandInside(start, end, d.h))
        return QIM_ERR_PARAM;
    return QIM_OK;
}

// NV21 pairs: all four planes and the parity of all four sizes before any
// work, then sizes, pitches of both planes of both images and the band; the
// chroma planes come back as views addressed with stride[1].
int32_t checkNV21(const ZImage *s, const ZImage *d, Factor f, int64_t bytesPerSample, uint32_t start,
                  uint32_t end, ZImage *sc, ZImage *dc) {
    if (!s || !d || !s->data[0] || !s->data[1] || !d->data[0]) return QIM_ERR_PARAM;
    if ((s->w | s->h | d->w | d->h) & 1) return QIM_ERR_PARAM;
    if (!d->data[1]) return QIM_ERR_PARAM;
    for (const ZImage *img : {s, d})
        if (!pitchHolds(*img, 0, bytesPerSample, static_cast<int32_t>(bytesPerSample)) ||
            !pitchHolds(*img, 1, bytesPerSample, static_cast<int32_t>(bytesPerSample)))
            return QIM_ERR_PARAM;
    if (!sizesRelate(*s, *d, f, 1) || !bandInside(start, end, d->h)) return QIM_ERR_PARAM;
    return qim::chromaPlaneView(s, QIM_FMT_UV, sc) | qim::chromaPlaneView(d, QIM_FMT_UV, dc);
}

// The packed members return at once for an empty band, as they always have.
int32_t checkPacked(const ZImage *s, const ZImage *d, int32_t start, int32_t end, bool *empty) {
    *empty = false;
    if (!hasPlane0(s) || !hasPlane0(d)) return QIM_ERR_PARAM;
    if (start >= end) *empty = true;
    return QIM_OK;
}

// ---- Plane steps of the members (status of one plane) ----------------------

int32_t down4GrayU8(const ZImage &s, ZImage &d, uint32_t start, uint32_t end) {
    qimResizeDown4u8BilinearPlane(d.data[0], s.data[0], s.w, s.h, s.stride[0], d.stride[0], start, end);
    return QIM_OK;
}

int32_t down4PairsU8(const ZImage &s, ZImage &d, int32_t pairs, uint32_t start, uint32_t end) {
    qimResizeDown4UVu8BilinearPlane(d.data[0], s.data[0], pairs, s.h, s.stride[0], d.stride[0], start, end);
    return QIM_OK;
}

int32_t down4GrayF32(const ZImage &s, ZImage &d, uint32_t start, uint32_t end) {
    down4F32Rows<1, 1>(planeF32(&d, 0), planeF32(&s, 0), s.w / 4, s.h, s.stride[0] / 4, d.stride[0] / 4, start, end);
    return QIM_OK;
}

int32_t down4PairsF32(const ZImage &s, ZImage &d, int32_t pairs, uint32_t start, uint32_t end) {
    qimResizeDown4UVF32BilinearPlane(planeF32(&d, 0), planeF32(&s, 0), pairs, s.h, s.stride[0] / 4,
                                     d.stride[0] / 4, start, end);
    return QIM_OK;
}

// 8-bit x4 plane over the groups of [start4, end4) of its own rows.
template <int C>
int32_t up4U8Groups(const ZImage &s, ZImage &d, int32_t n, uint32_t start4, uint32_t end4, bool top, bool bottom) {
    up4U8Band<C>(s.data[0], d.data[0], n, s.stride[0], d.stride[0], start4, end4, top, bottom);
    return QIM_OK;
}

// The same for the band [start, end) of the whole destination plane.
template <int C>
int32_t up4U8(const ZImage &s, ZImage &d, int32_t n, uint32_t start, uint32_t end) {
    const uint32_t e4 = end & ~3u;
    return up4U8Groups<C>(s, d, n, start & ~3u, e4, start < 4, e4 == static_cast<uint32_t>(d.h));
}

template <int C>
int32_t up4F32(const ZImage &s, ZImage &d, int32_t n, uint32_t start, uint32_t end) {
    up4F32Rows<C>(planeF32(&d, 0), planeF32(&s, 0), n, s.h, s.stride[0] / 4, d.stride[0] / 4, start, end);
    return QIM_OK;
}

}  // namespace

// ---- Plane kernels ---------------------------------------------------------

void qimResizeDown4u8BilinearPlane(uint8_t *dst, const uint8_t *src, int32_t srcW, int32_t srcH, int32_t srcStride,
                                   int32_t dstStride, uint32_t start, uint32_t end) {
    down4U8Rows<1, 1>(dst, src, srcW / 4, srcH, srcStride, dstStride, start, end);
}

void qimResizeDown4UVu8BilinearPlane(uint8_t *dst, const uint8_t *src, int32_t pairs, int32_t rows,
                                     int32_t srcStride, int32_t dstStride, uint32_t start, uint32_t end) {
    down4U8Rows<2, 1>(dst, src, pairs / 4, rows, srcStride, dstStride, start, end);
}

void qimResizeDown4UVF32BilinearPlane(float *dst, const float *src, int32_t pairs, int32_t rows, int32_t srcStride,
                                      int32_t dstStride, uint32_t start, uint32_t end) {
    down4F32Rows<2, 1>(dst, src, pairs / 4, rows, srcStride, dstStride, start, end);
}

void qimResizeUp4u8BilinearPlane(const uint8_t *src, uint8_t *dst, int32_t srcW, int32_t srcStride,
                                 int32_t dstStride, uint32_t start4, uint32_t end4, int32_t top, int32_t bottom) {
    up4U8Band<1>(src, dst, srcW, srcStride, dstStride, start4, end4, top != 0, bottom != 0);
}

void qimResizeUp4UVu8BilinearPlane(const uint8_t *src, uint8_t *dst, int32_t pairs, int32_t srcStride,
                                   int32_t dstStride, uint32_t start4, uint32_t end4, int32_t top, int32_t bottom) {
    up4U8Band<2>(src, dst, pairs, srcStride, dstStride, start4, end4, top != 0, bottom != 0);
}

void qimResizeUp4F32BilinearPlane(float *dst, const float *src, int32_t srcW, int32_t srcH, int32_t srcStride,
                                  int32_t dstStride, uint32_t start, uint32_t end) {
    up4F32Rows<1>(dst, src, srcW, srcH, srcStride, dstStride, start, end);
}

void qimResizeUp4UVF32BilinearPlane(float *dst, const float *src, int32_t pairs, int32_t rows, int32_t srcStride,
                                    int32_t dstStride, uint32_t start, uint32_t end) {
    up4F32Rows<2>(dst, src, pairs, rows, srcStride, dstStride, start, end);
}

// ---- Quarter reductions ----------------------------------------------------

int32_t qimResizeDown4u8Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    int32_t r = qimImageCheck(src);
    if (r != QIM_OK) return qim::logRet(kLogPath, 6744, r);
    r = qimImageCheck(dst);
    if (r != QIM_OK) return qim::logRet(kLogPath, 6745, r);
    r = qimCheckRowRange(dst->h, start, end);
    if (r != QIM_OK) return qim::logRet(kLogPath, 6746, r);
    if (src->fmt != QIM_FMT_GRAY || dst->fmt != QIM_FMT_GRAY) return QIM_ERR_PARAM;
    if (dst->w != src->w / 4 || dst->h != src->h / 4) return QIM_ERR_PARAM;
    return down4GrayU8(*src, *dst, start, end);
}

int32_t qimResizeDown4UVu8Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    int32_t r = qimImageCheck(src);
    if (r != QIM_OK) return qim::logRet(kLogPath, 7458, r);
    r = qimImageCheck(dst);
    if (r != QIM_OK) return qim::logRet(kLogPath, 7459, r);
    r = qimCheckRowRange(dst->h, start, end);
    if (r != QIM_OK) return qim::logRet(kLogPath, 7460, r);
    if (src->fmt != QIM_FMT_UV || dst->fmt != QIM_FMT_UV) return QIM_ERR_PARAM;
    // Like the gray member: the kernel reads the source for a quarter-sized
    // destination only.
    if (dst->w != src->w / 4 || dst->h != src->h / 4) return QIM_ERR_PARAM;
    return down4PairsU8(*src, *dst, src->w, start, end);
}

int32_t qimResizeDown4NV21u8Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    ZImage sc, dc;
    const uint32_t s = static_cast<uint32_t>(start), e = static_cast<uint32_t>(end);
    const int32_t r = checkNV21(src, dst, Factor::Quarter, 1, s, e, &sc, &dc);
    if (r != QIM_OK) return r;
    const int32_t y = down4GrayU8(*src, *dst, s & ~1u, e & ~1u);
    return y | down4PairsU8(sc, dc, sc.w, s / 2, e / 2);
}

int32_t qimResizeDown4F32Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    if (!hasPlane0(src) || !hasPlane0(dst)) return QIM_ERR_PARAM;
    const uint32_t s = static_cast<uint32_t>(start), e = static_cast<uint32_t>(end);
    const int32_t r = checkOnePlane(*src, *dst, Factor::Quarter, 4, 1, 4, s, e);
    return r != QIM_OK ? r : down4GrayF32(*src, *dst, s, e);
}

namespace {

// The packed members average columns 4j and 4j + 1 (not the centre).
template <typename T, int C>
int32_t down4Packed(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    bool empty;
    int32_t r = checkPacked(src, dst, start, end, &empty);
    if (r != QIM_OK || empty) return r;
    constexpr int32_t kSample = static_cast<int32_t>(sizeof(T));
    r = checkOnePlane(*src, *dst, Factor::Quarter, C * int64_t{kSample}, 1, kSample, start, end);
    if (r != QIM_OK) return r;
    const ptrdiff_t ss = src->stride[0] / static_cast<int32_t>(sizeof(T));
    const ptrdiff_t ds = dst->stride[0] / static_cast<int32_t>(sizeof(T));
    if constexpr (sizeof(T) == 1)
        down4U8Rows<C, 0>(dst->data[0], src->data[0], src->w / 4, src->h, ss, ds, start, end);
    else
        down4F32Rows<C, 0>(planeF32(dst, 0), planeF32(src, 0), src->w / 4, src->h, ss, ds, start, end);
    return QIM_OK;
}

template <typename T, int C>
int32_t up4Interleaved(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    bool empty;
    int32_t r = QIM_OK;
    if constexpr (sizeof(T) == 1) {
        if (!hasPlane0(src) || !hasPlane0(dst)) return QIM_ERR_PARAM;
    } else {
        r = checkPacked(src, dst, start, end, &empty);
        if (r != QIM_OK || empty) return r;
    }
    const uint32_t s = static_cast<uint32_t>(start), e = static_cast<uint32_t>(end);
    constexpr int32_t kSample = static_cast<int32_t>(sizeof(T));
    r = checkOnePlane(*src, *dst, Factor::Four, C * int64_t{kSample}, 1, kSample, s, e);
    if (r != QIM_OK) return r;
    if constexpr (sizeof(T) == 1)
        return up4U8<C>(*src, *dst, src->w, s, e);
    else
        return up4F32<C>(*src, *dst, src->w, s, e);
}

}  // namespace

int32_t qimResizeDown4RGBu8Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return down4Packed<uint8_t, 3>(src, dst, start, end);
}

int32_t qimResizeDown4RGBAu8Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return down4Packed<uint8_t, 4>(src, dst, start, end);
}

int32_t qimResizeDown4RGBF32Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return down4Packed<float, 3>(src, dst, start, end);
}

int32_t qimResizeDown4RGBAF32Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return down4Packed<float, 4>(src, dst, start, end);
}

int32_t qimResizeDown4NV21F32Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    ZImage sc, dc;
    const uint32_t s = static_cast<uint32_t>(start), e = static_cast<uint32_t>(end);
    const int32_t r = checkNV21(src, dst, Factor::Quarter, 4, s, e, &sc, &dc);
    if (r != QIM_OK) return r;
    const int32_t y = down4GrayF32(*src, *dst, s & ~1u, e & ~1u);
    return y | down4PairsF32(sc, dc, sc.w, s / 2, e / 2);
}

int32_t qimResizeDown4UVF32Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    if (!hasPlane0(src) || !hasPlane0(dst)) return QIM_ERR_PARAM;
    if ((src->w | src->h | dst->w | dst->h) & 1) return QIM_ERR_PARAM;
    const uint32_t s = static_cast<uint32_t>(start), e = static_cast<uint32_t>(end);
    const int32_t r = checkOnePlane(*src, *dst, Factor::Quarter, 4, 2, 4, s, e);
    return r != QIM_OK ? r : down4PairsF32(*src, *dst, src->w / 2, s & ~1u, e & ~1u);
}

// ---- Enlargements by four --------------------------------------------------

int32_t qimResizeUp4u8Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return up4Interleaved<uint8_t, 1>(src, dst, start, end);
}

int32_t qimResizeUp4RGBu8Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return up4Interleaved<uint8_t, 3>(src, dst, start, end);
}

int32_t qimResizeUp4RGBAu8Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return up4Interleaved<uint8_t, 4>(src, dst, start, end);
}

int32_t qimResizeUp4NV21u8Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    ZImage sc, dc;
    const uint32_t s = static_cast<uint32_t>(start), e = static_cast<uint32_t>(end);
    const int32_t r = checkNV21(src, dst, Factor::Four, 1, s, e, &sc, &dc);
    if (r != QIM_OK) return r;
    const int32_t y = up4U8<1>(*src, *dst, src->w, s, e);
    // The chroma band is the luma band's aligned rows halved; its top and
    // bottom follow the luma band.
    const uint32_t s4 = s & ~3u, e4 = e & ~3u;
    return y | up4U8Groups<2>(sc, dc, sc.w, s4 / 2, e4 / 2, s < 4, e4 / 2 == static_cast<uint32_t>(dc.h));
}

int32_t qimResizeUp4UVu8Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    if (!hasPlane0(src) || (src->w & 1)) return QIM_ERR_PARAM;
    if (!dst || !dst->data[0] || (src->h & 1)) return QIM_ERR_PARAM;
    if ((dst->w | dst->h) & 1) return QIM_ERR_PARAM;
    const uint32_t s = static_cast<uint32_t>(start), e = static_cast<uint32_t>(end);
    const int32_t r = checkOnePlane(*src, *dst, Factor::Four, 1, 1, 1, s, e);
    return r != QIM_OK ? r : up4U8<2>(*src, *dst, src->w / 2, s, e);
}

int32_t qimResizeUp4F32Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    if (!hasPlane0(src) || !hasPlane0(dst)) return QIM_ERR_PARAM;
    const uint32_t s = static_cast<uint32_t>(start), e = static_cast<uint32_t>(end);
    const int32_t r = checkOnePlane(*src, *dst, Factor::Four, 4, 1, 4, s, e);
    return r != QIM_OK ? r : up4F32<1>(*src, *dst, src->w, s, e);
}

int32_t qimResizeUp4RGBF32Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return up4Interleaved<float, 3>(src, dst, start, end);
}

int32_t qimResizeUp4RGBAF32Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return up4Interleaved<float, 4>(src, dst, start, end);
}

int32_t qimResizeUp4NV21F32Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    ZImage sc, dc;
    const uint32_t s = static_cast<uint32_t>(start), e = static_cast<uint32_t>(end);
    const int32_t r = checkNV21(src, dst, Factor::Four, 4, s, e, &sc, &dc);
    if (r != QIM_OK) return r;
    const uint32_t s4 = s & ~3u, e4 = e & ~3u;
    const int32_t y = up4F32<1>(*src, *dst, src->w, s4, e4);
    return y | up4F32<2>(sc, dc, sc.w, s4 / 2, e4 / 2);
}

int32_t qimResizeUp4UVF32Bilinear(const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    if (!hasPlane0(src) || (src->w & 1)) return QIM_ERR_PARAM;
    if (!hasPlane0(dst)) return QIM_ERR_PARAM;
    if ((dst->w | dst->h | src->h) & 1) return QIM_ERR_PARAM;
    const uint32_t s = static_cast<uint32_t>(start), e = static_cast<uint32_t>(end);
    const int32_t r = checkOnePlane(*src, *dst, Factor::Four, 4, 1, 4, s, e);
    return r != QIM_OK ? r : up4F32<2>(*src, *dst, src->w / 2, s & ~3u, e & ~3u);
}
