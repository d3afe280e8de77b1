// Quarter turns go through element transposes in vector registers, half
// turns through element reversals; only the margins that do not fill a tile
// are copied one element at a time.
//
// Packed 3-byte pixels take tiles of 16 destination rows by 8 columns: eight
// source rows of 16 pixels are loaded with their channels apart, each channel
// is transposed as 8 rows of 16 bytes (both halves at once), and every
// destination row gets its 8 pixels back interleaved in one store. That does
// the work of two 8 x 8 tiles for the interleaves of one. Bands or widths
// that do not fill it fall back to 8 x 8 tiles, then to single pixels.
#include "qimBase/qim_rotate_kernels.h"

#include <cstring>

#include "qimBase/qim_simd.h"
#include "qimBase/qim_transpose.h"

namespace qim {
namespace {

template <int E>
inline const uint8_t *at(const RotateSource &s, int64_t col, int64_t row) {
    return s.data + row * s.stride + col * E;
}
template <int E>
inline uint8_t *at(const RotatePlane &d, int64_t col, int64_t row) {
    return d.data + row * d.stride + col * E;
}

// Destination row y from column x0 on, element by element.
template <int E>
void quarterScalar(const RotatePlane &d, const RotateSource &s, bool cw, int32_t y, int32_t x0) {
    uint8_t *q = at<E>(d, x0, y);
    for (int32_t x = x0; x < d.w; ++x, q += E) memcpy(q, cw ? at<E>(s, y, s.h - 1 - x) : at<E>(s, s.w - 1 - y, x), E);
}

// One 8 x 8 tile: destination rows y .. y + 7, columns x .. x + 7.
// Clockwise, the tile's source rows run upwards from h - 1 - x at column y
// and transpose into the destination rows in order; counter-clockwise they
// run downwards from x at column w - 8 - y and land in reverse order.
template <int E, bool CW>
inline void tile8(const RotatePlane &d, const RotateSource &s, int32_t x, int32_t y) {
    const uint8_t *p = CW ? at<E>(s, y, s.h - 1 - x) : at<E>(s, s.w - 8 - y, x);
    const ptrdiff_t step = CW ? -s.stride : s.stride;
    uint8_t *q = at<E>(d, x, CW ? y : y + 7);
    const ptrdiff_t out = CW ? d.stride : -d.stride;
    if constexpr (E == 1) {
        uint8x8_t r[8];
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k, p += step) r[k] = vld1_u8(p);
        transpose8x8(r);
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j, q += out) vst1_u8(q, r[j]);
    } else if constexpr (E == 2) {
        uint16x8_t r[8];
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k, p += step) r[k] = vreinterpretq_u16_u8(vld1q_u8(p));
        transpose8x8(r);
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j, q += out) vst1q_u8(q, vreinterpretq_u8_u16(r[j]));
    } else {
        uint8x8_t c0[8], c1[8], c2[8];
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k, p += step) {
            const uint8x8x3_t px = vld3_u8(p);
            c0[k] = px.val[0], c1[k] = px.val[1], c2[k] = px.val[2];
        }
        transpose8x8(c0);
        transpose8x8(c1);
        transpose8x8(c2);
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j, q += out) {
            uint8x8x3_t px;
            px.val[0] = c0[j], px.val[1] = c1[j], px.val[2] = c2[j];
            vst3_u8(q, px);
        }
    }
}

// Channels c of two rows interleaved at one granularity.
template <int Bits>
__attribute__((always_inline)) inline void trnPixels(uint8x16x3_t &a, uint8x16x3_t &b) {
    trnRows<Bits>(a.val[0], b.val[0]);
    trnRows<Bits>(a.val[1], b.val[1]);
    trnRows<Bits>(a.val[2], b.val[2]);
}

// One 16 x 8 tile of 3-byte pixels: destination rows y .. y + 15, columns
// x .. x + 7, from 8 source rows of 16 pixels. Transposed row j holds
// destination row j in its low half and row j + 8 in its high half
// (clockwise; counter-clockwise rows 15 - j and 7 - j). Rows are loaded,
// interleaved and stored in the order that keeps the fewest registers live.
template <bool CW>
__attribute__((always_inline)) inline void tile16Rgb(const RotatePlane &d, const RotateSource &s, int32_t x,
                                                     int32_t y) {
    const uint8_t *p = CW ? at<3>(s, y, s.h - 1 - x) : at<3>(s, s.w - 16 - y, x);
    const ptrdiff_t step = CW ? -s.stride : s.stride;
    uint8x16x3_t r[8];
#pragma GCC unroll 4
    for (int k = 0; k < 8; k += 2) {
        r[k] = vld3q_u8(p);
        r[k + 1] = vld3q_u8(p + step);
        p += 2 * step;
        trnPixels<8>(r[k], r[k + 1]);
        if (k & 2) trnPixels<16>(r[k - 2], r[k]), trnPixels<16>(r[k - 1], r[k + 1]);
    }
    uint8_t *q = at<3>(d, x, CW ? y : y + 15);
    const ptrdiff_t out = CW ? d.stride : -d.stride;
    auto store = [&](int row, uint8x8_t c0, uint8x8_t c1, uint8x8_t c2) __attribute__((always_inline)) {
        uint8x8x3_t px;
        px.val[0] = c0, px.val[1] = c1, px.val[2] = c2;
        vst3_u8(q + row * out, px);
    };
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        trnPixels<32>(r[j], r[j + 4]);
        store(j, vget_low_u8(r[j].val[0]), vget_low_u8(r[j].val[1]), vget_low_u8(r[j].val[2]));
        store(j + 4, vget_low_u8(r[j + 4].val[0]), vget_low_u8(r[j + 4].val[1]), vget_low_u8(r[j + 4].val[2]));
        store(j + 8, vget_high_u8(r[j].val[0]), vget_high_u8(r[j].val[1]), vget_high_u8(r[j].val[2]));
        store(j + 12, vget_high_u8(r[j + 4].val[0]), vget_high_u8(r[j + 4].val[1]), vget_high_u8(r[j + 4].val[2]));
    }
}

