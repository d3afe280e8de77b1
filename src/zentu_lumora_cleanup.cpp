// The matte clean-up of the blending decision: background islands (matte
// values up to 255 - lo) smaller than a share of the whole background become
// foreground.
//
// Only the islands' pixel sets and areas decide the result, not the region
// ids of a labelling, so the frame's form works on runs of background pixels:
// bands of rows find their runs and join them with the run above
// (8-connected), a short serial step joins the bands at their seams, and the
// bands then fill the runs of small islands. The labelling's own failure
// (more provisional labels than its table holds) is a count of the pixels
// that open a label, which the runs give exactly, so a matte the labelling
// refuses is left as it is here too. A band whose runs do not fit its scratch
// (noise far denser than any matte) sends the frame to the straightforward
// form: label image, label fill and erase through the boxes.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "perf/zentu_perf.h"
#include "qimBase/qim_simd.h"
#include "taskpool/task_pool.h"
#include "zentu/zentu_lumora.h"
#include "zentu_lumora_convertor.h"
#include "zentu_lumora_decision.h"
#include "zentu_lumora_log.h"

namespace lumora {

namespace {

constexpr int32_t kFillBandRows = 16;
constexpr int32_t kBlocksPerFlush = 255;  // 16-byte blocks an 8-bit counter lane takes
constexpr int32_t kLabelingMaxSide = QIM_MAX_DIM;

inline uint64_t nibbles(uint8x16_t m) { return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(m), 4)), 0); }

// Mask of the pixels whose inverse lies in [lo, hi]; returns their count.
int32_t buildHairMask(const ZImage *matte, ZImage *mask, uint8_t lo, uint8_t hi) {
    const uint8x16_t vlo = vdupq_n_u8(lo), vhi = vdupq_n_u8(hi), one = vdupq_n_u8(1);
    int64_t count = 0;
    for (int32_t y = 0; y < matte->h; ++y) {
        const uint8_t *src = matte->data[0] + static_cast<int64_t>(y) * matte->stride[0];
        uint8_t *dst = mask->data[0] + static_cast<int64_t>(y) * mask->stride[0];
        int32_t x = 0;
        while (x + 16 <= matte->w) {
            uint8x16_t acc = vdupq_n_u8(0);
            for (int32_t k = 0; k < kBlocksPerFlush && x + 16 <= matte->w; ++k, x += 16) {
                const uint8x16_t inv = vmvnq_u8(vld1q_u8(src + x));
                const uint8x16_t m = vandq_u8(vcgeq_u8(inv, vlo), vcleq_u8(inv, vhi));
                vst1q_u8(dst + x, m);
                acc = vaddq_u8(acc, vandq_u8(m, one));
            }
            count += vaddlvq_u8(acc);
        }
        for (; x < matte->w; ++x) {
            const uint8_t inv = static_cast<uint8_t>(255 - src[x]);
            const bool in = lo <= inv && inv <= hi;
            dst[x] = in ? 255 : 0;
            count += in;
        }
    }
    return static_cast<int32_t>(count);
}

// The straightforward form on allocated images: label the mask, resolve the
// labels on the pool, erase the small regions through their boxes.
int32_t labelAndErase(ZImage *matte, ZImage *mask, ZImage *label, TaskPool *pool, float ratio, int32_t maskCount) {
    qimLabelInfo info = qimConnectivityLabeling(mask, 0, label);
    // Released on every way out, also when a band job throws.
    struct InfoRelease {
        qimLabelInfo *info;
        ~InfoRelease() { qimFreeLabelInfo(info); }
    } infoRelease{&info};
    // A labelling that failed has no map; one that found nothing has one.
    int32_t result = info.labelMap ? 0 : -1;
    if (result == 0) {
        std::atomic<bool> fillFailed{false};
        ParallelRange range;
        range.start(pool, label->h, kFillBandRows, [&](const int32_t *start, const int32_t *count, const int32_t *) {
            if (fillLabelRows(label, info, *start, *count) != 0) fillFailed.store(true, std::memory_order_relaxed);
        });
        range.wait();
        if (fillFailed.load(std::memory_order_relaxed)) result = -1;
    }

    perfSectionReset("removeHair");
    if (result == 0) {
        const float bound = static_cast<float>(maskCount) * ratio;
        const int32_t pitch = label->w;
        const uint16_t *labels = reinterpret_cast<const uint16_t *>(label->data[0]);
        for (int32_t i = 0; i < info.numRegions; ++i) {
            const qimLabelRegion &reg = info.regions[i];
            if (!(bound > static_cast<float>(reg.area))) continue;
            const uint16_t id = static_cast<uint16_t>(reg.id);
            for (int32_t y = reg.minY; y <= reg.maxY; ++y) {
                const int64_t row = static_cast<int64_t>(y) * pitch;
                for (int32_t x = reg.minX; x <= reg.maxX; ++x)
                    if (labels[row + x] == id) matte->data[0][row + x] = 255;
            }
        }
    }
    return result;
}

