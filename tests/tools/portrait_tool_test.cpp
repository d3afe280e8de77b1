// The portrait tool end to end, in process: a small built-in sample is
// finished and the output compared with the bokeh frame; bad input files and
// arguments end with a sentence and a non-zero exit code. The pictures are
// read back with libpng's own reader.
#include <gtest/gtest.h>
#include <png.h>
#include <setjmp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image_io.h"
#include "zentu/qim_types.h"
#include "portrait_run.h"
#include "portrait_sample.h"

namespace {

struct Result {
    int code;
    std::string out, err;
};

std::string slurp(FILE *f) {
    std::string s;
    rewind(f);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

std::vector<uint8_t> readAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Png {
    png_uint_32 w = 0, h = 0;
    int depth = 0, colour = -1, interlace = -1;
    std::vector<uint8_t> pixels;  // rows as stored, packed
    std::vector<png_bytep> rows;
};

// libpng reports errors by longjmp: this frame holds nothing with a destructor.
bool readPngRows(png_structp png, png_infop info, FILE *f, Png *out) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, f);
    png_read_info(png, info);
    png_get_IHDR(png, info, &out->w, &out->h, &out->depth, &out->colour, &out->interlace, nullptr, nullptr);
    const size_t rowBytes = png_get_rowbytes(png, info);
    out->pixels.assign(rowBytes * out->h, 0);
    out->rows.resize(out->h);
    for (png_uint_32 y = 0; y < out->h; ++y) out->rows[y] = out->pixels.data() + rowBytes * y;
    png_read_image(png, out->rows.data());
    png_read_end(png, nullptr);
    return true;
}

// The file as libpng reads it, with no transformations asked for.
bool readPng(const std::string &path, Png *out) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const bool ok = info && readPngRows(png, info, f, out);
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    return ok;
}

