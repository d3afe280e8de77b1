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
// Rotation

namespace {

inline void transpose8x8(uint8x8_t r[8]) {
    const uint8x8x2_t t01 = vtrn_u8(r[0], r[1]);
    const uint8x8x2_t t23 = vtrn_u8(r[2], r[3]);
    const uint8x8x2_t t45 = vtrn_u8(r[4], r[5]);
    const uint8x8x2_t t67 = vtrn_u8(r[6], r[7]);
    const uint16x4x2_t u02 = vtrn_u16(vreinterpret_u16_u8(t01.val[0]), vreinterpret_u16_u8(t23.val[0]));
    const uint16x4x2_t u13 = vtrn_u16(vreinterpret_u16_u8(t01.val[1]), vreinterpret_u16_u8(t23.val[1]));
    const uint16x4x2_t u46 = vtrn_u16(vreinterpret_u16_u8(t45.val[0]), vreinterpret_u16_u8(t67.val[0]));
    const uint16x4x2_t u57 = vtrn_u16(vreinterpret_u16_u8(t45.val[1]), vreinterpret_u16_u8(t67.val[1]));
    const uint32x2x2_t v04 = vtrn_u32(vreinterpret_u32_u16(u02.val[0]), vreinterpret_u32_u16(u46.val[0]));
    const uint32x2x2_t v15 = vtrn_u32(vreinterpret_u32_u16(u13.val[0]), vreinterpret_u32_u16(u57.val[0]));
    const uint32x2x2_t v26 = vtrn_u32(vreinterpret_u32_u16(u02.val[1]), vreinterpret_u32_u16(u46.val[1]));
    const uint32x2x2_t v37 = vtrn_u32(vreinterpret_u32_u16(u13.val[1]), vreinterpret_u32_u16(u57.val[1]));
    r[0] = vreinterpret_u8_u32(v04.val[0]);
    r[1] = vreinterpret_u8_u32(v15.val[0]);
    r[2] = vreinterpret_u8_u32(v26.val[0]);
    r[3] = vreinterpret_u8_u32(v37.val[0]);
    r[4] = vreinterpret_u8_u32(v04.val[1]);
    r[5] = vreinterpret_u8_u32(v15.val[1]);
    r[6] = vreinterpret_u8_u32(v26.val[1]);
    r[7] = vreinterpret_u8_u32(v37.val[1]);
}

inline const uint8_t *pixelAt(const ZImage *img, int32_t x, int32_t y, int32_t pb) {
    return img->data[0] + static_cast<ptrdiff_t>(img->stride[0]) * y + static_cast<ptrdiff_t>(x) * pb;
}

inline uint8_t *pixelAt(ZImage *img, int32_t x, int32_t y, int32_t pb) {
    return img->data[0] + static_cast<ptrdiff_t>(img->stride[0]) * y + static_cast<ptrdiff_t>(x) * pb;
}

// Source pixel of destination pixel (x, y) for a quarter or half turn.
inline void sourceOf(int32_t angle, int32_t W, int32_t H, int32_t x, int32_t y, int32_t *sx, int32_t *sy) {
    switch (angle) {
    case 90: case -270: *sx = y; *sy = H - 1 - x; break;
    case 270: case -90: *sx = W - 1 - y; *sy = x; break;
    case 180: case -180: *sx = W - 1 - x; *sy = H - 1 - y; break;
    default: *sx = x; *sy = y; break;
    }
}

void rotatePixels(const ZImage *src, ZImage *dst, int32_t pb, int32_t angle, int32_t y, int32_t xBegin,
                  int32_t xEnd) {
    for (int32_t x = xBegin; x < xEnd; ++x) {
        int32_t sx, sy;
        sourceOf(angle, src->w, src->h, x, y, &sx, &sy);
        memcpy(pixelAt(dst, x, y, pb), pixelAt(src, sx, sy, pb), static_cast<size_t>(pb));
    }
}

// One 8 x 8 tile of a quarter turn: destination rows y0 .. y0 + 7, columns
// x0 .. x0 + 7. Clockwise, the tile's source rows run upwards from
// H - 1 - x0 at column y0; counter-clockwise they run downwards from x0 at
// column W - 8 - y0 and the transposed rows land in reverse order.
template <int PB>
void quarterTile(const ZImage *src, ZImage *dst, bool clockwise, int32_t x0, int32_t y0) {
    const int32_t W = src->w, H = src->h;
    if (PB == 1) {
        uint8x8_t r[8];
        for (int k = 0; k < 8; ++k)
            r[k] = clockwise ? vld1_u8(pixelAt(src, y0, H - 1 - x0 - k, 1)) : vld1_u8(pixelAt(src, W - 8 - y0, x0 + k, 1));
        transpose8x8(r);
        for (int j = 0; j < 8; ++j) vst1_u8(pixelAt(dst, x0, y0 + j, 1), clockwise ? r[j] : r[7 - j]);
    } else {
        uint8x8_t c[3][8];
        for (int k = 0; k < 8; ++k) {
            const uint8x8x3_t px =
                clockwise ? vld3_u8(pixelAt(src, y0, H - 1 - x0 - k, 3)) : vld3_u8(pixelAt(src, W - 8 - y0, x0 + k, 3));
            c[0][k] = px.val[0];
            c[1][k] = px.val[1];
            c[2][k] = px.val[2];
        }
        transpose8x8(c[0]);
        transpose8x8(c[1]);
        transpose8x8(c[2]);
        for (int j = 0; j < 8; ++j) {
            const int m = clockwise ? j : 7 - j;
            uint8x8x3_t out;
            out.val[0] = c[0][m];
            out.val[1] = c[1][m];
            out.val[2] = c[2][m];
            vst3_u8(pixelAt(dst, x0, y0 + j, 3), out);
        }
    }
}

inline uint8x16_t reverse16(uint8x16_t v) {
    const uint8x16_t r = vrev64q_u8(v);
    return vcombine_u8(vget_high_u8(r), vget_low_u8(r));
}

// Destination row y of a half turn: source row H - 1 - y read backwards.
template <int PB>
void halfTurnRow(const ZImage *src, ZImage *dst, int32_t y) {
    const int32_t W = src->w;
    const uint8_t *s = pixelAt(src, 0, src->h - 1 - y, PB);
    uint8_t *d = pixelAt(dst, 0, y, PB);
    int32_t x = 0;
    for (; x + 16 <= W; x += 16) {
        const uint8_t *from = s + static_cast<ptrdiff_t>(W - 16 - x) * PB;
        if (PB == 1) {
            vst1q_u8(d + x, reverse16(vld1q_u8(from)));
        } else {
            uint8x16x3_t px = vld3q_u8(from);
            px.val[0] = reverse16(px.val[0]);
            px.val[1] = reverse16(px.val[1]);
            px.val[2] = reverse16(px.val[2]);
            vst3q_u8(d + static_cast<ptrdiff_t>(x) * PB, px);
        }
    }
    for (; x + 8 <= W; x += 8) {
        const uint8_t *from = s + static_cast<ptrdiff_t>(W - 8 - x) * PB;
        if (PB == 1) {
            vst1_u8(d + x, vrev64_u8(vld1_u8(from)));
        } else {
            uint8x8x3_t px = vld3_u8(from);
            px.val[0] = vrev64_u8(px.val[0]);
            px.val[1] = vrev64_u8(px.val[1]);
            px.val[2] = vrev64_u8(px.val[2]);
            vst3_u8(d + static_cast<ptrdiff_t>(x) * PB, px);
        }
    }
    rotatePixels(src, dst, PB, 180, y, x, W);
}

template <int PB>
void rotateRowsT(const ZImage *src, ZImage *dst, int32_t angle, int32_t start, int32_t count) {
    const int32_t end = start + count;
    switch (angle) {
    case 0:
    case 360:
        for (int32_t y = start; y < end; ++y)
            memcpy(pixelAt(dst, 0, y, PB), pixelAt(src, 0, y, PB), static_cast<size_t>(dst->w) * PB);
        return;
    case 180:
    case -180:
        for (int32_t y = start; y < end; ++y) halfTurnRow<PB>(src, dst, y);
        return;
    default: {
        const bool clockwise = angle == 90 || angle == -270;
        int32_t y = start;
        for (; y + 8 <= end; y += 8) {
            int32_t x = 0;
            for (; x + 8 <= dst->w; x += 8) quarterTile<PB>(src, dst, clockwise, x, y);
            for (int32_t j = 0; j < 8; ++j) rotatePixels(src, dst, PB, angle, y + j, x, dst->w);
        }
        for (; y < end; ++y) rotatePixels(src, dst, PB, angle, y, 0, dst->w);
        return;
    }
    }
}

}  // namespace

