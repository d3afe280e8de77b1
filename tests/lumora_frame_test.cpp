// Frames of a ready engine: the blending decision on synthetic mattes, and
// whole frames through the stand-in runtime and the sample model, with a
// failure injected at every step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "orna_standin.h"
#include "support/log_capture.h"
#include "zentu_lumora_impl.h"
#include "zentu_standin.h"

namespace {

using lumora::Rect;
using ztest::EngineDir;
using ztest::Frame;
using ztest::Plane;

class LumoraDecisionThreads : public ztest::EngineTestBase {
protected:
    void TearDown() override {
        if (engine) engine->deinit();
        engine.reset();
        dir.reset();
        EngineTestBase::TearDown();
    }
    ZentuLumora *ready(const std::map<std::string, std::string> &members = {}) {
        dir.reset(new EngineDir(members));
        engine.reset(new ZentuLumora(0));
        LumoraCreateParam p = dir->createParam();
        EXPECT_EQ(engine->create(p.cfgfilePath, p.dumpPath), 0);
        EXPECT_EQ(engine->init(), 0);
        return engine.get();
    }
    // Runs the decision on the frame; returns the flag.
    bool decide(Frame &f, int32_t rotation = 0, Rect *box = nullptr, int32_t *ret = nullptr) {
        bool flag = true;
        Rect inner{-1, -1, -1, -1};
        const int32_t r = engine->checkIfDoLumora(&f.pre, &f.matte.img, &f.dof.img, rotation, &flag, &inner);
        if (ret) *ret = r;
        else EXPECT_EQ(r, 0);
        if (box) *box = inner;
        return flag;
    }
    std::unique_ptr<EngineDir> dir;
    std::unique_ptr<ZentuLumora> engine;
};

TEST_F(LumoraDecisionThreads, NoSubjectLeavesTheMatteAlone) {
    ready();
    Frame f(64, 48);
    f.matte.fillPattern(9);
    const std::vector<uint8_t> before = f.matte.buf;
    f.pre = LumoraPreInfo{};
    ztest::LogCapture log;
    EXPECT_FALSE(decide(f));
    EXPECT_EQ(f.matte.buf, before);
    EXPECT_EQ(log.lines().size(), 0u);
}

// Left half background (matte 0) that the depth map calls far (0).
void agreeingHalves(Frame &f) {
    for (int32_t y = 0; y < f.matte.img.h; ++y)
        for (int32_t x = 0; x < f.matte.img.w; ++x) {
            f.matte.at(x, y) = x < f.matte.img.w / 2 ? 0 : 255;
            f.dof.at(x, y) = x < f.matte.img.w / 2 ? 0 : 255;
        }
}

TEST_F(LumoraDecisionThreads, PerfectMeasuresBlendOnlyWhenForcedOpen) {
    ready();
    Frame f(100, 80);
    agreeingHalves(f);
    ztest::LogCapture log;
    EXPECT_FALSE(decide(f));
    EXPECT_EQ(log.count("[tobrImpl    ]: iou1 is 1.000000, iou2 is 1.000000\n"), 1u);
    zpropTestSet("zentu.lumora.forceOpen", "1");
    Rect box{};
    EXPECT_TRUE(decide(f, 0, &box));
    EXPECT_EQ(box.x0, 2);
    EXPECT_EQ(box.y0, 2);
    EXPECT_EQ(box.x1, 97);
    EXPECT_EQ(box.y1, 77);
}

TEST_F(LumoraDecisionThreads, AlmostPerfectMeasuresBlend) {
    ready();
    Frame f(100, 80);
    agreeingHalves(f);
    // One column at level 100 that the depth map calls near: only the
    // second measure (level 128) sees it.
    for (int32_t y = 0; y < 80; ++y) f.matte.at(50, y) = 100;
    EXPECT_TRUE(decide(f));
}

TEST_F(LumoraDecisionThreads, DisagreementWithoutOneFaceDoesNotBlend) {
    ready();
    Frame f(100, 80);
    agreeingHalves(f);
    for (int32_t y = 0; y < 80; ++y)
        for (int32_t x = 0; x < 25; ++x) f.dof.at(x, y) = 255;
    f.face[0] = 10, f.face[1] = 10, f.face[2] = 20, f.face[3] = 20;
    f.pre.faceRect = f.face;
    for (int32_t faces : {0, 2}) {
        f.pre.faceCount = faces;
        ztest::LogCapture log;
        EXPECT_FALSE(decide(f));
        EXPECT_EQ(log.count("iou3"), 0u);
    }
    // One face but no face box: no face.
    f.pre.faceCount = 1;
    f.pre.faceRect = nullptr;
    ztest::LogCapture log;
    EXPECT_FALSE(decide(f));
    EXPECT_EQ(log.count("iou3"), 0u);
}

TEST_F(LumoraDecisionThreads, FaceCutDecidesByRotation) {
    ready();
    // 200 x 200, all background; the depth map disagrees beyond the cut.
    struct Case {
        int32_t rotation;
        int32_t face[4];
        Rect cut;
    } cases[] = {
        {0, {80, 20, 119, 59}, {4, 4, 195, 67}},
        {90, {20, 80, 59, 119}, {4, 4, 67, 195}},
        {180, {80, 140, 119, 179}, {4, 132, 195, 195}},
        {270, {140, 80, 179, 119}, {132, 4, 195, 195}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rotation);
        Frame f(200, 200);
        for (int32_t y = 0; y < 200; ++y)
            for (int32_t x = 0; x < 200; ++x) {
                f.matte.at(x, y) = 0;
                const bool inside = x >= c.cut.x0 && x <= c.cut.x1 && y >= c.cut.y0 && y <= c.cut.y1;
                f.dof.at(x, y) = inside ? 0 : 255;
            }
        memcpy(f.face, c.face, sizeof f.face);
        f.pre.faceRect = f.face;
        f.pre.faceCount = 1;
        ztest::LogCapture log;
        Rect box{};
        EXPECT_TRUE(decide(f, c.rotation, &box));
        EXPECT_EQ(log.count("[tobrImpl    ]: iou3 is 1.000000\n"), 1u);
        EXPECT_EQ(box.x0, c.cut.x0);
        EXPECT_EQ(box.y0, c.cut.y0);
        EXPECT_EQ(box.x1, c.cut.x1);
        EXPECT_EQ(box.y1, c.cut.y1);
        // Another angle cuts nothing: the third measure sees the whole box.
        log.clear();
        EXPECT_FALSE(decide(f, 45, &box));
        EXPECT_EQ(log.count("iou3 is"), 1u);
        EXPECT_EQ(box.x0, 4);
        EXPECT_EQ(box.x1, 195);
    }
}

TEST_F(LumoraDecisionThreads, BoxesBelowTwoByTwoAreNotBlended) {
    ready();
    zpropTestSet("zentu.lumora.forceOpen", "1");
    Frame f(32, 32);
    memset(f.matte.buf.data(), 0, f.matte.buf.size());
    memset(f.dof.buf.data(), 0, f.dof.buf.size());
    f.pre.x0 = 10, f.pre.y0 = 10, f.pre.x1 = 11, f.pre.y1 = 10;  // 2 x 1
    EXPECT_FALSE(decide(f));
    f.pre.y1 = 11;  // 2 x 2
    EXPECT_TRUE(decide(f));
}

TEST_F(LumoraDecisionThreads, MatteLevelsAreClamped) {
    // A level above 256 counts every pixel, as 256 does.
    ready({{"matThres", "[1e9, 300, -5]"}, {"iouThres", "[0.1, 0.1, 0.1]"}});
    Frame f(64, 64);
    agreeingHalves(f);
    ztest::LogCapture log;
    EXPECT_TRUE(decide(f));
    EXPECT_EQ(log.count("iou1 is 0.500000, iou2 is 0.500000"), 1u);
}

TEST_F(LumoraDecisionThreads, EveryFailedAllocationStopsTheDecision) {
    void *pool = MemPoolTestCreate();
    dir.reset(new EngineDir());
    engine.reset(new ZentuLumora(0));
    LumoraCreateParam p = dir->createParam();
    ASSERT_EQ(engine->create(p.cfgfilePath, p.dumpPath), 0);
    ASSERT_EQ(engine->set(LUMORA_PARAM_MEMPOOL, pool), 0);
    ASSERT_EQ(engine->init(), 0);
    Frame f(100, 80);
    agreeingHalves(f);
    for (int32_t y = 0; y < 80; ++y) f.matte.at(50, y) = 100;
    const long before = MemPoolTestAllocCalls(pool);
    EXPECT_TRUE(decide(f));
    const long calls = MemPoolTestAllocCalls(pool) - before;
    EXPECT_EQ(calls, 3);  // mask, labels, resized depth map
    for (long i = 0; i < calls; ++i) {
        SCOPED_TRACE(i);
        MemPoolTestFailAt(pool, MemPoolTestAllocCalls(pool) + i);
        int32_t ret = 0;
        EXPECT_FALSE(decide(f, 0, nullptr, &ret));
        EXPECT_NE(ret, 0);
        MemPoolTestFailAt(pool, -1);
        EXPECT_EQ(MemPoolTestLive(pool), 0);
    }
    engine->deinit();
    engine.reset();
    EXPECT_EQ(MemPoolTestBadFrees(pool), 0);
    MemPoolTestDestroy(pool);
}

// Whole frames through the exported functions.
using LumoraFrameThreads = ztest::EngineTestBase;

constexpr int32_t kW = ztest::kPortraitW, kH = ztest::kPortraitH;
using ztest::portrait;

TEST_F(LumoraFrameThreads, BlendedFrameRepairsOnlyTheEvenBox) {
    EngineDir dir;
    void *handle = ztest::openEngine(dir);
    ASSERT_NE(handle, nullptr);
    Frame f(kW, kH);
    portrait(f);
    ASSERT_EQ(f.process(handle), 0);
    // Inner box (65, 25, 254, 214), made even: (64, 24, 253, 213).
    const Rect even{64, 24, 253, 213};
    int32_t changedOutside = 0;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const bool inside = x >= even.x0 && x <= even.x1 && y >= even.y0 && y <= even.y1;
            if (!inside && f.output.buf[y * kW + x] != f.bokeh.buf[y * kW + x]) ++changedOutside;
        }
    EXPECT_EQ(changedOutside, 0);
    // The subject's centre shows the source through the network's repair.
    EXPECT_NEAR(f.output.buf[120 * kW + 160], 200, 3);
    // Background inside the box keeps the bokeh.
    EXPECT_NEAR(f.output.buf[40 * kW + 80], 60, 3);
    zentuLumoraUninit(handle);
    zentuLumoraDestroy(&handle);
}

