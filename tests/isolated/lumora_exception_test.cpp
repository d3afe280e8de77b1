// Exceptions inside the engine never leave the exported functions: the
// global allocator of this test program throws on a chosen call, and every
// function reports failure, releases what it made and stays usable.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "engine/engine_fixture.h"
#include "support/log_capture.h"
#include "zentu/zentu_lumora.h"
#include "zentu_standin.h"

namespace {

// Counts down allocations; the one that reaches zero throws.
std::atomic<long> gThrowIn{0};

void arm(long n) { gThrowIn.store(n); }
void disarm() { gThrowIn.store(0); }

}  // namespace

// The replacements below take their blocks from malloc, so free is the match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void *operator new(size_t size) {
    long n = gThrowIn.load();
    while (n > 0 && !gThrowIn.compare_exchange_weak(n, n - 1)) {
    }
    if (n == 1) throw std::bad_alloc();
    void *p = malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void *operator new[](size_t size) { return operator new(size); }
void operator delete(void *p) noexcept { free(p); }
void operator delete[](void *p) noexcept { free(p); }
void operator delete(void *p, size_t) noexcept { free(p); }
void operator delete[](void *p, size_t) noexcept { free(p); }
// The non-throwing forms fail (null) where the others would throw.
void *operator new(size_t size, const std::nothrow_t &) noexcept {
    try {
        return operator new(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void *operator new[](size_t size, const std::nothrow_t &tag) noexcept { return operator new(size, tag); }
void operator delete(void *p, const std::nothrow_t &) noexcept { free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { free(p); }

namespace {

TEST(LumoraExceptions, CreateSurvivesAThrowAtEveryAllocation) {
    ztest::EngineDir dir;
    LumoraCreateParam p = dir.createParam();
    void *warm = zentuLumoraCreate(&p);  // process-wide tables made here
    ASSERT_NE(warm, nullptr);
    zentuLumoraDestroy(&warm);

    ztest::LogCapture log;
    void *handle = nullptr;
    long n = 1;
    for (; n < 5000 && handle == nullptr; ++n) {
        arm(n);
        handle = zentuLumoraCreate(&p);
        disarm();
    }
    ASSERT_NE(handle, nullptr);
    EXPECT_GT(n, 2);
    EXPECT_GE(log.count("[tobrIntf    ]: zentuLumoraCreate throw error std::bad_alloc!"), 1u);
    zentuLumoraDestroy(&handle);
}

TEST(LumoraExceptions, ProcessReportsTheThrowAndReleasesTheEngine) {
    ztest::EngineDir dir;
    LumoraCreateParam p = dir.createParam();
    void *handle = zentuLumoraCreate(&p);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(zentuLumoraInit(handle), 0);
    ztest::Frame f(32, 32);
    f.pre = LumoraPreInfo{};  // no subject: a plain bokeh copy
    ztest::LogCapture log;
    arm(1);
    EXPECT_EQ(f.process(handle), -1);
    disarm();
    EXPECT_EQ(log.count("[tobrIntf    ]: zentuLumoraProcess throw error std::bad_alloc!"), 1u);
    // The engine mutex was released on the way out.
    EXPECT_EQ(f.process(handle), 0);
    EXPECT_TRUE(f.outputIsBokeh());
    zentuLumoraUninit(handle);
    zentuLumoraDestroy(&handle);
}

// A blended frame over the memory pool, with the allocator throwing at each
// allocation of the frame in turn: every pool block the frame takes goes
// back, whichever step the exception leaves (or is caught in).
TEST(LumoraExceptions, BlendedFramesReturnEveryPoolBlockWhereverTheyThrow) {
    ztest::EngineDir dir;
    void *pool = MemPoolTestCreate();
    void *handle = ztest::openEngine(dir, pool);
    ASSERT_NE(handle, nullptr);
    bool thrown = false;
    auto frame = [&](long throwAt) {
        ztest::Frame f(ztest::kPortraitW, ztest::kPortraitH);
        ztest::portrait(f);
        for (int32_t k = 0; k < 5; ++k) f.matte.at(140 + 8 * k, 120) = 0;  // small holes to fill
        arm(throwAt);
        const int32_t r = f.process(handle);
        thrown = throwAt > 0 && gThrowIn.load() == 0;
        disarm();
        return r;
    };
    ASSERT_EQ(frame(0), 0);
    const long live = MemPoolTestLive(pool);
    long n = 1;
    for (; n < 20000; ++n) {
        const int32_t r = frame(n);
        ASSERT_EQ(MemPoolTestLive(pool), live) << "throw at allocation " << n;
        if (!thrown) {  // the frame made fewer allocations: done
            EXPECT_EQ(r, 0);
            break;
        }
        EXPECT_TRUE(r == 0 || r == -1) << r;
    }
    EXPECT_GT(n, 1);
    EXPECT_LT(n, 20000);
    zentuLumoraUninit(handle);
    zentuLumoraDestroy(&handle);
    EXPECT_EQ(MemPoolTestLive(pool), 0);
    MemPoolTestDestroy(pool);
}

}  // namespace
