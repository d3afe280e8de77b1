// Whole-file reads and the path helpers of the configuration loader.
#ifndef ZENTU_CONFIG_FILE_OPS_H
#define ZENTU_CONFIG_FILE_OPS_H

#include <cstdint>
#include <string>

// Reads one file into a buffer it owns; one read per object.
class FileOps {
public:
    // Files above this size are refused: a configuration is a few kilobytes
    // and the buffer's size must fit its int32 capacity.
    static constexpr int64_t kMaxFileBytes = 16 << 20;

    FileOps() = default;
    ~FileOps() { release(); }
    FileOps(const FileOps &) = delete;
    FileOps &operator=(const FileOps &) = delete;

    // Reads the file (at most maxLen bytes when maxLen > 0, else all of it);
    // flags bit 0 appends a zero byte after the data. Returns the held
    // buffer or null. Only regular files are read.
    uint8_t *readFileData(const char *path, int32_t maxLen, uint32_t flags);
    void release();

    bool held() const { return mHeld; }
    uint8_t *data() const { return mBuffer; }
    int32_t capacity() const { return mCapacity; }
    int32_t length() const { return mLength; }

private:
    bool mHeld = false;
    uint8_t *mBuffer = nullptr;
    int32_t mCapacity = 0;
    int32_t mLength = 0;
};

// dir + "/" + name, without doubling a trailing '/'.
std::string joinPath(const std::string &dir, const std::string &name);
// Splits at the last '/' or '\'; without one the directory is ".".
void splitPath(const std::string &path, std::string &dir, std::string &name);

#endif