TEST_F(LumoraFrameThreads, FailureAtEveryPoolAllocationLeavesTheBokehCopy) {
    void *pool = MemPoolTestCreate();
    EngineDir dir;
    void *handle = ztest::openEngine(dir, pool);
    ASSERT_NE(handle, nullptr);
    Frame f(kW, kH);
    portrait(f);
    const std::vector<uint8_t> matte = f.matte.buf;
    long before = MemPoolTestAllocCalls(pool);
    ASSERT_EQ(f.process(handle), 0);
    const long calls = MemPoolTestAllocCalls(pool) - before;
    EXPECT_GT(calls, 8);
    EXPECT_EQ(MemPoolTestLive(pool), 0);
    for (long i = 0; i < calls; ++i) {
        SCOPED_TRACE(i);
        memcpy(f.matte.buf.data(), matte.data(), matte.size());
        f.output.fillPattern(static_cast<uint32_t>(i));
        MemPoolTestFailAt(pool, MemPoolTestAllocCalls(pool) + i);
        EXPECT_EQ(f.process(handle), -1);
        MemPoolTestFailAt(pool, -1);
        EXPECT_TRUE(f.outputIsBokeh());
        EXPECT_EQ(MemPoolTestLive(pool), 0);
    }
    zentuLumoraUninit(handle);
    zentuLumoraDestroy(&handle);
    EXPECT_EQ(MemPoolTestBadFrees(pool), 0);
    MemPoolTestDestroy(pool);
}

