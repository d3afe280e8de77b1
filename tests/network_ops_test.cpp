// The runtime adapter against the runtime stand-in: the function table, the
// exact calls of initialisation, tensor descriptions, the network pass and
// release.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/lumora_config.h"
#include "network/zentu_ai_network_ops.h"
#include "orna_standin.h"
#include "support/log_capture.h"
#include "support/orna_trace.h"

namespace {

using lumora::BlendingNet;
using lumora::NetTensorInfo;
using lumora::OrnaOps;

const std::string kOrnaDir = ZENTU_TEST_ORNA_DIR;
const std::string kSamples = ZENTU_TEST_SAMPLES_DIR;

using ztest::ornaTrace;

// The trace without the tensor getters, which only add noise to call orders.
std::vector<std::string> calls() {
    std::vector<std::string> out;
    for (auto &c : ornaTrace())
        if (c.rfind("ornaTensorGet", 0) != 0) out.push_back(c);
    return out;
}

// Three inputs and two outputs of the constant model. The fields not set here keep their defaults,
// which lead to inference type 3 and no unloading, as InitMakesOneHostTensorPerNode shows.
NetworkConfig constantConfig() {
    NetworkConfig c;
    c.modelPath = kOrnaDir + "/constant.orna";
    c.networkRuntime = "orna";
    c.iNodeNames = {"in0", "in1", "in2"};
    c.oNodeNames = {"out0", "out1"};
    return c;
}

class BlendingNetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lumora::getOrnaOps()->loaded);
        ornaTestReset();
        ornaTestRecordTrace(1);
    }
    void TearDown() override {
        ornaTestRecordTrace(0);
        ornaTestReset();
        EXPECT_EQ(ornaTestLiveNets(), 0);
        EXPECT_EQ(ornaTestLiveSessions(), 0);
        EXPECT_EQ(ornaTestLiveTensors(), 0);
    }
};

TEST(OrnaOpsLoader, ResolvesAllSlotsInOrder) {
    // Written out here, independently of the table's own list.
    static const char *const kOrder[] = {
        "ornaGetVersion", "ornaCheckVersion", "ornaBuildOpenclKernels", "ornaNetCreate",
        "ornaNetDestroy", "ornaNetSetInferenceType", "ornaNetSetThreadsNum", "ornaNetSetGpuFloat16",
        "ornaNetSetPowerMode", "ornaNetSetFrequencyHint", "ornaNetSetTuningGpuKernels",
        "ornaNetSetPathToSaveTunedModel", "ornaNetLoadModelFromMemory", "ornaNetLoadModelFromPath",
        "ornaNetUnloadModel", "ornaNetCreateSession", "ornaNetGetSession", "ornaNetReleaseSession",
        "ornaNetGetInfoString", "ornaSessionClone", "ornaSessionWarmup", "ornaSessionCooldown",
        "ornaSessionRun", "ornaSessionGetInputTensor", "ornaSessionGetOutputTensor",
        "ornaSessionGetInputTensorByIndex", "ornaSessionGetOutputTensorByIndex",
        "ornaSessionGetNumInputs", "ornaSessionGetNumOutputs", "ornaTensorCreate", "ornaTensorDestroy",
        "ornaTensorUpload", "ornaTensorDownload", "ornaTensorSetFormat", "ornaTensorSetType",
        "ornaTensorSetShape", "ornaTensorInferStride", "ornaTensorSetHostBuffer",
        "ornaTensorGetHostBuffer", "ornaTensorGetFormat", "ornaTensorGetType",
        "ornaTensorGetSizeInElements", "ornaTensorGetElementBytes", "ornaTensorGetSizeInBytes",
        "ornaTensorGetBatch", "ornaTensorGetChannel", "ornaTensorGetHeight", "ornaTensorGetWidth",
        "ornaTensorGetBatchStride", "ornaTensorGetChannelStride", "ornaTensorGetHeightStride",
        "ornaTensorGetWidthStride", "ornaTensorGetScale", "ornaTensorGetZeroPoint", "ornaPlatformInit",
        "ornaPlatformUninit", "ornaNetSetAllocateOutput", "ornaTensorCreateIon",
        "ornaTensorSetHostBufferIon", "ornaTensorGetIonDescriptor", "ornaNetSetRuntimeSharedBuffer",
        "ornaNetSetMemoryPoolBuffer", "ornaNetSetForwardPowerModeValid"};
    static_assert(sizeof kOrder / sizeof kOrder[0] == 63, "63 names");

    OrnaOps *ops = lumora::getOrnaOps();
    // Repeated calls hand out the same table, so a test that wants a different one must build its
    // own.
    EXPECT_EQ(ops, lumora::getOrnaOps());
    ASSERT_TRUE(ops->loaded);
    ASSERT_NE(ops->handle, nullptr);
    void *slots[63];
    // The copy below treats the start of the table as an array of 63 pointers. That holds only
    // while handle comes directly after them, so a member added before it stops the build here.
    static_assert(offsetof(OrnaOps, handle) == sizeof slots, "slots come first");
    memcpy(slots, ops, sizeof slots);
    for (int i = 0; i < 63; ++i) {
        EXPECT_NE(slots[i], nullptr) << kOrder[i];
        // Comparing with the symbol of the name at the same position also catches two exchanged
        // slots, which a mere null check would miss.
        EXPECT_EQ(slots[i], dlsym(ops->handle, kOrder[i])) << "slot " << i << " " << kOrder[i];
    }
}

