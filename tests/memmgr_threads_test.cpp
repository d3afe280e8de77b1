// Two tracking managers on two threads: each peak report reads the length in
// front of every listed block, the other manager's too, while that manager
// keeps allocating and releasing.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "zentu/qim_mem.h"

namespace {

void churn(qimMemMgr *m, int seed) {
    std::vector<uint8_t *> live;
    for (int i = 0; i < 60; ++i) {
        // Growing requests keep reaching new peaks; the larger ones outgrow
        // the pool and come from the heap.
        const int32_t len = 8 + i * (37 + seed);
        auto *p = static_cast<uint8_t *>(qimMemAlloc(m, len));
        ASSERT_NE(p, nullptr);
        if (i % 3) memset(p, i, static_cast<size_t>(len));
        live.push_back(p);
        if (live.size() > 3) {
            qimMemFree(m, live.front());
            live.erase(live.begin());
        }
        if (i % 20 == 19) qimMemDumpMemMgrStack(m);
    }
    for (uint8_t *p : live) qimMemFree(m, p);
}

TEST(MemMgrThreads, TwoTrackingManagersReportSafely) {
    alignas(64) static uint8_t callerPool[4096];
    qimMemMgr *own = qimMemMgrCreate(8192, "own", 8);
    qimMemMgr *caller = qimMemMgrCreateV1(callerPool, sizeof callerPool, "caller", 8);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(caller, nullptr);
    std::thread a(churn, own, 0);
    std::thread b(churn, caller, 11);
    a.join();
    b.join();
    for (qimMemMgr *m : {own, caller}) {
        EXPECT_EQ(m->used, 0);
        EXPECT_EQ(qimMemGetUsedSize(m), 0);
        EXPECT_EQ(qimGetMaxAllocMemSize(m), m == own ? 8144 : 4048);
        qimMemMgrDestroy(m);
    }
}

}  // namespace
