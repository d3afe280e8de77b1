// Single-pass 8-connected labelling with a union-find table, the map from
// provisional labels to final ids, and its application to the label image.
//
// The scan writes provisional labels and keeps one record per label (parent,
// box, pixel count). Final ids follow the order in which each region's first
// pixel is met: row 0, then column 0 top to bottom, then rows 1.. from column
// 1. Per-pixel bookkeeping is batched per row (a run of pixels that take the
// same label updates its record once); since every record of a set is folded
// into the set's root at the end, only the totals matter.
#include "zentu/qim_labeling.h"

#include <cstring>

#include "qim_label_rows.h"
#include "qim_labeling_internal.h"
#include "qimBase/qim_simd.h"

namespace {

constexpr int32_t kMaxDim = QIM_MAX_DIM;

inline uint64_t lanes64(uint8x8_t v) { return vget_lane_u64(vreinterpret_u64_u8(v), 0); }

// 0xFF in every byte of the 8 from s or from sp that equals bg (a pixel
// that keeps a block of both rows from being foreground); 0 when none.
inline uint64_t notForeground8(const uint8_t *s, const uint8_t *sp, uint8x8_t bg) {
    return lanes64(vorr_u8(vceq_u8(vld1_u8(s), bg), vceq_u8(vld1_u8(sp), bg)));
}

// 0xFF in every byte of the 8 from s or from sp that is not zero.
inline uint64_t nonZero8(const uint8_t *s, const uint8_t *sp) {
    const uint8x8_t v = vorr_u8(vld1_u8(s), vld1_u8(sp));
    return lanes64(vtst_u8(v, v));
}

// Index of the first marked byte of a mask of 0xFF / 0x00 bytes (non-zero).
inline int32_t firstByte(uint64_t mask) { return __builtin_ctzll(mask) >> 3; }

inline int32_t imin(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t imax(int32_t a, int32_t b) { return a > b ? a : b; }

// Where the buffers of a result come from.
struct Allocator {
    qimMemMgr *mgr;
    bool heap;          // the guarded heap, whatever mgr says
    bool *outOfMemory;  // set when a request is refused (may be null)
    void *get(int64_t bytes) const {
        if (bytes < 1) return nullptr;  // a table too small to hold a label: no allocation asked for
        void *p = nullptr;
        if (bytes <= INT32_MAX)
            p = heap ? qimMalloc(static_cast<int32_t>(bytes)) : qimMemAlloc(mgr, static_cast<int32_t>(bytes));
        if (!p) refused();
        return p;
    }
    void refused() const {
        if (outOfMemory) *outOfMemory = true;
    }
    void put(void *p) const {
        if (!p) return;
        if (heap)
            qimFree(p);
        else
            qimMemFree(mgr, p);
    }
};

// Union-find table of provisional labels; record k belongs to label k.
struct Table {
    qimLabelRegion *rec;
    int32_t next;
    int32_t cap;

    // Root: follow parents while they are smaller than the label.
    int32_t root(int32_t k) const {
        while (rec[k].id < k) k = rec[k].id;
        return k;
    }

    // Joins the sets of a and b under the smaller root; both paths point to
    // it afterwards. Returns that root.
    int32_t unite(int32_t a, int32_t b) {
        const int32_t ra = root(a), rb = root(b);
        const int32_t r = ra < rb ? ra : rb;
        for (int32_t k = b;;) {
            const int32_t up = rec[k].id;
            rec[k].id = r;
            if (k == rb) break;
            k = up;
        }
        for (int32_t k = a;;) {
            const int32_t up = rec[k].id;
            rec[k].id = r;
            if (k == ra) break;
            k = up;
        }
        if (ra != rb) {
            qimLabelRegion &R = rec[r];
            const qimLabelRegion &o = rec[r == ra ? rb : ra];
            R.minX = imin(R.minX, o.minX);
            R.minY = imin(R.minY, o.minY);
            R.maxX = imax(R.maxX, o.maxX);
            R.maxY = imax(R.maxY, o.maxY);
        }
        return r;
    }

    // Opens a new label at (x, y) with area 1; false when the table is full.
    bool open(int32_t x, int32_t y, int32_t isFg, int32_t nbr, uint16_t *out) {
        const int32_t n = next;
        if (n + 1 >= cap) return false;
        rec[n] = qimLabelRegion{n, x, y, x, y, 1, isFg, nbr};
        *out = static_cast<uint16_t>(n);
        next = n + 1;
        return true;
    }

    // Adds one pixel to record l directly (no batching).
    void add(int32_t l, int32_t x, int32_t y) {
        qimLabelRegion &r = rec[l];
        r.minX = imin(r.minX, x);
        r.maxX = imax(r.maxX, x);
        r.minY = imin(r.minY, y);
        r.maxY = imax(r.maxY, y);
        r.area += 1;
    }
};

// Pixels of one row that joined labels, batched while the label repeats.
struct RowBatch {
    int32_t lbl = 0;  // label 0 is never assigned
    int32_t x0 = 0, x1 = 0, n = 0;

    void flush(Table &t, int32_t y) {
        if (n == 0) return;
        qimLabelRegion &r = t.rec[lbl];
        r.minX = imin(r.minX, x0);
        r.maxX = imax(r.maxX, x1);
        r.minY = imin(r.minY, y);
        r.maxY = imax(r.maxY, y);
        r.area += n;
        n = 0;
    }
    void put(Table &t, int32_t y, uint16_t *row, int32_t x, int32_t l) {
        row[x] = static_cast<uint16_t>(l);
        if (l == lbl) {
            x1 = x;
            ++n;
            return;
        }
        flush(t, y);
        lbl = l;
        x0 = x1 = x;
        n = 1;
    }
};

struct Planes {
    const uint8_t *src;
    int64_t srcStride;
    uint8_t *lbl;
    int64_t lblStride;
    int32_t w, h;
    const uint8_t *srow(int32_t y) const { return src + srcStride * y; }
    uint16_t *lrow(int32_t y) const { return reinterpret_cast<uint16_t *>(lbl + lblStride * y); }
};

inline void fill8(uint16_t *p, int32_t l) { vst1q_u16(p, vdupq_n_u16(static_cast<uint16_t>(l))); }

// First x in [x, end) whose byte differs from bg (end when none); reads only
// bytes below end.
inline int32_t nextDiffering(const uint8_t *s, int32_t x, int32_t end, uint8_t bg) {
    const uint8x16_t b = vdupq_n_u8(bg);
    for (; x + 16 <= end; x += 16) {
        // One nibble per byte: set where the byte differs from bg.
        const uint8x16_t ne = vmvnq_u8(vceqq_u8(vld1q_u8(s + x), b));
        const uint64_t m = lanes64(vshrn_n_u16(vreinterpretq_u16_u8(ne), 4));
        if (m) return x + (__builtin_ctzll(m) >> 2);
    }
    while (x < end && s[x] == bg) ++x;
    return x;
}

// Labels of the pixels that differ from bg (steps of the scan in order).
bool scanForeground(const Planes &P, uint8_t bg, Table &t) {
    const int32_t w = P.w, h = P.h;
    const uint8x8_t bgv = vdup_n_u8(bg);
    qimLabelRegion *rec = t.rec;

    {  // Row 0: join the left neighbour or open.
        const uint8_t *s = P.srow(0);
        uint16_t *L = P.lrow(0);
        RowBatch b;
        int32_t x = 0;
        while ((x = nextDiffering(s, x, w, bg)) < w) {
            if (x > 0 && s[x - 1] != bg) {
                b.put(t, 0, L, x, rec[L[x - 1]].id);
            } else if (!t.open(x, 0, 0, 0, L + x)) {
                return false;
            }
            ++x;
        }
        b.flush(t, 0);
    }

    // Column 0 of the other rows, before anything else of those rows.
    for (int32_t y = 1; y < h; ++y) {
        if (P.srow(y)[0] == bg) continue;
        uint16_t *L = P.lrow(y);
        if (P.srow(y - 1)[0] != bg) {
            const int32_t l = rec[P.lrow(y - 1)[0]].id;
            L[0] = static_cast<uint16_t>(l);
            t.add(l, 0, y);
        } else if (!t.open(0, y, 0, 0, L)) {
            return false;
        }
    }

    // Blocks of 8 may start below runEnd (only in images at least 10 wide).
    const int32_t runEnd = w >= 10 ? w - 8 : 0;
    for (int32_t y = 1; y < h; ++y) {
        const uint8_t *s = P.srow(y), *sp = P.srow(y - 1);
        uint16_t *L = P.lrow(y);
        const uint16_t *Lp = P.lrow(y - 1);
        if (w >= 2 && s[0] != bg && sp[0] == bg && sp[1] != bg) t.unite(L[0], Lp[1]);

        RowBatch b;
        int32_t x = 1;
        // No block run can start before runFrom: a pixel known to fail lies
        // within the 16 pixels a run needs.
        int32_t runFrom = 1;
        const int32_t xe = w - 1;
        while (x < xe) {
            if (s[x] == bg) {
                x = nextDiffering(s, x + 1, xe, bg);
                continue;
            }
            if (sp[x] != bg) {
                if (x >= runFrom && x < runEnd) {
                    uint64_t bad = notForeground8(s + x, sp + x, bgv);
                    if (!bad) {
                        // Blocks x, x+8, ... pass while both rows are
                        // foreground; every passed block but the last is
                        // written at once, each with the parent of the label
                        // above its first pixel.
                        const int32_t first = rec[Lp[x]].id;
                        int32_t lbl = first;
                        int32_t q = x + 8;
                        for (; q < runEnd; q += 8) {
                            bad = notForeground8(s + q, sp + q, bgv);
                            if (bad) break;
                            fill8(L + q - 8, lbl);
                            lbl = rec[Lp[q]].id;
                        }
                        const int32_t last = q - 8;
                        if (last > x) {
                            qimLabelRegion &r = rec[first];
                            r.maxY = imax(r.maxY, y);
                            r.area += last - x;
                            x = last;
                        }
                        runFrom = q < runEnd ? q + firstByte(bad) + 1 : runEnd;
                    } else {
                        runFrom = x + firstByte(bad) + 1;
                    }
                }
                b.put(t, y, L, x, rec[Lp[x]].id);
                ++x;
                continue;
            }
            // Upper neighbour clear: the decision tree.
            const bool ur = sp[x + 1] != bg;
            const bool ul = sp[x - 1] != bg;
            const bool lf = s[x - 1] != bg;
            if (!ur) {
                if (ul)
                    b.put(t, y, L, x, rec[Lp[x - 1]].id);
                else if (lf)
                    b.put(t, y, L, x, rec[L[x - 1]].id);
                else if (!t.open(x, y, 0, 0, L + x))
                    return false;
            } else if (ul) {
                b.put(t, y, L, x, t.unite(Lp[x + 1], Lp[x - 1]));
            } else if (lf) {
                b.put(t, y, L, x, t.unite(Lp[x + 1], L[x - 1]));
            } else {
                b.put(t, y, L, x, rec[Lp[x + 1]].id);
            }
            ++x;
        }
        if (w >= 2) {
            const int32_t x1 = w - 1;
            if (s[x1] != bg) {
                if (sp[x1] != bg)
                    b.put(t, y, L, x1, rec[Lp[x1]].id);
                else if (sp[x1 - 1] != bg)
                    b.put(t, y, L, x1, rec[Lp[x1 - 1]].id);
                else if (s[x1 - 1] != bg)
                    b.put(t, y, L, x1, rec[L[x1 - 1]].id);
                else if (!t.open(x1, y, 0, 0, L + x1))
                    return false;
            }
        }
        b.flush(t, y);
        if (t.next > t.cap - w) return false;
    }
    return true;
}

// Every pixel labelled; neighbours of equal value join.
bool scanAll(const Planes &P, uint8_t bg, uint8_t fg, Table &t) {
    const int32_t w = P.w, h = P.h;
    qimLabelRegion *rec = t.rec;

    {  // Row 0.
        const uint8_t *s = P.srow(0);
        uint16_t *L = P.lrow(0);
        if (!t.open(0, 0, s[0] == fg, -1, L)) return false;
        RowBatch b;
        for (int32_t x = 1; x < w; ++x) {
            if (s[x] == s[x - 1])
                b.put(t, 0, L, x, rec[L[x - 1]].id);
            else if (!t.open(x, 0, s[x] == fg, L[x - 1], L + x))
                return false;
        }
        b.flush(t, 0);
    }

    for (int32_t y = 1; y < h; ++y) {  // Column 0.
        const uint8_t v = P.srow(y)[0];
        uint16_t *L = P.lrow(y);
        const uint16_t up = P.lrow(y - 1)[0];
        if (P.srow(y - 1)[0] == v) {
            const int32_t l = rec[up].id;
            L[0] = static_cast<uint16_t>(l);
            t.add(l, 0, y);
        } else if (!t.open(0, y, v == fg, up, L)) {
            return false;
        }
    }

    const int32_t runEnd = w >= 10 ? w - 8 : 0;
    for (int32_t y = 1; y < h; ++y) {
        const uint8_t *s = P.srow(y), *sp = P.srow(y - 1);
        uint16_t *L = P.lrow(y);
        const uint16_t *Lp = P.lrow(y - 1);
        if (w >= 2 && sp[0] != s[0] && sp[1] == s[0]) t.unite(L[0], Lp[1]);

        RowBatch b;
        int32_t runFrom = 1;
        const int32_t xe = w - 1;
        for (int32_t x = 1; x < xe;) {
            const uint8_t v = s[x];
            if (v == 0 && sp[x] == 0 && x >= runFrom && x < runEnd) {
                // Eight zeros over eight zeros are taken at once.
                const uint64_t bad = nonZero8(s + x, sp + x);
                if (!bad) {
                    const int32_t l = rec[Lp[x]].id;
                    fill8(L + x, l);
                    qimLabelRegion &r = rec[l];
                    r.maxY = imax(r.maxY, y);
                    r.area += 8;
                    x += 8;
                    continue;
                }
                runFrom = x + firstByte(bad) + 1;
            }
            const bool u = sp[x] == v;
            if (u) {
                b.put(t, y, L, x, rec[Lp[x]].id);
            } else {
                const bool ur = sp[x + 1] == v;
                const bool ul = sp[x - 1] == v;
                const bool lf = s[x - 1] == v;
                if (!ur) {
                    if (ul)
                        b.put(t, y, L, x, rec[Lp[x - 1]].id);
                    else if (lf)
                        b.put(t, y, L, x, rec[L[x - 1]].id);
                    else if (!t.open(x, y, v != bg, L[x - 1], L + x))
                        return false;
                } else if (ul) {
                    b.put(t, y, L, x, t.unite(Lp[x + 1], Lp[x - 1]));
                } else if (lf) {
                    b.put(t, y, L, x, t.unite(Lp[x + 1], L[x - 1]));
                } else {
                    b.put(t, y, L, x, rec[Lp[x + 1]].id);
                }
            }
            ++x;
        }
        if (w >= 2) {
            // The last column joins by class: both background or both not.
            const int32_t x1 = w - 1;
            const bool c = s[x1] == bg;
            if ((sp[x1] == bg) == c)
                b.put(t, y, L, x1, rec[Lp[x1]].id);
            else if ((sp[x1 - 1] == bg) == c)
                b.put(t, y, L, x1, rec[Lp[x1 - 1]].id);
            else if ((s[x1 - 1] == bg) == c)
                b.put(t, y, L, x1, rec[L[x1 - 1]].id);
            else if (!t.open(x1, y, s[x1] == fg, L[x1 - 1], L + x1))
                return false;
        }
        b.flush(t, y);
        if (t.next > t.cap - w) return false;
    }
    return true;
}

// Flattens the table, numbers the roots in label order and builds the
// result. mapEntries >= t.next; entries from t.next on are zero.
qimLabelInfo finish(Table &t, const Allocator &a, int32_t mapEntries) {
    qimLabelInfo info{};
    qimLabelRegion *rec = t.rec;
    const int32_t next = t.next;
    for (int32_t k = 1; k < next; ++k) rec[k].id = rec[rec[k].id].id;

    uint16_t *map = static_cast<uint16_t *>(a.get(static_cast<int64_t>(mapEntries) * 2));
    int32_t *roots = static_cast<int32_t *>(a.get(static_cast<int64_t>(next) * 4));
    if (!map || !roots) {
        a.put(roots);
        a.put(map);
        return info;
    }
    memset(map, 0, static_cast<size_t>(mapEntries) * 2);
    int32_t n = 0;
    for (int32_t k = 1; k < next; ++k) {
        qimLabelRegion &r = rec[k];
        if (r.id == k) {
            r.id = ++n;
            map[k] = static_cast<uint16_t>(n);
            roots[n - 1] = k;
            continue;
        }
        qimLabelRegion &R = rec[r.id];
        map[k] = static_cast<uint16_t>(R.id);
        R.minX = imin(R.minX, r.minX);
        R.minY = imin(R.minY, r.minY);
        R.maxX = imax(R.maxX, r.maxX);
        R.maxY = imax(R.maxY, r.maxY);
        R.area += r.area;
        r.area = 0;
    }
    qimLabelRegion *regions = nullptr;
    if (n > 0) {
        regions = static_cast<qimLabelRegion *>(a.get(static_cast<int64_t>(n) * sizeof(qimLabelRegion)));
        if (!regions) {
            a.put(roots);
            a.put(map);
            return info;
        }
        for (int32_t i = 0; i < n; ++i) regions[i] = rec[roots[i]];
    }
    a.put(roots);
    info.regions = regions;
    info.numRegions = n;
    info.labelMap = map;
    info.numLabels = next;
    return info;
}

// Source and label image usable together: sizes 1..32760, planes present,
// rows long enough, the label image covering the source.
bool planesOf(const ZImage *src, const ZImage *label, Planes *P) {
    if (!src || !label) return false;
    if (src->w < 1 || src->h < 1 || src->w > kMaxDim || src->h > kMaxDim) return false;
    if (label->w < 1 || label->h < 1 || label->w > kMaxDim || label->h > kMaxDim) return false;
    if (label->w < src->w || label->h < src->h) return false;
    if (!src->data[0] || !label->data[0]) return false;
    if (src->stride[0] < src->w || label->stride[0] < 2 * label->w) return false;
    *P = Planes{src->data[0], src->stride[0], label->data[0], label->stride[0], src->w, src->h};
    return true;
}

// Every pixel of the label image (its own size) set to v.
void clearLabels(const ZImage *label, uint16_t v) {
    const size_t rowBytes = static_cast<size_t>(label->w) * 2;
    for (int32_t y = 0; y < label->h; ++y) {
        uint16_t *row = reinterpret_cast<uint16_t *>(label->data[0] + static_cast<int64_t>(label->stride[0]) * y);
        if (v == 0) {
            memset(row, 0, rowBytes);
        } else {
            int32_t x = 0;
            const uint16x8_t vv = vdupq_n_u16(v);
            for (; x + 8 <= label->w; x += 8) vst1q_u16(row + x, vv);
            for (; x < label->w; ++x) row[x] = v;
        }
    }
}

qimLabelInfo runLabeling(const ZImage *src, int32_t bg, int32_t fg, ZImage *lbl, const Allocator &a, bool all) {
    qimLabelInfo empty{};
    Planes P;
    if (!planesOf(src, lbl, &P)) return empty;
    // Values are compared as bytes: one outside 0..255 would alias another.
    if (bg < 0 || bg > 255 || (all && (fg < 0 || fg > 255))) return empty;
    const int64_t pixels = static_cast<int64_t>(P.w) * P.h;
    const int32_t divisor = all ? 32 : 8;
    const int32_t cap = pixels < 65535 * divisor ? static_cast<int32_t>(pixels / divisor) : 65535;
    Table t{static_cast<qimLabelRegion *>(a.get(static_cast<int64_t>(cap) * sizeof(qimLabelRegion))), 1, cap};
    if (!t.rec) return empty;
    // Rows at odd addresses are labelled in an aligned copy of the label
    // image (all of it is cleared, so nothing is copied in).
    ZImage staged = *lbl;
    const qim::LabelPlaneStage stage(a.heap ? nullptr : a.mgr, lbl->data[0], lbl->stride[0], 2 * lbl->w, lbl->h,
                                     false);
    if (!stage.ok()) {
        a.refused();
        a.put(t.rec);
        return empty;
    }
    staged.data[0] = stage.plane();
    staged.stride[0] = static_cast<int32_t>(stage.stride());
    P.lbl = staged.data[0];
    P.lblStride = staged.stride[0];
    const uint8_t b = static_cast<uint8_t>(bg);
    clearLabels(&staged, all ? static_cast<uint16_t>(b * 257) : 0);
    const bool ok = all ? scanAll(P, b, static_cast<uint8_t>(fg), t) : scanForeground(P, b, t);
    stage.writeBack();
    qimLabelInfo info = ok ? finish(t, a, all ? 65536 : t.next) : empty;
    a.put(t.rec);
    return info;
}

// Label image row x range [0, w): provisional labels replaced through map;
// label 0 becomes v (map[0] is only ever stored, never read, so that bands
// on other threads may store it at the same time). Most blocks of 8 hold
// one or two labels (inside a region, or at its edge) and are rewritten
// with one vector select.
void fillRow(uint16_t *row, int32_t w, const uint16_t *map, uint16_t v) {
    auto look = [map, &v](uint16_t e) { return *(e ? map + e : &v); };
    auto block = [&](uint16_t *p, uint16x8_t e) {
        const uint16_t a = vgetq_lane_u16(e, 0), b = vgetq_lane_u16(e, 7);
        const uint16x8_t isA = vceqq_u16(e, vdupq_n_u16(a));
        if (vminvq_u16(vorrq_u16(isA, vceqq_u16(e, vdupq_n_u16(b)))) == 0xFFFF) {
            vst1q_u16(p, vbslq_u16(isA, vdupq_n_u16(look(a)), vdupq_n_u16(look(b))));
            return;
        }
        for (int32_t i = 0; i < 8; ++i) p[i] = look(p[i]);
    };
    int32_t x = 0;
    for (; x + 16 <= w; x += 16) {
        const uint16x8_t e0 = vld1q_u16(row + x), e1 = vld1q_u16(row + x + 8);
        const uint16_t a = vgetq_lane_u16(e0, 0);
        const uint16x8_t va = vdupq_n_u16(a);
        if (vminvq_u16(vandq_u16(vceqq_u16(e0, va), vceqq_u16(e1, va))) == 0xFFFF) {
            const uint16x8_t out = vdupq_n_u16(look(a));
            vst1q_u16(row + x, out);
            vst1q_u16(row + x + 8, out);
            continue;
        }
        block(row + x, e0);
        block(row + x + 8, e1);
    }
    for (; x + 8 <= w; x += 8) block(row + x, vld1q_u16(row + x));
    for (; x < w; ++x) row[x] = look(row[x]);
}

}  // namespace

namespace qim {

qimLabelInfo labelForeground(qimMemMgr *memMgr, const ZImage *src, int32_t bg, ZImage *label, bool *outOfMemory) {
    if (outOfMemory) *outOfMemory = false;
    return runLabeling(src, bg, 0, label, Allocator{memMgr, false, outOfMemory}, false);
}

qimLabelInfo labelEveryPixel(const ZImage *src, int32_t bg, int32_t fg, ZImage *label, bool *outOfMemory) {
    if (outOfMemory) *outOfMemory = false;
    return runLabeling(src, bg, fg, label, Allocator{nullptr, true, outOfMemory}, true);
}

}  // namespace qim

qimLabelInfo qimConnectivityLabelingV1(qimMemMgr *memMgr, const ZImage *src, int32_t bg, ZImage *label) {
    return qim::labelForeground(memMgr, src, bg, label, nullptr);
}

qimLabelInfo qimConnectivityLabeling(const ZImage *src, int32_t bg, ZImage *label) {
    return qimConnectivityLabelingV1(nullptr, src, bg, label);
}

qimLabelInfo qimConnectivityLabelingFrondAndBack(const ZImage *src, int32_t bg, int32_t fg, ZImage *label) {
    return qim::labelEveryPixel(src, bg, fg, label, nullptr);
}

int32_t qimConnectivityFillV1(int32_t value, ZImage *label, qimLabelInfo *info, int32_t first, int32_t end) {
    if (!info || !label || info->numRegions <= 0 || !info->labelMap) return 0;
    const uint16_t v = static_cast<uint16_t>(value);
    // Bands on other threads store the same value here at the same time.
    __atomic_store_n(info->labelMap, v, __ATOMIC_RELAXED);
    if (!label->data[0] || label->w < 1) return 0;
    if (first < 0) first = 0;
    if (end > label->h) end = label->h;
    const uint16_t *map = info->labelMap;
    for (int32_t y = first; y < end; ++y)
        qim::forLabelPieces<true>(label->data[0] + static_cast<int64_t>(label->stride[0]) * y,
                                  static_cast<size_t>(label->w),
                                  [map, v](uint16_t *p, size_t, size_t n) { fillRow(p, static_cast<int32_t>(n), map, v); });
    return 0;
}

int32_t qimConnectivityFill(int32_t value, ZImage *label, qimLabelInfo *info) {
    if (!label) return QIM_ERR_PARAM;
    return qimConnectivityFillV1(value, label, info, 0, label->h);
}

int32_t qimFreeLabelInfoV1(qimMemMgr *memMgr, qimLabelInfo *info) {
    if (!info) return QIM_ERR_PARAM;
    if (info->labelMap) qimMemFree(memMgr, info->labelMap);
    if (info->regions) qimMemFree(memMgr, info->regions);
    info->labelMap = nullptr;
    info->regions = nullptr;
    info->numLabels = 0;
    info->numRegions = 0;
    return 0;
}

int32_t qimFreeLabelInfo(qimLabelInfo *info) { return qimFreeLabelInfoV1(nullptr, info); }
