// Single-pass labelling: regions against a flood fill numbered in scan order,
// provisional labels against a plain pixel-by-pixel form of the scan, the
// table's cap rules, the map, the fill and the release.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <random>
#include <thread>
#include <vector>

#include "qimBase/qim_heap_hooks.h"
#include "support/byte_labels.h"
#include "zentu/qim_labeling.h"

namespace {

// An 8-bit plane with padded rows, and a 16-bit label plane that may be
// larger than the source.
struct Plane8 {
    int w, h, stride;
    std::vector<uint8_t> buf;
    Plane8(int w_, int h_, int pad = 3) : w(w_), h(h_), stride(w_ + pad), buf(size_t(stride) * h_ + 1, 0xEE) {}
    uint8_t &at(int x, int y) { return buf[size_t(y) * stride + x]; }
    uint8_t at(int x, int y) const { return buf[size_t(y) * stride + x]; }
    ZImage img() {
        ZImage z{};
        z.fmt = QIM_FMT_GRAY;
        z.w = w;
        z.h = h;
        z.data[0] = buf.data();
        z.stride[0] = stride;
        return z;
    }
};

struct Plane16 {
    int w, h, stride;  // stride in samples
    std::vector<uint16_t> buf;
    Plane16(int w_, int h_, int pad = 5) : w(w_), h(h_), stride(w_ + pad), buf(size_t(stride) * h_, 0xBEEF) {}
    uint16_t &at(int x, int y) { return buf[size_t(y) * stride + x]; }
    ZImage img() {
        ZImage z{};
        z.fmt = QIM_FMT_U16;
        z.w = w;
        z.h = h;
        z.data[0] = reinterpret_cast<uint8_t *>(buf.data());
        z.stride[0] = stride * 2;
        return z;
    }
};

struct Region {
    int id, minX, minY, maxX, maxY, area;
};

// Regions of non-bg pixels (8-connected) by flood fill, numbered by the
// first pixel met in the scan order row 0, column 0, then rows 1.. from
// column 1. ids holds the id of every pixel (0 for background).
struct Flood {
    std::vector<int> ids;
    std::vector<Region> regions;
};

Flood floodFill(const Plane8 &m, int bg) {
    const int w = m.w, h = m.h;
    Flood f;
    f.ids.assign(size_t(w) * h, 0);
    auto visit = [&](int sx, int sy) {
        if (m.at(sx, sy) == bg || f.ids[size_t(sy) * w + sx]) return;
        const int id = int(f.regions.size()) + 1;
        Region r{id, sx, sy, sx, sy, 0};
        std::deque<std::pair<int, int>> q{{sx, sy}};
        f.ids[size_t(sy) * w + sx] = id;
        while (!q.empty()) {
            auto [x, y] = q.front();
            q.pop_front();
            ++r.area;
            r.minX = std::min(r.minX, x);
            r.maxX = std::max(r.maxX, x);
            r.minY = std::min(r.minY, y);
            r.maxY = std::max(r.maxY, y);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h || m.at(nx, ny) == bg) continue;
                    int &slot = f.ids[size_t(ny) * w + nx];
                    if (!slot) {
                        slot = id;
                        q.push_back({nx, ny});
                    }
                }
        }
        f.regions.push_back(r);
    };
    for (int x = 0; x < w; ++x) visit(x, 0);
    for (int y = 1; y < h; ++y) visit(0, y);
    for (int y = 1; y < h; ++y)
        for (int x = 1; x < w; ++x) visit(x, y);
    return f;
}

// The scan written pixel by pixel, position by position, without batching
// or skipping: the exact provisional labels, the table and its failures.
struct Literal {
    bool all;  // the foreground-and-background labelling
    int bg, fg;
    const Plane8 &s;
    int w, h, cap, next = 1;
    bool failed = false;
    std::vector<qimLabelRegion> rec;
    std::vector<int> lab;  // provisional label of every pixel

    Literal(const Plane8 &src, bool all_, int bg_, int fg_) : all(all_), bg(bg_), fg(fg_), s(src), w(src.w), h(src.h) {
        const long long px = (long long)w * h;
        const int div = all ? 32 : 8;
        cap = px < 65535LL * div ? int(px / div) : 65535;
        rec.resize(size_t(std::max(cap, 1)));
        lab.assign(size_t(w) * h, all ? bg * 257 : 0);
    }
    int v(int x, int y) const { return s.at(x, y); }
    int &L(int x, int y) { return lab[size_t(y) * w + x]; }
    // Does neighbour (nx, ny) join pixel (x, y)?
    bool same(int x, int y, int nx, int ny) const { return all ? v(nx, ny) == v(x, y) : v(nx, ny) != bg; }
    bool sameClass(int x, int y, int nx, int ny) const {
        return all ? (v(nx, ny) == bg) == (v(x, y) == bg) : v(nx, ny) != bg;
    }
    bool labelled(int x, int y) const { return all || v(x, y) != bg; }