struct SectionEnd {
    ~SectionEnd() { perfSectionEnd(); }
};

// ---------------------------------------------------------------------------
// The run form

// One run of background pixels [x0, x1] of a row. parent: band-local
// union-find (the smaller index is the root); area: pixels of the set while
// the run is a root; link: the node of the set's root across bands (-1 while
// the run is its own).
struct Run {
    uint16_t x0, x1;
    int32_t parent;
    int32_t area;
    int32_t link;
};
static_assert(sizeof(Run) == 16, "runs pack four to a 64-byte line");

// A node names a band's run across bands: band << kNodeShift | run index.
constexpr int32_t kNodeShift = 20;
constexpr int32_t kBandRows = 64;  // (32760 / 64) bands << 20 stays below 2^31
constexpr int32_t kNodeMask = (1 << kNodeShift) - 1;

struct RunBand {
    Run *runs = nullptr;
    int32_t cap = 0;
    int32_t count = 0;
    int32_t *rowStart = nullptr;  // rows + 1 entries: runs of band row r are [rowStart[r], rowStart[r + 1])
    int32_t y0 = 0, rows = 0;
    int64_t pixels = 0;
    int64_t opens = 0;  // labels the scan opens in rows 1.. of the band (and in image row 0)
    bool overflow = false;
};

// Background test of the matte's bytes: 255 - v in [lo, hi], that is v - base
// (wrapping) at most span. Shifted (base not 0) subtracts base first.
template <bool Shifted>
struct Background {
    uint8_t base, span;
    uint8x16_t vbase, vspan;
    Background(uint8_t b, uint8_t s) : base(b), span(s), vbase(vdupq_n_u8(b)), vspan(vdupq_n_u8(s)) {}
    uint8_t level(uint8_t v) const { return Shifted ? static_cast<uint8_t>(v - base) : v; }
    uint8x16_t level16(uint8x16_t v) const { return Shifted ? vsubq_u8(v, vbase) : v; }
    bool in(uint8_t v) const { return level(v) <= span; }
    uint8x16_t in16(uint8x16_t v) const { return vcleq_u8(level16(v), vspan); }
};

// Appends the background runs of one row; false when the band's scratch is
// full. The scan skips 64 pixels at a time while they all keep the state of
// the pixel before them (all at most span inside a run, all above it
// outside one).
template <bool Shifted>
bool rowRuns(const uint8_t *s, int32_t w, const Background<Shifted> &bg, RunBand &b) {
    Run *runs = b.runs;
    int32_t n = b.count;
    const int32_t cap = b.cap;
    bool inRun = false;
    int32_t start = 0;
    auto close = [&](int32_t end) {  // run [start, end)
        if (n == cap) return false;
        runs[n] = Run{static_cast<uint16_t>(start), static_cast<uint16_t>(end - 1), n, end - start, -1};
        ++n;
        b.pixels += end - start;
        return true;
    };
    // Edges inside a 16-byte block: lanes where the state differs from the
    // lane before (the first lane against the block before).
    auto edges16 = [&](int32_t x, uint8x16_t m, uint8x16_t before) {
        uint64_t e = nibbles(veorq_u8(m, vextq_u8(before, m, 15))) & 0x8888888888888888ull;
        while (e) {
            const int32_t p = x + (__builtin_ctzll(e) >> 2);
            e &= e - 1;
            if (!inRun) {
                start = p;
                inRun = true;
            } else {
                if (!close(p)) return false;
                inRun = false;
            }
        }
        return true;
    };
    int32_t x = 0;
    uint8x16_t prev = vdupq_n_u8(0);  // the state before the row: not background
    while (x + 64 <= w) {
        uint8x16x4_t v = vld1q_u8_x4(s + x);
        if (inRun) {
            while (vmaxvq_u8(vmaxq_u8(vmaxq_u8(bg.level16(v.val[0]), bg.level16(v.val[1])),
                                      vmaxq_u8(bg.level16(v.val[2]), bg.level16(v.val[3])))) <= bg.span) {
                x += 64;
                if (x + 64 > w) break;
                v = vld1q_u8_x4(s + x);
            }
            prev = vdupq_n_u8(0xFF);
        } else {
            while (vminvq_u8(vminq_u8(vminq_u8(bg.level16(v.val[0]), bg.level16(v.val[1])),
                                      vminq_u8(bg.level16(v.val[2]), bg.level16(v.val[3])))) > bg.span) {
                x += 64;
                if (x + 64 > w) break;
                v = vld1q_u8_x4(s + x);
            }
            prev = vdupq_n_u8(0);
        }
        if (x + 64 > w) break;
        const uint8x16_t m0 = bg.in16(v.val[0]), m1 = bg.in16(v.val[1]), m2 = bg.in16(v.val[2]),
                         m3 = bg.in16(v.val[3]);
        if (!edges16(x, m0, prev) || !edges16(x + 16, m1, m0) || !edges16(x + 32, m2, m1) ||
            !edges16(x + 48, m3, m2))
            return false;
        x += 64;
    }
    prev = inRun ? vdupq_n_u8(0xFF) : vdupq_n_u8(0);
    for (; x + 16 <= w; x += 16) {
        const uint8x16_t m = bg.in16(vld1q_u8(s + x));
        if (!edges16(x, m, prev)) return false;
        prev = m;
    }
    for (; x < w; ++x) {
        const bool in = bg.in(s[x]);
        if (in == inRun) continue;
        if (in) {
            start = x;
            inRun = true;
        } else {
            if (!close(x)) return false;
            inRun = false;
        }
    }
    if (inRun && !close(w)) return false;
    b.count = n;
    return true;
}

