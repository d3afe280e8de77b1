// The runtime loader against a runtime that lacks one of the names it
// resolves: the build of the stand-in without ornaTensorGetIonDescriptor.
#include <gtest/gtest.h>

#include <cstring>

#include "config/lumora_config.h"
#include "network/zentu_ai_network_ops.h"
#include "support/log_capture.h"

namespace {

TEST(OrnaMissingSymbol, LoaderStopsAndInitRefuses) {
    lumora::OrnaOps t;
    memset(&t, 0, sizeof t);
    testing::internal::CaptureStdout();
    lumora::loadOrnaOps(&t, ZENTU_TEST_ORNA_MISSING_PATH);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to load symbol ornaTensorGetIonDescriptor\n");
    EXPECT_EQ(t.handle, nullptr);
    EXPECT_FALSE(t.loaded);
    // The 59 slots resolved before the missing name are cleared again.
    void *slots[63];
    memcpy(slots, &t, sizeof slots);
    for (int i = 0; i < 63; ++i) EXPECT_EQ(slots[i], nullptr) << "slot " << i;

    NetworkConfig cfg;
    cfg.modelPath = std::string(ZENTU_TEST_ORNA_DIR) + "/constant.orna";
    cfg.networkRuntime = "orna";
    cfg.iNodeNames = {"in0", "in1", "in2"};
    cfg.oNodeNames = {"out0"};
    ztest::LogCapture log;
    lumora::BlendingNet net(&t);
    EXPECT_EQ(net.init(cfg), 2);
    int32_t n = -1;
    EXPECT_EQ(net.getInputNum(&n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(net.forward(), 6);
    EXPECT_EQ(net.release(), 0);
    EXPECT_EQ(log.count("CHECK FAIL: mSess!=nullptr"), 1u);
    EXPECT_EQ(log.lines().size(), 1u);
}

}  // namespace