    void extend(int l, int x, int y) {
        auto &r = rec[l];
        r.minX = std::min(r.minX, x);
        r.maxX = std::max(r.maxX, x);
        r.minY = std::min(r.minY, y);
        r.maxY = std::max(r.maxY, y);
        r.area++;
    }
    bool open(int x, int y, int isFg, int nbr) {
        const int n = next;
        if (n + 1 >= cap) return failed = true, false;
        rec[n] = {n, x, y, x, y, 1, all ? isFg : 0, all ? nbr : 0};
        L(x, y) = n;
        next = n + 1;
        return true;
    }
    void join(int x, int y, int nx, int ny) {
        const int l = rec[L(nx, ny)].id;
        L(x, y) = l;
        extend(l, x, y);
    }
    int root(int k) const {
        while (rec[k].id < k) k = rec[k].id;
        return k;
    }
    int unite(int a, int b) {
        const int ra = root(a), rb = root(b), r = std::min(ra, rb);
        for (int k = b;;) {
            int up = rec[k].id;
            rec[k].id = r;
            if (k == rb) break;
            k = up;
        }
        for (int k = a;;) {
            int up = rec[k].id;
            rec[k].id = r;
            if (k == ra) break;
            k = up;
        }
        auto &R = rec[r];
        const auto &A = rec[ra], &B = rec[rb];
        R.minX = std::min(A.minX, B.minX);
        R.minY = std::min(A.minY, B.minY);
        R.maxX = std::max(A.maxX, B.maxX);
        R.maxY = std::max(A.maxY, B.maxY);
        return r;
    }
    void uniteAt(int x, int y, int a, int b) {
        const int r = unite(a, b);
        L(x, y) = r;
        extend(r, x, y);
    }
    bool interior(int x, int y) {
        if (!labelled(x, y)) return true;
        const bool u = same(x, y, x, y - 1), ur = same(x, y, x + 1, y - 1), ul = same(x, y, x - 1, y - 1),
                   l = same(x, y, x - 1, y);
        if (u) return join(x, y, x, y - 1), true;
        if (!ur && ul) return join(x, y, x - 1, y - 1), true;
        if (!ur && l) return join(x, y, x - 1, y), true;
        if (!ur) return open(x, y, all ? v(x, y) != bg : 0, all ? L(x - 1, y) : 0);
        if (ul) return uniteAt(x, y, L(x + 1, y - 1), L(x - 1, y - 1)), true;
        if (l) return uniteAt(x, y, L(x + 1, y - 1), L(x - 1, y)), true;
        return join(x, y, x + 1, y - 1), true;
    }
    bool blockFg(int p, int y) const {  // 8 pixels foreground in rows y and y-1
        for (int i = 0; i < 8; ++i)
            if (v(p + i, y) == bg || v(p + i, y - 1) == bg) return false;
        return true;
    }
    bool blockZero(int p, int y) const {
        for (int i = 0; i < 8; ++i)
            if (v(p + i, y) != 0 || v(p + i, y - 1) != 0) return false;
        return true;
    }
    bool blockBg(int p, int y) const {
        for (int i = 0; i < 8; ++i)
            if (v(p + i, y) != bg) return false;
        return true;
    }
    void writeBlock(int p, int y, int l) {
        for (int i = 0; i < 8; ++i) L(p + i, y) = l;
    }

    bool run() {
        for (int x = 0; x < w; ++x) {
            if (!labelled(x, 0)) continue;
            if (x > 0 && same(x, 0, x - 1, 0))
                join(x, 0, x - 1, 0);
            else if (!open(x, 0, v(x, 0) == fg, x ? L(x - 1, 0) : -1))
                return false;
        }
        for (int y = 1; y < h; ++y) {
            if (!labelled(0, y)) continue;
            if (same(0, y, 0, y - 1))
                join(0, y, 0, y - 1);
            else if (!open(0, y, v(0, y) == fg, L(0, y - 1)))
                return false;
        }
        for (int y = 1; y < h; ++y) {
            if (w >= 2 && labelled(0, y) && !same(0, y, 0, y - 1) && same(0, y, 1, y - 1))
                unite(L(0, y), L(1, y - 1));
            int p = 1;
            while (p < w - 1) {
                if (w >= 10 && p < w - 8) {
                    if (all) {
                        if (blockZero(p, y)) {
                            const int l = rec[L(p, y - 1)].id;
                            writeBlock(p, y, l);
                            rec[l].maxY = std::max(rec[l].maxY, y);
                            rec[l].area += 8;
                            p += 8;
                            continue;
                        }
                    } else if (blockBg(p, y)) {
                        p += 8;
                        continue;
                    } else if (v(p, y) != bg && blockFg(p, y)) {
                        int k = 1;
                        for (int q = p + 8; q < w - 8 && blockFg(q, y); q += 8) ++k;
                        if (k >= 2) {
                            const int first = rec[L(p, y - 1)].id;
                            for (int b = 0; b < k - 1; ++b) writeBlock(p + 8 * b, y, rec[L(p + 8 * b, y - 1)].id);
                            rec[first].maxY = std::max(rec[first].maxY, y);
                            rec[first].area += 8 * (k - 1);
                            p += 8 * (k - 1);
                        }
                    }
                }
                if (!interior(p, y)) return false;
                ++p;
            }
            if (w >= 2 && labelled(w - 1, y)) {
                const int x = w - 1;
                if (sameClass(x, y, x, y - 1))
                    join(x, y, x, y - 1);
                else if (sameClass(x, y, x - 1, y - 1))
                    join(x, y, x - 1, y - 1);
                else if (sameClass(x, y, x - 1, y))
                    join(x, y, x - 1, y);
                else if (!open(x, y, v(x, y) == fg, L(x - 1, y)))
                    return false;
            }
            if (next > cap - w) return failed = true, false;
        }
        return true;
    }

