// The engine's diagnostics: properties, dumps, BMP files, timers and checks.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "debug/zentu_lumora_debug.h"
#include "support/log_capture.h"
#include "zentu_standin.h"

namespace {

std::vector<uint8_t> readFile(const std::string &p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

uint32_t le32(const std::vector<uint8_t> &b, size_t o) {
    return b[o] | b[o + 1] << 8 | b[o + 2] << 16 | static_cast<uint32_t>(b[o + 3]) << 24;
}

uint16_t le16(const std::vector<uint8_t> &b, size_t o) { return static_cast<uint16_t>(b[o] | b[o + 1] << 8); }

ZImage plainImage(uint32_t fmt, int32_t w, int32_t h, int32_t stride, std::vector<uint8_t> &buf) {
    ZImage img{};
    img.fmt = fmt;
    img.w = w;
    img.h = h;
    img.stride[0] = stride;
    buf.resize(static_cast<size_t>(stride) * h);
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<uint8_t>(i * 7 + 1);
    img.data[0] = buf.data();
    return img;
}

class DebuggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        zpropTestClear();
        char tmpl[] = "/tmp/zentu_debug_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        zpropTestClear();
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    // A debugger with dumps on, dumping under sub (made on demand).
    BlendingDebugger dumper(const std::string &sub) {
        zpropTestSet("zentu.lumora.dumpImg", "1");
        BlendingDebugger d;
        d.readDumpImgProperty();
        d.setDumpPath((dir + "/" + sub).c_str());
        return d;
    }
    std::string dir;
};

TEST_F(DebuggerTest, PropertyRules) {
    struct {
        const char *value;
        int32_t want;
    } cases[] = {{"", 0},  {"abc", 0},          {"7", 7},           {" 12x", 12},
                 {"-3", -3}, {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN}};
    for (auto &c : cases) {
        zpropTestSet("zentu.lumora.forceOpen", c.value);
        EXPECT_EQ(lumora::readPropertyInt(lumora::kPropForceOpen), c.want) << "'" << c.value << "'";
    }
    EXPECT_EQ(lumora::readPropertyInt("zentu.lumora.unset"), 0);

    BlendingDebugger d;
    d.readDumpImgProperty();
    d.readDumpTimeProperty();
    d.readDebugLevelProperty();
    EXPECT_FALSE(d.dumpImgOn());
    EXPECT_FALSE(d.dumpTimeOn());
    d.setDebugLevel(3);
    EXPECT_EQ(d.getDebugLevel(), 3);

    zpropTestSet("zentu.lumora.dumpImg", "1");
    zpropTestSet("zentu.lumora.dumpTime", "-1");
    zpropTestSet("zentu.lumora.debuglevel", "2");
    d.readDumpImgProperty();
    d.readDumpTimeProperty();
    d.readDebugLevelProperty();
    EXPECT_TRUE(d.dumpImgOn());
    EXPECT_FALSE(d.dumpTimeOn());
    EXPECT_EQ(d.getDebugLevel(), 3) << "the property waits for the next set";
    d.setDebugLevel(0);
    EXPECT_EQ(d.getDebugLevel(), 2);
    d.setDebugLevel(5);
    EXPECT_EQ(d.getDebugLevel(), 2);
}

TEST_F(DebuggerTest, DumpPath) {
    BlendingDebugger d;
    EXPECT_EQ(d.getDumpPath(), "");
    d.setDumpPath(nullptr);
    EXPECT_EQ(d.getDumpPath(), "/data/vendor/camera/test/lumora/results");
    d.setDumpPath("/tmp/x");
    EXPECT_EQ(d.getDumpPath(), "/tmp/x");
    char full[256];
    memset(full, 'a', sizeof full);
    ztest::LogCapture log;
    d.setDumpPath(full);
    EXPECT_EQ(d.getDumpPath(), "/data/vendor/camera/test/lumora/results");
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"[debugger    ]: debug dump path error."}));
}

