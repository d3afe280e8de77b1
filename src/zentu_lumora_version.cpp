#include "zentu_lumora_version.h"

// The numbers come from the build's one version (project(VERSION) in
// CMakeLists.txt), which the package files carry too.
#if !defined(ZENTU_LUMORA_VERSION_MAJOR) || !defined(ZENTU_LUMORA_VERSION_MINOR) || \
    !defined(ZENTU_LUMORA_VERSION_PATCH)
#error "ZENTU_LUMORA_VERSION_MAJOR, _MINOR and _PATCH are defined by the build"
#endif

namespace lumora {

namespace {
#define LUMORA_TEXT_(x) #x
#define LUMORA_TEXT(x) LUMORA_TEXT_(x)
#define LUMORA_BUILD_STAMP __DATE__ "/" __TIME__
constexpr const char kBuildTime[] = LUMORA_BUILD_STAMP;
constexpr const char kVersionText[] = "lumora V" LUMORA_TEXT(ZENTU_LUMORA_VERSION_MAJOR) "." LUMORA_TEXT(
    ZENTU_LUMORA_VERSION_MINOR) "." LUMORA_TEXT(ZENTU_LUMORA_VERSION_PATCH) "_" LUMORA_BUILD_STAMP;
#undef LUMORA_BUILD_STAMP
#undef LUMORA_TEXT
#undef LUMORA_TEXT_
}  // namespace

LumoraVersion versionRecord() {
    LumoraVersion v{};
    v.major = ZENTU_LUMORA_VERSION_MAJOR;
    v.minor = ZENTU_LUMORA_VERSION_MINOR;
    v.patch = ZENTU_LUMORA_VERSION_PATCH;
    v.reserved = 0;
    v.versionText = kVersionText;
    v.buildTime = kBuildTime;
    return v;
}

}  // namespace lumora
