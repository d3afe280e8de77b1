#include "debug/zentu_lumora_debug.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imgproc/qim_image.h"
#include "zentu_lumora_log.h"
#include "zentu_platform.h"

using lumora::kModDebugger;

namespace {

// Dumps hold a person's photos: no access for others, and never through a
// link planted at the file's name. Non-blocking, so that a FIFO at the name
// cannot stall the frame (and the engine) in open.
constexpr mode_t kDumpDirMode = 0750;
constexpr mode_t kDumpFileMode = 0640;
constexpr int kDumpOpenFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
constexpr size_t kPathCap = 256;  // names of at most 255 characters

int64_t nowUs() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

// A dump file opened for writing, or -1 with errno set. Only regular files
// take dumps: a FIFO or a device planted at the name is refused.
int openDumpFile(const char *name) {
    int fd = open(name, kDumpOpenFlags, kDumpFileMode);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

void writeAll(int fd, const uint8_t *p, size_t n) {
    while (n > 0) {
        ssize_t r = write(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return;  // dumps never fail the frame
        p += r;
        n -= static_cast<size_t>(r);
    }
}

// Bytes of each plane of a raw dump; 0 planes for a record that cannot be
// read safely.
int rawPlanes(const ZImage *img, size_t bytes[3]) {
    if (qimImageCheck(img) != QIM_OK) return 0;
    const size_t h = static_cast<size_t>(img->h);
    auto plane = [&](int i, size_t rows) { return static_cast<size_t>(img->stride[i]) * rows; };
    switch (img->fmt) {
    case QIM_FMT_NV12:
    case QIM_FMT_NV21:
        bytes[0] = plane(0, h);
        bytes[1] = plane(1, h / 2);
        return 2;
    case QIM_FMT_I420:
        bytes[0] = plane(0, h);
        bytes[1] = plane(1, h / 2);
        bytes[2] = plane(2, h / 2);
        return 3;
    case QIM_FMT_YUV444:
        bytes[0] = plane(0, h);
        bytes[1] = plane(1, h);
        bytes[2] = plane(2, h);
        return 3;
    default:
        return 0;
    }
}

int32_t bmpBytesPerPixel(uint32_t fmt) {
    switch (fmt) {
    case QIM_FMT_BGR888:
    case QIM_FMT_RGB888:
        return 3;
    case QIM_FMT_GRAY:
        return 1;
    default:
        return 0;
    }
}

void put16(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t *p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

}  // namespace

namespace lumora {

int32_t readPropertyInt(const char *name) {
    char buf[92] = {0};
    __system_property_get(name, buf);
    buf[sizeof buf - 1] = '\0';
    long v = strtol(buf, nullptr, 10);
    return static_cast<int32_t>(std::min<long>(std::max<long>(v, INT32_MIN), INT32_MAX));
}

}  // namespace lumora

void BlendingDebugger::setDebugLevel(int32_t level) {
    mDebugLevel.set(mLevelFromProperty ? mPropertyLevel : level);
}

void BlendingDebugger::setDumpPath(const char *path) {
    if (path == nullptr) {
        mDumpPath = lumora::kDefaultDumpPath;
    } else if (strnlen(path, kPathCap) == kPathCap) {
        LUMORA_LOGE(kModDebugger, "debug dump path error.");
        mDumpPath = lumora::kDefaultDumpPath;
    } else {
        mDumpPath = path;
    }
}

void BlendingDebugger::readDumpImgProperty() { mDumpImg = lumora::readPropertyInt(lumora::kPropDumpImg) > 0; }

void BlendingDebugger::readDumpTimeProperty() { mDumpTime = lumora::readPropertyInt(lumora::kPropDumpTime) > 0; }

void BlendingDebugger::readDebugLevelProperty() {
    int32_t v = lumora::readPropertyInt(lumora::kPropDebugLevel);
    if (v > 0) {
        mLevelFromProperty = true;
        mPropertyLevel = v;
    }
}

void BlendingDebugger::dumpZImage(const ZImage *image, const char *tag, const int32_t *rect, int32_t index) {
    LUMORA_LOGE(kModDebugger, "dump 0");
    if (!mDumpImg) return;
    LUMORA_LOGE(kModDebugger, "dump 1");
    if (image == nullptr || image->fmt > 19) return;
    if (tag == nullptr) tag = "";
    char name[kPathCap];
    int n;

    size_t bytes[3] = {0, 0, 0};
    int planes = rawPlanes(image, bytes);
    if (planes > 0) {
        n = snprintf(name, sizeof name, "%s/lumora_%dx%d_%s", mDumpPath.c_str(), image->stride[0], image->h, tag);
        if (n < 0 || static_cast<size_t>(n) >= sizeof name) {
            LUMORA_LOGE(kModDebugger, "%s file name too long", "dumpZImage");
            return;
        }
        LUMORA_LOGD(getDebugLevel(), kModDebugger, "%s fmt %d file %s", "dumpZImage", image->fmt, name);
        create_dir_with_fullname(name);
        int fd = openDumpFile(name);
        if (fd < 0) {
            LUMORA_LOGE(kModDebugger, "%s writeToFile open failed! %s", "write_buffer_to_file", strerror(errno));
            return;
        }
        for (int i = 0; i < planes; ++i) writeAll(fd, image->data[i], bytes[i]);
        close(fd);
        return;
    }

    const int32_t bpp = bmpBytesPerPixel(image->fmt);
    if (bpp == 0 || qimImageCheck(image) != QIM_OK) return;
    ZImage view = *image;
    if (rect != nullptr) {
        const int32_t x0 = std::max(rect[0], 0), y0 = std::max(rect[1], 0);
        const int32_t x1 = std::min(rect[2], image->w - 1), y1 = std::min(rect[3], image->h - 1);
        if (x1 < x0 || y1 < y0) return;
        view.data[0] = image->data[0] + static_cast<size_t>(y0) * image->stride[0] + static_cast<size_t>(x0) * bpp;
        view.w = x1 - x0 + 1;
        view.h = y1 - y0 + 1;
    }
    n = snprintf(name, sizeof name, "%s/lumora_%dx%d_%d_%s", mDumpPath.c_str(), view.w, view.h, index, tag);
    if (n < 0 || static_cast<size_t>(n) >= sizeof name) {
        LUMORA_LOGE(kModDebugger, "%s file name too long", "dumpZImage");
        return;
    }
    LUMORA_LOGD(getDebugLevel(), kModDebugger, "%s fmt %d file %s", "dumpZImage", image->fmt, name);
    create_dir_with_fullname(name);
    saveBmp(&view, name);
}

void BlendingDebugger::startTimer(const char *name) {
    if (!mDumpTime || name == nullptr) return;
    mTimers[name].startUs = nowUs();
}

void BlendingDebugger::stopTimer(const char *name) {
    if (!mDumpTime || name == nullptr) return;
    float cost = 0.0f, avg = 0.0f;
    auto it = mTimers.find(name);
    if (it != mTimers.end()) {
        Timer &t = it->second;
        cost = static_cast<float>(nowUs() - t.startUs) / 1000.0f;
        t.count += 1;
        t.totalMs += cost;
        avg = t.totalMs / static_cast<float>(t.count);
    }
    LUMORA_LOGT(kModDebugger, "-- %32s ------------------------ cost %8.3fms     avg %8.3fms", name,
                static_cast<double>(cost), static_cast<double>(avg));
}

bool BlendingDebugger::checkZImage(const ZImage *image) {
    if (image == nullptr) {
        LUMORA_LOG_CHECK(kModDebugger, "image != nullptr", lumora::kFileDebug, 291, "checkZImage");
        return false;
    }
    bool bad = static_cast<int32_t>(image->fmt) < 1 || image->w < 1 || image->h < 1 || image->stride[0] < 1 ||
               image->data[0] == nullptr;
    if (!bad && (image->fmt == QIM_FMT_NV12 || image->fmt == QIM_FMT_NV21))
        bad = (image->w & 1) || (image->h & 1) || image->stride[1] < 1 || image->data[1] == nullptr;
    if (bad) {
        LUMORA_LOGE(kModDebugger, "CHECK_FAIL: %s", describeZImage(image).c_str());
        return false;
    }
    return true;
}

std::string describeZImage(const ZImage *image) {
    if (image == nullptr) return std::string();
    char text[kPathCap];
    snprintf(text, sizeof text, "image: fmt %d, w %d, h %d, stride [%d, %d %d %d], data [%p %p %p %p]", image->fmt,
             image->w, image->h, image->stride[0], image->stride[1], image->stride[2], image->stride[3],
             static_cast<void *>(image->data[0]), static_cast<void *>(image->data[1]),
             static_cast<void *>(image->data[2]), static_cast<void *>(image->data[3]));
    return text;
}

bool checkRotation(int32_t angle) {
    const uint32_t a = static_cast<uint32_t>(angle);
    if (a <= 360 && a % 90 == 0) return true;
    LUMORA_LOGE(kModDebugger, "CHECK FAIL: rotation %d, range (%d - %d)", angle, 0, 360);
    return false;
}

int32_t create_dir_with_fullname(const char *path) {
    if (path == nullptr) return -1;
    const size_t len = strnlen(path, kPathCap);
    // A cut path would make directories of the wrong names.
    if (len >= kPathCap) {
        LUMORA_LOGE(kModDebugger, "%s createDir error", "create_dir_with_fullname");
        return -1;
    }
    if (len < 2) return 1;
    char buf[kPathCap];
    memcpy(buf, path, len + 1);
    int32_t result = 1;
    for (size_t i = 1; i < len; ++i) {
        if (buf[i] != '/') continue;
        buf[i] = '\0';
        struct stat st;
        if (stat(buf, &st) != 0) {
            // Another thread may make it first: that is success too.
            if (mkdir(buf, kDumpDirMode) == 0) {
                result = 0;
            } else if (errno != EEXIST) {
                LUMORA_LOGE(kModDebugger, "%s createDir error", "create_dir_with_fullname");
                return -1;
            }
        }
        buf[i] = '/';
    }
    return result;
}

int32_t saveBmp(const ZImage *image, const char *path) {
    if (image == nullptr || path == nullptr) return -1;
    const int32_t bpp = bmpBytesPerPixel(image->fmt);
    if (bpp == 0 || qimImageCheck(image) != QIM_OK) return -1;
    int fd = openDumpFile(path);
    if (fd < 0) return -1;
    FILE *f = fdopen(fd, "wb");
    if (f == nullptr) {
        close(fd);
        return -1;
    }
    const uint32_t bits = static_cast<uint32_t>(bpp) * 8;
    const uint32_t w = static_cast<uint32_t>(image->w), h = static_cast<uint32_t>(image->h);
    const uint32_t rowBytes = ((bits * w + 31) / 32) * 4;
    const uint32_t offset = bpp == 1 ? 54 + 1024 : 54;
    uint8_t header[54] = {0};
    header[0] = 'B';
    header[1] = 'M';
    put32(header + 2, rowBytes * h + offset);
    put32(header + 10, offset);
    put32(header + 14, 40);
    put32(header + 18, w);
    put32(header + 22, h);
    put16(header + 26, 1);
    put16(header + 28, bits);
    fwrite(header, 1, sizeof header, f);
    if (bpp == 1) {
        uint8_t palette[1024];
        for (int i = 0; i < 256; ++i) {
            palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = static_cast<uint8_t>(i);
            palette[4 * i + 3] = 0;
        }
        fwrite(palette, 1, sizeof palette, f);
    }
    std::vector<uint8_t> row(rowBytes, 0);
    const size_t pixelBytes = static_cast<size_t>(w) * bpp;
    for (int32_t y = image->h - 1; y >= 0; --y) {
        memcpy(row.data(), image->data[0] + static_cast<size_t>(y) * image->stride[0], pixelBytes);
        fwrite(row.data(), 1, rowBytes, f);
    }
    fclose(f);
    return 0;
}
