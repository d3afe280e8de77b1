// The portrait tool end to end, in process: a small built-in sample is
// finished and the output compared with the bokeh frame; bad input files and
// arguments end with a sentence and a non-zero exit code. The pictures are
// read back with libpng's own reader. Then the tool as a program over the
// folder of an earlier run: what a run leaves there, also when a file-size
// limit stops it part way.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <png.h>
#include <setjmp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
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
    const struct {
        std::vector<std::string> args;
        const char *says;
    } cases[] = {
        {{"--rotation", "45"}, "is not 0, 90, 180, 270 or 360"},
        {{"--sample-size", "321x240"}, "even width"},
        {{"--input", "x.nv21"}, "needs --bokeh, --matte, --dof, --size, --dof-size, --subject as well"},
        // Sizes: the library's images take widths and heights of 1 to 32760,
        // the built-in sample its own narrower range.
        {{"--size", "32761x2"}, "outside the library's limits: widths and heights go from 1 to 32760."},
        {{"--size", "64x32761"}, "outside the library's limits: widths and heights go from 1 to 32760."},
        {{"--size", "0x48"}, "outside the library's limits: widths and heights go from 1 to 32760."},
        {{"--size", "99999999999999999999x48"}, "outside the library's limits"},
        {{"--dof-size=16x32761"}, "the value '16x32761' of --dof-size is outside the library's limits"},
        {{"--dof-size", "-16x12"}, "outside the library's limits"},
        {{"--size", "64"}, "is not a size WxH"},
        {{"--size", "32760x2"}, "a frame of your own needs --input"},  // the largest size passes
        {{"--sample-size", "32761x24000"}, "even width of 64 to 8192 and an even height of 48 to 8192"},
        {{"--sample-size", "8194x6000"}, "even width of 64 to 8192 and an even height of 48 to 8192"},
        {{"--frobnicate"}, "unknown argument"},
        {{"--out"}, "needs a value"},
        {{"--input", "a", "--bokeh", "b", "--matte", "c", "--dof", "d", "--size", "64x48", "--dof-size", "16x12",
          "--subject", "0,0,64,10"},
         "does not lie inside"},
    };
    for (const auto &c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.code, portrait::kExitUsage) << c.args[0] << " " << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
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

// The tool as its own program, over the folder of an earlier complete run.
class PortraitToolFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        base_ = ::testing::TempDir() + "portrait_files_" + info->name() + "_" + std::to_string(getpid());
        ASSERT_TRUE(mkdir(base_.c_str(), 0755) == 0 || errno == EEXIST) << strerror(errno);
        char *abs = realpath(base_.c_str(), nullptr);
        ASSERT_NE(abs, nullptr);
        base_ = abs;
        free(abs);
        victim_ = base_ + "/victim.png";
        writeText(victim_, kVictimText);
    }

    struct Exit {
        int code;
        std::string err;
    };

    // Runs the program with standard error in a pipe (a file would fall
    // under the limit too) and, when limit >= 0, RLIMIT_FSIZE at `limit`
    // bytes with SIGXFSZ ignored, so that a write beyond it fails with EFBIG.
    static Exit spawn(const std::vector<std::string> &args, long limit = -1) {
        std::vector<std::string> cmd = {ZENTU_PORTRAIT_EMULATOR ZENTU_PORTRAIT_PROGRAM};
        cmd.insert(cmd.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (auto &a : cmd) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        int fds[2];
        if (pipe(fds) != 0) return {-1, strerror(errno)};
        const pid_t pid = fork();
        if (pid == 0) {
            const int nul = open("/dev/null", O_WRONLY);
            dup2(nul, 1);
            dup2(fds[1], 2);
            close(fds[0]);
            if (limit >= 0) {
                const struct rlimit rl = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
                setrlimit(RLIMIT_FSIZE, &rl);
                signal(SIGXFSZ, SIG_IGN);
            }
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        Exit e{-1, ""};
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) e.err.append(buf, static_cast<size_t>(n));
        close(fds[0]);
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid) return {-1, "cannot start the tool"};
        e.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return e;
    }

    void TearDown() override {
        nftw(base_.c_str(), [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); }, 16,
             FTW_DEPTH | FTW_PHYS);
    }

    static void writeText(const std::string &path, const std::string &text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    static std::string readText(const std::string &path) {
        const std::vector<uint8_t> b = readAll(path);
        return std::string(b.begin(), b.end());
    }

    static std::set<std::string> entries(const std::string &dir) {
        std::set<std::string> names;
        if (DIR *d = opendir(dir.c_str())) {
            while (const dirent *e = readdir(d))
                if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.insert(e->d_name);
            closedir(d);
        }
        return names;
    }

    // A folder as an earlier run left it, with an unrelated file, the
    // temporary of a run that was killed, and one result replaced by a
    // symbolic link to a file outside. Returns the earlier files' sizes.
    std::map<std::string, size_t> earlierRun(const std::string &dir) {
        std::map<std::string, size_t> sizes;
        const Exit e = spawn({"--sample-size", kSample, "--save-sample", "--out", dir});
        EXPECT_EQ(e.code, 0) << e.err;
        for (const auto &n : entries(dir)) sizes[n] = readAll(dir + "/" + n).size();
        writeText(dir + "/" + kUnrelated, kUnrelatedText);
        writeText(dir + "/.zentu_portrait.output.png.Xy12Zw", "a killed run's temporary");
        EXPECT_EQ(unlink((dir + "/dof.png").c_str()), 0);
        EXPECT_EQ(symlink(victim_.c_str(), (dir + "/dof.png").c_str()), 0) << strerror(errno);
        return sizes;
    }

    // The unrelated file and the link's target are as they were; no
    // temporary is left; dof.png, if there, is the tool's own file.
    void expectOnlyOwnFilesTouched(const std::string &dir) {
        EXPECT_EQ(readText(dir + "/" + kUnrelated), kUnrelatedText);
        EXPECT_EQ(readText(victim_), kVictimText);
        struct stat st {};
        if (lstat((dir + "/dof.png").c_str(), &st) == 0) {
            EXPECT_TRUE(S_ISREG(st.st_mode));
        }
        for (const auto &n : entries(dir)) EXPECT_NE(n.rfind(".zentu_portrait.", 0), 0u) << n;
    }

    static constexpr const char *kSample = "400x300";
    static constexpr const char *kUnrelated = "notes.txt";
    static constexpr const char *kUnrelatedText = "the user's own notes\n";
    static constexpr const char *kVictimText = "not the tool's file\n";
    std::string base_, victim_;
};

