// Region operations on a labelling result, against a literal form of each map
// rewrite (one map scan per deleted or merged region, with the entries set to
// bg tracked) and a per-pixel output pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qimBase/qim_heap_hooks.h"
#include "qimThread/zentu_thread_pool_hooks.h"
#include "support/byte_labels.h"
#include "support/log_capture.h"
#include "zentu/qim_labeling.h"
#include "zentu/zentu_thread_pool.h"

namespace {

constexpr uint8_t kGuard = 0xA5;

// One plane of T samples with guard samples after each row (stride in
// samples); the rows' content starts at init.
template <typename T, uint32_t kFmt>
struct Plane {
    int w, h, stride;
    std::vector<T> buf;
    Plane(int w_, int h_, T init, T guard, int pad) : w(w_), h(h_), stride(w_ + pad), buf(size_t(stride) * h_, guard) {
        for (int y = 0; y < h; ++y) std::fill_n(&buf[size_t(y) * stride], w, init);
    }
    T &at(int x, int y) { return buf[size_t(y) * stride + x]; }
    T at(int x, int y) const { return buf[size_t(y) * stride + x]; }
    ZImage img() {
        ZImage z{};
        z.fmt = kFmt;
        z.w = w;
        z.h = h;
        z.data[0] = reinterpret_cast<uint8_t *>(buf.data());
        z.stride[0] = int32_t(stride * sizeof(T));
        return z;
    }
};

struct Mask : Plane<uint8_t, QIM_FMT_GRAY> {
    Mask(int w_, int h_) : Plane(w_, h_, 0, kGuard, 5) {}
    void rect(int x0, int y0, int x1, int y1, uint8_t v) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) at(x, y) = v;
    }
};

struct Labels : Plane<uint16_t, QIM_FMT_U16> {
    Labels(int w_, int h_) : Plane(w_, h_, 0xBEEF, 0xBEEF, 3) {}
};

// A labelling result and its label image, owning the result.
struct Labelled {
    Labels lbl;
    qimLabelInfo info{};
    Labelled(Mask &m, bool all, int bg, int fg) : lbl(m.w, m.h) {
        ZImage s = m.img(), l = lbl.img();
        info = all ? qimConnectivityLabelingFrondAndBack(&s, bg, fg, &l) : qimConnectivityLabeling(&s, bg, &l);
    }
    ~Labelled() { qimFreeLabelInfo(&info); }
};

// Copy of a result that the literal forms rewrite.
struct Ref {
    std::vector<qimLabelRegion> rec;
    std::vector<uint16_t> map;
    explicit Ref(const qimLabelInfo &i)
        : rec(i.regions, i.regions + i.numRegions), map(i.labelMap, i.labelMap + i.numLabels) {}
    int nl() const { return int(map.size()); }
    // Entries holding id become to; marks them when mark is given.
    void replace(int id, int to, std::vector<char> *mark) {
        for (int k = 1; k < nl(); ++k)
            if (map[k] == id) {
                map[k] = uint16_t(to);
                if (mark) (*mark)[k] = 1;
            }
    }
    template <typename Pred>
    void deleteBy(int bg, int fg, Pred pred) {
        std::vector<char> isBg(map.size(), 0);
        for (auto &r : rec)
            if (pred(r)) {
                replace(r.id, bg, &isBg);
                r.id = bg;
            }
        for (int k = 0; k < nl(); ++k)
            if (!isBg[k]) map[k] = uint16_t(fg);
        if (!rec.empty()) map[0] = uint16_t(bg);
    }
    int lastSpanning(const Labels &l, bool bgOnly) const {
        int e = -1;
        for (auto &r : rec)
            if ((!bgOnly || r.isForeground == 0) && r.minX == 0 && r.minY == 0 && r.maxX >= l.w - 1 &&
                r.maxY >= l.h - 1)
                e = r.id;
        return e;
    }
    bool fillhole(const Labels &l, int outer, int value) {
        const int e = lastSpanning(l, false);
        if (rec.empty() || e < 0) return false;
        for (int k = 1; k < nl(); ++k) map[k] = uint16_t(map[k] == e ? outer : value);
        map[0] = uint16_t(value);
        return true;
    }
    bool fillholeDelete(const Labels &l, int bg, int fg, int minArea) {
        const int e = lastSpanning(l, true);
        if (rec.empty() || e < 0) return false;
        for (auto &r : rec) {
            if (r.isForeground != 0 || r.id == e || r.neighbourLabel < 0) continue;
            const int f = map[r.neighbourLabel];
            if (f == 0 || f == r.id) continue;
            rec[f - 1].area += r.area;
            replace(r.id, rec[f - 1].id, nullptr);
        }
        std::vector<char> isBg(map.size(), 0);
        replace(e, bg, &isBg);
        for (auto &r : rec)
            if (r.isForeground != 0 && r.area < minArea) {
                replace(r.id, bg, &isBg);
                r.id = bg;
            }
        for (int k = 1; k < nl(); ++k)
            if (!isBg[k]) map[k] = uint16_t(fg);
        map[0] = uint16_t(bg);
        return true;
    }
    // Destination pixels through the map; labels past the map read entry 0.
    void output(const Labels &l, Mask &d) const {
        for (int y = 0; y < d.h; ++y)
            for (int x = 0; x < d.w; ++x) {
                const int e = l.at(x, y);
                d.at(x, y) = uint8_t(map[e < nl() ? e : 0]);
            }
    }
};

