// Window counts (pixels equal to, or above, a value), expansion, streaming
// box sums whose state carries the accumulator between calls, and disc sums
// from row prefix sums.
//
// Counting uses the 32-bit accumulator with indicator rows (0 or 1 per
// pixel) in place of pixel rows; edges are replicated throughout.
#include <cmath>
#include <cstring>

#include "qimBase/qim_boxblur.h"
#include "qimBase/qim_boxsum_accum.h"
#include "qimBase/qim_log.h"
#include "qimBase/qim_simd.h"
#include "qim_image.h"
#include "zentu/qim_boxblur.h"
#include "zentu/qim_core.h"

using namespace qim::boxsum;

namespace {

const char kPath[] = "././../../src/imgproc/qim_boxblurV1.cpp";

// Indicator of one comparison with a value, also for values outside
// 0..255: scalar form p == v or p > v, vector form on 8 bytes.
struct Indicator {
    bool gt;
    int32_t v;
    // p > v is p >= v + 1; a threshold of 256 matches nothing.
    uint8x8_t thr, keep;
    Indicator(bool gt_, int32_t v_) : gt(gt_), v(v_) {
        int32_t t = gt ? (v < -1 ? 0 : (v > 254 ? 256 : v + 1)) : (v < 0 || v > 255 ? 256 : v);
        keep = vdup_n_u8(t == 256 ? 0 : 1);
        thr = vdup_n_u8(static_cast<uint8_t>(t & 255));
    }
    uint32_t at(const uint8_t *p, int32_t j) const { return gt ? p[j] > v : p[j] == v; }
    uint8x8_t block(const uint8_t *p, int32_t j) const {
        const uint8x8_t x = vld1_u8(p + j);
        return vand_u8(gt ? vcge_u8(x, thr) : vceq_u8(x, thr), keep);
    }
};

void indicatorAddRow(int32_t *A, const uint8_t *row, int32_t w, int32_t r, const Indicator &ind) {
    accumulateRow(
        reinterpret_cast<uint32_t *>(A), w, r, QIM_BORDER_REPLICATE, [&](int32_t j) { return ind.at(row, j); },
        [&](uint32_t *a, uint32_t &s) {
            return blocks8(a, s, w, [&](uint32_t *b, uint32x4_t sv, int32_t j) {
                return accumulate8x16<false>(b, sv, vmovl_u8(ind.block(row, j)));
            });
        });
}

void indicatorSlide(int32_t *A, const uint8_t *entering, const uint8_t *leaving, int32_t w, int32_t r,
                    const Indicator &ind) {
    accumulateRow(
        reinterpret_cast<uint32_t *>(A), w, r, QIM_BORDER_REPLICATE,
        [&](int32_t j) { return ind.at(entering, j) - ind.at(leaving, j); },
        [&](uint32_t *a, uint32_t &s) {
            return blocks8(a, s, w, [&](uint32_t *b, uint32x4_t sv, int32_t j) {
                return accumulate8x16<true>(b, sv, vsubl_u8(ind.block(entering, j), ind.block(leaving, j)));
            });
        });
}

inline int32_t clampRow(int32_t k, int32_t h) { return k < 0 ? 0 : (k > h - 1 ? h - 1 : k); }

inline const uint8_t *row8(const uint8_t *plane, int32_t stride, int32_t y) {
    return plane + static_cast<int64_t>(stride) * y;
}

// Counts c(x) = A[x + d] - A[x], saturated to 0..255.
void countOutRow(uint8_t *out, const int32_t *A, int32_t w, int32_t d) {
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
        const int32x4_t lo = vsubq_s32(vld1q_s32(A + x + d), vld1q_s32(A + x));
        const int32x4_t hi = vsubq_s32(vld1q_s32(A + x + 4 + d), vld1q_s32(A + x + 4));
        vst1_u8(out + x, vqmovn_u16(vcombine_u16(vqmovun_s32(lo), vqmovun_s32(hi))));
    }
    for (; x < w; ++x) {
        const int32_t c = boxSum(A, x, d);
        out[x] = static_cast<uint8_t>(c < 0 ? 0 : (c > 255 ? 255 : c));
    }
}

}  // namespace

// ---- Internal operations of the counting accumulator.