TEST_F(DebuggerTest, BmpLayoutGrayPaddedRowsBottomUp) {
    std::vector<uint8_t> buf;
    ZImage img = plainImage(QIM_FMT_GRAY, 3, 2, 5, buf);  // padded stride: only 3 bytes a row count
    std::string p = dir + "/g.bmp";
    ASSERT_EQ(saveBmp(&img, p.c_str()), 0);
    std::vector<uint8_t> b = readFile(p);
    ASSERT_EQ(b.size(), 1078u + 4 * 2);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(le32(b, 2), b.size());
    EXPECT_EQ(le32(b, 6), 0u);
    EXPECT_EQ(le32(b, 10), 1078u);
    EXPECT_EQ(le32(b, 14), 40u);
    EXPECT_EQ(le32(b, 18), 3u);
    EXPECT_EQ(le32(b, 22), 2u);
    EXPECT_EQ(le16(b, 26), 1u);
    EXPECT_EQ(le16(b, 28), 8u);
    for (size_t o = 30; o < 54; ++o) EXPECT_EQ(b[o], 0) << o;
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(b[54 + 4 * i], i);
        EXPECT_EQ(b[54 + 4 * i + 1], i);
        EXPECT_EQ(b[54 + 4 * i + 2], i);
        EXPECT_EQ(b[54 + 4 * i + 3], 0);
    }
    const std::vector<uint8_t> rows(b.begin() + 1078, b.end());
    const std::vector<uint8_t> want = {buf[5], buf[6], buf[7], 0, buf[0], buf[1], buf[2], 0};
    EXPECT_EQ(rows, want);
}

TEST_F(DebuggerTest, BmpLayoutRgbKeepsByteOrder) {
    std::vector<uint8_t> buf;
    ZImage img = plainImage(QIM_FMT_RGB888, 3, 2, 9, buf);
    std::string p = dir + "/c.bmp";
    ASSERT_EQ(saveBmp(&img, p.c_str()), 0);
    std::vector<uint8_t> b = readFile(p);
    ASSERT_EQ(b.size(), 54u + 12 * 2);  // 9 bytes a row padded to 12
    EXPECT_EQ(le32(b, 2), b.size());
    EXPECT_EQ(le32(b, 10), 54u);
    EXPECT_EQ(le16(b, 28), 24u);
    std::vector<uint8_t> want(buf.begin() + 9, buf.begin() + 18);
    want.insert(want.end(), 3, 0);
    want.insert(want.end(), buf.begin(), buf.begin() + 9);
    want.insert(want.end(), 3, 0);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 54, b.end()), want);

    // Formats without a BMP form, broken records and unopenable paths.
    img.fmt = QIM_FMT_NV21;
    EXPECT_EQ(saveBmp(&img, p.c_str()), -1);
    img.fmt = QIM_FMT_RGB888;
    img.stride[0] = 8;
    EXPECT_EQ(saveBmp(&img, p.c_str()), -1);
    img.stride[0] = 9;
    EXPECT_EQ(saveBmp(&img, (dir + "/missing/c.bmp").c_str()), -1);
}

TEST_F(DebuggerTest, MatteDumpMakesDirectoriesAndPrivateFiles) {
    BlendingDebugger d = dumper("a/b/results");
    std::vector<uint8_t> buf;
    ZImage matte = plainImage(QIM_FMT_GRAY, 1000, 750, 1000, buf);
    d.dumpZImage(&matte, "matte_1.bmp", nullptr, 0);
    std::string p = dir + "/a/b/results/lumora_1000x750_0_matte_1.bmp";
    std::vector<uint8_t> b = readFile(p);
    ASSERT_EQ(b.size(), 751078u);
    // The first stored row is the image's last.
    EXPECT_TRUE(std::equal(b.begin() + 1078, b.begin() + 2078, buf.begin() + 749 * 1000));
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0027, 0u) << std::oct << st.st_mode;
    ASSERT_EQ(stat((dir + "/a/b").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0027, 0u) << std::oct << st.st_mode;
}

TEST_F(DebuggerTest, DumpsOffLogOnly) {
    BlendingDebugger d;
    d.setDumpPath(dir.c_str());
    std::vector<uint8_t> buf;
    ZImage matte = plainImage(QIM_FMT_GRAY, 4, 4, 4, buf);
    ztest::LogCapture log;
    d.dumpZImage(&matte, "matte_1.bmp", nullptr, 0);
    d.dumpZImage(&matte, "matte_2.bmp", nullptr, 0);
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"[debugger    ]: dump 0", "[debugger    ]: dump 0"}));
    EXPECT_EQ(log.lines()[0].prio, 6);
    struct stat st;
    EXPECT_NE(stat((dir + "/lumora_4x4_0_matte_1.bmp").c_str(), &st), 0);
}

