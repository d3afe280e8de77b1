// Shared pieces of the engine tests: a configuration directory beside the
// sample models, and the five images of a frame.
#ifndef ZENTU_TEST_ENGINE_FIXTURE_H
#define ZENTU_TEST_ENGINE_FIXTURE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "orna_standin.h"
#include "zentu/zentu_lumora.h"
#include "zentu_standin.h"

namespace ztest {

// A temporary directory holding lumora_config.json and the two sample
// models; members of the configuration can be replaced by raw JSON text.
class EngineDir {
public:
    explicit EngineDir(const std::map<std::string, std::string> &members = {}) {
        char tmpl[] = "/tmp/zentu_engine_XXXXXX";
        if (mkdtemp(tmpl)) mDir = tmpl;
        for (const char *m : {"lumora_residual_256.orna", "lumora_residual_512.orna"})
            copy(std::string(ZENTU_TEST_SAMPLES_DIR) + "/" + m, mDir + "/" + m);
        writeConfig(members);
    }
    ~EngineDir() { std::system(("rm -rf '" + mDir + "'").c_str()); }
    EngineDir(const EngineDir &) = delete;
    EngineDir &operator=(const EngineDir &) = delete;

    const std::string &path() const { return mDir; }
    std::string file(const std::string &name) const { return mDir + "/" + name; }

    void writeConfig(const std::map<std::string, std::string> &members) {
        std::map<std::string, std::string> m = {
            {"modelNames", "[\"lumora_residual_256.orna\", \"lumora_residual_512.orna\"]"},
            {"shareBinName", "\"\""},
            {"networkRuntime", "\"orna\""},
            {"deviceType", "0"},
            {"powerMode", "1"},
            {"frequency", "0"},
            {"iNodeNames", "[\"source\", \"bokeh\", \"matte_inv\"]"},
            {"oNodeNames", "[\"residual\"]"},
            {"inputScales", "[1.0, 1.0, 1.0]"},
            {"outputScales", "[0.007843137718737125]"},
            {"inputZeps", "[0, 0, 0]"},
            {"outputZeps", "[-128]"},
            {"imageBias", "0"},
            {"borderResolution", "1024"},
            {"iouThres", "[0.8, 0.8, 0.8]"},
            {"matThres", "[64, 128, 64]"},
            {"smallRegionThres", "0.005"},
        };
        for (auto &kv : members) m[kv.first] = kv.second;
        std::ostringstream s;
        s << "{\n  \"network_configs\": {\n";
        bool first = true;
        for (auto &kv : m) {
            if (kv.second.empty()) continue;  // member left out
            s << (first ? "" : ",\n") << "    \"" << kv.first << "\": " << kv.second;
            first = false;
        }
        s << "\n  }\n}\n";
        std::ofstream(mDir + "/lumora_config.json") << s.str();
    }

    void writeText(const std::string &name, const std::string &text) const {
        std::ofstream(mDir + "/" + name) << text;
    }

    LumoraCreateParam createParam(int32_t logLevel = 0) const {
        LumoraCreateParam p{};
        snprintf(p.cfgfilePath, sizeof p.cfgfilePath, "%s", mDir.c_str());
        snprintf(p.dumpPath, sizeof p.dumpPath, "%s/dump", mDir.c_str());
        p.logLevel = logLevel;
        return p;
    }

private:
    static void copy(const std::string &from, const std::string &to) {
        std::ifstream in(from, std::ios::binary);
        std::ofstream out(to, std::ios::binary);
        out << in.rdbuf();
    }
    std::string mDir;
};

// One packed image with its own buffer.
struct Plane {
    std::vector<uint8_t> buf;
    ZImage img{};

    Plane() = default;
    Plane(uint32_t fmt, int32_t w, int32_t h) { reset(fmt, w, h); }
    Plane(const Plane &o) : buf(o.buf), img(o.img) { rebase(o); }
    Plane &operator=(const Plane &o) {
        buf = o.buf;
        img = o.img;
        rebase(o);
        return *this;
    }

