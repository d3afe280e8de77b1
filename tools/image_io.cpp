#include "image_io.h"

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <cstdio>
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

void put32(std::vector<uint8_t> &v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
}

// One PNG chunk: length, type, data, CRC over type and data.
void chunk(std::vector<uint8_t> &png, const char *type, const uint8_t *data, size_t n) {
    put32(png, static_cast<uint32_t>(n));
    const size_t at = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data, data + n);
    put32(png, crc32(0, png.data() + at, n + 4));
}

}  // namespace

uint32_t crc32(uint32_t crc, const uint8_t *p, size_t n) {
    static const auto table = [] {
        std::vector<uint32_t> t(256);
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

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

bool writeFile(const std::string &path, const uint8_t *data, size_t n, std::string *err) {
    File f(fopen(path.c_str(), "wb"));
    if (!f) {
        *err = "cannot create '" + path + "': " + strerror(errno) + ".";
        return false;
    }
    if (fwrite(data, 1, n, f.get()) != n || fflush(f.get()) != 0) {
        *err = "cannot write '" + path + "': " + strerror(errno) + ".";
        return false;
    }
    return true;
}

bool writePng(const std::string &path, int w, int h, int channels, const uint8_t *pixels, std::string *err) {
    if (w < 1 || h < 1 || (channels != 1 && channels != 3)) {
        *err = "cannot write '" + path + "': bad picture size.";
        return false;
    }
    const size_t rowBytes = static_cast<size_t>(w) * channels;
    // Filtered rows (filter type 0 before each row), wrapped in a zlib stream
    // of stored blocks of at most 65535 bytes.
    const size_t raw = (rowBytes + 1) * h;
    std::vector<uint8_t> z;
    z.reserve(raw + raw / 65535 * 5 + 16);
    z.push_back(0x78);
    z.push_back(0x01);
    uint32_t a = 1, b = 0;  // Adler-32 of the uncompressed bytes
    std::vector<uint8_t> block;
    block.reserve(65535);
    size_t left = raw;
    auto flush = [&] {
        left -= block.size();
        const uint16_t len = static_cast<uint16_t>(block.size());
        z.push_back(left == 0 ? 1 : 0);
        z.push_back(static_cast<uint8_t>(len));
        z.push_back(static_cast<uint8_t>(len >> 8));
        z.push_back(static_cast<uint8_t>(~len));
        z.push_back(static_cast<uint8_t>(static_cast<uint16_t>(~len) >> 8));
        z.insert(z.end(), block.begin(), block.end());
        block.clear();
    };
    auto emit = [&](const uint8_t *p, size_t n) {
        // Adler-32 with the modulo taken once per 5552 bytes, the most that
        // cannot overflow 32 bits.
        for (size_t i = 0; i < n;) {
            const size_t end = std::min(n, i + 5552);
            for (; i < end; ++i) {
                a += p[i];
                b += a;
            }
            a %= 65521u;
            b %= 65521u;
        }
        while (n) {
            const size_t take = std::min(n, static_cast<size_t>(65535) - block.size());
            block.insert(block.end(), p, p + take);
            p += take;
            n -= take;
            if (block.size() == 65535) flush();
        }
    };
    const uint8_t filter = 0;
    for (int y = 0; y < h; ++y) {
        emit(&filter, 1);
        emit(pixels + rowBytes * y, rowBytes);
    }
    if (!block.empty()) flush();
    put32(z, (b << 16) | a);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    put32(ihdr, static_cast<uint32_t>(w));
    put32(ihdr, static_cast<uint32_t>(h));
    ihdr.insert(ihdr.end(), {8, static_cast<uint8_t>(channels == 3 ? 2 : 0), 0, 0, 0});
    chunk(png, "IHDR", ihdr.data(), ihdr.size());
    for (size_t at = 0; at < z.size(); at += 1u << 20)
        chunk(png, "IDAT", z.data() + at, std::min(z.size() - at, static_cast<size_t>(1u << 20)));
    chunk(png, "IEND", nullptr, 0);
    return writeFile(path, png.data(), png.size(), err);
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