void expectSameResult(const Ref &ref, const qimLabelInfo &info, const Mask &want, const Mask &got) {
    ASSERT_EQ(info.numRegions, int(ref.rec.size()));
    for (int k = 0; k < ref.nl(); ++k) ASSERT_EQ(info.labelMap[k], ref.map[k]) << "entry " << k;
    for (size_t i = 0; i < ref.rec.size(); ++i) {
        ASSERT_EQ(info.regions[i].id, ref.rec[i].id) << "record " << i;
        ASSERT_EQ(info.regions[i].area, ref.rec[i].area) << "record " << i;
    }
    ASSERT_EQ(want.buf, got.buf);  // guard bytes included
}

Mask randomMask(int w, int h, unsigned seed, int values, int density) {
    std::mt19937 rng(seed);
    Mask m(w, h);
    // Blobs over sparse noise: large regions with holes, and specks.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m.at(x, y) = int(rng() % 100) < density ? uint8_t(rng() % values) : 0;
    for (int b = 0; b < 6; ++b) {
        const int x0 = int(rng() % w), y0 = int(rng() % h);
        const int x1 = std::min(w - 1, x0 + int(rng() % 20)), y1 = std::min(h - 1, y0 + int(rng() % 20));
        m.rect(x0, y0, x1, y1, uint8_t(1 + rng() % (values - 1)));
        if (x1 - x0 > 3 && y1 - y0 > 3) m.rect(x0 + 1, y0 + 1, x1 - 2, y1 - 2, 0);
    }
    return m;
}

enum class Op { Fillhole, DeleteBig, DeleteSmallInterior, DeleteSmallAll, FillholeDelete };