inline int32_t findRoot(Run *runs, int32_t i) {
    while (runs[i].parent != i) {
        runs[i].parent = runs[runs[i].parent].parent;  // halve the path
        i = runs[i].parent;
    }
    return i;
}

inline void unite(Run *runs, int32_t a, int32_t b) {
    a = findRoot(runs, a);
    b = findRoot(runs, b);
    if (a == b) return;
    if (b < a) std::swap(a, b);
    runs[b].parent = a;
    runs[a].area += runs[b].area;
}

// Walks the runs of a row against those of the row above: calls join(c, p)
// for every pair that touches (8-connected) and returns how many runs of the
// row open a label in the single-pass scan: a run opens one when its first
// pixel has no background neighbour above (in column 0: directly above; the
// scan takes column 0 before the rest of the row and looks only up there).
template <typename Join>
int64_t joinRows(const Run *up, int32_t nu, const Run *cur, int32_t nc, Join join) {
    int64_t opens = 0;
    int32_t j = 0;
    for (int32_t c = 0; c < nc; ++c) {
        const int32_t x0 = cur[c].x0, x1 = cur[c].x1;
        while (j < nu && up[j].x1 + 1 < x0) ++j;
        // up[j] is the first run above that reaches column x0 - 1.
        if (j < nu) {
            if (x0 == 0 ? up[j].x0 != 0 : up[j].x0 > x0 + 1) ++opens;
        } else {
            ++opens;
        }
        for (int32_t k = j; k < nu && up[k].x0 <= x1 + 1; ++k) join(c, k);
    }
    return opens;
}

class RunCleaner {
public:
    RunCleaner(ZImage *matte, uint8_t lo, uint8_t hi)
        : mMatte(matte), mBase(static_cast<uint8_t>(255 - hi)), mSpan(static_cast<uint8_t>(hi - lo)), mNone(lo > hi) {}

    // Scratch for the runs of every band inside buf (bytes, at least w x h).
    // False when the form does not apply (the labelling's own size limits,
    // or no memory for the band records).
    bool prepare(uint8_t *buf) {
        const int32_t w = mMatte->w, h = mMatte->h;
        if (w < 1 || h < 1 || w > kLabelingMaxSide || h > kLabelingMaxSide || !buf) return false;
        const int32_t nb = (h + kBandRows - 1) / kBandRows;
        try {
            mBands.resize(static_cast<size_t>(nb));
            mRowStarts.resize(static_cast<size_t>(h) + nb);
        } catch (const std::bad_alloc &) {
            return false;
        }
        for (int32_t k = 0; k < nb; ++k) {
            RunBand &b = mBands[static_cast<size_t>(k)];
            b.y0 = k * kBandRows;
            b.rows = std::min(kBandRows, h - b.y0);
            b.rowStart = mRowStarts.data() + b.y0 + k;
            // The band's own rows of the buffer, aligned for the records.
            uint8_t *p = buf + static_cast<int64_t>(b.y0) * w;
            uint8_t *end = p + static_cast<int64_t>(b.rows) * w;
            const uintptr_t a = (reinterpret_cast<uintptr_t>(p) + 15) & ~static_cast<uintptr_t>(15);
            p = reinterpret_cast<uint8_t *>(a);
            b.runs = reinterpret_cast<Run *>(p);
            b.cap = end > p ? static_cast<int32_t>(std::min<int64_t>((end - p) / sizeof(Run), kNodeMask)) : 0;
        }
        return true;
    }

