// Pieces shared by the fuzz targets: the property check, a reader that turns
// the fuzzer's bytes into choices, and a scratch directory per process.
#ifndef ZENTU_FUZZ_SUPPORT_H
#define ZENTU_FUZZ_SUPPORT_H

#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zentu_standin.h"

// Hot loops of the harness over its own buffers: no sanitizer checks and no
// coverage feedback (the fuzzer is to follow the library's branches).
#define ZFUZZ_PLAIN __attribute__((no_sanitize("address", "undefined", "coverage")))

namespace zfuzz {

// A property that must hold: the message names it, then the process aborts
// so that libFuzzer keeps the input as a finding.
[[noreturn]] inline void fail(const char *file, int line, const char *cond, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
[[noreturn]] inline void fail(const char *file, int line, const char *cond, const char *fmt, ...) {
    fprintf(stderr, "\n==fuzz property violated== %s:%d: %s\n  ", file, line, cond);
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    fputc('\n', stderr);
    fflush(stderr);
    abort();
}

#define FUZZ_CHECK(cond, ...)                                               \
    do {                                                                    \
        if (!(cond)) ::zfuzz::fail(__FILE__, __LINE__, #cond, __VA_ARGS__); \
    } while (0)

// The library's log lines (standard error through the log stand-in, and the
// image library's copy on standard output) cost more than most calls; they
// are kept only with ZENTU_FUZZ_VERBOSE=1, for replaying a finding.
inline bool verbose() {
    const char *v = getenv("ZENTU_FUZZ_VERBOSE");
    return v != nullptr && v[0] == '1';
}

inline void quietLogs() {
    if (verbose()) return;
    zlogTestSetQuiet(1);
    if (FILE *f = freopen("/dev/null", "w", stdout)) (void)f;
}

// Choices from the input, front to back, little-endian; zero once the input
// is used up, so every prefix of an input is an input too.
class ByteReader {
public:
    ByteReader(const uint8_t *data, size_t size) : mData(data), mSize(size) {}

    uint8_t u8() { return mPos < mSize ? mData[mPos++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
    uint32_t u32() { return static_cast<uint32_t>(u16()) | (static_cast<uint32_t>(u16()) << 16); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    bool flag() { return (u8() & 1) != 0; }
    // A value in [0, n); n of at most 256 takes one byte, of at most 65536 two.
    uint32_t below(uint32_t n) {
        if (n <= 1) return 0;
        if (n <= 256) return u8() % n;
        if (n <= 65536) return u16() % n;
        return u32() % n;
    }
    int32_t range(int32_t lo, int32_t hi) {  // [lo, hi]
        return lo + static_cast<int32_t>(below(static_cast<uint32_t>(hi - lo) + 1));
    }
    template <typename T, size_t N>
    T pick(const T (&table)[N]) {
        return table[below(N)];
    }
    // Up to n bytes (fewer when the input ends).
    std::vector<uint8_t> bytes(size_t n) {
        const size_t k = n < mSize - mPos ? n : mSize - mPos;
        std::vector<uint8_t> out(mData + mPos, mData + mPos + k);
        mPos += k;
        return out;
    }
    size_t left() const { return mSize - mPos; }

private:
    const uint8_t *mData;
    size_t mSize;
    size_t mPos = 0;
};

// The writer that seed generators use to spell inputs for a ByteReader.
class ByteWriter {
public:
    void u8(uint32_t v) { mOut.push_back(static_cast<uint8_t>(v)); }
    void u16(uint32_t v) {
        u8(v);
        u8(v >> 8);
    }
    void u32(uint32_t v) {
        u16(v);
        u16(v >> 16);
    }
    // The encoding of ByteReader::below(n) that reads back as v.
    void below(uint32_t n, uint32_t v) {
        if (n <= 1) return;
        if (n <= 256) u8(v);
        else if (n <= 65536) u16(v);
        else u32(v);
    }
    void bytes(const void *p, size_t n) {
        const uint8_t *b = static_cast<const uint8_t *>(p);
        mOut.insert(mOut.end(), b, b + n);
    }
    const std::vector<uint8_t> &data() const { return mOut; }

private:
    std::vector<uint8_t> mOut;
};

// With ZENTU_FUZZ_SEEDS=DIR a target writes its seed inputs into DIR (one
// file each, named by index) and exits: each target knows its own input
// layout, so it spells its own seeds.
inline void writeSeedsIfAsked(const std::vector<std::vector<uint8_t>> &seeds) {
    const char *dir = getenv("ZENTU_FUZZ_SEEDS");
    if (dir == nullptr || dir[0] == '\0') return;
    for (size_t i = 0; i < seeds.size(); ++i) {
        char name[64];
        snprintf(name, sizeof name, "/seed-%04zu", i);
        const std::string path = std::string(dir) + name;
        FILE *f = fopen(path.c_str(), "wb");
        if (f == nullptr || (!seeds[i].empty() && fwrite(seeds[i].data(), 1, seeds[i].size(), f) != seeds[i].size())) {
            perror(path.c_str());
            exit(1);
        }
        fclose(f);
    }
    exit(0);
}

// What every target does first: write its seeds when asked, then silence
// the library's logs.
inline void begin(const std::vector<std::vector<uint8_t>> &seeds) {
    writeSeedsIfAsked(seeds);
    quietLogs();
}

// A directory of this process under /tmp, removed at exit.
class ScratchDir {
public:
    ScratchDir() {
        char tmpl[] = "/tmp/zentu_fuzz_XXXXXX";
        if (mkdtemp(tmpl) == nullptr) {
            perror("mkdtemp");
            abort();
        }
        mPath = tmpl;
    }
    ~ScratchDir() {
        const std::string cmd = "rm -rf '" + mPath + "'";
        if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", mPath.c_str());
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::string &path() const { return mPath; }
    std::string file(const std::string &name) const { return mPath + "/" + name; }

    // Writes (or replaces) one file with these bytes.
    void write(const std::string &name, const void *data, size_t size) const {
        FILE *f = fopen(file(name).c_str(), "wb");
        if (f == nullptr) {
            perror("fopen");
            abort();
        }
        if (size != 0 && fwrite(data, 1, size, f) != size) abort();
        fclose(f);
    }
    void remove(const std::string &name) const { unlink(file(name).c_str()); }

private:
    std::string mPath;
};

}  // namespace zfuzz

#endif