// Runs op on a fresh labelling of m and on the literal form; false when the
// labelling failed.
bool checkOp(Mask &m, Op op, int bg, int fg, int limit) {
    const bool all = op == Op::Fillhole || op == Op::FillholeDelete;
    Labelled L(m, all, bg, fg);
    if (!L.info.labelMap) return false;
    Ref ref(L.info);
    Mask want = m, got = m;
    ZImage d = got.img(), l = L.lbl.img();
    int32_t ret = -100;
    bool writes = true;
    switch (op) {
    case Op::Fillhole:
        writes = ref.fillhole(L.lbl, bg, fg);
        ret = qimConnectivityFillhole(&d, bg, fg, &l, &L.info);
        break;
    case Op::DeleteBig:
        ref.deleteBy(bg, fg, [&](const qimLabelRegion &r) { return r.area > limit; });
        writes = !ref.rec.empty();
        ret = qimConnectivityFillDeleteBigRgn(&d, bg, fg, &l, limit, &L.info);
        break;
    case Op::DeleteSmallInterior:
    case Op::DeleteSmallAll: {
        const bool any = op == Op::DeleteSmallAll;
        ref.deleteBy(bg, fg, [&](const qimLabelRegion &r) {
            const bool in = r.minX >= 1 && r.minY >= 1 && r.maxX < m.w - 1 && r.maxY < m.h - 1;
            return (any || in) && r.area < limit;
        });
        writes = !ref.rec.empty();
        ret = any ? qimConnectivityDeleteSmallRgnByArea(&d, bg, fg, &l, limit, L.info)
                  : qimConnectivityDeleteSmallRgnByAreaV1(nullptr, &d, bg, fg, &l, limit, &L.info, 0);
        break;
    }
    case Op::FillholeDelete:
        writes = ref.fillholeDelete(L.lbl, bg, fg, limit);
        ret = qimConnectivityFillholeAndDeleteSmallRgn(&d, bg, fg, &l, &L.info, limit);
        break;
    }
    EXPECT_EQ(ret, 0);
    if (writes) ref.output(L.lbl, want);
    expectSameResult(ref, L.info, want, got);
    return true;
}

TEST(LabelRegions, OperationsMatchTheLiteralFormsOnRandomMasks) {
    struct Case {
        int w, h, values, density;
    };
    // Widths around the 8-pixel step, noise dense enough for many small
    // regions, values beyond two so that holes sit next to other holes.
    // (The foreground-and-background table holds w x h / 32 labels.)
    const Case cases[] = {{160, 120, 2, 2}, {203, 130, 3, 3}, {41, 300, 2, 1}, {97, 200, 4, 2}, {250, 90, 2, 4}};
    const Op ops[] = {Op::Fillhole, Op::DeleteBig, Op::DeleteSmallInterior, Op::DeleteSmallAll, Op::FillholeDelete};
    unsigned seed = 1;
    int labelled = 0, runs = 0;
    for (const Case &c : cases)
        for (Op op : ops)
            for (int bg : {0, 1, 2}) {
                const int fg = bg == 0 ? 255 : 0;
                for (int limit : {1, 3, 30}) {
                    Mask m = randomMask(c.w, c.h, seed++, c.values, c.density);
                    // Holes are background pixels: values equal to bg.
                    if (bg != 0)
                        for (auto &p : m.buf)
                            if (p == 0) p = uint8_t(bg);
                    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " op " << int(op) << " bg " << bg
                                                    << " limit " << limit);
                    labelled += checkOp(m, op, bg, fg, limit);
                    ++runs;
                    if (HasFatalFailure()) return;
                }
            }
    EXPECT_GT(labelled, runs * 3 / 4);
}

// One labelling and one operation on a hand-made mask; returns the output.
Mask runOn(Mask m, Op op, int bg, int fg, int limit) {
    const bool all = op == Op::Fillhole || op == Op::FillholeDelete;
    Labelled L(m, all, bg, fg);
    EXPECT_NE(L.info.labelMap, nullptr);
    ZImage d = m.img(), l = L.lbl.img();
    switch (op) {
    case Op::Fillhole: EXPECT_EQ(qimConnectivityFillhole(&d, bg, fg, &l, &L.info), 0); break;
    case Op::DeleteBig: EXPECT_EQ(qimConnectivityFillDeleteBigRgn(&d, bg, fg, &l, limit, &L.info), 0); break;
    case Op::DeleteSmallInterior:
        EXPECT_EQ(qimConnectivityDeleteSmallRgnByAreaV1(nullptr, &d, bg, fg, &l, limit, &L.info, 0), 0);
        break;
    case Op::DeleteSmallAll:
        EXPECT_EQ(qimConnectivityDeleteSmallRgnByAreaV1(nullptr, &d, bg, fg, &l, limit, &L.info, 1), 0);
        break;
    case Op::FillholeDelete:
        EXPECT_EQ(qimConnectivityFillholeAndDeleteSmallRgn(&d, bg, fg, &l, &L.info, limit), 0);
        break;
    }
    return m;
}