    // Flattening and numbering; returns map and regions.
    void finish(std::vector<int> &map, std::vector<qimLabelRegion> &regions) {
        for (int k = 1; k < next; ++k) rec[k].id = root(k);
        map.assign(size_t(next), 0);
        std::vector<int> roots;
        for (int k = 1; k < next; ++k) {
            if (rec[k].id == k) {
                roots.push_back(k);
                rec[k].id = int(roots.size());
                map[k] = rec[k].id;
            } else {
                auto &R = rec[rec[k].id];
                map[k] = R.id;
                R.minX = std::min(R.minX, rec[k].minX);
                R.minY = std::min(R.minY, rec[k].minY);
                R.maxX = std::max(R.maxX, rec[k].maxX);
                R.maxY = std::max(R.maxY, rec[k].maxY);
                R.area += rec[k].area;
                rec[k].area = 0;
            }
        }
        regions.clear();
        for (int k : roots) regions.push_back(rec[k]);
    }
};

bool isEmpty(const qimLabelInfo &i) {
    return i.regions == nullptr && i.numRegions == 0 && i.labelMap == nullptr && i.numLabels == 0;
}

// Random masks: noise; blobs and bars over noise; or bands of noise and
// of nearly solid rows, where the rows below a noisy band hold provisional
// labels of many depths of the union-find table under long runs.
void randomMask(Plane8 &m, std::mt19937 &rng, int densityPct, int bg, int fg) {
    std::uniform_int_distribution<int> pct(0, 99);
    const int kind = pct(rng) % 3;
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) m.at(x, y) = pct(rng) < densityPct ? fg : bg;
    if (kind == 0) return;
    if (kind == 1) {
        const int n = 1 + m.w * m.h / 400;
        for (int i = 0; i < n; ++i) {
            const int x0 = rng() % m.w, y0 = rng() % m.h;
            const int x1 = std::min(m.w, x0 + 1 + int(rng() % 40)), y1 = std::min(m.h, y0 + 1 + int(rng() % 12));
            const int val = pct(rng) < densityPct ? fg : bg;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    if (pct(rng) < 97) m.at(x, y) = val;
        }
        return;
    }
    for (int y = 0; y < m.h; ++y)
        if ((y / 6) % 2)
            for (int x = 0; x < m.w; ++x) m.at(x, y) = pct(rng) < 98 ? fg : bg;
}

// Checks a qimConnectivityLabelingV1 result against both references.
void checkForeground(Plane8 &m, int bg, int labelPadW, int labelPadH, const char *what) {
    SCOPED_TRACE(what);
    Plane16 lbl(m.w + labelPadW, m.h + labelPadH);
    ZImage src = m.img(), li = lbl.img();
    qimLabelInfo info = qimConnectivityLabeling(&src, bg, &li);

    Literal lit(m, false, bg, 0);
    if (!lit.run()) {
        EXPECT_TRUE(isEmpty(info)) << "labelling should fail";
        qimFreeLabelInfo(&info);
        return;
    }
    std::vector<int> map;
    std::vector<qimLabelRegion> litRegions;
    lit.finish(map, litRegions);
    ASSERT_FALSE(isEmpty(info));
    ASSERT_EQ(info.numLabels, lit.next);

    // Provisional labels exactly as the pixel-by-pixel scan writes them, the
    // label image's margin cleared.
    for (int y = 0; y < lbl.h; ++y)
        for (int x = 0; x < lbl.w; ++x) {
            const int want = (x < m.w && y < m.h) ? lit.L(x, y) : 0;
            ASSERT_EQ(lbl.at(x, y), want) << "provisional label at " << x << "," << y;
        }
    for (int k = 1; k < info.numLabels; ++k) ASSERT_EQ(info.labelMap[k], map[k]) << "map entry " << k;

    Flood f = floodFill(m, bg);
    ASSERT_EQ(info.numRegions, int(f.regions.size()));
    if (f.regions.empty()) {
        EXPECT_EQ(info.regions, nullptr);
    }
    for (int i = 0; i < info.numRegions; ++i) {
        const qimLabelRegion &r = info.regions[i];
        const Region &e = f.regions[i];
        ASSERT_EQ(r.id, e.id);
        EXPECT_EQ(r.minX, e.minX) << "region " << e.id;
        EXPECT_EQ(r.minY, e.minY) << "region " << e.id;
        EXPECT_EQ(r.maxX, e.maxX) << "region " << e.id;
        EXPECT_EQ(r.maxY, e.maxY) << "region " << e.id;
        EXPECT_EQ(r.area, e.area) << "region " << e.id;
    }

    EXPECT_EQ(qimConnectivityFill(9, &li, &info), 0);
    for (int y = 0; y < lbl.h; ++y)
        for (int x = 0; x < lbl.w; ++x) {
            const int want = (x < m.w && y < m.h && f.ids[size_t(y) * m.w + x]) ? f.ids[size_t(y) * m.w + x] : 9;
            ASSERT_EQ(lbl.at(x, y), want) << "filled label at " << x << "," << y;
        }
    EXPECT_EQ(qimFreeLabelInfo(&info), 0);
    EXPECT_TRUE(isEmpty(info));
}

