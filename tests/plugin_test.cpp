// Front and end plugins: record helpers, the raw tensor file, the alpha mask
// and the residual blend in both of its forms.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "pplugin/zentu_lumora_plugin.h"
#include "qimBase/qim_simd_fp16.h"
#include "support/log_capture.h"

namespace {

using lumora::NetTensorInfo;
using lumora::Rect;

bool sameRect(const Rect &a, const Rect &b) { return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1; }

TEST(PluginRecords, MakeRectEven) {
    struct Case {
        Rect in, out;
    } cases[] = {
        {{3, 5, 10, 12}, {2, 4, 9, 11}},  // 8 x 8
        {{2, 4, 9, 11}, {2, 4, 9, 11}},   // already even
        {{1, 1, 2, 2}, {0, 0, 1, 1}},
        {{0, 0, 4, 6}, {0, 0, 3, 5}},     // odd sizes shrink
        {{5, 5, 5, 5}, {4, 4, 5, 5}},     // one pixel grows to 2 x 2
        {{4, 4, 4, 4}, {4, 4, 3, 3}},     // one pixel on even ground: nothing left
    };
    for (const Case &c : cases) {
        Rect r = c.in;
        EXPECT_EQ(lumora::makeRectEven(&r), 0);
        EXPECT_TRUE(sameRect(r, c.out)) << c.in.x0 << "," << c.in.y0 << "," << c.in.x1 << "," << c.in.y1 << " -> "
                                        << r.x0 << "," << r.y0 << "," << r.x1 << "," << r.y1;
    }
}

TEST(PluginRecords, CropViews) {
    std::vector<uint8_t> buf(16 * 8 * 3 / 2);
    ZImage nv{};
    nv.fmt = QIM_FMT_NV21;
    nv.w = 16;
    nv.h = 8;
    nv.data[0] = buf.data();
    nv.data[1] = buf.data() + 16 * 8;
    nv.stride[0] = nv.stride[1] = 16;
    ZImage out{};
    EXPECT_EQ(lumora::cropZImage(&nv, &out, Rect{2, 4, 9, 7}), 0);
    EXPECT_EQ(out.fmt, static_cast<uint32_t>(QIM_FMT_NV21));
    EXPECT_EQ(out.w, 8);
    EXPECT_EQ(out.h, 4);
    EXPECT_EQ(out.data[0], nv.data[0] + 4 * 16 + 2);
    EXPECT_EQ(out.data[1], nv.data[1] + 2 * 16 + 2);  // two chroma rows down
    EXPECT_EQ(out.stride[0], 16);
    EXPECT_EQ(out.stride[1], 16);

    ZImage gray = nv;
    gray.fmt = QIM_FMT_GRAY;
    ZImage g{};
    uint8_t sentinel = 0;
    g.data[1] = &sentinel;
    lumora::cropZImage(&gray, &g, Rect{2, 4, 9, 7});
    EXPECT_EQ(g.data[0], gray.data[0] + 4 * 16 + 2);
    EXPECT_EQ(g.data[1], &sentinel);  // only 1-byte plane 0 is cropped
}

NetTensorInfo tensor(int32_t w, int32_t h, int32_t c, void *buf, int32_t size, int32_t elementBytes = 1) {
    NetTensorInfo t{};
    t.batch = 1;
    t.width = w;
    t.height = h;
    t.channel = c;
    t.elementBytes = elementBytes;
    t.hostBuffer = buf;
    t.sizeInBytes = size;
    return t;
}

TEST(PluginRecords, TensorViews) {
    std::vector<uint8_t> buf(12 * 5 * 3 * 2);
    ZImage out{};
    NetTensorInfo rgb = tensor(12, 5, 3, buf.data(), 12 * 5 * 3);
    ASSERT_EQ(lumora::initialize_ZImage(&out, QIM_FMT_RGB888, &rgb), 0);
    EXPECT_EQ(out.fmt, static_cast<uint32_t>(QIM_FMT_RGB888));
    EXPECT_EQ(out.w, 12);
    EXPECT_EQ(out.h, 5);
    EXPECT_EQ(out.stride[0], 36);
    EXPECT_EQ(out.data[0], buf.data());
    EXPECT_EQ(out.data[1], nullptr);

    NetTensorInfo u16 = tensor(12, 5, 1, buf.data(), 12 * 5 * 2, 2);
    ASSERT_EQ(lumora::initialize_ZImage(&out, QIM_FMT_U16, &u16), 0);
    EXPECT_EQ(out.stride[0], 24);

    ztest::LogCapture log;
    EXPECT_EQ(lumora::initialize_ZImage(&out, QIM_FMT_NV12, &rgb), -1);
    ASSERT_EQ(log.texts().size(), 1u);
    EXPECT_EQ(log.texts()[0], "[undefine    ]: initialize_ZImage unsupport format");
    EXPECT_EQ(log.lines()[0].prio, 6);

    struct Bad {
        const char *what;
        NetTensorInfo t;
        uint32_t fmt;
    } bad[] = {
        {"no buffer", tensor(12, 5, 3, nullptr, 180), QIM_FMT_RGB888},
        {"one byte short", tensor(12, 5, 3, buf.data(), 179), QIM_FMT_RGB888},
        {"gray view of 3 channels", tensor(12, 5, 3, buf.data(), 180), QIM_FMT_GRAY},
        {"RGB view of 1 channel", tensor(12, 5, 1, buf.data(), 180), QIM_FMT_RGB888},
        {"no rows", tensor(12, 0, 3, buf.data(), 180), QIM_FMT_RGB888},
        {"16-bit elements, 8-bit size", tensor(12, 5, 1, buf.data(), 60, 2), QIM_FMT_U16},
    };
    for (const Bad &b : bad) {
        EXPECT_EQ(lumora::initialize_ZImage(&out, b.fmt, &b.t), -1) << b.what;
        EXPECT_EQ(out.data[0], nullptr) << b.what;
    }
    EXPECT_EQ(lumora::initialize_ZImage(nullptr, QIM_FMT_RGB888, &rgb), -1);
}

TEST(PluginRecords, ParamsSetCopiesAndKeepsTheCrop) {
    lumora::BlendingPluginParam p;
    ZImage pending{};
    p.bokehRgb = &pending;
    p.outputScales = {9.0f, 9.0f, 9.0f};
    int poolTag = 0;
    p.set({0.5f}, {0.25f}, {1, 2}, {-3}, 7, &poolTag, nullptr);
    EXPECT_EQ(p.inputScales, std::vector<float>({0.5f}));
    EXPECT_EQ(p.outputScales, std::vector<float>({0.25f}));
    EXPECT_EQ(p.inputZeps, std::vector<int32_t>({1, 2}));
    EXPECT_EQ(p.outputZeps, std::vector<int32_t>({-3}));
    EXPECT_EQ(p.imageBias, 7);
    EXPECT_EQ(p.memPool, &poolTag);
    EXPECT_EQ(p.bokehRgb, &pending);
}

// ---------------------------------------------------------------------------
// Raw tensor file

class ShareBin : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/zentu_sharebin_XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        path = name;
        for (int i = 0; i < 4; ++i) inputs.push_back(tensor(4, 2, 1, nullptr, 8));
        inputs[3].hostBuffer = buffer;
        memset(buffer, 0xEE, sizeof(buffer));
    }
    void TearDown() override { unlink(path.c_str()); }
    void write(size_t n) {
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        for (size_t i = 0; i < n; ++i) fputc(static_cast<int>(i + 1), f);
        fclose(f);
    }
    std::string path;
    uint8_t buffer[9];  // the tensor says 8; one spare byte shows overruns
    std::vector<NetTensorInfo> inputs;
};

