// Region operations on a labelling result: the map is rewritten from
// provisional labels to output values (bg / fg), then the 8-bit destination
// is written through it.
//
// Deleting a region turns the map entries holding its id into bg. Since
// entries only ever change from an id to bg, an entry ends bg exactly when
// its value is the id of some deleted region, so the deletions are gathered
// as a set of ids and the map is rewritten in one pass.
#include <cstring>
#include <exception>
#include <new>

#include "qim_label_rows.h"
#include "qim_labeling_internal.h"
#include "qimBase/qim_log.h"
#include "qimBase/qim_simd.h"
#include "zentu/qim_image_create.h"
#include "zentu/qim_labeling.h"
#include "zentu/zentu_thread_pool.h"

namespace {

constexpr const char *kPath = "././../../src/imgproc/qim_labeling.cpp";
constexpr int kLineFillHoleImage = 1990;
constexpr int kLineDeleteBigImage = 2055;

// One bit per 16-bit value: the ids of the deleted regions.
struct IdSet {
    uint64_t bits[65536 / 64] = {};
    void add(int32_t id) {
        if (id >= 0 && id <= 0xFFFF) bits[id >> 6] |= uint64_t{1} << (id & 63);
    }
    bool has(uint16_t v) const { return (bits[v >> 6] >> (v & 63)) & 1; }
};

bool hasRegions(const qimLabelInfo *info) {
    return info->numRegions >= 1 && info->labelMap && info->numLabels >= 1 && info->regions;
}

// The destination and the label image can be read and written over the
// destination's size.
bool imagesUsable(const ZImage *dst, const ZImage *label) {
    if (!dst || !label || !dst->data[0] || !label->data[0]) return false;
    if (dst->w < 1 || dst->h < 1 || dst->stride[0] < dst->w) return false;
    if (label->w < dst->w || label->h < dst->h) return false;
    return label->stride[0] >= 2 * static_cast<int64_t>(label->w);
}

// Labels from numLabels on belong to no region of this labelling (fill
// values of a larger label image, stale content): they read like label 0
// rather than past the map.
struct OutputPass {
    const ZImage *dst;
    const ZImage *label;
    const uint16_t *map;
    uint16_t last;  // highest label inside the map

    uint8_t look(uint16_t e) const { return static_cast<uint8_t>(map[e <= last ? e : 0]); }

    // w samples of labels L into D.
    void span(const uint16_t *L, uint8_t *D, int32_t w) const {
        const uint16x8_t lastV = vdupq_n_u16(last);
        int32_t x = 0;
        for (; x + 8 <= w; x += 8) {
            const uint16x8_t raw = vld1q_u16(L + x);
            const uint16x8_t e = vandq_u16(raw, vcleq_u16(raw, lastV));
            // Blocks inside a region or on the edge of two take one select.
            const uint16_t a = vgetq_lane_u16(e, 0), b = vgetq_lane_u16(e, 7);
            const uint16x8_t isA = vceqq_u16(e, vdupq_n_u16(a));
            if (vminvq_u16(vorrq_u16(isA, vceqq_u16(e, vdupq_n_u16(b)))) == 0xFFFF) {
                const uint16x8_t out = vbslq_u16(isA, vdupq_n_u16(map[a]), vdupq_n_u16(map[b]));
                vst1_u8(D + x, vmovn_u16(out));
                continue;
            }
            uint16_t idx[8];
            vst1q_u16(idx, e);
            for (int32_t i = 0; i < 8; ++i) D[x + i] = static_cast<uint8_t>(map[idx[i]]);
        }
        for (; x < w; ++x) D[x] = look(L[x]);
    }

