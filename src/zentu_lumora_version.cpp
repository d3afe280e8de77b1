#include "zentu_lumora_version.h"

namespace lumora {

namespace {
#define LUMORA_BUILD_STAMP __DATE__ "/" __TIME__
constexpr const char kBuildTime[] = LUMORA_BUILD_STAMP;
constexpr const char kVersionText[] = "lumora V0.0.16_" LUMORA_BUILD_STAMP;
#undef LUMORA_BUILD_STAMP
}  // namespace

LumoraVersion versionRecord() {
    LumoraVersion v{};
    v.major = 0;
    v.minor = 0;
    v.patch = 16;
    v.reserved = 0;
    v.versionText = kVersionText;
    v.buildTime = kBuildTime;
    return v;
}

}  // namespace lumora
