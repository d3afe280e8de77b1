#include "zentu_lumora_decision.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>

#include "imgproc/qim_image.h"
#include "perf/zentu_perf.h"
#include "qimBase/qim_resize_kernels.h"
#include "qimBase/qim_simd.h"
#include "taskpool/task_pool.h"
#include "zentu_lumora_convertor.h"
#include "zentu/zentu_lumora.h"
#include "zentu_lumora_log.h"

namespace lumora {

namespace {

// Counters in 8-bit lanes take this many 16-byte blocks before they are
// widened.
constexpr int32_t kBlocksPerFlush = 255;

// All-ones lanes where v < t; t is a level 0 .. 256.
inline uint8x16_t lessThan(uint8x16_t v, int32_t t) {
    if (t <= 0) return vdupq_n_u8(0);
    if (t > 255) return vdupq_n_u8(0xFF);
    return vcltq_u8(v, vdupq_n_u8(static_cast<uint8_t>(t)));
}

inline bool lessThan(uint8_t v, int32_t t) { return static_cast<int32_t>(v) < t; }

int32_t clampToInt(double v) {
    if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    if (v <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    return static_cast<int32_t>(v);  // toward zero
}

}  // namespace

int32_t matteLevel(float value) {
    if (!(value >= 0.0f)) return 0;
    if (value > 256.0f) return 256;
    return static_cast<int32_t>(value);
}

void runIndexedTask(void *job, int32_t index, int32_t thread) {
    static_cast<IndexedJob *>(job)->fn(index, thread);
}

int32_t getInnerBbox(const Rect &r, Rect *o, float ratio) {
    const float w = static_cast<float>(static_cast<int64_t>(r.x1) - r.x0 + 1);
    const float h = static_cast<float>(static_cast<int64_t>(r.y1) - r.y0 + 1);
    const int32_t dx = static_cast<int32_t>(fmaf(ratio, w, 0.5f));
    const int32_t dy = static_cast<int32_t>(fmaf(ratio, h, 0.5f));
    *o = Rect{r.x0 + dx, r.y0 + dy, r.x1 - dx, r.y1 - dy};
    return 0;
}

float computeMaskIoU(const ZImage *a, const ZImage *b, const Rect &r, int32_t ta, int32_t tb) {
    // Never outside a: the box is clipped to it.
    const int32_t x0 = std::max(r.x0, 0), y0 = std::max(r.y0, 0);
    const int32_t x1 = std::min(r.x1, a->w - 1), y1 = std::min(r.y1, a->h - 1);
    if (x1 < x0 || y1 < y0 || ta <= 0) return 0.0f;
    const int32_t cols = x1 - x0 + 1;
    const uint8x16_t one = vdupq_n_u8(1);
    int64_t d = 0, n = 0;
    for (int32_t y = y0; y <= y1; ++y) {
        const int64_t row = static_cast<int64_t>(y) * a->w + x0;
        const uint8_t *pa = a->data[0] + row;
        const uint8_t *pb = b->data[0] + row;
        int32_t x = 0;
        while (x + 16 <= cols) {
            uint8x16_t accD = vdupq_n_u8(0), accN = vdupq_n_u8(0);
            for (int32_t k = 0; k < kBlocksPerFlush && x + 16 <= cols; ++k, x += 16) {
                const uint8x16_t ma = vandq_u8(lessThan(vld1q_u8(pa + x), ta), one);
                const uint8x16_t mb = lessThan(vld1q_u8(pb + x), tb);
                accD = vaddq_u8(accD, ma);
                accN = vaddq_u8(accN, vandq_u8(ma, mb));
            }
            d += vaddlvq_u8(accD);
            n += vaddlvq_u8(accN);
        }
        for (; x < cols; ++x) {
            if (!lessThan(pa[x], ta)) continue;
            ++d;
            if (lessThan(pb[x], tb)) ++n;
        }
    }
    if (d == 0) return 0.0f;
    return static_cast<float>(n) / static_cast<float>(d);
}

namespace {

// Rows spread over the pool in bands of this many (a multiple of 4, the row
// grid of the 4x enlargement).
constexpr int32_t kMeasureBandRows = 64;

struct OverlapCounts {
    int64_t d1 = 0, n1 = 0, d2 = 0, n2 = 0;
};

// a < t for a level t of 1 .. 256 as a <= t - 1 (a level of 0 or less counts
// nothing, which its caller settles).
inline uint8_t belowLimit(int32_t t) { return static_cast<uint8_t>(std::min(std::max(t, 1), 256) - 1); }

// Both measures' counts over columns [x0, x0 + cols) of rows [y0, y1] (inside
// a), each image addressed with a's width as pitch, for levels ta1, ta2, tb of
// 1 .. 256.
void countOverlaps(const ZImage *a, const ZImage *b, int32_t x0, int32_t cols, int32_t y0, int32_t y1, int32_t ta1,
                   int32_t ta2, int32_t tb, OverlapCounts *c) {
    const uint8_t l1 = belowLimit(ta1), l2 = belowLimit(ta2), lb = belowLimit(tb);
    const uint8x16_t v1 = vdupq_n_u8(l1), v2 = vdupq_n_u8(l2), vb = vdupq_n_u8(lb);
    // Lanes count down from 0: a true comparison is -1.
    uint8x16_t d1, n1, d2, n2;
    auto block = [&](const uint8_t *qa, const uint8_t *qb, uint8x16_t keep) __attribute__((always_inline)) {
        const uint8x16_t va = vld1q_u8(qa);
        const uint8x16_t m1 = vandq_u8(vcleq_u8(va, v1), keep), m2 = vandq_u8(vcleq_u8(va, v2), keep);
        const uint8x16_t mb = vcleq_u8(vld1q_u8(qb), vb);
        d1 = vsubq_u8(d1, m1);
        n1 = vsubq_u8(n1, vandq_u8(m1, mb));
        d2 = vsubq_u8(d2, m2);
        n2 = vsubq_u8(n2, vandq_u8(m2, mb));
    };
    auto flush = [&]() {
        c->d1 += vaddlvq_u8(d1);
        c->n1 += vaddlvq_u8(n1);
        c->d2 += vaddlvq_u8(d2);
        c->n2 += vaddlvq_u8(n2);
    };
    const uint8x16_t all = vdupq_n_u8(0xFF);
    const int32_t blocks = cols / 16, rest = cols % 16;
    // The lanes of a last block ending at the row's end that the blocks
    // before it have not counted.
    static const uint8_t kLane[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const uint8x16_t tailKeep = vcgeq_u8(vld1q_u8(kLane), vdupq_n_u8(static_cast<uint8_t>(16 - rest)));
    for (int32_t y = y0; y <= y1; ++y) {
        const int64_t row = static_cast<int64_t>(y) * a->w + x0;
        const uint8_t *pa = a->data[0] + row;
        const uint8_t *pb = b->data[0] + row;
        for (int32_t done = 0; done < blocks;) {
            const int32_t nb = std::min(blocks - done, kBlocksPerFlush);
            d1 = n1 = d2 = n2 = vdupq_n_u8(0);
            const uint8_t *qa = pa + 16 * done, *qb = pb + 16 * done;
            int32_t k = 0;
            for (; k + 2 <= nb; k += 2) {
                block(qa + 16 * k, qb + 16 * k, all);
                block(qa + 16 * k + 16, qb + 16 * k + 16, all);
            }
            if (k < nb) block(qa + 16 * k, qb + 16 * k, all);
            flush();
            done += nb;
        }
        if (rest == 0) continue;
        if (blocks > 0) {
            d1 = n1 = d2 = n2 = vdupq_n_u8(0);
            block(pa + cols - 16, pb + cols - 16, tailKeep);
            flush();
            continue;
        }
        for (int32_t x = 0; x < cols; ++x) {
            const bool inB = pb[x] <= lb;
            if (pa[x] <= l1) {
                ++c->d1;
                c->n1 += inB;
            }
            if (pa[x] <= l2) {
                ++c->d2;
                c->n2 += inB;
            }
        }
    }
}

float overlapShare(int64_t n, int64_t d) { return d == 0 ? 0.0f : static_cast<float>(n) / static_cast<float>(d); }

// The box inside a, or false when nothing of it is.
bool clipBox(const Rect &r, const ZImage *a, Rect *c) {
    *c = Rect{std::max(r.x0, 0), std::max(r.y0, 0), std::min(r.x1, a->w - 1), std::min(r.y1, a->h - 1)};
    return c->x1 >= c->x0 && c->y1 >= c->y0;
}

}  // namespace

void computeMaskIoUPair(const ZImage *a, const ZImage *b, const Rect &r, int32_t ta1, int32_t ta2, int32_t tb,
                        TaskPool *pool, float *iou1, float *iou2) {
    *iou1 = *iou2 = 0.0f;
    Rect c;
    if (!clipBox(r, a, &c)) return;
    std::atomic<int64_t> d1{0}, n1{0}, d2{0}, n2{0};
    ParallelRange range;
    range.start(pool, c.y1 - c.y0 + 1, kMeasureBandRows, [&](const int32_t *start, const int32_t *count, const int32_t *) {
        OverlapCounts k;
        countOverlaps(a, b, c.x0, c.x1 - c.x0 + 1, c.y0 + *start, c.y0 + *start + *count - 1, ta1, ta2, tb, &k);
        d1.fetch_add(k.d1, std::memory_order_relaxed);
        n1.fetch_add(k.n1, std::memory_order_relaxed);
        d2.fetch_add(k.d2, std::memory_order_relaxed);
        n2.fetch_add(k.n2, std::memory_order_relaxed);
    });
    range.wait();
    // A level of 0 or less counts nothing, as the single measure does.
    const bool anyB = tb > 0;
    if (ta1 > 0) *iou1 = overlapShare(anyB ? n1.load() : 0, d1.load());
    if (ta2 > 0) *iou2 = overlapShare(anyB ? n2.load() : 0, d2.load());
}

int32_t resizeDofForBox(const ZImage *dof, ZImage *dst, const Rect &box, TaskPool *pool) {
    // The image library's road for this pair is the 4x plane enlargement,
    // whose pixels depend only on their neighbourhood: a block of source
    // columns and a run of row bands give the same bytes where they are
    // needed. Every other pair takes the whole resize.
    const bool up4 = dof && dst && dof->fmt == QIM_FMT_GRAY && dst->fmt == QIM_FMT_GRAY &&
                     qimImageCheck(dof) == QIM_OK && qimImageCheck(dst) == QIM_OK && dof->w > 16 && dof->h > 2 &&
                     static_cast<int64_t>(dst->w) == 4 * static_cast<int64_t>(dof->w) &&
                     static_cast<int64_t>(dst->h) == 4 * static_cast<int64_t>(dof->h);
    if (!up4) return resizeV0(dof, dst, 2);
    Rect c;
    if (!clipBox(box, dst, &c)) return 0;
    const int32_t W = dof->w, H = dst->h;
    // A band of the kernel [s, e) (multiples of 4) writes rows s + 2 .. e + 1,
    // or from row 0 when first, to the last row when last; a block of source
    // columns [a, b] is exact from column 4a + 2 (0 when a = 0) to 4b + 1 (the
    // last when b = W - 1).
    const int32_t S = c.y0 < 2 ? 0 : (c.y0 - 2) / 4 * 4;
    int32_t E = std::max((c.y1 + 2) / 4 * 4, S + 4);
    if (E > H - 4) E = H;
    int32_t a = c.x0 < 2 ? 0 : (c.x0 - 2) / 4;
    int32_t b = std::min((c.x1 + 2) / 4, W - 1);
    if (b - a + 1 < 16) {  // blocks of a few columns: widen to what the kernel runs on
        b = std::min(W - 1, a + 15);
        a = std::max(0, b - 15);
    }
    const int32_t ss = dof->stride[0], ds = dst->stride[0];
    ParallelRange range;
    range.start(pool, E - S, kMeasureBandRows, [&](const int32_t *start, const int32_t *count, const int32_t *) {
        const int32_t s = S + *start, e = s + *count;
        qimResizeBilinearUp4Plane(dof->data[0] + static_cast<int64_t>(s / 4) * ss + a,
                                  dst->data[0] + static_cast<int64_t>(s) * ds + 4 * a, b - a + 1, (e - s) / 4, ss, ds,
                                  e - s, s == 0, e == H);
    });
    range.wait();
    return 0;
}

void cutBoxAtFace(Rect *box, const int32_t *face, int32_t rotation) {
    const double ew = static_cast<double>(static_cast<int64_t>(face[2]) - face[0] + 1);
    const double eh = static_cast<double>(static_cast<int64_t>(face[3]) - face[1] + 1);
    switch (rotation) {
    case 0:
    case 360: box->y1 = std::min(box->y1, clampToInt(fma(0.2, eh, static_cast<double>(face[3])))); break;
    case 90: box->x1 = std::min(box->x1, clampToInt(fma(0.2, ew, static_cast<double>(face[2])))); break;
    case 180: box->y0 = std::max(box->y0, clampToInt(fma(-0.2, eh, static_cast<double>(face[1])))); break;
    case 270: box->x0 = std::max(box->x0, clampToInt(fma(-0.2, ew, static_cast<double>(face[0])))); break;
    default: break;
    }
}

int32_t fillLabelRows(ZImage *label, qimLabelInfo info, int32_t start, int32_t count) {
    return qimConnectivityFillV1(0, label, &info, start, start + count);
}

}  // namespace lumora