    void reset(uint32_t fmt, int32_t w, int32_t h) {
        const bool yuv = fmt == QIM_FMT_NV12 || fmt == QIM_FMT_NV21;
        const size_t wh = static_cast<size_t>(w) * static_cast<size_t>(h);
        buf.assign(yuv ? wh + wh / 2 : wh, 0);
        img = ZImage{};
        img.fmt = fmt;
        img.w = w;
        img.h = h;
        img.data[0] = buf.data();
        img.stride[0] = w;
        if (yuv) {
            img.data[1] = buf.data() + wh;
            img.stride[1] = w;
        }
    }
    void fillPattern(uint32_t seed) {
        uint32_t s = seed * 2654435761u + 1;
        for (auto &b : buf) {
            s = s * 1103515245u + 12345u;
            b = static_cast<uint8_t>(s >> 16);
        }
    }
    uint8_t &at(int32_t x, int32_t y) { return buf[static_cast<size_t>(y) * img.w + x]; }

private:
    void rebase(const Plane &o) {
        for (int p = 0; p < 4; ++p)
            if (o.img.data[p]) img.data[p] = buf.data() + (o.img.data[p] - o.buf.data());
    }
};

// The five images and the record of one frame: a 4:2:0 source, bokeh and
// output, a matte of the frame's size and a depth-of-field map.
struct Frame {
    Plane image, bokeh, matte, dof, output;
    LumoraPreInfo pre{};
    int32_t face[4] = {0, 0, 0, 0};

    Frame(int32_t w, int32_t h, uint32_t fmt = QIM_FMT_NV21, int32_t dofW = 0, int32_t dofH = 0)
        : image(fmt, w, h), bokeh(fmt, w, h), matte(QIM_FMT_GRAY, w, h),
          dof(QIM_FMT_GRAY, dofW ? dofW : w, dofH ? dofH : h), output(fmt, w, h) {
        image.fillPattern(1);
        bokeh.fillPattern(2);
        output.fillPattern(3);
        memset(matte.buf.data(), 255, matte.buf.size());
        memset(dof.buf.data(), 255, dof.buf.size());
        pre.x0 = 0;
        pre.y0 = 0;
        pre.x1 = w - 1;
        pre.y1 = h - 1;
    }
    Frame(const Frame &) = delete;
    Frame &operator=(const Frame &) = delete;

    int32_t process(void *handle, ZImage *outputImg = nullptr) {
        return zentuLumoraProcess(handle, &image.img, &bokeh.img, &matte.img, &dof.img, nullptr, &pre,
                                  outputImg ? outputImg : &output.img);
    }
    bool outputIsBokeh() const { return output.buf == bokeh.buf; }
};

// A frame the sample model blends: flat source (Y 200) and bokeh (Y 60)
// frames of kPortraitW x kPortraitH, a subject box with a foreground disc
// and a depth map that mostly agrees with the background.
constexpr int32_t kPortraitW = 320, kPortraitH = 240;
inline void portrait(Frame &f) {
    constexpr int32_t kW = kPortraitW, kH = kPortraitH;
    memset(f.image.buf.data(), 200, static_cast<size_t>(kW) * kH);
    memset(f.image.buf.data() + kW * kH, 128, static_cast<size_t>(kW) * kH / 2);
    memset(f.bokeh.buf.data(), 60, static_cast<size_t>(kW) * kH);
    memset(f.bokeh.buf.data() + kW * kH, 128, static_cast<size_t>(kW) * kH / 2);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const int32_t dx = x - 160, dy = y - 120;
            const bool subject = dx * dx + dy * dy < 60 * 60;
            f.matte.at(x, y) = subject ? 255 : 0;
            f.dof.at(x, y) = subject || (x % 10 == 0) ? 255 : 0;
        }
    f.pre.x0 = 61, f.pre.y0 = 21, f.pre.x1 = 258, f.pre.y1 = 218;
}

// Properties cleared and runtime failures lifted around each test; no
// runtime object may outlive it.
class EngineTestBase : public ::testing::Test {
protected:
    void SetUp() override {
        zpropTestClear();
        ornaTestReset();
    }
    void TearDown() override {
        zpropTestClear();
        ornaTestReset();
        expectNoRuntimeObjects();
    }
    static void expectNoRuntimeObjects() {
        EXPECT_EQ(ornaTestLiveNets(), 0);
        EXPECT_EQ(ornaTestLiveSessions(), 0);
        EXPECT_EQ(ornaTestLiveTensors(), 0);
    }
};

// A handle created over dir's configuration and initialised, with the
// memory pool when one is given; null (and a test failure) otherwise.
inline void *openEngine(const EngineDir &dir, void *memPool = nullptr) {
    LumoraCreateParam p = dir.createParam();
    void *handle = zentuLumoraCreate(&p);
    EXPECT_NE(handle, nullptr);
    if (!handle) return nullptr;
    if (memPool) {
        EXPECT_EQ(zentuLumoraSetParam(handle, LUMORA_PARAM_MEMPOOL, memPool), 0);
    }
    EXPECT_EQ(zentuLumoraInit(handle), 0);
    return handle;
}

}  // namespace ztest

#endif