void qimBoxSumEqAddRow(int32_t *A, const uint8_t *row, int32_t w, int32_t r, int32_t value) {
    indicatorAddRow(A, row, w, r, Indicator(false, value));
}
void qimBoxSumGtAddRow(int32_t *A, const uint8_t *row, int32_t w, int32_t r, int32_t value) {
    indicatorAddRow(A, row, w, r, Indicator(true, value));
}
void qimBoxSumEqSlide(int32_t *A, const uint8_t *entering, const uint8_t *leaving, int32_t w, int32_t r,
                      int32_t value) {
    indicatorSlide(A, entering, leaving, w, r, Indicator(false, value));
}
void qimBoxSumGtSlide(int32_t *A, const uint8_t *entering, const uint8_t *leaving, int32_t w, int32_t r,
                      int32_t value) {
    indicatorSlide(A, entering, leaving, w, r, Indicator(true, value));
}

// Zero-fills A (w + 2r + 101 entries) and loads the equal-count window of
// row start: row max(start - r, 0) once for every position it stands for,
// then the rows below up to start + r, rows past h - 1 read as row h - 1.
void qimBoxSumEqPreload(int32_t *A, int32_t w, int32_t h, int32_t stride, int32_t r, int32_t start,
                        const uint8_t *firstRow, int32_t value) {
    memset(A, 0, (static_cast<size_t>(w) + 2 * static_cast<size_t>(r) + 101) * 4);
    const Indicator ind(false, value);
    const int32_t t0 = start - r > 0 ? start - r : 0;
    const int32_t repeats = r - (start < r ? start : r) + 1;
    for (int32_t i = 0; i < repeats; ++i) indicatorAddRow(A, row8(firstRow, stride, clampRow(t0, h)), w, r, ind);
    for (int32_t t = t0 + 1; t <= start + r; ++t) indicatorAddRow(A, row8(firstRow, stride, clampRow(t, h)), w, r, ind);
}

namespace {

// Band [start, end) of equal-counts, each row written by out(row, A).
template <typename Out>
int32_t eqCountBand(const uint8_t *src, int32_t w, int32_t h, int32_t srcStride, int32_t r, int32_t value,
                    int32_t start, int32_t end, Out out) {
    int32_t *A = qimBoxSumAlloc(w, r);
    if (!A) return QIM_ERR_NULLPTR;
    qimBoxSumEqPreload(A, w, h, srcStride, r, start, src, value);
    const Indicator ind(false, value);
    for (int32_t y = start; y < end; ++y) {
        if (y > start) {
            const int32_t in = clampRow(y + r, h), lv = clampRow(y - r - 1, h);
            if (in != lv) indicatorSlide(A, row8(src, srcStride, in), row8(src, srcStride, lv), w, r, ind);
        }
        out(y, A);
    }
    qimFree(A);
    return QIM_OK;
}

// Gray images of one size; a destination over the source's plane would
// overwrite rows the window still has to read.
bool grayPair(const ZImage *src, const ZImage *dst) {
    return src->fmt == QIM_FMT_GRAY && dst->fmt == QIM_FMT_GRAY && src->w == dst->w && src->h == dst->h &&
           src->data[0] != dst->data[0];
}

// What keeps the unvalidated entries memory-safe: present, readable records,
// a band inside the image and a radius of at least 0.
bool readable(const ZImage *src, const ZImage *dst, int32_t radius, int32_t start, int32_t end) {
    return src && dst && qimImageCheck(src) == QIM_OK && qimImageCheck(dst) == QIM_OK && radius >= 0 &&
           qimCheckRowRange(dst->h, start, end) == QIM_OK;
}

// The sums of a (2r + 1)^2 window of samples up to maxSample stay below
// 2^31 (a larger count or sum would read as a negative one).
bool windowSumsFit(int32_t r, int64_t maxSample) {
    const int64_t d = 2 * static_cast<int64_t>(r) + 1;
    // A side above 46340 has more than 2^31 samples already (and its square
    // times a sample would not fit 64 bits).
    if (d > 46340) return false;
    return d * d * maxSample < (int64_t(1) << 31);
}

}  // namespace

