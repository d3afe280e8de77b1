// The runtime is closed when the process exits. A camera that releases its
// engine later in the exit sequence (from a static object made before the
// first engine, or an exit handler registered before it) must still exit
// cleanly. This needs a process in which no engine was made yet.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/engine_fixture.h"
#include "zentu/zentu_lumora.h"
#include "zentu_standin.h"

namespace {

void *gHandle = nullptr;

// Runs after the runtime's own exit handler: registered before it.
void releaseAtExit() {
    zentuLumoraUninit(gHandle);
    zentuLumoraDestroy(&gHandle);
    std::_Exit(gHandle == nullptr ? 0 : 3);
}

void runAndExit(const ztest::EngineDir &dir) {
    zlogTestSetQuiet(1);
    std::atexit(releaseAtExit);
    LumoraCreateParam p = dir.createParam();
    gHandle = zentuLumoraCreate(&p);
    if (gHandle == nullptr || zentuLumoraInit(gHandle) != 0) std::_Exit(2);
    ztest::Frame f(ztest::kPortraitW, ztest::kPortraitH);
    ztest::portrait(f);
    if (f.process(gHandle) != 0) std::_Exit(4);
    std::exit(0);
}

TEST(BlendingNetExitDeathTest, EngineReleasedAfterTheRuntimeWasClosed) {
    ztest::EngineDir dir;
    EXPECT_EXIT(runAndExit(dir), ::testing::ExitedWithCode(0), "");
}

}  // namespace
