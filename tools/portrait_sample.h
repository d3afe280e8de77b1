// A synthetic portrait frame, the same on every run: a textured scene with
// lights, a person with a soft-edged matte and fine hair strands, the bokeh
// rendering a camera would make of it (the frame blurred with the library's
// box blur and the sharp subject pasted back through a coarser matte, so the
// edge and the strands come out blurred), and a low-resolution depth-of-field
// map that agrees with the matte.
#ifndef ZENTU_TOOLS_PORTRAIT_SAMPLE_H
#define ZENTU_TOOLS_PORTRAIT_SAMPLE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "zentu/qim_types.h"

namespace portrait {

struct Frame {
    int w = 0, h = 0;         // frame and matte size
    uint32_t fmt = 0;         // 17 NV12 or 18 NV21
    std::vector<uint8_t> input, bokeh;  // packed 4:2:0, w * h * 3 / 2 bytes
    std::vector<uint8_t> matte;         // w * h, 255: subject
    int dofW = 0, dofH = 0;
    std::vector<uint8_t> dof;           // dofW * dofH, 255: in focus
    int32_t subject[4] = {0, 0, 0, 0};  // x0, y0, x1, y1 inclusive
    int32_t face[4] = {0, 0, 0, 0};
    int32_t faceCount = 0;
};

// w and h even, at least 64 x 48. Returns false with a sentence in *err when
// the size is refused or a library call fails.
bool makeSample(int w, int h, uint32_t fmt, Frame *frame, std::string *err);

// Records over packed buffers, as the camera passes its frames: a two-plane
// 4:2:0 image (plane 1 right after the w * h luma bytes) and a gray plane.
inline ZImage yuvImage(uint32_t fmt, int w, int h, uint8_t *p) {
    ZImage z{};
    z.fmt = fmt;
    z.w = w;
    z.h = h;
    z.data[0] = p;
    z.data[1] = p + static_cast<size_t>(w) * h;
    z.stride[0] = z.stride[1] = w;
    return z;
}

inline ZImage grayImage(int w, int h, uint8_t *p) {
    ZImage z{};
    z.fmt = QIM_FMT_GRAY;
    z.w = w;
    z.h = h;
    z.data[0] = p;
    z.stride[0] = w;
    return z;
}

}  // namespace portrait

#endif
