// Image workers of the typed bilinear resizer: wiring to the instances, the
// band alignment, the retry with tables, the two-plane roads and failures.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "imgproc/qim_resize_nearest.h"
#include "imgproc/qim_resize_workers.h"
#include "qimBase/qim_heap_hooks.h"
#include "qimBase/qim_resizeTemplate.h"
#include "qimBase/qim_resize_kernels.h"
#include "support/guarded_image.h"
#include "zentu/qim_resize.h"

namespace {

using ztest::GuardedImage;

// Allocations of the guarded heap made by f.
long heapCalls(const std::function<void()> &f) {
    qim::setHeapFailAt(1L << 40);
    f();
    const long n = qim::heapCallsSinceFailAt();
    qim::setHeapFailAt(-1);
    return n;
}

// The instance run directly, with tables, over the whole image.
template <typename E, typename Init, typename Process>
void direct(Init init, Process process, const ZImage &s, ZImage &d, int channels, uint32_t fmt) {
    qimResizeBilinearState *st =
        init(nullptr, s.w, s.h, s.stride[0], d.w, d.h, d.stride[0], static_cast<int32_t>(fmt), channels, 1);
    ASSERT_NE(st, nullptr);
    ASSERT_EQ(process(st, reinterpret_cast<const E *>(s.data[0]), reinterpret_cast<E *>(d.data[0]), 0, d.h), QIM_OK);
    qimResizeBilinearGenericUnInit(st);
}

using Worker = std::function<int32_t(qimMemMgr *, const ZImage *, ZImage *, int32_t, int32_t)>;

TEST(ResizeWorkers, EachWorkerRunsItsInstance) {
    struct Case {
        const char *name;
        Worker worker;
        int elem, channels;
        uint32_t fmt;
        std::function<void(const ZImage &, ZImage &)> expect;
    };
    auto with = [](auto fn, int ch) {
        return [fn, ch](qimMemMgr *m, const ZImage *s, ZImage *d, int32_t a, int32_t b) { return fn(m, s, d, a, b, ch); };
    };
    const Case cases[] = {
        {"U8 x4", with(qimResizeBilinearU8Image, 4), 1, 4, QIM_FMT_RGBA8888,
         [](const ZImage &s, ZImage &d) { direct<uint8_t>(qimResizeBilinearU8Init, qimResizeBilinearU8Process, s, d, 4, 7); }},
        {"U8C1", qimResizeBilinearU8C1Image, 1, 1, QIM_FMT_GRAY,
         [](const ZImage &s, ZImage &d) { direct<uint8_t>(qimResizeBilinearU8Init, qimResizeBilinearU8Process, s, d, 1, 9); }},
        {"U8C3", qimResizeBilinearU8C3Image, 1, 3, QIM_FMT_RGB888,
         [](const ZImage &s, ZImage &d) { direct<uint8_t>(qimResizeBilinearU8Init, qimResizeBilinearU8Process, s, d, 3, 2); }},
        {"U16 x3", with(qimResizeBilinearU16Image, 3), 2, 3, 54,
         [](const ZImage &s, ZImage &d) { direct<uint16_t>(qimResizeBilinearU16Init, qimResizeBilinearU16Process, s, d, 3, 54); }},
        {"S16C1", qimResizeBilinearS16C1Image, 2, 1, QIM_FMT_S16,
         [](const ZImage &s, ZImage &d) { direct<int16_t>(qimResizeBilinearS16Init, qimResizeBilinearS16Process, s, d, 1, 22); }},
        {"S32 x3", with(qimResizeBilinearS32Image, 3), 4, 3, QIM_FMT_S32C3,
         [](const ZImage &s, ZImage &d) { direct<int32_t>(qimResizeBilinearS32Init, qimResizeBilinearS32Process, s, d, 3, 38); }},
        {"U32", with(qimResizeBilinearU32Image, 1), 4, 1, QIM_FMT_U32,
         [](const ZImage &s, ZImage &d) { direct<uint32_t>(qimResizeBilinearU32Init, qimResizeBilinearU32Process, s, d, 1, 23); }},
        {"U16S32C1", qimResizeBilinearU16S32C1Image, 2, 1, QIM_FMT_U16,
         [](const ZImage &s, ZImage &d) { direct<uint16_t>(qimResizeBilinearU16S32Init, qimResizeBilinearU16S32Process, s, d, 1, 24); }},
    };
    std::mt19937 rng(47);
    for (const Case &c : cases) {
        const int px = c.elem * c.channels;
        GuardedImage s = GuardedImage::single(c.fmt, 23, 17, px, 4);
        s.randomBytes(rng);
        GuardedImage d = GuardedImage::single(c.fmt, 31, 11, px, 4), expect(d);
        c.expect(s.z, expect.z);
        ASSERT_EQ(c.worker(nullptr, &s.z, &d.z, 0, 11), QIM_OK) << c.name;
        EXPECT_TRUE(d.sameBytes(expect)) << c.name;
        // A missing plane is refused before any row pointer is formed.
        ZImage noSrc = s.z, noDst = d.z;
        noSrc.data[0] = nullptr;
        noDst.data[0] = nullptr;
        EXPECT_EQ(c.worker(nullptr, &noSrc, &d.z, 3, 9), QIM_ERR_PARAM) << c.name;
        EXPECT_EQ(c.worker(nullptr, &s.z, &noDst, 3, 9), QIM_ERR_PARAM) << c.name;
        EXPECT_EQ(c.worker(nullptr, nullptr, &d.z, 3, 9), QIM_ERR_PARAM) << c.name;
    }
}

TEST(ResizeWorkers, FastPathFirstAndOneRetryWithTables) {
    std::mt19937 rng(53);
    {  // an exact 2x reduction: one state without tables
        GuardedImage s = GuardedImage::single(QIM_FMT_GRAY, 640, 480, 1), d = GuardedImage::single(QIM_FMT_GRAY, 320, 240, 1);
        s.randomBytes(rng);
        int32_t r = -1;
        EXPECT_EQ(heapCalls([&] { r = qimResizeBilinearU8C1Image(nullptr, &s.z, &d.z, 0, 240); }), 1);
        EXPECT_EQ(r, QIM_OK);
        for (int y : {0, 117, 239})
            for (int x : {0, 201, 319}) {
                const uint8_t *a = s.row(0, 2 * y) + 2 * x, *b = s.row(0, 2 * y + 1) + 2 * x;
                EXPECT_EQ(d.row(0, y)[x], (a[0] + a[1] + b[0] + b[1] + 2) >> 2);
            }
    }
    {  // three channels at 2x: the kernel declines, the retry runs the tables
        GuardedImage s = GuardedImage::single(QIM_FMT_RGB888, 200, 100, 3);
        s.randomBytes(rng);
        GuardedImage d = GuardedImage::single(QIM_FMT_RGB888, 400, 200, 3), expect(d);
        direct<uint8_t>(qimResizeBilinearU8Init, qimResizeBilinearU8Process, s.z, expect.z, 3, 2);
        int32_t r = -1;
        EXPECT_EQ(heapCalls([&] { r = qimResizeBilinearU8C3Image(nullptr, &s.z, &d.z, 0, 200); }), 5);
        EXPECT_EQ(r, QIM_OK);
        EXPECT_TRUE(d.sameBytes(expect));
    }
}

TEST(ResizeWorkers, AllocationFailuresReturnFiveAndWriteNothing) {
    std::mt19937 rng(59);
    GuardedImage s = GuardedImage::single(QIM_FMT_GRAY, 100, 60, 1), rgb = GuardedImage::single(QIM_FMT_RGB888, 40, 20, 3);
    s.randomBytes(rng);
    rgb.randomBytes(rng);
    struct { const char *what; std::function<int32_t(ZImage *)> call; int w, h, px; } cases[] = {
        {"general path", [&](ZImage *d) { return qimResizeBilinearU8C1Image(nullptr, &s.z, d, 0, d->h); }, 50, 40, 1},
        {"retry", [&](ZImage *d) { return qimResizeBilinearU8C3Image(nullptr, &rgb.z, d, 0, d->h); }, 80, 40, 3},
    };
    for (const auto &c : cases) {
        for (long i = 0;; ++i) {
            GuardedImage d = GuardedImage::single(QIM_FMT_GRAY, c.w, c.h, c.px);
            qim::setHeapFailAt(i);
            const int32_t r = c.call(&d.z);
            const long calls = qim::heapCallsSinceFailAt();
            qim::setHeapFailAt(-1);
            if (calls <= i) {
                EXPECT_EQ(r, QIM_OK) << c.what;
                break;
            }
            EXPECT_EQ(r, QIM_ERR_NULLPTR) << c.what << " allocation " << i;
            EXPECT_TRUE(d.untouched()) << c.what << " allocation " << i;
        }
    }
}

TEST(ResizeWorkers, ExactEnlargementBandsAreAligned) {
    std::mt19937 rng(61);
    GuardedImage s = GuardedImage::single(QIM_FMT_GRAY, 12, 5, 1);
    s.randomBytes(rng);
    GuardedImage a = GuardedImage::single(QIM_FMT_GRAY, 48, 20, 1), b(a);
    ASSERT_EQ(qimResizeBilinearU8C1Image(nullptr, &s.z, &a.z, 5, 13), QIM_OK);
    ASSERT_EQ(qimResizeBilinearU8C1Image(nullptr, &s.z, &b.z, 4, 12), QIM_OK);
    EXPECT_TRUE(a.sameBytes(b));
    EXPECT_FALSE(a.untouched());
}

// ---- Two-plane workers -----------------------------------------------------

GuardedImage nv(uint32_t fmt, int w, int h, int sample = 1) {
    return GuardedImage::semiPlanar(fmt, w, h, sample, 3 * sample, 7 * sample);  // chroma pitch of its own
}

// The exact-factor roads run the plane kernels with the arguments of the gray
// and NV21 core, so both give the same image, band by band.
TEST(ResizeWorkers, SemiPlanarExactRoadsMatchTheCore) {
    std::mt19937 rng(67);
    const int sizes[][4] = {{128, 64, 32, 16}, {96, 48, 48, 24}, {24, 16, 48, 32}, {16, 8, 64, 32}, {40, 24, 160, 96}};
    for (const auto &z : sizes) {
        for (uint32_t fmt : {QIM_FMT_NV12, QIM_FMT_NV21}) {
            GuardedImage s = nv(fmt, z[0], z[1]);
            s.randomBytes(rng);
            GuardedImage core = nv(fmt, z[2], z[3]), mine(core);
            ASSERT_EQ(qimResizeBilinearNV21Rows(nullptr, &s.z, &core.z, 0, z[3]), QIM_OK);
            ASSERT_EQ(qimResizeBilinearSemiPlanarU8(nullptr, &s.z, &mine.z, 0, z[3]), QIM_OK);
            EXPECT_TRUE(mine.sameBytes(core)) << z[0] << "x" << z[1] << " -> " << z[2] << "x" << z[3];
            GuardedImage tiled = nv(fmt, z[2], z[3]);
            for (int a = 0; a < z[3];) {
                const int b = std::min(z[3], a + 8 * static_cast<int>(1 + rng() % 2));
                ASSERT_EQ(qimResizeBilinearSemiPlanarU8(nullptr, &s.z, &tiled.z, a, b), QIM_OK);
                a = b;
            }
            EXPECT_TRUE(tiled.sameBytes(core)) << "tiled " << z[0] << "x" << z[1];
        }
    }
}

// Chroma of the general road: the nearest pair of each destination pair.
int nearestIndex(int S, int D, int i) {
    const float scale = static_cast<float>(S) / static_cast<float>(D);
    const float s = scale * (static_cast<float>(i) + 0.5f), t = s - 0.5f;
    const int i0 = static_cast<int>(std::fmin(std::fmax(t, 0.f), static_cast<float>(S - 1)));
    const int i1 = static_cast<int>(std::fmin(std::fmax(s + 0.5f, 0.f), static_cast<float>(S - 1)));
    return static_cast<int>(std::fabs(t - static_cast<float>(i0)) * 256.f) < 128 ? i0 : i1;
}

void expectNearestChroma(GuardedImage &s, GuardedImage &d, int pairBytes) {
    const int sw = s.z.w / 2, sh = s.z.h / 2, dw = d.z.w / 2, dh = d.z.h / 2;
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x)
            ASSERT_EQ(memcmp(d.row(1, y) + pairBytes * x,
                             s.row(1, nearestIndex(sh, dh, y)) + pairBytes * nearestIndex(sw, dw, x), pairBytes),
                      0)
                << y << ", " << x;
}