TEST(Labeling, RandomMasksMatchFloodFillAndPixelByPixelScan) {
    // Widths around the block length and the run threshold (10), heights
    // around the cap rules (w x h / 8, cap - w after each row).
    const int sizes[][2] = {{1, 40},  {2, 30},  {3, 17},  {9, 20},  {10, 17}, {11, 24}, {16, 16}, {17, 9},
                            {18, 33}, {24, 24}, {25, 31}, {31, 23}, {32, 24}, {33, 40}, {40, 40}, {64, 64},
                            {100, 9}, {100, 8}, {129, 20}, {257, 31}, {300, 120}, {333, 97}};
    const int densities[] = {5, 25, 50, 75, 95};
    std::mt19937 rng(1234);
    int ok = 0, failed = 0;
    for (auto &sz : sizes)
        for (int d : densities)
            for (int rep = 0; rep < 3; ++rep) {
                Plane8 m(sz[0], sz[1], rep);
                const int bg = rep == 2 ? 77 : 0;
                randomMask(m, rng, d, bg, rep == 1 ? 1 : 255);
                char what[96];
                snprintf(what, sizeof what, "%dx%d density %d rep %d", sz[0], sz[1], d, rep);
                checkForeground(m, bg, rep, rep == 0 ? 0 : 2, what);
                Literal lit(m, false, bg, 0);
                (lit.run() ? ok : failed)++;
                if (HasFatalFailure()) return;
            }
    // Both outcomes of the cap rules were exercised.
    EXPECT_GT(ok, 100);
    EXPECT_GT(failed, 20);
}

TEST(Labeling, LargeImagesUseTheFullTable) {
    // 1024 x 600 has cap 65535; long runs in both rows take the block path.
    std::mt19937 rng(99);
    Plane8 m(1024, 600, 0);
    randomMask(m, rng, 60, 0, 200);
    for (int y = 100; y < 500; ++y)  // a large disc with a ragged edge
        for (int x = 200; x < 800; ++x)
            if ((x - 500) * (x - 500) + (y - 300) * (y - 300) * 2 < 200 * 200 + int(rng() % 2000)) m.at(x, y) = 200;
    checkForeground(m, 0, 0, 0, "1024x600");
}

TEST(Labeling, NoiseThatFillsTheTableGivesTheEmptyResult) {
    // Isolated pixels on a checkerboard of 2 x 2 cells: 1/8 of the pixels
    // open labels, which exceeds cap - w well before the last row.
    Plane8 m(1024, 600, 0);
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) m.at(x, y) = (x % 2 == 0 && y % 2 == 0) ? 255 : 0;
    Plane16 lbl(m.w, m.h);
    ZImage src = m.img(), li = lbl.img();
    qimLabelInfo info = qimConnectivityLabeling(&src, 0, &li);
    EXPECT_TRUE(isEmpty(info));  // nothing is left allocated (checked by the leak checker)
    EXPECT_EQ(qimFreeLabelInfo(&info), 0);
}