// The picture at `path` is an 8-bit, non-interlaced PNG of the given colour
// type holding exactly `pixels`, stored compressed.
void expectPicture(const std::string &path, int w, int h, int colour, const std::vector<uint8_t> &pixels) {
    SCOPED_TRACE(path);
    Png png;
    ASSERT_TRUE(readPng(path, &png));
    EXPECT_EQ(png.w, static_cast<png_uint_32>(w));
    EXPECT_EQ(png.h, static_cast<png_uint_32>(h));
    EXPECT_EQ(png.depth, 8);
    EXPECT_EQ(png.colour, colour);
    EXPECT_EQ(png.interlace, PNG_INTERLACE_NONE);
    ASSERT_EQ(png.pixels.size(), pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(png.pixels[i], pixels[i]) << "byte " << i << " (row " << i / (pixels.size() / h) << ")";
    EXPECT_LT(readAll(path).size(), pixels.size()) << "stored without compression";
}

class PortraitTool : public ::testing::Test {
  protected:
    static constexpr int kW = 320, kH = 240;

    void SetUp() override {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = ::testing::TempDir() + "portrait_tool_" + info->name() + "_" + std::to_string(getpid());
    }

    Result run(std::vector<std::string> args) {
        args.insert(args.begin(), "zentu_portrait");
        std::vector<const char *> argv;
        for (const auto &a : args) argv.push_back(a.c_str());
        FILE *out = tmpfile(), *err = tmpfile();
        Result r;
        r.code = portrait::run(static_cast<int>(argv.size()), argv.data(), out, err);
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }

    // Runs the small sample once, saving its inputs as raw files.
    Result runSample() {
        return run({"--sample-size", std::to_string(kW) + "x" + std::to_string(kH), "--save-sample", "--out", dir_});
    }

    std::vector<std::string> ownFiles(const portrait::Frame &f) {
        auto box = [](const int32_t *b) {
            return std::to_string(b[0]) + "," + std::to_string(b[1]) + "," + std::to_string(b[2]) + "," +
                   std::to_string(b[3]);
        };
        return {"--input", dir_ + "/input.nv21", "--bokeh", dir_ + "/bokeh.nv21", "--matte", dir_ + "/matte.gray",
                "--dof", dir_ + "/dof.gray", "--size", std::to_string(f.w) + "x" + std::to_string(f.h),
                "--dof-size", std::to_string(f.dofW) + "x" + std::to_string(f.dofH), "--subject", box(f.subject),
                "--face", box(f.face), "--out", dir_ + "/own"};
    }

    std::string dir_;
};

TEST_F(PortraitTool, SampleIsBlendedOnlyInsideTheSubjectBox) {
    portrait::Frame f;
    std::string err;
    ASSERT_TRUE(portrait::makeSample(kW, kH, QIM_FMT_NV21, &f, &err)) << err;

    const Result r = runSample();
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("decision: blended"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("lumora_processBase"), std::string::npos) << "library timers missing:\n" << r.out;

    const std::vector<uint8_t> out = readAll(dir_ + "/output.nv21");
    ASSERT_EQ(out.size(), f.bokeh.size());
    // The saved sample is the one the test makes itself.
    EXPECT_EQ(readAll(dir_ + "/bokeh.nv21"), f.bokeh);
    size_t changed = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == f.bokeh[i]) continue;
        ++changed;
        const size_t luma = static_cast<size_t>(kW) * kH;
        const int x = static_cast<int>((i < luma ? i : i - luma) % kW);
        const int y = i < luma ? static_cast<int>(i / kW) : static_cast<int>((i - luma) / kW) * 2;
        ASSERT_TRUE(x >= (f.subject[0] & ~1) && x <= f.subject[2] && y >= (f.subject[1] & ~1) && y <= f.subject[3])
            << "byte " << i << " at (" << x << "," << y << ") changed outside the subject box";
    }
    EXPECT_GT(changed, 1000u);

    // The pictures: every frame as the library's RGB conversion gives it, the
    // matte and the depth-of-field map as they were handed to the engine.
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(portrait::yuv420ToRgb(f.fmt, kW, kH, out.data(), &rgb, &err)) << err;
    expectPicture(dir_ + "/output.png", kW, kH, PNG_COLOR_TYPE_RGB, rgb);
    ASSERT_TRUE(portrait::yuv420ToRgb(f.fmt, kW, kH, f.input.data(), &rgb, &err)) << err;
    expectPicture(dir_ + "/input.png", kW, kH, PNG_COLOR_TYPE_RGB, rgb);
    ASSERT_TRUE(portrait::yuv420ToRgb(f.fmt, kW, kH, f.bokeh.data(), &rgb, &err)) << err;
    expectPicture(dir_ + "/bokeh.png", kW, kH, PNG_COLOR_TYPE_RGB, rgb);
    expectPicture(dir_ + "/matte.png", kW, kH, PNG_COLOR_TYPE_GRAY, f.matte);
    expectPicture(dir_ + "/dof.png", f.dofW, f.dofH, PNG_COLOR_TYPE_GRAY, f.dof);

    // The same frame from the caller's own files gives the same output.
    const Result own = run(ownFiles(f));
    ASSERT_EQ(own.code, 0) << own.out << own.err;
    EXPECT_EQ(readAll(dir_ + "/own/output.nv21"), out);
}

TEST_F(PortraitTool, MissingOrTruncatedInputIsRefusedWithASentence) {
    portrait::Frame f;
    std::string err;
    ASSERT_TRUE(portrait::makeSample(kW, kH, QIM_FMT_NV21, &f, &err)) << err;
    ASSERT_EQ(runSample().code, 0);
    std::vector<std::string> args = ownFiles(f);

    std::vector<std::string> missing = args;
    missing[1] = dir_ + "/no-such-frame.nv21";
    Result r = run(missing);
    EXPECT_EQ(r.code, portrait::kExitUsage);
    EXPECT_NE(r.err.find("cannot open the input frame '" + missing[1] + "'"), std::string::npos) << r.err;

    // The bokeh frame cut short by one byte.
    std::vector<uint8_t> bokeh = readAll(dir_ + "/bokeh.nv21");
    bokeh.pop_back();
    ASSERT_TRUE(portrait::writeFile(dir_ + "/short.nv21", bokeh.data(), bokeh.size(), &err)) << err;
    std::vector<std::string> truncated = args;
    truncated[3] = dir_ + "/short.nv21";
    r = run(truncated);
    EXPECT_EQ(r.code, portrait::kExitUsage);
    EXPECT_NE(r.err.find("bokeh frame '" + truncated[3] + "' is too short"), std::string::npos) << r.err;
}

