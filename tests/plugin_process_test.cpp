// The front and end steps of a blended frame, on NV21 frames with the pool
// stand-in: tensors against references, the raw tensor file, refusals,
// allocation failures and the hand-over of the RGB bokeh crop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pplugin/zentu_lumora_plugin.h"
#include "taskpool/task_pool.h"
#include "support/log_capture.h"
#include "zentu/qim_color.h"
#include "zentu_lumora_convertor.h"
#include "zentu_standin.h"

namespace {

using lumora::NetTensorInfo;
using lumora::Rect;

// A packed image over its own bytes.
struct Owned {
    std::vector<uint8_t> bytes;
    ZImage img{};
    Owned(uint32_t fmt, int32_t w, int32_t h, uint32_t seed) {
        const size_t plane = static_cast<size_t>(w) * h;
        const bool nv = fmt == QIM_FMT_NV21 || fmt == QIM_FMT_NV12;
        const int32_t pb = fmt == QIM_FMT_RGB888 ? 3 : 1;
        bytes.resize(nv ? plane * 3 / 2 : plane * pb);
        std::mt19937 rng(seed);
        for (auto &b : bytes) b = static_cast<uint8_t>(rng());
        img = ZImage{fmt, w, h, {bytes.data(), nv ? bytes.data() + plane : nullptr}, {w * pb, nv ? w : 0}};
    }
    Owned(const Owned &o) : bytes(o.bytes), img(o.img) { repoint(o); }
    Owned &operator=(const Owned &o) {
        bytes = o.bytes;
        img = o.img;
        repoint(o);
        return *this;
    }
    void repoint(const Owned &o) {
        for (int p = 0; p < 2; ++p)
            if (o.img.data[p]) img.data[p] = bytes.data() + (o.img.data[p] - o.bytes.data());
    }
    uint8_t *px(int32_t x, int32_t y, int32_t pb) {
        return img.data[0] + static_cast<size_t>(y) * img.stride[0] + x * pb;
    }
};

// A host tensor: batch 1, interleaved channels.
struct Tensor {
    std::vector<uint8_t> bytes;
    NetTensorInfo info{};
    Tensor(int32_t w, int32_t h, int32_t c, uint8_t fill = 0xA5) : bytes(static_cast<size_t>(w) * h * c, fill) {
        info.batch = 1;
        info.width = w;
        info.height = h;
        info.channel = c;
        info.elementBytes = 1;
        info.hostBuffer = bytes.data();
        info.sizeInBytes = static_cast<int32_t>(bytes.size());
    }
    Tensor(const Tensor &o) : bytes(o.bytes), info(o.info) { info.hostBuffer = bytes.data(); }
    Tensor &operator=(const Tensor &o) {
        bytes = o.bytes;
        info = o.info;
        info.hostBuffer = bytes.data();
        return *this;
    }
};

// dst = src rotated clockwise by a quarter turn (dst (x, y) = src (y, H - 1 - x)).
std::vector<uint8_t> rotate90(const uint8_t *src, int32_t w, int32_t h, int32_t pb) {
    std::vector<uint8_t> dst(static_cast<size_t>(w) * h * pb);
    for (int32_t y = 0; y < w; ++y)
        for (int32_t x = 0; x < h; ++x)
            memcpy(&dst[(static_cast<size_t>(y) * h + x) * pb], &src[(static_cast<size_t>(h - 1 - x) * w + y) * pb],
                   pb);
    return dst;
}

std::vector<uint8_t> rgbOfCrop(const ZImage *frame, const Rect &r) {
    ZImage crop{};
    lumora::cropZImage(frame, &crop, r);
    Owned rgb(QIM_FMT_RGB888, crop.w, crop.h, 0);
    EXPECT_EQ(qimColorNV21toRGB888u8V1(&crop, &rgb.img), QIM_OK);
    return rgb.bytes;
}

class PluginProcess : public ::testing::Test {
protected:
    static constexpr int32_t kW = 240, kH = 288;
    void SetUp() override {
        pool = MemPoolTestCreate();
        params.set({}, {0.01f}, {}, {0}, 0, pool, nullptr);
        front.init(params);
        end.init(params);
        inputs = {Tensor(256, 192, 3), Tensor(256, 192, 3), Tensor(256, 192, 1), Tensor(16, 4, 1)};
        outputs = {Tensor(256, 192, 3, 0)};
    }
    void TearDown() override {
        lumora::freeZImage(&params.bokehRgb, pool);
        EXPECT_EQ(MemPoolTestLive(pool), 0);
        EXPECT_EQ(MemPoolTestBadFrees(pool), 0);
        MemPoolTestDestroy(pool);
    }
    std::vector<NetTensorInfo> infos(std::vector<Tensor> &ts) {
        std::vector<NetTensorInfo> v;
        for (auto &t : ts) v.push_back(t.info);
        return v;
    }
    int32_t runFront(Rect *r, int32_t rotation, const std::string &shareBin = "") {
        return front.frontProcess(&image.img, &bokeh.img, &matte.img, r, infos(inputs), &params, rotation, shareBin);
    }
    int32_t runEnd(const Rect &r, int32_t rotation) {
        return end.postProcess(infos(outputs), r, &output.img, &params, rotation);
    }

