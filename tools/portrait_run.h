// The portrait tool: finishes one portrait frame with the lumora library,
// driving it only through its exported engine functions, as the camera does.
#ifndef ZENTU_TOOLS_PORTRAIT_RUN_H
#define ZENTU_TOOLS_PORTRAIT_RUN_H

#include <cstdio>

namespace portrait {

// Exit codes of the tool.
enum {
    kExitOk = 0,
    kExitLibrary = 1,  // the library refused or failed a call
    kExitUsage = 2,    // bad arguments or unusable input files
    kExitOutput = 3    // a result file could not be written
};

// The whole program: argv as given to main. Reports go to `out`, error
// sentences to `err`.
int run(int argc, const char *const *argv, FILE *out, FILE *err);

}  // namespace portrait

#endif