TEST(LabelRegions, EdgeCases) {
    {  // bg 1: region 1 is judged by its area like any other and becomes fg.
        Mask m(64, 64);
        for (auto &p : m.buf)
            if (p == 0) p = 1;
        m.rect(2, 2, 5, 5, 200);     // region 1, area 16
        m.rect(20, 20, 21, 21, 200);  // region 2, area 4
        Mask out = runOn(m, Op::DeleteSmallAll, 1, 9, 10);
        EXPECT_EQ(out.at(3, 3), 9);
        EXPECT_EQ(out.at(20, 20), 1);
        EXPECT_EQ(out.at(40, 40), 1);
        out = runOn(m, Op::DeleteSmallAll, 1, 9, 20);
        EXPECT_EQ(out.at(3, 3), 1);
        out = runOn(m, Op::DeleteBig, 1, 9, 10);
        EXPECT_EQ(out.at(3, 3), 1);
        EXPECT_EQ(out.at(20, 20), 9);
    }
    {  // A small region on the right border survives unless the flag is set.
        Mask m(64, 64);
        m.rect(62, 10, 63, 11, 255);
        m.rect(30, 30, 31, 31, 255);
        Mask kept = runOn(m, Op::DeleteSmallInterior, 0, 255, 5);
        EXPECT_EQ(kept.at(63, 10), 255);
        EXPECT_EQ(kept.at(30, 30), 0);
        EXPECT_EQ(runOn(m, Op::DeleteSmallAll, 0, 255, 5).at(63, 10), 0);
    }
    {  // Area equal to the limit survives both deletions.
        Mask m(64, 64);
        m.rect(10, 10, 14, 14, 255);  // 25
        EXPECT_EQ(runOn(m, Op::DeleteBig, 0, 255, 25).at(12, 12), 255);
        EXPECT_EQ(runOn(m, Op::DeleteSmallAll, 0, 255, 25).at(12, 12), 255);
        EXPECT_EQ(runOn(m, Op::DeleteBig, 0, 255, 24).at(12, 12), 0);
        EXPECT_EQ(runOn(m, Op::DeleteSmallAll, 0, 255, 26).at(12, 12), 0);
    }
    {  // A ring counts its hole: kept and filled at the hole-inclusive area,
       // removed with its hole below it.
        Mask m(64, 64);
        m.rect(10, 10, 19, 19, 255);
        m.rect(12, 12, 17, 17, 0);  // ring 64 pixels, hole 36
        Mask out = runOn(m, Op::FillholeDelete, 0, 255, 100);
        EXPECT_EQ(out.at(14, 14), 255);
        EXPECT_EQ(out.at(10, 10), 255);
        EXPECT_EQ(out.at(0, 0), 0);
        out = runOn(m, Op::FillholeDelete, 0, 255, 101);
        EXPECT_EQ(out.at(14, 14), 0);
        EXPECT_EQ(out.at(10, 10), 0);
        out = runOn(m, Op::Fillhole, 0, 255, 0);
        EXPECT_EQ(out.at(14, 14), 255);
        EXPECT_EQ(out.at(40, 40), 0);
    }
    {  // Background cut off in the top-left corner is filled like a hole.
        Mask m(64, 64);
        for (int y = 0; y <= 11; ++y) {
            m.at(11 - y, y) = 255;
            if (y <= 10) m.at(10 - y, y) = 255;
        }
        Mask out = runOn(m, Op::Fillhole, 0, 255, 0);
        EXPECT_EQ(out.at(0, 0), 255);
        EXPECT_EQ(out.at(3, 3), 255);
        EXPECT_EQ(out.at(40, 40), 0);
        EXPECT_EQ(runOn(m, Op::FillholeDelete, 0, 255, 1).at(0, 0), 255);
    }
}

