// The decision's frame forms against the straightforward ones they replace:
// the run-based matte clean-up against labelling, label fill and erase; the
// depth-of-field enlargement of the inner box against the whole resize; both
// overlap measures in one pass against two single measures. Random and
// portrait-like inputs, with and without a task pool.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/engine_fixture.h"
#include "taskpool/task_pool.h"
#include "zentu_lumora_convertor.h"
#include "zentu_lumora_decision.h"

namespace {

using lumora::Rect;
using ztest::Plane;

// A gray image whose rows lie stride bytes apart, guard bytes after each row.
struct Padded {
    std::vector<uint8_t> buf;
    ZImage img{};
    Padded(int32_t w, int32_t h, int32_t pad) : buf(static_cast<size_t>(w + pad) * h, 0x5A) {
        img.fmt = QIM_FMT_GRAY;
        img.w = w;
        img.h = h;
        img.data[0] = buf.data();
        img.stride[0] = w + pad;
    }
};

// Matte kinds: noise with a share of background (values up to 245 around the
// threshold), and a portrait: a subject of 255 with a soft edge, thin strands
// of partial values crossing the background and small islands inside it.
enum class Kind { Noise, Portrait };

void fillMatte(uint8_t *p, int32_t w, int32_t h, int64_t stride, Kind kind, double share, std::mt19937 &rng) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const uint8_t bgValues[] = {0, 3, 100, 244, 245};
    const uint8_t fgValues[] = {246, 250, 255};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t v;
            if (kind == Kind::Noise) {
                v = u(rng) < share ? bgValues[rng() % 5] : fgValues[rng() % 3];
            } else {
                const double dx = (x - 0.5 * w) / (0.3 * w + 1), dy = (y - 0.75 * h) / (0.5 * h + 1);
                const double d = std::sqrt(dx * dx + dy * dy);
                v = d < 0.9 ? 255 : d < 1.0 ? static_cast<uint8_t>(255 * (1.0 - d) * 10) : 0;
            }
            p[stride * y + x] = v;
        }
    if (kind != Kind::Portrait) return;
    // Strands: random walks of foreground through the background.
    for (int k = 0; k < 12; ++k) {
        double x = u(rng) * w, y = u(rng) * h, a = u(rng) * 6.283;
        for (int s = 0; s < 4 * (w + h); ++s) {
            x += std::cos(a);
            y += std::sin(a);
            a += (u(rng) - 0.5) * 0.3;
            if (x < 0 || y < 0 || x >= w || y >= h) break;
            p[stride * static_cast<int64_t>(y) + static_cast<int64_t>(x)] = s % 7 ? 250 : 246;
        }
    }
    // Islands of one to a few dozen pixels, some of them background inside
    // the subject.
    for (int k = 0; k < 40; ++k) {
        const int32_t x0 = static_cast<int32_t>(rng() % w), y0 = static_cast<int32_t>(rng() % h);
        const int32_t r = 1 + static_cast<int32_t>(rng() % 4);
        const uint8_t v = k % 2 ? 10 : 255;
        for (int32_t y = y0; y < std::min(h, y0 + r); ++y)
            for (int32_t x = x0; x < std::min(w, x0 + r); ++x) p[stride * y + x] = v;
    }
}

struct Pools {
    TaskPool *four = taskPoolCreate(4, 0, "forms", 0);
    ~Pools() { taskPoolDestroy(four); }
};

void expectSameCleanUp(const Padded &start, int32_t lo, int32_t hi, float ratio, TaskPool *pool, const char *what) {
    Padded plain = start, fast = start;
    plain.img.data[0] = plain.buf.data();
    fast.img.data[0] = fast.buf.data();
    const int32_t r0 = lumora::removeSmallAreaHairPlain(&plain.img, lo, hi, nullptr, nullptr, ratio);
    const int32_t r1 = lumora::removeSmallAreaHair(&fast.img, lo, hi, pool, nullptr, ratio);
    ASSERT_EQ(r1, r0) << what;
    ASSERT_EQ(fast.buf, plain.buf) << what;
}