TEST(OrnaOpsLoader, MissingLibraryLeavesTableEmpty) {
    ztest::LogCapture log;
    // A local table is loaded so that the shared one from getOrnaOps stays usable for the other
    // tests.
    OrnaOps t{};
    lumora::loadOrnaOps(&t, "/nonexistent/liborna.so");
    EXPECT_EQ(t.handle, nullptr);
    EXPECT_FALSE(t.loaded);
    EXPECT_EQ(t.ornaNetCreate, nullptr);
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].prio, 6);
    EXPECT_EQ(lines[0].tag, "zentu/lumora");
    EXPECT_EQ(lines[0].text, "[undefine    ]: dlopen(/nonexistent/liborna.so) failed!");

    // Initialising on an incomplete table calls nothing.
    BlendingNet net(&t);
    // Each entry point has its own answer without a runtime: init returns 2, forward 6 for the
    // missing session, and release succeeds with nothing to do.
    EXPECT_EQ(net.init(constantConfig()), 2);
    EXPECT_EQ(net.forward(), 6);
    EXPECT_EQ(net.release(), 0);
}

TEST(OrnaOpsLoader, TypeMap) {
    struct Case {
        // Runtime types 2, 3 and 4 have entries of their own; 0, 1, 5 and -1 all fall to data type
        // 7 with four bytes.
        int32_t type, dataType, bytes;
    } cases[] = {{2, 0, 1}, {3, 4, 2}, {4, 1, 2}, {0, 7, 4}, {1, 7, 4}, {5, 7, 4}, {-1, 7, 4}};
    for (auto &c : cases) {
        // -9 is not among the expected results, so it shows when an output was not written.
        int32_t dt = -9, eb = -9;
        lumora::ornaTypeToDataType(c.type, &dt, &eb);
        EXPECT_EQ(dt, c.dataType) << c.type;
        EXPECT_EQ(eb, c.bytes) << c.type;
    }
}

// Runtime name x device type x power settings -> the calls before the model
// is loaded, and whether the model is unloaded after the warm-up.
TEST_F(BlendingNetTest, InitCallsByRuntimeDeviceAndPower) {
    struct Case {
        const char *runtime;
        int32_t device, power, frequency;
        // The calls expected between creating the net and loading the model. Power calls appear
        // for device 3 only. There hta, qnn and neuron use mode 3 with hint 100 for power 0 or 1,
        // whatever frequency is set; for the higher values they use mode 2 with the given
        // frequency or, if it is 0, with 60, 50 or 10. orna and eden make power calls only when a
        // frequency is set, and orna on devices 2 and 3 sets no inference type.
        std::vector<std::string> settings;
    } cases[] = {
        {"orna", 0, 1, 0, {"ornaNetSetInferenceType 3"}},
        {"orna", 1, 2, 0, {"ornaNetSetInferenceType 5"}},
        {"orna", 2, 1, 0, {}},
        {"orna", 3, 1, 0, {}},
        {"orna", 3, 1, 500, {"ornaNetSetPowerMode 1", "ornaNetSetFrequencyHint 500"}},
        {"orna", 3, 2, 0, {}},
        {"hta", 3, 2, 0, {"ornaNetSetPowerMode 2", "ornaNetSetFrequencyHint 60", "ornaNetSetInferenceType 11"}},
        {"qnn", 3, 2, 0, {"ornaNetSetPowerMode 2", "ornaNetSetFrequencyHint 50", "ornaNetSetInferenceType 6"}},
        {"neuron", 3, 2, 0, {"ornaNetSetPowerMode 2", "ornaNetSetFrequencyHint 10", "ornaNetSetInferenceType 7"}},
        {"qnn", 3, 1, 0, {"ornaNetSetPowerMode 3", "ornaNetSetFrequencyHint 100", "ornaNetSetInferenceType 6"}},
        {"hta", 3, 0, 0, {"ornaNetSetPowerMode 3", "ornaNetSetFrequencyHint 100", "ornaNetSetInferenceType 11"}},
        {"neuron", 3, 0, 700, {"ornaNetSetPowerMode 3", "ornaNetSetFrequencyHint 100", "ornaNetSetInferenceType 7"}},
        {"hvx", 3, 1, 0, {"ornaNetSetInferenceType 9"}},
        {"eden", 3, 2, 0, {"ornaNetSetInferenceType 8"}},
        {"eden", 3, 1, 800, {"ornaNetSetPowerMode 1", "ornaNetSetFrequencyHint 800", "ornaNetSetInferenceType 8"}},
        {"hta", 3, 2, 300, {"ornaNetSetPowerMode 2", "ornaNetSetFrequencyHint 300", "ornaNetSetInferenceType 11"}},
        {"neuron", 3, 5, 7, {"ornaNetSetPowerMode 2", "ornaNetSetFrequencyHint 7", "ornaNetSetInferenceType 7"}},
        {"qnn", 0, 2, 0, {"ornaNetSetInferenceType 6"}},
        {"hta", 1, 1, 900, {"ornaNetSetInferenceType 11"}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.runtime) + " device " + std::to_string(c.device) + " power " +
                     std::to_string(c.power) + " frequency " + std::to_string(c.frequency));
        NetworkConfig cfg = constantConfig();
        cfg.networkRuntime = c.runtime;
        cfg.deviceType = c.device;
        cfg.powerMode = c.power;
        cfg.frequency = c.frequency;
        // The trace keeps growing over calls, so each case has to start from an empty one.
        ornaTestReset();
        BlendingNet net;
        ASSERT_EQ(net.init(cfg), 0);
        std::vector<std::string> want = {"ornaNetCreate"};
        want.insert(want.end(), c.settings.begin(), c.settings.end());
        want.insert(want.end(), {"ornaNetLoadModelFromPath", "ornaNetCreateSession", "ornaSessionWarmup"});
        // Device 3 alone drops the model once the session is warmed up.
        if (c.device == 3) want.push_back("ornaNetUnloadModel");
        auto got = calls();
        // Only the beginning of the trace is compared, since the tensor calls follow it. This
        // check keeps the end iterator below inside the vector.
        ASSERT_GE(got.size(), want.size());
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + want.size()), want);
        net.release();
    }
}

