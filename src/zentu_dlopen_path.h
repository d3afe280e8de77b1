// Where the libraries opened with dlopen lie. Their paths are settings of the
// build (ZENTU_ORNA_PATH, ZENTU_PERF_PATH, ZENTU_PSTACK_PATH), never of the
// run: a setting that begins with "$ORIGIN/" names a file in the directory of
// libzentu.lumora.so itself; any other goes to dlopen as it is.
#ifndef ZENTU_DLOPEN_PATH_H
#define ZENTU_DLOPEN_PATH_H

#include <cstddef>

namespace zentu {

constexpr size_t kDlopenPathMax = 4096;

// The file to open for a setting: the setting itself, or the name it gives
// in the library's directory, written into buf. Null when that directory is
// unknown or the path does not fit: then nothing may be opened (dlopen of a
// null or empty name hands out the program's own symbols).
const char *dlopenPath(const char *setting, char *buf, size_t cap);

}  // namespace zentu

#endif