TEST_F(DebuggerTest, RawDumpsWriteEachPlaneWhole) {
    BlendingDebugger d = dumper("raw");
    d.setDebugLevel(1);
    // 4 x 2 images padded to 6 bytes a row; each plane holds its own value.
    struct Case {
        uint32_t fmt;
        const char *tag;
        int planes;
        int32_t strides[3];
        int32_t rows[3];
    } cases[] = {
        {QIM_FMT_NV21, "in.nv21", 2, {6, 6, 0}, {2, 1, 0}},
        {QIM_FMT_NV12, "in.nv12", 2, {6, 8, 0}, {2, 1, 0}},
        {QIM_FMT_I420, "in.i420", 3, {6, 3, 4}, {2, 1, 1}},
        {QIM_FMT_YUV444, "in.yuv", 3, {6, 6, 5}, {2, 2, 2}},
    };
    std::vector<uint8_t> planes[3];
    ZImage nv{};
    for (auto &c : cases) {
        ZImage img{};
        img.fmt = c.fmt;
        img.w = 4;
        img.h = 2;
        std::vector<uint8_t> want;
        for (int i = 0; i < c.planes; ++i) {
            planes[i].assign(static_cast<size_t>(c.strides[i]) * c.rows[i], static_cast<uint8_t>(i + 1));
            img.data[i] = planes[i].data();
            img.stride[i] = c.strides[i];
            want.insert(want.end(), planes[i].begin(), planes[i].end());
        }
        ztest::LogCapture log;
        d.dumpZImage(&img, c.tag, nullptr, 0);
        const std::string file = dir + "/raw/lumora_6x2_" + c.tag;
        EXPECT_EQ(log.count("[debugger    ]: dumpZImage fmt " + std::to_string(c.fmt) + " file " + file), 1u);
        EXPECT_EQ(readFile(file), want) << c.tag;
        if (c.fmt == QIM_FMT_NV21) nv = img;
    }

    ztest::LogCapture log;
    // A link planted at the file's name is not followed.
    std::string target = dir + "/target";
    std::ofstream(target) << "keep";
    ASSERT_EQ(symlink(target.c_str(), (dir + "/raw/lumora_6x2_link").c_str()), 0);
    planes[0].assign(12, 1);
    planes[1].assign(6, 2);
    nv.data[0] = planes[0].data();
    nv.data[1] = planes[1].data();
    d.dumpZImage(&nv, "link", nullptr, 0);
    EXPECT_EQ(log.count("[debugger    ]: write_buffer_to_file writeToFile open failed! "), 1u);
    EXPECT_EQ(readFile(target), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
}

// A FIFO planted at a dump's name, with or without a reader: the dump
// returns at once and writes nothing into it (the frame holds the engine).
TEST_F(DebuggerTest, DumpNamesThatAreNotFilesAreRefusedWithoutBlocking) {
    BlendingDebugger d = dumper("fifo");
    ASSERT_EQ(mkdir((dir + "/fifo").c_str(), 0700), 0);
    std::vector<uint8_t> grayBuf, lumaBuf;
    ZImage matte = plainImage(QIM_FMT_GRAY, 4, 4, 4, grayBuf);
    ZImage nv = plainImage(QIM_FMT_NV21, 4, 2, 4, lumaBuf);
    std::vector<uint8_t> chroma(4, 9);
    nv.data[1] = chroma.data();
    nv.stride[1] = 4;
    struct Case {
        const ZImage *img;
        const char *tag;
        const char *file;
        bool reader;
    } cases[] = {
        {&matte, "matte_1.bmp", "lumora_4x4_0_matte_1.bmp", false},
        {&matte, "matte_2.bmp", "lumora_4x4_0_matte_2.bmp", true},
        {&nv, "a.nv21", "lumora_4x2_a.nv21", false},
        {&nv, "b.nv21", "lumora_4x2_b.nv21", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string fifo = dir + "/fifo/" + c.file;
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const int reader = c.reader ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        ztest::LogCapture log;
        auto dump = std::async(std::launch::async, [&] { d.dumpZImage(c.img, c.tag, nullptr, 0); });
        const bool returned = dump.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        EXPECT_TRUE(returned);
        // Unblock a dump stuck in open or write, so that the test ends.
        const int drain = reader >= 0 ? reader : open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        size_t written = 0;
        char b[4096];
        for (;;) {
            const ssize_t r = read(drain, b, sizeof b);
            if (r > 0) written += static_cast<size_t>(r);
            if (dump.wait_for(std::chrono::milliseconds(returned ? 0 : 10)) == std::future_status::ready && r <= 0)
                break;
        }
        dump.get();
        close(drain);
        EXPECT_EQ(written, 0u);
        if (c.img == &nv) {
            EXPECT_EQ(log.count("[debugger    ]: write_buffer_to_file writeToFile open failed! "), 1u);
        }
    }
}

TEST_F(DebuggerTest, DumpRectangleClippedAndLongNamesSkipped) {
    BlendingDebugger d = dumper("rect");
    std::vector<uint8_t> buf;
    ZImage img = plainImage(QIM_FMT_BGR888, 4, 3, 16, buf);  // padded: 12 bytes of pixels a row
    const int32_t rect[4] = {2, 1, 9, 9};
    d.dumpZImage(&img, "crop.bmp", rect, 3);
    std::vector<uint8_t> b = readFile(dir + "/rect/lumora_2x2_3_crop.bmp");
    ASSERT_EQ(b.size(), 54u + 8 * 2);
    std::vector<uint8_t> want(buf.begin() + 2 * 16 + 6, buf.begin() + 2 * 16 + 12);
    want.insert(want.end(), 2, 0);
    want.insert(want.end(), buf.begin() + 16 + 6, buf.begin() + 16 + 12);
    want.insert(want.end(), 2, 0);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 54, b.end()), want);

    const int32_t outside[4] = {10, 10, 20, 20};
    d.dumpZImage(&img, "none.bmp", outside, 0);
    struct stat st;
    EXPECT_NE(stat((dir + "/rect/lumora_11x11_0_none.bmp").c_str(), &st), 0);

    // A name snprintf would cut is not written under the cut name.
    std::string tag(250, 't');
    ztest::LogCapture log;
    d.dumpZImage(&img, tag.c_str(), nullptr, 0);
    EXPECT_EQ(log.count("dumpZImage file name too long"), 1u);
    std::string cut = (dir + "/rect/lumora_4x3_0_" + tag).substr(0, 255);
    EXPECT_NE(stat(cut.c_str(), &st), 0);
}

