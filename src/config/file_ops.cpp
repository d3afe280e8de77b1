#include "config/file_ops.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "zentu_lumora_log.h"

void FileOps::release() {
    free(mBuffer);
    mBuffer = nullptr;
    mHeld = false;
    mCapacity = 0;
    mLength = 0;
}

uint8_t *FileOps::readFileData(const char *path, int32_t maxLen, uint32_t flags) {
    using namespace lumora;
    if (mHeld) {
        release();
        LUMORA_LOGE(kModConfig, "%s already hold file, do free!", "readFileData");
        return nullptr;
    }
    if (path == nullptr) return nullptr;
    // Non-blocking so that a FIFO in place of the file cannot hang the open.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        LUMORA_LOGE(kModConfig, "readFromFile %s fopen failed! %s", path, strerror(errno));
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        LUMORA_LOGE(kModConfig, "readFromFile %s is not a regular file", path);
        close(fd);
        return nullptr;
    }
    if (st.st_size < 0 || st.st_size > kMaxFileBytes) {
        LUMORA_LOGE(kModConfig, "readFromFile %s size %lld too large", path, (long long)st.st_size);
        close(fd);
        return nullptr;
    }
    const size_t fileSize = static_cast<size_t>(st.st_size);
    const size_t zero = (flags & 1u) ? 1 : 0;
    const size_t want = maxLen > 0 ? std::min(static_cast<size_t>(maxLen), fileSize) : fileSize;
    // The terminating zero always has room, also when maxLen cuts the file.
    size_t cap = maxLen > 0 ? static_cast<size_t>(maxLen) : fileSize + zero;
    cap = std::max(cap, want + zero);
    if (cap > static_cast<size_t>(INT32_MAX)) {
        LUMORA_LOGE(kModConfig, "readFromFile %s size %zu too large", path, cap);
        close(fd);
        return nullptr;
    }
    uint8_t *buf = static_cast<uint8_t *>(calloc(std::max<size_t>(cap, 1), 1));
    if (buf == nullptr) {
        close(fd);
        LUMORA_LOGE(kModConfig, "%s read file  %s, malloc %d error!", "readFileData", path,
                    static_cast<int>(cap));
        return nullptr;
    }
    size_t got = 0;
    while (got < want) {
        ssize_t r = read(fd, buf + got, want - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    close(fd);
    if (got != want) {
        LUMORA_LOGE(kModConfig, "%s read file  %s, len %zu/%d error!", "readFileData", path, got,
                    static_cast<int>(want));
        free(buf);
        return nullptr;
    }
    mBuffer = buf;
    mHeld = true;
    mCapacity = static_cast<int32_t>(cap);
    mLength = static_cast<int32_t>(got);
    return mBuffer;
}

std::string joinPath(const std::string &dir, const std::string &name) {
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

void splitPath(const std::string &path, std::string &dir, std::string &name) {
    const std::string p = path;  // path may alias one of the outputs
    size_t pos = p.find_last_of("/\\");
    if (pos == std::string::npos) {
        dir = ".";
        name = p;
        return;
    }
    dir = p.substr(0, pos);
    name = p.substr(pos + 1);
}
