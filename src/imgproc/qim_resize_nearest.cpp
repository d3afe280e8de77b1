// Nearest resize: for each destination sample, the nearer of the two
// neighbours that the bilinear mapping gives, in x and in y. Elements are
// copied, never computed, so one routine serves every element of its size.
#include "imgproc/qim_resize_nearest.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imgproc/qim_image.h"
#include "imgproc/qim_plane_view.h"
#include "qimBase/qim_log.h"
#include "qimBase/qim_resizeTemplate.h"
#include "qimBase/qim_resize_kernels.h"
#include "zentu/qim_resize_nearest.h"

namespace {

constexpr const char *kTemplatePath = "./../../src/qimBase/qim_resizeTemplate.h";
constexpr const char *kResizePath = "././../../src/imgproc/qim_resize.cpp";

// Blocks of one call, released through the manager they came from.
class Scratch {
public:
    explicit Scratch(qimMemMgr *memMgr) : mm_(memMgr) {}
    ~Scratch() {
        for (void *p : blocks_)
            if (p) qimMemFree(mm_, p);
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    void *alloc(int32_t bytes) { return keep(qimMemAlloc(mm_, bytes)); }
    void *keep(void *p) {
        blocks_[n_++] = p;
        return p;
    }

private:
    qimMemMgr *mm_;
    void *blocks_[3] = {};
    int n_ = 0;
};

// How the rows of one call are gathered: element x of a destination row is
// element sel(x) of its source row, sel(x) = x0(x) when the weight is below
// one half, else x1(x). The map is fixed for the call, so it is turned once
// into the cheapest form that moves the same bytes:
// - Copy: sel(x) = x (equal widths).
// - Pick: one byte element out of every K (K = 2, 3, 4), sel(x) = K x + C,
//   taken with de-interleaving loads.
// - Table: blocks of 16 (or 8) destination bytes, each looked up in a window
//   of 16 R bytes of the source row, the window's start and the block's byte
//   offsets kept in the two row buffers.
// - Bytes: one element at a time, for rows too short or reductions too steep
//   for a window.
// Rows are addressed by their byte pitch and elements moved as bytes, so no
// pitch is rounded to whole elements.
class NearestRows {
public:
    enum class Form { Copy, Pick, Table, Bytes };

    NearestRows(const uint16_t *weight, const uint16_t *x0, const uint16_t *x1, int32_t dstW, int32_t srcW,
                size_t elem, uint8_t *bufA, uint8_t *bufB)
        : w_(weight), x0_(x0), x1_(x1), dstW_(dstW), elem_(elem), n_(static_cast<int32_t>(elem) * dstW),
          srcBytes_(static_cast<int32_t>(elem) * srcW), idx_(bufA), aux_(bufB) {
        const int32_t k = dstW >= 2 ? sel(1) - sel(0) : 0, c = sel(0);
        if (dstW == srcW && isAffine(1, 0)) {
            form_ = Form::Copy;
        } else if (elem == 1 && k >= 2 && k <= 4 && c < k && static_cast<int64_t>(k) * dstW <= srcW &&
                   isAffine(k, c)) {
            form_ = Form::Pick;
            k_ = k;
            c_ = c;
        } else if (n_ >= 40 && (plan(16) || plan(8))) {
            form_ = Form::Table;
        }
    }

