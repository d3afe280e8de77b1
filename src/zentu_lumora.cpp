// The engine's exported functions: thin guards in front of ZentuLumora. Each
// answers the force-close property, refuses null handles and keeps every
// exception inside the library.
#include <cstdlib>
#include <exception>
#include <new>

#include "debug/zentu_lumora_debug.h"
#include "zentu/zentu_lumora.h"
#include "zentu_lumora_impl.h"
#include "zentu_lumora_log.h"
#include "zentu_lumora_version.h"

using lumora::kFileIntf;
using lumora::kModIntf;

#define INTF_CHECK(cond, ret, line, func) LUMORA_CHECK_RET(cond, ret, kModIntf, kFileIntf, line, func)
#define INTF_CHECK_VOID(cond, line, func)                               \
    do {                                                                \
        if (!(cond)) {                                                  \
            LUMORA_LOG_CHECK(kModIntf, #cond, kFileIntf, line, func);   \
            return;                                                     \
        }                                                               \
    } while (0)

namespace {

constexpr size_t kMemoryProbeBytes = 5u * 1024u * 1024u;

bool forceClosed() { return lumora::readPropertyInt(lumora::kPropForceClose) != 0; }

void logThrow(const char *func, const std::exception &e) {
    LUMORA_LOGE(kModIntf, "%s throw error %s!", func, e.what());
}
void logThrow(const char *func) { LUMORA_LOGE(kModIntf, "%s throw error!", func); }

template <typename F>
int32_t guarded(const char *func, F &&body) {
    try {
        return body();
    } catch (const std::exception &e) {
        logThrow(func, e);
    } catch (...) {
        logThrow(func);
    }
    return LUMORA_FAIL;
}

template <typename F>
void guardedVoid(const char *func, F &&body) {
    try {
        body();
    } catch (const std::exception &e) {
        logThrow(func, e);
    } catch (...) {
        logThrow(func);
    }
}

ZentuLumora *engineOf(void *handle) { return static_cast<ZentuLumora *>(handle); }

// Destroy, destruct and free an engine made by zentuLumoraCreate.
void releaseEngine(ZentuLumora *engine) {
    engine->destroy();
    engine->~ZentuLumora();
    ::operator delete(engine, std::nothrow);
}

}  // namespace

extern "C" {

LumoraVersion zentuLumoraGetVersion(void) { return lumora::versionRecord(); }

void *zentuLumoraCreate(const LumoraCreateParam *create) {
    static const char *const kFunc = "zentuLumoraCreate";
    void *memory = nullptr;
    ZentuLumora *engine = nullptr;
    try {
        INTF_CHECK(create != nullptr, nullptr, 35, kFunc);
        // Creating an engine on a device this short of memory would only
        // fail later, in the middle of a frame.
        void *probe = malloc(kMemoryProbeBytes);
        if (!probe) {
            LUMORA_LOGE(kModIntf, "%s out of memory!", kFunc);
            return nullptr;
        }
        free(probe);
        memory = ::operator new(sizeof(ZentuLumora), std::nothrow);
        if (!memory) {
            LUMORA_LOGE(kModIntf, "%s new instance fail!", kFunc);
            return nullptr;
        }
        engine = new (memory) ZentuLumora(create->logLevel);
        if (engine->create(create->cfgfilePath, create->dumpPath) != 0) {
            releaseEngine(engine);
            LUMORA_LOGE(kModIntf, "%s fail", kFunc);
            return nullptr;
        }
        return engine;
    } catch (const std::exception &e) {
        logThrow(kFunc, e);
    } catch (...) {
        logThrow(kFunc);
    }
    if (engine) {
        try {
            releaseEngine(engine);
        } catch (...) {
        }
    } else if (memory) {
        ::operator delete(memory, std::nothrow);
    }
    return nullptr;
}

int32_t zentuLumoraSetDebugLevel(void *handle, int32_t level) {
    static const char *const kFunc = "zentuLumoraSetDebugLevel";
    return guarded(kFunc, [&]() -> int32_t {
        if (forceClosed()) return 0;
        INTF_CHECK(handle != nullptr, LUMORA_FAIL, 91, kFunc);
        return engineOf(handle)->setLogLevel(level);
    });
}

int32_t zentuLumoraSetParam(void *handle, int32_t key, void *pValue) {
    static const char *const kFunc = "zentuLumoraSetParam";
    return guarded(kFunc, [&]() -> int32_t {
        if (forceClosed()) return 0;
        INTF_CHECK(handle != nullptr, LUMORA_FAIL, 122, kFunc);
        INTF_CHECK(pValue != nullptr, LUMORA_FAIL, 126, kFunc);
        return engineOf(handle)->set(key, pValue);
    });
}

int32_t zentuLumoraGetParam(void *handle, int32_t key, void *pValue) {
    static const char *const kFunc = "zentuLumoraGetParam";
    return guarded(kFunc, [&]() -> int32_t {
        if (forceClosed()) return 0;
        INTF_CHECK(handle != nullptr, LUMORA_FAIL, 156, kFunc);
        INTF_CHECK(pValue != nullptr, LUMORA_FAIL, 160, kFunc);
        return engineOf(handle)->get(key, pValue);
    });
}

int32_t zentuLumoraInit(void *handle) {
    static const char *const kFunc = "zentuLumoraInit";
    return guarded(kFunc, [&]() -> int32_t {
        if (forceClosed()) return 0;
        INTF_CHECK(handle != nullptr, LUMORA_FAIL, 191, kFunc);
        return engineOf(handle)->init();
    });
}

int32_t zentuLumoraProcess(void *handle, ZImage *pInputImage, ZImage *pInputBokeh, ZImage *pInputMatte,
                           ZImage *pInputDOF, void * /*reserved*/, LumoraPreInfo *pPreInfo, ZImage *pOutputBokeh) {
    static const char *const kFunc = "zentuLumoraProcess";
    return guarded(kFunc, [&]() -> int32_t {
        if (forceClosed()) return 0;
        INTF_CHECK(handle != nullptr, LUMORA_FAIL, 222, kFunc);
        return engineOf(handle)->process(pInputImage, pInputBokeh, pInputMatte, pInputDOF, pPreInfo, pOutputBokeh);
    });
}

void zentuLumoraAbort(void *handle) {
    static const char *const kFunc = "zentuLumoraAbort";
    guardedVoid(kFunc, [&]() {
        if (forceClosed()) return;
        INTF_CHECK_VOID(handle != nullptr, 254, kFunc);
    });
}

void zentuLumoraUninit(void *handle) {
    static const char *const kFunc = "zentuLumoraUninit";
    guardedVoid(kFunc, [&]() {
        if (forceClosed()) return;
        INTF_CHECK_VOID(handle != nullptr, 280, kFunc);
        engineOf(handle)->deinit();
    });
}

void zentuLumoraDestroy(void **pHandle) {
    static const char *const kFunc = "zentuLumoraDestroy";
    guardedVoid(kFunc, [&]() {
        if (pHandle == nullptr) return;
        INTF_CHECK_VOID(*pHandle != nullptr, 299, kFunc);
        ZentuLumora *engine = engineOf(*pHandle);
        *pHandle = nullptr;
        releaseEngine(engine);
    });
}

}  // extern "C"
