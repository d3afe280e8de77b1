// Image workers of the typed bilinear resizer: a state per call, one run,
// and one retry with tables when an exact-factor kernel declined.
#include "imgproc/qim_resize_workers.h"

#include "imgproc/qim_image.h"
#include "imgproc/qim_plane_view.h"
#include "imgproc/qim_resize_nearest.h"
#include "qimBase/qim_resizeTemplate.h"
#include "qimBase/qim_resize_kernels.h"
#include "zentu/qim_resize.h"

namespace {

template <typename Elem>
using InitFn = qimResizeBilinearState *(*)(qimMemMgr *, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                           int32_t, int32_t, int32_t);
template <typename Elem>
using ProcessFn = int32_t (*)(qimResizeBilinearState *, const Elem *, Elem *, int32_t, int32_t);

bool exactUp(const ZImage &s, const ZImage &d, int64_t f) {
    return d.h == f * s.h && s.w >= 8 && d.w == f * s.w;
}

template <typename Elem>
int32_t typedWorker(InitFn<Elem> init, ProcessFn<Elem> process, qimMemMgr *memMgr, const ZImage *src, ZImage *dst,
                    int32_t start, int32_t end, int32_t channels) {
    if (!src || !dst || !src->data[0] || !dst->data[0]) return QIM_ERR_PARAM;
    // Rows are addressed as Elem: planes must start and step on whole samples.
    constexpr int32_t kSample = static_cast<int32_t>(sizeof(Elem));
    if (!qim::planeAligned(*src, 0, kSample) || !qim::planeAligned(*dst, 0, kSample)) return QIM_ERR_PARAM;
    // The exact enlargements run on row pairs (2x) or groups of four (4x);
    // both ends move alike, so bands that tile the image still tile it.
    if (exactUp(*src, *dst, 2)) {
        start &= ~1;
        end &= ~1;
    } else if (exactUp(*src, *dst, 4)) {
        start &= ~3;
        end &= ~3;
    }
    const Elem *sp = reinterpret_cast<const Elem *>(src->data[0]);
    Elem *dp = reinterpret_cast<Elem *>(dst->data[0] + static_cast<ptrdiff_t>(start) * dst->stride[0]);
    int32_t r = QIM_OK;
    for (int32_t forceTables = 0; forceTables < 2; ++forceTables) {
        qimResizeBilinearState *st = init(memMgr, src->w, src->h, src->stride[0], dst->w, dst->h, dst->stride[0],
                                          static_cast<int32_t>(src->fmt), channels, forceTables);
        if (!st) return QIM_ERR_NULLPTR;
        r = process(st, sp, dp, start, end);
        qimResizeBilinearGenericUnInit(st);
        if (r == QIM_OK) break;
    }
    return r;
}

// Planes and parity of a two-plane pair: 3 before any pointer is formed.
int32_t checkTwoPlane(const ZImage *src, const ZImage *dst) {
    if (!src || !dst || !src->data[0] || !src->data[1] || !dst->data[0]) return QIM_ERR_PARAM;
    if ((src->w | src->h | dst->w | dst->h) & 1) return QIM_ERR_PARAM;
    if (!dst->data[1]) return QIM_ERR_PARAM;
    return QIM_OK;
}

inline uint8_t *rowOf(uint8_t *plane, int32_t stride, uint32_t r) {
    return plane + static_cast<ptrdiff_t>(r) * stride;
}

}  // namespace

int32_t qimResizeBilinearU8Image(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, int32_t start, int32_t end,
                                 int32_t channels) {
    return typedWorker<uint8_t>(qimResizeBilinearU8Init, qimResizeBilinearU8Process, memMgr, src, dst, start, end,
                                channels);
}

int32_t qimResizeBilinearU8C1Image(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return qimResizeBilinearU8Image(memMgr, src, dst, start, end, 1);
}

int32_t qimResizeBilinearU8C3Image(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return qimResizeBilinearU8Image(memMgr, src, dst, start, end, 3);
}

int32_t qimResizeBilinearU16Image(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, int32_t start, int32_t end,
                                  int32_t channels) {
    return typedWorker<uint16_t>(qimResizeBilinearU16Init, qimResizeBilinearU16Process, memMgr, src, dst, start,
                                 end, channels);
}

int32_t qimResizeBilinearS16Image(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, int32_t start, int32_t end,
                                  int32_t channels) {
    return typedWorker<int16_t>(qimResizeBilinearS16Init, qimResizeBilinearS16Process, memMgr, src, dst, start, end,
                                channels);
}

int32_t qimResizeBilinearS16C1Image(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    return qimResizeBilinearS16Image(memMgr, src, dst, start, end, 1);
}

int32_t qimResizeBilinearS32Image(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, int32_t start, int32_t end,
                                  int32_t channels) {
    return typedWorker<int32_t>(qimResizeBilinearS32Init, qimResizeBilinearS32Process, memMgr, src, dst, start, end,
                                channels);
}

int32_t qimResizeBilinearU32Image(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, int32_t start, int32_t end,
                                  int32_t channels) {
    return typedWorker<uint32_t>(qimResizeBilinearU32Init, qimResizeBilinearU32Process, memMgr, src, dst, start,
                                 end, channels);
}