TEST(LabelRegions, NoRegionsOrNoOuterRegionWriteNothing) {
    Mask m(64, 64);
    {  // Labelling without foreground: the map is rewritten, nothing written.
        Labelled L(m, false, 0, 0);
        ASSERT_EQ(L.info.numRegions, 0);
        Mask d(64, 64);
        d.rect(0, 0, 63, 63, 77);
        ZImage di = d.img(), l = L.lbl.img();
        EXPECT_EQ(qimConnectivityFillDeleteBigRgn(&di, 0, 255, &l, 5, &L.info), 0);
        EXPECT_EQ(L.info.labelMap[0], 255);
        EXPECT_EQ(qimConnectivityDeleteSmallRgnByAreaV1(nullptr, &di, 0, 255, &l, 5, &L.info, 1), 0);
        EXPECT_EQ(d.at(5, 5), 77);
    }
    {  // The empty result of a failed labelling.
        qimLabelInfo empty{};
        Labels lbl(64, 64);
        ZImage d = m.img(), l = lbl.img();
        const Mask before = m;
        EXPECT_EQ(qimConnectivityFillhole(&d, 0, 255, &l, &empty), 0);
        EXPECT_EQ(qimConnectivityFillDeleteBigRgn(&d, 0, 255, &l, 5, &empty), 0);
        EXPECT_EQ(qimConnectivityDeleteSmallRgnByArea(&d, 0, 255, &l, 5, empty), 0);
        EXPECT_EQ(qimConnectivityFillholeAndDeleteSmallRgn(&d, 0, 255, &l, &empty, 5), 0);
        EXPECT_EQ(m.buf, before.buf);
    }
    {  // Label image larger than the labelled source: no region spans it.
        Mask src(40, 40);
        src.rect(5, 5, 10, 10, 255);
        Labels lbl(48, 48);
        ZImage s = src.img(), l = lbl.img();
        qimLabelInfo info = qimConnectivityLabelingFrondAndBack(&s, 0, 255, &l);
        ASSERT_GT(info.numRegions, 0);
        const std::vector<uint16_t> map(info.labelMap, info.labelMap + info.numLabels);
        const Mask before = src;
        EXPECT_EQ(qimConnectivityFillhole(&s, 0, 255, &l, &info), 0);
        EXPECT_EQ(qimConnectivityFillholeAndDeleteSmallRgn(&s, 0, 255, &l, &info, 5), 0);
        EXPECT_EQ(src.buf, before.buf);
        EXPECT_EQ(std::vector<uint16_t>(info.labelMap, info.labelMap + info.numLabels), map);
        qimFreeLabelInfo(&info);
    }
}

TEST(LabelRegions, BadArgumentsAreRefusedUntouched) {
    Mask m(64, 64);
    m.rect(5, 5, 8, 8, 255);
    Labelled L(m, true, 0, 255);
    ASSERT_GT(L.info.numRegions, 0);
    const std::vector<uint16_t> map(L.info.labelMap, L.info.labelMap + L.info.numLabels);
    ZImage d = m.img(), l = L.lbl.img();
    ZImage small = l;
    small.w = 63;
    ZImage noData = d;
    noData.data[0] = nullptr;
    ZImage shortRows = l;
    shortRows.stride[0] = 2 * 64 - 2;

    EXPECT_EQ(qimConnectivityFillhole(&d, 0, 255, &l, nullptr), QIM_ERR_PARAM);
    EXPECT_EQ(qimConnectivityFillDeleteBigRgn(&d, 0, 255, &l, 5, nullptr), QIM_ERR_PARAM);
    EXPECT_EQ(qimConnectivityDeleteSmallRgnByAreaV1(nullptr, &d, 0, 255, &l, 5, nullptr, 1), QIM_ERR_PARAM);
    EXPECT_EQ(qimConnectivityFillholeAndDeleteSmallRgn(&d, 0, 255, &l, nullptr, 5), QIM_ERR_PARAM);
    for (auto [dst, lbl] : {std::pair<ZImage *, ZImage *>{nullptr, &l}, {&d, nullptr}, {&d, &small},
                            {&noData, &l}, {&d, &shortRows}}) {
        EXPECT_EQ(qimConnectivityFillhole(dst, 0, 255, lbl, &L.info), QIM_ERR_PARAM);
        EXPECT_EQ(qimConnectivityFillDeleteBigRgn(dst, 0, 255, lbl, 5, &L.info), QIM_ERR_PARAM);
        EXPECT_EQ(qimConnectivityDeleteSmallRgnByAreaV1(nullptr, dst, 0, 255, lbl, 5, &L.info, 1), QIM_ERR_PARAM);
        EXPECT_EQ(qimConnectivityFillholeAndDeleteSmallRgn(dst, 0, 255, lbl, &L.info, 5), QIM_ERR_PARAM);
    }
    EXPECT_EQ(std::vector<uint16_t>(L.info.labelMap, L.info.labelMap + L.info.numLabels), map);
    EXPECT_EQ(qimFillHoleAndDeleteSmallRgn(nullptr, 0, 255, 5), QIM_ERR_PARAM);
    EXPECT_EQ(qimDeleteBigRgn(nullptr, 0, 255, 5), QIM_ERR_PARAM);
}

