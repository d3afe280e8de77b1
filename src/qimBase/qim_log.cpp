#include "qim_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "zentu_platform.h"

namespace qim {

namespace {

void formTag(char (&tag)[32], const char *suffix) { snprintf(tag, sizeof tag, "ZQB_%s", suffix ? suffix : ""); }

}  // namespace

void logLine(int prio, const char *suffix, const char *fmt, ...) {
    char tag[32];
    formTag(tag, suffix);
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    char small[512];
    int n = vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    std::string big;
    const char *text = small;
    if (n >= static_cast<int>(sizeof small)) {
        big.resize(static_cast<size_t>(n));
        vsnprintf(&big[0], big.size() + 1, fmt, ap2);
        text = big.c_str();
    } else if (n < 0) {
        small[0] = '\0';
    }
    va_end(ap2);
    // The formatted text is handed on as an argument, never as a format.
    __z_android_log_print(prio, tag, "%s", text);
    fputs(text, stdout);
}

void logLinePuts(int prio, const char *suffix, const char *platformText, const char *stdoutText) {
    char tag[32];
    formTag(tag, suffix);
    __z_android_log_print(prio, tag, "%s", platformText);
    puts(stdoutText);
}

int logRet(const char *path, int line, int ret) {
    logLine(LOG_PRIO_ERROR, "LOG_DBG", "%s %d ret=%d\n", path, line, ret);
    return ret;
}

void logPtr(const char *path, int line, const void *ptr) {
    logLine(LOG_PRIO_ERROR, "LOG_DBG", "%s %d ptr=%p\n", path, line, ptr);
}

}  // namespace qim