TEST(Labeling, SmallAndThinImages) {
    struct Case {
        int w, h;
        bool anyFg, succeeds;
    } cases[] = {
        {4, 5, true, false},    // 20 pixels: cap 2, the first label fails
        {4, 5, false, false},   // the check after row 1 fails too (cap - w < 0)
        {23, 1, true, false},   // single row: only the label counts
        {23, 1, false, true},
        {100, 8, false, false}, // cap 100, cap - w = 0 after row 1
        {100, 9, false, true},  // cap 112
        {1, 1, false, false},   // cap 0: no table
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        Plane8 m(c.w, c.h);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) m.at(x, y) = 0;
        if (c.anyFg) m.at(c.w - 1, c.h - 1) = 1;
        Plane16 lbl(c.w, c.h);
        ZImage src = m.img(), li = lbl.img();
        qimLabelInfo info = qimConnectivityLabeling(&src, 0, &li);
        if (!c.succeeds) {
            EXPECT_TRUE(isEmpty(info));
            continue;
        }
        EXPECT_EQ(info.numRegions, 0);
        EXPECT_EQ(info.regions, nullptr);
        EXPECT_EQ(info.numLabels, 1);
        ASSERT_NE(info.labelMap, nullptr);
        EXPECT_EQ(info.labelMap[0], 0);
        // No region: the fill writes nothing, not even map entry 0.
        info.labelMap[0] = 77;
        lbl.at(0, 0) = 5;
        EXPECT_EQ(qimConnectivityFillV1(3, &li, &info, 0, c.h), 0);
        EXPECT_EQ(info.labelMap[0], 77);
        EXPECT_EQ(lbl.at(0, 0), 5);
        qimFreeLabelInfo(&info);
    }
}

// Labels a 64 x 64 image holding the given foreground pixels.
struct Labelled {
    Plane8 m{64, 64};
    Plane16 lbl{64, 64};
    qimLabelInfo info{};
    explicit Labelled(std::initializer_list<std::pair<int, int>> fg) {
        std::fill(m.buf.begin(), m.buf.end(), 0);
        for (auto [x, y] : fg) m.at(x, y) = 255;
        ZImage src = m.img(), li = lbl.img();
        info = qimConnectivityLabeling(&src, 0, &li);
    }
    ~Labelled() { qimFreeLabelInfo(&info); }
};

TEST(Labeling, RegionsOfTheEdgeColumns) {
    {
        // (background, foreground) over (foreground, foreground) at the left edge.
        Labelled l({{1, 0}, {0, 1}, {1, 1}});
        ASSERT_EQ(l.info.numRegions, 1);
        const qimLabelRegion &r = l.info.regions[0];
        EXPECT_EQ(r.id, 1);
        EXPECT_EQ(r.area, 3);
        EXPECT_EQ(r.minX, 0);
        EXPECT_EQ(r.maxX, 1);
        EXPECT_EQ(r.minY, 0);
        EXPECT_EQ(r.maxY, 1);
    }
    {
        // A line down column 0; then joined from column 1 of a lower row.
        Labelled l({});
        for (int y = 0; y < 64; ++y) l.m.at(0, y) = 255;
        l.m.at(1, 40) = 255;
        qimFreeLabelInfo(&l.info);
        ZImage src = l.m.img(), li = l.lbl.img();
        l.info = qimConnectivityLabeling(&src, 0, &li);
        ASSERT_EQ(l.info.numRegions, 1);
        const qimLabelRegion &r = l.info.regions[0];
        EXPECT_EQ(r.area, 65);
        EXPECT_EQ(r.minX, 0);
        EXPECT_EQ(r.maxX, 1);
        EXPECT_EQ(r.minY, 0);
        EXPECT_EQ(r.maxY, 63);
    }
    {
        // Column 0 is scanned before the rest of its rows.
        Labelled l({{3, 2}, {0, 5}});
        ASSERT_EQ(l.info.numRegions, 2);
        EXPECT_EQ(l.info.regions[0].minX, 0);
        EXPECT_EQ(l.info.regions[0].minY, 5);
        EXPECT_EQ(l.info.regions[1].minX, 3);
    }
}

TEST(Labeling, OnePixelWideImage) {
    // 1 x 200: cap 25, so 20 runs of 5 fit (next 21 <= cap - w).
    Plane8 m(1, 200);
    for (int y = 0; y < 200; ++y) m.at(0, y) = (y / 5) % 2 ? 9 : 0;
    Plane16 lbl(1, 200);
    ZImage src = m.img(), li = lbl.img();
    qimLabelInfo info = qimConnectivityLabeling(&src, 0, &li);
    ASSERT_EQ(info.numRegions, 20);
    EXPECT_EQ(info.numLabels, 21);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(info.regions[i].minY, 5 + 10 * i);
        EXPECT_EQ(info.regions[i].maxY, 9 + 10 * i);
        EXPECT_EQ(info.regions[i].area, 5);
    }
    qimFreeLabelInfo(&info);
}

