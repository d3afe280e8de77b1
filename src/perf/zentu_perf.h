// Hooks into the platform's optional profiling library. Process-wide; each
// does nothing when the library or its function is missing.
#ifndef ZENTU_PERF_H
#define ZENTU_PERF_H

#include <cstdint>

void perfSectionBegin(const char *name);
void perfSectionReset(const char *name);
void perfSectionEnd();
void perfAttachThreads(int32_t *tids, int32_t count);

#endif
