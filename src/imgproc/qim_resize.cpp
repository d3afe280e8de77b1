// Resize entry points and the format-and-mode dispatchers.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imgproc/qim_image.h"
#include "imgproc/qim_plane_view.h"
#include "imgproc/qim_resize_job.h"
#include "imgproc/qim_resize_nearest.h"
#include "imgproc/qim_resize_workers.h"
#include "qimBase/qim_log.h"
#include "qimBase/qim_resize_kernels.h"
#include "zentu/qim_image_create.h"
#include "zentu/qim_resize.h"
#include "zentu/qim_resize_area.h"
#include "zentu/qim_resize_v1.h"
#include "zentu/qim_thread.h"

namespace {

// Turns a source image, a destination image and a mode into calls to pixel kernels, for a whole
// image or a band of destination rows. The entry points validate, pack the request into a
// qimResizeJob and hand it to one of two dispatchers: qimResizeDispatch knows bilinear on GRAY,
// NV21 and luma pairs, qimResizeDispatchV1 covers more formats and modes. The dispatchers check
// only pointers and the band, so image checks must come first. The threaded entry cuts the
// destination at even rows and runs the second dispatcher on each non-empty band.
constexpr const char *kPath = "././../../src/imgproc/qim_resize.cpp";

void printUnsupportedMode() {
    // Standard output only, as callers of this library have always seen it.
    puts("unsupported mode");
}

// A range test on the code value, so codes between these two must stay YUV formats with 8-bit luma
// in plane 0: callers resize that plane as GRAY.
bool isYuvSource(uint32_t fmt) { return fmt >= QIM_FMT_NV12 && fmt <= QIM_FMT_YV12; }

// Structural checks of the entries that validate silently: everything the
// resizers address must be there. Codes whose layout the validator does not
// test and that a resizer reads as three 16-bit channels need their plane,
// on whole samples.
bool structureOk(const ZImage *img) {
    if (qimImageCheck(img) != QIM_OK) return false;
    if (img->fmt == 54 || img->fmt == 55)
        return img->data[0] && static_cast<int64_t>(img->stride[0]) >= 6 * static_cast<int64_t>(img->w) &&
               qim::planeAligned(*img, 0, qim::formatInfo(img->fmt).sample);
    return true;
}

// A one-plane GRAY view of plane 0.
ZImage lumaView(const ZImage *img) {
    // The view borrows the caller's pixels and must not outlive them. Planes 1 and 2 stay null, so
    // a kernel given the view cannot reach the chroma.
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
    // A format not listed makes the copy return QIM_ERR_UNSUPPORTED, with both outputs unset. NV21
    // counts as one plane here because its chroma has half the rows and is copied by a separate
    // loop in qimImageCopySameSize.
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
    // Both bounds round up to even rows, so bands that share a bound still meet without gap or
    // overlap: 0 to 3 copies rows 0 to 3, and 3 to 6 copies rows 4 and 5. The min keeps an odd
    // height from running one row over.
    const int32_t first = start + (start & 1);
    const int32_t last = std::min(end + (end & 1), src->h);
    const size_t rowBytes = static_cast<size_t>(src->w) * bpp;
    for (int32_t p = 0; p < planes; ++p)
        for (int32_t y = first; y < last; ++y)
            memcpy(dst->data[p] + static_cast<ptrdiff_t>(dst->stride[p]) * y,
                   src->data[p] + static_cast<ptrdiff_t>(src->stride[p]) * y, rowBytes);
    // One chroma row of w bytes (w / 2 pairs) serves two luma rows: luma rows 4 to 7 bring chroma
    // rows 2 and 3.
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
    // A YUV or GRAY source goes to the gray core only with a GRAY / Y
    // partner; no resizer takes any other destination.
    if (isYuvSource(src->fmt)) return dst->fmt == QIM_FMT_GRAY ? lumaPair(job) : QIM_ERR_UNSUPPORTED;
    if (src->fmt == QIM_FMT_GRAY) return isYuvSource(dst->fmt) ? lumaPair(job) : QIM_ERR_UNSUPPORTED;
    printUnsupportedMode();
    return QIM_ERR_UNSUPPORTED;
}

int32_t qimResize(const ZImage *src, ZImage *dst, int32_t mode) {
    if (!src || !dst) return QIM_ERR_PARAM;
    if (!structureOk(src) || !structureOk(dst)) return QIM_ERR_PARAM;
    // Comes before the size limits and ignores mode, so an image too small to be scaled can still
    // be copied.
    if (src->w == dst->w && src->h == dst->h) return qimImageCopySameSize(dst, src, 0, dst->h);
    if (dst->w <= 16 || dst->h <= 2 || src->w <= 16 || src->h <= 2) return QIM_ERR_PARAM;
    qimResizeJob job{src, dst, mode, 0, dst->h, nullptr};
    return qimResizeDispatch(&job);
}

int32_t qimResizeRows(const ZImage *src, ZImage *dst, int32_t mode, int32_t start, int32_t end) {
    if (!src || !dst) return QIM_ERR_PARAM;
    // The size limits come before the same-size copy here, the reverse of qimResize, so equal
    // images of 16 columns or fewer are refused instead of copied.
    if (dst->w <= 16 || dst->h <= 1 || src->h <= 2 || src->w <= 16) return QIM_ERR_PARAM;
    if (start >= end || start < 0 || end > dst->h) return QIM_ERR_PARAM;
    if (!structureOk(src) || !structureOk(dst)) return QIM_ERR_PARAM;
    if (src->w == dst->w && src->h == dst->h) return qimImageCopySameSize(dst, src, start, end);
    qimResizeJob job{src, dst, mode, start, end, nullptr};
    return qimResizeDispatch(&job);
}

// ---------------------------------------------------------------------------
// Second generation: every format and mode.

namespace {

using Worker = int32_t (*)(qimMemMgr *, const ZImage *, ZImage *, int32_t, int32_t);

// Gives the nearest resizer the Worker signature so that it fits the tables. The casts rely on the
// dispatcher having already refused negative bounds.
int32_t nearestWorker(qimMemMgr *m, const ZImage *s, ZImage *d, int32_t start, int32_t end) {
    return qimResizeNearestImage(m, s, d, static_cast<uint32_t>(start), static_cast<uint32_t>(end));
}

// GRAY, S16 and U16 pick their resizer by mode - 2 (modes 2, 3, 4); modes
// outside 2 .. 4 take the mode-2 resizer.
Worker byMode(const Worker (&table)[3], int32_t mode) {
    return (mode >= 2 && mode <= 4) ? table[mode - 2] : table[0];
}

const Worker kGrayWorkers[3] = {qimResizeBilinearU8C1Image, nearestWorker, qimResizeGrayLinearQ12};
// These two formats have no separate resizer for mode 4, so the bilinear one fills both outer
// slots.
const Worker kS16Workers[3] = {qimResizeBilinearS16C1Image, nearestWorker, qimResizeBilinearS16C1Image};
const Worker kU16Workers[3] = {qimResizeBilinearU16S32C1Image, nearestWorker, qimResizeBilinearU16S32C1Image};

int32_t dispatchSameFormat(const qimResizeJob *job) {
    qimMemMgr *m = job->memMgr;
    const ZImage *src = job->src;
    ZImage *dst = job->dst;
    const int32_t s = job->start, e = job->end, mode = job->mode;
    const uint32_t us = static_cast<uint32_t>(s), ue = static_cast<uint32_t>(e);
    // This switch has to run before nearest is refused: GRAY, S16 and U16 find a nearest resizer
    // in their tables. NV12 and NV21 refuse mode 0 only and are bilinear in every other mode.
    switch (src->fmt) {
    case QIM_FMT_GRAY: return byMode(kGrayWorkers, mode)(m, src, dst, s, e);
    case QIM_FMT_S16: return byMode(kS16Workers, mode)(m, src, dst, s, e);
    case QIM_FMT_U16: return byMode(kU16Workers, mode)(m, src, dst, s, e);
    case QIM_FMT_NV12:
    case QIM_FMT_NV21: return mode == 0 ? QIM_ERR_UNSUPPORTED : qimResizeBilinearSemiPlanarU8(m, src, dst, us, ue);
    default: break;
    }
    // The remaining codes have no nearest resizer.
    if (mode == QIM_RESIZE_NEAREST) return QIM_ERR_UNSUPPORTED;
    // A trailing 1, 3 or 4 is the channel count and so sets how many bytes of each row are used.
    // Codes 54 and 55 pass 3, which is what the 6 bytes a pixel in structureOk cover.
    switch (src->fmt) {
    case QIM_FMT_BGR888: return qimResizeBilinearU8Image(m, src, dst, s, e, 3);
    case QIM_FMT_RGB888: return qimResizeBilinearU8C3Image(m, src, dst, s, e);
    case 4: case 6: case QIM_FMT_RGBA8888: return qimResizeBilinearU8Image(m, src, dst, s, e, 4);
    case QIM_FMT_S32: return qimResizeBilinearS32Image(m, src, dst, s, e, 1);
    case QIM_FMT_U32: return qimResizeBilinearU32Image(m, src, dst, s, e, 1);
    case QIM_FMT_S32C3: return qimResizeBilinearS32Image(m, src, dst, s, e, 3);
    case QIM_FMT_S32C4: return qimResizeBilinearS32Image(m, src, dst, s, e, 4);
    case 52: case 53: case 16387: return qimResizeBilinearU16S32Image(m, src, dst, s, e, 4);
    case 54: case 55: return qimResizeBilinearU16Image(m, src, dst, s, e, 3);
    case 8193: case 8194: return qimResizeBilinearSemiPlanarU16(m, src, dst, us, ue);
    default: return QIM_ERR_UNSUPPORTED;
    }
}

}  // namespace

int32_t qimResizeDispatchV1(qimResizeJob *job) {
    if (!job || !job->src || !job->dst) return QIM_ERR_PARAM;
    const ZImage *src = job->src;
    ZImage *dst = job->dst;
    if (static_cast<uint32_t>(job->start) > static_cast<uint32_t>(dst->h) ||
        static_cast<uint32_t>(job->end) > static_cast<uint32_t>(dst->h))
        return QIM_ERR_PARAM;
    if (src->fmt == dst->fmt) return dispatchSameFormat(job);

    const bool yuvToGray = isYuvSource(src->fmt) && dst->fmt == QIM_FMT_GRAY;
    const bool grayToYuv = src->fmt == QIM_FMT_GRAY && isYuvSource(dst->fmt);
    if (yuvToGray || grayToYuv) {
        // The GRAY row of the table on plane 0 of both images; an NV12 or
        // NV21 source in mode 3 resizes its Y plane by nearest weight.
        if (job->mode == QIM_RESIZE_NEAREST) {
            if (yuvToGray && src->fmt != QIM_FMT_NV12 && src->fmt != QIM_FMT_NV21) return QIM_ERR_UNSUPPORTED;
            return qimResizeNearestImage(job->memMgr, src, dst, static_cast<uint32_t>(job->start),
                                         static_cast<uint32_t>(job->end));
        }
        const ZImage s = lumaView(src);
        ZImage d = lumaView(dst);
        const Worker w = job->mode == QIM_RESIZE_LINEAR_Q12 ? qimResizeGrayLinearQ12 : qimResizeBilinearU8C1Image;
        return w(job->memMgr, &s, &d, job->start, job->end);
    }
    // No resizer takes a YUV or GRAY source to any other format.
    if (isYuvSource(src->fmt) || src->fmt == QIM_FMT_GRAY) return QIM_ERR_UNSUPPORTED;
    if (src->fmt == QIM_FMT_RGBA8888 && dst->fmt == QIM_FMT_BGR888)
        return qimResizeRGBA8888toBGR888Bilinear(job->memMgr, src, dst, job->start, job->end);
    printUnsupportedMode();
    return QIM_ERR_UNSUPPORTED;
}

int32_t qimResizeRowsV1(const ZImage *src, ZImage *dst, int32_t mode, int32_t start, int32_t end,
                        qimMemMgr *memMgr) {
    // Both images are checked before dst->h is read for the band test. Unlike qimResizeRows, equal
    // sizes are not copied but go through the resizer as well.
    int32_t ret = qimImageCheck(src);
    if (ret != QIM_OK) return qim::logRet(kPath, 3384, ret);
    ret = qimImageCheck(dst);
    if (ret != QIM_OK) return qim::logRet(kPath, 3385, ret);
    ret = qimCheckRowRange(dst->h, start, end);
    if (ret != QIM_OK) return qim::logRet(kPath, 3387, ret);
    // Codes the validator passes without a plane test must still hold the
    // plane a resizer reads.
    if (!structureOk(src) || !structureOk(dst)) return QIM_ERR_PARAM;
    qimResizeJob job{src, dst, mode, start, end, memMgr};
    return qimResizeDispatchV1(&job);
}

int32_t qimResizeV1(const ZImage *src, ZImage *dst, int32_t mode, qimMemMgr *memMgr) {
    if (!src || !dst) return QIM_ERR_PARAM;
    if (mode == QIM_RESIZE_AREA) {
        if (src->fmt != QIM_FMT_GRAY || dst->fmt != QIM_FMT_GRAY) return QIM_ERR_PARAM;
        return qimResizeAreaRowsV1(nullptr, src, dst, 0, dst->h);
    }
    return qimResizeRowsV1(src, dst, mode, 0, dst->h, memMgr);
}

int32_t qimResizeBilinearRows(const ZImage *src, ZImage *dst, int32_t start, int32_t end, qimMemMgr *memMgr) {
    if (!src || !dst) return QIM_ERR_PARAM;
    int32_t ret = qimImageCheck(src);
    if (ret != QIM_OK) return qim::logRet(kPath, 3421, ret);
    ret = qimImageCheck(dst);
    if (ret != QIM_OK) return qim::logRet(kPath, 3422, ret);
    ret = qimCheckRowRange(dst->h, start, end);
    if (ret != QIM_OK) return qim::logRet(kPath, 3423, ret);
    // Both axes must shrink by exactly 4: 640 x 480 to 160 x 120 takes the shortcut, 640 x 480 to
    // 160 x 100 does not.
    const bool quarter = src->w == 4 * dst->w && src->h == 4 * dst->h && dst->w >= 16 && src->fmt == dst->fmt &&
                         (src->fmt == QIM_FMT_NV12 || src->fmt == QIM_FMT_NV21);
    if (!quarter) return qimResizeRowsV1(src, dst, QIM_RESIZE_BILINEAR, start, end, memMgr);

    // Y and chroma as images of their own, over the callers' planes.
    ZImage srcY = lumaView(src), dstY = lumaView(dst);
    ZImage srcUV, dstUV;
    // Both chroma views are made before any row is written, so a missing plane 1 leaves the
    // destination untouched.
    if (qim::chromaPlaneView(src, QIM_FMT_UV, &srcUV) != QIM_OK || qim::chromaPlaneView(dst, QIM_FMT_UV, &dstUV) != QIM_OK)
        return QIM_ERR_PARAM;
    // Both bounds round down to whole row pairs: band 3 to 7 becomes chroma rows 1 to 3 and luma
    // rows 2 to 6, ends excluded. Bands that share a bound therefore still meet exactly in both
    // planes.
    ret = qimResizeDown4UVu8Bilinear(&srcUV, &dstUV, start >> 1, end >> 1);
    if (ret != QIM_OK) return qim::logRet(kPath, 3447, ret);
    ret = qimResizeDown4u8Bilinear(&srcY, &dstY, start & ~1, end & ~1);
    if (ret != QIM_OK) return qim::logRet(kPath, 3448, ret);
    return QIM_OK;
}

int32_t qimResizeBilinear(const ZImage *src, ZImage *dst, qimMemMgr *memMgr) {
    int32_t ret = qimImageCheck(src);
    if (ret != QIM_OK) return qim::logRet(kPath, 3513, ret);
    ret = qimImageCheck(dst);
    if (ret != QIM_OK) return qim::logRet(kPath, 3514, ret);
    return qimResizeBilinearRows(src, dst, 0, dst->h, memMgr);
}

namespace {

// One band of the threaded resize and the status it ended with.
struct ResizeBand {
    qimResizeJob job;
    int32_t status;
};

long resizeBandTask(void *arg) {
    auto *band = static_cast<ResizeBand *>(arg);
    band->status = qimResizeDispatchV1(&band->job);
    return band->status;
}

}  // namespace

int32_t qimResizeThread(const ZImage *src, ZImage *dst, int32_t mode, int32_t nThreads) {
    if (!src || !dst) return QIM_ERR_PARAM;
    // Both images are validated before anything is split or copied.
    if (qimImageCheck(src) != QIM_OK || qimImageCheck(dst) != QIM_OK) return QIM_ERR_PARAM;
    if (!structureOk(src) || !structureOk(dst)) return QIM_ERR_PARAM;
    if (src->w == dst->w && src->h == dst->h) return qimImageCopy(dst, src);
    if (dst->w < 3 || dst->h < 1 || src->w < 3 || src->h < 2) return QIM_ERR_PARAM;
    if (mode == QIM_RESIZE_AREA) return qimResizeAreaRowsV1(nullptr, src, dst, 0, dst->h);
    const int32_t n = std::min(8, std::max(1, nThreads));
    if (n == 1) {
        qimResizeJob job{src, dst, mode, 0, dst->h, nullptr};
        return qimResizeDispatchV1(&job);
    }
    const int32_t band = static_cast<int32_t>((static_cast<uint32_t>(dst->h) / static_cast<uint32_t>(n)) & ~1u);
    ResizeBand bands[8];
    for (int32_t i = 0; i < n; ++i)
        bands[i] = ResizeBand{qimResizeJob{src, dst, mode, i * band, i == n - 1 ? dst->h : (i + 1) * band, nullptr},
                              QIM_OK};

    // Without a queue, or for a band the queue does not take, the band runs
    // here. An empty band would write rows that another band writes at the
    // same time (the kernels round bands to their row pairs): it is skipped.
    qimMultithreadContext *queue = qimMultithreadInitV1(nullptr, n, 1);
    int32_t ids[8];
    for (int32_t i = 0; i < n; ++i) {
        ids[i] = -1;
        if (bands[i].job.start >= bands[i].job.end) continue;
        if (queue) ids[i] = qimJoinTask(queue, resizeBandTask, &bands[i]);
        if (ids[i] < 0) resizeBandTask(&bands[i]);
    }
    if (queue) {
        for (int32_t i = 0; i < n; ++i)
            if (ids[i] >= 0) qimSynchronizeTask(queue, ids[i]);
        qimMultithreadUninit(queue);
    }
    // The first band that failed, in band order, speaks for the call, as the
    // one band of a single thread would.
    for (int32_t i = 0; i < n; ++i)
        if (bands[i].status != QIM_OK) return bands[i].status;
    return QIM_OK;
}