TEST_F(PortraitTool, BadArgumentsAreRefusedWithASentence) {
    const struct {
        std::vector<std::string> args;
        const char *says;
    } cases[] = {
        {{"--rotation", "45"}, "is not 0, 90, 180, 270 or 360"},
        {{"--sample-size", "321x240"}, "even width"},
        {{"--input", "x.nv21"}, "needs --bokeh, --matte, --dof, --size, --dof-size, --subject as well"},
        {{"--frobnicate"}, "unknown argument"},
        {{"--out"}, "needs a value"},
        {{"--input", "a", "--bokeh", "b", "--matte", "c", "--dof", "d", "--size", "64x48", "--dof-size", "16x12",
          "--subject", "0,0,64,10"},
         "does not lie inside"},
    };
    for (const auto &c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.code, portrait::kExitUsage) << c.args[0];
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }

    // A configuration the library cannot load.
    const Result r = run({"--sample-size", "64x48", "--config", dir_ + "/no-such-config.json", "--out", dir_});
    EXPECT_EQ(r.code, portrait::kExitLibrary);
    EXPECT_NE(r.err.find("the library refused the configuration"), std::string::npos) << r.err;
}

TEST(PortraitPng, OddSizesReadBackByteForByteAndFailuresSaySo) {
    const std::string dir = ::testing::TempDir() + "portrait_png_" + std::to_string(getpid());
    ASSERT_TRUE(mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST) << strerror(errno);
    const struct {
        int w, h, channels, colour;
    } cases[] = {{1, 1, 1, PNG_COLOR_TYPE_GRAY}, {7, 3, 1, PNG_COLOR_TYPE_GRAY}, {5, 2, 3, PNG_COLOR_TYPE_RGB},
                 {33, 17, 3, PNG_COLOR_TYPE_RGB}};
    for (const auto &c : cases) {
        std::vector<uint8_t> px(static_cast<size_t>(c.w) * c.h * c.channels);
        uint32_t s = 12345u + c.w;
        for (auto &b : px) b = static_cast<uint8_t>((s = s * 1103515245u + 12345u) >> 24);
        const std::string path = dir + "/" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".png";
        std::string err;
        ASSERT_TRUE(portrait::writePng(path, c.w, c.h, c.channels, px.data(), &err)) << err;
        SCOPED_TRACE(path);
        Png png;
        ASSERT_TRUE(readPng(path, &png));
        EXPECT_EQ(png.w, static_cast<png_uint_32>(c.w));
        EXPECT_EQ(png.h, static_cast<png_uint_32>(c.h));
        EXPECT_EQ(png.depth, 8);
        EXPECT_EQ(png.colour, c.colour);
        EXPECT_EQ(png.pixels, px);
    }

    const uint8_t px[3] = {1, 2, 3};
    std::string err;
    EXPECT_FALSE(portrait::writePng(dir + "/none/x.png", 1, 1, 3, px, &err));
    EXPECT_NE(err.find("cannot create '" + dir + "/none/x.png': "), std::string::npos) << err;
    EXPECT_FALSE(portrait::writePng(dir + "/x.png", 1, 1, 2, px, &err));
    EXPECT_EQ(err, "cannot write '" + dir + "/x.png': bad picture size.");
    EXPECT_FALSE(portrait::writePng(dir + "/x.png", 0, 1, 1, px, &err));
    EXPECT_EQ(err, "cannot write '" + dir + "/x.png': bad picture size.");
    // A full disk is reported with the system's reason.
    if (access("/dev/full", W_OK) == 0) {
        std::vector<uint8_t> big(256 * 256 * 3, 7);
        EXPECT_FALSE(portrait::writePng("/dev/full", 256, 256, 3, big.data(), &err));
        EXPECT_EQ(err, std::string("cannot write '/dev/full': ") + strerror(ENOSPC) + ".");
    }
}

}  // namespace
