// The engine's version record, stamped when the library is built.
#ifndef ZENTU_LUMORA_VERSION_H
#define ZENTU_LUMORA_VERSION_H

#include "zentu/zentu_lumora.h"

namespace lumora {

// The build's version, 0.0.16; versionText is "lumora V0.0.16_" + buildTime,
// buildTime is "Mmm dd yyyy/hh:mm:ss". Both texts are static.
LumoraVersion versionRecord();

}  // namespace lumora

#endif