    void *pool = nullptr;
    lumora::BlendingPluginParam params;
    lumora::BlendingFrontPlugin front{nullptr};
    lumora::BlendingEndPlugin end{nullptr};
    Owned image{QIM_FMT_NV21, kW, kH, 1}, bokeh{QIM_FMT_NV21, kW, kH, 2}, matte{QIM_FMT_GRAY, kW, kH, 3};
    Owned output{QIM_FMT_NV21, kW, kH, 4};
    std::vector<Tensor> inputs, outputs;
};

TEST_F(PluginProcess, FrontQuarterTurnFillsTheTensors) {
    // (11, 21, 202, 276) becomes (10, 20, 201, 275): 192 x 256, the size of
    // the images to rotate, so the resize keeps every pixel.
    Rect r{11, 21, 202, 276};
    for (int32_t y = 20; y < 40; ++y) memset(matte.px(10, y, 1), 0, 192);  // an all-zero band
    ASSERT_EQ(runFront(&r, 90), 0);
    EXPECT_EQ(r.x0, 10);
    EXPECT_EQ(r.y0, 20);
    EXPECT_EQ(r.x1, 201);
    EXPECT_EQ(r.y1, 275);
    ASSERT_NE(params.bokehRgb, nullptr);
    EXPECT_EQ(params.bokehRgb->w, 192);
    EXPECT_EQ(params.bokehRgb->h, 256);
    EXPECT_EQ(MemPoolTestLive(pool), 1);  // only the crop is left, for the end step
    EXPECT_STREQ(MemPoolTestLastName(pool), "frontProcess_92");

    EXPECT_EQ(inputs[0].bytes, rotate90(rgbOfCrop(&image.img, r).data(), 192, 256, 3));
    EXPECT_EQ(inputs[1].bytes, rotate90(rgbOfCrop(&bokeh.img, r).data(), 192, 256, 3));
    std::vector<uint8_t> m(192 * 256);
    for (int32_t y = 0; y < 256; ++y) memcpy(&m[y * 192], matte.px(10, 20 + y, 1), 192);
    std::vector<uint8_t> want = rotate90(m.data(), 192, 256, 1);
    for (auto &v : want) v = static_cast<uint8_t>(255 - v);
    EXPECT_EQ(inputs[2].bytes, want);
    // The zero rows of the matte became the last 20 columns: all 255.
    for (int32_t y = 0; y < 192; ++y)
        for (int32_t x = 236; x < 256; ++x) ASSERT_EQ(inputs[2].bytes[y * 256 + x], 255);
    EXPECT_EQ(inputs[3].bytes, std::vector<uint8_t>(64, 0xA5));  // no share-bin path: untouched
}

TEST_F(PluginProcess, FrontResizesOtherBoxes) {
    Rect r{0, 0, 99, 59};
    ASSERT_EQ(runFront(&r, 0), 0);
    ASSERT_NE(params.bokehRgb, nullptr);
    EXPECT_EQ(params.bokehRgb->w, 100);
    EXPECT_EQ(params.bokehRgb->h, 60);
    EXPECT_EQ(params.bokehRgb->fmt, static_cast<uint32_t>(QIM_FMT_RGB888));
    EXPECT_EQ(params.bokehRgb->data[0][0], rgbOfCrop(&bokeh.img, r)[0]);
    // A second frame replaces the pending crop instead of leaking it.
    ASSERT_EQ(runFront(&r, 180), 0);
    EXPECT_EQ(MemPoolTestLive(pool), 1);
}

TEST_F(PluginProcess, FrontRefusesBoxesAndTensors) {
    ztest::LogCapture log;
    const Rect bad[] = {
        {4, 4, 4, 4},      // one pixel on even ground: 0 x 0 once even
        {4, 4, 5, 4},      // one row: 2 x 0
        {-2, 0, 9, 9},     // outside, left
        {200, 0, 241, 9},  // outside, right
        {0, 280, 9, 289},  // outside, below
    };
    for (Rect r : bad) {
        EXPECT_EQ(runFront(&r, 0), 3) << r.x0 << "," << r.y0 << "," << r.x1 << "," << r.y1;
        EXPECT_EQ(params.bokehRgb, nullptr);
    }
    EXPECT_EQ(MemPoolTestAllocCalls(pool), 0);
    EXPECT_EQ(log.count("frontProcess box"), 5u);

    // A matte tensor with three channels cannot take the gray view.
    inputs[2] = Tensor(256, 192, 3);
    Rect r{0, 0, 63, 63};
    EXPECT_EQ(runFront(&r, 0), 3);
    inputs[2] = Tensor(256, 192, 1);
    inputs.erase(inputs.begin() + 2, inputs.end());
    EXPECT_EQ(runFront(&r, 0), 3);
    EXPECT_EQ(MemPoolTestAllocCalls(pool), 0);
    // A rotation that is no quarter turn fails the rotation, and the crop
    // is taken back.
    inputs = {Tensor(256, 192, 3), Tensor(256, 192, 3), Tensor(256, 192, 1)};
    EXPECT_EQ(runFront(&r, 45), 3);
    EXPECT_EQ(params.bokehRgb, nullptr);
}

TEST_F(PluginProcess, FrontAllocationFailures) {
    const char *checks[] = {"imageForRotate != nullptr. (flie:zentu_lumora_plugin.cpp,line:82,func:frontProcess).",
                            "bokehForRotate != nullptr. (flie:zentu_lumora_plugin.cpp,line:84,func:frontProcess).",
                            "matteForRotate != nullptr. (flie:zentu_lumora_plugin.cpp,line:86,func:frontProcess).",
                            "rgbImage != nullptr. (flie:zentu_lumora_plugin.cpp,line:91,func:frontProcess).",
                            "rgbBokeh != nullptr. (flie:zentu_lumora_plugin.cpp,line:93,func:frontProcess)."};
    for (long i = 0; i < 5; ++i) {
        ztest::LogCapture log;
        const long before = MemPoolTestAllocCalls(pool);
        MemPoolTestFailAt(pool, before + i);
        Rect r{0, 0, 63, 63};
        EXPECT_EQ(runFront(&r, 90), 5) << i;
        EXPECT_EQ(params.bokehRgb, nullptr);
        EXPECT_EQ(MemPoolTestLive(pool), 0);
        ASSERT_EQ(log.texts().size(), 1u);
        EXPECT_EQ(log.texts()[0], std::string("[lumoraplugin]: CHECK FAIL: ") + checks[i]);
    }
    MemPoolTestFailAt(pool, -1);
}

class PluginShareBin : public PluginProcess {
protected:
    void SetUp() override {
        PluginProcess::SetUp();
        char name[] = "/tmp/zentu_plugin_bin_XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        path = name;
    }
    void TearDown() override {
        unlink(path.c_str());
        PluginProcess::TearDown();
    }
    void write(size_t n) {
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        for (size_t i = 0; i < n; ++i) fputc(static_cast<int>(i), f);
        fclose(f);
    }
    std::string path;
};

TEST_F(PluginShareBin, ExactFileFillsTensorThree) {
    write(64);
    Rect r{0, 0, 63, 63};
    ASSERT_EQ(runFront(&r, 0, path), 0);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(inputs[3].bytes[i], i);
}

TEST_F(PluginShareBin, FailuresLeaveNothingPending) {
    const std::vector<uint8_t> untouched = inputs[0].bytes;
    write(65);  // one byte too large
    Rect r{0, 0, 63, 63};
    EXPECT_EQ(runFront(&r, 0, path), 8);
    EXPECT_EQ(params.bokehRgb, nullptr);
    EXPECT_EQ(MemPoolTestLive(pool), 0);
    EXPECT_EQ(inputs[0].bytes, untouched);  // no rotation was done
    EXPECT_EQ(runFront(&r, 0, path + ".missing"), 3);
    EXPECT_EQ(params.bokehRgb, nullptr);
    inputs.pop_back();  // a path but no fourth tensor
    EXPECT_EQ(runFront(&r, 0, path), 3);
    EXPECT_EQ(params.bokehRgb, nullptr);
}

// The output inside the box as the zero residual leaves it: the bokeh crop
// through RGB and back to NV21.
Owned roundTrip(const ZImage *bokeh, const Rect &r) {
    ZImage crop{};
    lumora::cropZImage(bokeh, &crop, r);
    Owned rgb(QIM_FMT_RGB888, crop.w, crop.h, 0);
    EXPECT_EQ(qimColorNV21toRGB888u8V1(&crop, &rgb.img), QIM_OK);
    Owned back(QIM_FMT_NV21, crop.w, crop.h, 0);
    EXPECT_EQ(qimColorRGB888toNV21u8V1(&rgb.img, &back.img), QIM_OK);
    return back;
}

void expectBoxIs(const Owned &out, const Owned &before, const Owned &box, const Rect &r) {
    for (int32_t y = 0; y < out.img.h; ++y)
        for (int32_t x = 0; x < out.img.w; ++x) {
            const bool in = x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1;
            const size_t i = static_cast<size_t>(y) * out.img.w + x;
            const uint8_t want =
                in ? box.bytes[static_cast<size_t>(y - r.y0) * box.img.w + (x - r.x0)] : before.bytes[i];
            ASSERT_EQ(out.bytes[i], want) << "luma " << x << "," << y;
            if ((y & 1) == 0) {
                const size_t c =
                    static_cast<size_t>(out.img.w) * out.img.h + static_cast<size_t>(y / 2) * out.img.w + x;
                const uint8_t wantC = in ? box.bytes[static_cast<size_t>(box.img.w) * box.img.h +
                                                     static_cast<size_t>((y - r.y0) / 2) * box.img.w + (x - r.x0)]
                                         : before.bytes[c];
                ASSERT_EQ(out.bytes[c], wantC) << "chroma " << x << "," << y;
            }
        }
}

TEST_F(PluginProcess, EndZeroResidualRoundTripsAtEveryRotation) {
    for (int32_t rotation : {0, 90, 180, 270, 360}) {
        Rect r{13, 7, 140, 100};
        ASSERT_EQ(runFront(&r, rotation), 0) << rotation;
        const Owned before = output;
        if (rotation == 90 || rotation == 270) outputs = {Tensor(192, 256, 3, 0)};
        else outputs = {Tensor(256, 192, 3, 0)};
        ASSERT_EQ(runEnd(r, rotation), 0) << rotation;
        EXPECT_EQ(params.bokehRgb, nullptr);
        EXPECT_EQ(MemPoolTestLive(pool), 0);
        expectBoxIs(output, before, roundTrip(&bokeh.img, r), r);
    }
}

TEST_F(PluginProcess, EndFailuresWriteNothing) {
    const Owned before = output;
    Rect r{0, 0, 63, 63};
    // Allocation failures at each of the four images.
    const char *checks[] = {"rotateResidual != nullptr. (flie:zentu_lumora_plugin.cpp,line:206,func:postProcess).",
                            "resizeResidual != nullptr. (flie:zentu_lumora_plugin.cpp,line:215,func:postProcess).",
                            "blendingAlphaSquare != nullptr. (flie:zentu_lumora_plugin.cpp,line:229,func:postProcess).",
                            "blendingAlpha != nullptr. (flie:zentu_lumora_plugin.cpp,line:236,func:postProcess)."};
    for (long i = 0; i < 4; ++i) {
        ASSERT_EQ(runFront(&r, 0), 0);
        ztest::LogCapture log;
        MemPoolTestFailAt(pool, MemPoolTestAllocCalls(pool) + i);
        EXPECT_EQ(runEnd(r, 0), 5) << i;
        EXPECT_EQ(params.bokehRgb, nullptr);
        EXPECT_EQ(MemPoolTestLive(pool), 0);
        ASSERT_EQ(log.texts().size(), 1u);
        EXPECT_EQ(log.texts()[0], std::string("[lumoraplugin]: CHECK FAIL: ") + checks[i]);
    }
    MemPoolTestFailAt(pool, -1);

    struct Case {
        const char *what;
        Rect r;
        int32_t rotation;
    } cases[] = {
        {"box of another size", {0, 0, 65, 63}, 0},
        {"box outside the output", {200, 0, 263, 63}, 0},
        {"box off the chroma grid", {1, 0, 64, 63}, 0},
        {"no quarter turn", {0, 0, 63, 63}, 45},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(runFront(&r, 0), 0);
        EXPECT_EQ(runEnd(c.r, c.rotation), 3) << c.what;
        EXPECT_EQ(params.bokehRgb, nullptr) << c.what;
        EXPECT_EQ(MemPoolTestLive(pool), 0) << c.what;
    }
    ASSERT_EQ(runFront(&r, 0), 0);
    params.outputScales.clear();  // nothing to dequantise with
    EXPECT_EQ(runEnd(r, 0), 3);
    EXPECT_EQ(params.bokehRgb, nullptr);
    EXPECT_EQ(runEnd(r, 0), 3);  // no crop pending
    EXPECT_EQ(output.bytes, before.bytes);
}

TEST_F(PluginProcess, EndSmallestBox) {
    Rect r{100, 50, 101, 51};  // 2 x 2 still gets the whole mask, resized
    ASSERT_EQ(runFront(&r, 0), 0);
    const Owned before = output;
    ASSERT_EQ(runEnd(r, 0), 0);
    expectBoxIs(output, before, roundTrip(&bokeh.img, r), r);
}

TEST_F(PluginProcess, EndBlendsTheResidual) {
    // A flat gray bokeh (luma 100), s = 255 * scale = 1 and a residual of
    // 10: the centre of the box gets 110, its border keeps 100, and the
    // feather rises in between. Rotation 90: the 256 x 192 residual turns
    // back into the 192 x 256 box.
    const size_t plane = static_cast<size_t>(kW) * kH;
    memset(bokeh.bytes.data(), 100, plane);
    memset(bokeh.bytes.data() + plane, 128, plane / 2);
    params.outputScales = {1.0f / 255.0f};
    Rect r{0, 0, 191, 255};
    ASSERT_EQ(runFront(&r, 90), 0);
    outputs = {Tensor(256, 192, 3, 10)};
    const Owned before = output;
    ASSERT_EQ(runEnd(r, 90), 0);
    EXPECT_EQ(*output.px(96, 128, 1), 110);
    EXPECT_EQ(*output.px(0, 0, 1), 100);
    EXPECT_EQ(*output.px(191, 255, 1), 100);
    int32_t last = 99;
    for (int32_t x = 0; x <= 96; ++x) {  // along the centre row
        const int32_t v = *output.px(x, 128, 1);
        EXPECT_GE(v, last) << x;
        last = v;
    }
    EXPECT_EQ(*output.px(192, 128, 1), before.bytes[128 * kW + 192]);  // outside the box
}

}  // namespace

