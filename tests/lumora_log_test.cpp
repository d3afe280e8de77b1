// The engine's log convention.
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "zentu_lumora_log.h"

namespace {

// The macro returns from the function that contains it, so it gets one of its own: a null handle
// leaves with -1, any other reaches the return below.
int checked(const void *handle) {
    LUMORA_CHECK_RET(handle != nullptr, -1, lumora::kModIntf, lumora::kFileIntf, 254, "zentuLumoraAbort");
    return 0;
}

TEST(LumoraLog, CheckLineByteForByte) {
    ztest::LogCapture log;
    EXPECT_EQ(checked(nullptr), -1);
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].tag, "zentu/lumora");
    EXPECT_EQ(lines[0].prio, 6);
    // The module name takes 12 characters inside the brackets, and 254 is the argument given to
    // the macro, not the line it stands on.
    EXPECT_EQ(lines[0].text,
              "[tobrIntf    ]: CHECK FAIL: handle != nullptr. (flie:zentu_lumora.cpp,line:254,func:zentuLumoraAbort).");
    int x = 1;
    EXPECT_EQ(checked(&x), 0);
    // A passing check adds no line, so the count stays at one.
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(LumoraLog, DebugLinesOnlyFromLevelOne) {
    ztest::LogCapture log;
    LUMORA_LOGD(0, lumora::kModImpl, "quiet %d", 1);
    EXPECT_TRUE(log.lines().empty());
    LUMORA_LOGD(1, lumora::kModImpl, "loud %d", 2);
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "[tobrImpl    ]: loud 2");
    EXPECT_EQ(lines[0].prio, 3);
}

}  // namespace