TEST_F(BlendingNetTest, InitMakesOneHostTensorPerNode) {
    BlendingNet net;
    ASSERT_EQ(net.init(constantConfig()), 0);
    std::vector<std::string> want = {"ornaNetCreate", "ornaNetSetInferenceType 3", "ornaNetLoadModelFromPath",
                                     "ornaNetCreateSession", "ornaSessionWarmup"};
    // Per node: the session tensor, its shape and type, then the host tensor.
    const char *const made[] = {"ornaTensorCreateIon 1 8 6 3 1 2", "ornaTensorCreateIon 1 8 6 3 1 2",
                                "ornaTensorCreateIon 1 8 6 1 1 2", "ornaTensorCreate 1 8 6 3 1 2 1",
                                "ornaTensorCreate 1 4 2 1 1 3 1"};
    for (int i = 0; i < 5; ++i)
        want.insert(want.end(), {i < 3 ? "ornaSessionGetInputTensor" : "ornaSessionGetOutputTensor",
                                 "ornaTensorGetBatch", "ornaTensorGetHeight", "ornaTensorGetWidth",
                                 "ornaTensorGetChannel", "ornaTensorGetType", made[i]});
    EXPECT_EQ(ornaTrace(), want);
    EXPECT_EQ(ornaTestLiveNets(), 1);
    EXPECT_EQ(ornaTestLiveSessions(), 1);
    EXPECT_EQ(ornaTestLiveTensors(), 5);

    int32_t n = -1;
    EXPECT_EQ(net.getInputNum(&n), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(net.getOutputNum(&n), 0);
    EXPECT_EQ(n, 2);

    ornaTestReset();
    EXPECT_EQ(net.release(), 0);
    auto rel = ornaTrace();
    ASSERT_EQ(rel.size(), 8u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(rel[i], "ornaTensorDestroy");
    EXPECT_EQ(std::vector<std::string>(rel.begin() + 5, rel.end()),
              (std::vector<std::string>{"ornaSessionCooldown", "ornaNetReleaseSession", "ornaNetDestroy"}));
    EXPECT_EQ(ornaTestLiveTensors(), 0);
    EXPECT_EQ(net.getInputNum(&n), 0);
    EXPECT_EQ(n, 0);

    // Released twice, or never initialised: no call.
    ornaTestReset();
    EXPECT_EQ(net.release(), 0);
    BlendingNet fresh;
    EXPECT_EQ(fresh.release(), 0);
    EXPECT_TRUE(ornaTrace().empty());
}

TEST_F(BlendingNetTest, RuntimeNamesAreCaseSensitive) {
    for (const char *rt : {"ORNA", "Orna", "QNN", "Hta", "neuroN", "", "tflite"}) {
        SCOPED_TRACE(rt);
        ztest::LogCapture log;
        ornaTestReset();
        NetworkConfig cfg = constantConfig();
        // With device 3, power 1 and frequency 0 an unknown name causes no power calls, so the
        // trace holds the net's creation alone.
        cfg.networkRuntime = rt;
        cfg.deviceType = 3;
        cfg.powerMode = 1;
        cfg.frequency = 0;
        BlendingNet net;
        // An unknown runtime gives 3 and stops before the model is loaded. Unlike the failures in
        // InitFailures, this one does not release the net itself.
        EXPECT_EQ(net.init(cfg), 3);
        EXPECT_EQ(calls(), std::vector<std::string>{"ornaNetCreate"});
        EXPECT_EQ(log.texts(), std::vector<std::string>{"[blendingNet ]: ornaNetSetInferenceType " +
                                                        std::string(rt) + " failed!"});
        EXPECT_EQ(log.lines()[0].prio, 6);
        // The net is left for the engine's clean-up.
        EXPECT_EQ(ornaTestLiveNets(), 1);
        // Release must also work with a net that has no session or tensors yet.
        net.release();
        EXPECT_EQ(ornaTestLiveNets(), 0);
        EXPECT_EQ(ornaTestLiveSessions(), 0);
        EXPECT_EQ(ornaTestLiveTensors(), 0);
    }
}

// A failing step releases what was made; its code is passed up unchanged.
TEST_F(BlendingNetTest, InitFailures) {
    struct Case {
        const char *function;
        // The number of calls let through before the failure: with 1, the first tensor is made and
        // the second fails, which is why those messages name in1 and out1.
        int32_t skip;
        std::string modelPath, badInput, badOutput;
        // want is both the code injected into the runtime and the one init has to return. Where
        // the failing call yields an object instead of a code, init returns 2.
        int32_t device, want;
        std::string line;
    } cases[] = {
        {"ornaNetCreate", 0, "", "", "", 0, 2, "[blendingNet ]: ornaNetCreate failed!"},
        {nullptr, 0, "/nonexistent/model.orna", "", "", 0, ORNA_STANDIN_ERR_FILE,
         "[blendingNet ]: ornaNetLoadModelFromPath failed! ret -102"},
        {"ornaNetLoadModelFromPath", 0, "", "", "", 0, -77,
         "[blendingNet ]: ornaNetLoadModelFromPath failed! ret -77"},
        {"ornaNetCreateSession", 0, "", "", "", 0, 2, "[blendingNet ]: ornaNetCreateSession  failed! ret 0"},
        {"ornaSessionWarmup", 0, "", "", "", 0, -78, "[blendingNet ]: ornaSessionWarmup failed! ret -78"},
        {"ornaNetUnloadModel", 0, "", "", "", 3, -79, "[blendingNet ]: ornaNetUnloadModel failed! ret -79"},
        {nullptr, 0, "", "bogus", "", 0, 2,
         "[blendingNet ]: ornaSessionGetInputTensor failed! inputName bogus"},
        {nullptr, 0, "", "", "bogus", 0, 2,
         "[blendingNet ]: ornaSessionGetOutputTensor failed! outputName bogus"},
        {"ornaTensorCreateIon", 1, "", "", "", 0, 2, "[blendingNet ]: ornaTensorCreateIon failed! inputName in1"},
        {"ornaTensorCreate", 1, "", "", "", 0, 2, "[blendingNet ]: ornaTensorCreate failed! outputName out1"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.line);
        ornaTestReset();
        ztest::LogCapture log;
        NetworkConfig cfg = constantConfig();
        // Device 3 is needed for the unload case, because the model is not unloaded on the others.
        cfg.deviceType = c.device;
        // Empty strings leave the valid configuration as it is, so each case differs from it in
        // one point.
        if (!c.modelPath.empty()) cfg.modelPath = c.modelPath;
        if (!c.badInput.empty()) cfg.iNodeNames[2] = c.badInput;
        if (!c.badOutput.empty()) cfg.oNodeNames[0] = c.badOutput;
        if (c.function) {
            ASSERT_EQ(ornaTestFail(c.function, c.want, c.skip), 0);
        }
        BlendingNet net;
        EXPECT_EQ(net.init(cfg), c.want);
        if (c.line.empty()) {
            EXPECT_TRUE(log.texts().empty());
        } else {
            EXPECT_EQ(log.texts(), std::vector<std::string>{c.line});
        }
        if (c.want != 0) {
            // These counts are read before the explicit release below, so they show that init
            // itself cleaned up.
            EXPECT_EQ(ornaTestLiveNets(), 0);
            EXPECT_EQ(ornaTestLiveSessions(), 0);
            EXPECT_EQ(ornaTestLiveTensors(), 0);
            // Without a net there was nothing to release: the names stay
            // until the engine's clean-up.
            bool noNet = c.function && std::string(c.function) == "ornaNetCreate";
            int32_t n = -1;
            EXPECT_EQ(net.getInputNum(&n), 0);
            EXPECT_EQ(n, noNet ? 3 : 0);
            // A failed init leaves no session, and forward reports that with 6 instead of running.
            EXPECT_EQ(net.forward(), 6);
        }
        // A second release after init's own clean-up must do no harm.
        net.release();
    }
}

TEST_F(BlendingNetTest, DuplicateInputNamesShareOneTensor) {
    NetworkConfig cfg = constantConfig();
    cfg.iNodeNames = {"in0", "in0", "in2"};
    BlendingNet net;
    ASSERT_EQ(net.init(cfg), 0);
    auto got = calls();
    auto second = std::find(got.begin(), got.end(), "ornaSessionGetInputTensor");
    // The search resumes behind the first match to reach the lookup for the repeated name.
    second = std::find(second + 1, got.end(), "ornaSessionGetInputTensor");
    ASSERT_NE(second, got.end());
    EXPECT_EQ(*(second + 1), "ornaTensorCreateIon 1 8 6 3 1 2");
    EXPECT_EQ(*(second + 2), "ornaTensorDestroy");  // the new one, at once
    // Host tensors are kept by name: in0, in2, out0 and out1 make four for five nodes.
    EXPECT_EQ(ornaTestLiveTensors(), 4);

    NetTensorInfo a{}, b{};
    ASSERT_EQ(net.getInputTensor(0, &a), 0);
    ASSERT_EQ(net.getInputTensor(1, &b), 0);
    // Both indices describe the same tensor, including its buffer, so whatever is written through
    // one index is seen through the other.
    EXPECT_EQ(0, memcmp(&a, &b, sizeof a));
    EXPECT_NE(a.hostBuffer, nullptr);
    int32_t n = 0;
    net.getInputNum(&n);
    // The count is that of the configured names, not of the distinct tensors.
    EXPECT_EQ(n, 3);
    net.release();
}

TEST_F(BlendingNetTest, TensorDescriptions) {
    BlendingNet net;
    ASSERT_EQ(net.init(constantConfig()), 0);
    NetTensorInfo in{}, mask{}, out0{}, out1{};
    ASSERT_EQ(net.getInputTensor(0, &in), 0);
    ASSERT_EQ(net.getInputTensor(2, &mask), 0);
    ASSERT_EQ(net.getOutputTensor(0, &out0), 0);
    ASSERT_EQ(net.getOutputTensor(1, &out1), 0);
    EXPECT_EQ(in.dataType, 0);
    EXPECT_EQ(in.batch, 1);
    EXPECT_EQ(in.height, 8);
    EXPECT_EQ(in.width, 6);
    EXPECT_EQ(in.channel, 3);
    EXPECT_EQ(in.elementBytes, 1);
    EXPECT_EQ(in.sizeInBytes, 8 * 6 * 3);
    EXPECT_EQ(in.scale, 1.0f);
    EXPECT_EQ(in.zeroPoint, 0);
    EXPECT_NE(in.hostBuffer, nullptr);
    EXPECT_EQ(mask.channel, 1);
    EXPECT_EQ(mask.sizeInBytes, 48);
    EXPECT_NE(mask.hostBuffer, in.hostBuffer);
    EXPECT_EQ(out0.scale, 20.0f);
    // Runtime type 3: two-byte elements of data type 4.
    EXPECT_EQ(out1.dataType, 4);
    EXPECT_EQ(out1.elementBytes, 2);
    EXPECT_EQ(out1.sizeInBytes, 4 * 2 * 2);
    EXPECT_EQ(out1.scale, 0.5f);
    EXPECT_EQ(out1.zeroPoint, 3);

    // Index -1 or the node count: 3, the record untouched.
    for (int32_t idx : {-1, 3, 1000}) {
        NetTensorInfo probe;
        memset(&probe, 0xA5, sizeof probe);
        NetTensorInfo before = probe;
        ornaTestReset();
        EXPECT_EQ(net.getInputTensor(idx, &probe), 3);
        EXPECT_EQ(0, memcmp(&probe, &before, sizeof probe));
        if (idx != 3) {
            EXPECT_EQ(net.getOutputTensor(idx, &probe), 3);
        }
        EXPECT_EQ(net.getOutputTensor(2, &probe), 3);
        EXPECT_EQ(0, memcmp(&probe, &before, sizeof probe));
        EXPECT_TRUE(ornaTrace().empty());
    }
    net.release();
}

TEST_F(BlendingNetTest, DescriptionFailuresClearTheRecord) {
    struct Case {
        const char *function;
        bool input;
        std::string line;
    } cases[] = {
        {"ornaSessionGetInputTensor", true, "[blendingNet ]: cannot find input name in1 in model 2."},
        {"ornaSessionGetOutputTensor", false, "[blendingNet ]: cannot find output name out1 in model 2."},
        {"ornaTensorGetScale", true, "[blendingNet ]: input tensor in1 has no scale and zero point."},
        {"ornaTensorGetZeroPoint", false, "[blendingNet ]: output tensor out1 has no scale and zero point."},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.function);
        BlendingNet net;
        ASSERT_EQ(net.init(constantConfig()), 0);
        ornaTestReset();
        ASSERT_EQ(ornaTestFail(c.function, -5, 0), 0);
        ztest::LogCapture log;
        NetTensorInfo info;
        memset(&info, 0xA5, sizeof info);
        EXPECT_EQ(c.input ? net.getInputTensor(1, &info) : net.getOutputTensor(1, &info), 3);
        NetTensorInfo zero{};
        EXPECT_EQ(0, memcmp(&info, &zero, sizeof info));
        EXPECT_EQ(log.texts(), std::vector<std::string>{c.line});
        // Scale and zero point are both asked for, whichever fails.
        auto got = ornaTrace();
        bool scale = std::find(got.begin(), got.end(), "ornaTensorGetScale") != got.end();
        bool zep = std::find(got.begin(), got.end(), "ornaTensorGetZeroPoint") != got.end();
        bool lookupFailed = std::string(c.function).rfind("ornaSession", 0) == 0;
        EXPECT_EQ(scale, !lookupFailed);
        EXPECT_EQ(zep, !lookupFailed);
        ornaTestReset();
        net.release();
    }
}

TEST_F(BlendingNetTest, ForwardRunsTheConstantNetwork) {
    BlendingNet net;
    ASSERT_EQ(net.init(constantConfig()), 0);
    NetTensorInfo in0{}, out0{}, out1{};
    ASSERT_EQ(net.getInputTensor(0, &in0), 0);
    ASSERT_EQ(net.getOutputTensor(0, &out0), 0);
    ASSERT_EQ(net.getOutputTensor(1, &out1), 0);
    auto *src = static_cast<uint8_t *>(in0.hostBuffer);
    // The bytes vary along the buffer, so a shifted or shortened upload would show in the
    // comparison at the end.
    for (int i = 0; i < in0.sizeInBytes; ++i) src[i] = static_cast<uint8_t>(i * 7 + 1);

    // The descriptions were fetched above, so that their calls do not mix with those of the
    // network pass.
    ornaTestReset();
    ASSERT_EQ(net.forward(), 0);
    // All inputs are uploaded before the single run, and outputs are downloaded only after it.
    // Each transfer looks up its session tensor by name first.
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "ornaSessionGetInputTensor", "ornaTensorUpload", "ornaSessionGetInputTensor",
                           "ornaTensorUpload", "ornaSessionGetInputTensor", "ornaTensorUpload", "ornaSessionRun",
                           "ornaSessionGetOutputTensor", "ornaTensorDownload", "ornaSessionGetOutputTensor",
                           "ornaTensorDownload"}));
    auto *o0 = static_cast<uint8_t *>(out0.hostBuffer);
    // The constant model writes 7 to every element of this output, whatever the input is.
    for (int i = 0; i < out0.sizeInBytes; ++i) ASSERT_EQ(o0[i], 7) << i;
    auto *o1 = static_cast<uint8_t *>(out1.hostBuffer);
    for (int i = 0; i < out1.sizeInBytes; i += 2) {
        uint16_t h;
        // The half is read as raw bits through a copy, as the buffer is only known as bytes.
        memcpy(&h, o1 + i, 2);
        ASSERT_EQ(h, 0x3C00) << i;  // half 1.0
    }
    // What the runtime received is what the host buffer held.
    std::vector<uint8_t> seen(200, 0);
    ASSERT_EQ(ornaTestReadInput("in0", seen.data(), seen.size()), 144);
    EXPECT_EQ(0, memcmp(seen.data(), src, 144));
    net.release();
}

