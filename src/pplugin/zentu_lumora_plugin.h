// The two steps around the network pass of a blended frame: the front plugin
// turns the subject box of the source, bokeh and matte images into the
// network's input tensors; the end plugin blends the network's residual back
// into the output frame inside that box. Also the small record helpers both
// share with the engine: crop views, the even-box rule, tensor wrapping.
#ifndef ZENTU_LUMORA_PLUGIN_H
#define ZENTU_LUMORA_PLUGIN_H

#include <cstdint>
#include <string>
#include <vector>

#include "network/zentu_ai_network_ops.h"
#include "zentu/qim_types.h"

class BlendingDebugger;
struct TaskPool;

namespace lumora {

// x0, y0, x1, y1, both ends inclusive.
struct Rect {
    int32_t x0;
    int32_t y0;
    int32_t x1;
    int32_t y1;
};

// Shared by the two plugins; one per engine, filled at initialisation.
struct BlendingPluginParam {
    std::vector<float> inputScales;
    std::vector<float> outputScales;  // [0]: dequantisation scale of the residual
    std::vector<int32_t> inputZeps;
    std::vector<int32_t> outputZeps;  // [0]: zero point of the residual
    int32_t imageBias = 0;
    void *memPool = nullptr;   // platform memory pool, null for the heap
    TaskPool *pool = nullptr;  // the engine's task pool
    // This frame's RGB888 bokeh crop, owned here from the front step until
    // the end step releases it; null when none is pending.
    ZImage *bokehRgb = nullptr;

    // Replaces the vectors by copies and stores the rest; bokehRgb stays.
    void set(const std::vector<float> &inScales, const std::vector<float> &outScales,
             const std::vector<int32_t> &inZeps, const std::vector<int32_t> &outZeps, int32_t bias,
             void *memPoolHandle, TaskPool *taskPool);
};

class BlendingFrontPlugin {
public:
    explicit BlendingFrontPlugin(BlendingDebugger *debugger) : mDebugger(debugger) {}
    // Takes the memory pool and task pool from the record; 0.
    int32_t init(const BlendingPluginParam &params);
    int32_t uninit();

    // Makes rect even, crops it from the three images and fills input
    // tensors 0 to 2 (RGB source, RGB bokeh, inverted matte; rotated by
    // rotation) and, with a share-bin path, tensor 3 from that file. On 0,
    // params->bokehRgb holds this frame's RGB bokeh crop. 3 for a box or
    // images that cannot be used or a transform that fails, 5 for a failed
    // allocation, 3/8/18 from loadShareBin; on any failure nothing is left
    // pending in params.
    int32_t frontProcess(const ZImage *image, const ZImage *bokeh, const ZImage *matte, Rect *rect,
                         const std::vector<NetTensorInfo> &inputs, BlendingPluginParam *params, int32_t rotation,
                         const std::string &shareBinPath);

private:
    [[maybe_unused]] BlendingDebugger *mDebugger;
    void *mMemPool = nullptr;
    TaskPool *mPool = nullptr;
};

class BlendingEndPlugin {
public:
    explicit BlendingEndPlugin(BlendingDebugger *debugger) : mDebugger(debugger) {}
    // Takes the pools and makes the feathered alpha square once (every frame
    // uses the same); 0.
    int32_t init(const BlendingPluginParam &params);
    int32_t uninit();

    // Blends output tensor 0 (the residual, rotated back by rotation) into
    // output inside rect, the box frontProcess made even. 0; 5 for a failed
    // allocation; 3 for records that do not fit or a transform that fails.
    // Whatever the result, params->bokehRgb is released and null on return,
    // and on failure output is not written.
    int32_t postProcess(const std::vector<NetTensorInfo> &outputs, const Rect &rect, ZImage *output,
                        BlendingPluginParam *params, int32_t rotation);

    // residual = blend of (bokeh + dequantised residual) over bokeh under
    // alpha, in bands of 16 rows on the task pool. s = range * scale. 0, or
    // 3 when the three images do not match.
    int32_t addResidualAndBlend(ZImage *residual, const ZImage *bokeh, const ZImage *alpha, int32_t zeroPoint,
                                float range, float scale);

private:
    [[maybe_unused]] BlendingDebugger *mDebugger;
    void *mMemPool = nullptr;
    TaskPool *mPool = nullptr;
    std::vector<uint8_t> mAlphaSquare;  // getBlendingAlpha of the square, empty until init
};

// Moves x0, y0 down to even values and x1, y1 so that the width and height
// are even; 0.
int32_t makeRectEven(Rect *rect);
// out becomes a view of rect inside image (plane 0, and plane 1 for NV12 and
// NV21; rect even); strides are kept. 0.
int32_t cropZImage(const ZImage *image, ZImage *out, const Rect &rect);
// out becomes a view of the tensor's host buffer as fmt (1, 2: three
// channels; 9, 22, 24: one). -1 for an unsupported fmt, or a tensor without
// a buffer, with fewer bytes than the view or another channel count.
int32_t initialize_ZImage(ZImage *out, uint32_t fmt, const NetTensorInfo *tensor);
// Reads the raw tensor file into input tensor 3. 0; 3 for an empty path,
// fewer than 4 tensors or a file that is missing or cannot be opened; 8
// when the file is larger than the tensor; 18 for a short read.
int32_t loadShareBin(const std::string &path, const std::vector<NetTensorInfo> &inputs);

// Fills the 8-bit image with the feathered mask (rows w bytes apart):
// mode 8 all 255; mode 4 from the top-left quadrant mirrored; otherwise
// every pixel. 0 (-1 for a null image).
int32_t getBlendingAlpha(ZImage *img, int32_t featherPercent, int32_t mode);
// Alpha at (x, y) of a w x h image: 1 inside (100 - p) % of the way from the
// centre to the border along the pixel's ray, falling linearly to 0 at the
// border.
float getAlphaValue(int32_t w, int32_t h, int32_t x, int32_t y, int32_t featherPercent);

// Which half-precision arithmetic the vector blend uses.
enum class HalfPath {
    Auto,      // the CPU's own where it has it, else the emulation
    Emulated,  // the exact emulation
    Native,    // the CPU's own (falls back to the emulation without it)
};

// Rows [start, end) of the residual blend, written into residual. The first
// 8 * floor(w / 8) pixels of a row (w >= 8) take the vector form with a
// half-precision correction, the rest the single-precision scalar form.
void residualBlendRows(ZImage *residual, const ZImage *bokeh, const ZImage *alpha, int32_t zeroPoint, float s,
                       int32_t start, int32_t end, HalfPath path = HalfPath::Auto);

}  // namespace lumora

#endif
