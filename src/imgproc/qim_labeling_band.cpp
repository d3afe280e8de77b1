// Band-parallel labelling: each band of rows is labelled into its own range
// of provisional labels in one shared parent table (bands run at once on a
// caller's pool), the seams between bands are merged on the caller's
// thread, and the table is flattened into final ids in raster order of the
// regions' first pixels.
#include <cstring>

#include "qim_image.h"
#include "qim_label_rows.h"
#include "qim_labeling_band_impl.h"
#include "qimBase/qim_log.h"
#include "zentu/qim_core.h"

namespace {

const char kPath[] = "././../../src/imgproc/qim_labeling.cpp";
constexpr int32_t kTableSize = 65536;
constexpr int32_t kMaxBands = 16;

enum class Kernel { Label4, Label8, Rect4, Rect8, Rect4Bg255 };

struct Lines {
    int src, label;
};

int32_t validate(const ZImage *src, const ZImage *label, int32_t conn, const int32_t *bg, bool needCtx,
                 const void *ctx, Lines lines) {
    int32_t r = qimImageCheck(src);
    if (r != QIM_OK) return qim::logRet(kPath, lines.src, r);
    // Label rows at odd addresses go through aligned copies.
    r = qimImageCheckLayout(label);
    if (r != QIM_OK) return qim::logRet(kPath, lines.label, r);
    const int32_t c = conn & 0xFF;
    if (c != 4 && c != 8) return QIM_ERR_UNSUPPORTED;
    if (bg) {
        const int32_t b = *bg & 0xFFFF;
        if (b != 0 && b != 255) return QIM_ERR_UNSUPPORTED;
        if (b == 255 && c == 8) return QIM_ERR_UNSUPPORTED;
    }
    if (!src || !label || (needCtx && !ctx)) return QIM_ERR_PARAM;
    if (src->fmt != QIM_FMT_GRAY || label->fmt != QIM_FMT_U16) return QIM_ERR_UNSUPPORTED;
    if (!src->data[0] || !label->data[0] || src->w < 1 || src->h < 1 || src->w != label->w || src->h != label->h)
        return QIM_ERR_PARAM;
    return QIM_OK;
}

int32_t bandCount(const ZentuThreadPool *pool) {
    if (!pool) return 1;
    const int32_t n = pool->qimThreadNum();
    return n < 1 ? 1 : (n > kMaxBands ? kMaxBands : n);
}

void fillBandRows(int32_t h, int32_t n, uint16_t *rows) {
    const int32_t per = h / n;
    for (int32_t i = 0; i < n - 1; ++i) rows[i] = uint16_t(per);
    rows[n - 1] = uint16_t(h - (n - 1) * per);
}

struct Run {
    const uint8_t *src;
    uint16_t *lab;
    int32_t w, h;
    bool conn8;
    Kernel kernel;
    uint16_t *parent;
    uint32_t *area;
    qimLabelRect *rects;  // null unless the kernel keeps rectangles
    ZentuThreadPool *pool;
    int32_t n, rowsPerBand;
    const uint16_t *bandRows;
};

int32_t labelBand(const Run &j, qimLabelBand *band, int32_t i) {
    const int32_t rows = j.bandRows[i];
    if (rows == 0) return QIM_OK;
    const size_t off = size_t(i) * j.rowsPerBand * j.w;
    const uint8_t *s = j.src + off;
    uint16_t *l = j.lab + off;
    switch (j.kernel) {
    case Kernel::Label4: return qimConnectivityBandLabel4(s, l, j.w, rows, band, j.area);
    case Kernel::Label8: return qimConnectivityBandLabel8(s, l, j.w, rows, band, j.area);
    case Kernel::Rect4: return qimConnectivityBandLabelRect4(s, l, j.w, rows, band, j.area, j.rects);
    case Kernel::Rect8: return qimConnectivityBandLabelRect8(s, l, j.w, rows, band, j.area, j.rects);
    case Kernel::Rect4Bg255: return qimConnectivityBandLabelRect4Bg255(s, l, j.w, rows, band, j.area, j.rects);
    }
    return QIM_OK;
}

// First pass, seams and flattening; next[i] receives band i's next label.
int32_t labelAll(const Run &j, uint16_t *next) {
    const uint32_t range = uint32_t(kTableSize / j.n);
    qimLabelBand bands[kMaxBands];
    for (int32_t i = 0; i < j.n; ++i) {
        // The last label is kept below 65535 so that the next one still fits
        // 16 bits.
        const uint32_t last = i == j.n - 1 ? kTableSize - 2 : (i + 1) * range - 1;
        bands[i] = qimLabelBand{j.parent, j.area, uint16_t(i * range + 1), uint16_t(last)};
    }
    j.parent[0] = 0;
    j.area[0] = 0;
    int32_t r = qimLabelForBands(j.pool, j.n, [&](int32_t i) { return labelBand(j, &bands[i], i); });
    if (r != QIM_OK) return r == QIM_ERR_UNSUPPORTED ? r : QIM_ERR_NULLPTR;

    for (int32_t i = 1; i < j.n; ++i) {
        const int32_t first = i * j.rowsPerBand;
        if (first <= 0 || j.bandRows[i] == 0) continue;
        uint16_t *row = j.lab + size_t(first) * j.w;
        if (j.conn8)
            qimConnectivityMergeBandSeam8(row, j.w, j.parent);
        else
            qimConnectivityMergeBandSeam4(row, j.w, j.parent);
    }

    uint32_t id = 0;
    for (int32_t i = 0; i < j.n; ++i) {
        const uint32_t end = bands[i].next;
        next[i] = bands[i].next;
        const uint32_t begin = i == 0 ? 0 : i * range + 1;
        if (j.rects && i > 0) {
            const int32_t dy = i * j.rowsPerBand;
            for (uint32_t k = begin; k < end; ++k) {
                j.rects[k].y0 += dy;
                j.rects[k].y1 += dy;
            }
        }
        for (uint32_t k = begin; k < end; ++k) {
            const uint32_t p = j.parent[k];
            if (k <= p) {
                j.area[id] = j.area[k];
                if (j.rects) j.rects[id] = j.rects[k];
                j.parent[k] = uint16_t(id);
                ++id;
            } else {
                const uint32_t f = j.parent[p];
                j.area[f] += j.area[k];
                if (j.rects) {
                    qimLabelRect &a = j.rects[f];
                    const qimLabelRect &b = j.rects[k];
                    if (b.x0 < a.x0) a.x0 = b.x0;
                    if (b.y0 < a.y0) a.y0 = b.y0;
                    if (b.x1 > a.x1) a.x1 = b.x1;
                    if (b.y1 > a.y1) a.y1 = b.y1;
                }
                j.parent[k] = uint16_t(f);
            }
        }
    }
    j.area[0] = uint16_t(id);
    return QIM_OK;
}

// The packed label plane as the kernels address it: a plane at an odd
// address is labelled in an aligned copy of it.
qim::LabelPlaneStage stageOf(const ZImage *label) {
    return qim::LabelPlaneStage(nullptr, label->data[0], 2 * int64_t{label->w}, 2 * label->w, label->h, true);
}

int32_t findLabel(ZImage *src, ZImage *label, int32_t conn, const int32_t *bg, qimConnectivityCtx *ctx,
                  ZentuThreadPool *pool, Lines lines) {
    const int32_t r = validate(src, label, conn, bg, true, ctx, lines);
    if (r != QIM_OK) return r;
    qimLabelReleaseBands(ctx);
    ctx->numBands = 0;
    ctx->area[0] = 0;  // no regions until the labelling succeeds

    const int32_t n = bandCount(pool);
    const int32_t bytes = n * int32_t(sizeof(uint16_t));
    ctx->bandRows = static_cast<uint16_t *>(qimMalloc(bytes));
    ctx->bandLabelStart = static_cast<uint16_t *>(qimMalloc(bytes));
    ctx->bandLabelEnd = static_cast<uint16_t *>(qimMalloc(bytes));
    if (!ctx->bandRows || !ctx->bandLabelStart || !ctx->bandLabelEnd) {
        qimLabelReleaseBands(ctx);
        return QIM_ERR_NULLPTR;
    }
    const bool conn8 = (conn & 0xFF) == 8;
    Kernel kernel = conn8 ? Kernel::Label8 : Kernel::Label4;
    if (bg) {
        ctx->width = src->w;
        ctx->height = src->h;
        kernel = (*bg & 0xFFFF) == 255 ? Kernel::Rect4Bg255 : (conn8 ? Kernel::Rect8 : Kernel::Rect4);
    }
    ctx->numBands = n;
    ctx->rowsPerBand = src->h / n;
    fillBandRows(src->h, n, ctx->bandRows);
    const uint32_t range = uint32_t(kTableSize / n);
    for (int32_t i = 0; i < n; ++i) ctx->bandLabelStart[i] = uint16_t(i * range);

    const qim::LabelPlaneStage stage = stageOf(label);
    if (!stage.ok()) {
        qimLabelReleaseBands(ctx);
        ctx->numBands = 0;
        return QIM_ERR_NULLPTR;
    }
    const Run j{src->data[0], reinterpret_cast<uint16_t *>(stage.plane()), src->w, src->h, conn8, kernel,
                ctx->labelMap, ctx->area, bg ? ctx->rects : nullptr, pool, n, ctx->rowsPerBand, ctx->bandRows};
    const int32_t st = labelAll(j, ctx->bandLabelEnd);
    stage.writeBack();
    if (st != QIM_OK) {
        qimLabelReleaseBands(ctx);
        ctx->numBands = 0;
        ctx->area[0] = 0;
    }
    return st;
}

}  // namespace