TEST_F(BlendingNetTest, ForwardFailuresReturnTheirCode) {
    struct Case {
        const char *function;
        // skip 1 lets the first transfer pass, so the failure hits in1 or out1. The code 17 shows
        // that positive values count as failures too and are returned unchanged.
        int32_t skip, code;
        std::string line;
        bool ran;
    } cases[] = {
        {"ornaTensorUpload", 1, -31, "[blendingNet ]: ornaTensorUpload failed! name in1 ret -31", false},
        {"ornaSessionRun", 0, -32, "[blendingNet ]: ornaSessionRun failed! ret -32", true},
        {"ornaTensorDownload", 1, 17, "[blendingNet ]: ornaTensorDownload failed! name out1 ret 17", true},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.function);
        BlendingNet net;
        ASSERT_EQ(net.init(constantConfig()), 0);
        ornaTestReset();
        ASSERT_EQ(ornaTestFail(c.function, c.code, c.skip), 0);
        ztest::LogCapture log;
        EXPECT_EQ(net.forward(), c.code);
        EXPECT_EQ(log.texts(), std::vector<std::string>{c.line});
        auto got = calls();
        // A failing run is still recorded as a call, so it counts as one; a failed upload must
        // prevent it altogether.
        EXPECT_EQ(std::count(got.begin(), got.end(), "ornaSessionRun"), c.ran ? 1 : 0);
        EXPECT_EQ(got.back(), c.function);  // nothing after the failing call
        ornaTestReset();
        net.release();
    }
}

