// Nearest resize: for each destination sample, the nearer of the two
// neighbours that the bilinear mapping gives, in x and in y. Elements are
// copied, never computed, so one routine serves every element of its size.
#include "imgproc/qim_resize_nearest.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "imgproc/qim_image.h"
#include "imgproc/qim_plane_view.h"
#include "qimBase/qim_log.h"
#include "qimBase/qim_resizeTemplate.h"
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

// Gathers one source row: element x comes from x0(x) when its weight is below
// one half, else from x1(x). Rows are addressed by their byte pitch and
// elements moved with memcpy, so no pitch is rounded to whole elements.
template <size_t E>
void gatherRow(const uint8_t *row, uint8_t *out, int32_t dstW, const uint16_t *weight, const uint16_t *x0,
               const uint16_t *x1) {
    for (int32_t x = 0; x < dstW; ++x) {
        const uint16_t sx = weight[x] < 128 ? x0[x] : x1[x];
        memcpy(out + E * static_cast<size_t>(x), row + E * static_cast<size_t>(sx), E);
    }
}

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

    const uint16_t *weight = table, *x0 = table + dstW, *x1 = table + 2 * dstW;
    auto gather = [&](int32_t y, uint8_t *out) {
        gatherRow<E>(src->data[0] + static_cast<ptrdiff_t>(y) * src->stride[0], out, dstW, weight, x0, x1);
    };
    const float scale = static_cast<float>(src->h) / static_cast<float>(dst->h);
    const float top = static_cast<float>(src->h - 1);
    uint8_t *g0 = rowA, *g1 = rowB;  // the gathered rows y0 and y1
    int32_t lastY0 = 65535, lastY1 = 65535;
    for (int32_t a = start; a < end; ++a) {
        const float s = scale * (static_cast<float>(a) + 0.5f);
        const float t = s - 0.5f;
        const int32_t y0 = static_cast<int32_t>(std::fmin(std::fmax(t, 0.0f), top));
        const int32_t wy = static_cast<int32_t>(std::fabs(t - static_cast<float>(y0)) * 256.0f);
        const int32_t y1 = static_cast<int32_t>(std::fmin(std::fmax(s + 0.5f, 0.0f), top));
        if (y0 != lastY0 || y1 != lastY1) {
            if (y0 == lastY1) {
                std::swap(g0, g1);
            } else {
                gather(y0, g0);
            }
            gather(y1, g1);
        }
        lastY0 = y0;
        lastY1 = y1;
        memcpy(dst->data[0] + static_cast<ptrdiff_t>(a) * dst->stride[0], wy < 128 ? g0 : g1,
               static_cast<size_t>(rowBytes));
    }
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