namespace {

// The expansion needs no counts, only whether a window holds a match: a
// column keeps the number of matches among the window's rows (edges
// replicated, so the rows max(y - r, 0) .. min(y + r, h - 1)), its flag is
// that number being non-zero, and a pixel's window holds a match when a flag
// among its 2r + 1 columns (replicated likewise) is set. That is the count
// of the accumulator being non-zero, without the prefix sums.
class ExpandRows {
public:
    // Working memory inside the accumulator's block of 4 (w + 2r + 101)
    // bytes: w column counts, then the flags with r replicated on each side
    // and room for the vector passes to read past them.
    ExpandRows(int32_t *block, int32_t w, int32_t r, uint8_t value)
        : w_(w), r_(r), count_(reinterpret_cast<uint16_t *>(block)),
          flags_(reinterpret_cast<uint8_t *>(block) + ((2 * static_cast<size_t>(w) + 15) & ~size_t(15))),
          value_(vdupq_n_u8(value)), v_(value) {}

    // Counts of rows [lo, hi] (hi may be below lo: none).
    void load(const uint8_t *src, int32_t stride, int32_t lo, int32_t hi) {
        std::memset(count_, 0, 2 * static_cast<size_t>(w_));
        for (int32_t y = lo; y <= hi; ++y) update<true, false>(row8(src, stride, y), nullptr);
    }
    // Adds the matches of the entering row, removes those of the leaving
    // one (each when there is one), and sets the flags of the result.
    void move(const uint8_t *entering, const uint8_t *leaving) {
        if (entering && leaving)
            update<true, true>(entering, leaving);
        else if (entering)
            update<true, false>(entering, nullptr);
        else if (leaving)
            update<false, true>(nullptr, leaving);
        else
            update<false, false>(nullptr, nullptr);
    }

    // Row out: value where a flag of the pixel's 2r + 1 columns is set,
    // background elsewhere. The flags are ORed in place over windows of 2,
    // 4, 8, ... columns, and the last window is two overlapping ones.
    void write(uint8_t *out, uint8_t background) {
        // The r columns beyond each edge repeat the edge column, which every
        // window reaching them holds too: clear flags serve as well (and
        // clear the passes' leftovers of the previous row).
        uint8_t *e = flags_;
        std::memset(e, 0, static_cast<size_t>(r_));
        std::memset(e + r_ + w_, 0, static_cast<size_t>(r_));
        const int32_t d = 2 * r_ + 1, len = w_ + 2 * r_;
        int32_t m = 1;
        for (; 2 * m <= d; m *= 2) {
            // Windows of 2m from windows of m: valid for x + 2m <= len; the
            // loads past that read the block's spare bytes, whose lanes no
            // valid one depends on.
            const int32_t valid = len - 2 * m + 1;
            for (int32_t x = 0; x < valid; x += 16)
                vst1q_u8(e + x, vorrq_u8(vld1q_u8(e + x), vld1q_u8(e + x + m)));
        }
        const int32_t shift = d - m;
        const uint8x16_t fg = value_, bg = vdupq_n_u8(background);
        auto block = [&](int32_t x) {
            vst1q_u8(out + x, vbslq_u8(vorrq_u8(vld1q_u8(e + x), vld1q_u8(e + x + shift)), fg, bg));
        };
        int32_t x = 0;
        for (; x + 16 <= w_; x += 16) block(x);
        if (x < w_) {
            if (w_ >= 16) {
                block(w_ - 16);
            } else {
                for (; x < w_; ++x) out[x] = (e[x] | e[x + shift]) ? v_ : background;
            }
        }
    }

private:
    template <bool In, bool Out>
    void update(const uint8_t *entering, const uint8_t *leaving) {
        uint8_t *f = flags_ + r_;
        int32_t x = 0;
        for (; x + 16 <= w_; x += 16) {
            // Matches are -1 as signed bytes: leaving - entering adds one
            // for an entering match and takes one for a leaving one.
            const int8x16_t zero = vdupq_n_s8(0);
            const int8x16_t in = In ? vreinterpretq_s8_u8(vceqq_u8(vld1q_u8(entering + x), value_)) : zero;
            const int8x16_t out = Out ? vreinterpretq_s8_u8(vceqq_u8(vld1q_u8(leaving + x), value_)) : zero;
            const int8x16_t d = vsubq_s8(out, in);
            const int16x8_t lo = vaddw_s8(vreinterpretq_s16_u16(vld1q_u16(count_ + x)), vget_low_s8(d));
            const int16x8_t hi = vaddw_high_s8(vreinterpretq_s16_u16(vld1q_u16(count_ + x + 8)), d);
            vst1q_u16(count_ + x, vreinterpretq_u16_s16(lo));
            vst1q_u16(count_ + x + 8, vreinterpretq_u16_s16(hi));
            const uint16x8_t nl = vtstq_s16(lo, lo), nh = vtstq_s16(hi, hi);
            vst1q_u8(f + x, vuzp1q_u8(vreinterpretq_u8_u16(nl), vreinterpretq_u8_u16(nh)));
        }
        for (; x < w_; ++x) {
            const int32_t c = count_[x] + (In && entering[x] == v_) - (Out && leaving[x] == v_);
            count_[x] = static_cast<uint16_t>(c);
            f[x] = c ? 0xFF : 0;
        }
    }

