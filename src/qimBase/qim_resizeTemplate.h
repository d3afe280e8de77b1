// Typed bilinear resizer, written once over the element type, the type of the
// horizontal sums and the vertical blend's rounding, and instantiated for
// U8, S8, U16, S16, S32, U32 and U16S32 (qim_resize_typed.cpp). Also holds
// the exact-factor kernels that serve it when the sizes relate by 2 or 4.
#ifndef ZENTU_QIM_RESIZE_TEMPLATE_H
#define ZENTU_QIM_RESIZE_TEMPLATE_H

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "qimBase/qim_log.h"
#include "qimBase/qim_resize_kernels.h"
#include "qimBase/qim_resize_map.h"
#include "qimBase/qim_resize_rows.h"
#include "zentu/qim_mem.h"
#include "zentu/qim_resize.h"

// Vector kernels of the 16-bit instances (qim_resize_typed.cpp). Pitches in
// elements.
void qimResizeDown2BoxU16(uint16_t *dst, const uint16_t *src, int srcW, int srcRows, int srcStride, int dstStride);
void qimResizeDown2BoxS16(int16_t *dst, const int16_t *src, int srcW, int srcRows, int srcStride, int dstStride);
void qimResizeDown2BoxU16x4(uint16_t *dst, const uint16_t *src, int srcW, int srcRows, int srcStride,
                            int dstStride);
// src is source row 4 start, dst destination row start.
void qimResizeDown4CenterU16(uint16_t *dst, const uint16_t *src, int srcW, int rows, int srcStride, int dstStride);
void qimResizeDown4CenterS16(int16_t *dst, const int16_t *src, int srcW, int rows, int srcStride, int dstStride);
// src is row 0 of the plane, dst destination row start.
void qimResizeDown4CenterU16x4(const uint16_t *src, uint16_t *dst, int srcW, int srcH, int srcStride,
                               int dstStride, int start, int end);
// Format-keyed enlargers over an aligned band [s, e) that they write exactly.
void qimResizeUp2U16(const uint16_t *src, uint16_t *dst, int dstW, int dstH, int srcStride, int dstStride, int s,
                     int e);
void qimResizeUp2U16x4(const uint16_t *src, uint16_t *dst, int dstW, int dstH, int srcStride, int dstStride, int s,
                       int e);
void qimResizeUp4U16(const uint16_t *src, uint16_t *dst, int dstW, int dstH, int srcStride, int dstStride, int s,
                     int e);
void qimResizeUp4S16(const int16_t *src, int16_t *dst, int dstW, int dstH, int srcStride, int dstStride, int s,
                     int e);
// Vertical blends of the U16 (and U16S32) and S16 instances (U8's is in
// qim_resize_kernels.h).
void qimResizeTypedVRowU16(const uint32_t *top, const uint32_t *bottom, uint16_t *out, uint32_t count, int32_t wy);
void qimResizeTypedVRowS16(const int32_t *top, const int32_t *bottom, int16_t *out, uint32_t count, int32_t wy);

// Column table of the typed and nearest resizers: 6 dstW bytes, weights then
// x0 then x1.
uint16_t *qimResizeTypedXTable(qimMemMgr *memMgr, int32_t srcW, int32_t dstW);

// Internal instances.
qimResizeBilinearState *qimResizeBilinearS32Init(qimMemMgr *memMgr, int32_t srcW, int32_t srcH, int32_t srcStride,
                                                 int32_t dstW, int32_t dstH, int32_t dstStride, int32_t fmt,
                                                 int32_t channels, int32_t forceTables);
int32_t qimResizeBilinearS32Process(qimResizeBilinearState *state, const int32_t *src, int32_t *dst, int32_t start,
                                    int32_t end);
qimResizeBilinearState *qimResizeBilinearU32Init(qimMemMgr *memMgr, int32_t srcW, int32_t srcH, int32_t srcStride,
                                                 int32_t dstW, int32_t dstH, int32_t dstStride, int32_t fmt,
                                                 int32_t channels, int32_t forceTables);
int32_t qimResizeBilinearU32Process(qimResizeBilinearState *state, const uint32_t *src, uint32_t *dst,
                                    int32_t start, int32_t end);
qimResizeBilinearState *qimResizeBilinearU16S32Init(qimMemMgr *memMgr, int32_t srcW, int32_t srcH,
                                                    int32_t srcStride, int32_t dstW, int32_t dstH,
                                                    int32_t dstStride, int32_t fmt, int32_t channels,
                                                    int32_t forceTables);
int32_t qimResizeBilinearU16S32Process(qimResizeBilinearState *state, const uint16_t *src, uint16_t *dst,
                                       int32_t start, int32_t end);