TEST_F(PortraitToolFiles, ARunLeavesExactlyItsResults) {
    const std::set<std::string> pictures = {"output.png", "input.png", "bokeh.png", "matte.png", "dof.png",
                                            "lumora.log"};
    const struct {
        std::vector<std::string> args;
        std::set<std::string> more;
    } cases[] = {
        {{}, {"output.nv21"}},
        {{"--save-sample"}, {"output.nv21", "input.nv21", "bokeh.nv21", "matte.gray", "dof.gray"}},
        {{"--format", "nv12"}, {"output.nv12"}},
    };
    int i = 0;
    for (const auto &c : cases) {
        const std::string dir = base_ + "/case" + std::to_string(i++);
        SCOPED_TRACE(dir);
        earlierRun(dir);
        std::vector<std::string> args = {"--sample-size", kSample, "--out", dir};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Exit e = spawn(args);
        ASSERT_EQ(e.code, 0) << e.err;
        std::set<std::string> expected = pictures;
        expected.insert(c.more.begin(), c.more.end());
        expected.insert(kUnrelated);
        EXPECT_EQ(entries(dir), expected);
        expectOnlyOwnFilesTouched(dir);
    }
}

TEST_F(PortraitToolFiles, AFailedWriteLeavesNoneOfItsFiles) {
    const std::map<std::string, size_t> sizes = earlierRun(base_ + "/reference");
    ASSERT_EQ(sizes.size(), 11u);
    auto size = [&](const char *name) { return static_cast<long>(sizes.at(name)); };
    const struct {
        bool saveSample;
        long limit;
        const char *cutAt;  // the file the limit stops; nullptr: every file fits
    } cases[] = {
        {false, 0, "input.png"},                            // nothing can be written
        {false, size("input.png") - 1, "input.png"},        // the first file one byte short
        {true, size("input.nv21") / 2, "input.nv21"},       // half of the first saved input
        {false, size("output.nv21") - 1, "output.nv21"},    // all but the finished frame, after the library ran
        {false, std::max(size("output.nv21"), size("input.png")), nullptr},  // the largest just fits
    };
    int i = 0;
    for (const auto &c : cases) {
        const std::string dir = base_ + "/case" + std::to_string(i++);
        SCOPED_TRACE(dir + " limit " + std::to_string(c.limit));
        earlierRun(dir);
        std::vector<std::string> args = {"--sample-size", kSample, "--out", dir};
        if (c.saveSample) args.push_back("--save-sample");
        const Exit e = spawn(args, c.limit);
        expectOnlyOwnFilesTouched(dir);
        if (!c.cutAt) {
            EXPECT_EQ(e.code, 0) << e.err;
            EXPECT_EQ(entries(dir).size(), 8u);
            for (const auto &n : entries(dir))
                if (n != kUnrelated) {
                    EXPECT_EQ(readAll(dir + "/" + n).size(), sizes.at(n)) << n;
                }
            continue;
        }
        ASSERT_GT(size(c.cutAt), c.limit) << "the sample no longer makes this case";
        EXPECT_EQ(e.code, portrait::kExitOutput);
        EXPECT_EQ(e.err, "zentu_portrait: cannot write '" + dir + "/" + c.cutAt + "': " + strerror(EFBIG) + ".\n");
        // Neither the earlier run's files nor any of this one's.
        EXPECT_EQ(entries(dir), std::set<std::string>{kUnrelated});
    }
}

}  // namespace
