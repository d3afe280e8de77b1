// The engine object behind a lumora handle: configuration, parameters,
// network, plugins, diagnostics and task pool, with its lifecycle and the
// processing of one frame.
#ifndef ZENTU_LUMORA_IMPL_H
#define ZENTU_LUMORA_IMPL_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/lumora_config.h"
#include "debug/zentu_lumora_debug.h"
#include "network/zentu_ai_network_ops.h"
#include "pplugin/zentu_lumora_plugin.h"
#include "zentu/zentu_lumora.h"
#include "zentu_lumora_fifo_mutex.h"

struct TaskPool;

enum BlendingStatus : int32_t {
    BLENDING_NONE = 0,
    BLENDING_NOT_INIT = 1,
    BLENDING_READY = 2,
    BLENDING_INIT_FAIL = 4,
};

class ZentuLumora {
public:
    explicit ZentuLumora(int32_t logLevel);
    ~ZentuLumora();
    ZentuLumora(const ZentuLumora &) = delete;
    ZentuLumora &operator=(const ZentuLumora &) = delete;

    int32_t create(const char *cfgfilePath, const char *dumpPath);
    int32_t setLogLevel(int32_t level);
    int32_t set(int32_t key, void *pValue);
    int32_t get(int32_t key, void *pValue);
    int32_t init();
    int32_t deinit();
    int32_t destroy();

    int32_t process(ZImage *pInputImage, ZImage *pInputBokeh, ZImage *pInputMatte, ZImage *pInputDOF,
                    LumoraPreInfo *pPreInfo, ZImage *pOutputBokeh);

    // The decision of one frame: whether to blend and the box to crop. 0; 5
    // when an image cannot be allocated; -1 when a step it depends on fails.
    // The flag is set only by a positive decision on real measures.
    int32_t checkIfDoLumora(const LumoraPreInfo *pPreInfo, ZImage *matte, const ZImage *dof, int32_t rotation,
                            bool *doLumora, lumora::Rect *innerBox);

    int32_t status() const { return mStatus; }
    const NetworkConfig &config() const { return mConfig; }
    BlendingDebugger &debugger() { return mDebugger; }
    TaskPool *taskPool() const { return mTaskPool.get(); }
    // Threads holding or waiting for the engine mutex.
    uint64_t lockQueue() { return mMutex.queued(); }

private:
    struct TaskPoolDeleter {
        void operator()(TaskPool *pool) const;
    };

    int32_t initBase();
    int32_t initNetInputOutputDatas();
    int32_t initNetProcData(lumora::BlendingNet *net, std::vector<lumora::NetTensorInfo> *list, int32_t count,
                            bool input);
    int32_t cleanupAfterInitFail();
    // Releases the plugins, the pending bokeh crop and the tensor lists.
    void releasePlugins(bool logChecks);
    int32_t processBase(ZImage *pInputImage, ZImage *pInputBokeh, ZImage *pInputMatte, ZImage *pInputDOF,
                        LumoraPreInfo *pPreInfo, ZImage *pOutputBokeh);
    static std::vector<int32_t> getWorkerThreadIds(TaskPool *pool);

    NetworkConfig mConfig;
    int32_t mRotation = 0;
    std::string mCfgfilePath;
    void *mMemPool = nullptr;
    lumora::Rect mRect{0, 0, 0, 0};
    int32_t mFirstModel = 0;
    void *mImageMemPool = nullptr;
    lumora::FifoMutex mMutex;
    int32_t mStatus = BLENDING_NONE;
    std::vector<NetworkConfig> mConfigs;
    lumora::BlendingNet mNet;
    std::vector<lumora::NetTensorInfo> mInputs;
    std::vector<lumora::NetTensorInfo> mOutputs;
    lumora::BlendingPluginParam mParams;
    BlendingDebugger mDebugger;
    std::unique_ptr<lumora::BlendingFrontPlugin> mFrontPlugin;
    std::unique_ptr<lumora::BlendingEndPlugin> mEndPlugin;
    std::unique_ptr<TaskPool, TaskPoolDeleter> mTaskPool;
};

namespace lumora {

// Opens a profiling section and closes it once, on every way out.
class PerfScope {
public:
    explicit PerfScope(const char *name);
    ~PerfScope();
    PerfScope(const PerfScope &) = delete;
    PerfScope &operator=(const PerfScope &) = delete;
};

// Copies a packed two-plane 4:2:0 frame: stride0 x h bytes of plane 0, half
// as many of plane 1; a plane that is the source's own is left alone.
void copyFrame(ZImage *dst, const ZImage *src, int32_t stride0);

// Whether a frame can be processed without reading or writing outside its
// images: two-plane 4:2:0 input, bokeh and output of one format and size,
// a gray matte of that size, a gray depth-of-field map, every plane packed,
// sizes within the image library's limits and a non-zero subject box inside
// the matte. The images have passed checkZImage.
bool frameContractMet(const ZImage *image, const ZImage *bokeh, const ZImage *matte, const ZImage *dof,
                      const LumoraPreInfo *preInfo, const ZImage *output);

// Whether the tensor descriptions fit what the plugins write and read:
// inputs 0 and 1 RGB, input 2 gray, all three of one size of at least 2 x 2,
// output 0 RGB; batch 1, one-byte elements, buffers present and large enough.
bool tensorsUsable(const std::vector<NetTensorInfo> &inputs, const std::vector<NetTensorInfo> &outputs);

}  // namespace lumora

#endif
