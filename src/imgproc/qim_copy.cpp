// Copy of one image into another of the same size and format, whole or by
// row band.
#include <algorithm>
#include <cstring>

#include "qimBase/qim_log.h"
#include "qim_image.h"
#include "zentu/qim_image_create.h"

namespace {

constexpr const char *kPath = "././../../src/imgproc/qim_copy.cpp";
constexpr int kLineUnsupported = 128;

struct PlaneInfo {
    int planes, channels, bytes;
};

// What the copy moves per pixel; NV21 counts its luma plane here and copies
// its chroma rows as a second step.
int32_t qimImageGetPlaneInfo(const ZImage *img, PlaneInfo *out) {
    const qim::FormatInfo &info = qim::formatInfo(img->fmt);
    if (info.copyPlanes == 0) return QIM_ERR_UNSUPPORTED;
    out->planes = info.copyPlanes == 3 ? 3 : 1;
    out->channels = info.copyChannels;
    out->bytes = info.copyBytes;
    return QIM_OK;
}

bool rowPairs(uint32_t fmt) {
    return fmt == QIM_FMT_I420 || fmt == QIM_FMT_NV12 || fmt == QIM_FMT_NV21 || fmt == QIM_FMT_YV12;
}

void copyPlaneRows(ZImage *dst, const ZImage *src, int p, int64_t from, int64_t to, size_t rowBytes) {
    for (int64_t i = from; i < to; ++i)
        memmove(dst->data[p] + i * dst->stride[p], src->data[p] + i * src->stride[p], rowBytes);
}

}  // namespace

int32_t qimImageCopyRows(ZImage *dst, const ZImage *src, int32_t start, int32_t end) {
    if (!dst || !src || !dst->data[0] || !src->data[0]) return QIM_ERR_PARAM;
    if (end > src->h || start < 0) return QIM_ERR_PARAM;
    int64_t from = start, to = end;
    if (rowPairs(src->fmt) || rowPairs(dst->fmt)) {
        from += from & 1;
        to += to & 1;
    }
    to = std::min<int64_t>(to, src->h);
    if (src->w != dst->w || src->h != dst->h || src->h < 1 || src->w < 1 || src->fmt != dst->fmt)
        return QIM_ERR_PARAM;
    PlaneInfo info;
    if (qimImageGetPlaneInfo(src, &info) != QIM_OK) return qim::logRet(kPath, kLineUnsupported, QIM_ERR_UNSUPPORTED);
    // Strides and planes are read below: both records must hold them.
    if (qimImageCheck(src) != QIM_OK || qimImageCheck(dst) != QIM_OK) return QIM_ERR_PARAM;

    const size_t rowBytes = static_cast<size_t>(src->w) * info.channels * info.bytes;
    for (int p = 0; p < info.planes; ++p) copyPlaneRows(dst, src, p, from, to, rowBytes);
    if (src->fmt == QIM_FMT_NV21) copyPlaneRows(dst, src, 1, from / 2, to / 2, static_cast<size_t>(src->w));
    return QIM_OK;
}

int32_t qimImageCopy(ZImage *dst, const ZImage *src) {
    if (!dst) return QIM_ERR_PARAM;
    return qimImageCopyRows(dst, src, 0, dst->h);
}
