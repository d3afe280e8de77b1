// The engine object: lifecycle and states, model choice, parameters, the
// frame contract and the bypass copy, through the stand-in runtime and the
// sample models.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_fixture.h"
#include "orna_standin.h"
#include "support/log_capture.h"
#include "zentu_lumora_impl.h"
#include "zentu_standin.h"

namespace {

using ztest::EngineDir;
using ztest::Frame;

class EngineTest : public ztest::EngineTestBase {
protected:
    void TearDown() override {
        engine.reset();
        EngineTestBase::TearDown();
    }
    // A created engine over dir's configuration.
    ZentuLumora *make(const EngineDir &d) {
        engine.reset(new ZentuLumora(0));
        LumoraCreateParam p = d.createParam();
        EXPECT_EQ(engine->create(p.cfgfilePath, p.dumpPath), 0);
        return engine.get();
    }
    std::unique_ptr<ZentuLumora> engine;
};

TEST_F(EngineTest, LifecycleTable) {
    EngineDir dir;
    ZentuLumora *e = make(dir);
    EXPECT_EQ(e->status(), BLENDING_NOT_INIT);

    // Uninitialise without an initialisation: 6, nothing changes.
    EXPECT_EQ(e->deinit(), LUMORA_ERR_STATE);
    EXPECT_EQ(e->status(), BLENDING_NOT_INIT);

    ASSERT_EQ(e->init(), 0);
    EXPECT_EQ(e->status(), BLENDING_READY);
    EXPECT_EQ(ornaTestLiveSessions(), 1);

    // deinit, then init again from the same configuration.
    EXPECT_EQ(e->deinit(), 0);
    EXPECT_EQ(e->status(), BLENDING_NOT_INIT);
    expectNoRuntimeObjects();
    ASSERT_EQ(e->init(), 0);
    EXPECT_EQ(e->status(), BLENDING_READY);

    // Initialising a ready engine: 6, terminal, network and plugins gone.
    {
        ztest::LogCapture log;
        EXPECT_EQ(e->init(), LUMORA_ERR_STATE);
        EXPECT_EQ(log.count("CHECK FAIL: mStatus == BLENDING_NOT_INIT. (flie:zentu_lumora_impl.cpp,line:174,"
                            "func:initBase)."),
                  1u);
        EXPECT_EQ(log.count("init fail"), 1u);
    }
    EXPECT_EQ(e->status(), BLENDING_INIT_FAIL);
    expectNoRuntimeObjects();
    EXPECT_EQ(e->init(), LUMORA_ERR_STATE);
    EXPECT_EQ(e->deinit(), LUMORA_ERR_STATE);

    // Frames of a terminal engine are bypass copies with -1.
    Frame f(64, 48);
    EXPECT_EQ(e->process(&f.image.img, &f.bokeh.img, &f.matte.img, &f.dof.img, &f.pre, &f.output.img), -1);
    EXPECT_TRUE(f.outputIsBokeh());

    EXPECT_EQ(e->destroy(), 0);
    EXPECT_EQ(e->status(), BLENDING_NONE);
}

TEST_F(EngineTest, FailedInitialisationIsTerminalAndLeavesNothing) {
    // Every runtime step of initialisation, failing once.
    for (const char *fn : {"ornaNetCreate", "ornaNetLoadModelFromPath", "ornaNetCreateSession", "ornaSessionWarmup",
                           "ornaSessionGetInputTensor", "ornaTensorCreateIon"}) {
        SCOPED_TRACE(fn);
        EngineDir dir;
        ZentuLumora *e = make(dir);
        ornaTestReset();
        ASSERT_EQ(ornaTestFail(fn, -7, 0), 0);
        EXPECT_EQ(e->init(), LUMORA_ERR_INIT);
        EXPECT_EQ(e->status(), BLENDING_INIT_FAIL);
        ornaTestReset();
        expectNoRuntimeObjects();
        EXPECT_EQ(e->init(), LUMORA_ERR_STATE);
        Frame f(32, 32);
        EXPECT_EQ(e->process(&f.image.img, &f.bokeh.img, &f.matte.img, &f.dof.img, &f.pre, &f.output.img), -1);
        EXPECT_TRUE(f.outputIsBokeh());
        engine.reset();
    }
}

TEST_F(EngineTest, TensorDescriptionsTheFrameCannotUseFailInitialisation) {
    struct Case {
        const char *name;
        const char *matteLine;
        const char *residualLine;
    } cases[] = {
        {"matte with three channels", "input  matte_inv  1 256 256 3 u8 1 0", "output residual 1 256 256 3 u8 510 128 const 0"},
        {"input of another size", "input  matte_inv  1 128 256 1 u8 1 0", "output residual 1 256 256 3 u8 510 128 const 0"},
        {"two-byte residual", "input  matte_inv  1 256 256 1 u8 1 0", "output residual 1 256 256 3 f16 510 128 const 0"},
        {"gray residual", "input  matte_inv  1 256 256 1 u8 1 0", "output residual 1 256 256 1 u8 510 128 const 0"},
        {"inputs below 2 x 2", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EngineDir dir;
        std::string model = "ornamodel 1\n";
        if (c.matteLine) {
            model += "input  source     1 256 256 3 u8 1 0\ninput  bokeh      1 256 256 3 u8 1 0\n";
            model += std::string(c.matteLine) + "\n" + c.residualLine + "\n";
        } else {
            model += "input  source 1 1 1 3 u8 1 0\ninput  bokeh 1 1 1 3 u8 1 0\ninput  matte_inv 1 1 1 1 u8 1 0\n"
                     "output residual 1 1 1 3 u8 510 128 const 0\n";
        }
        dir.writeText("lumora_residual_256.orna", model);
        ZentuLumora *e = make(dir);
        ztest::LogCapture log;
        EXPECT_EQ(e->init(), LUMORA_ERR_INIT);
        EXPECT_EQ(e->status(), BLENDING_INIT_FAIL);
        EXPECT_EQ(log.count("(flie:zentu_lumora_impl.cpp,line:194,func:initBase)."), 1u);
        engine.reset();
        expectNoRuntimeObjects();
    }
}

// A runtime may describe tensors of any size: a residual whose byte count
// passes 64 bits must be refused like one that is too small, not wrap into a
// size that looks large enough.
TEST_F(EngineTest, TensorSizesPastSixtyFourBitsAreRefused) {
    uint8_t buffer[16] = {};
    auto tensor = [&](int32_t w, int32_t h, int32_t c) {
        lumora::NetTensorInfo t{};
        t.batch = 1;
        t.channel = c;
        t.width = w;
        t.height = h;
        t.elementBytes = 1;
        t.hostBuffer = buffer;
        t.sizeInBytes = INT32_MAX;
        return t;
    };
    // w * h fits 64 bits, w * h * 3 does not.
    const int32_t big = 2000000000;
    const std::vector<lumora::NetTensorInfo> inputs = {tensor(16, 16, 3), tensor(16, 16, 3), tensor(16, 16, 1)};
    EXPECT_FALSE(lumora::tensorsUsable(inputs, {tensor(big, big, 3)}));
    EXPECT_FALSE(lumora::tensorsUsable(inputs, {tensor(INT32_MAX, INT32_MAX, 3)}));
    // The same records at a size the buffers hold are usable.
    EXPECT_TRUE(lumora::tensorsUsable({tensor(2, 2, 3), tensor(2, 2, 3), tensor(2, 2, 1)}, {tensor(2, 2, 3)}));
}

TEST_F(EngineTest, ModelChoiceFromTheRectangle) {
    struct Case {
        int32_t rect[4];
        int32_t firstModel;
        bool set;
        const char *model;
    } cases[] = {
        {{0, 0, 639, 479}, 0, true, "lumora_residual_512.orna"},  // 640 > 512
        {{0, 0, 639, 479}, 1, true, "lumora_residual_256.orna"},  // flag keeps the first
        {{0, 0, 511, 511}, 0, true, "lumora_residual_256.orna"},  // 512 is not above 512
        {{100, 50, 100, 562}, 0, true, "lumora_residual_512.orna"},  // height 513
        {{0, 0, 0, 0}, 0, false, "lumora_residual_256.orna"},  // never set
    };
    EngineDir dir(std::map<std::string, std::string>{{"borderResolution", "512"}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        ZentuLumora *e = make(dir);
        if (c.set) {
            int32_t rect[4];
            memcpy(rect, c.rect, sizeof rect);
            int32_t flag = c.firstModel;
            EXPECT_EQ(e->set(LUMORA_PARAM_RECT, rect), 0);
            EXPECT_EQ(e->set(LUMORA_PARAM_FIRST_MODEL, &flag), 0);
        }
        ASSERT_EQ(e->init(), 0);
        EXPECT_EQ(e->config().modelPath, dir.file(c.model));
        EXPECT_EQ(e->deinit(), 0);
    }
}

TEST_F(EngineTest, ParametersAndRotation) {
    EngineDir dir;
    ZentuLumora *e = make(dir);
    ztest::LogCapture log;
    int32_t angle = 45;
    EXPECT_EQ(e->set(LUMORA_PARAM_ROTATION, &angle), LUMORA_ERR_VALUE);
    angle = 270;
    EXPECT_EQ(e->set(LUMORA_PARAM_ROTATION, &angle), 0);
    int32_t value = 7;
    EXPECT_EQ(e->set(7, &value), 0);
    EXPECT_EQ(e->set(-1, &value), 0);  // compared unsigned: undefined too
    EXPECT_EQ(log.count("[tobrImpl    ]: set undefined cmd"), 2u);
    EXPECT_EQ(e->get(LUMORA_PARAM_ROTATION, &value), 0);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(e->setLogLevel(2), 0);
}

TEST_F(EngineTest, RefusedRotationIsKeptAndItsFramesAreNotRepaired) {
    EngineDir dir;
    ZentuLumora *e = make(dir);
    int32_t angle = 45;
    EXPECT_EQ(e->set(LUMORA_PARAM_ROTATION, &angle), LUMORA_ERR_VALUE);
    ASSERT_EQ(e->init(), 0);
    Frame f(64, 48);
    ztest::LogCapture log;
    EXPECT_EQ(e->process(&f.image.img, &f.bokeh.img, &f.matte.img, &f.dof.img, &f.pre, &f.output.img), -1);
    EXPECT_TRUE(f.outputIsBokeh());
    EXPECT_EQ(log.count("rotation 45"), 1u);
    EXPECT_EQ(log.count("(flie:zentu_lumora_impl.cpp,line:466,func:processBase)."), 1u);
    EXPECT_EQ(e->deinit(), 0);
}

TEST_F(EngineTest, CreateRefusesPathsAndFailedLoads) {
    ztest::LogCapture log;
    ZentuLumora e(0);
    EXPECT_EQ(e.create(nullptr, "/tmp"), -1);
    EXPECT_EQ(log.count("CHECK FAIL: cfgfilePath != nullptr. (flie:zentu_lumora_impl.cpp,line:48,func:create)."), 1u);
    char unterminated[300];
    memset(unterminated, 'a', sizeof unterminated);
    EXPECT_EQ(e.create(unterminated, "/tmp"), -1);
    EXPECT_EQ(log.count("strnlen(cfgfilePath, 256) != 256. (flie:zentu_lumora_impl.cpp,line:49"), 1u);
    EXPECT_EQ(e.status(), BLENDING_NONE);

    EngineDir dir;
    EXPECT_EQ(e.create(dir.file("missing").c_str(), dir.file("dumps").c_str()), -1);
    EXPECT_EQ(log.count("load config fail."), 1u);
    EXPECT_EQ(e.status(), BLENDING_NONE);
    EXPECT_EQ(e.debugger().getDumpPath(), dir.file("dumps"));
    EXPECT_EQ(e.init(), LUMORA_ERR_STATE);
}

TEST_F(EngineTest, DestroyingAnInitialisedEngineReleasesItsNetwork) {
    EngineDir dir;
    ZentuLumora *e = make(dir);
    ASSERT_EQ(e->init(), 0);
    EXPECT_EQ(ornaTestLiveNets(), 1);
    e->destroy();
    engine.reset();
    expectNoRuntimeObjects();
}

// Frames that break the contract: 3, and nothing written.
class FrameContractTest : public EngineTest {};

TEST_F(FrameContractTest, RefusedFramesLeaveTheOutputUntouched) {
    struct Case {
        const char *name;
        int line;
        void (*spoil)(Frame &);
    } cases[] = {
        {"matte of width 0", 510, [](Frame &f) { f.matte.img.w = 0; }},
        {"null input plane", 508, [](Frame &f) { f.image.img.data[1] = nullptr; }},
        {"null pre-information", 513, nullptr},
        {"output of the other format", 514, [](Frame &f) { f.output.img.fmt = QIM_FMT_NV12; }},
        {"gray source", 514,
         [](Frame &f) {
             f.image.img.fmt = QIM_FMT_GRAY;
             f.bokeh.img.fmt = QIM_FMT_GRAY;
             f.output.img.fmt = QIM_FMT_GRAY;
         }},
        {"bokeh of another size", 514, [](Frame &f) { f.bokeh.img.h -= 2; }},
        {"matte of another size", 514, [](Frame &f) { f.matte.img.w -= 1; }},
        {"colour matte", 514, [](Frame &f) { f.matte.img.fmt = QIM_FMT_RGB888; }},
        {"colour depth map", 514, [](Frame &f) { f.dof.img.fmt = QIM_FMT_RGB888; }},
        {"padded output rows", 514, [](Frame &f) { f.output.img.stride[0] += 16; }},
        {"padded chroma rows", 514, [](Frame &f) { f.bokeh.img.stride[1] += 2; }},
        {"padded matte rows", 514, [](Frame &f) { f.matte.img.stride[0] += 1; }},
        {"beyond the size limit", 514,
         [](Frame &f) {
             for (ztest::Plane *p : {&f.image, &f.bokeh, &f.matte, &f.output}) p->img.w = p->img.stride[0] = 32762;
             for (ztest::Plane *p : {&f.image, &f.bokeh, &f.output}) p->img.stride[1] = 32762;
             f.pre.x1 = 10;
         }},
        {"box past the right edge", 514, [](Frame &f) { f.pre.x1 = f.matte.img.w; }},
        {"box past the bottom", 514, [](Frame &f) { f.pre.y1 = f.matte.img.h; }},
        {"box inverted", 514, [](Frame &f) { f.pre.x0 = 20, f.pre.x1 = 10; }},
        {"box above the top", 514, [](Frame &f) { f.pre.y0 = -1; }},
    };
    EngineDir dir;
    for (bool ready : {false, true}) {
        ZentuLumora *e = make(dir);
        if (ready) {
            ASSERT_EQ(e->init(), 0);
        }
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            Frame f(64, 48);
            if (c.spoil) c.spoil(f);
            const std::vector<uint8_t> before = f.output.buf;
            const std::vector<uint8_t> matteBefore = f.matte.buf;
            ztest::LogCapture log;
            EXPECT_EQ(e->process(&f.image.img, &f.bokeh.img, &f.matte.img, &f.dof.img, c.spoil ? &f.pre : nullptr,
                                 &f.output.img),
                      LUMORA_ERR_PARAM);
            EXPECT_EQ(log.count("line:" + std::to_string(c.line) + ",func:process)."), 1u);
            EXPECT_EQ(f.output.buf, before);
            EXPECT_EQ(f.matte.buf, matteBefore);
        }
        if (ready) {
            EXPECT_EQ(e->deinit(), 0);
        }
    }
}

TEST_F(FrameContractTest, BypassCopiesAnyValidFrame) {
    EngineDir dir;
    ZentuLumora *e = make(dir);
    for (uint32_t fmt : {QIM_FMT_NV12, QIM_FMT_NV21}) {
        // A depth map of its own size, and a frame with no subject.
        Frame f(66, 34, fmt, 17, 9);
        f.pre = LumoraPreInfo{};
        EXPECT_EQ(e->process(&f.image.img, &f.bokeh.img, &f.matte.img, &f.dof.img, &f.pre, &f.output.img), -1);
        EXPECT_TRUE(f.outputIsBokeh());
        // The output may be the bokeh image itself.
        const std::vector<uint8_t> bokeh = f.bokeh.buf;
        EXPECT_EQ(e->process(&f.image.img, &f.bokeh.img, &f.matte.img, &f.dof.img, &f.pre, &f.bokeh.img), -1);
        EXPECT_EQ(f.bokeh.buf, bokeh);
    }
}

// Calls on one handle from several threads through the exported functions.
using EngineThreads = ztest::EngineTestBase;

// Holds the first frame that logs its decision (a line written under the
// engine mutex, before the plugins run) until another thread's call has
// returned or a grace period has passed, and records which came first.
class FrameGate {
public:
    FrameGate() { zlogTestSetHook(&FrameGate::onLine, this); }
    ~FrameGate() { zlogTestSetHook(nullptr, nullptr); }
    FrameGate(const FrameGate &) = delete;
    FrameGate &operator=(const FrameGate &) = delete;

    void waitUntilInFrame() {
        std::unique_lock<std::mutex> lock(mMutex);
        mCv.wait(lock, [this] { return mInFrame; });
    }
    void callReturned() {
        std::lock_guard<std::mutex> lock(mMutex);
        mReturned = true;
        mCv.notify_all();
    }
    bool returnedDuringFrame() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mReturnedInFrame;
    }

private:
    static void onLine(const char *text, void *arg) {
        auto *g = static_cast<FrameGate *>(arg);
        if (!strstr(text, "iou1 is")) return;
        std::unique_lock<std::mutex> lock(g->mMutex);
        if (g->mInFrame) return;
        g->mInFrame = true;
        g->mCv.notify_all();
        g->mReturnedInFrame = g->mCv.wait_for(lock, std::chrono::milliseconds(300), [g] { return g->mReturned; });
    }

    std::mutex mMutex;
    std::condition_variable mCv;
    bool mInFrame = false;
    bool mReturned = false;
    bool mReturnedInFrame = false;
};

TEST_F(EngineThreads, CallsDuringAFrameWaitForIt) {
    int32_t rotation = 90;
    struct Case {
        const char *name;
        std::function<int32_t(void *)> call;
        int32_t result;
        bool terminal;  // frames after the call are bypass copies
    } cases[] = {
        {"SetDebugLevel", [](void *h) { return zentuLumoraSetDebugLevel(h, 1); }, 0, false},
        {"SetParam", [&](void *h) { return zentuLumoraSetParam(h, LUMORA_PARAM_ROTATION, &rotation); }, 0, false},
        // A second initialisation would release the network and the plugins
        // under the running frame.
        {"Init", [](void *h) { return zentuLumoraInit(h); }, LUMORA_ERR_STATE, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EngineDir dir;
        void *handle = ztest::openEngine(dir);
        ASSERT_NE(handle, nullptr);
        Frame f(ztest::kPortraitW, ztest::kPortraitH);
        ztest::portrait(f);
        int32_t frameRet = 1, callRet = 1;
        {
            FrameGate gate;
            std::thread frame([&] { frameRet = f.process(handle); });
            gate.waitUntilInFrame();
            std::thread other([&] {
                callRet = c.call(handle);
                gate.callReturned();
            });
            frame.join();
            other.join();
            EXPECT_FALSE(gate.returnedDuringFrame());
        }
        EXPECT_EQ(frameRet, 0);
        EXPECT_FALSE(f.outputIsBokeh());
        EXPECT_EQ(callRet, c.result);
        ztest::portrait(f);
        EXPECT_EQ(f.process(handle), c.terminal ? -1 : 0);
        EXPECT_EQ(f.outputIsBokeh(), c.terminal);
        zentuLumoraUninit(handle);
        zentuLumoraDestroy(&handle);
    }
}

// The engine mutex goes to waiters in the order they came, and a holder that
// locks again at once queues behind them.
TEST(EngineLockThreads, WaitersTakeTheMutexInTheOrderTheyCame) {
    lumora::FifoMutex m;
    std::vector<int> order;
    std::vector<std::thread> waiters;
    m.lock();
    for (int i = 0; i < 5; ++i) {
        waiters.emplace_back([&, i] {
            std::lock_guard<lumora::FifoMutex> lock(m);
            order.push_back(i);
        });
        // The holder and i + 1 waiters.
        while (m.queued() < static_cast<uint64_t>(i) + 2) std::this_thread::yield();
    }
    m.unlock();
    m.lock();
    // Every waiter came before this lock, so each has run.
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    m.unlock();
    for (std::thread &t : waiters) t.join();
    EXPECT_EQ(m.queued(), 0u);
}

// One thread runs frames back to back on a handle; another calls
// SetDebugLevel, SetParam and a second Init, each once three frames have
// started since its last call. A call waits for the frame that is running
// when it queues for the engine mutex and no longer: at most a few frames
// start while it is queued. The frame thread counts them itself (the mutex
// is held or asked for by someone else when it starts a frame), so a caller
// that the scheduler keeps from reaching the mutex does not count against
// it. The frames stop on their own after kGiveUp such frames, so a call that
// would wait for ever fails the test instead of hanging it.
TEST_F(EngineThreads, CallsBesideBackToBackFramesWaitForTheRunningFrameOnly) {
    constexpr int32_t kGiveUp = 200;
    int32_t rotation = 180;
    struct Call {
        const char *name;
        std::function<int32_t(void *)> call;
        int32_t result;
    } calls[] = {
        {"SetDebugLevel", [](void *h) { return zentuLumoraSetDebugLevel(h, 0); }, 0},
        {"SetParam", [&](void *h) { return zentuLumoraSetParam(h, LUMORA_PARAM_ROTATION, &rotation); }, 0},
        {"Init", [](void *h) { return zentuLumoraInit(h); }, LUMORA_ERR_STATE},
    };
    for (int32_t attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        EngineDir dir;
        void *handle = ztest::openEngine(dir);
        ASSERT_NE(handle, nullptr);
        ZentuLumora *engine = static_cast<ZentuLumora *>(handle);
        std::atomic<int32_t> started{0}, startedBesideACall{0}, wrong{0};
        std::atomic<bool> done{false}, gaveUp{false};
        std::thread frames([&] {
            // Nothing between two frames but the loop: the thread asks for
            // the mutex again as soon as it has let it go. The decision
            // leaves this matte as it is, so every frame is the same.
            Frame f(ztest::kPortraitW, ztest::kPortraitH);
            ztest::portrait(f);
            while (!done.load()) {
                if (engine->lockQueue() > 0 && ++startedBesideACall >= kGiveUp) {
                    gaveUp = true;
                    break;
                }
                ++started;
                const int32_t r = f.process(handle);
                // After the second Init the engine is terminal: bypass copies.
                if (r != 0 && !(r == -1 && f.outputIsBokeh())) ++wrong;
            }
        });
        for (const Call &c : calls) {
            SCOPED_TRACE(c.name);
            const int32_t last = started.load();
            while (started.load() < last + 3 && !gaveUp.load()) std::this_thread::yield();
            if (gaveUp.load()) break;
            startedBesideACall = 0;
            EXPECT_EQ(c.call(handle), c.result);
            EXPECT_LE(startedBesideACall.load(), 3) << "frames started while the call waited";
        }
        done = true;
        frames.join();
        EXPECT_FALSE(gaveUp.load());
        EXPECT_EQ(wrong.load(), 0);
        zentuLumoraUninit(handle);
        zentuLumoraDestroy(&handle);
    }
}

TEST_F(EngineThreads, FramesWhileOtherThreadsReinitialiseAndSetTheLevel) {
    EngineDir dir;
    void *handle = ztest::openEngine(dir);
    ASSERT_NE(handle, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int32_t> frames{0}, wrong{0};
    auto frameLoop = [&] {
        Frame f(ztest::kPortraitW, ztest::kPortraitH);
        while (!stop.load()) {
            ztest::portrait(f);
            const int32_t r = f.process(handle);
            // Between Uninit and Init a frame is a bypass copy.
            if (r != 0 && !(r == -1 && f.outputIsBokeh())) ++wrong;
            ++frames;
        }
    };
    std::thread a(frameLoop), b(frameLoop);
    std::thread level([&] {
        for (int32_t i = 0; !stop.load(); ++i) {
            zentuLumoraSetDebugLevel(handle, i & 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::thread cycler([&] {
        int32_t rect[4] = {0, 0, 99, 99};
        int32_t rotation = 0;
        for (int32_t i = 0; i < 3; ++i) {
            // Let frames of both threads meet each state.
            const int32_t seen = frames.load();
            while (frames.load() < seen + 2) std::this_thread::yield();
            zentuLumoraUninit(handle);
            EXPECT_EQ(zentuLumoraSetParam(handle, LUMORA_PARAM_RECT, rect), 0);
            EXPECT_EQ(zentuLumoraSetParam(handle, LUMORA_PARAM_ROTATION, &rotation), 0);
            EXPECT_EQ(zentuLumoraInit(handle), 0);
        }
        const int32_t seen = frames.load();
        while (frames.load() < seen + 2) std::this_thread::yield();
        stop = true;
    });
    cycler.join();
    a.join();
    b.join();
    level.join();
    EXPECT_EQ(wrong.load(), 0);
    zentuLumoraUninit(handle);
    zentuLumoraDestroy(&handle);
}

}  // namespace