TEST(Labeling, UnusableImagesGiveTheEmptyResult) {
    Plane8 m(64, 64);
    std::fill(m.buf.begin(), m.buf.end(), 1);
    Plane16 lbl(64, 64);
    struct Case {
        const char *what;
        void (*spoil)(ZImage &src, ZImage &label);
    } cases[] = {
        {"fine", [](ZImage &, ZImage &) {}},
        {"label narrower", [](ZImage &, ZImage &l) { l.w = 63; }},
        {"label lower", [](ZImage &, ZImage &l) { l.h = 63; }},
        {"no source plane", [](ZImage &s, ZImage &) { s.data[0] = nullptr; }},
        {"no label plane", [](ZImage &, ZImage &l) { l.data[0] = nullptr; }},
        {"short source stride", [](ZImage &s, ZImage &) { s.stride[0] = 63; }},
        {"short label stride", [](ZImage &, ZImage &l) { l.stride[0] = 2 * 64 - 1; }},
        {"zero width", [](ZImage &s, ZImage &) { s.w = 0; }},
        {"too high", [](ZImage &s, ZImage &) { s.h = 32761; }},
        {"label too wide", [](ZImage &, ZImage &l) { l.w = 32761; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ZImage src = m.img(), li = lbl.img();
        c.spoil(src, li);
        qimLabelInfo a = qimConnectivityLabeling(&src, 0, &li);
        qimLabelInfo b = qimConnectivityLabelingFrondAndBack(&src, 0, 255, &li);
        const bool fine = std::string(c.what) == "fine";
        EXPECT_EQ(isEmpty(a), !fine);
        EXPECT_EQ(isEmpty(b), !fine);
        qimFreeLabelInfo(&a);
        qimFreeLabelInfo(&b);
    }
    ZImage src = m.img(), li = lbl.img();
    for (int bad : {-1, 256}) {
        EXPECT_TRUE(isEmpty(qimConnectivityLabeling(&src, bad, &li)));
        EXPECT_TRUE(isEmpty(qimConnectivityLabelingFrondAndBack(&src, bad, 255, &li)));
        EXPECT_TRUE(isEmpty(qimConnectivityLabelingFrondAndBack(&src, 0, bad, &li)));
    }
    EXPECT_TRUE(isEmpty(qimConnectivityLabeling(nullptr, 0, &li)));
    EXPECT_TRUE(isEmpty(qimConnectivityLabeling(&src, 0, nullptr)));
    EXPECT_TRUE(isEmpty(qimConnectivityLabelingFrondAndBack(nullptr, 0, 255, &li)));
    EXPECT_TRUE(isEmpty(qimConnectivityLabelingFrondAndBack(&src, 0, 255, nullptr)));
}

TEST(Labeling, FillAndReleaseArguments) {
    EXPECT_EQ(qimConnectivityFill(0, nullptr, nullptr), QIM_ERR_PARAM);
    EXPECT_EQ(qimFreeLabelInfo(nullptr), QIM_ERR_PARAM);
    EXPECT_EQ(qimFreeLabelInfoV1(nullptr, nullptr), QIM_ERR_PARAM);
    Labelled l({{5, 5}, {6, 6}, {20, 20}});
    ASSERT_EQ(l.info.numRegions, 2);
    // Bands are kept to the image.
    EXPECT_EQ(qimConnectivityFillV1(0, nullptr, &l.info, 0, 64), 0);
    ZImage li = l.lbl.img();
    EXPECT_EQ(qimConnectivityFillV1(0, &li, &l.info, -5, 1000), 0);
    EXPECT_EQ(l.lbl.at(6, 6), 1);
    EXPECT_EQ(l.lbl.at(20, 20), 2);
    EXPECT_EQ(l.info.labelMap[0], 0);
    EXPECT_EQ(qimFreeLabelInfoV1(nullptr, &l.info), 0);
    EXPECT_TRUE(isEmpty(l.info));
    EXPECT_EQ(qimFreeLabelInfo(&l.info), 0);  // a released record again: nothing more
}

// Discs, rings and bars of two values over a few dots: regions of both
// kinds (holes included), few enough for either labelling's table.
Plane8 shapes(int w, int h, int bg, int fg) {
    Plane8 m(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int dx = x % 50 - 25, dy = y - h / 2, r2 = dx * dx + dy * dy;
            const bool ring = (x / 50) % 2 ? (r2 < 400 && r2 >= 100) : r2 < 300;
            const bool bar = y % 17 < 2 && x % 23 < 15;
            const bool dot = (x * 7 + y * 13) % 97 == 0;
            m.at(x, y) = uint8_t(ring || bar || dot ? fg : bg);
        }
    return m;
}

// Label images whose rows start at odd addresses are labelled and filled
// as an aligned one would be, and nothing outside their samples changes.
TEST(Labeling, LabelRowsAtOddAddresses) {
    Plane8 m = shapes(203, 61, 0, 255);
    for (const ztest::OddLayout &layout : ztest::kOddLayouts)
        for (bool all : {false, true}) {
            SCOPED_TRACE(testing::Message() << layout.name << (all ? ", foreground and background" : ""));
            // Label images larger than the source: the labelling clears all of it.
            Plane16 ref(m.w + 2, m.h + 1);
            ztest::ByteLabels odd(m.w + 2, m.h + 1, layout);
            ZImage src = m.img(), lr = ref.img(), lo = odd.img();
            auto label = [&](ZImage *l) {
                return all ? qimConnectivityLabelingFrondAndBack(&src, 0, 255, l) : qimConnectivityLabeling(&src, 0, l);
            };
            qimLabelInfo a = label(&lr), b = label(&lo);
            ASSERT_FALSE(isEmpty(a));
            ASSERT_FALSE(isEmpty(b));
            EXPECT_GT(a.numRegions, 20);
            ASSERT_EQ(b.numRegions, a.numRegions);
            ASSERT_EQ(b.numLabels, a.numLabels);
            EXPECT_EQ(memcmp(a.regions, b.regions, sizeof(qimLabelRegion) * size_t(a.numRegions)), 0);
            EXPECT_EQ(memcmp(a.labelMap, b.labelMap, 2 * size_t(a.numLabels)), 0);
            auto same = [&] {
                for (int y = 0; y < ref.h; ++y)
                    for (int x = 0; x < ref.w; ++x) ASSERT_EQ(odd.at(x, y), ref.at(x, y)) << x << "," << y;
            };
            same();
            // The fill, whole and on bands.
            EXPECT_EQ(qimConnectivityFill(0, &lr, &a), 0);
            EXPECT_EQ(qimConnectivityFillV1(0, &lo, &b, 0, 7), 0);
            EXPECT_EQ(qimConnectivityFillV1(0, &lo, &b, 7, lo.h), 0);
            same();
            EXPECT_TRUE(odd.guardsIntact());
            qimFreeLabelInfo(&a);
            qimFreeLabelInfo(&b);
        }
    // The aligned copy is the allocation after the table: when it fails,
    // the empty result, and the label image is left as it was.
    ztest::ByteLabels odd(m.w, m.h, ztest::kOddLayouts[0]);
    const std::vector<uint16_t> before = odd.samples();
    ZImage src = m.img(), lo = odd.img();
    qim::setHeapFailAt(1);
    qimLabelInfo c = qimConnectivityLabeling(&src, 0, &lo);
    qim::setHeapFailAt(-1);
    EXPECT_TRUE(isEmpty(c));
    EXPECT_EQ(odd.samples(), before);
}

TEST(LabelingThreads, FillOnBandsFromSeveralThreadsEqualsFill) {
    // A matte-like mask: disc, strands and islands; the engine fills 16-row
    // bands of the label image from its task pool.
    std::mt19937 rng(7);
    const int w = 301, h = 203;
    Plane8 m(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool disc = (x - 150) * (x - 150) + (y - 120) * (y - 120) < 80 * 80;
            const bool strand = (x % 23) < 2 && y < 120;
            m.at(x, y) = (disc || strand) == (rng() % 40 != 0) ? 0 : 255;
        }
    Plane16 a(w, h), b(w, h);
    ZImage src = m.img(), la = a.img(), lb = b.img();
    qimLabelInfo ia = qimConnectivityLabeling(&src, 0, &la);
    qimLabelInfo ib = qimConnectivityLabeling(&src, 0, &lb);
    ASSERT_GT(ia.numRegions, 10);
    EXPECT_EQ(qimConnectivityFill(0, &la, &ia), 0);

    std::vector<std::thread> threads;
    const int bands = (h + 15) / 16;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            qimLabelInfo copy = ib;  // each task has its own copy of the record
            for (int i = t; i < bands; i += 4) qimConnectivityFillV1(0, &lb, &copy, 16 * i, std::min(h, 16 * i + 16));
        });
    for (auto &t : threads) t.join();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(a.at(x, y), b.at(x, y)) << x << "," << y;
    qimFreeLabelInfo(&ia);
    qimFreeLabelInfo(&ib);
}

