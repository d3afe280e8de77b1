// Captures the platform log for the lifetime of the object.
#ifndef ZENTU_TEST_LOG_CAPTURE_H
#define ZENTU_TEST_LOG_CAPTURE_H

#include <string>
#include <vector>

namespace ztest {

struct LogLine {
    int prio;
    std::string tag;
    std::string text;
};

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::vector<LogLine> lines() const;
    std::vector<std::string> texts() const;
    // Lines whose text contains needle.
    size_t count(const std::string &needle) const;
    void clear();
};

}  // namespace ztest

#endif