namespace qim {

enum class VBlend { Unsigned, S16, S8, Wide };

// Elem: sample type; Sum: horizontal sums; Blend: the vertical rounding;
// Variant tells apart two instances of one element type (U16 and U16S32).
template <typename Elem_, typename Sum_, VBlend Blend_, int Variant_ = 0>
struct ResizeTraits {
    using Elem = Elem_;
    using Sum = Sum_;
    static constexpr VBlend kBlend = Blend_;
    static constexpr bool kSigned = std::is_signed<Elem_>::value;
    static constexpr int kBits = 8 * static_cast<int>(sizeof(Elem_));
    static constexpr int kShift = sizeof(Elem_) == 1 ? 0 : (sizeof(Elem_) == 2 ? 1 : 2);
    // Selection key of the reduction kernels.
    static int key(int channels) {
        const int k = channels * (kBits + 1);
        return kSigned ? -k : k;
    }
};

using TraitsU8 = ResizeTraits<uint8_t, uint16_t, VBlend::Unsigned>;
using TraitsS8 = ResizeTraits<int8_t, int16_t, VBlend::S8>;
using TraitsU16 = ResizeTraits<uint16_t, uint32_t, VBlend::Unsigned>;
using TraitsS16 = ResizeTraits<int16_t, int32_t, VBlend::S16>;
using TraitsS32 = ResizeTraits<int32_t, int64_t, VBlend::Wide>;
using TraitsU32 = ResizeTraits<uint32_t, uint64_t, VBlend::Wide>;
using TraitsU16S32 = ResizeTraits<uint16_t, uint32_t, VBlend::Unsigned, 1>;

constexpr const char *kTemplatePath = "./../../src/qimBase/qim_resizeTemplate.h";

inline bool validChannels(int c) { return c == 1 || c == 3 || c == 4; }

template <typename T>
inline T *rowPtr(T *p, int stride, int r) {
    return p + static_cast<intptr_t>(r) * stride;
}

// Scalar arithmetic of the kernels, in 64 bits: >> on a negative value
// rounds toward minus infinity, / toward zero.
inline int64_t rh(int64_t a, int64_t b) { return (a + b + 1) >> 1; }
inline int64_t r8(int64_t v) { return (v + 4) >> 3; }
inline int64_t r8t(int64_t v) { return (v + 4) / 8; }

// ---- reductions -----------------------------------------------------------

// Keys with no vector kernel that decline rather than run a scalar loop.
inline bool noReductionKernel(int key) {
    return key == 27 || key == 36 || key == 51 || key == -51 || key == -68;
}

template <class Tr>
void typedDown2Scalar(typename Tr::Elem *dst, const typename Tr::Elem *src, int srcW, int srcRows, int srcStride,
                      int dstStride, int ch) {
    using E = typename Tr::Elem;
    for (int r = 0; r < srcRows / 2; ++r) {
        const E *a = rowPtr(src, srcStride, 2 * r), *b = rowPtr(src, srcStride, 2 * r + 1);
        E *d = rowPtr(dst, dstStride, r);
        for (int x = 0; x < srcW / 2; ++x)
            for (int c = 0; c < ch; ++c) {
                const int i = 2 * x * ch + c;
                const int64_t s = int64_t(a[i]) + a[i + ch] + b[i] + b[i + ch];
                d[x * ch + c] = static_cast<E>((s + 2) >> 2);
            }
    }
}

template <class Tr>
int32_t qimResizeTypedDown2(typename Tr::Elem *dst, const typename Tr::Elem *src, int srcW, int srcRows,
                            int srcStride, int dstStride, int channels) {
    using E = typename Tr::Elem;
    if (!validChannels(channels)) return QIM_ERR_UNSUPPORTED;
    const int key = Tr::key(channels);
    if (noReductionKernel(key)) return QIM_ERR_UNSUPPORTED;
    if constexpr (std::is_same<E, uint8_t>::value) {
        qimResizeBilinearDown2Plane(dst, src, srcW, srcRows, srcStride, dstStride);  // key 9
        return QIM_OK;
    } else if constexpr (std::is_same<E, uint16_t>::value) {
        if (key == 17)
            qimResizeDown2BoxU16(dst, src, srcW, srcRows, srcStride, dstStride);
        else
            qimResizeDown2BoxU16x4(dst, src, srcW, srcRows, srcStride, dstStride);  // key 68
        return QIM_OK;
    } else if constexpr (std::is_same<E, int16_t>::value) {
        qimResizeDown2BoxS16(dst, src, srcW, srcRows, srcStride, dstStride);  // key -17
        return QIM_OK;
    } else {
        typedDown2Scalar<Tr>(dst, src, srcW, srcRows, srcStride, dstStride, channels);
        return QIM_OK;
    }
}

// Centre 2x2 of each 4x4 block, truncated: sum >> 2.
template <class Tr>
void typedDown4Scalar(const typename Tr::Elem *src, typename Tr::Elem *dst, int srcW, int srcH, int srcStride,
                      int dstStride, int start, int end, int ch) {
    using E = typename Tr::Elem;
    for (int i = start; i < end; ++i) {
        const int y1 = 4 * i + 2 < srcH - 1 ? 4 * i + 2 : srcH - 1;
        const E *a = rowPtr(src, srcStride, 4 * i + 1), *b = rowPtr(src, srcStride, y1);
        E *d = rowPtr(dst, dstStride, i - start);
        for (int x = 0; x < srcW / 4; ++x) {
            const int x1 = 4 * x + 2 < srcW - 1 ? 4 * x + 2 : srcW - 1;
            for (int c = 0; c < ch; ++c) {
                const int64_t s = int64_t(a[(4 * x + 1) * ch + c]) + a[x1 * ch + c] + b[(4 * x + 1) * ch + c] +
                                  b[x1 * ch + c];
                d[x * ch + c] = static_cast<E>(s >> 2);
            }
        }
    }
}

template <class Tr>
int32_t qimResizeTypedDown4(const typename Tr::Elem *src, typename Tr::Elem *dst, int srcW, int srcH,
                            int srcStride, int dstStride, int start, int end, int channels) {
    using E = typename Tr::Elem;
    if (!validChannels(channels)) return QIM_ERR_UNSUPPORTED;
    const int key = Tr::key(channels);
    if (noReductionKernel(key)) return QIM_ERR_UNSUPPORTED;
    if constexpr (std::is_same<E, uint8_t>::value) {
        qimResizeDown4CenterU8(src, dst, srcW, srcH, srcStride, dstStride, start, end);
    } else if constexpr (std::is_same<E, uint16_t>::value) {
        if (key == 17)
            qimResizeDown4CenterU16(dst, rowPtr(src, srcStride, 4 * start), srcW, end - start, srcStride,
                                    dstStride);
        else
            qimResizeDown4CenterU16x4(src, dst, srcW, srcH, srcStride, dstStride, start, end);
    } else if constexpr (std::is_same<E, int16_t>::value) {
        qimResizeDown4CenterS16(dst, rowPtr(src, srcStride, 4 * start), srcW, end - start, srcStride, dstStride);
    } else {
        typedDown4Scalar<Tr>(src, dst, srcW, srcH, srcStride, dstStride, start, end, channels);
    }
    return QIM_OK;
}

// ---- 2x enlargement -------------------------------------------------------

template <class Tr>
void qimResizeTypedUp2EdgeRow(const typename Tr::Elem *X, typename Tr::Elem *d, int W, int ch) {
    using E = typename Tr::Elem;
    for (int c = 0; c < ch; ++c) {
        d[c] = X[c];
        d[(2 * W - 1) * ch + c] = X[(W - 1) * ch + c];
        for (int j = 0; j < W - 1; ++j) {
            const int64_t a = X[j * ch + c], b = X[(j + 1) * ch + c], m = rh(a, b);
            d[(2 * j + 1) * ch + c] = static_cast<E>(rh(a, m));
            d[(2 * j + 2) * ch + c] = static_cast<E>(rh(b, m));
        }
    }
}

// One row of the middle pair between source rows U and L: the upper row
// (2k + 1) or the lower one (2k + 2). Either may be made alone, for a band
// that ends between the two rows of a pair.
template <class Tr>
void qimResizeTypedUp2PairRow(const typename Tr::Elem *U, const typename Tr::Elem *L, typename Tr::Elem *d, int W,
                              int ch, bool lower) {
    using E = typename Tr::Elem;
    const E *own = lower ? L : U;
    for (int c = 0; c < ch; ++c) {
        d[c] = own[c];
        d[(2 * W - 1) * ch + c] = own[(W - 1) * ch + c];
        for (int j = 0; j < W - 1; ++j) {
            const int64_t u0 = U[j * ch + c], u1 = U[(j + 1) * ch + c];
            const int64_t l0 = L[j * ch + c], l1 = L[(j + 1) * ch + c];
            const int64_t mu = rh(u0, u1), ml = rh(l0, l1);
            const int64_t qu = rh(u0, mu), qu2 = rh(u1, mu), ql = rh(l0, ml), ql2 = rh(l1, ml);
            const int64_t m0 = rh(qu, ql), m1 = rh(qu2, ql2);
            d[(2 * j + 1) * ch + c] = static_cast<E>(rh(lower ? ql : qu, m0));
            d[(2 * j + 2) * ch + c] = static_cast<E>(rh(lower ? ql2 : qu2, m1));
        }
    }
}

// src: lower source row of the first pair; dst: destination row 2k + 2 of it.
template <class Tr>
int32_t qimResizeTypedUp2MiddleRows(const typename Tr::Elem *src, typename Tr::Elem *dst, int W, int pairs,
                                    int srcStride, int dstStride, int ch) {
    for (int i = 0; i < pairs; ++i) {
        const typename Tr::Elem *U = rowPtr(src, srcStride, i - 1), *L = rowPtr(src, srcStride, i);
        qimResizeTypedUp2PairRow<Tr>(U, L, rowPtr(dst, dstStride, 2 * i - 1), W, ch, false);
        qimResizeTypedUp2PairRow<Tr>(U, L, rowPtr(dst, dstStride, 2 * i), W, ch, true);
    }
    return QIM_OK;
}

// src: source row s/2; dst: destination row s of an even band [s, e).
template <class Tr>
int32_t qimResizeTypedUp2Rows(const typename Tr::Elem *src, typename Tr::Elem *dst, int W, int pairs,
                              int srcStride, int dstStride, int first, int last, int ch) {
    if (!validChannels(ch)) return QIM_ERR_UNSUPPORTED;
    if (pairs <= 0) return QIM_OK;
    if (first) qimResizeTypedUp2EdgeRow<Tr>(src, dst, W, ch);
    const int f = first ? 1 : 0;
    qimResizeTypedUp2MiddleRows<Tr>(rowPtr(src, srcStride, f), rowPtr(dst, dstStride, 2 * f), W, pairs - f,
                                    srcStride, dstStride, ch);
    if (last)
        qimResizeTypedUp2EdgeRow<Tr>(rowPtr(src, srcStride, pairs - 1), rowPtr(dst, dstStride, 2 * pairs - 1), W,
                                     ch);
    return QIM_OK;
}

// ---- 4x enlargement -------------------------------------------------------

// Columns 0, 1 and (called on the last source column) 4W - 2, 4W - 1.
template <class Tr>
void qimResizeTypedUp4LeadPixels(const typename Tr::Elem *A, const typename Tr::Elem *B, typename Tr::Elem *d,
                                 int p, int ch) {
    using E = typename Tr::Elem;
    for (int c = 0; c < ch; ++c) {
        const E v = static_cast<E>((4 + (8 - p) * int64_t(A[c]) + p * int64_t(B[c])) / 8);
        d[c] = v;
        d[ch + c] = v;
    }
}

template <class Tr>
void qimResizeTypedUp4EdgeRows(const typename Tr::Elem *X, typename Tr::Elem *dst, int W, int srcStride,
                               int dstStride, int ch) {
    using E = typename Tr::Elem;
    E *d = dst;
    qimResizeTypedUp4LeadPixels<Tr>(X, X, d, 0, ch);
    qimResizeTypedUp4LeadPixels<Tr>(X + (W - 1) * ch, X + (W - 1) * ch, d + (4 * W - 2) * ch, 0, ch);
    for (int j = 0; j < W - 1; ++j)
        for (int t = 0; t < 4; ++t)
            for (int c = 0; c < ch; ++c)
                d[(4 * j + 2 + t) * ch + c] =
                    static_cast<E>(r8((7 - 2 * t) * int64_t(X[j * ch + c]) + (2 * t + 1) * int64_t(X[(j + 1) * ch + c])));
    std::memcpy(rowPtr(dst, dstStride, 1), d, sizeof(E) * static_cast<size_t>(4 * W * ch));
}

// Row r (0..3) of the middle group between source rows U and L, lower
// weight 2r + 1 eighths; made alone for a band that ends inside a group.
template <class Tr>
void qimResizeTypedUp4MiddleRow(const typename Tr::Elem *U, const typename Tr::Elem *L, typename Tr::Elem *d,
                                int r, int W, int ch) {
    using E = typename Tr::Elem;
    const int p = 2 * r + 1;
    qimResizeTypedUp4LeadPixels<Tr>(U, L, d, p, ch);
    qimResizeTypedUp4LeadPixels<Tr>(U + (W - 1) * ch, L + (W - 1) * ch, d + (4 * W - 2) * ch, p, ch);
    for (int j = 0; j < W - 1; ++j)
        for (int t = 0; t < 4; ++t)
            for (int c = 0; c < ch; ++c) {
                const int64_t hu = r8t((7 - 2 * t) * int64_t(U[j * ch + c]) + (2 * t + 1) * int64_t(U[(j + 1) * ch + c]));
                const int64_t hl = r8t((7 - 2 * t) * int64_t(L[j * ch + c]) + (2 * t + 1) * int64_t(L[(j + 1) * ch + c]));
                d[(4 * j + 2 + t) * ch + c] = static_cast<E>(r8t((7 - 2 * r) * hu + (2 * r + 1) * hl));
            }
}

// Group g: source rows g, g + 1 from src; destination rows 4g + 2 .. 4g + 5
// from dst.
template <class Tr>
int32_t qimResizeTypedUp4MiddleRows(const typename Tr::Elem *src, typename Tr::Elem *dst, int g, int W,
                                    int srcStride, int dstStride, int ch) {
    const typename Tr::Elem *U = rowPtr(src, srcStride, g), *L = rowPtr(src, srcStride, g + 1);
    for (int r = 0; r < 4; ++r)
        qimResizeTypedUp4MiddleRow<Tr>(U, L, rowPtr(dst, dstStride, 4 * g + 2 + r), r, W, ch);
    return QIM_OK;
}

// src: source row s/4; dst: destination row s of a band [s, e) on multiples
// of 4; rows = e - s.
template <class Tr>
int32_t qimResizeTypedUp4Rows(const typename Tr::Elem *src, typename Tr::Elem *dst, int W, int groups,
                              int srcStride, int dstStride, int rows, int first, int last, int ch) {
    if (!validChannels(ch)) return QIM_ERR_UNSUPPORTED;
    if (groups <= 0) return QIM_OK;
    if (first) qimResizeTypedUp4EdgeRows<Tr>(src, dst, W, srcStride, dstStride, ch);
    for (int g = 0; g < groups - (last ? 1 : 0); ++g)
        qimResizeTypedUp4MiddleRows<Tr>(src, dst, g, W, srcStride, dstStride, ch);
    if (last)
        qimResizeTypedUp4EdgeRows<Tr>(rowPtr(src, srcStride, groups - 1), rowPtr(dst, dstStride, rows - 2), W,
                                      srcStride, dstStride, ch);
    return QIM_OK;
}

// ---- general path ---------------------------------------------------------

template <class Tr>
void qimResizeTypedHRow(const typename Tr::Elem *srcRow, typename Tr::Sum *out, int32_t dstW,
                        const uint16_t *x0Table, const uint16_t *x1Table, const uint16_t *weightTable,
                        uint32_t shift, int32_t channels) {
    using S = typename Tr::Sum;
    if (!validChannels(channels)) return;
    const int64_t one = int64_t(1) << shift;
    for (int k = 0; k < dstW; ++k) {
        const int64_t w = weightTable[k];
        const int i0 = x0Table[k] * channels, i1 = x1Table[k] * channels;
        for (int c = 0; c < channels; ++c)
            out[k * channels + c] = static_cast<S>((one - w) * int64_t(srcRow[i0 + c]) + w * int64_t(srcRow[i1 + c]));
    }
}

template <class Tr>
void typedVRow(const typename Tr::Sum *a, const typename Tr::Sum *b, typename Tr::Elem *out, uint32_t n, int32_t w) {
    using E = typename Tr::Elem;
    if constexpr (Tr::kBlend == VBlend::Unsigned) {
        if constexpr (std::is_same<E, uint8_t>::value)
            qimResizeTypedVRowU8(a, b, out, n, w);
        else
            qimResizeTypedVRowU16(a, b, out, n, w);
    } else if constexpr (Tr::kBlend == VBlend::S16) {
        qimResizeTypedVRowS16(a, b, out, n, w);
    } else {
        // S8, S32, U32: rounded half upward, arithmetic shift.
        for (uint32_t i = 0; i < n; ++i) {
            const int64_t v = 256 * int64_t(a[i]) + w * (int64_t(b[i]) - int64_t(a[i]));
            out[i] = static_cast<E>(static_cast<uint64_t>((v + 32768) >> 16));
        }
    }
}

template <class Tr>
void typedGeneral(qimResizeBilinearState *st, const typename Tr::Elem *src, typename Tr::Elem *dst, int s, int e) {
    using S = typename Tr::Sum;
    const int n = st->dstW * st->channels;
    // Bytes gather their samples a vector at a time, channel by channel.
    constexpr bool kBytes = std::is_same<Tr, TraitsU8>::value;
    GatherShape shape;
    if (kBytes) shape = gatherShape(st->x0Table, st->x1Table, st->dstW, st->srcW);
    BilinearTap next = bilinearTap(st->scaleY, s, st->srcH, 256.0f);  // the tap of row y
    for (int y = s; y < e;) {
        const BilinearTap ty = next;
        cacheRows(st->rowTop, st->rowBottom, st->lastY0, st->lastY1, ty.i0, ty.i1, [&](int32_t row, void *buf) {
            if constexpr (kBytes) {
                if (st->channels == 1) {
                    qimResizeBilinearHRowQ8(rowPtr(src, st->srcStride, row), static_cast<S *>(buf), st->dstW,
                                            st->x0Table, st->x1Table, st->weightTable, shape);
                    return;
                }
                qimResizeBilinearHRowQ8C(rowPtr(src, st->srcStride, row), static_cast<S *>(buf), st->dstW,
                                         st->channels, st->x0Table, st->x1Table, st->weightTable, shape);
                return;
            }
            qimResizeTypedHRow<Tr>(rowPtr(src, st->srcStride, row), static_cast<S *>(buf), st->dstW, st->x0Table,
                                   st->x1Table, st->weightTable, 8, st->channels);
        });
        bool grouped = false;
        if constexpr (kBytes) {
            if (st->dstH >= 2 * st->srcH) {
                // The following rows between the same two source rows (an
                // enlargement) blend from one reading of the sums.
                uint8_t *out[5] = {rowPtr(dst, st->dstStride, y - s)};
                int32_t w[5] = {ty.w};
                int rows = 1;
                bool nextKnown = false;  // next holds the tap of the row after the group
                for (; rows < 5 && y + rows < e; ++rows) {
                    next = bilinearTap(st->scaleY, y + rows, st->srcH, 256.0f);
                    nextKnown = next.i0 != ty.i0 || next.i1 != ty.i1;
                    if (nextKnown) break;
                    out[rows] = rowPtr(dst, st->dstStride, y + rows - s);
                    w[rows] = next.w;
                }
                qimResizeTypedVRowsU8(static_cast<const S *>(st->rowTop), static_cast<const S *>(st->rowBottom), out,
                                      w, rows, static_cast<uint32_t>(n));
                y += rows;
                if (!nextKnown && y < e) next = bilinearTap(st->scaleY, y, st->srcH, 256.0f);
                grouped = true;
            }
        }
        if (!grouped) {
            typedVRow<Tr>(static_cast<const S *>(st->rowTop), static_cast<const S *>(st->rowBottom),
                          rowPtr(dst, st->dstStride, y - s), static_cast<uint32_t>(n), ty.w);
            ++y;
            if (y < e) next = bilinearTap(st->scaleY, y, st->srcH, 256.0f);
        }
    }
}

// ---- Init / Process -------------------------------------------------------

enum class Relation { None, Equal, Down2, Down4, Up2, Up4 };

inline Relation sizeRelation(int sw, int sh, int dw, int dh) {
    if (sw == dw && sh == dh) return Relation::Equal;
    if (sh == 2 * dh && sw >= 16 && sw == 2 * dw) return Relation::Down2;
    if (sh == 4 * dh && sw >= 16 && sw == 4 * dw) return Relation::Down4;
    if (dh == 2 * sh && sw >= 8 && dw == 2 * sw) return Relation::Up2;
    if (dh == 4 * sh && sw >= 8 && dw == 4 * sw) return Relation::Up4;
    return Relation::None;
}

inline bool twoPlane(uint32_t fmt) { return fmt == QIM_FMT_NV12 || fmt == QIM_FMT_NV21; }
inline bool validDim(int32_t v) { return v >= 1 && v <= QIM_MAX_DIM; }

template <class Tr>
qimResizeBilinearState *typedInit(qimMemMgr *memMgr, int32_t srcW, int32_t srcH, int32_t srcStride, int32_t dstW,
                                  int32_t dstH, int32_t dstStride, int32_t fmt, int32_t channels,
                                  int32_t forceTables) {
    if (!validDim(srcW) || !validDim(srcH) || !validDim(dstW) || !validDim(dstH)) return nullptr;
    auto *st = static_cast<qimResizeBilinearState *>(qimMemAlloc(memMgr, sizeof(qimResizeBilinearState)));
    if (!st) return nullptr;
    std::memset(st, 0, sizeof *st);
    st->memMgr = memMgr;
    st->srcW = srcW;
    st->srcH = srcH;
    st->srcStride = srcStride >> Tr::kShift;
    st->dstW = dstW;
    st->dstH = dstH;
    st->dstStride = dstStride >> Tr::kShift;
    st->fmt = static_cast<uint32_t>(fmt);
    st->channels = channels;
    st->scaleY = static_cast<float>(srcH) / static_cast<float>(dstH);
    const Relation rel = sizeRelation(srcW, srcH, dstW, dstH);
    // A channel count without kernels is refused by Process; it needs no table.
    if (!validChannels(channels)) return st;
    if (!forceTables && (rel == Relation::Equal || (!twoPlane(st->fmt) && rel != Relation::None))) return st;
    st->tableBlock = qimResizeTypedXTable(memMgr, srcW, dstW);
    if (!st->tableBlock) {
        logPtr(kTemplatePath, 1510, nullptr);
    } else {
        uint16_t *t = static_cast<uint16_t *>(st->tableBlock);
        st->weightTable = t;
        st->x0Table = t + dstW;
        st->x1Table = t + 2 * dstW;
        const int32_t bytes = dstW * channels * static_cast<int32_t>(sizeof(typename Tr::Sum));
        st->rowBuf0 = qimMemAlloc(memMgr, bytes);
        if (!st->rowBuf0) {
            logPtr(kTemplatePath, 1518, nullptr);
        } else {
            st->rowBuf1 = qimMemAlloc(memMgr, bytes);
            if (!st->rowBuf1) logPtr(kTemplatePath, 1519, nullptr);
        }
    }
    if (!st->tableBlock || !st->rowBuf0 || !st->rowBuf1) {
        qimResizeBilinearGenericUnInit(st);
        return nullptr;
    }
    st->lastY0 = st->lastY1 = 0xFFFF;
    st->rowTop = st->rowBuf0;
    st->rowBottom = st->rowBuf1;
    return st;
}

// Whether every row of [s, e) is an edge row of a 4x enlargement.
inline bool onlyEdgeRows4(int s, int e, int dstH) {
    for (int r = s; r < e; ++r)
        if (!((s == 0 && r < 2) || (e == dstH && r >= dstH - 2))) return false;
    return true;
}

// The instances' own 2x and 4x enlargements write exactly the aligned band
// [s, e), dst addressing row s, so a band never writes before dst or past
// its rows. The pair (group) kernels make whole row pairs (groups of four)
// between two source rows; a band that does not start at row 0 begins
// inside one and a band that does not end at the last row ends inside one:
// those rows are made alone, with the same values.
template <class Tr>
int32_t typedUp2(const qimResizeBilinearState *st, const typename Tr::Elem *src, typename Tr::Elem *dst, int s,
                 int e) {
    using E = typename Tr::Elem;
    if constexpr (std::is_same<E, uint16_t>::value || std::is_same<E, int16_t>::value) {
        return QIM_ERR_UNSUPPORTED;
    } else {
        constexpr bool kU8 = std::is_same<Tr, TraitsU8>::value;
        const int W = st->srcW, ch = st->channels, ss = st->srcStride, ds = st->dstStride;
        if ((kU8 && ch != 1) || !validChannels(ch)) return QIM_ERR_UNSUPPORTED;
        const bool first = s == 0, last = e == st->dstH;
        auto srow = [&](int r) { return rowPtr(src, ss, r); };
        // n source rows from sp into output rows from dp, as the plane kernel
        // counts them: pair k is output rows 2k - 1 and 2k.
        auto pairs = [&](const E *sp, E *dp, int n, bool top, bool bottom) {
            if constexpr (kU8)
                qimResizeBilinearUp2Plane(dp, sp, W, n, ss, ds, top, bottom);
            else
                qimResizeTypedUp2Rows<Tr>(sp, dp, W, n, ss, ds, top, bottom, ch);
        };
        if (first) {
            pairs(src, dst, e / 2, true, last);  // rows 0 .. e - 2, and e - 1 when last
        } else {
            qimResizeTypedUp2PairRow<Tr>(srow(s / 2 - 1), srow(s / 2), dst, W, ch, true);  // row s
            const int n = (e - s) / 2 - 1;
            if (n > 0)
                pairs(srow(s / 2 + 1), rowPtr(dst, ds, 2), n, false, last);  // rows s + 1 .. e - 2 (e - 1)
            else if (last)
                qimResizeTypedUp2EdgeRow<Tr>(srow(st->srcH - 1), rowPtr(dst, ds, 1), W, ch);
        }
        if (!last) qimResizeTypedUp2PairRow<Tr>(srow(e / 2 - 1), srow(e / 2), rowPtr(dst, ds, e - 1 - s), W, ch, false);
        return QIM_OK;
    }
}

template <class Tr>
int32_t typedUp4(const qimResizeBilinearState *st, const typename Tr::Elem *src, typename Tr::Elem *dst, int s,
                 int e) {
    using E = typename Tr::Elem;
    const int W = st->srcW, ch = st->channels, ss = st->srcStride, ds = st->dstStride;
    const bool first = s == 0, last = e == st->dstH;
    auto srow = [&](int r) { return rowPtr(src, ss, r); };
    constexpr bool kU8 = std::is_same<Tr, TraitsU8>::value;
    constexpr bool kEdgeOnly = std::is_same<E, uint16_t>::value || std::is_same<E, int16_t>::value;
    if (kEdgeOnly || (kU8 && ch != 1)) {
        // No middle kernel: only a band of edge rows alone is served.
        if (!onlyEdgeRows4(s, e, st->dstH)) return QIM_ERR_UNSUPPORTED;
        if (first) qimResizeTypedUp4EdgeRows<Tr>(src, dst, W, ss, ds, ch);
        if (last) qimResizeTypedUp4EdgeRows<Tr>(srow(st->srcH - 1), rowPtr(dst, ds, st->dstH - 2 - s), W, ss, ds, ch);
        return QIM_OK;
    }
    if (!validChannels(ch)) return QIM_ERR_UNSUPPORTED;
    // n groups from source row s / 4 into the band's rows 0 .. 4n - 1, as
    // the plane kernel counts them: group j is output rows 4j + 2 .. 4j + 5.
    auto groups = [&](int n, bool bottom) {
        if constexpr (kU8)
            qimResizeBilinearUp4Plane(srow(s / 4), dst, W, n, ss, ds, 4 * n, first, bottom);
        else
            qimResizeTypedUp4Rows<Tr>(srow(s / 4), dst, W, n, ss, ds, 4 * n, first, bottom, ch);
    };
    const int n = (e - s) / 4;
    if (last) {
        groups(n, true);  // rows 2 .. e - 3 of the groups, the two edge rows (and 0, 1 when first)
    } else {
        if (n > 1)
            groups(n - 1, false);  // rows s + 2 .. e - 3 (and 0, 1 when first)
        else if (first)
            qimResizeTypedUp4EdgeRows<Tr>(src, dst, W, ss, ds, ch);
        for (int r = 0; r < 2; ++r)  // rows e - 2, e - 1 open the next group
            qimResizeTypedUp4MiddleRow<Tr>(srow(e / 4 - 1), srow(e / 4), rowPtr(dst, ds, e - s - 2 + r), r, W, ch);
    }
    if (!first)
        for (int r = 2; r < 4; ++r)  // rows s, s + 1 close the previous group
            qimResizeTypedUp4MiddleRow<Tr>(srow(s / 4 - 1), srow(s / 4), rowPtr(dst, ds, r - 2), r, W, ch);
    return QIM_OK;
}

template <class Tr>
int32_t typedProcess(qimResizeBilinearState *st, const typename Tr::Elem *src, typename Tr::Elem *dst,
                     int32_t start, int32_t end) {
    using E = typename Tr::Elem;
    if (!st || !src || !dst) return QIM_ERR_PARAM;
    if (!validChannels(st->channels)) return QIM_ERR_UNSUPPORTED;
    if (start < 0 || end > st->dstH || start > end) return QIM_ERR_PARAM;
    const int ch = st->channels;
    const Relation rel = sizeRelation(st->srcW, st->srcH, st->dstW, st->dstH);
    if (rel == Relation::Equal) {
        for (int y = start; y < end; ++y)
            std::memcpy(rowPtr(dst, st->dstStride, y - start), rowPtr(src, st->srcStride, y),
                        sizeof(E) * static_cast<size_t>(st->srcW * ch));
        return QIM_OK;
    }
    // Exact enlargements served here work on the band aligned to their row
    // pairs (groups of four); dst then addresses the aligned first row.
    int s = start, e = end;
    int32_t r = QIM_OK;
    const bool fast = !twoPlane(st->fmt) && rel != Relation::None;
    const uint32_t fmt = st->fmt;
    constexpr bool kU16 = std::is_same<E, uint16_t>::value;
    if (fast) {
        switch (rel) {
            case Relation::Down2:
                if (s >= e) return QIM_OK;
                r = qimResizeTypedDown2<Tr>(dst, rowPtr(src, st->srcStride, 2 * s), st->srcW, 2 * (e - s),
                                            st->srcStride, st->dstStride, ch);
                break;
            case Relation::Down4:
                if (s >= e) return QIM_OK;
                r = qimResizeTypedDown4<Tr>(src, dst, st->srcW, st->srcH, st->srcStride, st->dstStride, s, e, ch);
                break;
            case Relation::Up2:
                s = start & ~1;
                e = end & ~1;
                if (s >= e) return QIM_OK;
                if (kU16 && ch == 4 && (fmt == 52 || fmt == 53 || fmt == 16387)) {
                    if constexpr (kU16)
                        qimResizeUp2U16x4(rowPtr(src, st->srcStride, s / 2), dst, st->dstW, st->dstH,
                                          st->srcStride, st->dstStride, s, e);
                    r = QIM_OK;
                } else if (kU16 && ch == 1 && fmt == QIM_FMT_U16) {
                    if constexpr (kU16)
                        qimResizeUp2U16(rowPtr(src, st->srcStride, s / 2), dst, st->dstW, st->dstH, st->srcStride,
                                        st->dstStride, s, e);
                    r = QIM_OK;
                } else {
                    r = typedUp2<Tr>(st, src, dst, s, e);
                }
                break;
            case Relation::Up4:
                s = start & ~3;
                e = end & ~3;
                if (s >= e) return QIM_OK;
                if (kU16 && ch == 1 && fmt == QIM_FMT_U16) {
                    if constexpr (kU16)
                        qimResizeUp4U16(src, dst, st->dstW, st->dstH, st->srcStride, st->dstStride, s, e);
                    r = QIM_OK;
                } else if (std::is_same<E, int16_t>::value && ch == 1 && fmt == QIM_FMT_S16) {
                    if constexpr (std::is_same<E, int16_t>::value)
                        qimResizeUp4S16(src, dst, st->dstW, st->dstH, st->srcStride, st->dstStride, s, e);
                    r = QIM_OK;
                } else {
                    r = typedUp4<Tr>(st, src, dst, s, e);
                }
                break;
            default:
                break;
        }
        if (r == QIM_OK) return QIM_OK;
        if (!st->tableBlock) return r;
    }
    if (!st->tableBlock) return QIM_ERR_PARAM;  // cannot happen for a state made by Init
    if (s >= e) return QIM_OK;
    typedGeneral<Tr>(st, src, dst, s, e);
    return QIM_OK;
}

}  // namespace qim

#endif