// Foreground-and-background labelling against the pixel-by-pixel scan.
void checkAll(Plane8 &m, int bg, int fg, const char *what) {
    SCOPED_TRACE(what);
    Plane16 lbl(m.w + 1, m.h + 1);
    ZImage src = m.img(), li = lbl.img();
    qimLabelInfo info = qimConnectivityLabelingFrondAndBack(&src, bg, fg, &li);
    Literal lit(m, true, bg, fg);
    if (!lit.run()) {
        EXPECT_TRUE(isEmpty(info));
        qimFreeLabelInfo(&info);
        return;
    }
    std::vector<int> map;
    std::vector<qimLabelRegion> regions;
    lit.finish(map, regions);
    ASSERT_FALSE(isEmpty(info));
    ASSERT_EQ(info.numLabels, lit.next);
    for (int y = 0; y < lbl.h; ++y)
        for (int x = 0; x < lbl.w; ++x) {
            const int want = (x < m.w && y < m.h) ? lit.L(x, y) : bg * 257;
            ASSERT_EQ(lbl.at(x, y), want) << x << "," << y;
        }
    // The map has 65536 entries; those past the labels are zero.
    for (int k = 1; k < 65536; ++k) ASSERT_EQ(info.labelMap[k], k < lit.next ? map[k] : 0) << k;
    ASSERT_EQ(info.numRegions, int(regions.size()));
    for (int i = 0; i < info.numRegions; ++i) {
        const qimLabelRegion &r = info.regions[i], &e = regions[i];
        EXPECT_EQ(memcmp(&r, &e, sizeof r), 0) << "region " << i + 1;
    }
    // Every pixel belongs to a region, so areas add up.
    long long total = 0;
    for (int i = 0; i < info.numRegions; ++i) total += info.regions[i].area;
    EXPECT_EQ(total, (long long)m.w * m.h);
    qimFreeLabelInfo(&info);
}