TEST_F(ShareBin, ExactSizeFillsTensorThree) {
    write(8);
    EXPECT_EQ(lumora::loadShareBin(path, inputs), 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(buffer[i], i + 1);
    EXPECT_EQ(buffer[8], 0xEE);
    write(0);  // an empty file reads nothing
    EXPECT_EQ(lumora::loadShareBin(path, inputs), 0);
}

TEST_F(ShareBin, Refusals) {
    ztest::LogCapture log;
    write(9);
    EXPECT_EQ(lumora::loadShareBin(path, inputs), 8);
    ASSERT_EQ(log.texts().size(), 1u);
    EXPECT_EQ(log.texts()[0], "[lumoraplugin]: file size larger then net size, fileSize: 9, netSize: 8");
    EXPECT_EQ(buffer[0], 0xEE);

    log.clear();
    const std::string missing = path + ".missing";
    EXPECT_EQ(lumora::loadShareBin(missing, inputs), 3);
    ASSERT_EQ(log.texts().size(), 1u);
    EXPECT_EQ(log.texts()[0], "[lumoraplugin]: file not exist, path: " + missing);

    log.clear();
    EXPECT_EQ(lumora::loadShareBin("", inputs), 3);
    std::vector<NetTensorInfo> three(inputs.begin(), inputs.begin() + 3);
    EXPECT_EQ(lumora::loadShareBin(path, three), 3);
    ASSERT_EQ(log.texts().size(), 2u);
    EXPECT_EQ(log.texts()[1], "[lumoraplugin]: invalid param, path empty or inputDatas size err");
    for (const auto &l : log.lines()) EXPECT_EQ(l.prio, 6);
}

// What is at the name must be a regular file: a FIFO would block the frame
// in its open until a writer came, and a FIFO or a device "reads" nothing and
// would leave tensor 3 as it was while reporting success.
TEST_F(ShareBin, OnlyRegularFilesAreRead) {
    const std::string fifo = path + ".fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ztest::LogCapture log;
    auto pending = std::async(std::launch::async, [&] { return lumora::loadShareBin(fifo, inputs); });
    const bool returned = pending.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!returned) {  // let a blocked open go on, so the test can end
        const int w = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (w >= 0) close(w);
    }
    EXPECT_TRUE(returned) << "blocked on a FIFO";
    EXPECT_EQ(pending.get(), 3);
    unlink(fifo.c_str());

    EXPECT_EQ(lumora::loadShareBin("/dev/null", inputs), 3);
    EXPECT_EQ(log.count("[lumoraplugin]: file open failed, path: " + fifo), 1u);
    EXPECT_EQ(log.count("[lumoraplugin]: file open failed, path: /dev/null"), 1u);
    EXPECT_EQ(buffer[0], 0xEE);
}

