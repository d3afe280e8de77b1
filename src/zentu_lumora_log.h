// Log lines of the engine: tag "zentu/lumora", every format starting with
// "[%-12s]: " and the module tag of the code that logs. Source files, lines
// and function names printed by CHECK lines are constants of the text.
#ifndef ZENTU_LUMORA_LOG_H
#define ZENTU_LUMORA_LOG_H

#include "zentu_platform.h"

namespace lumora {

constexpr const char *kLogTag = "zentu/lumora";
enum { PRIO_DEBUG = 3, PRIO_ERROR = 6 };

// Module tags.
constexpr const char *kModIntf = "tobrIntf";
constexpr const char *kModImpl = "tobrImpl";
constexpr const char *kModConvertor = "convertor";
constexpr const char *kModMemory = "memoryUtils";
constexpr const char *kModNet = "blendingNet";
constexpr const char *kModUndefine = "undefine";
constexpr const char *kModConfig = "config";
constexpr const char *kModPlugin = "lumoraplugin";
constexpr const char *kModDebugger = "debugger";

// Base names of the source files that CHECK lines print.
constexpr const char *kFileIntf = "zentu_lumora.cpp";
constexpr const char *kFileImpl = "zentu_lumora_impl.cpp";
constexpr const char *kFileConvertor = "zentu_lumora_convertor.cpp";
constexpr const char *kFilePlugin = "zentu_lumora_plugin.cpp";
constexpr const char *kFileDebug = "zentu_lumora_debug.cpp";

}  // namespace lumora

// Error line (priority 6).
#define LUMORA_LOGE(module, fmt, ...) \
    __z_android_log_print(lumora::PRIO_ERROR, lumora::kLogTag, "[%-12s]: " fmt, module, ##__VA_ARGS__)

// Debug line (priority 3), written only at debug level 1 or more.
#define LUMORA_LOGD(level, module, fmt, ...)                                                      \
    do {                                                                                        \
        if ((level) >= 1)                                                                       \
            __z_android_log_print(lumora::PRIO_DEBUG, lumora::kLogTag, "[%-12s]: " fmt, module, \
                                  ##__VA_ARGS__);                                               \
    } while (0)

// Timing line (priority 3); the caller decides whether timing is on.
#define LUMORA_LOGT(module, fmt, ...) \
    __z_android_log_print(lumora::PRIO_DEBUG, lumora::kLogTag, "[%-12s]: " fmt, module, ##__VA_ARGS__)

// The line of a failed consistency check; the caller then returns its code.
#define LUMORA_LOG_CHECK(module, condText, file, line, func)                                  \
    LUMORA_LOGE(module, "CHECK FAIL: %s. (flie:%s,line:%d,func:%s).", condText, file, line, \
                func)

// if (!(cond)) { CHECK line; return ret; } with the condition's own text.
#define LUMORA_CHECK_RET(cond, ret, module, file, line, func)              \
    do {                                                                 \
        if (!(cond)) {                                                   \
            LUMORA_LOG_CHECK(module, #cond, file, line, func);           \
            return (ret);                                                \
        }                                                                \
    } while (0)

#endif