template <int E, bool CW>
void quarterRows(const RotatePlane &d, const RotateSource &s, int32_t start, int32_t end) {
    int32_t y = start;
    if constexpr (E == 3) {
        for (; y + 16 <= end; y += 16) {
            int32_t x = 0;
            for (; x + 8 <= d.w; x += 8) tile16Rgb<CW>(d, s, x, y);
            for (int32_t j = 0; j < 16; ++j) quarterScalar<E>(d, s, CW, y + j, x);
        }
    }
    for (; y + 8 <= end; y += 8) {
        int32_t x = 0;
        for (; x + 8 <= d.w; x += 8) tile8<E, CW>(d, s, x, y);
        for (int32_t j = 0; j < 8; ++j) quarterScalar<E>(d, s, CW, y + j, x);
    }
    for (; y < end; ++y) quarterScalar<E>(d, s, CW, y, 0);
}

// Index of a table lookup that reverses the 16 / E elements of a register.
template <int E>
inline uint8x16_t reversal() {
    static const uint8_t kBytes[16] = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    static const uint8_t kPairs[16] = {14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1};
    return vld1q_u8(E == 2 ? kPairs : kBytes);
}

// Destination row = source row reversed element by element, w elements.
// 3-byte pixels are reversed per channel, 16 at a time while they last.
template <int E>
void reverseRow(const uint8_t *s, uint8_t *d, int32_t w) {
    const uint8x16_t rev = reversal<E>();
    int32_t x = 0;
    if constexpr (E == 3) {
        for (; x + 16 <= w; x += 16) {
            uint8x16x3_t px = vld3q_u8(s + static_cast<ptrdiff_t>(w - 16 - x) * 3);
            px.val[0] = vqtbl1q_u8(px.val[0], rev);
            px.val[1] = vqtbl1q_u8(px.val[1], rev);
            px.val[2] = vqtbl1q_u8(px.val[2], rev);
            vst3q_u8(d + static_cast<ptrdiff_t>(x) * 3, px);
        }
        for (; x + 8 <= w; x += 8) {
            uint8x8x3_t px = vld3_u8(s + static_cast<ptrdiff_t>(w - 8 - x) * 3);
            px.val[0] = vrev64_u8(px.val[0]);
            px.val[1] = vrev64_u8(px.val[1]);
            px.val[2] = vrev64_u8(px.val[2]);
            vst3_u8(d + static_cast<ptrdiff_t>(x) * 3, px);
        }
    } else {
        constexpr int32_t N = 16 / E;
        for (; x + N <= w; x += N)
            vst1q_u8(d + static_cast<ptrdiff_t>(x) * E, vqtbl1q_u8(vld1q_u8(s + static_cast<ptrdiff_t>(w - N - x) * E), rev));
    }
    for (; x < w; ++x) memcpy(d + static_cast<ptrdiff_t>(x) * E, s + static_cast<ptrdiff_t>(w - 1 - x) * E, E);
}

template <int E>
void rotateRowsT(const RotatePlane &d, const RotateSource &s, RotateTurn turn, int32_t start, int32_t end) {
    switch (turn) {
    case RotateTurn::Clockwise: quarterRows<E, true>(d, s, start, end); break;
    case RotateTurn::CounterClockwise: quarterRows<E, false>(d, s, start, end); break;
    case RotateTurn::Half:
        for (int32_t y = start; y < end; ++y) reverseRow<E>(at<E>(s, 0, s.h - 1 - y), at<E>(d, 0, y), s.w);
        break;
    }
}

}  // namespace

void rotateRows(const RotatePlane &dst, const RotateSource &src, int elemBytes, RotateTurn turn, int32_t start,
                int32_t end) {
    switch (elemBytes) {
    case 1: rotateRowsT<1>(dst, src, turn, start, end); break;
    case 2: rotateRowsT<2>(dst, src, turn, start, end); break;
    case 3: rotateRowsT<3>(dst, src, turn, start, end); break;
    default: break;
    }
}

}  // namespace qim