void rotateRows(const ZImage *src, ZImage *dst, int32_t pixelBytes, int32_t angle, int32_t start, int32_t count) {
    if (pixelBytes == 3) rotateRowsT<3>(src, dst, angle, start, count);
    else rotateRowsT<1>(src, dst, angle, start, count);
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

inline uint8_t scalarSample(int32_t a, int32_t b, int32_t c, int32_t d, int32_t wx, int32_t wy) {
    const int32_t w0x = -32768 - wx, w0y = -32768 - wy;
    const int32_t top = roundQ15(128 * a * w0x) + roundQ15(128 * b * wx);
    const int32_t bottom = roundQ15(128 * c * w0x) + roundQ15(128 * d * wx);
    return static_cast<uint8_t>((((top * w0y + bottom * wy + 16384) >> 15) + 64) >> 7);
}

template <int PB>
void scalarPixels(const uint8_t *r0, const uint8_t *r1, uint8_t *out, const ResizeColumn *cols, int32_t xBegin,
                  int32_t xEnd, int32_t wy) {
    for (int32_t x = xBegin; x < xEnd; ++x) {
        const int32_t i = cols[x].x0 * PB;
        for (int ch = 0; ch < PB; ++ch)
            out[x * PB + ch] = scalarSample(r0[i + ch], r0[i + PB + ch], r1[i + ch], r1[i + PB + ch], cols[x].wx, wy);
    }
}

// Eight interpolated samples of one channel. Each pair vector holds the
// eight left samples in its low half and the eight right ones in its high half.
inline uint8x8_t vectorSample8(uint8x16_t topPair, uint8x16_t bottomPair, int16x8_t wx, int16x8_t w0x,
                               int16x8_t wy, int16x8_t w0y) {
    auto times128 = [](uint8x8_t v) { return vreinterpretq_s16_u16(vshll_n_u8(v, 7)); };
    const int16x8_t top = vaddq_s16(vqrdmulhq_s16(times128(vget_low_u8(topPair)), w0x),
                                    vqrdmulhq_s16(times128(vget_high_u8(topPair)), wx));
    const int16x8_t bottom = vaddq_s16(vqrdmulhq_s16(times128(vget_low_u8(bottomPair)), w0x),
                                       vqrdmulhq_s16(times128(vget_high_u8(bottomPair)), wx));
    // R(top * W0y) + R(bottom * Wy), then (+ 64) >> 7 saturated to 0 .. 255.
    const int16x8_t sum = vaddq_s16(vqrdmulhq_s16(top, w0y), vqrdmulhq_s16(bottom, wy));
    return vqrshrun_n_s16(sum, 7);
}

// Looks up the eight left and right samples of a group from up to three
// 16-byte blocks of one channel.
inline uint8x16_t lookup(const uint8x16x3_t &t, int blocks, uint8x16_t idx) {
    if (blocks == 1) return vqtbl1q_u8(t.val[0], idx);
    if (blocks == 2) {
        uint8x16x2_t t2;
        t2.val[0] = t.val[0];
        t2.val[1] = t.val[1];
        return vqtbl2q_u8(t2, idx);
    }
    return vqtbl3q_u8(t, idx);
}

// Loads `blocks` 16-pixel blocks of one row starting at pixel x, one plane
// per channel. Loads that would pass the image's last byte read a padded
// copy of the bytes that are there instead.
template <int PB>
void loadBlocks(const uint8_t *row, int32_t x, int blocks, const uint8_t *imageEnd, uint8x16x3_t ch[PB]) {
    const uint8_t *p = row + static_cast<ptrdiff_t>(x) * PB;
    const size_t bytes = static_cast<size_t>(blocks) * 16 * PB;
    uint8_t pad[48 * 3];
    const size_t avail = static_cast<size_t>(imageEnd - p);
    if (avail < bytes) {
        memcpy(pad, p, avail);
        memset(pad + avail, 0, bytes - avail);
        p = pad;
    }
    for (int b = 0; b < blocks; ++b) {
        if (PB == 1) {
            ch[0].val[b] = vld1q_u8(p + 16 * b);
        } else {
            const uint8x16x3_t px = vld3q_u8(p + 48 * b);
            for (int c = 0; c < PB; ++c) ch[c].val[b] = px.val[c];
        }
    }
}

template <int PB>
void resizeRowsT(const ZImage *src, ZImage *dst, const ResizeColumn *cols, int32_t start, int32_t count) {
    const int32_t dw = dst->w;
    const float sx = static_cast<float>(src->w) / static_cast<float>(dw);
    int blocks = 0;  // 16-byte loads per channel and row for one group of 8
    if (dw >= 8 && sx <= 5.875f) blocks = sx <= 1.875f ? 1 : (sx <= 3.875f ? 2 : 3);
    const int32_t vecEnd = blocks ? (dw / 8) * 8 : 0;
    const uint8_t *imageEnd = src->data[0] + static_cast<ptrdiff_t>(src->stride[0]) * (src->h - 1) +
                              static_cast<ptrdiff_t>(src->w) * PB;

    for (int32_t y = start; y < start + count; ++y) {
        int32_t y0;
        int16_t wy;
        resizeRow(src->h, dst->h, y, &y0, &wy);
        // Rows whose sample pair is the last one go through the scalar form
        // (y0 < h - 2 is the same test as truncation of fy < h - 2).
        const bool vectorRow = blocks && y0 < src->h - 2;
        const uint8_t *r0 = pixelAt(src, 0, y0, PB);
        const uint8_t *r1 = pixelAt(src, 0, y0 + 1, PB);
        uint8_t *out = pixelAt(dst, 0, y, PB);
        int32_t x = 0;
        if (vectorRow) {
            const int16x8_t vwy = vdupq_n_s16(wy);
            const int16x8_t vw0y = vdupq_n_s16(static_cast<int16_t>(-32768 - wy));
            for (; x < vecEnd; x += 8) {
                const int32_t base = cols[x].x0;
                uint8_t idx[16];
                int16_t wx[8], w0x[8];
                for (int k = 0; k < 8; ++k) {
                    idx[k] = static_cast<uint8_t>(cols[x + k].x0 - base);
                    idx[8 + k] = static_cast<uint8_t>(idx[k] + 1);
                    wx[k] = cols[x + k].wx;
                    w0x[k] = static_cast<int16_t>(-32768 - cols[x + k].wx);
                }
                const uint8x16_t pairIdx = vld1q_u8(idx);
                const int16x8_t vwx = vld1q_s16(wx), vw0x = vld1q_s16(w0x);
                uint8x16x3_t t0[PB], t1[PB];
                loadBlocks<PB>(r0, base, blocks, imageEnd, t0);
                loadBlocks<PB>(r1, base, blocks, imageEnd, t1);
                if (PB == 1) {
                    vst1_u8(out + x, vectorSample8(lookup(t0[0], blocks, pairIdx), lookup(t1[0], blocks, pairIdx),
                                                   vwx, vw0x, vwy, vw0y));
                } else {
                    uint8x8x3_t px;
                    for (int c = 0; c < PB; ++c)
                        px.val[c] = vectorSample8(lookup(t0[c], blocks, pairIdx), lookup(t1[c], blocks, pairIdx),
                                                  vwx, vw0x, vwy, vw0y);
                    vst3_u8(out + static_cast<ptrdiff_t>(x) * 3, px);
                }
            }
        }
        scalarPixels<PB>(r0, r1, out, cols, x, dw, wy);
    }
}

}  // namespace

