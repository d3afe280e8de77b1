// Resize entry points and the format-and-mode dispatchers.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imgproc/qim_image.h"
#include "imgproc/qim_resize_job.h"
#include "qimBase/qim_log.h"
#include "qimBase/qim_resize_kernels.h"
#include "zentu/qim_resize.h"

namespace {

constexpr const char *kPath = "././../../src/imgproc/qim_resize.cpp";

void printUnsupportedMode() {
    // Standard output only, as callers of this library have always seen it.
    puts("unsupported mode");
}

bool isYuvSource(uint32_t fmt) { return fmt >= QIM_FMT_NV12 && fmt <= QIM_FMT_YV12; }

// Structural checks of the entries that validate silently: everything the
// resizers address must be there. Codes whose layout the validator does not
// test and that a resizer reads as three 16-bit channels need their plane.
bool structureOk(const ZImage *img) {
    if (qimImageCheck(img) != QIM_OK) return false;
    if (img->fmt == 54 || img->fmt == 55)
        return img->data[0] && static_cast<int64_t>(img->stride[0]) >= 6 * static_cast<int64_t>(img->w);
    return true;
}

// A one-plane GRAY view of plane 0.
ZImage lumaView(const ZImage *img) {
    ZImage v{};
    v.fmt = QIM_FMT_GRAY;
    v.w = img->w;
    v.h = img->h;
    v.data[0] = img->data[0];
    v.stride[0] = img->stride[0];
    return v;
}

// Bytes per row and planes that the same-size copy moves, by format.
bool sameSizeLayout(uint32_t fmt, int32_t *bytesPerPixel, int32_t *planes) {
    switch (fmt) {
    case QIM_FMT_BGR888: case QIM_FMT_RGB888: case QIM_FMT_HSV888: *bytesPerPixel = 3; *planes = 1; return true;
    case QIM_FMT_GRAY: case QIM_FMT_NV21: *bytesPerPixel = 1; *planes = 1; return true;
    case QIM_FMT_YUV444: case QIM_FMT_RGB444: *bytesPerPixel = 1; *planes = 3; return true;
    case QIM_FMT_S32: case QIM_FMT_U32: case QIM_FMT_F32: *bytesPerPixel = 4; *planes = 1; return true;
    case QIM_FMT_S16: case QIM_FMT_U16: *bytesPerPixel = 2; *planes = 1; return true;
    case 26: *bytesPerPixel = 8; *planes = 1; return true;
    default: return false;
    }
}

// The gray core on plane 0 of both images (the GRAY / Y pairs).
int32_t lumaPair(const qimResizeJob *job) {
    if (job->mode != QIM_RESIZE_BILINEAR) {
        printUnsupportedMode();
        return QIM_ERR_UNSUPPORTED;
    }
    const ZImage s = lumaView(job->src);
    ZImage d = lumaView(job->dst);
    return qimResizeBilinearGrayRows(job->memMgr, &s, &d, static_cast<uint32_t>(job->start),
                                     static_cast<uint32_t>(job->end));
}

}  // namespace

int32_t qimImageCopySameSize(ZImage *dst, const ZImage *src, int32_t start, int32_t end) {
    if (!dst || !src || !dst->data[0] || !src->data[0] || end > src->h || dst->w != src->w || dst->h != src->h ||
        src->h < 1 || src->w < 1 || dst->fmt != src->fmt)
        return QIM_ERR_PARAM;
    // A band before the first row would copy outside both images.
    if (start < 0) return QIM_ERR_PARAM;
    int32_t bpp, planes;
    if (!sameSizeLayout(src->fmt, &bpp, &planes)) return QIM_ERR_UNSUPPORTED;
    const int32_t first = start + (start & 1);
    const int32_t last = std::min(end + (end & 1), src->h);
    const size_t rowBytes = static_cast<size_t>(src->w) * bpp;
    for (int32_t p = 0; p < planes; ++p)
        for (int32_t y = first; y < last; ++y)
            memcpy(dst->data[p] + static_cast<ptrdiff_t>(dst->stride[p]) * y,
                   src->data[p] + static_cast<ptrdiff_t>(src->stride[p]) * y, rowBytes);
    if (src->fmt == QIM_FMT_NV21) {
        for (int32_t y = first / 2; y < last / 2; ++y)
            memcpy(dst->data[1] + static_cast<ptrdiff_t>(dst->stride[1]) * y,
                   src->data[1] + static_cast<ptrdiff_t>(src->stride[1]) * y, static_cast<size_t>(src->w));
    }
    return QIM_OK;
}

int32_t qimResizeDispatch(qimResizeJob *job) {
    if (!job || !job->src || !job->dst) return QIM_ERR_PARAM;
    const ZImage *src = job->src;
    ZImage *dst = job->dst;
    if (static_cast<uint32_t>(job->start) > static_cast<uint32_t>(dst->h) ||
        static_cast<uint32_t>(job->end) > static_cast<uint32_t>(dst->h))
        return QIM_ERR_PARAM;
    const uint32_t s = static_cast<uint32_t>(job->start), e = static_cast<uint32_t>(job->end);
    if (src->fmt == dst->fmt) {
        if (src->fmt != QIM_FMT_GRAY && src->fmt != QIM_FMT_NV21) return QIM_ERR_UNSUPPORTED;
        if (job->mode != QIM_RESIZE_BILINEAR) {
            printUnsupportedMode();
            return QIM_ERR_UNSUPPORTED;
        }
        return src->fmt == QIM_FMT_GRAY ? qimResizeBilinearGrayRows(job->memMgr, src, dst, s, e)
                                        : qimResizeBilinearNV21Rows(job->memMgr, src, dst, s, e);
    }
    if (isYuvSource(src->fmt)) return dst->fmt == QIM_FMT_GRAY ? lumaPair(job) : QIM_OK;
    if (src->fmt == QIM_FMT_GRAY) return isYuvSource(dst->fmt) ? lumaPair(job) : QIM_OK;
    printUnsupportedMode();
    return QIM_ERR_UNSUPPORTED;
}

int32_t qimResize(const ZImage *src, ZImage *dst, int32_t mode) {
    if (!src || !dst) return QIM_ERR_PARAM;
    if (!structureOk(src) || !structureOk(dst)) return QIM_ERR_PARAM;
    if (src->w == dst->w && src->h == dst->h) return qimImageCopySameSize(dst, src, 0, dst->h);
    if (dst->w <= 16 || dst->h <= 2 || src->w <= 16 || src->h <= 2) return QIM_ERR_PARAM;
    qimResizeJob job{src, dst, mode, 0, dst->h, nullptr};
    return qimResizeDispatch(&job);
}

int32_t qimResizeRows(const ZImage *src, ZImage *dst, int32_t mode, int32_t start, int32_t end) {
    if (!src || !dst) return QIM_ERR_PARAM;
    if (dst->w <= 16 || dst->h <= 1 || src->h <= 2 || src->w <= 16) return QIM_ERR_PARAM;
    if (start >= end || start < 0 || end > dst->h) return QIM_ERR_PARAM;
    if (!structureOk(src) || !structureOk(dst)) return QIM_ERR_PARAM;
    if (src->w == dst->w && src->h == dst->h) return qimImageCopySameSize(dst, src, start, end);
    qimResizeJob job{src, dst, mode, start, end, nullptr};
    return qimResizeDispatch(&job);
}
