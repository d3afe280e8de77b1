// Box blur of gray, unsigned and signed 16-bit images by row band and whole
// image, the threaded gray blur, and the 3 x 3 mean of raw planes.
#include <cstring>

#include "qimBase/qim_boxblur.h"
#include "qimBase/qim_log.h"
#include "qimBase/qim_simd.h"
#include "qim_image.h"
#include "zentu/qim_boxblur.h"
#include "zentu/qim_thread.h"

namespace {

const char kPath[] = "././../../src/imgproc/qim_boxblurV1.cpp";

bool sameSize(const ZImage *a, const ZImage *b) { return a->w == b->w && a->h == b->h; }

// Largest box sum of a window, d^2 times the largest sample magnitude, must
// stay below 2^31.
bool windowFits(int64_t d, int64_t maxSample) { return d * d * maxSample < (int64_t(1) << 31); }

// One output row of the 3 x 3 mean; the rows above and below are the row
// itself at the image's top and bottom, and so are the columns beyond its
// sides.
void qimBoxBlur3x3Row(const uint8_t *row, int32_t w, int32_t stride, uint8_t *out, bool top, bool bottom) {
    const uint8_t *up = top ? row : row - stride;
    const uint8_t *dn = bottom ? row : row + stride;
    auto col = [&](int32_t x) { return up[x] + row[x] + dn[x]; };
    auto mean = [](int32_t s9) {
        const int32_t v = (s9 * 3640 + 16384) >> 15;
        return static_cast<uint8_t>(v > 255 ? 255 : v);
    };
    if (w == 1) {
        out[0] = mean(3 * col(0));
        return;
    }
    out[0] = mean(2 * col(0) + col(1));
    int32_t x = 1;
    // Columns x-1 .. x+8 are read: the block stays inside the row.
    for (; x + 8 <= w - 1; x += 8) {
        auto cols = [&](int32_t at) {
            return vaddw_u8(vaddl_u8(vld1_u8(up + at), vld1_u8(row + at)), vld1_u8(dn + at));
        };
        const uint16x8_t s9 = vaddq_u16(vaddq_u16(cols(x - 1), cols(x)), cols(x + 1));
        // (s9 * 3640 * 2 + 2^15) >> 16 is (s9 * 3640 + 16384) >> 15.
        const int16x8_t v = vqrdmulhq_s16(vreinterpretq_s16_u16(s9), vdupq_n_s16(3640));
        vst1_u8(out + x, vqmovun_s16(v));
    }
    for (; x < w - 1; ++x) out[x] = mean(col(x - 1) + col(x) + col(x + 1));
    out[w - 1] = mean(col(w - 2) + 2 * col(w - 1));
}

// One band of the threaded blur.
struct qimBoxBlurTask {
    const ZImage *src;
    ZImage *dst;
    int32_t radius;
    int32_t start;
    int32_t end;
};

// A band and the status its blur returned, read by the caller once the
// task has been waited for.
struct BlurBand {
    qimBoxBlurTask task;
    int32_t status;
};

long qimBoxBlurGrayTask(void *arg) {
    BlurBand *b = static_cast<BlurBand *>(arg);
    b->status = qimBoxBlurGrayRowsV1(b->task.src, b->task.dst, b->task.radius, b->task.start, b->task.end);
    return b->status;
}

}  // namespace