void resizeRows(const ZImage *src, ZImage *dst, int32_t pixelBytes, const ResizeColumn *cols, int32_t start,
                int32_t count) {
    if (pixelBytes == 3) resizeRowsT<3>(src, dst, cols, start, count);
    else resizeRowsT<1>(src, dst, cols, start, count);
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

// Runs band(start, end) over bands of chunk rows and returns the first
// non-zero band status, or 0.
template <typename Band>
int32_t runBands(TaskPool *pool, int32_t rows, int32_t chunk, Band band) {
    std::atomic<int32_t> firstError{0};
    ParallelRange range;
    range.start(pool, rows, chunk, [&](const int32_t *start, const int32_t *count, const int32_t *) {
        const int32_t ret = band(*start, *start + *count);
        if (ret != 0) {
            int32_t expected = 0;
            firstError.compare_exchange_strong(expected, ret);
        }
    });
    range.wait();
    return firstError.load();
}

using RowConverter = int32_t (*)(const ZImage *, ZImage *, int32_t, int32_t);

}  // namespace

// ---------------------------------------------------------------------------
// Transforms

int32_t convertFormat(const ZImage *src, ZImage *dst, TaskPool *pool) {
    if (!src || !dst) return -1;
    ZImage s = *src, d = *dst;
    s.fmt = mapLibraryFormat(src->fmt);
    d.fmt = mapLibraryFormat(dst->fmt);
    RowConverter routine = nullptr;
    bool swapToNv12 = false;
    if (s.fmt == QIM_FMT_NV12 && d.fmt == QIM_FMT_RGB888) routine = qimColorNV12toRGB888u8Rows;
    else if (s.fmt == QIM_FMT_NV12 && d.fmt == QIM_FMT_BGR888) routine = qimColorNV12toBGR888u8Rows;
    else if (s.fmt == QIM_FMT_NV21 && d.fmt == QIM_FMT_RGB888) routine = qimColorNV21toRGB888u8V1Rows;
    else if (s.fmt == QIM_FMT_NV21 && d.fmt == QIM_FMT_BGR888) routine = qimColorNV21toBGR888u8RowsV1;
    else if (s.fmt == QIM_FMT_BGR888 && d.fmt == QIM_FMT_NV21) routine = qimColorBGR888toNV21u8V1Rows;
    else if (s.fmt == QIM_FMT_RGB888 && d.fmt == QIM_FMT_NV21) routine = qimColorRGB888toNV21u8V1Rows;
    else if (s.fmt == QIM_FMT_RGB888 && d.fmt == QIM_FMT_NV12) {
        routine = qimColorRGB888toNV21u8V1Rows;
        d.fmt = QIM_FMT_NV21;
        swapToNv12 = true;
    }
    if (!routine) {
        LUMORA_LOGE(kModConvertor, "%s unsupport %d => %d", "convertFormat", static_cast<int>(s.fmt),
                    static_cast<int>(d.fmt));
        return -1;
    }
    if (runBands(pool, d.h, 16, [&](int32_t start, int32_t end) { return routine(&s, &d, start, end); }) != 0)
        return -1;
    if (swapToNv12) {
        // V U pairs become U V pairs, whole pairs only.
        for (int32_t r = 0; r < d.h / 2; ++r) {
            uint8_t *row = d.data[1] + static_cast<ptrdiff_t>(d.stride[1]) * r;
            for (int32_t x = 0; x + 1 < d.w; x += 2) std::swap(row[x], row[x + 1]);
        }
    }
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
    runBands(pool, dst->h, 64, [&](int32_t start, int32_t end) {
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
    runBands(pool, dst->h, 16, [&](int32_t start, int32_t end) {
        detail::resizeRows(src, dst, pb, cols.get(), start, end - start);
        return 0;
    });
    return 0;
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