// ---------------------------------------------------------------------------
// Alpha mask

// The mask value written from the formula, for a pixel of a w x h image.
uint8_t referenceAlpha(int32_t w, int32_t h, int32_t x, int32_t y, int32_t p) {
    const int32_t cx = w / 2, cy = h / 2, dx = cx - x, dy = cy - y;
    float R, d;
    if (dx == 0) {
        R = static_cast<float>(cy);
        d = static_cast<float>(dy < 0 ? -dy : dy);
    } else if (dy == 0) {
        R = static_cast<float>(cx);
        d = static_cast<float>(dx < 0 ? -dx : dx);
    } else {
        d = static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
        const int32_t k = cy + (-(cx * dy)) / dx;
        float cxj;
        if (k < 0) {
            cxj = static_cast<float>(cx - (cx + (-(cy * dx)) / dy));
            R = std::sqrt(cxj * cxj + static_cast<float>(cy) * static_cast<float>(cy));
        } else if (k > h) {
            cxj = static_cast<float>(cx - (cx + ((h - cy) * dx) / dy));
            R = std::sqrt(cxj * cxj + static_cast<float>(cy) * static_cast<float>(cy));
        } else {
            const float ck = static_cast<float>(cy - k);
            R = std::sqrt(ck * ck + static_cast<float>(cx) * static_cast<float>(cx));
        }
    }
    const float inner = R + (R * static_cast<float>(p)) / -100.0f;
    const float a = d <= inner ? 1.0f : (d >= R ? 0.0f : (R - d) / (R - inner));
    float v = 255.0f * a;
    v = v > 255.0f ? 255.0f : (v < 0.0f ? 0.0f : v);
    return static_cast<uint8_t>(static_cast<int32_t>(v));
}

struct GrayImage {
    std::vector<uint8_t> bytes;
    ZImage img{};
    GrayImage(int32_t w, int32_t h) : bytes(static_cast<size_t>(w) * h, 0x5A) {
        img.fmt = QIM_FMT_GRAY;
        img.w = w;
        img.h = h;
        img.data[0] = bytes.data();
        img.stride[0] = w;
    }
    uint8_t at(int32_t x, int32_t y) const { return bytes[static_cast<size_t>(y) * img.w + x]; }
};