    // Calls f with the gathering function of the form, a callable
    // (source row, destination row); rows of one call are all gathered alike.
    template <typename F>
    void withGather(F f) const {
        switch (form_) {
        case Form::Copy:
            f([this](const uint8_t *row, uint8_t *out) { std::memcpy(out, row, static_cast<size_t>(n_)); });
            return;
        case Form::Pick:
            switch (k_ * 4 + c_) {
            case 2 * 4 + 0: f([this](const uint8_t *r, uint8_t *o) { pickRow<2, 0>(r, o); }); return;
            case 2 * 4 + 1: f([this](const uint8_t *r, uint8_t *o) { pickRow<2, 1>(r, o); }); return;
            case 3 * 4 + 0: f([this](const uint8_t *r, uint8_t *o) { pickRow<3, 0>(r, o); }); return;
            case 3 * 4 + 1: f([this](const uint8_t *r, uint8_t *o) { pickRow<3, 1>(r, o); }); return;
            case 3 * 4 + 2: f([this](const uint8_t *r, uint8_t *o) { pickRow<3, 2>(r, o); }); return;
            case 4 * 4 + 0: f([this](const uint8_t *r, uint8_t *o) { pickRow<4, 0>(r, o); }); return;
            case 4 * 4 + 1: f([this](const uint8_t *r, uint8_t *o) { pickRow<4, 1>(r, o); }); return;
            case 4 * 4 + 2: f([this](const uint8_t *r, uint8_t *o) { pickRow<4, 2>(r, o); }); return;
            default: f([this](const uint8_t *r, uint8_t *o) { pickRow<4, 3>(r, o); }); return;
            }
        case Form::Table: f([this](const uint8_t *r, uint8_t *o) { table(r, o); }); return;
        case Form::Bytes: f([this](const uint8_t *r, uint8_t *o) { bytes(r, o, 0, dstW_); }); return;
        }
    }

private:
    int32_t sel(int32_t x) const { return w_[x] < 128 ? x0_[x] : x1_[x]; }
    // sel(x) = k x + c for every x; the caller has k dstW <= srcW, so k x + c
    // stays below 2^15 and 16-bit lanes hold it.
    bool isAffine(int32_t k, int32_t c) const {
        int32_t x = 0;
        if (dstW_ >= 8) {
            const uint16_t ramp[8] = {0, 1, 2, 3, 4, 5, 6, 7};
            uint16x8_t want = vmlaq_n_u16(vdupq_n_u16(static_cast<uint16_t>(c)), vld1q_u16(ramp),
                                          static_cast<uint16_t>(k));
            const uint16x8_t step = vdupq_n_u16(static_cast<uint16_t>(8 * k)), half = vdupq_n_u16(128);
            uint16x8_t same = vdupq_n_u16(0xFFFF);
            for (; x + 8 <= dstW_; x += 8) {
                const uint16x8_t v =
                    vbslq_u16(vcltq_u16(vld1q_u16(w_ + x), half), vld1q_u16(x0_ + x), vld1q_u16(x1_ + x));
                same = vandq_u16(same, vceqq_u16(v, want));
                want = vaddq_u16(want, step);
            }
            if (vminvq_u16(same) != 0xFFFF) return false;
        }
        for (; x < dstW_; ++x)
            if (sel(x) != k * x + c) return false;
        return true;
    }
    // Source byte of destination byte j.
    int32_t byteOf(int32_t j) const {
        const int32_t e = static_cast<int32_t>(elem_);
        return e * sel(j / e) + j % e;
    }
    int32_t blocks() const { return (n_ + blk_ - 1) / blk_; }
    int32_t blockStart(int32_t k) const { return std::min(blk_ * k, n_ - blk_); }
    // The offsets of block k: the last block's (which may overlap the one
    // before it) lie at the start of the second buffer, the window starts
    // after them.
    uint8_t *offsetsOf(int32_t k) const { return k + 1 < blocks() ? idx_ + blk_ * k : aux_; }
    uint8_t *starts() const { return aux_ + 16; }

