// The configuration loader on arbitrary file contents, through the file
// path and through the directory forms. What must hold: the loader answers
// 0 or -1; a failed load appends nothing and leaves the list as it was; a
// successful one appends exactly one record that holds what every frame
// reads (two model names under the file's directory, an output scale and
// zero point, three thresholds of each kind, three or four input names);
// the forms give the same record; and the verdict agrees with what the
// parsed text holds.
#include <cjson/cJSON.h>

#include <cmath>
#include <memory>

#include "config/lumora_config.h"
#include "fuzz_support.h"

namespace {

zfuzz::ScratchDir *gDir = nullptr;

// The record every call finds in front of it: a load appends behind it and
// must never touch it.
NetworkConfig sentinel() {
    NetworkConfig c;
    c.modelNames = {"sentinel-a", "sentinel-b"};
    c.networkRuntime = "sentinel";
    c.iNodeNames = {"x", "y", "z"};
    c.outputScales = {0.5f};
    c.outputZeps = {7};
    c.iouThres = {1, 2, 3};
    c.matThres = {4, 5, 6};
    c.deviceType = 41;
    c.smallRegionThres = 0.25f;
    return c;
}

bool sameFloats(const std::vector<float> &a, const std::vector<float> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
    return true;
}

bool sameRecord(const NetworkConfig &a, const NetworkConfig &b) {
    const bool sameSmall = a.smallRegionThres == b.smallRegionThres ||
                           (std::isnan(a.smallRegionThres) && std::isnan(b.smallRegionThres));
    return a.modelNames == b.modelNames && a.modelPath == b.modelPath && a.shareBinPath == b.shareBinPath &&
           a.networkRuntime == b.networkRuntime && a.sessionOption == b.sessionOption &&
           a.iNodeNames == b.iNodeNames && a.oNodeNames == b.oNodeNames && a.deviceType == b.deviceType &&
           a.powerMode == b.powerMode && a.frequency == b.frequency && sameFloats(a.inputScales, b.inputScales) &&
           sameFloats(a.outputScales, b.outputScales) && a.inputZeps == b.inputZeps && a.outputZeps == b.outputZeps &&
           a.imageBias == b.imageBias && a.borderResolution == b.borderResolution &&
           sameFloats(a.iouThres, b.iouThres) && sameFloats(a.matThres, b.matThres) && sameSmall;
}

// What the text itself says, read with the same JSON library: the size of a
// member's array (0 when it is missing or no array) and whether the load must
// succeed.
struct Expectation {
    bool parses = false;
    bool loads = false;
    size_t inputs = 0, outputs = 0, inScales = 0, inZeps = 0;
    std::string shareBin;
};

size_t arraySize(const cJSON *obj, const char *key) {
    const cJSON *a = cJSON_GetObjectItem(obj, key);
    return cJSON_IsArray(a) ? static_cast<size_t>(cJSON_GetArraySize(a)) : 0;
}

Expectation expect(const uint8_t *data, size_t size) {
    Expectation e;
    std::string text(reinterpret_cast<const char *>(data), size);  // stops at a NUL like the loader's text
    std::unique_ptr<cJSON, void (*)(cJSON *)> root(cJSON_Parse(text.c_str()), cJSON_Delete);
    if (!root) return e;
    e.parses = true;
    const cJSON *net = cJSON_GetObjectItem(root.get(), "network_configs");
    if (net == nullptr) return e;
    const cJSON *share = cJSON_GetObjectItem(net, "shareBinName");
    if (cJSON_IsString(share) && share->valuestring != nullptr) e.shareBin = share->valuestring;
    e.inputs = arraySize(net, "iNodeNames");
    e.outputs = arraySize(net, "oNodeNames");
    e.inScales = arraySize(net, "inputScales");
    e.inZeps = arraySize(net, "inputZeps");
    e.loads = arraySize(net, "modelNames") == 2 && e.inputs == (e.shareBin.empty() ? 3u : 4u) &&
              arraySize(net, "outputScales") >= 1 && arraySize(net, "outputZeps") >= 1 &&
              arraySize(net, "iouThres") >= 3 && arraySize(net, "matThres") >= 3;
    return e;
}

// One load through path; returns the appended record (checked) or null.
std::unique_ptr<NetworkConfig> loadOnce(const std::string &path, const Expectation &e, int32_t level) {
    const NetworkConfig before = sentinel();
    std::vector<NetworkConfig> configs{before};
    const int32_t ret = load_blending_config(path, &configs, level);
    FUZZ_CHECK(ret == 0 || ret == -1, "load_blending_config(%s) returned %d", path.c_str(), ret);
    FUZZ_CHECK(!configs.empty() && sameRecord(configs[0], before), "the record already in the list was changed");
    if (ret != 0) {
        FUZZ_CHECK(configs.size() == 1, "a failed load appended %zu records", configs.size() - 1);
        FUZZ_CHECK(!e.loads, "a text that holds every required member failed to load through %s", path.c_str());
        return nullptr;
    }
    FUZZ_CHECK(configs.size() == 2, "a successful load appended %zu records", configs.size() - 1);
    FUZZ_CHECK(e.parses && e.loads, "a load succeeded on a text that %s",
               e.parses ? "lacks a required member" : "does not parse");
    const NetworkConfig &c = configs[1];
    const std::string dir = gDir->path() + "/";
    FUZZ_CHECK(c.modelNames.size() == 2, "%zu model names", c.modelNames.size());
    for (const std::string &m : c.modelNames)
        FUZZ_CHECK(m.compare(0, dir.size(), dir) == 0, "model name %s not under the configuration's directory",
                   m.c_str());
    FUZZ_CHECK(c.outputScales.size() >= 1 && c.outputZeps.size() >= 1, "output scales %zu, zero points %zu",
               c.outputScales.size(), c.outputZeps.size());
    FUZZ_CHECK(c.iouThres.size() >= 3 && c.matThres.size() >= 3, "thresholds %zu and %zu", c.iouThres.size(),
               c.matThres.size());
    FUZZ_CHECK(c.iNodeNames.size() == (c.shareBinPath.empty() ? 3u : 4u), "%zu input names with raw file '%s'",
               c.iNodeNames.size(), c.shareBinPath.c_str());
    FUZZ_CHECK(c.shareBinPath.empty() == e.shareBin.empty() &&
                   (c.shareBinPath.empty() || c.shareBinPath == dir + e.shareBin),
               "raw tensor file '%s' for the name '%s'", c.shareBinPath.c_str(), e.shareBin.c_str());
    FUZZ_CHECK(c.oNodeNames.size() == e.outputs && c.inputScales.size() == e.inScales &&
                   c.inputZeps.size() == e.inZeps,
               "a list does not hold the elements of its array");
    FUZZ_CHECK(c.powerMode == 1 || c.powerMode == 2, "power mode %d", c.powerMode);
    FUZZ_CHECK(c.modelPath.empty() && c.sessionOption.empty(), "fields the file never sets are set");
    return std::make_unique<NetworkConfig>(c);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zfuzz::begin({});
    gDir = new zfuzz::ScratchDir();
    atexit([] { delete gDir; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    gDir->write("lumora_config.json", data, size);
    const Expectation e = expect(data, size);
    const int32_t level = size & 1;  // the debug lines' path too

    // The file itself, its directory, and the directory with a trailing '/'.
    std::unique_ptr<NetworkConfig> byFile = loadOnce(gDir->file("lumora_config.json"), e, level);
    std::unique_ptr<NetworkConfig> byDir = loadOnce(gDir->path(), e, level);
    std::unique_ptr<NetworkConfig> bySlash = loadOnce(gDir->path() + "/", e, level);
    FUZZ_CHECK(!byFile == !byDir && !byDir == !bySlash, "the file and directory forms disagree");
    if (byFile) {
        FUZZ_CHECK(sameRecord(*byFile, *byDir) && sameRecord(*byDir, *bySlash),
                   "the file and directory forms loaded different records");
    }
    return 0;
}
