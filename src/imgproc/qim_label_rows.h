// Access to 16-bit label planes whose rows may start at odd addresses (an
// odd pitch, or a plane that starts at an odd byte): such rows are never
// read or written as uint16_t in place, only through aligned copies, so the
// labelling kernels keep working on aligned samples (internal).
#ifndef ZENTU_QIM_LABEL_ROWS_H
#define ZENTU_QIM_LABEL_ROWS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zentu/qim_mem.h"

namespace qim {

inline bool labelsAligned(const uint8_t *p) { return (reinterpret_cast<uintptr_t>(p) & 1) == 0; }

// Runs f(samples, first, n) over the count 16-bit samples stored from byte
// p: at once in place when p is aligned, else in aligned pieces (sample
// first of n), each stored back when Write is set. For passes that treat
// every sample on its own, so the pieces give the result of one call.
template <bool Write, typename F>
void forLabelPieces(uint8_t *p, size_t count, F &&f) {
    if (labelsAligned(p)) {
        f(reinterpret_cast<uint16_t *>(p), size_t{0}, count);
        return;
    }
    constexpr size_t kPiece = 256;
    alignas(16) uint16_t piece[kPiece];
    for (size_t i = 0; i < count; i += kPiece) {
        const size_t n = count - i < kPiece ? count - i : kPiece;
        memcpy(piece, p + 2 * i, 2 * n);
        f(piece, i, n);
        if (Write) memcpy(p + 2 * i, piece, 2 * n);
    }
}

// A label plane a scan can address as uint16_t rows: the caller's own
// when every row is aligned, else a packed copy from the memory manager
// (null: the guarded heap) whose rows writeBack stores into the caller's.
class LabelPlaneStage {
public:
    // rows rows of rowBytes bytes, stride bytes apart from plane; copyIn
    // fills the copy from the plane (for scans that read what is there).
    LabelPlaneStage(qimMemMgr *mgr, uint8_t *plane, int64_t stride, int32_t rowBytes, int32_t rows, bool copyIn)
        : mMgr(mgr), mPlane(plane), mStride(stride), mRowBytes(rowBytes), mRows(rows) {
        if (labelsAligned(plane) && (stride & 1) == 0) {
            mView = plane;
            mViewStride = stride;
            return;
        }
        const int64_t bytes = int64_t{rowBytes} * rows;
        if (bytes < 1 || bytes > INT32_MAX) return;
        mCopy = static_cast<uint8_t *>(qimMemAlloc(mgr, static_cast<int32_t>(bytes)));
        if (!mCopy) return;
        mView = mCopy;
        mViewStride = rowBytes;
        if (copyIn)
            for (int32_t y = 0; y < rows; ++y) memcpy(row(y), plane + stride * y, static_cast<size_t>(rowBytes));
    }
    ~LabelPlaneStage() {
        if (mCopy) qimMemFree(mMgr, mCopy);
    }
    LabelPlaneStage(const LabelPlaneStage &) = delete;
    LabelPlaneStage &operator=(const LabelPlaneStage &) = delete;

    // False when the copy could not be allocated.
    bool ok() const { return mView != nullptr; }
    uint8_t *plane() const { return mView; }
    int64_t stride() const { return mViewStride; }
    void writeBack() const {
        if (!mCopy) return;
        for (int32_t y = 0; y < mRows; ++y) memcpy(mPlane + mStride * y, row(y), static_cast<size_t>(mRowBytes));
    }

private:
    uint8_t *row(int32_t y) const { return mCopy + static_cast<int64_t>(mRowBytes) * y; }

    qimMemMgr *mMgr;
    uint8_t *mPlane;
    int64_t mStride;
    int32_t mRowBytes;
    int32_t mRows;
    uint8_t *mCopy = nullptr;
    uint8_t *mView = nullptr;
    int64_t mViewStride = 0;
};

}  // namespace qim

#endif