TEST(PluginAlpha, ValuesOnTheSquare) {
    EXPECT_EQ(lumora::getAlphaValue(1024, 1024, 512, 512, 10), 1.0f);
    EXPECT_EQ(lumora::getAlphaValue(1024, 1024, 511, 511, 10), 1.0f);
    EXPECT_EQ(lumora::getAlphaValue(1024, 1024, 0, 0, 10), 0.0f);
    EXPECT_EQ(lumora::getAlphaValue(1024, 1024, 0, 512, 10), 0.0f);
    // Half way through the feather along the horizontal axis: 512 * 0.95.
    EXPECT_FLOAT_EQ(lumora::getAlphaValue(1024, 1024, 512 - 486, 512, 10), (512.0f - 486.0f) / (512.0f - 460.8f));
}

TEST(PluginAlpha, SquareMaskModeFour) {
    GrayImage m(1024, 1024);
    ASSERT_EQ(lumora::getBlendingAlpha(&m.img, 10, 4), 0);
    EXPECT_EQ(m.at(512, 512), 255);
    EXPECT_EQ(m.at(0, 0), 0);
    uint64_t hash = 1469598103934665603ull;  // FNV-1a of the whole mask
    for (int32_t y = 0; y < 1024; ++y)
        for (int32_t x = 0; x < 1024; ++x) {
            const uint8_t v = m.at(x, y);
            ASSERT_EQ(v, m.at(1023 - x, y)) << x << "," << y;
            ASSERT_EQ(v, m.at(x, 1023 - y)) << x << "," << y;
            if (x < 512 && y < 512) {
                ASSERT_EQ(v, referenceAlpha(1024, 1024, x, y, 10)) << x << "," << y;
            }
            hash = (hash ^ v) * 1099511628211ull;
        }
    EXPECT_EQ(hash, 0x87e1f88ff90e08afull) << std::hex << hash;
}

TEST(PluginAlpha, QuadrantMatchesTheFormulaAtEverySize) {
    // Sizes around the largest side of the vector form (the rows of one
    // side, then of the other), frame sizes, and sizes whose half-width is
    // no multiple of 8; only a sample of the rows of the big ones.
    struct Size {
        int32_t w, h, rowStep;
    } sizes[] = {{1000, 750, 1}, {5792, 8, 1}, {5793, 8, 1}, {5794, 8, 1}, {24, 5792, 1}, {24, 5793, 1},
                 {4000, 3000, 97}, {38, 30, 1}, {17, 40, 1}};
    for (const Size &sz : sizes) {
        GrayImage m(sz.w, sz.h);
        ASSERT_EQ(lumora::getBlendingAlpha(&m.img, 10, 4), 0);
        for (int32_t y = 0; y < sz.h / 2; y += sz.rowStep)
            for (int32_t x = 0; x < sz.w / 2; ++x)
                ASSERT_EQ(m.at(x, y), referenceAlpha(sz.w, sz.h, x, y, 10))
                    << sz.w << "x" << sz.h << " " << x << "," << y;
    }
}

TEST(PluginAlpha, OtherModesAndOddSizes) {
    GrayImage all(37, 23);
    ASSERT_EQ(lumora::getBlendingAlpha(&all.img, 10, 8), 0);
    for (uint8_t v : all.bytes) ASSERT_EQ(v, 255);

    ASSERT_EQ(lumora::getBlendingAlpha(&all.img, 30, 0), 0);  // every pixel from the formula
    for (int32_t y = 0; y < 23; ++y)
        for (int32_t x = 0; x < 37; ++x) ASSERT_EQ(all.at(x, y), referenceAlpha(37, 23, x, y, 30)) << x << "," << y;

    GrayImage odd(37, 23);
    ASSERT_EQ(lumora::getBlendingAlpha(&odd.img, 30, 4), 0);
    for (int32_t y = 0; y < 23; ++y)
        for (int32_t x = 0; x < 37; ++x) {
            if (x == 18 || y == 11) {
                ASSERT_EQ(odd.at(x, y), 255) << x << "," << y;  // middle column and row
                continue;
            }
            const int32_t qx = x < 18 ? x : 36 - x, qy = y < 11 ? y : 22 - y;
            ASSERT_EQ(odd.at(x, y), referenceAlpha(37, 23, qx, qy, 30)) << x << "," << y;
        }

    GrayImage tiny(2, 2);
    ASSERT_EQ(lumora::getBlendingAlpha(&tiny.img, 10, 4), 0);
    for (uint8_t v : tiny.bytes) EXPECT_EQ(v, 0);  // all four are border pixels
    EXPECT_EQ(lumora::getBlendingAlpha(nullptr, 10, 4), -1);
}

}  // namespace
