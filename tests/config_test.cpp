// Configuration loader, whole-file reader and path helpers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "config/file_ops.h"
#include "config/lumora_config.h"
#include "support/log_capture.h"

namespace {

using Members = std::map<std::string, std::string>;  // key -> raw JSON value

// The baseline that loads: two model names, three input names, one entry in both output arrays and
// three in both threshold arrays. Tests alter a fresh copy, so the changed key is the one cause of
// a failure. Values are raw JSON text, so strings carry their own quotes and a test can put in a
// wrong type or a number such as 1e400.
Members validMembers() {
    return {{"modelNames", R"(["a.model", "b.model"])"},
            {"networkRuntime", R"("cpu")"},
            {"iNodeNames", R"(["in0", "in1", "in2"])"},
            {"oNodeNames", R"(["out0"])"},
            {"outputScales", "[0.5]"},
            {"outputZeps", "[128]"},
            {"iouThres", "[0.5, 0.6, 0.7]"},
            {"matThres", "[10, 20, 30]"}};
}

// Nothing is escaped: keys and values go into the text as given, in the map's sorted key order. An
// empty map gives an empty object under the root.
std::string jsonOf(const Members &m, const std::string &root = "network_configs") {
    std::string s = "{\"" + root + "\": {";
    bool first = true;
    for (auto &kv : m) {
        if (!first) s += ", ";
        first = false;
        s += "\"" + kv.first + "\": " + kv.second;
    }
    return s + "}}";
}

// Gives each test its own temporary directory, so files left by one test cannot satisfy or disturb
// another.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so this has to be a writable array and
        // dir can be copied from it only after the call.
        char tmpl[] = "/tmp/zentu_config_XXXXXX";
        // A fatal failure in SetUp keeps the test body from running, so no test writes to "/" +
        // name with dir still empty.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    // Removes the whole tree, since tests also leave subdirectories, a FIFO and a large sparse
    // file here.
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    // Creates or replaces the file and returns its full path. The unnamed stream is destroyed at
    // the end of its statement, which flushes and closes it, so the text can be read back as soon
    // as this returns.
    std::string write(const std::string &name, const std::string &text) {
        std::string p = dir + "/" + name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    // Loads members written as lumora_config.json in the fixture's directory.
    int load(const Members &m, NetworkConfig *out = nullptr) {
        write("lumora_config.json", jsonOf(m));
        std::vector<NetworkConfig> list;
        int ret = load_blending_config(dir, &list, 0);
        // The list is new for this call, so success must add exactly one entry and failure must
        // leave none behind.
        EXPECT_EQ(list.size(), ret == 0 ? 1u : 0u);
        // The caller's struct is replaced as a whole on success, so fields from an earlier load do
        // not linger; on failure it stays untouched.
        if (ret == 0 && out) *out = list[0];
        return ret;
    }

    std::string dir;
};

TEST_F(ConfigTest, PathRulesFindTheFileAndResolveNames) {
    write("lumora_config.json", jsonOf(validMembers()));
    std::vector<NetworkConfig> list;
    // Both spellings of the directory load into the same list. Its size of 2 shows that the loader
    // appends, and the loop shows that a trailing slash does not end up doubled in the joined
    // names.
    ASSERT_EQ(load_blending_config(dir + "/", &list, 0), 0);
    ASSERT_EQ(load_blending_config(dir, &list, 0), 0);
    ASSERT_EQ(list.size(), 2u);
    for (auto &c : list) {
        ASSERT_EQ(c.modelNames.size(), 2u);
        EXPECT_EQ(c.modelNames[0], dir + "/a.model");
        EXPECT_EQ(c.modelNames[1], dir + "/b.model");
        EXPECT_TRUE(c.modelPath.empty());
        EXPECT_TRUE(c.sessionOption.empty());
    }

    // A path naming "lumora_config" anywhere is the file itself.
    Members m = validMembers();
    // Names that differ from the first file's prove which file was read, as both lie in the same
    // directory.
    m["modelNames"] = R"(["x.model", "y.model"])";
    write("my_lumora_config_v2.json", jsonOf(m));
    list.clear();
    ASSERT_EQ(load_blending_config(dir + "/my_lumora_config_v2.json", &list, 0), 0);
    EXPECT_EQ(list[0].modelNames[0], dir + "/x.model");

    // A bare file name resolves against ".".
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    list.clear();
    int ret = load_blending_config("lumora_config.json", &list, 0);
    // The working directory belongs to the whole process, so it is restored before ret is checked.
    // A failed assertion on ret first would leave later tests in a directory that TearDown
    // deletes.
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_EQ(ret, 0);
    EXPECT_EQ(list[0].modelNames[0], "./a.model");
}

TEST_F(ConfigTest, ShareBinNameSetsPathAndInputCount) {
    NetworkConfig c;
    Members m = validMembers();
    m["shareBinName"] = R"("raw.bin")";
    ztest::LogCapture log;
    // A non-empty share file name raises the required number of input names from three to four, so
    // the baseline's three are now refused.
    EXPECT_EQ(load(m), -1);
    EXPECT_EQ(log.count("[config      ]: key 'iNodeNames' size not correct: expect 4, got 3"), 1u);

    m["iNodeNames"] = R"(["a", "b", "c", "d"])";
    ASSERT_EQ(load(m, &c), 0);
    EXPECT_EQ(c.shareBinPath, dir + "/raw.bin");
    EXPECT_EQ(c.iNodeNames.size(), 4u);

    m = validMembers();
    // An empty name counts as no share file: three input names are enough again, and the path
    // "raw.bin" that c holds from the previous load must be gone.
    m["shareBinName"] = R"("")";
    ASSERT_EQ(load(m, &c), 0);
    EXPECT_TRUE(c.shareBinPath.empty());
}

// Counts the engine cannot run without refuse the file with a line naming the key.
TEST_F(ConfigTest, CountErrors) {
    struct Case {
        const char *key;
        const char *value;  // nullptr: key removed
        const char *line;
    } cases[] = {
        {"modelNames", R"(["a", "b", "c"])", "key 'modelNames' size not correct, check json file"},
        {"modelNames", R"(["a"])", "key 'modelNames' size not correct, check json file"},
        {"modelNames", nullptr, "key 'modelNames' size not correct, check json file"},
        {"modelNames", R"("a.model")", "key 'modelNames' size not correct, check json file"},
        {"iNodeNames", nullptr, "key 'iNodeNames' size not correct: expect 3, got 0"},
        {"iNodeNames", R"(["a", "b"])", "key 'iNodeNames' size not correct: expect 3, got 2"},
        {"outputScales", "[]", "key 'outputScales' size not correct: expect at least 1, got 0"},
        {"outputZeps", nullptr, "key 'outputZeps' size not correct: expect at least 1, got 0"},
        {"iouThres", "[0.5, 0.6]", "key 'iouThres' size not correct: expect at least 3, got 2"},
        {"matThres", "[1]", "key 'matThres' size not correct: expect at least 3, got 1"},
    };
    // The model list must have exactly two entries, so one, three, a missing key and a plain
    // string all fail alike. The output and threshold arrays have a lower bound instead.
    for (auto &tc : cases) {
        // Names the row in failures raised inside load() too, where the table entry is not
        // visible.
        SCOPED_TRACE(std::string(tc.key) + " = " + (tc.value ? tc.value : "(missing)"));
        Members m = validMembers();
        if (tc.value)
            m[tc.key] = tc.value;
        else
            m.erase(tc.key);
        ztest::LogCapture log;
        EXPECT_EQ(load(m), -1);
        EXPECT_EQ(log.count(std::string("[config      ]: ") + tc.line), 1u);
        for (auto &l : log.lines()) EXPECT_EQ(l.prio, 6);
    }
}

TEST_F(ConfigTest, ValueRules) {
    Members m = validMembers();
    // Fractions are cut toward zero, so 2.7 gives 2 and -3.9 gives -3. Numbers beyond the 32-bit
    // range stop at its ends instead of wrapping.
    m["powerMode"] = "2.7";
    m["frequency"] = "-3.9";
    m["imageBias"] = "1e300";
    m["borderResolution"] = "-1e300";
    m["networkRuntime"] = "5";
    // A bad element keeps its place as 0, so later elements do not shift. 1e400 is too large even
    // for a double and becomes infinity.
    m["inputScales"] = R"([0.1, "x", 1e400])";
    m["inputZeps"] = R"([-7.9, "x", 1e20, -1e20, null])";
    m["smallRegionThres"] = "0.1";
    NetworkConfig c;
    ASSERT_EQ(load(m, &c), 0);
    EXPECT_EQ(c.powerMode, 2);
    EXPECT_EQ(c.frequency, -3);
    EXPECT_EQ(c.imageBias, INT32_MAX);
    EXPECT_EQ(c.borderResolution, INT32_MIN);
    // deviceType is absent here and a string further down; both give 0. A number for
    // networkRuntime gives an empty string, and neither mistake fails the load.
    EXPECT_EQ(c.deviceType, 0);
    EXPECT_EQ(c.networkRuntime, "");
    ASSERT_EQ(c.inputScales.size(), 3u);
    EXPECT_EQ(c.inputScales[0], 0.1f);
    EXPECT_EQ(c.inputScales[1], 0.0f);
    EXPECT_TRUE(std::isinf(c.inputScales[2]));
    EXPECT_EQ(c.inputZeps, (std::vector<int32_t>{-7, 0, INT32_MAX, INT32_MIN, 0}));
    EXPECT_EQ(c.smallRegionThres, 0.1f);
    EXPECT_EQ(c.oNodeNames, (std::vector<std::string>{"out0"}));
    EXPECT_EQ(c.outputScales, (std::vector<float>{0.5f}));
    EXPECT_EQ(c.outputZeps, (std::vector<int32_t>{128}));
    EXPECT_EQ(c.iouThres, (std::vector<float>{0.5f, 0.6f, 0.7f}));
    EXPECT_EQ(c.matThres, (std::vector<float>{10, 20, 30}));

    m["powerMode"] = "3";
    m["deviceType"] = R"("gpu")";
    m["smallRegionThres"] = R"("big")";
    ASSERT_EQ(load(m, &c), 0);
    // 3 is not clamped to the 2 accepted above: it falls back to 1, the same value a missing key
    // gives.
    EXPECT_EQ(c.powerMode, 1);
    EXPECT_EQ(c.deviceType, 0);
    // A value of the wrong type gives NaN while a missing key gives 0, so the two cases stay
    // distinguishable. NaN never equals itself, hence isnan.
    EXPECT_TRUE(std::isnan(c.smallRegionThres));

    m.erase("powerMode");
    m.erase("smallRegionThres");
    ASSERT_EQ(load(m, &c), 0);
    EXPECT_EQ(c.powerMode, 1);
    EXPECT_EQ(c.smallRegionThres, 0.0f);
    EXPECT_TRUE(c.inputScales.size() == 3 && c.shareBinPath.empty());
}

TEST_F(ConfigTest, MemberNamesIgnoreCase) {
    Members m;
    for (auto &kv : validMembers()) {
        std::string k = kv.first;
        for (auto &ch : k) ch = static_cast<char>(toupper(ch));
        m[k] = kv.second;
    }
    // 2 differs from the default of 1, so the check below fails if the upper-case key is ignored.
    m["POWERMODE"] = "2";
    write("lumora_config.json", jsonOf(m, "NETWORK_CONFIGS"));
    std::vector<NetworkConfig> list;
    ASSERT_EQ(load_blending_config(dir, &list, 0), 0);
    EXPECT_EQ(list[0].powerMode, 2);
    EXPECT_EQ(list[0].networkRuntime, "cpu");
}

TEST_F(ConfigTest, FileAndParseErrors) {
    std::vector<NetworkConfig> list;
    {
        ztest::LogCapture log;
        // The last argument of 1 adds the entry line ending in "E". With 0, the parse failure
        // below logs its single error line and nothing else.
        EXPECT_EQ(load_blending_config(dir, &list, 1), -1);
        auto t = log.texts();
        ASSERT_EQ(t.size(), 4u);
        EXPECT_EQ(t[0], "[config      ]: load_blending_config E");
        // rfind from position 0 tests for a prefix; the rest of the line is left open.
        EXPECT_EQ(t[1].rfind("[config      ]: readFromFile " + dir + "/lumora_config.json fopen failed! ", 0), 0u);
        EXPECT_EQ(t[2], "[config      ]: FileOps read file " + dir + "/lumora_config.json fail.");
        EXPECT_EQ(t[3], "[config      ]: open file fail");
    }
    {
        write("lumora_config.json", "{\"network_configs\": {");
        ztest::LogCapture log;
        EXPECT_EQ(load_blending_config(dir, &list, 0), -1);
        EXPECT_EQ(log.texts(), (std::vector<std::string>{"[config      ]: parse json file fail"}));
    }
    {
        write("lumora_config.json", "{\"configs\": {}}");
        ztest::LogCapture log;
        EXPECT_EQ(load_blending_config(dir, &list, 0), -1);
        EXPECT_EQ(log.count("no 'network_configs' key in json, check json file"), 1u);
    }
    {
        // A directory named like the file is not read.
        ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
        // On Linux, fopen can succeed on a directory in read mode and the failure shows only when
        // reading, so a successful open is not enough to accept the path.
        ASSERT_EQ(mkdir((dir + "/sub/lumora_config.json").c_str(), 0700), 0);
        ztest::LogCapture log;
        EXPECT_EQ(load_blending_config(dir + "/sub", &list, 0), -1);
        EXPECT_EQ(log.count("open file fail"), 1u);
    }
    // The list is shared by the blocks above, so this one check shows that no failing load added
    // an entry.
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(load_blending_config(dir, nullptr, 0), -1);
}

TEST_F(ConfigTest, ReadFileData) {
    std::string p = write("data.bin", "abcdef");
    FileOps f;
    // A limit of 0 reads the whole file: six bytes plus one for the closing zero give the capacity
    // of 7. FileOps keeps the buffer, so it must be released before the next read.
    uint8_t *b = f.readFileData(p.c_str(), 0, 1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(f.length(), 6);
    EXPECT_EQ(f.capacity(), 7);
    EXPECT_STREQ(reinterpret_cast<char *>(b), "abcdef");
    {
        // A second read on a held buffer drops it and reads nothing.
        ztest::LogCapture log;
        // The refusal also frees the first buffer, so b dangles until it is assigned again.
        EXPECT_EQ(f.readFileData(p.c_str(), 0, 1), nullptr);
        EXPECT_FALSE(f.held());
        EXPECT_EQ(log.texts(),
                  (std::vector<std::string>{"[config      ]: readFileData already hold file, do free!"}));
    }
    // A maximum length cuts the read but keeps room for the zero.
    b = f.readFileData(p.c_str(), 4, 1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(f.length(), 4);
    EXPECT_GE(f.capacity(), 5);
    EXPECT_STREQ(reinterpret_cast<char *>(b), "abcd");
    f.release();
    // With a limit above the file size, length is what was read, 6, while capacity follows the
    // limit, 10.
    b = f.readFileData(p.c_str(), 10, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(f.length(), 6);
    EXPECT_EQ(f.capacity(), 10);
    f.release();
    // An empty file reads as an empty, terminated text.
    b = f.readFileData(write("empty", "").c_str(), 0, 1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(f.length(), 0);
    EXPECT_EQ(b[0], 0);
    f.release();

    // Only regular files: a FIFO must neither block nor be read.
    std::string fifo = dir + "/fifo";
    // Opening a FIFO for reading normally waits for a writer. None exists here, so a reader that
    // opened it that way would hang the test run.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(f.readFileData(fifo.c_str(), 0, 1), nullptr);
    EXPECT_EQ(f.readFileData(dir.c_str(), 0, 1), nullptr);
    // Too large for the reader's bound (a sparse file).
    std::string big = dir + "/big";
    // truncate extends the empty file to one byte past the bound without writing data, so the test
    // needs almost no disk space.
    ASSERT_EQ(truncate(write("big", "").c_str(), FileOps::kMaxFileBytes + 1), 0);
    EXPECT_EQ(f.readFileData(big.c_str(), 0, 1), nullptr);
    EXPECT_FALSE(f.held());
}

// The two helpers fit together at the edges: a file in the root splits into an empty directory,
// and joining an empty directory puts the slash back. A name without a separator gets "." instead,
// so it does not turn into a root path.
TEST(ConfigPaths, JoinAndSplit) {
    EXPECT_EQ(joinPath("/odm/etc", "a.model"), "/odm/etc/a.model");
    EXPECT_EQ(joinPath("/odm/etc/", "a.model"), "/odm/etc/a.model");
    EXPECT_EQ(joinPath("", "a.model"), "/a.model");
    struct {
        const char *path, *dir, *name;
    } cases[] = {
        {"/odm/etc/camera/lumora_config.json", "/odm/etc/camera", "lumora_config.json"},
        {"lumora_config.json", ".", "lumora_config.json"},
        {"C:\\cfg\\lumora_config.json", "C:\\cfg", "lumora_config.json"},
        {"/lumora_config.json", "", "lumora_config.json"},
        {"dir/", "dir", ""},
    };
    for (auto &c : cases) {
        std::string d, n;
        splitPath(c.path, d, n);
        EXPECT_EQ(d, c.dir) << c.path;
        EXPECT_EQ(n, c.name) << c.path;
    }
    // The input and the directory output are the same string here, so the name must not be taken
    // from the input after the directory has overwritten it.
    std::string same = "a/b";
    std::string name;
    splitPath(same, same, name);
    EXPECT_EQ(same, "a");
    EXPECT_EQ(name, "b");
}

}  // namespace
