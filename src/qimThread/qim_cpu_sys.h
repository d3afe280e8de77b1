// What the CPU queries and the workers take from the system: the two files
// that name the chip, the CPU counts, the calling thread's affinity, its name
// and its nice value. Everything goes through here so tests can redirect the
// files, fake the counts and record affinity instead of changing it.
#ifndef ZENTU_QIM_CPU_SYS_H
#define ZENTU_QIM_CPU_SYS_H

#include <sched.h>
#include <sys/types.h>

#include <cstdio>
#include <vector>

namespace qim {
namespace cpusys {

// Affinity sets handed to the system: 1024 CPUs.
constexpr int kSetCpus = 1024;
static_assert(sizeof(cpu_set_t) * 8 >= kSetCpus, "cpu_set_t holds 1024 CPUs");

FILE *openCpuinfo();
FILE *openSysfsCpuType();
long configuredCpus();  // sysconf; may be 0 or -1 on failure
long onlineCpus();

// Calling thread only; the system call's result (0 or -1).
int setAffinity(const cpu_set_t &set);
int getAffinity(cpu_set_t &set);

// Thread names are cut to 15 characters (the kernel's limit) and set through
// both the process-control call and the thread library.
void setThreadName(const char *name);
// A nice value the process may not set leaves the thread as it is.
void setThreadNice(int nice);
pid_t threadId();

// ---- test hooks ----------------------------------------------------------
// Null restores the device path.
void testSetPaths(const char *cpuinfo, const char *sysfsCpuType);
// Counts used instead of sysconf's; values may be 0 or negative to play a
// failing call.
void testSetCpuCounts(long configured, long online);
// While recording, affinity calls change nothing: each call is kept, an empty
// set fails as the kernel fails it, and getAffinity returns the thread's last
// recorded set (CPUs 0 .. configured - 1 before any).
void testRecordAffinity(bool on);
struct AffinityCall {
    pid_t tid;
    std::vector<int> cpus;
    int result;
};
std::vector<AffinityCall> testAffinityCalls();
void testClearAffinityCalls();
// Back to the real system (paths, counts, affinity).
void testReset();

}  // namespace cpusys
}  // namespace qim

#endif