TEST(Labeling, ForegroundAndBackgroundMatchesPixelByPixelScan) {
    const int sizes[][2] = {{1, 200}, {3, 64}, {9, 40}, {10, 40}, {11, 33}, {17, 50}, {40, 40}, {64, 64}, {100, 33},
                            {100, 32}, {130, 70}, {300, 140}};
    std::mt19937 rng(5);
    for (auto &sz : sizes)
        for (int d : {5, 30, 70, 95})
            for (int rep = 0; rep < 4; ++rep) {
                Plane8 m(sz[0], sz[1]);
                const int bg = rep % 2 ? 0 : 255, fg = rep % 2 ? 255 : 0;
                randomMask(m, rng, d, bg, fg);
                if (rep % 2) {  // a third value, which neither side names
                    for (int i = 0; i < 5; ++i) m.at(rng() % m.w, rng() % m.h) = 40;
                }
                char what[96];
                snprintf(what, sizeof what, "%dx%d density %d rep %d", sz[0], sz[1], d, rep);
                checkAll(m, bg, fg, what);
                if (HasFatalFailure()) return;
            }
}

TEST(Labeling, ForegroundAndBackgroundEdgeCases) {
    {
        Plane8 m(64, 64);
        std::fill(m.buf.begin(), m.buf.end(), 0);
        Plane16 lbl(64, 64);
        ZImage src = m.img(), li = lbl.img();
        qimLabelInfo info = qimConnectivityLabelingFrondAndBack(&src, 0, 255, &li);
        ASSERT_EQ(info.numRegions, 1);
        const qimLabelRegion want{1, 0, 0, 63, 63, 4096, 0, -1};
        EXPECT_EQ(memcmp(&info.regions[0], &want, sizeof want), 0);
        EXPECT_EQ(info.numLabels, 2);
        qimFreeLabelInfo(&info);
    }
    for (auto [w, h, ok] : {std::tuple{100, 32, false}, {100, 33, true}, {95, 1, false}, {12, 8, false}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        Plane8 m(w, h);
        std::fill(m.buf.begin(), m.buf.end(), 7);
        Plane16 lbl(w, h);
        ZImage src = m.img(), li = lbl.img();
        qimLabelInfo info = qimConnectivityLabelingFrondAndBack(&src, 7, 255, &li);
        EXPECT_EQ(isEmpty(info), !ok);
        qimFreeLabelInfo(&info);
    }
}

TEST(Labeling, FailedAllocationsLeaveNothingBehind) {
    // The table, the map, the list of roots and the region array in turn.
    Labelled ref({{3, 3}, {40, 40}});
    ASSERT_EQ(ref.info.numRegions, 2);
    for (long at = 0; at < 4; ++at) {
        SCOPED_TRACE(at);
        Plane16 lbl(64, 64);
        ZImage src = ref.m.img(), li = lbl.img();
        qim::setHeapFailAt(at);
        qimLabelInfo a = qimConnectivityLabeling(&src, 0, &li);
        qim::setHeapFailAt(at);
        qimLabelInfo b = qimConnectivityLabelingFrondAndBack(&src, 0, 255, &li);
        qim::setHeapFailAt(-1);
        EXPECT_TRUE(isEmpty(a));
        EXPECT_TRUE(isEmpty(b));
    }
}

TEST(Labeling, BuffersComeFromTheMemoryManager) {
    qimMemMgr *mgr = qimMemMgrCreate(1 << 20, "labeling", 0);
    ASSERT_NE(mgr, nullptr);
    const int32_t before = qimMemGetUsedSize(mgr);
    Labelled ref({{3, 3}, {40, 40}, {41, 41}});
    Plane16 lbl(64, 64);
    ZImage src = ref.m.img(), li = lbl.img();
    qimLabelInfo info = qimConnectivityLabelingV1(mgr, &src, 0, &li);
    ASSERT_EQ(info.numRegions, 2);
    EXPECT_EQ(info.regions[1].area, 2);
    // The map and the region array stay in the pool until released.
    EXPECT_GE(qimMemGetUsedSize(mgr) - before, info.numLabels * 2 + 2 * int(sizeof(qimLabelRegion)));
    EXPECT_EQ(qimFreeLabelInfoV1(mgr, &info), 0);
    EXPECT_EQ(qimMemGetUsedSize(mgr), before);
    qimMemMgrDestroy(mgr);
}

}  // namespace
