// Band driver shared by the band-parallel labelling and the operations on
// its context (internal).
#ifndef ZENTU_QIM_LABELING_BAND_IMPL_H
#define ZENTU_QIM_LABELING_BAND_IMPL_H

#include "qim_labeling_band.h"
#include "zentu/qim_core.h"
#include "zentu/zentu_thread_pool.h"

// Runs f(i) for bands 0..n-1: one pool task each, or in order on the
// caller's thread without a pool. Returns the OR of the results, or
// QIM_ERR_NULLPTR when the tasks cannot be reserved or wrapped.
template <class F>
int32_t qimLabelForBands(ZentuThreadPool *pool, int32_t n, const F &f) {
    if (!pool) {
        int32_t r = 0;
        for (int32_t i = 0; i < n; ++i) r |= f(i);
        return r;
    }
    if (pool->ReserveTasks(n) != 0) return QIM_ERR_NULLPTR;
    try {
        for (int32_t i = 0; i < n; ++i) pool->SubmitTask([&f, i]() -> int32_t { return f(i); });
    } catch (...) {
        pool->WaitAllTasks();
        return QIM_ERR_NULLPTR;
    }
    return pool->WaitAllTasks();
}

// Releases the band arrays of a context and clears their pointers.
inline void qimLabelReleaseBands(qimConnectivityCtx *ctx) {
    qimFree(ctx->bandRows);
    qimFree(ctx->bandLabelStart);
    qimFree(ctx->bandLabelEnd);
    ctx->bandRows = ctx->bandLabelStart = ctx->bandLabelEnd = nullptr;
}

#endif