    int32_t w_, r_;
    uint16_t *count_;
    uint8_t *flags_;
    uint8x16_t value_;
    uint8_t v_;
};

}  // namespace

int32_t qimImgExpandKernel(const uint8_t *src, int32_t w, int32_t h, int32_t srcStride, uint8_t *dst,
                           int32_t dstStride, int32_t r, int32_t value, int32_t background, int32_t start,
                           int32_t end) {
    int32_t *A = qimBoxSumAlloc(w, r);
    if (!A) return QIM_ERR_NULLPTR;
    const uint8_t bg = static_cast<uint8_t>(background);
    if (value < 0 || value > 255) {  // no pixel can match
        for (int32_t y = start; y < end; ++y) std::memset(dst + static_cast<int64_t>(dstStride) * y, bg, w);
        qimFree(A);
        return QIM_OK;
    }
    ExpandRows rows(A, w, r, static_cast<uint8_t>(value));
    rows.load(src, srcStride, start - r > 0 ? start - r : 0, start + r < h - 1 ? start + r : h - 1);
    for (int32_t y = start; y < end; ++y) {
        if (y > start) {
            const int32_t in = y + r, lv = y - r - 1;
            rows.move(in <= h - 1 ? row8(src, srcStride, in) : nullptr, lv >= 0 ? row8(src, srcStride, lv) : nullptr);
        } else {
            rows.move(nullptr, nullptr);  // the flags of the first window
        }
        rows.write(dst + static_cast<int64_t>(dstStride) * y, bg);
    }
    qimFree(A);
    return QIM_OK;
}

int32_t qimImgBoxSumEqForeGroundRow(const ZImage *src, ZImage *dst, int32_t radius, int32_t value, int32_t start,
                                    int32_t end) {
    if (!readable(src, dst, radius, start, end)) return QIM_ERR_PARAM;
    if (!grayPair(src, dst) || !windowSumsFit(radius, 1)) return QIM_ERR_PARAM;
    const int32_t r = radius, d = 2 * r + 1;
    return eqCountBand(src->data[0], src->w, src->h, src->stride[0], r, value, start, end,
                       [&](int32_t y, const int32_t *A) {
                           countOutRow(dst->data[0] + static_cast<int64_t>(dst->stride[0]) * y, A, src->w, d);
                       });
}

int32_t qimImgBoxSumEqForeGround(const ZImage *src, ZImage *dst, int32_t radius, int32_t value) {
    if (!src) return QIM_ERR_PARAM;
    return qimImgBoxSumEqForeGroundRow(src, dst, radius, value, 0, src->h);
}

int32_t qimImgExpandRowV1(const ZImage *src, ZImage *dst, int32_t radius, int32_t value, int32_t start,
                          int32_t end) {
    if (!src || !dst) return QIM_ERR_PARAM;
    const int64_t d = 2 * static_cast<int64_t>(radius) + 1;
    if (src->w < 32 || static_cast<int64_t>(end) - start <= d || src->w < d) return QIM_ERR_UNSUPPORTED;
    if (src->h < 24) return QIM_ERR_UNSUPPORTED;
    if (!grayPair(src, dst) || !readable(src, dst, radius, start, end)) return QIM_ERR_PARAM;
    return qimImgExpandKernel(src->data[0], src->w, src->h, src->stride[0], dst->data[0], dst->stride[0], radius,
                              value, 0, start, end);
}

int32_t qimImgExpandV1(const ZImage *src, ZImage *dst, int32_t radius, int32_t value) {
    if (!src || !dst) return QIM_ERR_PARAM;
    const int64_t d = 2 * static_cast<int64_t>(radius) + 1;
    if (src->h < 24) return QIM_ERR_UNSUPPORTED;
    if (src->w < 32 || src->h <= d || src->w < d) return QIM_ERR_UNSUPPORTED;
    if (!grayPair(src, dst) || !readable(src, dst, radius, 0, dst->h)) return QIM_ERR_PARAM;
    return qimImgExpandKernel(src->data[0], src->w, src->h, src->stride[0], dst->data[0], dst->stride[0], radius,
                              value, 0, 0, src->h);
}

