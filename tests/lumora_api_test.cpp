// The ten exported engine functions: null records and handles, the
// force-close gate, create's failures and destroy.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/engine_fixture.h"
#include "orna_standin.h"
#include "support/log_capture.h"
#include "zentu/zentu_lumora.h"
#include "zentu_standin.h"

namespace {

using ztest::EngineDir;
using ztest::Frame;

// Builds the exact text of a failed check, misspelt "flie" included. The line argument is a
// position in zentu_lumora.cpp, so moving a check there means updating the numbers passed here.
std::string checkLine(const char *cond, int line, const char *func) {
    return std::string("[tobrIntf    ]: CHECK FAIL: ") + cond + ". (flie:zentu_lumora.cpp,line:" +
           std::to_string(line) + ",func:" + func + ").";
}

using LumoraApiTest = ztest::EngineTestBase;

TEST_F(LumoraApiTest, VersionRecord) {
    const LumoraVersion v = zentuLumoraGetVersion();
    EXPECT_EQ(v.major, 0u);
    EXPECT_EQ(v.minor, 0u);
    EXPECT_EQ(v.patch, 16u);
    EXPECT_EQ(v.reserved, 0u);
    // The text ends in the build time, so the expected string is assembled from the record's own
    // buildTime and holds for any build.
    EXPECT_EQ(std::string(v.versionText), std::string("lumora V0.0.16_") + v.buildTime);
}

TEST_F(LumoraApiTest, CreateFailuresGiveNull) {
    ztest::LogCapture log;
    EXPECT_EQ(zentuLumoraCreate(nullptr), nullptr);
    EXPECT_EQ(log.count(checkLine("create != nullptr", 35, "zentuLumoraCreate")), 1u);

    LumoraCreateParam p{};
    // Filling the whole array overwrites the zeros from p{}, so strnlen finds no terminator and
    // returns its limit of 256, which the check rejects.
    memset(p.cfgfilePath, 'x', sizeof p.cfgfilePath);  // no NUL
    EXPECT_EQ(zentuLumoraCreate(&p), nullptr);
    EXPECT_EQ(log.count("strnlen(cfgfilePath, 256) != 256. (flie:zentu_lumora_impl.cpp,line:49"), 1u);

    // snprintf terminates the path, so this create gets past the length check and fails later,
    // when the config is loaded.
    snprintf(p.cfgfilePath, sizeof p.cfgfilePath, "/nonexistent/lumora_config.json");
    EXPECT_EQ(zentuLumoraCreate(&p), nullptr);
    EXPECT_EQ(log.count("load config fail."), 1u);
    // The capture spans all three failed creates, yet this line is expected twice, not three
    // times.
    EXPECT_EQ(log.count("[tobrIntf    ]: zentuLumoraCreate fail"), 2u);
}

TEST_F(LumoraApiTest, NullHandlesAndValues) {
    ztest::LogCapture log;
    int32_t value = 5;
    EXPECT_EQ(zentuLumoraSetDebugLevel(nullptr, 1), -1);
    EXPECT_EQ(zentuLumoraSetParam(nullptr, 0, &value), -1);
    EXPECT_EQ(zentuLumoraGetParam(nullptr, 0, &value), -1);
    EXPECT_EQ(zentuLumoraInit(nullptr), -1);
    Frame f(16, 16);
    EXPECT_EQ(f.process(nullptr), -1);
    zentuLumoraAbort(nullptr);
    zentuLumoraUninit(nullptr);
    void *handle = nullptr;
    zentuLumoraDestroy(&handle);
    // Destroy takes the address of the handle. A null address is ignored silently, whereas the
    // address of a null handle, one call earlier, logs a failed check.
    zentuLumoraDestroy(nullptr);  // nothing to read or write
    EXPECT_EQ(handle, nullptr);
    const struct {
        const char *func;
        int line;
    } expected[] = {{"zentuLumoraSetDebugLevel", 91}, {"zentuLumoraSetParam", 122}, {"zentuLumoraGetParam", 156},
                    {"zentuLumoraInit", 191},         {"zentuLumoraProcess", 222},  {"zentuLumoraAbort", 254},
                    {"zentuLumoraUninit", 280}};
    for (auto &e : expected) EXPECT_EQ(log.count(checkLine("handle != nullptr", e.line, e.func)), 1u) << e.func;
    EXPECT_EQ(log.count(checkLine("*pHandle != nullptr", 299, "zentuLumoraDestroy")), 1u);
    // Seven calls given a null handle log one line each and destroying the null handle adds one: 7
    // + 1 = 8. Any extra line from the silent destroy would break this total.
    EXPECT_EQ(log.lines().size(), 8u);

    EngineDir dir;
    LumoraCreateParam p = dir.createParam();
    handle = zentuLumoraCreate(&p);
    ASSERT_NE(handle, nullptr);
    // Drops whatever was logged so far, so the counts below cover only calls on the live handle.
    log.clear();
    EXPECT_EQ(zentuLumoraSetParam(handle, LUMORA_PARAM_ROTATION, nullptr), -1);
    EXPECT_EQ(zentuLumoraGetParam(handle, LUMORA_PARAM_ROTATION, nullptr), -1);
    EXPECT_EQ(log.count(checkLine("pValue != nullptr", 126, "zentuLumoraSetParam")), 1u);
    EXPECT_EQ(log.count(checkLine("pValue != nullptr", 160, "zentuLumoraGetParam")), 1u);
    EXPECT_EQ(zentuLumoraGetParam(handle, LUMORA_PARAM_ROTATION, &value), 0);
    // The variable held 5 before the get and must still hold 5 after it, although the call returns
    // 0.
    EXPECT_EQ(value, 5);
    value = 45;
    // Success is not always 0 here: setting the rotation to 45 returns 1, while the undefined
    // command 7 below returns 0 and shows up only in the log.
    EXPECT_EQ(zentuLumoraSetParam(handle, LUMORA_PARAM_ROTATION, &value), 1);
    EXPECT_EQ(zentuLumoraSetParam(handle, 7, &value), 0);
    EXPECT_EQ(log.count("set undefined cmd"), 1u);

    log.clear();
    zentuLumoraAbort(handle);  // never acts, never logs
    EXPECT_EQ(log.lines().size(), 0u);
    zentuLumoraDestroy(&handle);
    EXPECT_EQ(handle, nullptr);
}

TEST_F(LumoraApiTest, ForceCloseGate) {
    EngineDir dir;
    LumoraCreateParam p = dir.createParam();
    zpropTestSet("zentu.lumora.forceClose", "1");
    void *handle = zentuLumoraCreate(&p);  // create does not read the gate
    ASSERT_NE(handle, nullptr);
    // Capturing starts after create, so lines logged by create cannot upset the zero count after
    // the loop.
    ztest::LogCapture log;
    int32_t value = 45;
    // With the gate on, a null handle must give the same result as a live one: 0 and no log line.
    // So the gate has to be tested before the handle and the value pointer, as the get with a null
    // pointer also shows.
    for (void *h : {static_cast<void *>(nullptr), handle}) {
        EXPECT_EQ(zentuLumoraSetDebugLevel(h, 3), 0);
        EXPECT_EQ(zentuLumoraSetParam(h, LUMORA_PARAM_ROTATION, &value), 0);
        EXPECT_EQ(zentuLumoraGetParam(h, 0, nullptr), 0);
        EXPECT_EQ(zentuLumoraInit(h), 0);
        Frame f(32, 32);
        // Process returns 0 while gated but must not write, so the output is compared with this
        // copy taken beforehand.
        const std::vector<uint8_t> before = f.output.buf;
        EXPECT_EQ(f.process(h), 0);
        EXPECT_EQ(f.output.buf, before);
        zentuLumoraAbort(h);
        zentuLumoraUninit(h);
    }
    EXPECT_EQ(log.lines().size(), 0u);

    // Lifted, the engine was never initialised: frames are bypass copies.
    zpropTestSet("zentu.lumora.forceClose", "0");
    // The gated init calls returned 0 without initialising anything, so process now returns -1
    // even though it still fills the output.
    Frame f(32, 32);
    EXPECT_EQ(f.process(handle), -1);
    EXPECT_TRUE(f.outputIsBokeh());
    zentuLumoraDestroy(&handle);
}

TEST_F(LumoraApiTest, FullLifecycleThroughTheInterface) {
    EngineDir dir;
    LumoraCreateParam p = dir.createParam();
    void *handle = zentuLumoraCreate(&p);
    ASSERT_NE(handle, nullptr);
    int32_t rect[4] = {0, 0, 99, 99};
    EXPECT_EQ(zentuLumoraSetParam(handle, LUMORA_PARAM_RECT, rect), 0);
    EXPECT_EQ(zentuLumoraSetDebugLevel(handle, 1), 0);
    EXPECT_EQ(zentuLumoraInit(handle), 0);
    EXPECT_EQ(ornaTestLiveSessions(), 1);
    zentuLumoraUninit(handle);
    EXPECT_EQ(ornaTestLiveSessions(), 0);
    // Uninit leaves the handle usable, so init can run again without a new create.
    EXPECT_EQ(zentuLumoraInit(handle), 0);
    // Destroyed while initialised: the network goes with it.
    zentuLumoraDestroy(&handle);
    EXPECT_EQ(handle, nullptr);
}

}  // namespace
