// Format table, size rule and validators of image records (internal).
#ifndef ZENTU_QIM_IMAGE_H
#define ZENTU_QIM_IMAGE_H

#include "zentu/qim_types.h"

namespace qim {

// How a format's planes are arranged.
enum class Layout : uint8_t {
    None,        // no plane test, not laid out
    Single,      // one plane of W x e bytes per row
    Semi420,     // luma plane, then interleaved chroma at half height
    Planar420,   // three planes, chroma at half width and height
    FullPlanar,  // three planes of W bytes per row
    HalfChroma,  // two planes of h rows of w bytes (qimImageCreate only)
};

struct FormatInfo {
    int32_t elem;        // element size in bytes
    int32_t factorX2;    // plane factor times two: 2, 3 or 6
    Layout check;        // group applied by qimImageCheck
    Layout create;       // group laid out by qimImageCreate (None: not laid out)
    Layout createV1;     // group laid out by qimImageCreateV1
    // What qimImageCopyRows copies per pixel: planes x channels x bytes per
    // channel (planes 0: refused). NV21 copies its Y rows and V U rows.
    int8_t copyPlanes, copyChannels, copyBytes;
    // Bytes of one channel sample: the planes the check tests must start at
    // and step by multiples of it, so that samples are read in place (1: no
    // rule; also for codes whose channel layout nothing reads).
    int8_t sample;
};

const FormatInfo &formatInfo(uint32_t fmt);

// Whether a plane's first row and every row after it start on a whole
// sample of `sample` bytes.
inline bool planeAligned(const uint8_t *data, int64_t stride, int32_t sample) {
    return sample <= 1 || (reinterpret_cast<uintptr_t>(data) % static_cast<uint32_t>(sample) == 0 &&
                           stride % sample == 0);
}
inline bool planeAligned(const ZImage &img, int plane, int32_t sample) {
    return planeAligned(img.data[plane], img.stride[plane], sample);
}

}  // namespace qim

// Buffer size in bytes of a w x h image of fmt with padX / padY border pixels
// (0 when it cannot be laid out); the out values are always written.
int32_t qimImageGetSize(int32_t w, int32_t h, uint32_t fmt, int32_t padX, int32_t padY,
                        int32_t *alignedW, int32_t *paddedH, int32_t *elem, float *factor);

// QIM_OK, or QIM_ERR_PARAM for a record that cannot be read safely: sizes
// out of range, pitches short of a row, missing planes, odd 4:2:0 sizes, and
// planes of multi-byte samples whose start or pitch is not a multiple of the
// sample size (2 for 16-bit codes, 4 for 32-bit and float codes, 8 for
// 8-byte samples; the size of one channel, not of the pixel). Logs nothing.
int32_t qimImageCheck(const ZImage *img);

// qimImageCheck without the sample alignment: for callers that reach the
// samples of unaligned planes only through aligned copies.
int32_t qimImageCheckLayout(const ZImage *img);

// QIM_OK, or QIM_ERR_PARAM unless 0 <= start < end <= min(h, 32760).
int32_t qimCheckRowRange(int32_t h, int32_t start, int32_t end);

#endif
