// The engine's side of the neural-network runtime liborna.so: the process-wide
// table of its functions and the network object that runs the blending model.
#ifndef ZENTU_AI_NETWORK_OPS_H
#define ZENTU_AI_NETWORK_OPS_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "network/orna_api.h"

struct NetworkConfig;

namespace lumora {

// The runtime's functions in slot order, resolved once per process.
struct OrnaOps {
#define ORNA_SLOT(ret, name, params) ret(*name) params;
    ORNA_FUNCTION_LIST(ORNA_SLOT)
#undef ORNA_SLOT
    void *handle;
    bool loaded;  // all slots resolved
};

// The process-wide table; the first call opens the runtime (thread-safe).
OrnaOps *getOrnaOps();
// Opens path with immediate binding and fills the table. A missing library
// or name leaves every slot null, the handle null and the table not loaded.
void loadOrnaOps(OrnaOps *table, const char *path);

// What the engine knows of one input or output tensor.
struct NetTensorInfo {
    int32_t dataType;  // 0 one-byte, 4 and 1 two-byte, 7 four-byte elements
    int32_t batch;
    int32_t channel;
    int32_t height;
    int32_t width;
    int32_t elementBytes;
    void *hostBuffer;  // interleaved channels
    int32_t sizeInBytes;
    int32_t zeroPoint;
    float scale;
};

// Runtime element type to (dataType, elementBytes).
void ornaTypeToDataType(int32_t ornaType, int32_t *dataType, int32_t *elementBytes);

class BlendingNet {
public:
    BlendingNet();  // takes the process-wide table
    explicit BlendingNet(OrnaOps *ops);
    ~BlendingNet();
    BlendingNet(const BlendingNet &) = delete;
    BlendingNet &operator=(const BlendingNet &) = delete;

    int32_t init(const NetworkConfig &config);
    int32_t getInputNum(int32_t *count);
    int32_t getOutputNum(int32_t *count);
    int32_t getInputTensor(int32_t index, NetTensorInfo *info);
    int32_t getOutputTensor(int32_t index, NetTensorInfo *info);
    int32_t forward();
    int32_t release();

private:
    using TensorMap = std::map<std::string, std::shared_ptr<OrnaTensorObj>>;

    void setPower(const NetworkConfig &config);
    int32_t makeHostTensors(bool input);
    int32_t describe(bool input, int32_t index, NetTensorInfo *info);
    int32_t transfer(bool input);

    OrnaOps *mOps;
    OrnaNet mNet = nullptr;
    OrnaSession mSess = nullptr;
    std::vector<std::string> mInputNames;
    std::vector<std::string> mOutputNames;
    TensorMap mInputTensors;
    TensorMap mOutputTensors;
};

}  // namespace lumora

#endif