TEST(LumoraDecisionFormsThreads, CleanUpMatchesTheLabelling) {
    Pools pools;
    std::mt19937 rng(11);
    struct Case {
        Kind kind;
        double share;
    } kinds[] = {{Kind::Portrait, 0}, {Kind::Noise, 0.02}, {Kind::Noise, 0.3}, {Kind::Noise, 0.6},
                 {Kind::Noise, 0.97}};
    // Widths around the 16- and 64-pixel blocks of the scan, heights around
    // the bands and the labelling's thin-image failures.
    const int32_t widths[] = {1, 2, 3, 15, 16, 17, 63, 64, 65, 100, 131};
    const int32_t heights[] = {1, 2, 8, 9, 63, 64, 65, 130, 200};
    int cases = 0;
    for (const Case &c : kinds)
        for (int32_t w : widths)
            for (int32_t h : heights) {
                if (static_cast<int64_t>(w) * h > 20000 && c.kind == Kind::Noise && c.share > 0.5) continue;
                for (int32_t pad : {0, 5}) {
                    Padded m(w, h, pad);
                    fillMatte(m.buf.data(), w, h, m.img.stride[0], c.kind, c.share, rng);
                    for (float ratio : {0.005f, 0.25f, 1.0f}) {
                        const std::string what = std::to_string(w) + "x" + std::to_string(h) + " pad " +
                                                 std::to_string(pad) + " share " + std::to_string(c.share) +
                                                 " ratio " + std::to_string(ratio);
                        expectSameCleanUp(m, 10, 255, ratio, (cases++ % 2) ? pools.four : nullptr, what.c_str());
                    }
                }
            }
    // Other levels: a band of inverse values, every value, none (lo > hi).
    Padded m(140, 150, 3);
    fillMatte(m.buf.data(), 140, 150, m.img.stride[0], Kind::Noise, 0.2, rng);
    for (auto lh : {std::pair<int32_t, int32_t>{0, 255}, {50, 200}, {200, 100}, {245, 255}, {266, 511}})
        for (TaskPool *pool : {static_cast<TaskPool *>(nullptr), pools.four})
            expectSameCleanUp(m, lh.first, lh.second, 0.1f, pool, "levels");
}

TEST(LumoraDecisionFormsThreads, CleanUpOfAPortraitMatte) {
    // A frame-sized matte: many bands, islands and strands across their seams.
    Pools pools;
    std::mt19937 rng(5);
    Padded m(1203, 997, 0);
    fillMatte(m.buf.data(), 1203, 997, m.img.stride[0], Kind::Portrait, 0, rng);
    for (float ratio : {0.0f, 0.005f, 0.3f})
        for (TaskPool *pool : {static_cast<TaskPool *>(nullptr), pools.four})
            expectSameCleanUp(m, 10, 255, ratio, pool, "portrait");
}

TEST(LumoraDecisionForms, CleanUpFailsWhereTheLabellingRunsOutOfLabels) {
    // 64 x 32760: a table of 65535 records, at most 65535 - 64 labels after a
    // row. Isolated background pixels each open one label, and so does a
    // pixel of column 0 whose only neighbour above is up-right (the scan
    // takes column 0 first and unites afterwards): one short of the limit
    // passes, at the limit the labelling fails and the matte stays.
    const int32_t w = 64, h = 32760, pairs = 100;
    const int64_t limit = 65535 - w;
    for (int64_t opens : {limit - 1, limit}) {
        Padded m(w, h, 0);
        memset(m.buf.data(), 255, m.buf.size());
        int64_t n = 0;
        for (int32_t g = 0; g < pairs; ++g, n += 2) {
            m.buf[static_cast<size_t>(4 * g + 1) * w + 1] = 0;
            m.buf[static_cast<size_t>(4 * g + 2) * w] = 0;
        }
        for (int32_t y = 1; y < h && n < opens; y += 2)
            for (int32_t x = 1; x < w && n < opens; x += 16) {
                if (x == 1 && y < 4 * pairs + 1) continue;
                m.buf[static_cast<size_t>(y) * w + x] = 0;
                ++n;
            }
        ASSERT_EQ(n, opens);
        SCOPED_TRACE(opens);
        expectSameCleanUp(m, 10, 255, 0.5f, nullptr, "at the limit");
        Padded fast = m;
        fast.img.data[0] = fast.buf.data();
        // 1 + opens labels in use: the last row's check fails at the limit.
        EXPECT_EQ(lumora::removeSmallAreaHair(&fast.img, 10, 255, nullptr, nullptr, 0.5f),
                  1 + opens > limit ? -1 : 0);
    }
}