    // Blocks of blk destination bytes whose sources span at most 16 R bytes
    // (R <= 4) inside the row; both buffers (n bytes each, n >= 40) hold
    // the offsets of the blocks and the last block's, then a 4-byte start
    // per block.
    bool plan(int32_t blk) {
        blk_ = blk;
        int32_t span = 1;
        for (int32_t k = 0; k < blocks(); ++k) {
            int32_t lo = INT32_MAX, hi = 0;
            for (int32_t j = blockStart(k); j < blockStart(k) + blk; ++j) {
                lo = std::min(lo, byteOf(j));
                hi = std::max(hi, byteOf(j));
            }
            span = std::max(span, hi - lo + 1);
        }
        regs_ = (span + 15) / 16;
        if (regs_ > 4 || 16 * regs_ > srcBytes_) return false;
        for (int32_t k = 0; k < blocks(); ++k) {
            int32_t lo = INT32_MAX;
            for (int32_t j = blockStart(k); j < blockStart(k) + blk; ++j) lo = std::min(lo, byteOf(j));
            const int32_t start = std::min(lo, srcBytes_ - 16 * regs_);
            std::memcpy(starts() + 4 * k, &start, 4);
            uint8_t *o = offsetsOf(k);
            for (int32_t j = 0; j < blk; ++j) o[j] = static_cast<uint8_t>(byteOf(blockStart(k) + j) - start);
        }
        return true;
    }

    template <int R, int B>
    void tableBlocks(const uint8_t *row, uint8_t *out) const {
        const int32_t nb = blocks();
        for (int32_t k = 0; k < nb; ++k) {
            int32_t start;
            std::memcpy(&start, starts() + 4 * k, 4);
            const qim::Window<R> win(row + start);
            if (B == 16)
                vst1q_u8(out + blockStart(k), win.at(vld1q_u8(offsetsOf(k))));
            else
                vst1_u8(out + blockStart(k), win.at(vld1_u8(offsetsOf(k))));
        }
    }
    void table(const uint8_t *row, uint8_t *out) const {
        switch (blk_ * 8 + regs_) {
        case 16 * 8 + 1: tableBlocks<1, 16>(row, out); return;
        case 16 * 8 + 2: tableBlocks<2, 16>(row, out); return;
        case 16 * 8 + 3: tableBlocks<3, 16>(row, out); return;
        case 16 * 8 + 4: tableBlocks<4, 16>(row, out); return;
        case 8 * 8 + 1: tableBlocks<1, 8>(row, out); return;
        case 8 * 8 + 2: tableBlocks<2, 8>(row, out); return;
        case 8 * 8 + 3: tableBlocks<3, 8>(row, out); return;
        default: tableBlocks<4, 8>(row, out); return;
        }
    }

    template <int K, int C>
    static void pick16(const uint8_t *p, uint8_t *o) {
        const uint8x16_t v = picked<K, C>(p);
        vst1q_u8(o, v);
    }
    template <int K, int C>
    static uint8x16_t picked(const uint8_t *p) {
        if constexpr (K == 2)
            return vld2q_u8(p).val[C];
        else if constexpr (K == 3)
            return vld3q_u8(p).val[C];
        else
            return vld4q_u8(p).val[C];
    }
    // 16 destination bytes from 16 K source bytes, 32 a step; K n <= srcW
    // keeps every load inside the row.
    template <int K, int C>
    __attribute__((noinline)) void pickRow(const uint8_t *row, uint8_t *out) const {
        const int32_t n = n_;
        if (n < 16) {
            bytes(row, out, 0, n);
            return;
        }
        const uint8_t *p = row;
        uint8_t *o = out;
        if constexpr (K == 2) {
            // Every other byte of 64: lanes C and C + 2 of a four-way
            // de-interleave, interleaved again by the store.
            // Every other byte of 64: lanes C and C + 2 of a four-way
            // de-interleave, interleaved again by the store.
            for (uint8_t *stop = out + (n & ~31); o < stop; p += 64, o += 32) {
                const uint8x16x4_t v = vld4q_u8(p);
                uint8x16x2_t w;
                w.val[0] = v.val[C];
                w.val[1] = v.val[C + 2];
                vst2q_u8(o, w);
            }
        } else {
            for (uint8_t *stop = out + (n & ~31); o < stop; p += 32 * K, o += 32) {
                const uint8x16_t a = picked<K, C>(p), b = picked<K, C>(p + 16 * K);
                vst1q_u8(o, a);
                vst1q_u8(o + 16, b);
            }
        }
        for (int32_t x = n & ~31; x + 16 <= n; x += 16) pick16<K, C>(row + K * x, out + x);
        if (n & 15) pick16<K, C>(row + K * (n - 16), out + n - 16);
    }
    void pick(const uint8_t *row, uint8_t *out) const {
        switch (k_ * 4 + c_) {
        case 2 * 4 + 0: pickRow<2, 0>(row, out); return;
        case 2 * 4 + 1: pickRow<2, 1>(row, out); return;
        case 3 * 4 + 0: pickRow<3, 0>(row, out); return;
        case 3 * 4 + 1: pickRow<3, 1>(row, out); return;
        case 3 * 4 + 2: pickRow<3, 2>(row, out); return;
        case 4 * 4 + 0: pickRow<4, 0>(row, out); return;
        case 4 * 4 + 1: pickRow<4, 1>(row, out); return;
        case 4 * 4 + 2: pickRow<4, 2>(row, out); return;
        default: pickRow<4, 3>(row, out); return;
        }
    }