TEST_F(DebuggerTest, CreateDirWithFullname) {
    EXPECT_EQ(create_dir_with_fullname("a"), 1);
    EXPECT_EQ(create_dir_with_fullname((dir + "/f.bin").c_str()), 1);
    EXPECT_EQ(create_dir_with_fullname((dir + "/x/y/f.bin").c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat((dir + "/x/y").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_NE(stat((dir + "/x/y/f.bin").c_str(), &st), 0) << "the file name is not a directory";
    EXPECT_EQ(create_dir_with_fullname((dir + "/x/y/f.bin").c_str()), 1);

    std::ofstream(dir + "/file") << "x";
    ztest::LogCapture log;
    EXPECT_EQ(create_dir_with_fullname((dir + "/file/z/f.bin").c_str()), -1);
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"[debugger    ]: create_dir_with_fullname createDir error"}));
    std::string longPath = dir + "/" + std::string(300, 'd') + "/f";
    EXPECT_EQ(create_dir_with_fullname(longPath.c_str()), -1);
}

TEST_F(DebuggerTest, CheckZImageRefusals) {
    BlendingDebugger d;
    {
        ztest::LogCapture log;
        EXPECT_FALSE(d.checkZImage(nullptr));
        EXPECT_EQ(log.texts(), (std::vector<std::string>{"[debugger    ]: CHECK FAIL: image != nullptr. "
                                                         "(flie:zentu_lumora_debug.cpp,line:291,func:checkZImage)."}));
    }
    uint8_t px[16];
    ZImage good{};
    good.fmt = QIM_FMT_NV21;
    good.w = 640;
    good.h = 480;
    good.stride[0] = good.stride[1] = 640;
    good.data[0] = good.data[1] = px;
    EXPECT_TRUE(d.checkZImage(&good));
    struct Case {
        const char *what;
        void (*edit)(ZImage &);
    } cases[] = {
        {"odd width", [](ZImage &i) { i.w = 641; }},
        {"odd height", [](ZImage &i) { i.h = 479; }},
        {"fmt 0", [](ZImage &i) { i.fmt = 0; }},
        {"negative fmt", [](ZImage &i) { i.fmt = 0x80000001u; }},
        {"width 0", [](ZImage &i) { i.w = 0; }},
        {"height -2", [](ZImage &i) { i.h = -2; }},
        {"stride0 0", [](ZImage &i) { i.stride[0] = 0; }},
        {"plane 0 null", [](ZImage &i) { i.data[0] = nullptr; }},
        {"stride1 0", [](ZImage &i) { i.stride[1] = 0; }},
        {"plane 1 null", [](ZImage &i) { i.data[1] = nullptr; }},
    };
    for (auto &c : cases) {
        ZImage img = good;
        c.edit(img);
        ztest::LogCapture log;
        EXPECT_FALSE(d.checkZImage(&img)) << c.what;
        EXPECT_EQ(log.texts(), (std::vector<std::string>{"[debugger    ]: CHECK_FAIL: " + describeZImage(&img)}))
            << c.what;
    }
    // Plane 1 and odd sizes matter only to the two-plane codes.
    ZImage rgb = good;
    rgb.fmt = QIM_FMT_RGB888;
    rgb.w = 641;
    rgb.data[1] = nullptr;
    rgb.stride[1] = 0;
    EXPECT_TRUE(d.checkZImage(&rgb));
    rgb.fmt = 77;
    EXPECT_TRUE(d.checkZImage(&rgb));
}

