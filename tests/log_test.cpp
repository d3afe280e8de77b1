// The image library's log convention.
#include <gtest/gtest.h>

#include "qimBase/qim_log.h"
#include "support/log_capture.h"

namespace {

TEST(QimLog, RetAndPtrLines) {
    ztest::LogCapture log;
    // logRet must hand its third argument back, so the 3 is checked both as the result and in the
    // logged text.
    EXPECT_EQ(qim::logRet("././../../src/imgproc/qim_copy.cpp", 120, 3), 3);
    qim::logPtr("././../../src/imgproc/qim_copy.cpp", 121, nullptr);
    qim::logLine(qim::LOG_PRIO_DEBUG, "MEM_STACK", "%s", "x");
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "././../../src/imgproc/qim_copy.cpp 120 ret=3\n");
    EXPECT_EQ(lines[0].tag, "ZQB_LOG_DBG");
    EXPECT_EQ(lines[0].prio, 6);
    // Searching with rfind from position 0 matches only at the start, leaving the printed form of
    // the null pointer unchecked.
    EXPECT_EQ(lines[1].text.rfind("././../../src/imgproc/qim_copy.cpp 121 ptr=", 0), 0u);
    EXPECT_EQ(lines[2].tag, "ZQB_MEM_STACK");
    EXPECT_EQ(lines[2].prio, 3);
}

TEST(QimLog, LongTagSuffixIsCutAndLongTextKept) {
    ztest::LogCapture log;
    std::string longSuffix(100, 'n');
    std::string longText(5000, 't');
    qim::logLine(qim::LOG_PRIO_DEBUG, longSuffix.c_str(), "%s", longText.c_str());
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    // The ZQB_ prefix takes 4 characters, so 27 of the 100 suffix characters fit before the
    // terminator: 4 + 27 = 31.
    EXPECT_EQ(lines[0].tag.size(), 31u);  // 32-byte tag buffer
    EXPECT_EQ(lines[0].text, longText);
}

}  // namespace