qimConnectivityCtx *qimConnectivityInit(void) {
    auto *ctx = static_cast<qimConnectivityCtx *>(qimMalloc(int32_t(sizeof(qimConnectivityCtx))));
    if (!ctx) return nullptr;
    std::memset(ctx, 0, sizeof(*ctx));
    ctx->labelMap = static_cast<uint16_t *>(qimMalloc(kTableSize * int32_t(sizeof(uint16_t))));
    ctx->area = static_cast<uint32_t *>(qimMalloc(kTableSize * int32_t(sizeof(uint32_t))));
    ctx->rects = static_cast<qimLabelRect *>(qimMalloc(kTableSize * int32_t(sizeof(qimLabelRect))));
    if (!ctx->labelMap || !ctx->area || !ctx->rects) {
        qimFree(ctx->labelMap);
        qimFree(ctx->area);
        qimFree(ctx->rects);
        qimFree(ctx);
        return nullptr;
    }
    // A context that was never labelled holds no regions. The map is read
    // by the deletions also at labels no band opened (each band's first).
    std::memset(ctx->labelMap, 0, kTableSize * sizeof(uint16_t));
    ctx->area[0] = 0;
    return ctx;
}

int32_t qimConnectivityUninit(qimConnectivityCtx *ctx) {
    if (!ctx) return QIM_ERR_PARAM;
    qimLabelReleaseBands(ctx);
    qimFree(ctx->labelMap);
    qimFree(ctx->area);
    qimFree(ctx->rects);
    qimFree(ctx);
    return QIM_OK;
}