TEST(LabelRegions, LabelsPastTheMapReadAsLabelZero) {
    // A result whose map ends at numLabels, over a label image holding
    // larger values (stale content): those pixels read entry 0, never past
    // the map.
    Mask m(40, 40);
    m.rect(3, 3, 6, 6, 255);
    m.rect(20, 20, 30, 30, 255);
    Labelled L(m, false, 0, 0);
    ASSERT_EQ(L.info.numRegions, 2);
    for (int x = 0; x < 40; ++x) L.lbl.at(x, 39) = uint16_t(60000 + x);
    L.lbl.at(39, 38) = uint16_t(L.info.numLabels);
    ZImage d = m.img(), l = L.lbl.img();
    ASSERT_EQ(qimConnectivityFillDeleteBigRgn(&d, 7, 200, &l, 50, &L.info), 0);
    EXPECT_EQ(m.at(4, 4), 200);
    EXPECT_EQ(m.at(25, 25), 7);
    for (int x = 0; x < 40; ++x) EXPECT_EQ(m.at(x, 39), 7) << x;
    EXPECT_EQ(m.at(39, 38), 7);
}

TEST(LabelRegions, WholeImageForms) {
    {  // Same as labelling and cleaning by hand.
        Mask m = randomMask(200, 150, 77, 2, 2);
        for (auto &p : m.buf)
            if (p != 0 && p != kGuard) p = 255;
        Mask want = runOn(m, Op::FillholeDelete, 0, 255, 12);
        ZImage z = m.img();
        EXPECT_EQ(qimFillHoleAndDeleteSmallRgn(&z, 0, 255, 12), 0);
        EXPECT_EQ(m.buf, want.buf);
    }
    {
        Mask m = randomMask(200, 150, 78, 2, 5);
        Mask want = runOn(m, Op::DeleteBig, 0, 255, 12);
        ZImage z = m.img();
        EXPECT_EQ(qimDeleteBigRgn(&z, 0, 255, 12), 0);
        EXPECT_EQ(m.buf, want.buf);
    }
    // The labelling fails on a 100 x 8 image (too many labels) and on a
    // 3 x 2 one (no room for a label): unchanged, 0.
    for (auto size : {std::pair<int, int>{100, 8}, {3, 2}}) {
        Mask m(size.first, size.second);
        m.rect(1, 1, 2, 1, 255);
        if (size.first == 100) m.rect(10, 2, 20, 5, 255);
        const Mask before = m;
        ZImage z = m.img();
        EXPECT_EQ(qimDeleteBigRgn(&z, 0, 255, 3), 0);
        EXPECT_EQ(qimFillHoleAndDeleteSmallRgn(&z, 0, 255, 3), 0);
        EXPECT_EQ(m.buf, before.buf);
    }
    // No temporary label image: 5 with the line of each form, image intact.
    for (auto [line, fn] : {std::pair<int, int32_t (*)(ZImage *, int32_t, int32_t, int32_t)>{
                                1990, qimFillHoleAndDeleteSmallRgn},
                            {2055, qimDeleteBigRgn}}) {
        Mask m(64, 64);
        m.rect(10, 10, 11, 11, 255);
        const Mask before = m;
        ZImage z = m.img();
        ztest::LogCapture cap;
        qim::setHeapFailAt(0);
        const int32_t ret = fn(&z, 0, 255, 100);
        qim::setHeapFailAt(-1);
        EXPECT_EQ(ret, QIM_ERR_NULLPTR);
        EXPECT_EQ(m.buf, before.buf);
        EXPECT_EQ(cap.count("././../../src/imgproc/qim_labeling.cpp " + std::to_string(line) + " zentuImage.data[0]="),
                  1u);
    }
    // Each allocation in turn fails. One inside the labelling is reported
    // like the temporary image's (a labelling that runs out of labels is
    // not): 5, the image intact. With every allocation granted the image is
    // cleaned.
    for (auto fn : {qimFillHoleAndDeleteSmallRgn, qimDeleteBigRgn}) {
        Mask m(64, 64);
        m.rect(10, 10, 11, 11, 255);  // a speck below the limit
        m.rect(30, 30, 50, 50, 255);  // a block above it
        Mask clean = m;
        ZImage zc = clean.img();
        ASSERT_EQ(fn(&zc, 0, 255, 100), 0);
        ASSERT_NE(clean.buf, m.buf);
        for (long k = 0;; ++k) {
            Mask t = m;
            ZImage z = t.img();
            qim::setHeapFailAt(k);
            const int32_t ret = fn(&z, 0, 255, 100);
            const bool failed = qim::heapCallsSinceFailAt() > k;
            qim::setHeapFailAt(-1);
            if (!failed) {
                EXPECT_EQ(ret, 0);
                EXPECT_EQ(t.buf, clean.buf);
                EXPECT_GE(k, 3) << "the temporary image, the table, the map and the regions";
                break;
            }
            EXPECT_EQ(ret, QIM_ERR_NULLPTR) << "allocation " << k;
            EXPECT_EQ(t.buf, m.buf) << "allocation " << k;
        }
    }
}