int32_t qimResizeBilinearU16S32Image(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, int32_t start, int32_t end,
                                     int32_t channels) {
    return typedWorker<uint16_t>(qimResizeBilinearU16S32Init, qimResizeBilinearU16S32Process, memMgr, src, dst,
                                 start, end, channels);
}

int32_t qimResizeBilinearU16S32C1Image(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, int32_t start,
                                       int32_t end) {
    return qimResizeBilinearU16S32Image(memMgr, src, dst, start, end, 1);
}

int32_t qimResizeBilinearSemiPlanarU8(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, uint32_t start,
                                      uint32_t end) {
    const int32_t bad = checkTwoPlane(src, dst);
    if (bad != QIM_OK) return bad;
    const int32_t sw = src->w, sh = src->h, dw = dst->w, dh = dst->h;
    uint8_t *ys = src->data[0], *cs = src->data[1], *yd = dst->data[0], *cd = dst->data[1];
    const int32_t yss = src->stride[0], css = src->stride[1], yds = dst->stride[0], cds = dst->stride[1];
    const uint32_t se = start & ~1u, ee = end & ~1u, c0 = start >> 1, c1 = end >> 1;
    const int64_t w = sw, h = sh;

    if (h == 4LL * dh && dw >= 16 && w == 4LL * dw) {
        qimResizeBilinearDown4Plane(rowOf(yd, yds, se), rowOf(ys, yss, 4 * se), sw, static_cast<int>(4 * (ee - se)),
                                    yss, yds);
        qimResizeBilinearUVDown4Plane(rowOf(cd, cds, c0), rowOf(cs, css, 4 * c0), sw,
                                      static_cast<int>(4 * (c1 - c0)), css, cds);
        return QIM_OK;
    }
    if (h == 2LL * dh && dw >= 16 && w == 2LL * dw) {
        qimResizeBilinearDown2Plane(rowOf(yd, yds, se), rowOf(ys, yss, 2 * se), sw, static_cast<int>(2 * (ee - se)),
                                    yss, yds);
        qimResizeBilinearUVDown2Plane(rowOf(cd, cds, c0), rowOf(cs, css, se), sw, static_cast<int>((end - se) & ~1u),
                                      css, cds);
        return QIM_OK;
    }
    if (dh == 2 * h && sw >= 16 && dw == 2 * w) {
        const uint32_t t = start & ~3u, u = end & ~3u;
        const int first = start < 4;
        qimResizeBilinearUp2Plane(rowOf(yd, yds, t), rowOf(ys, yss, t / 2), sw, static_cast<int>((u - t) / 2), yss,
                                  yds, first, u == static_cast<uint32_t>(dh));
        return qimResizeBilinearUVUp2Plane(memMgr, rowOf(cd, cds, t / 2), rowOf(cs, css, t / 4), sw / 2,
                                           static_cast<int>((u / 2 - t / 2) / 2), css, cds, first,
                                           u / 2 == static_cast<uint32_t>(dh / 2));
    }
    if (dh == 4 * h && sw >= 16 && dw == 4 * w) {
        const uint32_t t = start & ~7u, u = end & ~7u;
        const int first = start < 8;
        qimResizeBilinearUp4Plane(rowOf(ys, yss, t / 4), rowOf(yd, yds, t), sw, static_cast<int>((u - t) / 4), yss,
                                  yds, static_cast<int>(u - t), first, u == static_cast<uint32_t>(dh));
        // A chroma step that could not run leaves its rows unwritten: report it.
        return qimResizeBilinearUVUp4Plane(rowOf(cs, css, t / 8), rowOf(cd, cds, t / 2), sw / 2,
                                           static_cast<int>((u / 2 - t / 2) / 4), css, cds, first,
                                           u / 2 == static_cast<uint32_t>(dh / 2));
    }

    ZImage srcUV, dstUV;
    if (qim::chromaPlaneView(src, QIM_FMT_UV, &srcUV) != QIM_OK ||
        qim::chromaPlaneView(dst, QIM_FMT_UV, &dstUV) != QIM_OK)
        return QIM_ERR_PARAM;
    // The state's two-plane format keeps the Y plane off the fast paths.
    const int32_t y = qimResizeBilinearU8Image(memMgr, src, dst, static_cast<int32_t>(se), static_cast<int32_t>(ee), 1);
    return y | qimResizeUVNearestByWeight(memMgr, &srcUV, &dstUV, static_cast<int32_t>(c0), static_cast<int32_t>(c1));
}

int32_t qimResizeBilinearSemiPlanarU16(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, uint32_t start,
                                       uint32_t end) {
    const int32_t bad = checkTwoPlane(src, dst);
    if (bad != QIM_OK) return bad;
    ZImage srcUV, dstUV;
    if (qim::chromaPlaneView(src, QIM_FMT_UV16, &srcUV) != QIM_OK ||
        qim::chromaPlaneView(dst, QIM_FMT_UV16, &dstUV) != QIM_OK)
        return QIM_ERR_PARAM;
    const int32_t y = qimResizeBilinearU16Image(memMgr, src, dst, static_cast<int32_t>(start),
                                                static_cast<int32_t>(end), 1);
    return y | qimResizeUV16NearestByWeight(memMgr, &srcUV, &dstUV, static_cast<int32_t>(start >> 1),
                                            static_cast<int32_t>(end >> 1));
}
