// The runtime stand-in's call trace, for the tests that turn it on.
#ifndef ZENTU_TEST_ORNA_TRACE_H
#define ZENTU_TEST_ORNA_TRACE_H

#include <string>
#include <vector>

#include "orna_standin.h"

namespace ztest {

// The calls recorded, oldest first.
inline std::vector<std::string> ornaTrace() {
    std::vector<std::string> out;
    for (size_t i = 0; i < ornaTestTraceCount(); ++i) {
        char buf[256];
        if (ornaTestTraceLine(i, buf, sizeof buf) == 0) out.push_back(buf);
    }
    return out;
}

}  // namespace ztest

#endif
