// The engine's diagnostics: debug level, system properties, image dumps,
// section timers and the validation of image records.
#ifndef ZENTU_LUMORA_DEBUG_H
#define ZENTU_LUMORA_DEBUG_H

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "zentu/qim_types.h"

namespace lumora {

constexpr const char *kPropForceClose = "zentu.lumora.forceClose";
constexpr const char *kPropForceOpen = "zentu.lumora.forceOpen";
constexpr const char *kPropDumpImg = "zentu.lumora.dumpImg";
constexpr const char *kPropDumpTime = "zentu.lumora.dumpTime";
constexpr const char *kPropDebugLevel = "zentu.lumora.debuglevel";
constexpr const char *kDefaultDumpPath = "/data/vendor/camera/test/lumora/results";

// A system property as a number, like atoi but clamped to int32 instead of
// overflowing; unset or non-numeric reads as 0.
int32_t readPropertyInt(const char *name);

// A debug level that frames read on their threads while the caller may set
// it at any time; copies take the current value.
class DebugLevel {
public:
    DebugLevel() = default;
    DebugLevel(const DebugLevel &o) : mValue(o.get()) {}
    DebugLevel &operator=(const DebugLevel &o) {
        set(o.get());
        return *this;
    }
    int32_t get() const { return mValue.load(std::memory_order_relaxed); }
    void set(int32_t v) { mValue.store(v, std::memory_order_relaxed); }

private:
    std::atomic<int32_t> mValue{0};
};

}  // namespace lumora

class BlendingDebugger {
public:
    void setDebugLevel(int32_t level);
    int32_t getDebugLevel() const { return mDebugLevel.get(); }
    // Null: the default directory; no NUL in the first 256 bytes: logged,
    // and the default directory.
    void setDumpPath(const char *path);
    const std::string &getDumpPath() const { return mDumpPath; }

    void readDumpImgProperty();
    void readDumpTimeProperty();
    // Takes effect at the next setDebugLevel.
    void readDebugLevelProperty();
    bool dumpImgOn() const { return mDumpImg; }
    bool dumpTimeOn() const { return mDumpTime; }

    // Writes the image to a file under the dump path when dumps are on: raw
    // planes for I420, NV12, NV21 and YUV444; a BMP of the rectangle
    // (x0, y0, x1, y1 inclusive, clipped to the image; null: all of it)
    // for BGR888, RGB888 and GRAY.
    void dumpZImage(const ZImage *image, const char *tag, const int32_t *rect, int32_t index);

    // Section timers, logged when timing is on.
    void startTimer(const char *name);
    void stopTimer(const char *name);

    // Whether the record can be used by a frame; refusals are logged.
    bool checkZImage(const ZImage *image);

private:
    struct Timer {
        int64_t startUs = 0;
        float totalMs = 0.0f;
        int32_t count = 0;
    };

    std::string mDumpPath;
    std::map<std::string, Timer> mTimers;
    bool mDumpImg = false;
    bool mDumpTime = false;
    bool mLevelFromProperty = false;
    int32_t mPropertyLevel = 0;
    lumora::DebugLevel mDebugLevel;
};

// "image: fmt ..., w ..., h ..., stride [...], data [...]".
std::string describeZImage(const ZImage *image);
// 0, 90, 180, 270 or 360; anything else is logged.
bool checkRotation(int32_t angle);
// Makes the missing directories of a file path (the last component is the
// file): 1 when all existed, 0 when some were made, -1 on failure.
int32_t create_dir_with_fullname(const char *path);
// Writes a BGR888, RGB888 (24-bit) or GRAY (8-bit) image as a BMP file.
// 0, or -1 when the file cannot be written.
int32_t saveBmp(const ZImage *image, const char *path);

#endif
