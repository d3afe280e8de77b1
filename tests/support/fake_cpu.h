// A fake device for the CPU queries and the task queue: cpuinfo and sysfs
// files of the test's own, a CPU count, and affinity calls recorded instead
// of made. Everything is put back (caches included) at the end of the test.
#ifndef ZENTU_TEST_FAKE_CPU_H
#define ZENTU_TEST_FAKE_CPU_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qimThread/qim_cpu_sys.h"
#include "qimThread/qim_thread_internal.h"

namespace ztest {

class FakeCpuTest : public ::testing::Test {
protected:
    void SetUp() override { restore(); }
    void TearDown() override {
        restore();
        for (const std::string &f : files_) unlink(f.c_str());
    }

    // Null leaves that file missing.
    void useFiles(const char *cpuinfo, const char *sysfs) {
        const std::string a = cpuinfo ? writeFile(cpuinfo) : missingPath();
        const std::string b = sysfs ? writeFile(sysfs) : missingPath();
        qim::cpusys::testSetPaths(a.c_str(), b.c_str());
        qim::cpuTestResetCaches();
    }

    // A device of n CPUs named by a cpuinfo Hardware word (and sysfs text),
    // whose affinity calls are recorded.
    void fakeDevice(long cpus, const char *hardware, const char *sysfs = nullptr) {
        const std::string info = std::string("processor\t: 0\nHardware\t: ") + hardware + "\n";
        useFiles(info.c_str(), sysfs);
        qim::cpusys::testSetCpuCounts(cpus, cpus);
        qim::cpusys::testRecordAffinity(true);
        qim::cpuTestResetCaches();
    }

    static std::vector<int> range(int first, int last) {
        std::vector<int> v;
        for (int i = first; i <= last; ++i) v.push_back(i);
        return v;
    }

private:
    static void restore() {
        qim::cpusys::testReset();
        qim::cpuTestResetCaches();
        qim::taskQueueTestFailAt(-1, -1);
    }

    std::string nextPath() {
        return ::testing::TempDir() + "zentu_cpu_" + std::to_string(getpid()) + "_" + std::to_string(files_.size() + 1);
    }
    std::string missingPath() {
        std::string p = nextPath() + "_missing";
        files_.push_back(p);
        return p;
    }
    std::string writeFile(const std::string &text) {
        std::string p = nextPath();
        files_.push_back(p);
        FILE *f = fopen(p.c_str(), "w");
        EXPECT_NE(f, nullptr) << p;
        if (f) {
            fwrite(text.data(), 1, text.size(), f);
            fclose(f);
        }
        return p;
    }

    std::vector<std::string> files_;
};

}  // namespace ztest

#endif