    void rows(int32_t y0, int32_t y1) const {
        for (int32_t y = y0; y < y1; ++y) {
            uint8_t *D = dst->data[0] + int64_t{dst->stride[0]} * y;
            qim::forLabelPieces<false>(label->data[0] + int64_t{label->stride[0]} * y, static_cast<size_t>(dst->w),
                                       [this, D](uint16_t *L, size_t first, size_t n) {
                                           span(L, D + first, static_cast<int32_t>(n));
                                       });
        }
    }
};

OutputPass outputPass(const ZImage *dst, const ZImage *label, const qimLabelInfo *info) {
    const int32_t n = info->numLabels > 65536 ? 65536 : info->numLabels;
    return OutputPass{dst, label, info->labelMap, static_cast<uint16_t>(n - 1)};
}

// Map entries 1..numLabels-1 holding from become to.
void replaceEntries(uint16_t *map, int32_t numLabels, int32_t from, uint16_t to) {
    if (from < 0 || from > 0xFFFF) return;
    const uint16x8_t f = vdupq_n_u16(static_cast<uint16_t>(from)), t = vdupq_n_u16(to);
    int32_t k = 1;
    for (; k + 8 <= numLabels; k += 8) {
        const uint16x8_t v = vld1q_u16(map + k);
        vst1q_u16(map + k, vbslq_u16(vceqq_u16(v, f), t, v));
    }
    for (; k < numLabels; ++k)
        if (map[k] == from) map[k] = to;
}

// Entries 0..numLabels-1: bg where the value is in gone (or equals extra),
// fg elsewhere.
void mapToOutput(uint16_t *map, int32_t numLabels, const IdSet &gone, int32_t extra, int32_t bg, int32_t fg) {
    const uint16_t b = static_cast<uint16_t>(bg), f = static_cast<uint16_t>(fg);
    for (int32_t k = 0; k < numLabels; ++k) {
        const uint16_t v = map[k];
        map[k] = (gone.has(v) || v == extra) ? b : f;
    }
}

// Records deleted by area; their ids go into gone and become bg.
template <typename Deleted>
void deleteRegions(qimLabelInfo *info, int32_t bg, IdSet &gone, Deleted deleted) {
    for (int32_t i = 0; i < info->numRegions; ++i) {
        qimLabelRegion &r = info->regions[i];
        if (!deleted(r)) continue;
        gone.add(r.id);
        r.id = bg;
    }
}

bool spans(const qimLabelRegion &r, const ZImage *label) {
    return r.minX == 0 && r.minY == 0 && r.maxX >= label->w - 1 && r.maxY >= label->h - 1;
}

// The map rewrite of the big-region deletion; false when nothing is to be
// written to the destination.
bool mapDeleteBig(int32_t bg, int32_t fg, int32_t maxArea, qimLabelInfo *info) {
    if (!info->labelMap || info->numLabels < 1) return false;
    IdSet gone;
    if (info->regions)
        deleteRegions(info, bg, gone, [maxArea](const qimLabelRegion &r) { return r.area > maxArea; });
    mapToOutput(info->labelMap, info->numLabels, gone, -1, bg, fg);
    if (!hasRegions(info)) return false;
    info->labelMap[0] = static_cast<uint16_t>(bg);
    return true;
}

// Runs the output pass over n bands on the pool; 5 when it cannot take them.
int32_t outputOnPool(ZentuThreadPool *pool, const OutputPass &pass) {
    const int32_t n = pool->qimThreadNum();
    if (n < 1) {
        pass.rows(0, pass.dst->h);
        return 0;
    }
    if (pool->ReserveTasks(n) != 0) return QIM_ERR_NULLPTR;
    const int64_t h = pass.dst->h;
    int32_t ret = 0;
    int32_t i = 0;
    try {
        for (; i < n; ++i) {
            const int32_t y0 = static_cast<int32_t>(i * h / n), y1 = static_cast<int32_t>((i + 1) * h / n);
            pool->SubmitTask([&pass, y0, y1]() -> int32_t {
                pass.rows(y0, y1);
                return 0;
            });
        }
    } catch (const std::exception &) {
        ret = QIM_ERR_NULLPTR;  // the task could not be wrapped
    }
    ret |= pool->WaitAllTasks();
    return ret;
}

// Labels and cleans img through a temporary 16-bit label image of its size;
// a labelling that fails leaves img as it is. 5 (logged at line) when the
// label image has no usable buffer, 5 when the labelling could not have its
// own buffers: the image was not cleaned.
template <typename LabelAndClean>
int32_t cleanInPlace(ZImage *img, int line, LabelAndClean labelAndClean) {
    if (!img) return QIM_ERR_PARAM;
    ZImage label = qimImageCreate(img->w, img->h, QIM_FMT_U16);
    if (!label.data[0] || label.w < 0 || label.h < 0 || label.stride[0] < label.w) {
        qim::logLine(qim::LOG_PRIO_ERROR, "LOG_DBG", "%s %d zentuImage.data[0]=%p\n", kPath, line,
                     static_cast<const void *>(label.data[0]));
        qimImageFree(&label);
        return QIM_ERR_NULLPTR;
    }
    bool outOfMemory = false;
    qimLabelInfo info = labelAndClean(&label, &outOfMemory);
    qimFreeLabelInfo(&info);
    qimImageFree(&label);
    return outOfMemory ? QIM_ERR_NULLPTR : 0;
}

}  // namespace

