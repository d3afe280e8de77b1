// Table-driven resizers reached from the general dispatcher: RGBA8888 to
// BGR888 bilinear (8.8, rounded) and the 12-bit linear gray resize.
#include "qimBase/qim_log.h"
#include "qimBase/qim_resize_kernels.h"
#include "qimBase/qim_resize_map.h"
#include "qimBase/qim_resize_rows.h"
#include "zentu/qim_core.h"

namespace {

constexpr const char *kPath = "././../../src/imgproc/qim_resize.cpp";

inline uint8_t *rowAt(uint8_t *p, int stride, int r) { return p + static_cast<intptr_t>(r) * stride; }

// Releases what a resizer took, in reverse order, whatever failed.
struct Scratch {
    qimMemMgr *mgr;
    uint16_t *table = nullptr;
    void *buf0 = nullptr, *buf1 = nullptr;
    explicit Scratch(qimMemMgr *m) : mgr(m) {}
    ~Scratch() {
        if (buf1) qimFree(buf1);
        if (buf0) qimFree(buf0);
        if (table) qimMemFree(mgr, table);
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
};

// Column table, then two row buffers of bytes each from the guarded heap.
int32_t takeScratch(Scratch &sc, int srcW, int dstW, int32_t bytes, int lineTable, int line0, int line1) {
    sc.table = qimResizeBilinearXTableV1(sc.mgr, srcW, dstW);
    if (!sc.table) {
        qim::logPtr(kPath, lineTable, nullptr);
        return QIM_ERR_NULLPTR;
    }
    sc.buf0 = qimMalloc(bytes);
    if (!sc.buf0) {
        qim::logPtr(kPath, line0, nullptr);
        return QIM_ERR_NULLPTR;
    }
    sc.buf1 = qimMalloc(bytes);
    if (!sc.buf1) {
        qim::logPtr(kPath, line1, nullptr);
        return QIM_ERR_NULLPTR;
    }
    return QIM_OK;
}

}  // namespace

int32_t qimResizeRGBA8888toBGR888Bilinear(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, int32_t start,
                                          int32_t end) {
    if (!src || !dst || !src->data[0] || !dst->data[0]) return QIM_ERR_PARAM;
    if (start < 0 || end > dst->h) return QIM_ERR_PARAM;
    const int n = dst->w;
    Scratch sc(memMgr);
    const int32_t r = takeScratch(sc, src->w, n, 3 * n * static_cast<int32_t>(sizeof(uint16_t)), 426, 437, 438);
    if (r != QIM_OK) return r;
    const uint16_t *x0 = qim::xtX0(sc.table, n), *x1 = qim::xtX1(sc.table, n), *wx = qim::xtWeight(sc.table, n);
    uint16_t *top = static_cast<uint16_t *>(sc.buf0), *bottom = static_cast<uint16_t *>(sc.buf1);
    int32_t last0 = 0xFFFF, last1 = 0xFFFF;
    const float scaleY = static_cast<float>(src->h) / static_cast<float>(dst->h);
    // B, G, R out of R, G, B, A; alpha is dropped.
    auto filter = [&](int32_t y, uint16_t *out) {
        const uint8_t *row = rowAt(src->data[0], src->stride[0], y);
        for (int x = 0; x < n; ++x) {
            const uint8_t *p = row + 4 * x0[x], *q = row + 4 * x1[x];
            const int w = wx[x];
            for (int c = 0; c < 3; ++c) out[3 * x + c] = static_cast<uint16_t>((256 - w) * p[2 - c] + w * q[2 - c]);
        }
    };
    if (start < end)
        qim::forRowPairs(start, end, [&](int32_t y) {
            const qim::BilinearTap ty = qim::bilinearTap(scaleY, y, src->h, 256.0f);
            qim::cacheRows(top, bottom, last0, last1, ty.i0, ty.i1, filter);
            qimResizeBilinearVRowQ8(top, bottom, rowAt(dst->data[0], dst->stride[0], y), static_cast<uint32_t>(3 * n),
                                    static_cast<uint32_t>(ty.w));
        });
    return QIM_OK;
}

int32_t qimResizeGrayLinearQ12(qimMemMgr *memMgr, const ZImage *src, ZImage *dst, int32_t start, int32_t end) {
    if (!src || !dst || !src->data[0] || !dst->data[0]) return QIM_ERR_PARAM;
    if (start < 0 || end > dst->h) return QIM_ERR_PARAM;
    const int n = dst->w;
    Scratch sc(memMgr);
    const int32_t r = takeScratch(sc, src->w, n, n * static_cast<int32_t>(sizeof(uint32_t)), 1488, 1507, 1508);
    if (r != QIM_OK) return r;
    if (end <= start) return QIM_OK;
    // Horizontal weights on the 12-bit scale, in an array of their own beside
    // the table's 8-bit ones.
    uint16_t *w12 = qim::xtWeight12(sc.table, n);
    const float scaleX = static_cast<float>(src->w) / static_cast<float>(n);
    for (int x = 0; x < n; ++x) w12[x] = static_cast<uint16_t>(qim::bilinearTap(scaleX, x, src->w, 4096.0f).w);
    const uint16_t *x0 = qim::xtX0(sc.table, n), *x1 = qim::xtX1(sc.table, n);
    uint32_t *top = static_cast<uint32_t *>(sc.buf0), *bottom = static_cast<uint32_t *>(sc.buf1);
    int32_t last0 = 0xFFFF, last1 = 0xFFFF;
    const float scaleY = static_cast<float>(src->h - 1) / static_cast<float>(dst->h);
    qim::forRowPairs(start, end, [&](int32_t y) {
        const qim::BilinearTap ty = qim::cornerTap(scaleY, y, src->h, 4096.0f);
        qim::cacheRows(top, bottom, last0, last1, ty.i0, ty.i1, [&](int32_t row, uint32_t *out) {
            qimResizeBilinearHRowShift(rowAt(src->data[0], src->stride[0], row), out, n, x0, x1, w12, 12);
        });
        qimResizeBilinearVRowQ12(top, bottom, rowAt(dst->data[0], dst->stride[0], y), static_cast<uint32_t>(n),
                                 ty.w);
    });
    return QIM_OK;
}
