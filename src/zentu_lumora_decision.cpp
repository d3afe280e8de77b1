#include "zentu_lumora_decision.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>

#include "perf/zentu_perf.h"
#include "qimBase/qim_simd.h"
#include "taskpool/task_pool.h"
#include "zentu_lumora_convertor.h"
#include "zentu/zentu_lumora.h"
#include "zentu_lumora_log.h"

namespace lumora {

namespace {

constexpr int32_t kFillBandRows = 16;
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

namespace {

// Mask of the pixels whose inverse lies in [lo, hi]; returns their count.
int32_t buildHairMask(const ZImage *matte, ZImage *mask, uint8_t lo, uint8_t hi) {
    const uint8x16_t vlo = vdupq_n_u8(lo), vhi = vdupq_n_u8(hi), one = vdupq_n_u8(1);
    int64_t count = 0;
    for (int32_t y = 0; y < matte->h; ++y) {
        const uint8_t *src = matte->data[0] + static_cast<int64_t>(y) * matte->stride[0];
        uint8_t *dst = mask->data[0] + static_cast<int64_t>(y) * mask->stride[0];
        int32_t x = 0;
        while (x + 16 <= matte->w) {
            uint8x16_t acc = vdupq_n_u8(0);
            for (int32_t k = 0; k < kBlocksPerFlush && x + 16 <= matte->w; ++k, x += 16) {
                const uint8x16_t inv = vmvnq_u8(vld1q_u8(src + x));
                const uint8x16_t m = vandq_u8(vcgeq_u8(inv, vlo), vcleq_u8(inv, vhi));
                vst1q_u8(dst + x, m);
                acc = vaddq_u8(acc, vandq_u8(m, one));
            }
            count += vaddlvq_u8(acc);
        }
        for (; x < matte->w; ++x) {
            const uint8_t inv = static_cast<uint8_t>(255 - src[x]);
            const bool in = lo <= inv && inv <= hi;
            dst[x] = in ? 255 : 0;
            count += in;
        }
    }
    return static_cast<int32_t>(count);
}

}  // namespace

int32_t removeSmallAreaHair(ZImage *matte, int32_t lo, int32_t hi, TaskPool *pool, void *memPool, float ratio) {
    perfSectionBegin("labelHair");
    struct SectionEnd {
        ~SectionEnd() { perfSectionEnd(); }
    } sectionEnd;

    ZImage *binaryMask = allocateZImage(matte->w, matte->h, QIM_FMT_GRAY, memPool, "removeSmallAreaHair_1194");
    LUMORA_CHECK_RET(binaryMask != nullptr, LUMORA_ERR_NOMEM, kModConvertor, kFileConvertor, 1195,
                     "removeSmallAreaHair");
    const int32_t maskCount =
        buildHairMask(matte, binaryMask, static_cast<uint8_t>(lo), static_cast<uint8_t>(hi));
    if (maskCount == 0) {  // nothing to clean
        freeZImage(&binaryMask, memPool);
        return 0;
    }
    ZImage *label = allocateZImage(matte->w, matte->h, QIM_FMT_U16, memPool, "removeSmallAreaHair_1230");
    if (!label) {
        freeZImage(&binaryMask, memPool);
        return LUMORA_ERR_NOMEM;
    }

    qimLabelInfo info = qimConnectivityLabeling(binaryMask, 0, label);
    // A labelling that failed has no map; one that found nothing has one.
    int32_t result = info.labelMap ? 0 : -1;
    if (result == 0) {
        std::atomic<bool> fillFailed{false};
        ParallelRange range;
        range.start(pool, label->h, kFillBandRows,
                    [&](const int32_t *start, const int32_t *count, const int32_t *) {
                        if (fillLabelRows(label, info, *start, *count) != 0)
                            fillFailed.store(true, std::memory_order_relaxed);
                    });
        range.wait();
        if (fillFailed.load(std::memory_order_relaxed)) result = -1;
    }

    perfSectionReset("removeHair");
    if (result == 0) {
        const float bound = static_cast<float>(maskCount) * ratio;
        const int32_t pitch = label->w;
        const uint16_t *labels = reinterpret_cast<const uint16_t *>(label->data[0]);
        for (int32_t i = 0; i < info.numRegions; ++i) {
            const qimLabelRegion &reg = info.regions[i];
            if (!(bound > static_cast<float>(reg.area))) continue;
            const uint16_t id = static_cast<uint16_t>(reg.id);
            for (int32_t y = reg.minY; y <= reg.maxY; ++y) {
                const int64_t row = static_cast<int64_t>(y) * pitch;
                for (int32_t x = reg.minX; x <= reg.maxX; ++x)
                    if (labels[row + x] == id) matte->data[0][row + x] = 255;
            }
        }
    }
    freeZImage(&binaryMask, memPool);
    freeZImage(&label, memPool);
    qimFreeLabelInfo(&info);
    return result;
}

}  // namespace lumora