int32_t qimConnectivityFillhole(ZImage *dst, int32_t outer, int32_t value, ZImage *label, qimLabelInfo *info) {
    if (!info) return QIM_ERR_PARAM;
    if (!hasRegions(info)) return 0;
    if (!imagesUsable(dst, label)) return QIM_ERR_PARAM;
    int32_t e = -1;
    for (int32_t i = info->numRegions - 1; i >= 0; --i)
        if (spans(info->regions[i], label)) {
            e = info->regions[i].id;
            break;
        }
    if (e < 0) return 0;

    uint16_t *map = info->labelMap;
    const int32_t n = info->numLabels;
    const uint16_t o = static_cast<uint16_t>(outer), v = static_cast<uint16_t>(value);
    const bool eFits = e <= 0xFFFF;
    const uint16x8_t eV = vdupq_n_u16(static_cast<uint16_t>(e)), oV = vdupq_n_u16(o), vV = vdupq_n_u16(v);
    int32_t k = 1;
    for (; k + 16 <= n; k += 16) {
        const uint16x8_t m0 = vld1q_u16(map + k), m1 = vld1q_u16(map + k + 8);
        const uint16x8_t s0 = eFits ? vceqq_u16(m0, eV) : vdupq_n_u16(0);
        const uint16x8_t s1 = eFits ? vceqq_u16(m1, eV) : vdupq_n_u16(0);
        vst1q_u16(map + k, vbslq_u16(s0, oV, vV));
        vst1q_u16(map + k + 8, vbslq_u16(s1, oV, vV));
    }
    for (; k < n; ++k) map[k] = (eFits && map[k] == e) ? o : v;
    // Label-image pixels still holding a labelling's fill value read as label
    // 0 in the output pass (any label past the map does), so they get value
    // without an entry beyond the map; inside the map that entry belongs to
    // a real label and keeps its value.
    map[0] = v;
    outputPass(dst, label, info).rows(0, dst->h);
    return 0;
}

int32_t qimConnectivityFillDeleteBigRgn(ZImage *dst, int32_t bg, int32_t fg, ZImage *label, int32_t maxArea,
                                        qimLabelInfo *info) {
    if (!info) return QIM_ERR_PARAM;
    if (hasRegions(info) && !imagesUsable(dst, label)) return QIM_ERR_PARAM;
    if (!mapDeleteBig(bg, fg, maxArea, info)) return 0;
    outputPass(dst, label, info).rows(0, dst->h);
    return 0;
}