TEST(DebuggerText, DescribeZImage) {
    uint8_t a, b;
    ZImage img{};
    img.fmt = 18;
    img.w = 4;
    img.h = 2;
    img.stride[0] = 4;
    img.stride[1] = 4;
    img.stride[2] = -1;
    img.stride[3] = 9;
    img.data[0] = &a;
    img.data[1] = &b;
    img.data[2] = &a;
    img.data[3] = &b;
    char want[256];
    snprintf(want, sizeof want, "image: fmt 18, w 4, h 2, stride [4, 4 -1 9], data [%p %p %p %p]",
             static_cast<void *>(&a), static_cast<void *>(&b), static_cast<void *>(&a), static_cast<void *>(&b));
    EXPECT_EQ(describeZImage(&img), want);
}

TEST(DebuggerText, CheckRotation) {
    for (int32_t a : {0, 90, 180, 270, 360}) EXPECT_TRUE(checkRotation(a)) << a;
    ztest::LogCapture log;
    EXPECT_FALSE(checkRotation(-90));
    EXPECT_FALSE(checkRotation(45));
    EXPECT_FALSE(checkRotation(450));
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"[debugger    ]: CHECK FAIL: rotation -90, range (0 - 360)",
                                                     "[debugger    ]: CHECK FAIL: rotation 45, range (0 - 360)",
                                                     "[debugger    ]: CHECK FAIL: rotation 450, range (0 - 360)"}));
}

TEST_F(DebuggerTest, TimersAverageOverStops) {
    BlendingDebugger quiet;
    {
        ztest::LogCapture log;
        quiet.startTimer("lumora_init");
        quiet.stopTimer("lumora_init");
        EXPECT_TRUE(log.texts().empty()) << "timing is off";
    }
    zpropTestSet("zentu.lumora.dumpTime", "1");
    BlendingDebugger d;
    d.readDumpTimeProperty();
    ztest::LogCapture log;
    d.stopTimer("lumora_deinit");
    d.startTimer("lumora_init");
    usleep(2000);
    d.stopTimer("lumora_init");
    usleep(2000);
    d.stopTimer("lumora_init");
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    char name[64];
    float cost[3], avg[3];
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[i].prio, 3);
        ASSERT_EQ(sscanf(lines[i].text.c_str(),
                         "[debugger    ]: -- %63s ------------------------ cost %fms     avg %fms", name, &cost[i],
                         &avg[i]),
                  3)
            << lines[i].text;
    }
    char head[128];
    snprintf(head, sizeof head, "[debugger    ]: -- %32s ------------------------ cost ", "lumora_init");
    EXPECT_EQ(lines[1].text.rfind(head, 0), 0u) << lines[1].text;
    EXPECT_EQ(cost[0], 0.0f);
    EXPECT_EQ(avg[0], 0.0f);
    EXPECT_GE(cost[1], 2.0f);
    EXPECT_GE(cost[2], cost[1] + 2.0f) << "the second stop measures from the same start";
    EXPECT_NEAR(avg[1], cost[1], 0.0015f);
    EXPECT_NEAR(avg[2], (cost[1] + cost[2]) / 2, 0.0015f);
}

}  // namespace
