// The runtime's function table, loaded from the stand-in, and the map of its
// element types.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "network/zentu_ai_network_ops.h"
#include "support/log_capture.h"

namespace {

using lumora::OrnaOps;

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
    EXPECT_EQ(ops, lumora::getOrnaOps());
    ASSERT_TRUE(ops->loaded);
    ASSERT_NE(ops->handle, nullptr);
    void *slots[63];
    static_assert(offsetof(OrnaOps, handle) == sizeof slots, "slots come first");
    memcpy(slots, ops, sizeof slots);
    for (int i = 0; i < 63; ++i) {
        EXPECT_NE(slots[i], nullptr) << kOrder[i];
        EXPECT_EQ(slots[i], dlsym(ops->handle, kOrder[i])) << "slot " << i << " " << kOrder[i];
    }
}

TEST(OrnaOpsLoader, MissingLibraryLeavesTableEmpty) {
    ztest::LogCapture log;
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
}

TEST(OrnaOpsLoader, TypeMap) {
    struct Case {
        int32_t type, dataType, bytes;
    } cases[] = {{2, 0, 1}, {3, 4, 2}, {4, 1, 2}, {0, 7, 4}, {1, 7, 4}, {5, 7, 4}, {-1, 7, 4}};
    for (auto &c : cases) {
        int32_t dt = -9, eb = -9;
        lumora::ornaTypeToDataType(c.type, &dt, &eb);
        EXPECT_EQ(dt, c.dataType) << c.type;
        EXPECT_EQ(eb, c.bytes) << c.type;
    }
}

}  // namespace
