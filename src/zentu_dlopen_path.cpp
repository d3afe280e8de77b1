// Compiled twice: into libzentu.lumora.so, which asks the loader where it
// lies, so that an installed copy opens the stand-ins installed beside it;
// and into the archive that the tests and tools of the build tree link, with
// ZENTU_ORIGIN_DIR set to the build tree's library directory, where the same
// files lie beside the built library. Neither reads anything of the
// environment.
#include "zentu_dlopen_path.h"

#include <dlfcn.h>

#include <cstring>

namespace zentu {

namespace {

constexpr char kOrigin[] = "$ORIGIN/";
constexpr size_t kOriginLen = sizeof kOrigin - 1;

// The directory "$ORIGIN" stands for, with its trailing slash; false when
// it is unknown.
bool originDir(const char **dir, size_t *len) {
#ifdef ZENTU_ORIGIN_DIR
    static constexpr char kDir[] = ZENTU_ORIGIN_DIR "/";
    *dir = kDir;
    *len = sizeof kDir - 1;
    return true;
#else
    // The file this code was loaded from, as the loader names it (the same
    // name the library's run path $ORIGIN is taken from).
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&originDir), &info) == 0 || info.dli_fname == nullptr) return false;
    const char *slash = strrchr(info.dli_fname, '/');
    if (slash == nullptr) return false;
    *dir = info.dli_fname;
    *len = static_cast<size_t>(slash - info.dli_fname) + 1;
    return true;
#endif
}

}  // namespace

const char *dlopenPath(const char *setting, char *buf, size_t cap) {
    if (setting == nullptr || *setting == '\0') return nullptr;
    if (strncmp(setting, kOrigin, kOriginLen) != 0) return setting;
    const char *dir = nullptr;
    size_t dirLen = 0;
    if (!originDir(&dir, &dirLen)) return nullptr;
    const char *name = setting + kOriginLen;
    const size_t nameLen = strlen(name);
    if (buf == nullptr || nameLen >= cap || dirLen >= cap - nameLen) return nullptr;
    memcpy(buf, dir, dirLen);
    memcpy(buf + dirLen, name, nameLen + 1);
    return buf;
}

}  // namespace zentu