TEST(ResizeWorkers, SemiPlanarGeneralRoad) {
    std::mt19937 rng(71);
    // 12 -> 24 is an exact 2x enlargement, but narrower than 16: general road.
    for (const auto &z : {std::array<int, 4>{12, 12, 24, 24}, {30, 22, 18, 14}, {14, 10, 56, 40}}) {
        GuardedImage s = nv(QIM_FMT_NV12, z[0], z[1]);
        s.randomBytes(rng);
        GuardedImage d = nv(QIM_FMT_NV12, z[2], z[3]);
        GuardedImage y = GuardedImage::single(QIM_FMT_GRAY, z[2], z[3], 1, 3);
        // Y by the general path of the U8 instance (a two-plane format takes no fast path).
        direct<uint8_t>(qimResizeBilinearU8Init, qimResizeBilinearU8Process, s.z, y.z, 1, QIM_FMT_NV12);
        ASSERT_EQ(qimResizeBilinearSemiPlanarU8(nullptr, &s.z, &d.z, 0, z[3]), QIM_OK);
        for (int r = 0; r < z[3]; ++r) ASSERT_EQ(memcmp(d.row(0, r), y.row(0, r), z[2]), 0) << r;
        expectNearestChroma(s, d, 2);
        EXPECT_TRUE(d.outsideIntact());
    }
}

