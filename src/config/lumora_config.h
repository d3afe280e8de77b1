// The engine's configuration: one record per "lumora_config.json".
#ifndef ZENTU_CONFIG_LUMORA_CONFIG_H
#define ZENTU_CONFIG_LUMORA_CONFIG_H

#include <cstdint>
#include <string>
#include <vector>

struct NetworkConfig {
    std::vector<std::string> modelNames;  // [0] default model, [1] for large subjects
    std::string modelPath;                // chosen at initialisation, not by the loader
    std::string shareBinPath;             // raw tensor data of the fourth input, or empty
    std::string networkRuntime;
    std::string sessionOption;            // never in the file
    std::vector<std::string> iNodeNames;  // in tensor order
    std::vector<std::string> oNodeNames;
    int32_t deviceType = 0;
    int32_t powerMode = 1;                // 1 or 2
    int32_t frequency = 0;
    std::vector<float> inputScales;
    std::vector<float> outputScales;      // at least one entry
    std::vector<int32_t> inputZeps;
    std::vector<int32_t> outputZeps;      // at least one entry
    int32_t imageBias = 0;
    int32_t borderResolution = 0;
    std::vector<float> iouThres;          // at least three entries
    std::vector<float> matThres;          // at least three entries
    float smallRegionThres = 0.0f;
};

// Finds "lumora_config.json" from a file path or a directory, parses it and
// appends one record to configs. 0, or -1 with configs unchanged.
int32_t load_blending_config(const std::string &path, std::vector<NetworkConfig> *configs,
                             int32_t debugLevel);

#endif
