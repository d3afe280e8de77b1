// The engine's image toolkit: images from the platform memory pool (or the
// heap), format conversion, rotation by quarter turns and bilinear resizing,
// each split into row bands on the engine's task pool.
#ifndef ZENTU_LUMORA_CONVERTOR_H
#define ZENTU_LUMORA_CONVERTOR_H

#include <stdint.h>

#include <functional>

#include "zentu/qim_types.h"

struct TaskPool;

namespace lumora {

// A new record with one pixel buffer laid out for fmt (1, 2, 9, 17, 18, 22,
// 24), taken from memPool when given (registered as module "Sorvane" under
// tag), else from the heap. Null for an unsupported code (logged), a size
// below 1 x 1, a width above INT32_MAX / 3 or a failed allocation.
ZImage *allocateZImage(int32_t w, int32_t h, uint32_t fmt, void *memPool, const char *tag);
// Keeps *image when it already has this size and code and a buffer, else
// replaces it.
void reallocateZImage(ZImage **image, int32_t w, int32_t h, uint32_t fmt, void *memPool, const char *tag);
// Releases *image and its buffer to where they came from; *image becomes null.
void freeZImage(ZImage **image, void *memPool);

// An engine image of one scope: back to its pool (or the heap) when the
// scope ends, also when an exception leaves it, unless handed over.
class ScopedImage {
public:
    explicit ScopedImage(void *memPool) : mPool(memPool) {}
    ~ScopedImage() { reset(); }
    ScopedImage(const ScopedImage &) = delete;
    ScopedImage &operator=(const ScopedImage &) = delete;
    // reallocateZImage into this owner; false when it fails.
    bool alloc(int32_t w, int32_t h, uint32_t fmt, const char *tag) {
        reallocateZImage(&mImg, w, h, fmt, mPool, tag);
        return mImg != nullptr;
    }
    ZImage *get() const { return mImg; }
    ZImage *release() {
        ZImage *img = mImg;
        mImg = nullptr;
        return img;
    }
    void reset() { freeZImage(&mImg, mPool); }

private:
    void *mPool;
    ZImage *mImg = nullptr;
};

// Runs a band function over rows in bands of chunk rows on a task pool, and
// waits. The band function gets the band's first row, its row count and the
// index of the executing thread.
class ParallelRange {
public:
    using BandFn = std::function<void(const int32_t *start, const int32_t *count, const int32_t *thread)>;

    ParallelRange() = default;
    ParallelRange(const ParallelRange &) = delete;
    ParallelRange &operator=(const ParallelRange &) = delete;
    ~ParallelRange() { wait(); }

    // Submits ceil(rows / chunk) bands. When the pool cannot take the job the
    // bands run here, on the calling thread, before start returns.
    void start(TaskPool *pool, int32_t rows, int32_t chunk, BandFn fn);
    // Waits for the job, then releases the band function.
    void wait();

    static void runChunk(void *self, int32_t i, int32_t thread);

private:
    TaskPool *mPool = nullptr;
    int32_t mJobId = -1;
    BandFn mFn;
    int32_t mRows = 0;
    int32_t mChunk = 1;
};

// 0; -1 for a null record, a pair it does not convert (logged) or images
// the library's converter refuses.
int32_t convertFormat(const ZImage *src, ZImage *dst, TaskPool *pool);

// convertFormat in pieces, for a caller that runs its bands inside a job of
// its own: prepare picks the row routine (false, after the unsupported-pair
// line, for a pair it does not convert), rows converts destination rows
// [start, end) (even bands), finish ends an NV12 destination once every band
// is done.
class FormatRows {
public:
    static constexpr int32_t kBandRows = 16;
    bool prepare(const ZImage *src, const ZImage *dst);
    int32_t rows(int32_t start, int32_t end) { return mRoutine(&mSrc, &mDst, start, end); }
    void finish() const;
    int32_t height() const { return mDst.h; }

private:
    using RowConverter = int32_t (*)(const ZImage *, ZImage *, int32_t, int32_t);
    ZImage mSrc{}, mDst{};
    RowConverter mRoutine = nullptr;
    bool mSwapToNv12 = false;
};

// 0; -1 when the codes differ; 3 for a null record, an angle or sizes that do
// not fit, or a plane or pitch that cannot hold the pixels; 4 for a code
// other than BGR888, RGB888 and GRAY.
int32_t rotate(const ZImage *src, ZImage *dst, int32_t angle, TaskPool *pool);
// Bilinear resize of BGR888, RGB888 and GRAY pairs by the engine's own
// kernels: 0; 3 for a null record, a source below 2 x 2 or wider than 65536,
// an empty destination or a plane or pitch that cannot hold the pixels; 5
// when the tables cannot be allocated. Every other request goes to the image
// library (its status).
int32_t resize(const ZImage *src, ZImage *dst, int32_t mode, TaskPool *pool);
int32_t resizeWithLibrary(const ZImage *src, ZImage *dst, int32_t mode);
int32_t resizeV0(const ZImage *src, ZImage *dst, int32_t mode);

// The code handed to the image library for an engine code.
uint32_t mapLibraryFormat(uint32_t fmt);

namespace detail {

// Column table of the engine's bilinear resize: source column and signed
// 16-bit weight of the right-hand sample (-32768 .. 0) per destination column.
struct ResizeColumn {
    uint16_t x0;
    int16_t wx;
};
void resizeColumns(int32_t srcW, int32_t dstW, ResizeColumn *cols);
// Source row and weight of the lower sample for destination row y.
void resizeRow(int32_t srcH, int32_t dstH, int32_t y, int32_t *y0, int16_t *wy);
// Destination rows [start, start + count) of the bilinear resize; pixel bytes
// 1 or 3.
void resizeRows(const ZImage *src, ZImage *dst, int32_t pixelBytes, const ResizeColumn *cols, int32_t start,
                int32_t count);
// Destination rows [start, start + count) of a rotation by angle.
void rotateRows(const ZImage *src, ZImage *dst, int32_t pixelBytes, int32_t angle, int32_t start, int32_t count);

}  // namespace detail

}  // namespace lumora

#endif
