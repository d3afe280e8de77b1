// Host stand-in of the system property call: a table that tests set, then
// an optional name=value file named by ZENTU_PROPERTY_FILE (one property a
// line, '#' starts a comment), for people running the tools.
#include "zentu_platform.h"
#include "zentu_standin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

constexpr size_t kValueMax = 92;  // the property call's buffer, terminator included

std::mutex gMutex;
std::map<std::string, std::string> gTable;

std::string trim(const std::string &s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool lookupFile(const char *name, std::string *out) {
    const char *path = getenv("ZENTU_PROPERTY_FILE");
    if (!path || !*path) return false;
    FILE *f = fopen(path, "r");
    if (!f) return false;
    char line[512];
    bool found = false;
    while (fgets(line, sizeof line, f)) {
        std::string s = trim(line);
        if (s.empty() || s[0] == '#') continue;
        size_t eq = s.find('=');
        if (eq == std::string::npos) continue;
        if (trim(s.substr(0, eq)) == name) {
            *out = trim(s.substr(eq + 1));
            found = true;  // the last line for a name wins
        }
    }
    fclose(f);
    return found;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int __system_property_get(const char *name, char *value) {
    if (!value) return 0;
    value[0] = '\0';
    if (!name) return 0;
    std::string v;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        auto it = gTable.find(name);
        if (it != gTable.end()) v = it->second;
        else if (!lookupFile(name, &v)) return 0;
    }
    size_t n = v.size() < kValueMax - 1 ? v.size() : kValueMax - 1;
    memcpy(value, v.data(), n);
    value[n] = '\0';
    return static_cast<int>(n);
}

__attribute__((visibility("default"))) void zpropTestSet(const char *name, const char *value) {
    if (!name) return;
    std::lock_guard<std::mutex> lock(gMutex);
    if (value) gTable[name] = value;
    else gTable.erase(name);
}

__attribute__((visibility("default"))) void zpropTestClear(void) {
    std::lock_guard<std::mutex> lock(gMutex);
    gTable.clear();
}

}  // extern "C"
