// File input and output of the portrait tool: raw frames and planes read with
// exact size checks, raw and PNG files written, YUV frames made viewable.
#ifndef ZENTU_TOOLS_IMAGE_IO_H
#define ZENTU_TOOLS_IMAGE_IO_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

namespace portrait {

// Reads a whole file that must hold exactly `expected` bytes. On failure
// returns false with a sentence in *err naming `what` and the path.
bool readExact(const std::string &path, size_t expected, const char *what, std::vector<uint8_t> *out,
               std::string *err);

// Writers to an open stream: false with the reason (the system's, or
// libpng's) in *why. Nothing is flushed or closed.
bool writeBytes(FILE *f, const uint8_t *data, size_t n, std::string *why);

// 8-bit PNG through libpng, gray (channels 1) or RGB (channels 3), rows
// packed, compressed with libpng's default settings.
bool writePngTo(FILE *f, int w, int h, int channels, const uint8_t *pixels, std::string *why);

using StreamWriter = std::function<bool(FILE *, std::string *why)>;
// Runs write on f, then flushes f, syncs it to the device and closes it
// (closed in every case), so that a write the system only refuses late (full
// disk, quota) is seen. A failure gives "cannot write 'shown': reason." in
// *err.
bool writeAndClose(FILE *f, const std::string &shown, const StreamWriter &write, std::string *err);

// The same written straight to `path` (created or truncated), with every
// step checked. The tool's own results go through OutputFolder instead,
// which never leaves a partial file under a result's name.
bool writeFile(const std::string &path, const uint8_t *data, size_t n, std::string *err);
bool writePng(const std::string &path, int w, int h, int channels, const uint8_t *pixels, std::string *err);

// Packed two-plane 4:2:0 frame (fmt 17 NV12 or 18 NV21) to packed RGB888,
// with the library's own colour converters.
bool yuv420ToRgb(uint32_t fmt, int w, int h, const uint8_t *yuv, std::vector<uint8_t> *rgb, std::string *err);

}  // namespace portrait

#endif