int32_t qimImgExpandRowV2(const ZImage *src, ZImage *dst, int32_t radius, int32_t value, int32_t background,
                          int32_t start, int32_t end) {
    int32_t ret = qimImageCheck(src);
    if (ret) return qim::logRet(kPath, 618, ret);
    ret = qimImageCheck(dst);
    if (ret) return qim::logRet(kPath, 619, ret);
    ret = qimCheckRowRange(dst->h, start, end);
    if (ret) return qim::logRet(kPath, 620, ret);
    const int64_t d = 2 * static_cast<int64_t>(radius) + 1;
    if (src->w < 32 || end - start <= d || src->w < d || radius < 1) return QIM_ERR_UNSUPPORTED;
    if (src->h < 24) return QIM_ERR_UNSUPPORTED;
    if (!grayPair(src, dst)) return QIM_ERR_PARAM;
    return qimImgExpandKernel(src->data[0], src->w, src->h, src->stride[0], dst->data[0], dst->stride[0], radius,
                              value, background, start, end);
}

int32_t qimImgExpandV2(const ZImage *src, ZImage *dst, int32_t radius, int32_t value, int32_t background) {
    if (!src || !dst) return QIM_ERR_PARAM;
    return qimImgExpandRowV2(src, dst, radius, value, background, 0, src->h);
}

// ---- Streaming states.