TEST_F(BlendingNetTest, ForwardWithoutSession) {
    ztest::LogCapture log;
    BlendingNet net;
    EXPECT_EQ(net.forward(), 6);
    EXPECT_TRUE(ornaTrace().empty());
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].prio, 6);
    EXPECT_EQ(lines[0].text,
              "[blendingNet ]: CHECK FAIL: mSess!=nullptr. (flie:zentu_ai_network_ops.cpp,line:439,func:forward).");
}

// Rounds n / d half away from zero (d > 0).
int roundDiv(int n, int d) { return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d); }

// The sample configuration, with the model that initialisation picks.
NetworkConfig sampleConfig(size_t model) {
    std::vector<NetworkConfig> list;
    // gtest's fatal checks need a function returning void, so this one only records the failure.
    EXPECT_EQ(load_blending_config(kSamples + "/lumora_config.json", &list, 0), 0);
    // Guards the indexing below: a list of another size or too few models gives an empty
    // configuration, and init in the calling test then fails.
    if (list.size() != 1 || list[0].modelNames.size() <= model) return NetworkConfig{};
    // BlendingNet loads modelPath only, so one of the configured names has to be put there first.
    list[0].modelPath = list[0].modelNames[model];
    return list[0];
}

// The sample network: its residual, dequantised as the end plugin does it
// (zero point and scale of the configuration, range 255), is the source
// minus the bokeh weighted by the matte.
TEST_F(BlendingNetTest, SampleModelResidual) {
    NetworkConfig cfg = sampleConfig(0);
    // The end of the test reads element 0 of both lists, so they must not be empty.
    ASSERT_EQ(cfg.outputScales.size(), 1u);
    ASSERT_EQ(cfg.outputZeps.size(), 1u);
    BlendingNet net;
    ASSERT_EQ(net.init(cfg), 0);
    NetTensorInfo s{}, b{}, m{}, r{};
    ASSERT_EQ(net.getInputTensor(0, &s), 0);
    ASSERT_EQ(net.getInputTensor(1, &b), 0);
    ASSERT_EQ(net.getInputTensor(2, &m), 0);
    ASSERT_EQ(net.getOutputTensor(0, &r), 0);
    ASSERT_EQ(s.width, 256);
    ASSERT_EQ(s.height, 256);
    ASSERT_EQ(s.channel, 3);
    ASSERT_EQ(m.channel, 1);
    ASSERT_EQ(r.channel, 3);
    ASSERT_EQ(r.elementBytes, 1);
    EXPECT_EQ(r.scale, 510.0f);
    EXPECT_EQ(r.zeroPoint, 128);

    auto *ps = static_cast<uint8_t *>(s.hostBuffer);
    auto *pb = static_cast<uint8_t *>(b.hostBuffer);
    auto *pm = static_cast<uint8_t *>(m.hostBuffer);
    uint32_t seed = 12345;
    auto next = [&seed] {
        // The multiplication wraps modulo 2 to the 32nd. The low bits of such a generator repeat
        // quickly, so the top byte is used; the fixed seed makes every run identical.
        seed = seed * 1664525u + 1013904223u;
        return static_cast<uint8_t>(seed >> 24);
    };
    const int pixels = 256 * 256;
    for (int i = 0; i < pixels; ++i) {
        // Every row starts with the extremes of matte and difference.
        int x = i % 256;
        // Column 1 has the full matte, which removes the difference completely. Columns 0, 2 and 3
        // have matte 0, which keeps all of it; 2 and 3 combine this with the differences 255 and
        // -255.
        pm[i] = x == 1 ? 255 : x < 4 ? 0 : next();
        for (int k = 0; k < 3; ++k) {
            ps[3 * i + k] = x == 2 ? 255 : x == 3 ? 0 : next();
            pb[3 * i + k] = x == 2 ? 0 : x == 3 ? 255 : next();
        }
    }
    ASSERT_EQ(net.forward(), 0);
    auto *pr = static_cast<uint8_t *>(r.hostBuffer);
    // The factor that turns one quantisation step back into pixel units.
    const float range = 255.0f * cfg.outputScales[0];
    // Exactly 2: the end plugin's half-precision and single-precision forms
    // then dequantise every residual alike.
    EXPECT_EQ(range, 2.0f);
    for (int i = 0; i < pixels; ++i) {
        // The matte acts inverted: 255 gives the difference no weight, 0 gives it the full weight
        // of 255.
        int matte = 255 - pm[i];
        for (int k = 0; k < 3; ++k) {
            int diff = ps[3 * i + k] - pb[3 * i + k];
            // In column 2, 255 * 255 / 510 = 127.5 rounds to 128, and 128 + 128 = 256 has to be
            // limited to 255. In column 3 the result is 128 - 128 = 0, so no lower limit is
            // needed.
            int want = std::min(255, 128 + roundDiv(diff * matte, 510));
            ASSERT_EQ(pr[3 * i + k], want) << "pixel " << i << " channel " << k;
            // The configured zero point is added, so it has the opposite sign of the model's 128:
            // with -128, a stored 255 gives 127 * 2 = 254.
            float d = std::round(static_cast<float>(cfg.outputZeps[0] + pr[3 * i + k]) * range);
            // One step is worth 2, so rounding to the nearest step is off by at most 1. The
            // limited value stays within that too: 254 against 255.
            ASSERT_LE(std::fabs(d - diff * matte / 255.0f), 1.0f) << "pixel " << i;
        }
    }
    net.release();
}