TEST(LabelRegionsThreads, PoolBandsEqualTheCallersThread) {
    // Destinations of 3 rows (a worker without rows) up to the whole label
    // image, over labellings of the full mask.
    for (int workers : {1, 2, 4}) {
        ZentuThreadPool pool(workers);
        for (int w : {64, 37, 130})
            for (int h : {3, 50, 71}) {
                Mask m = randomMask(w, 71, unsigned(w * h + workers), 2, 5);
                Labelled A(m, false, 0, 0), B(m, false, 0, 0);
                ASSERT_NE(A.info.labelMap, nullptr);
                Mask byCaller = m, byPool = m;
                ZImage da = byCaller.img(), db = byPool.img(), la = A.lbl.img(), lb = B.lbl.img();
                da.h = db.h = h;
                ASSERT_EQ(qimConnectivityDeleteSmallRgnByAreaV1(nullptr, &da, 0, 255, &la, 4, &A.info, 0), 0);
                ASSERT_EQ(qimConnectivityDeleteSmallRgnByAreaV1(&pool, &db, 0, 255, &lb, 4, &B.info, 0), 0);
                EXPECT_EQ(byCaller.buf, byPool.buf) << workers << " workers, " << w << "x" << h;
                EXPECT_NE(byPool.buf, m.buf);
            }
    }
}

