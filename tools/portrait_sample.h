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

}  // namespace portrait

#endif