namespace {

TEST_F(PluginProcess, EndMadeOnceBlendsLikeOneWithoutItsSquare) {
    // init makes the alpha square once for every frame; a plugin that never
    // had init makes it in each frame: the two blend the same bytes.
    params.outputScales = {1.0f / 255.0f};
    Rect r{20, 30, 211, 285};
    ASSERT_EQ(runFront(&r, 0), 0);
    outputs = {Tensor(256, 192, 3, 7)};
    const Owned start = output;
    ASSERT_EQ(runEnd(r, 0), 0);
    const Owned once = output;
    output = start;
    // Plugins without init take their images from the heap.
    lumora::BlendingFrontPlugin freshFront{nullptr};
    lumora::BlendingEndPlugin freshEnd{nullptr};
    Rect r2{20, 30, 211, 285};
    ASSERT_EQ(freshFront.frontProcess(&image.img, &bokeh.img, &matte.img, &r2, infos(inputs), &params, 0, ""), 0);
    ASSERT_EQ(freshEnd.postProcess(infos(outputs), r2, &output.img, &params, 0), 0);
    EXPECT_EQ(output.bytes, once.bytes);
    EXPECT_NE(once.bytes, start.bytes);
}

}  // namespace

namespace {

TEST_F(PluginProcess, EndMatchesTheStepByStepForm) {
    // The end step blends each band and converts it back into the frame in
    // one job on the pool; the steps one after the other over the whole box
    // give the same frame, at every rotation and for both output layouts.
    TaskPool *tasks = taskPoolCreate(4, 0, "end", 0);
    params.pool = tasks;
    front.init(params);
    end.init(params);
    params.outputScales = {0.37f / 255.0f};
    params.outputZeps = {-120};
    std::mt19937 rng(4);
    for (uint32_t fmt : {static_cast<uint32_t>(QIM_FMT_NV21), static_cast<uint32_t>(QIM_FMT_NV12)})
        for (int32_t rotation : {0, 90, 180, 270}) {
            SCOPED_TRACE(rotation);
            output = Owned(fmt, kW, kH, 40 + rotation);
            Rect r{5, 7, 233, 280};
            ASSERT_EQ(runFront(&r, rotation), 0);
            outputs = {Tensor(256, 192, 3)};
            for (auto &b : outputs[0].bytes) b = static_cast<uint8_t>(rng());

            const ZImage *bokehRgb = params.bokehRgb;
            ZImage residual{};
            ASSERT_EQ(lumora::initialize_ZImage(&residual, QIM_FMT_RGB888, &outputs[0].info), 0);
            const bool quarter = rotation == 90 || rotation == 270;
            Owned turned(QIM_FMT_RGB888, quarter ? residual.h : residual.w, quarter ? residual.w : residual.h, 0);
            ASSERT_EQ(lumora::rotate(&residual, &turned.img, 360 - rotation, nullptr), 0);
            Owned blended(QIM_FMT_RGB888, bokehRgb->w, bokehRgb->h, 0);
            ASSERT_EQ(lumora::resize(&turned.img, &blended.img, 2, nullptr), 0);
            Owned square(QIM_FMT_GRAY, 1024, 1024, 0), alpha(QIM_FMT_GRAY, bokehRgb->w, bokehRgb->h, 0);
            ASSERT_EQ(lumora::getBlendingAlpha(&square.img, 10, 4), 0);
            ASSERT_EQ(lumora::resize(&square.img, &alpha.img, 2, nullptr), 0);
            lumora::BlendingEndPlugin stepwise{nullptr};
            ASSERT_EQ(stepwise.addResidualAndBlend(&blended.img, bokehRgb, &alpha.img, -120, 255.0f, 0.37f / 255.0f), 0);
            Owned want = output;
            ZImage crop{};
            lumora::cropZImage(&want.img, &crop, r);
            ASSERT_EQ(lumora::convertFormat(&blended.img, &crop, nullptr), 0);

            ASSERT_EQ(runEnd(r, rotation), 0);
            EXPECT_EQ(output.bytes, want.bytes);
        }
    taskPoolDestroy(tasks);
}

}  // namespace
