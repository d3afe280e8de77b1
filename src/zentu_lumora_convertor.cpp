#include "zentu_lumora_convertor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "qimBase/qim_simd.h"
#include "qimBase/qim_rotate_kernels.h"
#include "taskpool/task_pool.h"
#include "zentu/qim_color.h"
#include "zentu/qim_resize.h"
#include "zentu/zentu_lumora.h"
#include "zentu_lumora_log.h"
#include "zentu_platform.h"

namespace lumora {

// ---------------------------------------------------------------------------
// Allocation

ZImage *allocateZImage(int32_t w, int32_t h, uint32_t fmt, void *memPool, const char *tag) {
    // Sizes below one pixel make no image; sizes are computed in size_t and
    // rows must keep an int32 stride.
    if (w < 1 || h < 1 || w > INT32_MAX / 3) return nullptr;
    const size_t wh = static_cast<size_t>(w) * static_cast<size_t>(h);
    size_t size = 0;
    switch (fmt) {
    case QIM_FMT_BGR888:
    case QIM_FMT_RGB888: size = 3 * wh; break;
    case QIM_FMT_NV12:
    case QIM_FMT_NV21: size = (3 * wh) / 2; break;
    case QIM_FMT_GRAY: size = wh; break;
    case QIM_FMT_S16:
    case QIM_FMT_U16: size = 2 * wh; break;
    default:
        LUMORA_LOGE(kModMemory, "%s unsupported format %d", "allocateZImage", static_cast<int>(fmt));
        return nullptr;
    }

    ZImage *img = new (std::nothrow) ZImage();
    if (!img) return nullptr;
    img->fmt = fmt;
    img->w = w;
    img->h = h;

    uint8_t *buf = nullptr;
    if (memPool) {
        int err = -1;
        void *p = MemPoolAlloc(memPool, size, "Sorvane", tag ? tag : "", 0, 0, &err);
        if (err == 0 && p) buf = static_cast<uint8_t *>(p);
        // A pointer that comes with an error is not ours to keep.
        else if (p) MemPoolFree(memPool, p);
    } else {
        buf = static_cast<uint8_t *>(malloc(size));
    }
    if (!buf) {
        delete img;
        return nullptr;
    }

    switch (fmt) {
    case QIM_FMT_BGR888:
    case QIM_FMT_RGB888:
        img->data[0] = buf;
        img->data[1] = buf + wh;
        img->data[2] = buf + 2 * wh;
        img->stride[0] = img->stride[1] = img->stride[2] = img->stride[3] = 3 * w;
        break;
    case QIM_FMT_NV12:
    case QIM_FMT_NV21:
        img->data[0] = buf;
        img->data[1] = buf + wh;
        img->stride[0] = img->stride[1] = img->stride[2] = img->stride[3] = w;
        break;
    case QIM_FMT_GRAY:
        img->data[0] = buf;
        img->stride[0] = img->stride[1] = img->stride[2] = img->stride[3] = w;
        break;
    default:  // S16, U16
        img->data[0] = buf;
        img->stride[0] = img->stride[1] = img->stride[2] = img->stride[3] = 2 * w;
        break;
    }
    return img;
}

void freeZImage(ZImage **image, void *memPool) {
    if (!image || !*image) return;
    ZImage *img = *image;
    if (img->data[0]) {
        if (memPool) MemPoolFree(memPool, img->data[0]);
        else free(img->data[0]);
    }
    delete img;
    *image = nullptr;
}

void reallocateZImage(ZImage **image, int32_t w, int32_t h, uint32_t fmt, void *memPool, const char *tag) {
    if (!image) return;
    ZImage *img = *image;
    if (img && img->w == w && img->h == h && img->fmt == fmt && img->data[0]) return;
    freeZImage(image, memPool);
    *image = allocateZImage(w, h, fmt, memPool, tag);
}

uint32_t mapLibraryFormat(uint32_t fmt) {
    if (fmt < 1 || fmt > 25) return 0;
    if (fmt == 3 || fmt == 5 || (fmt >= 10 && fmt <= 16)) return 0;
    return fmt;
}

namespace detail {

// ---------------------------------------------------------------------------
// Rotation (the image library's row kernels) and pixel addressing

namespace {

inline const uint8_t *pixelAt(const ZImage *img, int32_t x, int32_t y, int32_t pb) {
    return img->data[0] + static_cast<ptrdiff_t>(img->stride[0]) * y + static_cast<ptrdiff_t>(x) * pb;
}

inline uint8_t *pixelAt(ZImage *img, int32_t x, int32_t y, int32_t pb) {
    return img->data[0] + static_cast<ptrdiff_t>(img->stride[0]) * y + static_cast<ptrdiff_t>(x) * pb;
}

}  // namespace

void rotateRows(const ZImage *src, ZImage *dst, int32_t pixelBytes, int32_t angle, int32_t start, int32_t count) {
    const int32_t end = start + count;
    qim::RotateTurn turn;
    switch (angle) {
    case 90: case -270: turn = qim::RotateTurn::Clockwise; break;
    case 270: case -90: turn = qim::RotateTurn::CounterClockwise; break;
    case 180: case -180: turn = qim::RotateTurn::Half; break;
    default:  // 0 and 360: each row copied whole
        for (int32_t y = start; y < end; ++y)
            memcpy(pixelAt(dst, 0, y, pixelBytes), pixelAt(src, 0, y, pixelBytes), static_cast<size_t>(dst->w) * pixelBytes);
        return;
    }
    qim::rotateRows({dst->data[0], dst->stride[0], dst->w, dst->h}, {src->data[0], src->stride[0], src->w, src->h},
                    pixelBytes, turn, start, end);
}

// ---------------------------------------------------------------------------
// Bilinear resize

namespace {

// fx = (x + 0.5) * s - 0.5 as one fused multiply-add, clamped to
// [0, n - 1]; the sample index is kept below n - 1 so that i + 1 exists.
inline void samplePosition(int32_t srcN, float s, int32_t i, int32_t *i0, int16_t *w) {
    float f = fmaf(static_cast<float>(i) + 0.5f, s, -0.5f);
    f = std::max(f, 0.0f);
    if (f > static_cast<float>(srcN - 1)) f = static_cast<float>(srcN - 1);
    const int32_t t = static_cast<int32_t>(f);
    const int32_t i0v = std::min(srcN - 2, t);
    *i0 = i0v;
    *w = static_cast<int16_t>(static_cast<int32_t>((f - static_cast<float>(i0v)) * -32768.0f));
}

// (v + 16384) >> 15 with an arithmetic shift.
inline int32_t roundQ15(int32_t v) { return (v + 16384) >> 15; }

}  // namespace

void resizeColumns(int32_t srcW, int32_t dstW, ResizeColumn *cols) {
    const float sx = static_cast<float>(srcW) / static_cast<float>(dstW);
    for (int32_t x = 0; x < dstW; ++x) {
        int32_t x0;
        samplePosition(srcW, sx, x, &x0, &cols[x].wx);
        cols[x].x0 = static_cast<uint16_t>(x0);
    }
}

// The vertical position uses the same fused multiply-add as the columns.
void resizeRow(int32_t srcH, int32_t dstH, int32_t y, int32_t *y0, int16_t *wy) {
    const float sy = static_cast<float>(srcH) / static_cast<float>(dstH);
    samplePosition(srcH, sy, y, y0, wy);
}

namespace {

// Eight interpolated samples of one channel of one row, times -128 and
// rounded: R(128a * W0x) + R(128b * Wx). The pair vector holds the eight
// left samples in its low half and the eight right ones in its high half.
inline int16x8_t horizontal8(uint8x16_t pair, int16x8_t wx, int16x8_t w0x) {
    const int16x8_t a = vreinterpretq_s16_u16(vshll_n_u8(vget_low_u8(pair), 7));
    const int16x8_t b = vreinterpretq_s16_u16(vshll_n_u8(vget_high_u8(pair), 7));
    return vaddq_s16(vqrdmulhq_s16(a, w0x), vqrdmulhq_s16(b, wx));
}

// Loads BLOCKS 16-pixel blocks of one row from p, one register per channel
// and block, and looks up the eight left and right samples of a group in
// each channel.
template <int PB, int BLOCKS>
__attribute__((always_inline)) inline void gatherGroup(const uint8_t *p, uint8x16_t idx, uint8x16_t out[PB]) {
    if constexpr (PB == 1) {
        if constexpr (BLOCKS == 1) out[0] = vqtbl1q_u8(vld1q_u8(p), idx);
        else if constexpr (BLOCKS == 2) out[0] = vqtbl2q_u8(vld1q_u8_x2(p), idx);
        else out[0] = vqtbl3q_u8(vld1q_u8_x3(p), idx);
    } else {
        const uint8x16x3_t b0 = vld3q_u8(p);
        if constexpr (BLOCKS == 1) {
#pragma GCC unroll 3
            for (int c = 0; c < 3; ++c) out[c] = vqtbl1q_u8(b0.val[c], idx);
        } else if constexpr (BLOCKS == 2) {
            const uint8x16x3_t b1 = vld3q_u8(p + 48);
#pragma GCC unroll 3
            for (int c = 0; c < 3; ++c) {
                uint8x16x2_t t;
                t.val[0] = b0.val[c], t.val[1] = b1.val[c];
                out[c] = vqtbl2q_u8(t, idx);
            }
        } else {
            const uint8x16x3_t b1 = vld3q_u8(p + 48), b2 = vld3q_u8(p + 96);
#pragma GCC unroll 3
            for (int c = 0; c < 3; ++c) {
                uint8x16x3_t t;
                t.val[0] = b0.val[c], t.val[1] = b1.val[c], t.val[2] = b2.val[c];
                out[c] = vqtbl3q_u8(t, idx);
            }
        }
    }
}

// A group of eight destination columns of the vector form: the first source
// column, the byte offsets of the left samples (low half) and right samples
// (high half) from it, and both weights.
struct ResizeGroup {
    int32_t base;
    uint8_t idx[16];
    int16_t wx[8], w0x[8];
};

}  // namespace

// What every band of one resize shares: the column table, the vector-form
// groups and the end of the source's bytes.
struct ResizePlan {
    const ZImage *src = nullptr;
    ZImage *dst = nullptr;
    int32_t pb = 1;
    const ResizeColumn *cols = nullptr;
    bool vector = false;  // the vector form applies to this resize
    int blocks = 0;       // 16-pixel loads per row that every group's samples fit in
    int32_t vecEnd = 0;   // pixels of a row the vector form may take
    std::vector<ResizeGroup> groups;
    const uint8_t *imageEnd = nullptr;
};

// The horizontal pass of the two source rows that the last destination rows
// used, reused while the following rows need them.
struct ResizeScratch {
    std::vector<int16_t> h[2];
    int32_t row[2] = {-1, -1};
};

namespace {

void makePlan(const ZImage *src, ZImage *dst, int32_t pb, const ResizeColumn *cols, ResizePlan *plan) {
    plan->src = src;
    plan->dst = dst;
    plan->pb = pb;
    plan->cols = cols;
    const float sx = static_cast<float>(src->w) / static_cast<float>(dst->w);
    plan->vector = dst->w >= 8 && sx <= 5.875f;
    plan->vecEnd = plan->vector ? (dst->w / 8) * 8 : 0;
    plan->groups.resize(static_cast<size_t>(plan->vecEnd / 8));
    int span = 1;  // samples from a group's first one that its lookups reach
    for (size_t g = 0; g < plan->groups.size(); ++g) {
        ResizeGroup &grp = plan->groups[g];
        const ResizeColumn *c = cols + 8 * g;
        grp.base = c[0].x0;
        for (int k = 0; k < 8; ++k) {
            grp.idx[k] = static_cast<uint8_t>(c[k].x0 - grp.base);
            grp.idx[8 + k] = static_cast<uint8_t>(grp.idx[k] + 1);
            grp.wx[k] = c[k].wx;
            grp.w0x[k] = static_cast<int16_t>(-32768 - c[k].wx);
        }
        span = std::max(span, grp.idx[15] + 1);
    }
    // Up to 5.875 source pixels a destination pixel, eight of them reach at
    // most 43 samples: three blocks of 16 hold them.
    plan->blocks = plan->vector ? (span + 15) / 16 : 0;
    plan->imageEnd = src->data[0] + static_cast<ptrdiff_t>(src->stride[0]) * (src->h - 1) +
                     static_cast<ptrdiff_t>(src->w) * pb;
}

// Horizontal pass of one source row over the vector-form groups: the row
// values times -128, rounded, one per destination sample. Groups whose loads
// would pass the image's last byte read a padded copy of the bytes that are
// there instead (only near the end of the last rows).
template <int PB, int BLOCKS>
int32_t horizontalGroups(const ResizePlan &plan, const uint8_t *row, int16_t *out) {
    constexpr ptrdiff_t kLoad = 16 * BLOCKS * PB;
    const ResizeGroup *g = plan.groups.data();
    const size_t n = plan.groups.size();
    size_t direct = n;
    while (direct > 0 && plan.imageEnd - (row + static_cast<ptrdiff_t>(g[direct - 1].base) * PB) < kLoad) --direct;
    auto group = [&](const uint8_t *p, const ResizeGroup &grp, int16_t *o) __attribute__((always_inline)) {
        uint8x16_t v[PB];
        gatherGroup<PB, BLOCKS>(p, vld1q_u8(grp.idx), v);
        const int16x8_t wx = vld1q_s16(grp.wx), w0x = vld1q_s16(grp.w0x);
        if constexpr (PB == 1) {
            vst1q_s16(o, horizontal8(v[0], wx, w0x));
        } else {
            int16x8x3_t h;
            h.val[0] = horizontal8(v[0], wx, w0x);
            h.val[1] = horizontal8(v[1], wx, w0x);
            h.val[2] = horizontal8(v[2], wx, w0x);
            vst3q_s16(o, h);
        }
    };
    for (size_t i = 0; i < direct; ++i) group(row + static_cast<ptrdiff_t>(g[i].base) * PB, g[i], out + 8 * PB * i);
    for (size_t i = direct; i < n; ++i) {
        const uint8_t *p = row + static_cast<ptrdiff_t>(g[i].base) * PB;
        uint8_t pad[kLoad];
        const size_t avail = static_cast<size_t>(plan.imageEnd - p);
        memcpy(pad, p, avail);
        memset(pad + avail, 0, static_cast<size_t>(kLoad) - avail);
        group(pad, g[i], out + 8 * PB * i);
    }
    return static_cast<int32_t>(8 * n);
}

template <int PB>
void horizontalRow(const ResizePlan &plan, int32_t r, int16_t *out) {
    const uint8_t *row = pixelAt(plan.src, 0, r, PB);
    int32_t x = 0;
    switch (plan.blocks) {
    case 1: x = horizontalGroups<PB, 1>(plan, row, out); break;
    case 2: x = horizontalGroups<PB, 2>(plan, row, out); break;
    case 3: x = horizontalGroups<PB, 3>(plan, row, out); break;
    default: break;
    }
    for (const int32_t dw = plan.dst->w; x < dw; ++x) {
        const int32_t i = plan.cols[x].x0 * PB, wx = plan.cols[x].wx, w0x = -32768 - wx;
        for (int c = 0; c < PB; ++c)
            out[x * PB + c] = static_cast<int16_t>(roundQ15(128 * row[i + c] * w0x) + roundQ15(128 * row[i + PB + c] * wx));
    }
}

// One destination row from the horizontal passes of its two source rows.
// Vector form on the first vecSamples samples: (R(top W0y) + R(bottom Wy) +
// 64) >> 7, saturated; scalar form on the rest: (((top W0y + bottom Wy +
// 16384) >> 15) + 64) >> 7, which stays within 0 .. 255.
void verticalRow(const int16_t *top, const int16_t *bottom, int16_t wy, uint8_t *out, int32_t n,
                 int32_t vecSamples) {
    const int16_t w0y = static_cast<int16_t>(-32768 - wy);
    int32_t i = 0;
    const int16x8_t vwy = vdupq_n_s16(wy), vw0y = vdupq_n_s16(w0y);
    auto mix = [&](int16x8_t t, int16x8_t b) __attribute__((always_inline)) {
        return vaddq_s16(vqrdmulhq_s16(t, vw0y), vqrdmulhq_s16(b, vwy));
    };
    for (; i + 32 <= vecSamples; i += 32) {
        const int16x8x4_t t = vld1q_s16_x4(top + i), b = vld1q_s16_x4(bottom + i);
        vst1q_u8(out + i, vcombine_u8(vqrshrun_n_s16(mix(t.val[0], b.val[0]), 7), vqrshrun_n_s16(mix(t.val[1], b.val[1]), 7)));
        vst1q_u8(out + i + 16,
                 vcombine_u8(vqrshrun_n_s16(mix(t.val[2], b.val[2]), 7), vqrshrun_n_s16(mix(t.val[3], b.val[3]), 7)));
    }
    for (; i < vecSamples; i += 8) vst1_u8(out + i, vqrshrun_n_s16(mix(vld1q_s16(top + i), vld1q_s16(bottom + i)), 7));
    for (; i + 8 <= n; i += 8) {
        const int16x8_t t = vld1q_s16(top + i), b = vld1q_s16(bottom + i);
        int32x4_t lo = vmlal_n_s16(vmull_n_s16(vget_low_s16(t), w0y), vget_low_s16(b), wy);
        int32x4_t hi = vmlal_n_s16(vmull_n_s16(vget_high_s16(t), w0y), vget_high_s16(b), wy);
        lo = vrshrq_n_s32(vrshrq_n_s32(lo, 15), 7);
        hi = vrshrq_n_s32(vrshrq_n_s32(hi, 15), 7);
        vst1_u8(out + i, vqmovn_u16(vcombine_u16(vqmovun_s32(lo), vqmovun_s32(hi))));
    }
    for (; i < n; ++i) out[i] = static_cast<uint8_t>((((top[i] * w0y + bottom[i] * wy + 16384) >> 15) + 64) >> 7);
}

template <int PB>
const int16_t *filteredRow(const ResizePlan &plan, ResizeScratch &s, int32_t r, int keep) {
    for (int k = 0; k < 2; ++k)
        if (s.row[k] == r) return s.h[k].data();
    const int slot = keep == 0 ? 1 : 0;
    horizontalRow<PB>(plan, r, s.h[slot].data());
    s.row[slot] = r;
    return s.h[slot].data();
}

template <int PB>
void resizeBandT(const ResizePlan &plan, ResizeScratch &s, int32_t start, int32_t count) {
    const ZImage *src = plan.src;
    ZImage *dst = plan.dst;
    const int32_t n = dst->w * PB;
    for (int32_t y = start; y < start + count; ++y) {
        int32_t y0;
        int16_t wy;
        resizeRow(src->h, dst->h, y, &y0, &wy);
        const int16_t *top = filteredRow<PB>(plan, s, y0, -1);
        const int16_t *bottom = filteredRow<PB>(plan, s, y0 + 1, s.row[0] == y0 ? 0 : 1);
        // Rows whose sample pair is the last one take the scalar form (y0 <
        // h - 2 is the same test as truncation of fy < h - 2).
        const int32_t vecSamples = (plan.vector && y0 < src->h - 2) ? plan.vecEnd * PB : 0;
        verticalRow(top, bottom, wy, pixelAt(dst, 0, y, PB), n, vecSamples);
    }
}

// Scratch rows for one thread; false when they cannot be had.
bool prepareScratch(ResizeScratch &s, size_t samples) {
    try {
        s.h[0].resize(samples);
        s.h[1].resize(samples);
    } catch (const std::bad_alloc &) {
        return false;
    }
    s.row[0] = s.row[1] = -1;
    return true;
}

void resizeBand(const ResizePlan &plan, ResizeScratch &s, int32_t start, int32_t count) {
    if (plan.pb == 3) resizeBandT<3>(plan, s, start, count);
    else resizeBandT<1>(plan, s, start, count);
}

}  // namespace

void resizeRows(const ZImage *src, ZImage *dst, int32_t pixelBytes, const ResizeColumn *cols, int32_t start,
                int32_t count) {
    ResizePlan plan;
    makePlan(src, dst, pixelBytes, cols, &plan);
    ResizeScratch s;
    if (!prepareScratch(s, static_cast<size_t>(dst->w) * pixelBytes)) return;
    resizeBand(plan, s, start, count);
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Bands on the task pool

void ParallelRange::start(TaskPool *pool, int32_t rows, int32_t chunk, BandFn fn) {
    wait();
    mPool = pool;
    mJobId = -1;
    mFn = std::move(fn);
    mRows = rows;
    mChunk = chunk > 0 ? chunk : 1;
    if (rows <= 0) return;
    const int32_t n = static_cast<int32_t>((static_cast<int64_t>(rows) + mChunk - 1) / mChunk);
    mJobId = taskPoolSubmit(pool, &ParallelRange::runChunk, this, n);
    if (mJobId < 0) {
        // The pool could not take the job: the bands still run, here.
        for (int32_t i = 0; i < n; ++i) runChunk(this, i, 0);
    }
}

void ParallelRange::wait() {
    if (mJobId >= 0) taskPoolWait(mPool, mJobId);
    mJobId = -1;
    mFn = nullptr;
}

void ParallelRange::runChunk(void *self, int32_t i, int32_t thread) {
    ParallelRange *range = static_cast<ParallelRange *>(self);
    const int32_t start = range->mChunk * i;
    const int32_t count = std::min(range->mChunk, range->mRows - start);
    range->mFn(&start, &count, &thread);
}

namespace {

// Runs band(start, end, thread) over bands of chunk rows and returns the first
// non-zero band status, or 0.
template <typename Band>
int32_t runBands(TaskPool *pool, int32_t rows, int32_t chunk, Band band) {
    std::atomic<int32_t> firstError{0};
    ParallelRange range;
    range.start(pool, rows, chunk, [&](const int32_t *start, const int32_t *count, const int32_t *thread) {
        const int32_t ret = band(*start, *start + *count, *thread);
        if (ret != 0) {
            int32_t expected = 0;
            firstError.compare_exchange_strong(expected, ret);
        }
    });
    range.wait();
    return firstError.load();
}

}  // namespace

// ---------------------------------------------------------------------------
// Transforms

bool FormatRows::prepare(const ZImage *src, const ZImage *dst) {
    mSrc = *src;
    mDst = *dst;
    mSrc.fmt = mapLibraryFormat(src->fmt);
    mDst.fmt = mapLibraryFormat(dst->fmt);
    const uint32_t s = mSrc.fmt, d = mDst.fmt;
    mRoutine = nullptr;
    mSwapToNv12 = false;
    if (s == QIM_FMT_NV12 && d == QIM_FMT_RGB888) mRoutine = qimColorNV12toRGB888u8Rows;
    else if (s == QIM_FMT_NV12 && d == QIM_FMT_BGR888) mRoutine = qimColorNV12toBGR888u8Rows;
    else if (s == QIM_FMT_NV21 && d == QIM_FMT_RGB888) mRoutine = qimColorNV21toRGB888u8V1Rows;
    else if (s == QIM_FMT_NV21 && d == QIM_FMT_BGR888) mRoutine = qimColorNV21toBGR888u8RowsV1;
    else if (s == QIM_FMT_BGR888 && d == QIM_FMT_NV21) mRoutine = qimColorBGR888toNV21u8V1Rows;
    else if (s == QIM_FMT_RGB888 && d == QIM_FMT_NV21) mRoutine = qimColorRGB888toNV21u8V1Rows;
    else if (s == QIM_FMT_RGB888 && d == QIM_FMT_NV12) {
        mRoutine = qimColorRGB888toNV21u8V1Rows;
        mDst.fmt = QIM_FMT_NV21;
        mSwapToNv12 = true;
    }
    if (!mRoutine) {
        LUMORA_LOGE(kModConvertor, "%s unsupport %d => %d", "convertFormat", static_cast<int>(s), static_cast<int>(d));
        return false;
    }
    return true;
}

void FormatRows::finish() const {
    if (!mSwapToNv12) return;
    // V U pairs become U V pairs, whole pairs only.
    for (int32_t r = 0; r < mDst.h / 2; ++r) {
        uint8_t *row = mDst.data[1] + static_cast<ptrdiff_t>(mDst.stride[1]) * r;
        for (int32_t x = 0; x + 1 < mDst.w; x += 2) std::swap(row[x], row[x + 1]);
    }
}

int32_t convertFormat(const ZImage *src, ZImage *dst, TaskPool *pool) {
    if (!src || !dst) return -1;
    FormatRows f;
    if (!f.prepare(src, dst)) return -1;
    if (runBands(pool, f.height(), FormatRows::kBandRows,
                 [&](int32_t start, int32_t end, int32_t) { return f.rows(start, end); }) != 0)
        return -1;
    f.finish();
    return 0;
}

namespace {

// Records the transforms read through data[0] and stride[0] only: sizes,
// plane and pitch must hold the pixels they address.
bool packedPlaneOk(const ZImage *img, int32_t pixelBytes) {
    return img->w >= 1 && img->h >= 1 && img->data[0] &&
           static_cast<int64_t>(img->stride[0]) >= static_cast<int64_t>(img->w) * pixelBytes;
}

int32_t pixelBytesOf(uint32_t fmt) {
    if (fmt == QIM_FMT_BGR888 || fmt == QIM_FMT_RGB888) return 3;
    if (fmt == QIM_FMT_GRAY) return 1;
    return 0;
}

}  // namespace

int32_t rotate(const ZImage *src, ZImage *dst, int32_t angle, TaskPool *pool) {
    if (!src || !dst) return 3;
    if (src->fmt != dst->fmt) {
        LUMORA_LOGE(kModConvertor, "%s format not equal src %d dst %d", "rotate", static_cast<int>(src->fmt),
                    static_cast<int>(dst->fmt));
        return -1;
    }
    bool fits = false;
    switch (angle) {
    case 0: case 180: case 360: case -180: fits = dst->w == src->w && dst->h == src->h; break;
    case 90: case 270: case -90: case -270: fits = dst->w == src->h && dst->h == src->w; break;
    default: break;
    }
    if (!fits) return 3;
    const int32_t pb = pixelBytesOf(src->fmt);
    if (!pb) return 4;
    if (!packedPlaneOk(src, pb) || !packedPlaneOk(dst, pb)) return 3;
    runBands(pool, dst->h, 64, [&](int32_t start, int32_t end, int32_t) {
        detail::rotateRows(src, dst, pb, angle, start, end - start);
        return 0;
    });
    return 0;
}

int32_t resize(const ZImage *src, ZImage *dst, int32_t mode, TaskPool *pool) {
    if (!src || !dst) return 3;
    if (mode != QIM_RESIZE_BILINEAR || src->fmt != dst->fmt) return resizeWithLibrary(src, dst, mode);
    const int32_t pb = pixelBytesOf(src->fmt);
    if (!pb) return resizeWithLibrary(src, dst, mode);
    // The kernels read source column x0 + 1 and row y0 + 1.
    if (src->w < 2 || src->h < 2 || dst->w < 1 || dst->h < 1) return 3;
    if (src->w > 65536 || !packedPlaneOk(src, pb) || !packedPlaneOk(dst, pb)) return 3;
    std::unique_ptr<detail::ResizeColumn[]> cols(new (std::nothrow) detail::ResizeColumn[static_cast<size_t>(dst->w)]);
    if (!cols) return LUMORA_ERR_NOMEM;
    detail::resizeColumns(src->w, dst->w, cols.get());
    // One plan for every band, one pair of scratch rows per thread.
    detail::ResizePlan plan;
    std::vector<detail::ResizeScratch> scratch;
    try {
        detail::makePlan(src, dst, pb, cols.get(), &plan);
        scratch.resize(static_cast<size_t>(taskPoolGetThreadNum(pool)) + 1);
    } catch (const std::bad_alloc &) {
        return LUMORA_ERR_NOMEM;
    }
    for (auto &s : scratch)
        if (!detail::prepareScratch(s, static_cast<size_t>(dst->w) * pb)) return LUMORA_ERR_NOMEM;
    return runBands(pool, dst->h, 16, [&](int32_t start, int32_t end, int32_t thread) {
        if (thread >= 0 && static_cast<size_t>(thread) < scratch.size()) {
            detail::resizeBand(plan, scratch[static_cast<size_t>(thread)], start, end - start);
            return 0;
        }
        detail::ResizeScratch own;  // a thread index the pool did not announce
        if (!detail::prepareScratch(own, static_cast<size_t>(dst->w) * pb)) return static_cast<int32_t>(LUMORA_ERR_NOMEM);
        detail::resizeBand(plan, own, start, end - start);
        return 0;
    });
}

int32_t resizeWithLibrary(const ZImage *src, ZImage *dst, int32_t mode) {
    if (!src || !dst) return 3;
    ZImage s = *src, d = *dst;
    s.fmt = mapLibraryFormat(src->fmt);
    d.fmt = mapLibraryFormat(dst->fmt);
    if (src->fmt == QIM_FMT_NV12) s.fmt = d.fmt = QIM_FMT_NV21;
    return qimResizeV1(&s, &d, mode, nullptr);
}

int32_t resizeV0(const ZImage *src, ZImage *dst, int32_t mode) {
    if (!src || !dst) return 3;
    ZImage s = *src, d = *dst;
    s.fmt = mapLibraryFormat(src->fmt);
    d.fmt = mapLibraryFormat(dst->fmt);
    if (src->fmt == QIM_FMT_NV12) {
        s.fmt = d.fmt = QIM_FMT_NV21;
        return qimResize(&s, &d, mode);
    }
    if (d.fmt == QIM_FMT_RGB888) {
        s.fmt = d.fmt = QIM_FMT_BGR888;
        return qimResizeBilinear(&s, &d, nullptr);
    }
    if (d.fmt == QIM_FMT_S16 || d.fmt == QIM_FMT_U16) return qimResizeBilinear(&s, &d, nullptr);
    return qimResize(&s, &d, mode);
}

}  // namespace lumora
