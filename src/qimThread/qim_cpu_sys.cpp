#include "qim_cpu_sys.h"

#include <errno.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>

namespace qim {
namespace cpusys {

namespace {

const char kCpuinfoPath[] = "/proc/cpuinfo";
const char kSysfsCpuTypePath[] = "/sys/devices/soc1/cpu_type";

// Test settings; the device never changes them.
struct Hooks {
    std::mutex lock;
    std::string cpuinfo = kCpuinfoPath;
    std::string sysfs = kSysfsCpuTypePath;
    bool fakeCounts = false;
    long configured = 0;
    long online = 0;
    bool recording = false;
    std::vector<AffinityCall> calls;
};

Hooks &hooks() {
    static Hooks h;
    return h;
}

FILE *openPath(std::string Hooks::*which) {
    Hooks &h = hooks();
    std::string path;
    {
        std::lock_guard<std::mutex> g(h.lock);
        path = h.*which;
    }
    return fopen(path.c_str(), "r");
}

std::vector<int> setBits(const cpu_set_t &set) {
    std::vector<int> cpus;
    for (int i = 0; i < kSetCpus; ++i)
        if (CPU_ISSET_S(i, sizeof set, &set)) cpus.push_back(i);
    return cpus;
}

}  // namespace

FILE *openCpuinfo() { return openPath(&Hooks::cpuinfo); }

FILE *openSysfsCpuType() { return openPath(&Hooks::sysfs); }

long configuredCpus() {
    Hooks &h = hooks();
    {
        std::lock_guard<std::mutex> g(h.lock);
        if (h.fakeCounts) return h.configured;
    }
    return sysconf(_SC_NPROCESSORS_CONF);
}

long onlineCpus() {
    Hooks &h = hooks();
    {
        std::lock_guard<std::mutex> g(h.lock);
        if (h.fakeCounts) return h.online;
    }
    return sysconf(_SC_NPROCESSORS_ONLN);
}

pid_t threadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

int setAffinity(const cpu_set_t &set) {
    Hooks &h = hooks();
    {
        std::lock_guard<std::mutex> g(h.lock);
        if (h.recording) {
            AffinityCall call{threadId(), setBits(set), 0};
            if (call.cpus.empty()) {
                call.result = -1;
                errno = EINVAL;
            }
            h.calls.push_back(call);
            return call.result;
        }
    }
    return sched_setaffinity(0, sizeof set, &set);
}

int getAffinity(cpu_set_t &set) {
    Hooks &h = hooks();
    {
        std::lock_guard<std::mutex> g(h.lock);
        if (h.recording) {
            CPU_ZERO_S(sizeof set, &set);
            const pid_t tid = threadId();
            for (auto it = h.calls.rbegin(); it != h.calls.rend(); ++it) {
                if (it->tid != tid || it->result != 0) continue;
                for (int cpu : it->cpus) CPU_SET_S(cpu, sizeof set, &set);
                return 0;
            }
            const long n = h.fakeCounts ? h.configured : sysconf(_SC_NPROCESSORS_CONF);
            for (long i = 0; i < n && i < kSetCpus; ++i) CPU_SET_S(i, sizeof set, &set);
            return 0;
        }
    }
    return sched_getaffinity(0, sizeof set, &set);
}

void setThreadName(const char *name) {
    char cut[16];
    strncpy(cut, name ? name : "", sizeof cut - 1);
    cut[sizeof cut - 1] = '\0';
    prctl(PR_SET_NAME, cut, 0, 0, 0);
    pthread_setname_np(pthread_self(), cut);
}

void setThreadNice(int nice) {
    // Raising the priority needs a right the camera process may lack; the
    // worker then keeps running at the priority it has.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(threadId()), nice);
}

void testSetPaths(const char *cpuinfo, const char *sysfsCpuType) {
    Hooks &h = hooks();
    std::lock_guard<std::mutex> g(h.lock);
    h.cpuinfo = cpuinfo ? cpuinfo : kCpuinfoPath;
    h.sysfs = sysfsCpuType ? sysfsCpuType : kSysfsCpuTypePath;
}

void testSetCpuCounts(long configured, long online) {
    Hooks &h = hooks();
    std::lock_guard<std::mutex> g(h.lock);
    h.fakeCounts = true;
    h.configured = configured;
    h.online = online;
}

void testRecordAffinity(bool on) {
    Hooks &h = hooks();
    std::lock_guard<std::mutex> g(h.lock);
    h.recording = on;
}

std::vector<AffinityCall> testAffinityCalls() {
    Hooks &h = hooks();
    std::lock_guard<std::mutex> g(h.lock);
    return h.calls;
}

void testClearAffinityCalls() {
    Hooks &h = hooks();
    std::lock_guard<std::mutex> g(h.lock);
    h.calls.clear();
}

void testReset() {
    Hooks &h = hooks();
    std::lock_guard<std::mutex> g(h.lock);
    h.cpuinfo = kCpuinfoPath;
    h.sysfs = kSysfsCpuTypePath;
    h.fakeCounts = false;
    h.recording = false;
    h.calls.clear();
}

}  // namespace cpusys
}  // namespace qim
