#include "pplugin/zentu_lumora_plugin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "perf/zentu_perf.h"
#include "pplugin/zentu_lumora_blend_rows.h"
#include "qimBase/qim_simd.h"
#include "qimBase/qim_simd_fp16.h"
#include "zentu/zentu_lumora.h"
#include "zentu_lumora_convertor.h"
#include "zentu_lumora_log.h"

namespace lumora {

// ---------------------------------------------------------------------------
// Parameters and plugin objects

void BlendingPluginParam::set(const std::vector<float> &inScales, const std::vector<float> &outScales,
                              const std::vector<int32_t> &inZeps, const std::vector<int32_t> &outZeps,
                              int32_t bias, void *memPoolHandle, TaskPool *taskPool) {
    inputScales.assign(inScales.begin(), inScales.end());
    outputScales.assign(outScales.begin(), outScales.end());
    inputZeps.assign(inZeps.begin(), inZeps.end());
    outputZeps.assign(outZeps.begin(), outZeps.end());
    imageBias = bias;
    memPool = memPoolHandle;
    pool = taskPool;
}

int32_t BlendingFrontPlugin::init(const BlendingPluginParam &params) {
    mMemPool = params.memPool;
    mPool = params.pool;
    return 0;
}

int32_t BlendingFrontPlugin::uninit() { return 0; }

namespace {

constexpr int32_t kAlphaSide = 1024;
constexpr int32_t kAlphaFeather = 10;
constexpr int32_t kAlphaMode = 4;

ZImage grayView(uint8_t *p, int32_t w, int32_t h) {
    ZImage v{};
    v.fmt = QIM_FMT_GRAY;
    v.w = w;
    v.h = h;
    v.data[0] = p;
    v.stride[0] = w;
    return v;
}

}  // namespace

int32_t BlendingEndPlugin::init(const BlendingPluginParam &params) {
    mMemPool = params.memPool;
    mPool = params.pool;
    try {
        mAlphaSquare.assign(static_cast<size_t>(kAlphaSide) * kAlphaSide, 0);
    } catch (const std::bad_alloc &) {
        mAlphaSquare.clear();  // each frame makes its own
        return 0;
    }
    ZImage square = grayView(mAlphaSquare.data(), kAlphaSide, kAlphaSide);
    getBlendingAlpha(&square, kAlphaFeather, kAlphaMode);
    return 0;
}

int32_t BlendingEndPlugin::uninit() { return 0; }

// ---------------------------------------------------------------------------
// Record helpers

int32_t makeRectEven(Rect *rect) {
    if (!rect) return 0;
    if (rect->y0 & 1) rect->y0 -= 1;
    if (rect->x0 & 1) rect->x0 -= 1;
    if (((rect->x1 - rect->x0) & 1) == 0) rect->x1 -= 1;  // odd width
    if (((rect->y1 - rect->y0) & 1) == 0) rect->y1 -= 1;
    return 0;
}

int32_t cropZImage(const ZImage *image, ZImage *out, const Rect &rect) {
    out->fmt = image->fmt;
    out->w = rect.x1 - rect.x0 + 1;
    out->h = rect.y1 - rect.y0 + 1;
    for (int p = 0; p < 4; ++p) out->stride[p] = image->stride[p];
    const int64_t stride0 = image->stride[0];
    out->data[0] = image->data[0] + stride0 * rect.y0 + rect.x0;
    // Chroma rows of a 4:2:0 image: y0 / 2 rows of stride[0] bytes (y0 even).
    if (image->fmt == QIM_FMT_NV12 || image->fmt == QIM_FMT_NV21)
        out->data[1] = image->data[1] + ((stride0 * rect.y0) / 4) * 2 + rect.x0;
    return 0;
}

int32_t initialize_ZImage(ZImage *out, uint32_t fmt, const NetTensorInfo *tensor) {
    if (!out || !tensor) return -1;
    out->fmt = fmt;
    out->w = tensor->width;
    out->h = tensor->height;
    for (int p = 0; p < 4; ++p) {
        out->data[p] = nullptr;
        out->stride[p] = 0;
    }
    int32_t channels = 0;
    switch (fmt) {
    case QIM_FMT_BGR888:
    case QIM_FMT_RGB888: channels = 3; break;
    case QIM_FMT_GRAY:
    case QIM_FMT_S16:
    case QIM_FMT_U16: channels = 1; break;
    default:
        LUMORA_LOGE(kModUndefine, "%s unsupport format", "initialize_ZImage");
        return -1;
    }
    // The view must lie inside the tensor's buffer and match its layout.
    const int64_t stride = static_cast<int64_t>(tensor->width) * tensor->elementBytes * channels;
    if (!tensor->hostBuffer || tensor->width < 1 || tensor->height < 1 || tensor->elementBytes < 1 ||
        tensor->channel != channels || stride > INT32_MAX || stride * tensor->height > tensor->sizeInBytes) {
        LUMORA_LOGE(kModUndefine, "%s tensor does not hold a %dx%d view of format %d", "initialize_ZImage",
                    tensor->width, tensor->height, static_cast<int>(fmt));
        return -1;
    }
    out->stride[0] = static_cast<int32_t>(stride);
    out->data[0] = static_cast<uint8_t *>(tensor->hostBuffer);
    return 0;
}

int32_t loadShareBin(const std::string &path, const std::vector<NetTensorInfo> &inputs) {
    if (path.empty() || inputs.size() < 4 || !inputs[3].hostBuffer) {
        LUMORA_LOGE(kModPlugin, "invalid param, path empty or inputDatas size err");
        return LUMORA_ERR_PARAM;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        LUMORA_LOGE(kModPlugin, "file not exist, path: %s", path.c_str());
        return LUMORA_ERR_PARAM;
    }
    const NetTensorInfo &tensor = inputs[3];
    if (st.st_size < 0 || st.st_size > tensor.sizeInBytes) {
        LUMORA_LOGE(kModPlugin, "file size larger then net size, fileSize: %lld, netSize: %d",
                    static_cast<long long>(st.st_size), tensor.sizeInBytes);
        return LUMORA_ERR_FILE_SIZE;
    }
    // Non-blocking, so that a FIFO at the name cannot hang the frame; only a
    // regular file of the size just checked is read (a device or a FIFO would
    // "read" nothing and leave the tensor as it was).
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat opened;
    if (fd < 0 || fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_size != st.st_size) {
        if (fd >= 0) close(fd);
        LUMORA_LOGE(kModPlugin, "file open failed, path: %s", path.c_str());
        return LUMORA_ERR_PARAM;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    uint8_t *dst = static_cast<uint8_t *>(tensor.hostBuffer);
    size_t got = 0;
    while (got < size) {
        const ssize_t r = read(fd, dst + got, size - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    close(fd);
    if (got < size) {
        LUMORA_LOGE(kModPlugin, "fread incomplete: %zu/%zu", got, size);
        return LUMORA_ERR_READ;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Front plugin

namespace {

constexpr int32_t kBilinear = 2;  // QIM_RESIZE_BILINEAR

// A profiling section open for one scope.
class PerfScope {
public:
    explicit PerfScope(const char *name) { perfSectionBegin(name); }
    ~PerfScope() { perfSectionEnd(); }
    PerfScope(const PerfScope &) = delete;
    PerfScope &operator=(const PerfScope &) = delete;
    void step(const char *name) { perfSectionReset(name); }
};

// Allocates img; a failure logs the image's CHECK line.
bool allocChecked(ScopedImage &img, int32_t w, int32_t h, uint32_t fmt, const char *tag, const char *check,
                  int32_t line, const char *func) {
    if (img.alloc(w, h, fmt, tag)) return true;
    LUMORA_LOG_CHECK(kModPlugin, check, kFilePlugin, line, func);
    return false;
}

bool isTwoPlane(uint32_t fmt) { return fmt == QIM_FMT_NV12 || fmt == QIM_FMT_NV21; }

// Whether rect (even, at least 2 x 2) lies inside the image's byte planes:
// plane 0, and for NV12 / NV21 the chroma plane, which crops address with
// plane 0's pitch.
bool boxInside(const Rect &rect, const ZImage *img) {
    if (!img || !img->data[0] || img->stride[0] < img->w) return false;
    if (isTwoPlane(img->fmt) && (!img->data[1] || img->stride[1] != img->stride[0])) return false;
    return rect.x0 >= 0 && rect.y0 >= 0 && rect.x1 - rect.x0 >= 1 && rect.y1 - rect.y0 >= 1 && rect.x1 < img->w &&
           rect.y1 < img->h;
}

void logBox(const char *func, const Rect &r) {
    LUMORA_LOGE(kModPlugin, "%s box (%d, %d, %d, %d) does not fit the images", func, r.x0, r.y0, r.x1, r.y1);
}

void logTransform(const char *func, const char *step) { LUMORA_LOGE(kModPlugin, "%s %s failed", func, step); }

// Every byte becomes 255 - v.
void invertBytes(uint8_t *p, size_t n) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) vst1q_u8(p + i, vmvnq_u8(vld1q_u8(p + i)));
    for (; i < n; ++i) p[i] = static_cast<uint8_t>(~p[i]);
}

}  // namespace

namespace {

// Both crops to RGB in one job on the pool (one wake of the workers, not
// two): what convertFormat does to each. 0, or -1 as convertFormat.
int32_t convertCrops(const ZImage *image, ZImage *rgbImage, const ZImage *bokeh, ZImage *rgbBokeh, TaskPool *pool) {
    FormatRows first, second;
    if (!first.prepare(image, rgbImage) || !second.prepare(bokeh, rgbBokeh)) return -1;
    const int32_t rows = FormatRows::kBandRows;
    const int32_t n1 = (first.height() + rows - 1) / rows, n2 = (second.height() + rows - 1) / rows;
    std::atomic<bool> failed{false};
    ParallelRange bands;  // a band the pool cannot take runs here
    bands.start(pool, n1 + n2, 1, [&](const int32_t *band, const int32_t *, const int32_t *) {
        FormatRows &f = *band < n1 ? first : second;
        const int32_t s = (*band < n1 ? *band : *band - n1) * rows;
        if (f.rows(s, std::min(s + rows, f.height())) != 0) failed.store(true, std::memory_order_relaxed);
    });
    bands.wait();
    if (failed.load(std::memory_order_relaxed)) return -1;
    first.finish();
    second.finish();
    return 0;
}

}  // namespace

int32_t BlendingFrontPlugin::frontProcess(const ZImage *image, const ZImage *bokeh, const ZImage *matte, Rect *rect,
                                          const std::vector<NetTensorInfo> &inputs, BlendingPluginParam *params,
                                          int32_t rotation, const std::string &shareBinPath) {
    static const char *kFunc = "frontProcess";
    if (!image || !bokeh || !matte || !rect || !params) return LUMORA_ERR_PARAM;
    // One crop per frame: anything still pending is not this frame's.
    freeZImage(&params->bokehRgb, mMemPool);
    if (inputs.size() < 3) {
        LUMORA_LOGE(kModPlugin, "%s needs 3 input tensors, has %zu", kFunc, inputs.size());
        return LUMORA_ERR_PARAM;
    }
    const bool quarterTurn = rotation == 90 || rotation == 270;
    const int32_t W = quarterTurn ? inputs[0].height : inputs[0].width;
    const int32_t H = quarterTurn ? inputs[0].width : inputs[0].height;

    PerfScope perf("getROI");
    makeRectEven(rect);
    if (!boxInside(*rect, image) || !boxInside(*rect, bokeh) || !boxInside(*rect, matte)) {
        logBox(kFunc, *rect);
        return LUMORA_ERR_PARAM;
    }
    ZImage imageCrop{}, bokehCrop{}, matteCrop{};
    cropZImage(image, &imageCrop, *rect);
    cropZImage(bokeh, &bokehCrop, *rect);
    cropZImage(matte, &matteCrop, *rect);
    // The tensors are wrapped first so that a tensor that cannot take its
    // image costs no allocation.
    ZImage t0{}, t1{}, t2{};
    if (initialize_ZImage(&t0, QIM_FMT_RGB888, &inputs[0]) != 0 ||
        initialize_ZImage(&t1, QIM_FMT_RGB888, &inputs[1]) != 0 ||
        initialize_ZImage(&t2, QIM_FMT_GRAY, &inputs[2]) != 0) {
        logTransform(kFunc, "initialize_ZImage");
        return LUMORA_ERR_PARAM;
    }

    perf.step("convertFormat");
    ScopedImage imageForRotate(mMemPool), bokehForRotate(mMemPool), matteForRotate(mMemPool);
    ScopedImage rgbImage(mMemPool), rgbBokeh(mMemPool);
    if (!allocChecked(imageForRotate, W, H, QIM_FMT_RGB888, "frontProcess_81", "imageForRotate != nullptr", 82, kFunc))
        return LUMORA_ERR_NOMEM;
    if (!allocChecked(bokehForRotate, W, H, QIM_FMT_RGB888, "frontProcess_83", "bokehForRotate != nullptr", 84, kFunc))
        return LUMORA_ERR_NOMEM;
    if (!allocChecked(matteForRotate, W, H, QIM_FMT_GRAY, "frontProcess_85", "matteForRotate != nullptr", 86, kFunc))
        return LUMORA_ERR_NOMEM;
    if (!allocChecked(rgbImage, imageCrop.w, imageCrop.h, QIM_FMT_RGB888, "frontProcess_90", "rgbImage != nullptr", 91,
                      kFunc))
        return LUMORA_ERR_NOMEM;
    if (!allocChecked(rgbBokeh, bokehCrop.w, bokehCrop.h, QIM_FMT_RGB888, "frontProcess_92", "rgbBokeh != nullptr", 93,
                      kFunc))
        return LUMORA_ERR_NOMEM;
    if (convertCrops(&imageCrop, rgbImage.get(), &bokehCrop, rgbBokeh.get(), mPool) != 0) {
        logTransform(kFunc, "convertFormat");
        return LUMORA_ERR_PARAM;
    }
    params->bokehRgb = rgbBokeh.release();  // the end step owns it now
    // A later failure takes it back: the end step must not blend a frame
    // whose network inputs were not all filled.
    auto fail = [&](int32_t ret) {
        freeZImage(&params->bokehRgb, mMemPool);
        return ret;
    };

    perf.step("resize");
    if (resize(rgbImage.get(), imageForRotate.get(), kBilinear, mPool) != 0 ||
        resize(params->bokehRgb, bokehForRotate.get(), kBilinear, mPool) != 0 ||
        resize(&matteCrop, matteForRotate.get(), kBilinear, mPool) != 0) {
        logTransform(kFunc, "resize");
        return fail(LUMORA_ERR_PARAM);
    }
    rgbImage.reset();

    perf.step("rotate");
    if (!shareBinPath.empty()) {
        const int32_t ret = loadShareBin(shareBinPath, inputs);
        if (ret != 0) return fail(ret);
    }
    if (rotate(imageForRotate.get(), &t0, rotation, mPool) != 0 ||
        rotate(bokehForRotate.get(), &t1, rotation, mPool) != 0 ||
        rotate(matteForRotate.get(), &t2, rotation, mPool) != 0) {
        logTransform(kFunc, "rotate");
        return fail(LUMORA_ERR_PARAM);
    }

    perf.step("reverseMask");
    invertBytes(t2.data[0], static_cast<size_t>(t2.w) * static_cast<size_t>(t2.h));
    return 0;
}

// ---------------------------------------------------------------------------
// End plugin

namespace {

// Releases this frame's RGB bokeh crop when the scope ends.
class PendingCrop {
public:
    PendingCrop(BlendingPluginParam *params, void *memPool) : mParams(params), mPool(memPool) {}
    ~PendingCrop() { freeZImage(&mParams->bokehRgb, mPool); }
    PendingCrop(const PendingCrop &) = delete;
    PendingCrop &operator=(const PendingCrop &) = delete;

private:
    BlendingPluginParam *mParams;
    void *mPool;
};

bool packed(const ZImage *img, uint32_t fmt, int32_t pixelBytes) {
    return img && img->fmt == fmt && img->data[0] && img->w >= 1 && img->h >= 1 &&
           static_cast<int64_t>(img->stride[0]) >= static_cast<int64_t>(img->w) * pixelBytes;
}

// The three images of the residual blend go together.
bool blendFits(const ZImage *residual, const ZImage *bokeh, const ZImage *alpha) {
    return packed(residual, QIM_FMT_RGB888, 3) && packed(bokeh, QIM_FMT_RGB888, 3) && packed(alpha, QIM_FMT_GRAY, 1) &&
           bokeh->w == residual->w && bokeh->h == residual->h && alpha->w == residual->w && alpha->h == residual->h;
}

}  // namespace

int32_t BlendingEndPlugin::postProcess(const std::vector<NetTensorInfo> &outputs, const Rect &rect, ZImage *output,
                                       BlendingPluginParam *params, int32_t rotation) {
    static const char *kFunc = "postProcess";
    if (!params) return LUMORA_ERR_PARAM;
    PerfScope perf("postProcess");
    const PendingCrop crop(params, mMemPool);  // released on every way out
    const ZImage *bokehRgb = params->bokehRgb;
    if (!packed(bokehRgb, QIM_FMT_RGB888, 3)) {
        LUMORA_LOGE(kModPlugin, "%s no bokeh crop of this frame", kFunc);
        return LUMORA_ERR_PARAM;
    }
    if (outputs.empty() || params->outputZeps.empty() || params->outputScales.empty()) {
        LUMORA_LOGE(kModPlugin, "%s no residual tensor or no quantisation of it", kFunc);
        return LUMORA_ERR_PARAM;
    }
    // The output is written only at the end, and only where the crop came
    // from: the box must lie in it with the crop's size, on the chroma grid.
    if (!output || !isTwoPlane(output->fmt) || !boxInside(rect, output) || (rect.x0 & 1) || (rect.y0 & 1) ||
        rect.x1 - rect.x0 + 1 != bokehRgb->w || rect.y1 - rect.y0 + 1 != bokehRgb->h) {
        logBox(kFunc, rect);
        return LUMORA_ERR_PARAM;
    }
    ZImage residual{};
    if (initialize_ZImage(&residual, QIM_FMT_RGB888, &outputs[0]) != 0) {
        logTransform(kFunc, "initialize_ZImage");
        return LUMORA_ERR_PARAM;
    }
    const bool quarterTurn = rotation == 90 || rotation == 270;
    const int32_t W = quarterTurn ? residual.h : residual.w;
    const int32_t H = quarterTurn ? residual.w : residual.h;

    perf.step("rotate");
    ScopedImage rotateResidual(mMemPool);
    if (!allocChecked(rotateResidual, W, H, QIM_FMT_RGB888, "postProcess_205", "rotateResidual != nullptr", 206, kFunc))
        return LUMORA_ERR_NOMEM;
    if (rotate(&residual, rotateResidual.get(), 360 - rotation, mPool) != 0) {
        logTransform(kFunc, "rotate");
        return LUMORA_ERR_PARAM;
    }

    perf.step("resize");
    ScopedImage resizeResidual(mMemPool);
    if (!allocChecked(resizeResidual, bokehRgb->w, bokehRgb->h, QIM_FMT_RGB888, "postProcess_214",
                      "resizeResidual != nullptr", 215, kFunc))
        return LUMORA_ERR_NOMEM;
    if (resize(rotateResidual.get(), resizeResidual.get(), kBilinear, mPool) != 0) {
        logTransform(kFunc, "resize");
        return LUMORA_ERR_PARAM;
    }
    rotateResidual.reset();

    perf.step("getBlendingAlpha");
    ScopedImage blendingAlphaSquare(mMemPool);
    if (!allocChecked(blendingAlphaSquare, kAlphaSide, kAlphaSide, QIM_FMT_GRAY, "postProcess_228",
                      "blendingAlphaSquare != nullptr", 229, kFunc))
        return LUMORA_ERR_NOMEM;
    if (mAlphaSquare.size() == static_cast<size_t>(kAlphaSide) * kAlphaSide)
        memcpy(blendingAlphaSquare.get()->data[0], mAlphaSquare.data(), mAlphaSquare.size());
    else
        getBlendingAlpha(blendingAlphaSquare.get(), kAlphaFeather, kAlphaMode);

    perf.step("resizeAlpha");
    ScopedImage blendingAlpha(mMemPool);
    if (!allocChecked(blendingAlpha, bokehRgb->w, bokehRgb->h, QIM_FMT_GRAY, "postProcess_235",
                      "blendingAlpha != nullptr", 236, kFunc))
        return LUMORA_ERR_NOMEM;
    if (resize(blendingAlphaSquare.get(), blendingAlpha.get(), kBilinear, mPool) != 0) {
        logTransform(kFunc, "resizeAlpha");
        return LUMORA_ERR_PARAM;
    }
    blendingAlphaSquare.reset();

    perf.step("addResidualAndBlend");
    ZImage *blended = resizeResidual.get();
    if (!blendFits(blended, bokehRgb, blendingAlpha.get())) {
        logTransform(kFunc, "addResidualAndBlend");
        return LUMORA_ERR_PARAM;
    }
    ZImage outCrop{};
    cropZImage(output, &outCrop, rect);
    FormatRows back;
    if (!back.prepare(blended, &outCrop)) {
        logTransform(kFunc, "convertFormat");
        return LUMORA_ERR_PARAM;
    }
    // Each band is blended and at once converted back into the frame (one
    // job; the rows are still in the cache).
    const float s = 255.0f * params->outputScales[0];
    const int32_t zeroPoint = params->outputZeps[0];
    const ZImage *alpha = blendingAlpha.get();
    std::atomic<bool> failed{false};
    ParallelRange bands;  // a band the pool cannot take runs here
    bands.start(mPool, blended->h, FormatRows::kBandRows, [&](const int32_t *start, const int32_t *count, const int32_t *) {
        residualBlendRows(blended, bokehRgb, alpha, zeroPoint, s, *start, *start + *count);
        if (back.rows(*start, *start + *count) != 0) failed.store(true, std::memory_order_relaxed);
    });
    bands.wait();
    blendingAlpha.reset();

    perf.step("getROI");
    if (failed.load(std::memory_order_relaxed)) {
        logTransform(kFunc, "convertFormat");
        return LUMORA_ERR_PARAM;
    }
    back.finish();
    return 0;
}

int32_t BlendingEndPlugin::addResidualAndBlend(ZImage *residual, const ZImage *bokeh, const ZImage *alpha,
                                               int32_t zeroPoint, float range, float scale) {
    if (!blendFits(residual, bokeh, alpha)) return LUMORA_ERR_PARAM;
    const float s = range * scale;
    ParallelRange bands;  // a band the pool cannot take runs here
    bands.start(mPool, residual->h, 16, [=](const int32_t *start, const int32_t *count, const int32_t *) {
        residualBlendRows(residual, bokeh, alpha, zeroPoint, s, *start, *start + *count);
    });
    bands.wait();
    return 0;
}

// ---------------------------------------------------------------------------
// Alpha mask

float getAlphaValue(int32_t w, int32_t h, int32_t x, int32_t y, int32_t featherPercent) {
    const int32_t cx = w / 2, cy = h / 2;
    const int32_t dx = cx - x, dy = cy - y;
    float R, d;
    if (dx == 0) {
        R = static_cast<float>(cy);
        d = static_cast<float>(std::abs(dy));
    } else if (dy == 0) {
        R = static_cast<float>(cx);
        d = static_cast<float>(std::abs(dx));
    } else {
        const int64_t d2 = static_cast<int64_t>(dx) * dx + static_cast<int64_t>(dy) * dy;
        d = static_cast<float>(std::sqrt(static_cast<double>(d2)));
        // Row where the ray from the centre meets the left or right border.
        const int32_t k = cy + (-(cx * dy)) / dx;
        const float fcx = static_cast<float>(cx), fcy = static_cast<float>(cy);
        if (k < 0 || k > h) {
            // It leaves through the top or bottom border first, at column j.
            const int32_t j = k < 0 ? cx + (-(cy * dx)) / dy : cx + ((h - cy) * dx) / dy;
            const float a = fcx - static_cast<float>(j);
            R = std::sqrt(a * a + fcy * fcy);
        } else {
            const float a = fcy - static_cast<float>(k);
            R = std::sqrt(a * a + fcx * fcx);
        }
    }
    const float inner = R + (R * static_cast<float>(featherPercent)) / -100.0f;
    if (d <= inner) return 1.0f;
    if (d >= R) return 0.0f;
    return (R - d) / (R - inner);
}

namespace {

inline uint8_t alphaByte(int32_t w, int32_t h, int32_t x, int32_t y, int32_t p) {
    const float v = 255.0f * getAlphaValue(w, h, x, y, p);
    return static_cast<uint8_t>(static_cast<int32_t>(std::min(255.0f, std::max(0.0f, v))));
}

// Reverses n bytes of src into dst (dst[i] = src[n - 1 - i]).
void reverseBytes(uint8_t *dst, const uint8_t *src, int32_t n) {
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const uint8x16_t r = vrev64q_u8(vld1q_u8(src + n - 16 - i));
        vst1q_u8(dst + i, vcombine_u8(vget_high_u8(r), vget_low_u8(r)));
    }
    for (; i < n; ++i) dst[i] = src[n - 1 - i];
}

// Largest side for which the vector quadrant below is exact: every integer
// it forms (dx^2 + dy^2, the numerators of its divisions) stays below 2^24,
// so it is exact in float, its float square root rounds like the scalar
// double one, and a float quotient truncates like the integer division.
constexpr int32_t kVectorAlphaMaxSide = 5792;

// Four mask bytes of the top-left quadrant, columns j .. j + 3 of row i:
// getAlphaValue there (dx, dy >= 1 always) on four float lanes.
uint32x4_t alphaBytes4(int32_t w, int32_t h, int32_t j, int32_t i, int32_t p) {
    const int32_t cx = w / 2, cy = h / 2, dy = cy - i;
    const int32_t lanes[4] = {j, j + 1, j + 2, j + 3};
    const int32x4_t dx = vsubq_s32(vdupq_n_s32(cx), vld1q_s32(lanes));
    const float32x4_t fdx = vcvtq_f32_s32(dx);
    const float32x4_t fdy = vdupq_n_f32(static_cast<float>(dy));
    const float32x4_t fcx = vdupq_n_f32(static_cast<float>(cx)), fcy = vdupq_n_f32(static_cast<float>(cy));
    const float32x4_t d = vsqrtq_f32(vcvtq_f32_s32(vmlaq_s32(vdupq_n_s32(dy * dy), dx, dx)));
    // k = cy + (-(cx * dy)) / dx; the column is cx + (-(cy * dx)) / dy above
    // the image, cx + ((h - cy) * dx) / dy below it.
    const int32x4_t k = vaddq_s32(vdupq_n_s32(cy),
                                  vcvtq_s32_f32(vdivq_f32(vdupq_n_f32(static_cast<float>(-(cx * dy))), fdx)));
    const int32x4_t qAbove = vcvtq_s32_f32(vdivq_f32(vcvtq_f32_s32(vmulq_n_s32(dx, -cy)), fdy));
    const int32x4_t qBelow = vcvtq_s32_f32(vdivq_f32(vcvtq_f32_s32(vmulq_n_s32(dx, h - cy)), fdy));
    const uint32x4_t above = vcltq_s32(k, vdupq_n_s32(0));
    const uint32x4_t vertical = vorrq_u32(above, vcgtq_s32(k, vdupq_n_s32(h)));
    const float32x4_t aTB = vnegq_f32(vcvtq_f32_s32(vbslq_s32(above, qAbove, qBelow)));  // cx - column
    const float32x4_t aLR = vcvtq_f32_s32(vsubq_s32(vdupq_n_s32(cy), k));
    const float32x4_t rTB = vsqrtq_f32(vaddq_f32(vmulq_f32(aTB, aTB), vmulq_f32(fcy, fcy)));
    const float32x4_t rLR = vsqrtq_f32(vaddq_f32(vmulq_f32(aLR, aLR), vmulq_f32(fcx, fcx)));
    const float32x4_t R = vbslq_f32(vertical, rTB, rLR);
    const float32x4_t inner =
        vaddq_f32(R, vdivq_f32(vmulq_f32(R, vdupq_n_f32(static_cast<float>(p))), vdupq_n_f32(-100.0f)));
    const float32x4_t ramp = vdivq_f32(vsubq_f32(R, d), vsubq_f32(R, inner));
    float32x4_t alpha = vbslq_f32(vcgeq_f32(d, R), vdupq_n_f32(0.0f), ramp);
    alpha = vbslq_f32(vcleq_f32(d, inner), vdupq_n_f32(1.0f), alpha);
    const float32x4_t v = vmulq_f32(vdupq_n_f32(255.0f), alpha);
    return vcvtq_u32_f32(vminq_f32(vdupq_n_f32(255.0f), vmaxq_f32(vdupq_n_f32(0.0f), v)));
}

}  // namespace

int32_t getBlendingAlpha(ZImage *img, int32_t featherPercent, int32_t mode) {
    if (!img || !img->data[0] || img->w < 1 || img->h < 1) return -1;
    const int32_t w = img->w, h = img->h;
    uint8_t *base = img->data[0];
    auto row = [&](int32_t y) { return base + static_cast<ptrdiff_t>(y) * w; };
    memset(base, 255, static_cast<size_t>(w) * static_cast<size_t>(h));
    if (mode == 8) return 0;
    if (mode == 4) {
        if (h < 2 || w < 2) return 0;
        const int32_t hw = w / 2;
        for (int32_t i = 0; i < h / 2; ++i) {
            uint8_t *top = row(i);
            int32_t j = 0;
            if (w <= kVectorAlphaMaxSide && h <= kVectorAlphaMaxSide) {
                for (; j + 8 <= hw; j += 8) {
                    const uint16x8_t v16 = vcombine_u16(vmovn_u32(alphaBytes4(w, h, j, i, featherPercent)),
                                                        vmovn_u32(alphaBytes4(w, h, j + 4, i, featherPercent)));
                    vst1_u8(top + j, vmovn_u16(v16));
                }
            }
            for (; j < hw; ++j) top[j] = alphaByte(w, h, j, i, featherPercent);
            reverseBytes(top + w - hw, top, hw);
            memcpy(row(h - 1 - i), top, static_cast<size_t>(w));
        }
        return 0;
    }
    for (int32_t y = 0; y < h; ++y) {
        uint8_t *r = row(y);
        for (int32_t x = 0; x < w; ++x) r[x] = alphaByte(w, h, x, y, featherPercent);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Residual blend

namespace {

void blendRowsEmulated(ZImage *residual, const ZImage *bokeh, const ZImage *alpha, int32_t zp, float s,
                       int32_t start, int32_t end) {
    const int32_t w = residual->w;
    const int32_t vecEnd = w >= 8 ? (w / 8) * 8 : 0;
    const int16x8_t zp16 = vdupq_n_s16(static_cast<int16_t>(zp));
    const float32x4_t sHalf = qim::roundToHalf(vdupq_n_f32(s));
    for (int32_t y = start; y < end; ++y) {
        const RowSet rs = rowsAt(residual, bokeh, alpha, y);
        int32_t x = 0;
        for (; x < vecEnd; x += 8) {
            const Pixels8 px = load8(rs.res + 3 * x, rs.bok + 3 * x, rs.alp + x, zp16);
            int16x8_t d[3];
#pragma GCC unroll 3
            for (int k = 0; k < 3; ++k) d[k] = qim::mulHalfToS16(px.t[k], sHalf);
            store8(rs.res + 3 * x, px, d);
        }
        scalarPixels(rs.res, rs.bok, rs.alp, x, w, zp, s);
    }
}

}  // namespace

void residualBlendRows(ZImage *residual, const ZImage *bokeh, const ZImage *alpha, int32_t zeroPoint, float s,
                       int32_t start, int32_t end, HalfPath path) {
#if ZENTU_NATIVE_NEON
    if (path != HalfPath::Emulated && qim::cpuHasHalfArithmetic()) {
        blendRowsNative(residual, bokeh, alpha, zeroPoint, s, start, end);
        return;
    }
#endif
    blendRowsEmulated(residual, bokeh, alpha, zeroPoint, s, start, end);
}

}  // namespace lumora
