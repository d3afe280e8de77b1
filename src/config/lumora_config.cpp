#include "config/lumora_config.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <limits>
#include <memory>

#include "config/file_ops.h"
#include "zentu_lumora_log.h"

namespace {

using lumora::kModConfig;

constexpr const char *kConfigName = "lumora_config";
constexpr const char *kConfigFile = "lumora_config.json";

struct JsonDeleter {
    void operator()(cJSON *j) const { cJSON_Delete(j); }
};

// Truncation toward zero that saturates, so that no NaN or out-of-range
// value reaches the integer conversion.
int32_t toInt32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// cJSON's lookups ignore the case of ASCII letters and return the first match.
const cJSON *member(const cJSON *obj, const char *key) { return cJSON_GetObjectItem(obj, key); }

std::string stringValue(const cJSON *item) {
    const char *s = cJSON_IsString(item) ? item->valuestring : nullptr;
    return s ? std::string(s) : std::string();
}

// Elements of an array member; anything but an array counts as empty.
template <typename F>
void forEachElement(const cJSON *obj, const char *key, F f) {
    const cJSON *arr = member(obj, key);
    if (!cJSON_IsArray(arr)) return;
    for (const cJSON *e = arr->child; e != nullptr; e = e->next) f(e);
}

double elementNumber(const cJSON *e) { return cJSON_IsNumber(e) ? e->valuedouble : 0.0; }

void readStrings(const cJSON *obj, const char *key, std::vector<std::string> &out) {
    forEachElement(obj, key, [&](const cJSON *e) { out.push_back(stringValue(e)); });
}

void readFloats(const cJSON *obj, const char *key, std::vector<float> &out) {
    forEachElement(obj, key,
                   [&](const cJSON *e) { out.push_back(static_cast<float>(elementNumber(e))); });
}

void readInts(const cJSON *obj, const char *key, std::vector<int32_t> &out) {
    forEachElement(obj, key, [&](const cJSON *e) { out.push_back(toInt32(elementNumber(e))); });
}

// A missing key keeps the default; a value that is not a number gives 0.
void readInt(const cJSON *obj, const char *key, int32_t &out) {
    const cJSON *item = member(obj, key);
    if (item != nullptr) out = cJSON_IsNumber(item) ? toInt32(item->valuedouble) : 0;
}

bool countAtLeast(const char *key, size_t have, size_t need) {
    if (have >= need) return true;
    LUMORA_LOGE(kModConfig, "key '%s' size not correct: expect at least %zu, got %zu", key, need,
                have);
    return false;
}

}  // namespace

int32_t load_blending_config(const std::string &path, std::vector<NetworkConfig> *configs,
                             int32_t debugLevel) {
    LUMORA_LOGD(debugLevel, kModConfig, "%s E", "load_blending_config");
    if (configs == nullptr) return -1;

    std::string fullPath = path;
    if (path.find(kConfigName) == std::string::npos)
        fullPath = joinPath(path, kConfigFile);
    std::string dir, fileName;
    splitPath(fullPath, dir, fileName);

    FileOps file;
    if (file.readFileData(fullPath.c_str(), 0, 1) == nullptr) {
        LUMORA_LOGE(kModConfig, "%s read file %s fail.", "FileOps", fullPath.c_str());
        LUMORA_LOGE(kModConfig, "open file fail");
        return -1;
    }
    std::unique_ptr<cJSON, JsonDeleter> root(
        cJSON_Parse(reinterpret_cast<const char *>(file.data())));
    file.release();
    if (!root) {
        LUMORA_LOGE(kModConfig, "parse json file fail");
        return -1;
    }
    const cJSON *net = member(root.get(), "network_configs");
    if (net == nullptr) {
        LUMORA_LOGE(kModConfig, "no 'network_configs' key in json, check json file");
        return -1;
    }

    NetworkConfig cfg;
    forEachElement(net, "modelNames",
                   [&](const cJSON *e) { cfg.modelNames.push_back(joinPath(dir, stringValue(e))); });
    if (cfg.modelNames.size() != 2) {
        LUMORA_LOGE(kModConfig, "key 'modelNames' size not correct, check json file");
        return -1;
    }
    std::string shareBin = stringValue(member(net, "shareBinName"));
    if (!shareBin.empty()) cfg.shareBinPath = joinPath(dir, shareBin);
    cfg.networkRuntime = stringValue(member(net, "networkRuntime"));
    readInt(net, "deviceType", cfg.deviceType);
    int32_t powerMode = 1;
    readInt(net, "powerMode", powerMode);
    cfg.powerMode = powerMode == 2 ? 2 : 1;
    readInt(net, "frequency", cfg.frequency);

    readStrings(net, "iNodeNames", cfg.iNodeNames);
    const size_t expectInputs = cfg.shareBinPath.empty() ? 3 : 4;
    if (cfg.iNodeNames.size() != expectInputs) {
        LUMORA_LOGE(kModConfig, "key 'iNodeNames' size not correct: expect %zu, got %zu",
                    expectInputs, cfg.iNodeNames.size());
        return -1;
    }
    readStrings(net, "oNodeNames", cfg.oNodeNames);
    readFloats(net, "inputScales", cfg.inputScales);
    readFloats(net, "outputScales", cfg.outputScales);
    readInts(net, "inputZeps", cfg.inputZeps);
    readInts(net, "outputZeps", cfg.outputZeps);
    readInt(net, "imageBias", cfg.imageBias);
    readInt(net, "borderResolution", cfg.borderResolution);
    readFloats(net, "iouThres", cfg.iouThres);
    readFloats(net, "matThres", cfg.matThres);
    if (const cJSON *item = member(net, "smallRegionThres")) {
        cfg.smallRegionThres = cJSON_IsNumber(item) ? static_cast<float>(item->valuedouble)
                                                    : std::numeric_limits<float>::quiet_NaN();
    }
    // Every frame reads these entries: refuse the file rather than a frame.
    if (!countAtLeast("outputScales", cfg.outputScales.size(), 1) ||
        !countAtLeast("outputZeps", cfg.outputZeps.size(), 1) ||
        !countAtLeast("iouThres", cfg.iouThres.size(), 3) ||
        !countAtLeast("matThres", cfg.matThres.size(), 3))
        return -1;

    configs->push_back(cfg);
    return 0;
}
