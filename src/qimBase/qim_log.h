// Log lines of the image library: the tag "ZQB_" + suffix, the platform log
// first, then the same text on standard output.
#ifndef ZENTU_QIM_LOG_H
#define ZENTU_QIM_LOG_H

#include <stdint.h>

namespace qim {

enum { LOG_PRIO_DEBUG = 3, LOG_PRIO_ERROR = 6 };

// Writes one line under the tag formed from "ZQB_%s" and suffix.
void logLine(int prio, const char *suffix, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// Same as logLine; standard output gets the given text through puts (a few
// memory-manager lines are printed so).
void logLinePuts(int prio, const char *suffix, const char *platformText, const char *stdoutText);

// "%s %d ret=%d\n" at error priority; returns ret so callers can write
// `return logRet(path, line, status);`.
int logRet(const char *path, int line, int ret);

// "%s %d ptr=%p\n" at error priority, for a failed allocation.
void logPtr(const char *path, int line, const void *ptr);

}  // namespace qim

#endif
