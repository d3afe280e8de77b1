#include "image_io.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <png.h>

#include <cstdio>
#include <functional>
#include <memory>

#include "zentu/qim_color.h"

namespace portrait {

namespace {

struct FileCloser {
    void operator()(FILE *f) const {
        if (f) fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

}  // namespace

bool readExact(const std::string &path, size_t expected, const char *what, std::vector<uint8_t> *out,
               std::string *err) {
    File f(fopen(path.c_str(), "rb"));
    if (!f) {
        *err = std::string("cannot open the ") + what + " '" + path + "': " + strerror(errno) + ".";
        return false;
    }
    out->assign(expected, 0);
    const size_t got = expected ? fread(out->data(), 1, expected, f.get()) : 0;
    if (ferror(f.get())) {
        *err = std::string("cannot read the ") + what + " '" + path + "': " + strerror(errno) + ".";
        return false;
    }
    if (got < expected) {
        *err = std::string("the ") + what + " '" + path + "' is too short: it holds " + std::to_string(got) +
               " bytes, " + std::to_string(expected) + " are needed (truncated file, or wrong size given).";
        return false;
    }
    if (fgetc(f.get()) != EOF) {
        *err = std::string("the ") + what + " '" + path + "' is longer than the " + std::to_string(expected) +
               " bytes its size calls for (wrong size given?).";
        return false;
    }
    return true;
}

bool writeBytes(FILE *f, const uint8_t *data, size_t n, std::string *why) {
    errno = 0;
    if (n && fwrite(data, 1, n, f) != n) {
        // A write past RLIMIT_FSIZE with SIGXFSZ ignored fails with EFBIG.
        *why = strerror(errno ? errno : EIO);
        return false;
    }
    return true;
}

bool writePngTo(FILE *f, int w, int h, int channels, const uint8_t *pixels, std::string *why) {
    if (w < 1 || h < 1 || (channels != 1 && channels != 3)) {
        *why = "bad picture size";
        return false;
    }
    // libpng's simplified interface: 8-bit gray or RGB at its default
    // compression, errors reported in the record rather than by longjmp.
    png_image img;
    memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(w);
    img.height = static_cast<png_uint_32>(h);
    img.format = channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    errno = 0;
    const bool ok = png_image_write_to_stdio(&img, f, 0, pixels, w * channels, nullptr) != 0;
    const int writeErrno = errno;
    // A failed write says what the system said, as for the raw files.
    if (!ok) *why = ferror(f) ? strerror(writeErrno ? writeErrno : EIO) : img.message;
    png_image_free(&img);
    if (ok && ferror(f)) {
        *why = strerror(writeErrno ? writeErrno : EIO);
        return false;
    }
    return ok;
}

namespace {

bool finishFile(FILE *f, std::string *why) {
    int e = 0;
    if (fflush(f) != 0 || ferror(f)) e = errno ? errno : EIO;
    // Files that cannot be synced (pipes, character devices) say EINVAL.
    if (!e && fsync(fileno(f)) != 0 && errno != EINVAL && errno != EROFS) e = errno;
    if (fclose(f) != 0 && !e) e = errno;
    if (e) *why = strerror(e);
    return e == 0;
}

bool writePath(const std::string &path, const StreamWriter &write, std::string *err) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        *err = "cannot create '" + path + "': " + strerror(errno) + ".";
        return false;
    }
    return writeAndClose(f, path, write, err);
}

}  // namespace

bool writeAndClose(FILE *f, const std::string &shown, const StreamWriter &write, std::string *err) {
    std::string why, closeWhy;
    const bool wrote = write(f, &why);
    const bool closed = finishFile(f, &closeWhy);
    if (wrote && closed) return true;
    *err = "cannot write '" + shown + "': " + (wrote ? closeWhy : why) + ".";
    return false;
}

bool writeFile(const std::string &path, const uint8_t *data, size_t n, std::string *err) {
    return writePath(path, [&](FILE *f, std::string *why) { return writeBytes(f, data, n, why); }, err);
}

bool writePng(const std::string &path, int w, int h, int channels, const uint8_t *pixels, std::string *err) {
    if (w < 1 || h < 1 || (channels != 1 && channels != 3)) {
        *err = "cannot write '" + path + "': bad picture size.";
        return false;
    }
    return writePath(path, [&](FILE *f, std::string *why) { return writePngTo(f, w, h, channels, pixels, why); },
                     err);
}

bool yuv420ToRgb(uint32_t fmt, int w, int h, const uint8_t *yuv, std::vector<uint8_t> *rgb, std::string *err) {
    rgb->assign(static_cast<size_t>(w) * h * 3, 0);
    ZImage src{};
    src.fmt = fmt;
    src.w = w;
    src.h = h;
    src.data[0] = const_cast<uint8_t *>(yuv);
    src.data[1] = const_cast<uint8_t *>(yuv) + static_cast<size_t>(w) * h;
    src.stride[0] = src.stride[1] = w;
    ZImage dst{};
    dst.fmt = QIM_FMT_RGB888;
    dst.w = w;
    dst.h = h;
    dst.data[0] = rgb->data();
    dst.stride[0] = w * 3;
    const int32_t rc = fmt == QIM_FMT_NV12 ? qimColorNV12toRGB888u8(&src, &dst) : qimColorNV21toRGB888u8V1(&src, &dst);
    if (rc != QIM_OK) {
        *err = "the colour conversion for the picture failed (code " + std::to_string(rc) + ").";
        return false;
    }
    return true;
}

}  // namespace portrait