TEST_F(LumoraFrameThreads, FailedNetworkPassLeavesTheBokehCopy) {
    // The runtime calls of a network pass, each failing once.
    for (const char *fn : {"ornaTensorUpload", "ornaSessionRun", "ornaTensorDownload"}) {
        SCOPED_TRACE(fn);
        EngineDir dir;
        void *handle = ztest::openEngine(dir);
        ASSERT_NE(handle, nullptr);
        Frame f(kW, kH);
        portrait(f);
        ASSERT_EQ(ornaTestFail(fn, -9, 0), 0);
        ztest::LogCapture log;
        EXPECT_EQ(f.process(handle), -1);
        EXPECT_TRUE(f.outputIsBokeh());
        EXPECT_EQ(log.count("CHECK FAIL: checkRet == 0. (flie:zentu_lumora_impl.cpp,line:483,func:processBase)."), 1u);
        ornaTestReset();
        // The next frame is whole again.
        portrait(f);
        EXPECT_EQ(f.process(handle), 0);
        EXPECT_FALSE(f.outputIsBokeh());
        zentuLumoraUninit(handle);
        zentuLumoraDestroy(&handle);
    }
}

TEST_F(LumoraFrameThreads, RawTensorFile) {
    // A model with a fourth input of 4 x 4 bytes, filled from the file.
    struct Case {
        const char *name;
        long bytes;  // -1: no file
        int32_t result;
    } cases[] = {{"missing", -1, -1}, {"one byte too large", 17, -1}, {"exact", 16, 0}, {"short", 5, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EngineDir dir(std::map<std::string, std::string>{
            {"shareBinName", "\"extra.bin\""}, {"iNodeNames", "[\"source\", \"bokeh\", \"matte_inv\", \"extra\"]"}});
        dir.writeText("lumora_residual_256.orna",
                      "ornamodel 1\n"
                      "input source 1 256 256 3 u8 1 0\ninput bokeh 1 256 256 3 u8 1 0\n"
                      "input matte_inv 1 256 256 1 u8 1 0\ninput extra 1 4 4 1 u8 1 0\n"
                      "output residual 1 256 256 3 u8 510 128 maskdiff source bokeh matte_inv 255\n");
        if (c.bytes >= 0) dir.writeText("extra.bin", std::string(static_cast<size_t>(c.bytes), '\x2a'));
        void *handle = ztest::openEngine(dir);
        ASSERT_NE(handle, nullptr);
        Frame f(kW, kH);
        portrait(f);
        ztest::LogCapture log;
        EXPECT_EQ(f.process(handle), c.result);
        EXPECT_EQ(f.outputIsBokeh(), c.result != 0);
        EXPECT_EQ(log.count("(flie:zentu_lumora_impl.cpp,line:475,func:processBase)."), c.result != 0 ? 1u : 0u);
        if (c.result == 0) {
            uint8_t extra[16] = {};
            EXPECT_EQ(ornaTestReadInput("extra", extra, sizeof extra), 16);
            EXPECT_EQ(extra[0], 0x2a);
        }
        zentuLumoraUninit(handle);
        zentuLumoraDestroy(&handle);
    }
}

}  // namespace
