// Public engine records and the version stamp.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zentu/zentu_lumora.h"
#include "zentu_lumora_version.h"

namespace {

// "Mmm dd yyyy/hh:mm:ss": A upper case, a lower case, D digit, d digit or blank.
bool matchesStamp(const std::string &s) {
    // The day's first place takes a blank as well as a digit, so a single-digit day padded on the
    // left, as in "Mar  7", still fits.
    const std::string shape = "Aaa dD DDDD/DD:DD:DD";
    // Equal sizes are what keep shape[i] in range in the loop.
    if (s.size() != shape.size()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        bool ok = false;
        switch (shape[i]) {
        case 'A': ok = c >= 'A' && c <= 'Z'; break;
        case 'a': ok = c >= 'a' && c <= 'z'; break;
        case 'D': ok = c >= '0' && c <= '9'; break;
        case 'd': ok = c == ' ' || (c >= '0' && c <= '9'); break;
        // Blanks, slash and colons in the shape stand for themselves.
        default: ok = c == shape[i]; break;
        }
        if (!ok) return false;
    }
    return true;
}

TEST(LumoraRecords, LayoutsAndCodes) {
    EXPECT_EQ(sizeof(LumoraCreateParam), 516u);
    // 512 bytes come first and leave exactly four of the 516 for the level.
    EXPECT_EQ(offsetof(LumoraCreateParam, logLevel), 512u);
    EXPECT_EQ(offsetof(LumoraPreInfo, faceRect), 16u);
    EXPECT_EQ(offsetof(LumoraPreInfo, faceCount), 24u);
    EXPECT_EQ(sizeof(LumoraPreInfo), 32u);
    EXPECT_EQ(offsetof(LumoraVersion, versionText), 16u);
    // The text pointers sit at 16 and 24 and the record ends at 32, which fits eight-byte pointers
    // only.
    EXPECT_EQ(offsetof(LumoraVersion, buildTime), 24u);
    EXPECT_EQ(sizeof(LumoraVersion), 32u);
    const int codes[] = {LUMORA_OK, LUMORA_FAIL, LUMORA_ERR_VALUE, LUMORA_ERR_INIT, LUMORA_ERR_PARAM,
                         LUMORA_ERR_UNSUPPORTED, LUMORA_ERR_NOMEM, LUMORA_ERR_STATE, LUMORA_ERR_FILE_SIZE,
                         LUMORA_ERR_READ};
    // The values are not consecutive: 7 and 9 to 17 are absent here, so renumbering the codes in
    // sequence would break this list. Both arrays need the same length, because the loop is
    // bounded by the first.
    const int want[] = {0, -1, 1, 2, 3, 4, 5, 6, 8, 18};
    for (size_t i = 0; i < sizeof codes / sizeof codes[0]; ++i) EXPECT_EQ(codes[i], want[i]);
    EXPECT_EQ(LUMORA_PARAM_RECT, 0);
    EXPECT_EQ(LUMORA_PARAM_MEMPOOL, 1);
    EXPECT_EQ(LUMORA_PARAM_ROTATION, 2);
    EXPECT_EQ(LUMORA_PARAM_FIRST_MODEL, 3);
}

TEST(LumoraRecords, VersionText) {
    LumoraVersion v = lumora::versionRecord();
    EXPECT_EQ(v.major, 0u);
    EXPECT_EQ(v.minor, 0u);
    EXPECT_EQ(v.patch, 16u);
    EXPECT_EQ(v.reserved, 0u);
    // Building a std::string from a null pointer is undefined, so these two checks must stop the
    // test.
    ASSERT_NE(v.buildTime, nullptr);
    ASSERT_NE(v.versionText, nullptr);
    std::string stamp = v.buildTime;
    EXPECT_TRUE(matchesStamp(stamp)) << stamp;
    // The numbers 0, 0 and 16 reappear in the text, followed by the same stamp as buildTime.
    EXPECT_EQ(std::string(v.versionText), "lumora V0.0.16_" + stamp);
    // The texts are static: a second record points at the same ones.
    EXPECT_EQ(lumora::versionRecord().versionText, v.versionText);
}

}  // namespace
