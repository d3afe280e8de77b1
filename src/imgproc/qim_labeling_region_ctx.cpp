// Region operations on a band-parallel labelling context: deletions by area
// change only the map (a deleted region's labels map to 0); relabelling and
// mask refinement apply the map band by band and end the band layout.
#include "qim_image.h"
#include "qim_label_rows.h"
#include "qim_labeling_band_impl.h"
#include "qimBase/qim_log.h"
#include "qimBase/qim_simd.h"
#include "zentu/qim_core.h"

namespace {

const char kPath[] = "././../../src/imgproc/qim_labeling.cpp";
constexpr uint32_t kTableSize = 65536;

bool touchesBorder(const qimConnectivityCtx *ctx, const qimLabelRect &r) {
    return r.x0 == 0 || r.y0 == 0 || r.x1 == ctx->width - 1 || r.y1 == ctx->height - 1;
}

int32_t deleteRegions(qimConnectivityCtx *ctx, int32_t limit, int32_t border, bool big) {
    if (!ctx) return QIM_ERR_PARAM;
    uint32_t ids = ctx->area[0];
    if (ids < 2) return QIM_OK;
    // After relabelling the layout is gone and there is no map left to edit.
    if (!ctx->bandLabelStart || !ctx->bandLabelEnd) return QIM_OK;
    if (ids > kTableSize) ids = kTableSize;
    // One pass over the labels for all candidates at once.
    uint64_t doomed[kTableSize / 64] = {};
    bool any = false;
    const uint32_t lim = uint32_t(limit);
    for (uint32_t id = 1; id < ids; ++id) {
        const uint32_t a = ctx->area[id];
        if (big ? a <= lim : a >= lim) continue;
        if (!border && touchesBorder(ctx, ctx->rects[id])) continue;
        doomed[id >> 6] |= uint64_t(1) << (id & 63);
        any = true;
    }
    if (!any) return QIM_OK;
    for (int32_t j = 0; j < ctx->numBands; ++j)
        for (uint32_t k = ctx->bandLabelStart[j]; k < ctx->bandLabelEnd[j]; ++k) {
            const uint32_t id = ctx->labelMap[k];
            if (doomed[id >> 6] >> (id & 63) & 1) ctx->labelMap[k] = 0;
        }
    return QIM_OK;
}

// QIM_OK when the context holds a band layout that fits an image of h rows
// (its bands never reach past the image).
bool layoutFits(const qimConnectivityCtx *ctx, int32_t h) {
    const int32_t n = ctx->numBands;
    if (n < 1 || ctx->rowsPerBand < 0) return false;
    return int64_t(n - 1) * ctx->rowsPerBand + ctx->bandRows[n - 1] <= h;
}

// Pixels whose label is set but maps to 0 (a deleted region) get value.
void refineSpan(const uint16_t *lab, uint8_t *mask, size_t count, const uint16_t *map, uint8_t value) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        if (vmaxvq_u16(vld1q_u16(lab + i)) == 0) continue;
        for (size_t j = i; j < i + 8; ++j)
            if (lab[j] && !map[lab[j]]) mask[j] = value;
    }
    for (; i < count; ++i)
        if (lab[i] && !map[lab[i]]) mask[i] = value;
}

}  // namespace

int32_t qimConnectivityDeleteBigRegion(qimConnectivityCtx *ctx, int32_t maxArea, int32_t border) {
    return deleteRegions(ctx, maxArea, border, true);
}

int32_t qimConnectivityDeleteSmallRegion(qimConnectivityCtx *ctx, int32_t minArea, int32_t border) {
    return deleteRegions(ctx, minArea, border, false);
}

int32_t qimConnectivityRelabeling(ZImage *label, qimConnectivityCtx *ctx, ZentuThreadPool *pool) {
    // Label rows at odd addresses go through aligned pieces.
    const int32_t r = qimImageCheckLayout(label);
    if (r != QIM_OK) return qim::logRet(kPath, 4914, r);
    if (!ctx) return QIM_ERR_PARAM;
    if (!ctx->bandRows || !ctx->bandLabelStart || !ctx->bandLabelEnd) return QIM_OK;
    if (label->fmt != QIM_FMT_U16 || !layoutFits(ctx, label->h)) return QIM_ERR_PARAM;
    uint8_t *lab = label->data[0];
    const int32_t w = label->w;
    const uint16_t *map = ctx->labelMap;
    const int32_t st = qimLabelForBands(pool, ctx->numBands, [&](int32_t i) {
        qim::forLabelPieces<true>(lab + 2 * size_t(i) * ctx->rowsPerBand * w, size_t(ctx->bandRows[i]) * w,
                                  [map](uint16_t *p, size_t, size_t n) { qimConnectivityRemapLabels(p, n, map); });
        return 0;
    });
    if (st != QIM_OK) return QIM_ERR_NULLPTR;
    qimLabelReleaseBands(ctx);
    return QIM_OK;
}

int32_t qimConnectivityRefineOrgImg(ZImage *label, ZImage *mask, int32_t value, qimConnectivityCtx *ctx,
                                    ZentuThreadPool *pool) {
    if (!label || !mask || !ctx || !label->data[0] || !mask->data[0]) return QIM_ERR_PARAM;
    if (label->w != mask->w || label->h != mask->h || mask->fmt != QIM_FMT_GRAY) return QIM_ERR_PARAM;
    if (value != 0 && value != 255) return QIM_ERR_PARAM;
    if (qimImageCheckLayout(label) != QIM_OK || qimImageCheck(mask) != QIM_OK || label->fmt != QIM_FMT_U16)
        return QIM_ERR_PARAM;
    if (!ctx->bandRows || !ctx->bandLabelStart || !ctx->bandLabelEnd) return QIM_OK;
    if (!layoutFits(ctx, label->h)) return QIM_ERR_PARAM;
    uint8_t *lab = label->data[0];
    uint8_t *m = mask->data[0];
    const int32_t w = label->w;
    const uint16_t *map = ctx->labelMap;
    const int32_t st = qimLabelForBands(pool, ctx->numBands, [&](int32_t i) {
        const size_t off = size_t(i) * ctx->rowsPerBand * w;
        qim::forLabelPieces<false>(lab + 2 * off, size_t(ctx->bandRows[i]) * w,
                                   [&](uint16_t *p, size_t first, size_t n) {
                                       refineSpan(p, m + off + first, n, map, uint8_t(value));
                                   });
        return 0;
    });
    if (st != QIM_OK) return QIM_ERR_NULLPTR;
    qimLabelReleaseBands(ctx);
    return QIM_OK;
}