TEST(ResizeWorkers, SemiPlanar16Bit) {
    std::mt19937 rng(73);
    GuardedImage s = nv(8193, 22, 14, 2);
    s.randomBytes(rng);
    GuardedImage d = nv(8193, 34, 10, 2);
    GuardedImage y = GuardedImage::single(8193, 34, 10, 2, 6);
    direct<uint16_t>(qimResizeBilinearU16Init, qimResizeBilinearU16Process, s.z, y.z, 1, 8193);
    ASSERT_EQ(qimResizeBilinearSemiPlanarU16(nullptr, &s.z, &d.z, 0, 10), QIM_OK);
    for (int r = 0; r < 10; ++r) ASSERT_EQ(memcmp(d.row(0, r), y.row(0, r), 68), 0) << r;
    expectNearestChroma(s, d, 4);
}

TEST(ResizeWorkers, SemiPlanarRefusals) {
    using Fn = int32_t (*)(qimMemMgr *, const ZImage *, ZImage *, uint32_t, uint32_t);
    const std::vector<std::function<void(ZImage &, ZImage &)>> spoil = {
        [](ZImage &s, ZImage &) { s.data[0] = nullptr; }, [](ZImage &s, ZImage &) { s.data[1] = nullptr; },
        [](ZImage &, ZImage &d) { d.data[0] = nullptr; }, [](ZImage &, ZImage &d) { d.data[1] = nullptr; },
        [](ZImage &, ZImage &d) { d.w -= 1; },            [](ZImage &s, ZImage &) { s.h -= 1; },
    };
    for (Fn fn : {qimResizeBilinearSemiPlanarU8, qimResizeBilinearSemiPlanarU16}) {
        const int sample = fn == qimResizeBilinearSemiPlanarU8 ? 1 : 2;
        for (size_t i = 0; i < spoil.size(); ++i) {
            GuardedImage s = nv(sample == 1 ? QIM_FMT_NV21 : 8194, 20, 12, sample);
            GuardedImage d = nv(sample == 1 ? QIM_FMT_NV21 : 8194, 30, 8, sample);
            ZImage a = s.z, b = d.z;
            spoil[i](a, b);
            EXPECT_EQ(fn(nullptr, &a, &b, 0, 8), QIM_ERR_PARAM) << sample << " case " << i;
            EXPECT_TRUE(d.untouched()) << sample << " case " << i;
        }
        EXPECT_EQ(fn(nullptr, nullptr, nullptr, 0, 8), QIM_ERR_PARAM);
    }
}

}  // namespace