namespace {

enum class Kind { Eq, Gt, BlurU8, BlurU16 };

uint32_t formatOf(Kind k) { return k == Kind::BlurU16 ? QIM_FMT_U16 : QIM_FMT_GRAY; }

inline const uint8_t *imageRow(const ZImage *img, int32_t y) {
    return img->data[0] + static_cast<int64_t>(img->stride[0]) * y;
}

// Adds (or slides by) image rows for the state's kind.
void stateAddRow(const qimBoxSumState *s, Kind k, int32_t y) {
    const ZImage *img = s->image;
    const int32_t w = img->w, r = s->radius;
    switch (k) {
    case Kind::Eq: qimBoxSumEqAddRow(s->accumulator, imageRow(img, y), w, r, s->value); break;
    case Kind::Gt: qimBoxSumGtAddRow(s->accumulator, imageRow(img, y), w, r, s->value); break;
    case Kind::BlurU8: qimBoxSumU8AddRow(s->accumulator, imageRow(img, y), w, r); break;
    case Kind::BlurU16:
        qimBoxSumU16AddRow(s->accumulator, reinterpret_cast<const uint16_t *>(imageRow(img, y)), w, r);
        break;
    }
}

void stateSlideRows(const qimBoxSumState *s, Kind k, const uint8_t *in, const uint8_t *out) {
    const int32_t w = s->image->w, r = s->radius;
    switch (k) {
    case Kind::Eq: qimBoxSumEqSlide(s->accumulator, in, out, w, r, s->value); break;
    case Kind::Gt: qimBoxSumGtSlide(s->accumulator, in, out, w, r, s->value); break;
    case Kind::BlurU8: qimBoxSumU8Slide(s->accumulator, in, out, w, r); break;
    case Kind::BlurU16:
        qimBoxSumU16Slide(s->accumulator, reinterpret_cast<const uint16_t *>(in),
                          reinterpret_cast<const uint16_t *>(out), w, r);
        break;
    }
}

// Moves the window from row y - 1 to row y; rows are clamped to the image
// at both ends, whatever y the caller names.
int32_t *stateMove(qimBoxSumState *s, Kind k, int32_t y) {
    if (!s || !s->accumulator || !s->image || s->image->fmt != formatOf(k)) return nullptr;
    const int32_t h = s->image->h;
    const int64_t r = s->radius;
    const int32_t in = static_cast<int32_t>(y + r < h - 1 ? (y + r < 0 ? 0 : y + r) : h - 1);
    const int32_t out = static_cast<int32_t>(y - r - 1 > 0 ? (y - r - 1 > h - 1 ? h - 1 : y - r - 1) : 0);
    if (in != out) stateSlideRows(s, k, imageRow(s->image, in), imageRow(s->image, out));
    return s->accumulator;
}

// Whether the window sums of the kind stay below 2^31 (counts are 0 or 1
// per sample).
bool radiusFits(Kind k, int32_t r) {
    return windowSumsFit(r, k == Kind::BlurU16 ? 65535 : (k == Kind::BlurU8 ? 255 : 1));
}

// v1: load rows 0..2r once each (the window of row r); otherwise the
// window of row start - 1, rows clamped to the image.
qimBoxSumState *stateInit(Kind k, const ZImage *image, int32_t radius, int32_t value, int32_t start, int32_t end,
                          bool v1) {
    if (!image || image->fmt != formatOf(k)) return nullptr;
    // What the rows read below need: a readable image, a band inside it
    // and sums that fit 32 bits.
    if (qimImageCheck(image) != QIM_OK || radius < 0 || !radiusFits(k, radius) || start < 0 || start > end ||
        end > image->h)
        return nullptr;
    if (v1 && image->h < 2 * static_cast<int64_t>(radius) + 1) return nullptr;
    qimBoxSumState *s = static_cast<qimBoxSumState *>(qimMalloc(sizeof(qimBoxSumState)));
    if (!s) return nullptr;
    memset(s, 0, sizeof *s);
    s->image = image;
    s->radius = radius;
    s->value = (k == Kind::Eq || k == Kind::Gt) ? value : 0;
    s->start = start;
    s->end = end;
    s->accumulator = qimBoxSumAlloc(image->w, radius);
    if (!s->accumulator) {
        qimFree(s);
        return nullptr;
    }
    if (v1) {
        for (int32_t y = 0; y <= 2 * radius; ++y) stateAddRow(s, k, y);
    } else {
        for (int64_t y = static_cast<int64_t>(start) - 1 - radius; y <= static_cast<int64_t>(start) - 1 + radius; ++y)
            stateAddRow(s, k, clampRow(static_cast<int32_t>(y < INT32_MIN ? INT32_MIN : y), image->h));
    }
    return s;
}

int32_t stateUnInit(qimBoxSumState *s) {
    if (!s) return QIM_ERR_PARAM;
    qimFree(s->accumulator);
    s->accumulator = nullptr;
    qimFree(s);
    return QIM_OK;
}

bool usable(const qimBoxSumState *s) { return s && s->accumulator && s->image; }

// The window's sums as stored (counts, or blur means).
void writeRow(const qimBoxSumState *s, Kind k, uint8_t *out) {
    const int32_t w = s->image->w, r = s->radius;
    switch (k) {
    case Kind::BlurU8: qimBoxBlurU8OutRow(out, s->accumulator, w, r, qimBoxBlurNorm(r)); break;
    case Kind::BlurU16:
        qimBoxBlurU16OutRow(reinterpret_cast<uint16_t *>(out), s->accumulator, w, r, qimBoxBlurNorm(r));
        break;
    default: countOutRow(out, s->accumulator, w, 2 * r + 1); break;
    }
}

// Rows start..end-1 of the band into dst, the window moved row by row.
int32_t stateRows(qimBoxSumState *s, Kind k, ZImage *dst) {
    if (!usable(s) || s->image->fmt != formatOf(k)) return QIM_ERR_PARAM;
    if (s->start >= s->end) return QIM_OK;
    // dst must hold the band's rows of the image's width and format.
    if (!dst || qimImageCheck(dst) != QIM_OK || dst->fmt != formatOf(k) || dst->w != s->image->w ||
        dst->h < s->end)
        return QIM_ERR_PARAM;
    for (int32_t y = s->start; y < s->end; ++y) {
        stateMove(s, k, y);
        writeRow(s, k, dst->data[0] + static_cast<int64_t>(dst->stride[0]) * y);
    }
    return QIM_OK;
}

// Moves to y, then writes the counts.
int32_t countLine(qimBoxSumState *s, Kind k, uint8_t *outRow, int32_t y) {
    if (!usable(s) || !outRow || !stateMove(s, k, y)) return QIM_ERR_PARAM;
    writeRow(s, k, outRow);
    return QIM_OK;
}

int32_t *sumLineV1(qimBoxSumState *s, Kind k, const void *leaveRow, const void *enterRow) {
    if (!usable(s) || !leaveRow || !enterRow || s->image->fmt != formatOf(k)) return nullptr;
    stateSlideRows(s, k, static_cast<const uint8_t *>(enterRow), static_cast<const uint8_t *>(leaveRow));
    return s->accumulator;
}

int32_t blurLine(qimBoxSumState *s, Kind k, void *outRow) {
    if (!usable(s) || !outRow || s->image->fmt != formatOf(k)) return QIM_ERR_PARAM;
    writeRow(s, k, static_cast<uint8_t *>(outRow));
    return QIM_OK;
}

}  // namespace