int32_t qimConnectivityDeleteSmallRgnByAreaV1(ZentuThreadPool *pool, ZImage *dst, int32_t bg, int32_t fg,
                                              ZImage *label, int32_t minArea, qimLabelInfo *info, int32_t border) {
    if (!info) return QIM_ERR_PARAM;
    if (hasRegions(info) && !imagesUsable(dst, label)) return QIM_ERR_PARAM;
    if (!info->labelMap || info->numLabels < 1) return 0;
    IdSet gone;
    if (info->regions) {
        const int32_t w = dst ? dst->w : 0, h = dst ? dst->h : 0;
        deleteRegions(info, bg, gone, [&](const qimLabelRegion &r) {
            const bool interior = r.minX >= 1 && r.minY >= 1 && r.maxX < w - 1 && r.maxY < h - 1;
            return (border != 0 || interior) && r.area < minArea;
        });
    }
    mapToOutput(info->labelMap, info->numLabels, gone, -1, bg, fg);
    if (!hasRegions(info)) return 0;
    info->labelMap[0] = static_cast<uint16_t>(bg);
    const OutputPass pass = outputPass(dst, label, info);
    if (!pool) {
        pass.rows(0, dst->h);
        return 0;
    }
    return outputOnPool(pool, pass);
}

int32_t qimConnectivityDeleteSmallRgnByArea(ZImage *dst, int32_t bg, int32_t fg, ZImage *label, int32_t minArea,
                                            qimLabelInfo info) {
    return qimConnectivityDeleteSmallRgnByAreaV1(nullptr, dst, bg, fg, label, minArea, &info, 1);
}

int32_t qimConnectivityFillholeAndDeleteSmallRgn(ZImage *dst, int32_t bg, int32_t fg, ZImage *label,
                                                 qimLabelInfo *info, int32_t minArea) {
    if (!info) return QIM_ERR_PARAM;
    if (!hasRegions(info)) return 0;
    if (!imagesUsable(dst, label)) return QIM_ERR_PARAM;
    qimLabelRegion *rec = info->regions;
    const int32_t nr = info->numRegions;
    int32_t e = -1;
    for (int32_t i = nr - 1; i >= 0; --i)
        if (rec[i].isForeground == 0 && spans(rec[i], label)) {
            e = rec[i].id;
            break;
        }
    if (e < 0) return 0;

    uint16_t *map = info->labelMap;
    const int32_t n = info->numLabels;
    // Holes join the region holding the pixel beside their first pixel, in
    // region order, so a hole next to an earlier hole follows it.
    for (int32_t i = 0; i < nr; ++i) {
        qimLabelRegion &r = rec[i];
        if (r.isForeground != 0 || r.id == e || r.neighbourLabel < 0 || r.neighbourLabel >= n) continue;
        const int32_t f = map[r.neighbourLabel];
        // An id outside the records, or the region itself, has nothing to join.
        if (f == 0 || f > nr || f == r.id) continue;
        qimLabelRegion &into = rec[f - 1];
        into.area = static_cast<int32_t>(static_cast<uint32_t>(into.area) + static_cast<uint32_t>(r.area));
        replaceEntries(map, n, r.id, static_cast<uint16_t>(into.id));
    }
    IdSet gone;
    deleteRegions(info, bg, gone,
                  [minArea](const qimLabelRegion &r) { return r.isForeground != 0 && r.area < minArea; });
    mapToOutput(map, n, gone, e, bg, fg);
    map[0] = static_cast<uint16_t>(bg);
    outputPass(dst, label, info).rows(0, dst->h);
    return 0;
}

int32_t qimFillHoleAndDeleteSmallRgn(ZImage *img, int32_t bg, int32_t fg, int32_t minArea) {
    return cleanInPlace(img, kLineFillHoleImage, [&](ZImage *label, bool *outOfMemory) {
        qimLabelInfo info = qim::labelEveryPixel(img, bg, fg, label, outOfMemory);
        qimConnectivityFillholeAndDeleteSmallRgn(img, bg, fg, label, &info, minArea);
        return info;
    });
}

int32_t qimDeleteBigRgn(ZImage *img, int32_t bg, int32_t fg, int32_t maxArea) {
    return cleanInPlace(img, kLineDeleteBigImage, [&](ZImage *label, bool *outOfMemory) {
        qimLabelInfo info = qim::labelForeground(nullptr, img, bg, label, outOfMemory);
        qimConnectivityFillDeleteBigRgn(img, bg, fg, label, maxArea, &info);
        return info;
    });
}