    // Runs and band-local sets of every band, on the pool. False when a band
    // ran out of scratch.
    bool scan(TaskPool *pool) {
        std::atomic<bool> overflow{false};
        ParallelRange range;
        range.start(pool, static_cast<int32_t>(mBands.size()), 1, [&](const int32_t *start, const int32_t *, const int32_t *) {
            if (!scanBand(mBands[static_cast<size_t>(*start)])) overflow.store(true, std::memory_order_relaxed);
        });
        range.wait();
        return !overflow.load(std::memory_order_relaxed);
    }

    int64_t pixels() const {
        int64_t n = 0;
        for (const RunBand &b : mBands) n += b.pixels;
        return n;
    }

    // Joins the bands at their seams. False when the single-pass labelling
    // would have run out of provisional labels.
    bool joinBands() {
        const int32_t w = mMatte->w, h = mMatte->h;
        int64_t opens = 0;
        for (size_t k = 0; k < mBands.size(); ++k) {
            opens += mBands[k].opens;
            if (k == 0) continue;
            RunBand &up = mBands[k - 1], &cur = mBands[k];
            const Run *pu = up.runs + up.rowStart[up.rows - 1];
            const int32_t nu = up.rowStart[up.rows] - up.rowStart[up.rows - 1];
            const int32_t nc = cur.rowStart[1];
            const int32_t bu = static_cast<int32_t>(k - 1) << kNodeShift, bc = static_cast<int32_t>(k) << kNodeShift;
            opens += joinRows(pu, nu, cur.runs, nc, [&](int32_t c, int32_t p) {
                uniteNodes(bc | cur.runs[c].parent, bu | pu[p].parent);
            });
        }
        // The scan's table: cap records, at most cap - w labels in use after
        // any row below the first, fewer than cap - 1 in all.
        const int64_t pixelsAll = static_cast<int64_t>(w) * h;
        const int64_t cap = pixelsAll < 65535 * 8 ? pixelsAll / 8 : 65535;
        if (h >= 2 && 1 + opens > cap - w) return false;
        if (opens >= cap - 1) return false;
        // Every run of a seam row names its set's root directly.
        for (size_t k = 0; k < mBands.size(); ++k) {
            RunBand &b = mBands[k];
            for (int32_t r : {0, b.rows - 1}) {
                for (int32_t i = b.rowStart[r]; i < b.rowStart[r + 1]; ++i) {
                    Run &root = b.runs[b.runs[i].parent];
                    if (root.link >= 0) root.link = findNode(root.link);
                }
            }
        }
        return true;
    }

    // Fills the runs of the sets below the area bound with 255, on the pool.
    // Rows are addressed with the width as pitch, as the label image's.
    void erase(TaskPool *pool, float bound) {
        ParallelRange range;
        range.start(pool, static_cast<int32_t>(mBands.size()), 1, [&](const int32_t *start, const int32_t *, const int32_t *) {
            eraseBand(mBands[static_cast<size_t>(*start)], bound);
        });
        range.wait();
    }

private:
    Run &node(int32_t n) { return mBands[static_cast<size_t>(n >> kNodeShift)].runs[n & kNodeMask]; }
    int32_t findNode(int32_t n) {
        while (node(n).link >= 0) n = node(n).link;
        return n;
    }
    void uniteNodes(int32_t a, int32_t b) {
        a = findNode(a);
        b = findNode(b);
        if (a == b) return;
        if (b < a) std::swap(a, b);
        node(b).link = a;
        node(a).area += node(b).area;
    }