qimBoxSumState *qimImgBoxSumEqForeGroundInit(const ZImage *image, int32_t radius, int32_t value, int32_t start,
                                             int32_t end) {
    return stateInit(Kind::Eq, image, radius, value, start, end, false);
}
qimBoxSumState *qimImgBoxSumGtInit(const ZImage *image, int32_t radius, int32_t value, int32_t start, int32_t end) {
    return stateInit(Kind::Gt, image, radius, value, start, end, false);
}
qimBoxSumState *qimImgBoxBlurU8Init(const ZImage *image, int32_t radius, int32_t start, int32_t end) {
    return stateInit(Kind::BlurU8, image, radius, 0, start, end, false);
}
qimBoxSumState *qimImgBoxBlurU8InitV1(const ZImage *image, int32_t radius, int32_t start, int32_t end) {
    return stateInit(Kind::BlurU8, image, radius, 0, start, end, true);
}
qimBoxSumState *qimImgBoxBlurU16Init(const ZImage *image, int32_t radius, int32_t start, int32_t end) {
    return stateInit(Kind::BlurU16, image, radius, 0, start, end, false);
}
qimBoxSumState *qimImgBoxBlurU16InitV1(const ZImage *image, int32_t radius, int32_t start, int32_t end) {
    return stateInit(Kind::BlurU16, image, radius, 0, start, end, true);
}

int32_t *qimImgSumEqForeGroundLineV1(qimBoxSumState *state, int32_t y) { return stateMove(state, Kind::Eq, y); }
int32_t *qimImgSumEqForeGroundLineV2(qimBoxSumState *state, int32_t y) { return stateMove(state, Kind::Eq, y); }
int32_t *qimImgSumGtLine(qimBoxSumState *state, int32_t y) { return stateMove(state, Kind::Gt, y); }
int32_t *qimImgBlurU8SumLine(qimBoxSumState *state, int32_t y) { return stateMove(state, Kind::BlurU8, y); }
int32_t *qimImgBlurU16SumLine(qimBoxSumState *state, int32_t y) { return stateMove(state, Kind::BlurU16, y); }
int32_t *qimImgBlurU8SumLineV1(qimBoxSumState *state, const uint8_t *leaveRow, const uint8_t *enterRow) {
    return sumLineV1(state, Kind::BlurU8, leaveRow, enterRow);
}
int32_t *qimImgBlurU16SumLineV1(qimBoxSumState *state, const uint16_t *leaveRow, const uint16_t *enterRow) {
    return sumLineV1(state, Kind::BlurU16, leaveRow, enterRow);
}

int32_t qimImgBoxSumEqForeGroundLine(qimBoxSumState *state, uint8_t *outRow, int32_t y) {
    return countLine(state, Kind::Eq, outRow, y);
}
// The greater-than form of the line above (not exported).
int32_t qimImgBoxSumGtLine(qimBoxSumState *state, uint8_t *outRow, int32_t y) {
    return countLine(state, Kind::Gt, outRow, y);
}
int32_t qimImgBoxBlurU8Line(qimBoxSumState *state, uint8_t *outRow) { return blurLine(state, Kind::BlurU8, outRow); }
int32_t qimImgBoxBlurU16Line(qimBoxSumState *state, uint16_t *outRow) {
    return blurLine(state, Kind::BlurU16, outRow);
}
int32_t qimImgBoxLineV1(qimBoxSumState *state, uint8_t *outRow) {
    if (!usable(state) || !outRow) return QIM_ERR_PARAM;
    countOutRow(outRow, state->accumulator, state->image->w, 2 * state->radius + 1);
    return QIM_OK;
}

int32_t qimImgBoxSumEqForeGroundRowV1(qimBoxSumState *state, ZImage *dst) { return stateRows(state, Kind::Eq, dst); }
int32_t qimImgBoxSumGtRow(qimBoxSumState *state, ZImage *dst) { return stateRows(state, Kind::Gt, dst); }
int32_t qimImgBoxBlurU8Row(qimBoxSumState *state, ZImage *dst) { return stateRows(state, Kind::BlurU8, dst); }
int32_t qimImgBoxBlurU16Row(qimBoxSumState *state, ZImage *dst) { return stateRows(state, Kind::BlurU16, dst); }