TEST_F(BlendingNetTest, SampleLargeSubjectModel) {
    BlendingNet net;
    // Index 1 selects the second configured model, whose tensors are 512 by 512 instead of 256 by
    // 256.
    ASSERT_EQ(net.init(sampleConfig(1)), 0);
    NetTensorInfo s{}, r{};
    ASSERT_EQ(net.getInputTensor(0, &s), 0);
    ASSERT_EQ(net.getOutputTensor(0, &r), 0);
    EXPECT_EQ(s.width, 512);
    EXPECT_EQ(s.height, 512);
    EXPECT_EQ(r.sizeInBytes, 512 * 512 * 3);
    net.release();
}

// The stand-in refuses model files it cannot run, and the code reaches the
// engine unchanged.
TEST_F(BlendingNetTest, MalformedModelsAreRefused) {
    const char *const header = "ornamodel 1\ninput a 1 2 2 3 u8 1 0\ninput m 1 2 2 1 u8 1 0\n";
    const std::string cases[] = {
        "",                                                         // empty file
        "ornamodel 2\noutput o 1 1 1 1 u8 1 0 const 1\n",           // unknown version
        std::string(header),                                        // no output
        std::string(header) + "output o 1 2 2 3 u8 0 0 const 1\n",   // zero scale
        std::string(header) + "output o 1 2 2 3 u9 1 0 const 1\n",   // unknown type
        std::string(header) + "output o 1 2 -2 3 u8 1 0 const 1\n",  // negative width
        std::string(header) + "output o 1 2 2 3 u8 1 0 sigmoid a\n", // unknown op
        std::string(header) + "output o 1 2 2 3 u8 1 0 maskdiff a x m 255\n",  // unknown node
        std::string(header) + "output o 1 2 2 2 u8 1 0 maskdiff a a m 255\n",  // shape differs
        std::string(header) + "output o 1 2 2 3 u8 1 0 const 1 extra\n",       // trailing token
        std::string(header) + "input a 1 2 2 3 u8 1 0\noutput o 1 2 2 3 u8 1 0 const 1\n",  // repeated input
        "ornamodel 1\ninput a 1 65536 65536 3 u8 1 0\noutput o 1 1 1 1 u8 1 0 const 1\n",    // too large
        // Sizes whose products pass 64 bits.
        "ornamodel 1\ninput a 1 2147483647 2147483647 3 u8 1 0\noutput o 1 1 1 1 u8 1 0 const 1\n",
        "ornamodel 1\ninput a 1 2 2 3 u8 1 0\noutput o 2147483647 2147483647 2147483647 3 u8 1 0 const 1\n",
    };
    const std::string path = testing::TempDir() + "/malformed.orna";
    for (const std::string &text : cases) {
        SCOPED_TRACE(text);
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        NetworkConfig cfg = constantConfig();
        cfg.modelPath = path;
        BlendingNet net;
        EXPECT_EQ(net.init(cfg), ORNA_STANDIN_ERR_MODEL);
        net.release();
    }
    // The same header with a valid output runs.
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs((std::string(header) + "output o 1 2 2 3 i16 1 0 maskdiff a a m 255\n").c_str(), f);
    fclose(f);
    NetworkConfig cfg = constantConfig();
    cfg.modelPath = path;
    cfg.iNodeNames = {"a", "m", "m"};
    cfg.oNodeNames = {"o"};
    BlendingNet net;
    EXPECT_EQ(net.init(cfg), 0);
    EXPECT_EQ(net.forward(), 0);
    net.release();
    remove(path.c_str());
}

}  // namespace