int32_t qimTwoPassConnectivityLabeling(ZImage *src, ZImage *label, int32_t connectivity, ZentuThreadPool *pool) {
    const int32_t r = validate(src, label, connectivity, nullptr, false, nullptr, Lines{4527, 4528});
    if (r != QIM_OK) return r;
    auto *area = static_cast<uint32_t *>(qimMalloc(kTableSize * int32_t(sizeof(uint32_t))));
    if (!area) return QIM_ERR_NULLPTR;
    auto *parent = static_cast<uint16_t *>(qimMalloc(kTableSize * int32_t(sizeof(uint16_t))));
    if (!parent) {
        qimFree(area);
        return QIM_ERR_NULLPTR;
    }
    const int32_t n = bandCount(pool);
    uint16_t rows[kMaxBands], next[kMaxBands];
    fillBandRows(src->h, n, rows);
    const bool conn8 = (connectivity & 0xFF) == 8;
    const qim::LabelPlaneStage stage = stageOf(label);
    if (!stage.ok()) {
        qimFree(parent);
        qimFree(area);
        return QIM_ERR_NULLPTR;
    }
    uint16_t *lab = reinterpret_cast<uint16_t *>(stage.plane());
    const Run j{src->data[0], lab, src->w, src->h, conn8, conn8 ? Kernel::Label8 : Kernel::Label4,
                parent, area, nullptr, pool, n, src->h / n, rows};
    int32_t st = labelAll(j, next);
    if (st == QIM_OK) {
        st = qimLabelForBands(pool, n, [&](int32_t i) {
            qimConnectivityRemapLabels(lab + size_t(i) * j.rowsPerBand * j.w, size_t(rows[i]) * j.w, parent);
            return 0;
        });
        if (st != QIM_OK) st = QIM_ERR_NULLPTR;
    }
    stage.writeBack();
    qimFree(parent);
    qimFree(area);
    return st;
}

int32_t qimConnectivityFindLabel(ZImage *src, ZImage *label, int32_t connectivity, qimConnectivityCtx *ctx,
                                 ZentuThreadPool *pool) {
    return findLabel(src, label, connectivity, nullptr, ctx, pool, Lines{4556, 4557});
}

int32_t qimConnectivityFindLabelAndRect(ZImage *src, ZImage *label, int32_t connectivity, int32_t bg,
                                        qimConnectivityCtx *ctx, ZentuThreadPool *pool) {
    return findLabel(src, label, connectivity, &bg, ctx, pool, Lines{4690, 4691});
}