int32_t qimBoxBlurGrayRowsV1(const ZImage *src, ZImage *dst, int32_t radius, int32_t start, int32_t end) {
    if (!src || !dst || radius < 1 || src->data[0] == dst->data[0]) return QIM_ERR_PARAM;
    int32_t ret = qimImageCheck(src);
    if (ret) return qim::logRet(kPath, 1728, ret);
    ret = qimImageCheck(dst);
    if (ret) return qim::logRet(kPath, 1729, ret);
    ret = qimCheckRowRange(dst->h, start, end);
    if (ret) return qim::logRet(kPath, 1730, ret);
    const int64_t d = 2 * static_cast<int64_t>(radius) + 1;
    if (src->w < 32 || end - start <= d || src->w < d || src->h < 24) return QIM_ERR_UNSUPPORTED;

    switch (src->fmt) {
    case QIM_FMT_GRAY:
        if (dst->fmt != QIM_FMT_GRAY || !sameSize(src, dst)) return QIM_ERR_PARAM;
        return qimBoxBlurGrayRows(src, dst, radius, start, end);
    case QIM_FMT_U16:
        if (dst->fmt != QIM_FMT_U16 || !sameSize(src, dst)) return QIM_ERR_PARAM;
        if (!windowFits(d, 65535)) return QIM_ERR_UNSUPPORTED;
        ret = qimBoxBlurGrayU16Body(reinterpret_cast<const uint16_t *>(src->data[0]), src->w, src->h, src->stride[0],
                                    reinterpret_cast<uint16_t *>(dst->data[0]), dst->stride[0], start, end, radius);
        if (ret) {
            qim::logPtr(kPath, 1334, nullptr);
            return qim::logRet(kPath, 1356, ret);
        }
        return QIM_OK;
    case QIM_FMT_S16:
        if (dst->fmt != QIM_FMT_S16 || !sameSize(src, dst)) return QIM_ERR_PARAM;
        if (!windowFits(d, 32767)) return QIM_ERR_UNSUPPORTED;
        ret = qimBoxBlurGrayS16Body(reinterpret_cast<const int16_t *>(src->data[0]), src->w, src->h, src->stride[0],
                                    reinterpret_cast<int16_t *>(dst->data[0]), dst->stride[0], start, end, radius);
        if (ret) {
            qim::logPtr(kPath, 1688, nullptr);
            return qim::logRet(kPath, 1710, ret);
        }
        return QIM_OK;
    default:
        return QIM_ERR_PARAM;
    }
}

int32_t qimBoxBlurGrayV1(const ZImage *src, ZImage *dst, int32_t radius) {
    if (!src || !dst) return QIM_ERR_PARAM;
    return qimBoxBlurGrayRowsV1(src, dst, radius, 0, src->h);
}

int32_t qimBoxBlurGrayThread(const ZImage *src, ZImage *dst, int32_t radius, int32_t threads) {
    if (!src || !dst) return QIM_ERR_PARAM;
    if (src->fmt != QIM_FMT_GRAY || dst->fmt != QIM_FMT_GRAY || !sameSize(src, dst)) return QIM_ERR_PARAM;
    const int64_t d = 2 * static_cast<int64_t>(radius) + 1;
    if (src->w < d || src->h <= d) return QIM_ERR_UNSUPPORTED;
    const int32_t n = threads < 8 ? threads : 8;
    if (n < 2 || d >= src->h / n) return qimBoxBlurGrayRowsV1(src, dst, radius, 0, src->h);

    qimMultithreadContext *ctx = qimMultithreadInit(nullptr, n);
    const int32_t b = dst->h / n;
    BlurBand bands[8];
    int32_t ids[8];
    for (int32_t i = 0; i < n; ++i) {
        bands[i] = BlurBand{{src, dst, radius, i * b, i == n - 1 ? dst->h : (i + 1) * b}, QIM_OK};
        ids[i] = qimJoinTask(ctx, qimBoxBlurGrayTask, &bands[i]);
    }
    for (int32_t i = 0; i < n; ++i)
        if (ids[i] >= 0) qimSynchronizeTask(ctx, ids[i]);
    const int32_t ret = qimMultithreadUninit(ctx);
    // A band refused or never queued makes the call fail like the direct
    // call would; the first such status in band order is reported.
    for (int32_t i = 0; i < n; ++i) {
        const int32_t st = ids[i] < 0 ? ids[i] : bands[i].status;
        if (st != QIM_OK) return st;
    }
    return ret;
}

int32_t qimBoxBlurGrayR1(const uint8_t *src, int32_t w, int32_t h, int32_t srcStride, uint8_t *dst, int32_t dstStride,
                         int32_t start, int32_t end) {
    if (!src || !dst || w < 1 || h < 1) return 0;
    if (start < 0) start = 0;
    if (end > h) end = h;
    for (int32_t y = start; y < end; ++y)
        qimBoxBlur3x3Row(src + static_cast<int64_t>(srcStride) * y, w, srcStride, dst + static_cast<int64_t>(dstStride) * y,
                  y == 0, y == h - 1);
    return 0;
}
