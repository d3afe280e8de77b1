#include "support/log_capture.h"

#include "zentu_standin.h"

namespace ztest {

LogCapture::LogCapture() { zlogTestCaptureStart(); }
LogCapture::~LogCapture() { zlogTestCaptureStop(); }

std::vector<LogLine> LogCapture::lines() const {
    std::vector<LogLine> out;
    size_t n = zlogTestCount();
    for (size_t i = 0; i < n; ++i) {
        int prio = 0;
        std::string tag(64, '\0');
        std::string text(1 << 16, '\0');
        if (zlogTestLine(i, &prio, &tag[0], tag.size(), &text[0], text.size()) != 0) break;
        tag.resize(tag.find('\0'));
        text.resize(text.find('\0'));
        out.push_back(LogLine{prio, tag, text});
    }
    return out;
}

std::vector<std::string> LogCapture::texts() const {
    std::vector<std::string> out;
    for (auto &l : lines()) out.push_back(l.text);
    return out;
}

size_t LogCapture::count(const std::string &needle) const {
    size_t n = 0;
    for (auto &l : lines())
        if (l.text.find(needle) != std::string::npos) ++n;
    return n;
}

void LogCapture::clear() { zlogTestCaptureStart(); }

}  // namespace ztest