    bool scanBand(RunBand &b) {
        const int32_t w = mMatte->w;
        const int64_t stride = mMatte->stride[0];
        for (int32_t r = 0; r < b.rows; ++r) {
            const int32_t y = b.y0 + r;
            const int32_t first = b.count;
            b.rowStart[r] = first;
            const uint8_t *row = mMatte->data[0] + stride * y;
            const bool fits = mNone || (mBase == 0 ? rowRuns(row, w, Background<false>(0, mSpan), b)
                                                   : rowRuns(row, w, Background<true>(mBase, mSpan), b));
            if (!fits) {
                b.overflow = true;
                return false;
            }
            if (y == 0) {
                b.opens += b.count - first;  // row 0: every run opens
            } else if (r > 0) {
                Run *runs = b.runs;
                const int32_t up = b.rowStart[r - 1];
                b.opens += joinRows(runs + up, first - up, runs + first, b.count - first,
                                    [&](int32_t c, int32_t p) { unite(runs, first + c, up + p); });
            }
        }
        b.rowStart[b.rows] = b.count;
        // Parents are smaller than their runs: one pass in order flattens.
        for (int32_t i = 0; i < b.count; ++i) b.runs[i].parent = b.runs[b.runs[i].parent].parent;
        return true;
    }

    void eraseBand(const RunBand &b, float bound) {
        const int32_t w = mMatte->w;
        for (int32_t r = 0; r < b.rows; ++r) {
            uint8_t *row = mMatte->data[0] + static_cast<int64_t>(b.y0 + r) * w;
            for (int32_t i = b.rowStart[r]; i < b.rowStart[r + 1]; ++i) {
                const Run &run = b.runs[i];
                const Run &root = b.runs[run.parent];
                const int32_t area = root.link >= 0 ? node(root.link).area : root.area;
                if (bound > static_cast<float>(area)) memset(row + run.x0, 255, static_cast<size_t>(run.x1 - run.x0 + 1));
            }
        }
    }

    ZImage *mMatte;
    uint8_t mBase, mSpan;  // background: 255 - v in [lo, hi], v - base (wrapping) at most span
    bool mNone;            // lo > hi: no background at all
    std::vector<RunBand> mBands;
    std::vector<int32_t> mRowStarts;
};

}  // namespace

namespace {

// Both forms: withRuns takes the run form where it applies, else the
// labelling.
int32_t cleanUp(ZImage *matte, int32_t lo, int32_t hi, TaskPool *pool, void *memPool, float ratio, bool withRuns) {
    perfSectionBegin("labelHair");
    SectionEnd sectionEnd;

    ScopedImage maskImage(memPool), labelImage(memPool);
    maskImage.alloc(matte->w, matte->h, QIM_FMT_GRAY, "removeSmallAreaHair_1194");
    ZImage *binaryMask = maskImage.get();
    LUMORA_CHECK_RET(binaryMask != nullptr, LUMORA_ERR_NOMEM, kModConvertor, kFileConvertor, 1195,
                     "removeSmallAreaHair");
    const uint8_t lo8 = static_cast<uint8_t>(lo), hi8 = static_cast<uint8_t>(hi);
    // The runs live in the mask's buffer, which the run form never needs as
    // a mask.
    RunCleaner runs(matte, lo8, hi8);
    const bool fast = withRuns && runs.prepare(binaryMask->data[0]) && runs.scan(pool);
    const int32_t maskCount = fast ? static_cast<int32_t>(runs.pixels()) : buildHairMask(matte, binaryMask, lo8, hi8);
    if (maskCount == 0) return 0;  // nothing to clean
    if (!labelImage.alloc(matte->w, matte->h, QIM_FMT_U16, "removeSmallAreaHair_1230")) return LUMORA_ERR_NOMEM;
    int32_t result = 0;
    if (fast) {
        const bool labelled = runs.joinBands();
        perfSectionReset("removeHair");
        if (labelled) runs.erase(pool, static_cast<float>(maskCount) * ratio);
        else result = -1;  // the labelling would have failed: the matte stays
    } else {
        result = labelAndErase(matte, binaryMask, labelImage.get(), pool, ratio, maskCount);
    }
    return result;
}

}  // namespace

int32_t removeSmallAreaHair(ZImage *matte, int32_t lo, int32_t hi, TaskPool *pool, void *memPool, float ratio) {
    return cleanUp(matte, lo, hi, pool, memPool, ratio, true);
}

int32_t removeSmallAreaHairPlain(ZImage *matte, int32_t lo, int32_t hi, TaskPool *pool, void *memPool, float ratio) {
    return cleanUp(matte, lo, hi, pool, memPool, ratio, false);
}

}  // namespace lumora
