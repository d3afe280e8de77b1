// The portrait tool end to end, in process: a small built-in sample is
// finished and the output compared with the bokeh frame; bad input files and
// arguments end with a sentence and a non-zero exit code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image_io.h"
#include "zentu/qim_types.h"
#include "portrait_run.h"
#include "portrait_sample.h"

namespace {

// Calls portrait::run in the test process with an argument array and two temporary files as its
// output streams, and collects the exit code and both texts in a Result. The fixture gives each
// test its own output path, where the sample run also saves its input frames. Tests that use
// ownFiles must therefore run the sample first, with the same dimensions, because that command
// line reads those saved files back. A frame made directly with makeSample serves as the expected
// data, and the PNG checksum is tested separately.
struct Result {
    int code;
    std::string out, err;
};

// Takes the stream over and closes it, which also deletes a file made by tmpfile. The rewind is
// needed because writing has left the position at the end.
std::string slurp(FILE *f) {
    std::string s;
    rewind(f);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

// A file that cannot be opened yields an empty vector and no error, so callers compare the size or
// the content.
std::vector<uint8_t> readAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class PortraitTool : public ::testing::Test {
  protected:
    static constexpr int kW = 320, kH = 240;

    void SetUp() override {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test name and process id keep tests, and runs at the same time, out of each other's
        // files.
        dir_ = ::testing::TempDir() + "portrait_tool_" + info->name() + "_" + std::to_string(getpid());
    }

    Result run(std::vector<std::string> args) {
        // The program name goes in before the pointers are taken, since inserting moves the
        // strings and would leave earlier pointers dangling.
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
        // The order matters to callers: index 1 is the input path and index 3 the bokeh path, and
        // the tests replace them by position. Output goes to a subdirectory so that the sample's
        // result is not overwritten.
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
        // NV21 stores the full luma plane first, then interleaved chroma rows of the same byte
        // width at half the height. Byte 77125 lies 325 past the 76800 luma bytes, so x is 5 and
        // the chroma row is 1, which stands for image row 2.
        const int x = static_cast<int>((i < luma ? i : i - luma) % kW);
        const int y = i < luma ? static_cast<int>(i / kW) : static_cast<int>((i - luma) / kW) * 2;
        // A chroma pair covers two by two pixels, so the left and top edges are rounded down to
        // even: a box starting at 51 may change bytes from 50.
        ASSERT_TRUE(x >= (f.subject[0] & ~1) && x <= f.subject[2] && y >= (f.subject[1] & ~1) && y <= f.subject[3])
            << "byte " << i << " at (" << x << "," << y << ") changed outside the subject box";
    }
    // Without this, an output identical to the bokeh frame would pass the loop above.
    EXPECT_GT(changed, 1000u);

    const std::vector<uint8_t> png = readAll(dir_ + "/output.png");
    // More than 230400 bytes means the file is larger than the raw RGB pixels; it also makes the
    // slice below valid.
    ASSERT_GT(png.size(), static_cast<size_t>(kW) * kH * 3);
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");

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
    // One missing byte is the smallest shortfall, so the length check has to be exact.
    bokeh.pop_back();
    ASSERT_TRUE(portrait::writeFile(dir_ + "/short.nv21", bokeh.data(), bokeh.size(), &err)) << err;
    std::vector<std::string> truncated = args;
    truncated[3] = dir_ + "/short.nv21";
    r = run(truncated);
    EXPECT_EQ(r.code, portrait::kExitUsage);
    EXPECT_NE(r.err.find("bokeh frame '" + truncated[3] + "' is too short"), std::string::npos) << r.err;
}

TEST_F(PortraitTool, BadArgumentsAreRefusedWithASentence) {
    // The last case has a right edge of 64 in a frame whose columns end at 63. Its input names are
    // mere placeholders, so the box has to be refused before any complaint about opening them.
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
    // A refusal by the library has its own exit code, apart from the one for bad arguments and
    // input files.
    EXPECT_EQ(r.code, portrait::kExitLibrary);
    EXPECT_NE(r.err.find("the library refused the configuration"), std::string::npos) << r.err;
}

TEST(PortraitPng, ChecksumsFollowThePngDefinition) {
    // These nine digits are the customary check input for CRC-32. Listing them as characters
    // leaves out a terminating zero, which would change the sum.
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(portrait::crc32(0, check, sizeof check), 0xCBF43926u);
}

}  // namespace