// Label images whose rows start at odd addresses give the output of an
// aligned one, for every operation, with and without a pool.
TEST(LabelRegionsThreads, LabelRowsAtOddAddresses) {
    ZentuThreadPool pool(3);
    const Op ops[] = {Op::Fillhole, Op::DeleteBig, Op::DeleteSmallInterior, Op::DeleteSmallAll, Op::FillholeDelete};
    for (const ztest::OddLayout &layout : ztest::kOddLayouts)
        for (Op op : ops)
            for (bool pooled : {false, true}) {
                if (pooled && op != Op::DeleteSmallAll) continue;
                SCOPED_TRACE(testing::Message() << layout.name << " op " << int(op) << (pooled ? " pooled" : ""));
                const Mask m = randomMask(163, 97, 11, 3, 1);
                const bool all = op == Op::Fillhole || op == Op::FillholeDelete;
                Mask ma = m, mb = m;
                Labelled A(ma, all, 0, 255), B(mb, all, 0, 255);
                ASSERT_NE(A.info.labelMap, nullptr);
                ztest::ByteLabels odd(m.w, m.h, layout);
                for (int y = 0; y < m.h; ++y)
                    for (int x = 0; x < m.w; ++x) odd.set(x, y, B.lbl.at(x, y));
                const std::vector<uint16_t> labels = odd.samples();
                ZImage da = ma.img(), db = mb.img(), la = A.lbl.img(), lb = odd.img();
                int32_t ra = -100, rb = -100;
                switch (op) {
                case Op::Fillhole:
                    ra = qimConnectivityFillhole(&da, 0, 255, &la, &A.info);
                    rb = qimConnectivityFillhole(&db, 0, 255, &lb, &B.info);
                    break;
                case Op::DeleteBig:
                    ra = qimConnectivityFillDeleteBigRgn(&da, 0, 255, &la, 30, &A.info);
                    rb = qimConnectivityFillDeleteBigRgn(&db, 0, 255, &lb, 30, &B.info);
                    break;
                case Op::DeleteSmallInterior:
                case Op::DeleteSmallAll: {
                    const int32_t border = op == Op::DeleteSmallAll;
                    ra = qimConnectivityDeleteSmallRgnByAreaV1(nullptr, &da, 0, 255, &la, 4, &A.info, border);
                    rb = qimConnectivityDeleteSmallRgnByAreaV1(pooled ? &pool : nullptr, &db, 0, 255, &lb, 4,
                                                               &B.info, border);
                    break;
                }
                case Op::FillholeDelete:
                    ra = qimConnectivityFillholeAndDeleteSmallRgn(&da, 0, 255, &la, &A.info, 4);
                    rb = qimConnectivityFillholeAndDeleteSmallRgn(&db, 0, 255, &lb, &B.info, 4);
                    break;
                }
                EXPECT_EQ(ra, 0);
                EXPECT_EQ(rb, 0);
                EXPECT_NE(ma.buf, m.buf);
                EXPECT_EQ(mb.buf, ma.buf);
                EXPECT_EQ(odd.samples(), labels);
                EXPECT_TRUE(odd.guardsIntact());
            }
}

TEST(LabelRegionsThreads, PoolThatCannotTakeTheTasks) {
    ZentuThreadPool pool(3);
    Mask m = randomMask(64, 40, 5, 2, 20);
    const Mask before = m;
    Labelled L(m, false, 0, 0);
    ASSERT_NE(L.info.labelMap, nullptr);
    ZImage d = m.img(), l = L.lbl.img();
    qim::threadPoolTestFailReserve(0);
    EXPECT_EQ(qimConnectivityDeleteSmallRgnByAreaV1(&pool, &d, 0, 255, &l, 4, &L.info, 1), QIM_ERR_NULLPTR);
    qim::threadPoolTestReset();
    EXPECT_EQ(m.buf, before.buf);
    // A task that cannot be queued is reported too.
    Labelled L2(m, false, 0, 0);
    ZImage l2 = L2.lbl.img();
    qim::threadPoolTestFailSubmit(1);
    EXPECT_EQ(qimConnectivityDeleteSmallRgnByAreaV1(&pool, &d, 0, 255, &l2, 4, &L2.info, 1), QIM_ERR_NULLPTR);
    qim::threadPoolTestReset();
}

}  // namespace