    // Elements [from, to) one at a time.
    void bytes(const uint8_t *row, uint8_t *out, int32_t from, int32_t to) const {
        for (int32_t x = from; x < to; ++x)
            memcpy(out + elem_ * static_cast<size_t>(x), row + elem_ * static_cast<size_t>(sel(x)), elem_);
    }

    const uint16_t *w_, *x0_, *x1_;
    int32_t dstW_;
    size_t elem_;
    int32_t n_, srcBytes_;
    uint8_t *idx_, *aux_;
    Form form_ = Form::Bytes;
    int32_t k_ = 0, c_ = 0, blk_ = 16, regs_ = 0;
};

template <size_t E>
int32_t nearestByWeight(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    if (!src || !dst || !src->data[0] || !dst->data[0]) return QIM_ERR_PARAM;
    if (end <= start) return QIM_OK;
    if (src->w < 1 || src->h < 1 || dst->w < 1 || dst->h < 1 || start < 0 || end > dst->h) return QIM_ERR_PARAM;

    const int32_t dstW = dst->w;
    Scratch scratch(memMgr);
    const uint16_t *table = static_cast<const uint16_t *>(scratch.keep(qimResizeTypedXTable(memMgr, src->w, dstW)));
    if (!table) {
        qim::logPtr(kTemplatePath, 116, nullptr);
        return QIM_ERR_NULLPTR;
    }
    const int32_t rowBytes = static_cast<int32_t>(E) * dstW;
    uint8_t *rowA = static_cast<uint8_t *>(scratch.alloc(rowBytes));
    uint8_t *rowB = static_cast<uint8_t *>(scratch.alloc(rowBytes));
    if (!rowA || !rowB) return QIM_ERR_NULLPTR;

    const NearestRows rows(table, table + dstW, table + 2 * dstW, dstW, src->w, E, rowA, rowB);
    const float scale = static_cast<float>(src->h) / static_cast<float>(dst->h);
    const float top = static_cast<float>(src->h - 1);
    // Destination row a is source row y0 gathered when wy < 128, else row
    // y1; a row that repeats the one above is copied from it.
    rows.withGather([&](auto gather) {
        const uint8_t *above = nullptr;
        int32_t lastY = -1;
        for (int32_t a = start; a < end; ++a) {
            const float s = scale * (static_cast<float>(a) + 0.5f);
            const float t = s - 0.5f;
            const int32_t y0 = static_cast<int32_t>(std::fmin(std::fmax(t, 0.0f), top));
            const int32_t wy = static_cast<int32_t>(std::fabs(t - static_cast<float>(y0)) * 256.0f);
            const int32_t y1 = static_cast<int32_t>(std::fmin(std::fmax(s + 0.5f, 0.0f), top));
            const int32_t y = wy < 128 ? y0 : y1;
            uint8_t *out = dst->data[0] + static_cast<ptrdiff_t>(a) * dst->stride[0];
            if (y == lastY)
                std::memcpy(out, above, static_cast<size_t>(rowBytes));
            else
                gather(src->data[0] + static_cast<ptrdiff_t>(y) * src->stride[0], out);
            above = out;
            lastY = y;
        }
    });
    return QIM_OK;
}

int32_t clampToInt(uint32_t v) { return v > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(v); }

}  // namespace

int32_t qimResizeGrayNearestByWeight(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return nearestByWeight<1>(memMgr, src, dst, start, end);
}

int32_t qimResizeUVNearestByWeight(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return nearestByWeight<2>(memMgr, src, dst, start, end);
}

int32_t qimResizeS16NearestByWeight(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return nearestByWeight<2>(memMgr, src, dst, start, end);
}

int32_t qimResizeUV16NearestByWeight(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return nearestByWeight<4>(memMgr, src, dst, start, end);
}

int32_t qimResizeNearestImage(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, uint32_t start, uint32_t end) {
    if (!src || !dst || end > static_cast<uint32_t>(dst->h)) return QIM_ERR_PARAM;
    // end fits the destination, so the band converts; an inverted band is empty.
    const int32_t s = clampToInt(start), e = static_cast<int32_t>(end);
    switch (src->fmt) {
    case QIM_FMT_GRAY:
        return qimResizeGrayNearestByWeight(memMgr, src, dst, s, e);
    case QIM_FMT_NV12:
    case QIM_FMT_NV21: {
        if (dst->fmt == QIM_FMT_GRAY) return qimResizeGrayNearestByWeight(memMgr, src, dst, s, e);
        if (dst->fmt != src->fmt) return QIM_ERR_UNSUPPORTED;
        ZImage srcUV, dstUV;
        if (qim::chromaPlaneView(src, QIM_FMT_UV, &srcUV) != QIM_OK ||
            qim::chromaPlaneView(dst, QIM_FMT_UV, &dstUV) != QIM_OK)
            return QIM_ERR_PARAM;
        // Y row pairs and chroma rows stay in step: the Y band on even rows.
        const int32_t y = qimResizeGrayNearestByWeight(memMgr, src, dst, clampToInt(start & ~1u),
                                                       static_cast<int32_t>(end & ~1u));
        return y | qimResizeUVNearestByWeight(memMgr, &srcUV, &dstUV, clampToInt(start >> 1),
                                              static_cast<int32_t>(end >> 1));
    }
    case QIM_FMT_S16:
        return qimResizeS16NearestByWeight(memMgr, src, dst, s, e);
    case QIM_FMT_U16:
    case QIM_FMT_UV:
        return qimResizeUVNearestByWeight(memMgr, src, dst, s, e);
    default:
        return QIM_ERR_UNSUPPORTED;
    }
}

int32_t qimResizeNearestRows(const ZImage *src, ZImage *dst, int32_t start, int32_t end, qimMemMgr *memMgr) {
    int32_t r = qimImageCheck(src);
    if (r != QIM_OK) return qim::logRet(kResizePath, 3522, r);
    r = qimImageCheck(dst);
    if (r != QIM_OK) return qim::logRet(kResizePath, 3523, r);
    r = qimCheckRowRange(dst->h, start, end);
    if (r != QIM_OK) return qim::logRet(kResizePath, 3524, r);
    if (src->fmt != dst->fmt) return QIM_ERR_PARAM;
    return qimResizeNearestImage(memMgr, src, dst, static_cast<uint32_t>(start), static_cast<uint32_t>(end));
}

int32_t qimResizeNearest(const ZImage *src, ZImage *dst, qimMemMgr *memMgr) {
    int32_t r = qimImageCheck(src);
    if (r != QIM_OK) return qim::logRet(kResizePath, 3534, r);
    r = qimImageCheck(dst);
    if (r != QIM_OK) return qim::logRet(kResizePath, 3535, r);
    return qimResizeNearestRows(src, dst, 0, dst->h, memMgr);
}
