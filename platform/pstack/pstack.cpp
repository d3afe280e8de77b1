// Host stand-in of the platform's call-stack library: a fixed, recognisable
// text naming the thread, so tests can see a stack text in the memory
// manager's reports.
#include <cstdio>

extern "C" __attribute__((visibility("default"))) int callstack(int tid, char *buf, int len) {
    if (!buf || len < 1) return -1;
    snprintf(buf, static_cast<size_t>(len), "    #00 pc 00000000  pstack-standin (tid %d)\n", tid);
    return 0;
}