int32_t qimImgBoxSumEqForeGroundUnInit(qimBoxSumState *state) { return stateUnInit(state); }
int32_t qimImgBoxSumGtUnInit(qimBoxSumState *state) { return stateUnInit(state); }
int32_t qimImgBoxBlurU8UnInit(qimBoxSumState *state) { return stateUnInit(state); }
int32_t qimImgBoxBlurU16UnInit(qimBoxSumState *state) { return stateUnInit(state); }

// ---- Disc sums.

namespace {

constexpr int32_t kDiscMaxRadius = 63;

// What the disc walk reads and writes: rows border - r .. border + dst.h - 1
// + r and columns 0..src.w-1 of the source, dst.w >= src.w - 2 border
// columns of 32-bit samples on whole samples, r + 1 <= border.
bool discFits(int32_t r, const ZImage *dst, int32_t border, const ZImage *src) {
    if (!src || !dst || !src->data[0] || !dst->data[0] || src->data[0] == dst->data[0] || r < 0 ||
        r > kDiscMaxRadius || border < r + 1)
        return false;
    if (!qim::planeAligned(*src, 0, 4) || !qim::planeAligned(*dst, 0, 4)) return false;
    if (src->w < 1 || src->h < 1 || dst->w < 0 || dst->h < 0) return false;
    const int64_t cols = static_cast<int64_t>(src->w) - 2 * static_cast<int64_t>(border);
    if (src->stride[0] < static_cast<int64_t>(src->w) * 4) return false;
    if (static_cast<int64_t>(border) + dst->h - 1 + r > src->h - 1 && dst->h > 0) return false;
    if (cols > 0 && (cols > dst->w || dst->stride[0] < cols * 4)) return false;
    return true;
}

}  // namespace

// Half-widths hw(j) = round(sqrt(max(r^2 - j^2, 0))) in single precision,
// halves away from zero.
void qimDiscHalfWidths(int32_t r, int32_t *hw) {
    for (int32_t j = -r; j <= r; ++j) {
        const int32_t q = r * r - j * j;
        hw[j + r] = static_cast<int32_t>(std::roundf(std::sqrt(static_cast<float>(q > 0 ? q : 0))));
    }
}

int32_t qimDiscBlurImageSum(int32_t radius, ZImage *dst, int32_t border, const ZImage *src) {
    if (!discFits(radius, dst, border, src)) return QIM_ERR_PARAM;
    const int32_t r = radius;
    int32_t hw[132];
    qimDiscHalfWidths(r, hw);
    const int32_t x0 = border, x1 = src->w - border;  // columns [x0, x1)
    const int64_t sp = src->stride[0] / 4, dp = dst->stride[0] / 4;
    const int32_t *P = reinterpret_cast<const int32_t *>(src->data[0]);
    int32_t *D = reinterpret_cast<int32_t *>(dst->data[0]);
    for (int32_t i = 0; i < dst->h; ++i) {
        int32_t *out = D + dp * i;
        const int32_t *rows = P + sp * (border + i);
        int32_t x = x0;
        // 8 columns a block; the block's reads stay inside the source rows.
        for (; x + 8 <= x1; x += 8) {
            uint32x4_t lo = vdupq_n_u32(0), hi = vdupq_n_u32(0);
            for (int32_t j = -r; j <= r; ++j) {
                const uint32_t *p = reinterpret_cast<const uint32_t *>(rows + sp * j + x);
                const int32_t a = hw[j + r];
                lo = vaddq_u32(lo, vsubq_u32(vld1q_u32(p + a), vld1q_u32(p - a - 1)));
                hi = vaddq_u32(hi, vsubq_u32(vld1q_u32(p + 4 + a), vld1q_u32(p + 3 - a)));
            }
            vst1q_s32(out + x - x0, vreinterpretq_s32_u32(lo));
            vst1q_s32(out + x - x0 + 4, vreinterpretq_s32_u32(hi));
        }
        for (; x < x1; ++x) {
            uint32_t s = 0;
            for (int32_t j = -r; j <= r; ++j) {
                const int32_t *p = rows + sp * j + x;
                s += static_cast<uint32_t>(p[hw[j + r]]) - static_cast<uint32_t>(p[-hw[j + r] - 1]);
            }
            out[x - x0] = static_cast<int32_t>(s);
        }
    }
    return QIM_OK;
}