TEST(LumoraDecisionFormsThreads, DofBoxMatchesTheWholeResize) {
    Pools pools;
    std::mt19937 rng(3);
    struct Size {
        int32_t sw, sh, dw, dh;
    } sizes[] = {
        {17, 3, 68, 12},     {25, 9, 100, 36},   {250, 188, 1000, 752}, {31, 40, 124, 160},  // exact 4x
        {40, 30, 80, 60},    {40, 30, 100, 75},  {100, 80, 100, 80},    {16, 12, 64, 48},    // others
        {200, 150, 50, 40},  {20, 2, 80, 8},
    };
    for (const Size &s : sizes) {
        Plane dof(QIM_FMT_GRAY, s.sw, s.sh);
        for (auto &v : dof.buf) v = static_cast<uint8_t>(rng() % 3 ? rng() : 255);
        Plane whole(QIM_FMT_GRAY, s.dw, s.dh);
        const int32_t wholeRet = lumora::resizeV0(&dof.img, &whole.img, 2);
        for (int k = 0; k < 12; ++k) {
            Rect box{static_cast<int32_t>(rng() % s.dw), static_cast<int32_t>(rng() % s.dh),
                     static_cast<int32_t>(rng() % s.dw), static_cast<int32_t>(rng() % s.dh)};
            if (k == 0) box = Rect{0, 0, s.dw - 1, s.dh - 1};
            if (k == 1) box = Rect{-3, -3, s.dw + 5, 1};
            if (k == 2) box = Rect{s.dw - 1, s.dh - 2, s.dw - 1, s.dh - 1};
            if (box.x1 < box.x0 && k > 2) std::swap(box.x0, box.x1);
            if (box.y1 < box.y0 && k > 2) std::swap(box.y0, box.y1);
            Plane part(QIM_FMT_GRAY, s.dw, s.dh);
            ASSERT_EQ(lumora::resizeDofForBox(&dof.img, &part.img, box, k % 2 ? pools.four : nullptr), wholeRet);
            if (wholeRet != 0) continue;
            for (int32_t y = std::max(box.y0, 0); y <= std::min(box.y1, s.dh - 1); ++y)
                for (int32_t x = std::max(box.x0, 0); x <= std::min(box.x1, s.dw - 1); ++x)
                    ASSERT_EQ(part.at(x, y), whole.at(x, y))
                        << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh << " at " << x << "," << y;
        }
    }
}

TEST(LumoraDecisionFormsThreads, MeasurePairMatchesTwoMeasures) {
    Pools pools;
    std::mt19937 rng(9);
    for (int32_t w : {1, 15, 16, 17, 100, 700})
        for (int32_t h : {1, 5, 70, 130}) {
            Plane a(QIM_FMT_GRAY, w, h), b(QIM_FMT_GRAY, w, h);
            for (auto &v : a.buf) v = static_cast<uint8_t>(rng() % 4 == 0 ? 255 : rng());
            for (auto &v : b.buf) v = static_cast<uint8_t>(rng() % 3 == 0 ? 255 : rng());
            for (int k = 0; k < 4; ++k) {
                Rect r{static_cast<int32_t>(rng() % w) - 2, static_cast<int32_t>(rng() % h) - 2,
                       static_cast<int32_t>(rng() % w) + 2, static_cast<int32_t>(rng() % h) + 2};
                if (k == 0) r = Rect{0, 0, w - 1, h - 1};
                if (k == 3) r = Rect{5, 5, 4, h};  // empty
                for (auto t : {std::pair<int32_t, int32_t>{64, 128}, {0, 1}, {255, 256}, {-4, 300}, {128, 64}})
                    for (int32_t tb : {0, 200, 255, 256}) {
                        float i1 = -1, i2 = -1;
                        lumora::computeMaskIoUPair(&a.img, &b.img, r, t.first, t.second, tb, k % 2 ? pools.four : nullptr,
                                                   &i1, &i2);
                        ASSERT_EQ(i1, lumora::computeMaskIoU(&a.img, &b.img, r, t.first, tb)) << w << "x" << h;
                        ASSERT_EQ(i2, lumora::computeMaskIoU(&a.img, &b.img, r, t.second, tb)) << w << "x" << h;
                    }
            }
        }
}

}  // namespace
