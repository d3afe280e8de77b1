// The runtime loader against a runtime that lacks one of the names it
// resolves: the build of the stand-in without ornaTensorGetIonDescriptor.
#include <gtest/gtest.h>

#include <cstring>

#include "network/zentu_ai_network_ops.h"

namespace {

TEST(OrnaMissingSymbol, LoaderStopsAndClearsTheTable) {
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
}

}  // namespace
