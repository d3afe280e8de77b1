// Fuzzed image records whose planes are allocated to exactly the bytes the
// record claims, one heap block per plane, so that AddressSanitizer sees any
// access past them; and the checks every image entry must pass.
#ifndef ZENTU_FUZZ_IMAGES_H
#define ZENTU_FUZZ_IMAGES_H

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "imgproc/qim_image.h"
#include "zentu/qim_mem.h"

namespace zfuzz {

// The pool memory manager the targets hand to entries that take one, made
// once per process; after each input it must hold no block.
inline qimMemMgr *manager() {
    static qimMemMgr *m = [] {
        qimMemMgr *mm = qimMemMgrCreate(1 << 20, "fuzz", 0);
        if (mm == nullptr) abort();
        return mm;
    }();
    return m;
}
inline void checkManagerEmpty() {
    FUZZ_CHECK(qimMemGetUsedSize(manager()) == 0, "the memory manager still holds %d bytes",
               qimMemGetUsedSize(manager()));
}

// Format codes worth trying: every named one, some unnamed ones of each
// layout group, and codes outside the table.
inline const uint32_t kAllFormats[] = {1,  2,  3,  4,  6,  7,  8,  9,  10, 11, 17, 18, 19, 20, 21, 22, 23,
                                       24, 25, 26, 33, 34, 35, 36, 37, 38, 39, 40, 41, 43, 44, 45, 47, 50,
                                       52, 54, 8193, 12289, 16387, 0, 99, 0xFFFFFFFFu};

// Extents at and around the limits and the vector lengths.
inline const int32_t kEdgeDims[] = {0,  -1, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 23, 24, 25, 31, 32, 33,
                                    63, 64, 65, 32760, 32761, INT32_MIN, INT32_MAX, 65535, 65536};

struct PlaneGeom {
    int64_t rowBytes;  // bytes a row of this plane holds
    int64_t rows;
};

// The planes the format's layout gives a w x h record (one plane for codes
// without a layout).
inline std::vector<PlaneGeom> planesOf(uint32_t fmt, int32_t w, int32_t h) {
    const qim::FormatInfo &f = qim::formatInfo(fmt);
    const int64_t row = static_cast<int64_t>(w) * f.elem;
    switch (f.check) {
    case qim::Layout::Semi420: return {{row, h}, {row, h / 2}};
    case qim::Layout::Planar420: return {{row, h}, {row / 2, h / 2}, {row / 2, h / 2}};
    case qim::Layout::FullPlanar: return {{w, h}, {w, h}, {w, h}};
    default:
        if (f.create == qim::Layout::HalfChroma) return {{w, h}, {w, h}};
        return {{row, h}};
    }
}

// Bytes one fuzz input may allocate for its images; a record claiming more
// gets a null plane instead (which every entry must refuse).
struct Budget {
    int64_t left = 6 << 20;
    static constexpr int64_t kPerPlane = 2 << 20;
};

// An image record over heap blocks of its own.
class FuzzImage {
public:
    FuzzImage() = default;
    ~FuzzImage() {
        for (void *b : mBlocks) free(b);
    }
    FuzzImage(const FuzzImage &) = delete;
    FuzzImage &operator=(const FuzzImage &) = delete;

    ZImage rec{};

    // Plane p: claimed geometry, and a block of `bytes` (null when none).
    void setPlane(int p, int32_t stride, int64_t bytes) {
        rec.stride[p] = stride;
        if (bytes <= 0) return;
        uint8_t *b = static_cast<uint8_t *>(malloc(static_cast<size_t>(bytes)));
        if (b == nullptr) abort();
        mBlocks.push_back(b);
        mSizes.push_back(static_cast<size_t>(bytes));
        mPlaneOf.push_back(p);
        rec.data[p] = b;
    }

    size_t blocks() const { return mBlocks.size(); }
    uint8_t *block(size_t i) const { return static_cast<uint8_t *>(mBlocks[i]); }
    size_t blockSize(size_t i) const { return mSizes[i]; }
    int blockPlane(size_t i) const { return mPlaneOf[i]; }
    size_t totalBytes() const {
        size_t n = 0;
        for (size_t s : mSizes) n += s;
        return n;
    }

    // Every byte of every block from a pattern, or its complement; the
    // pattern repeats every 251 bytes (a prime, so that it does not line up
    // with pitches) and depends on the value seeding it.
    void fillPattern(uint32_t seed, bool complement) {
        const std::vector<uint8_t> &t = patternCycle(seed, complement);
        for (size_t i = 0; i < mBlocks.size(); ++i) {
            uint8_t *b = block(i);
            for (size_t k = 0; k < mSizes[i]; k += kCycle)
                memcpy(b + k, t.data(), mSizes[i] - k < kCycle ? mSizes[i] - k : kCycle);
        }
    }
    static uint8_t patternByte(uint32_t seed, size_t k, bool complement) {
        return patternCycle(seed, complement)[k % kCycle];
    }
    static const uint8_t *pattern(uint32_t seed, bool complement) { return patternCycle(seed, complement).data(); }
    static constexpr size_t kCycle = 251;
    std::vector<uint8_t> snapshot() const {
        std::vector<uint8_t> out(totalBytes());
        size_t at = 0;
        for (size_t i = 0; i < mBlocks.size(); ++i) {
            memcpy(out.data() + at, block(i), mSizes[i]);
            at += mSizes[i];
        }
        return out;
    }
    bool sameAs(const std::vector<uint8_t> &snap) const {
        size_t at = 0;
        for (size_t i = 0; i < mBlocks.size(); ++i) {
            if (memcmp(snap.data() + at, block(i), mSizes[i]) != 0) return false;
            at += mSizes[i];
        }
        return true;
    }

private:
    static const std::vector<uint8_t> &patternCycle(uint32_t seed, bool complement) {
        static uint32_t cachedSeed = 0;
        static std::vector<uint8_t> cycle[2];
        if (cycle[0].empty() || seed != cachedSeed) {
            cachedSeed = seed;
            cycle[0].resize(kCycle);
            cycle[1].resize(kCycle);
            uint32_t v = seed * 2654435761u + 0x9E3779B9u;
            for (size_t k = 0; k < kCycle; ++k) {
                v ^= v << 13;
                v ^= v >> 17;
                v ^= v << 5;
                cycle[0][k] = static_cast<uint8_t>(v >> 7);
                cycle[1][k] = static_cast<uint8_t>(~cycle[0][k]);
            }
        }
        return cycle[complement ? 1 : 0];
    }

private:
    std::vector<void *> mBlocks;
    std::vector<size_t> mSizes;
    std::vector<int> mPlaneOf;
};

// What the fuzzer should mostly make: the format and size the entry expects.
struct Hint {
    uint32_t fmt;
    int32_t w, h;
};

inline int32_t fuzzExtent(ByteReader &in, int32_t hint) {
    const int64_t h = hint;
    int64_t v = h;
    switch (in.below(16)) {  // 0, as a short input reads, keeps the hint
    case 10: v = in.pick(kEdgeDims); break;
    case 11: v = h + in.range(-2, 2); break;
    case 12: v = in.range(1, 96); break;
    case 13: v = in.range(-40, 400); break;
    case 14: v = h / 2 + in.range(0, 1); break;
    case 15: v = h * 2; break;
    default: break;
    }
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

// Content of a plane: random bytes, a constant, a two-level mask or a ramp;
// floats stay random bytes (NaN, infinities and huge values included).
ZFUZZ_PLAIN inline void fillContent(ByteReader &in, uint8_t *p,
                                                                             size_t n) {
    const uint32_t mode = in.below(8);
    uint32_t s = in.u32() | 1u;
    const uint8_t c = in.u8(), d = in.u8();
    const uint32_t density = in.u8();
    for (size_t k = 0; k < n; ++k) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        switch (mode) {
        case 4: p[k] = c; break;
        case 5: case 6: p[k] = ((s >> 8) & 0xFF) < density ? d : c; break;  // d sprinkled on c
        case 7: p[k] = static_cast<uint8_t>(k * c); break;
        default: p[k] = static_cast<uint8_t>(s >> 11); break;
        }
    }
}

// A record of (mostly) the hinted format and size. Strides are exact, padded,
// short, zero, negative or huge; planes are missing now and then; each plane
// present gets a block of exactly the bytes the record claims: pitch x rows,
// or only up to the last row's content, or (for a pitch below the row) the
// pitch times the rows the record claims. When the format is not the one
// the entry expects, each plane is as high as either format makes it and
// gets its whole last pitch, and a plane neither format has gets h rows: the
// entry may read the record as its own format, so long as it checks the
// pitches against that reading.
inline void makeImage(ByteReader &in, const Hint &hint, Budget &budget, FuzzImage &img, bool source) {
    ZImage &r = img.rec;
    r = ZImage{};
    r.fmt = in.below(8) == 7 ? (in.flag() ? in.u32() : in.pick(kAllFormats)) : hint.fmt;
    r.w = fuzzExtent(in, hint.w);
    r.h = fuzzExtent(in, hint.h);
    const std::vector<PlaneGeom> planes = planesOf(r.fmt, r.w, r.h);
    const std::vector<PlaneGeom> expected = planesOf(hint.fmt, r.w, r.h);
    const bool asExpected = r.fmt == hint.fmt;
    for (size_t p = 0; p < 4; ++p) {
        const bool inLayout = p < planes.size() || p < expected.size();
        PlaneGeom g = p < planes.size() ? planes[p] : PlaneGeom{0, 0};
        if (p < expected.size()) {
            if (g.rowBytes == 0) g.rowBytes = expected[p].rowBytes;
            if (expected[p].rows > g.rows) g.rows = expected[p].rows;
        }
        if (!inLayout) g = PlaneGeom{planes[0].rowBytes, r.h};
        int64_t stride = g.rowBytes;
        switch (in.below(16)) {  // 0: the exact pitch
        case 9: stride = g.rowBytes - 1 - in.below(4); break;
        case 10: stride = 0; break;
        case 11: stride = -static_cast<int64_t>(in.range(1, 100000)); break;
        case 12: stride = in.flag() ? INT32_MAX : (int64_t{1} << in.range(16, 30)); break;
        case 13: case 14: stride = g.rowBytes + in.range(1, 70); break;
        case 15: stride = in.i32(); break;
        default: break;
        }
        if (stride < INT32_MIN || stride > INT32_MAX) stride = INT32_MAX;
        const bool missing = inLayout ? in.below(20) == 19 : in.below(4) != 3;
        int64_t bytes = 0;
        if (!missing) {
            if (g.rows < 1 || stride < 1) bytes = 1;  // a record of no rows or no pitch claims no bytes
            else if (stride < g.rowBytes) bytes = stride * g.rows;
            else if (asExpected && inLayout && in.flag()) bytes = stride * (g.rows - 1) + g.rowBytes;
            else bytes = stride * g.rows;
            if (bytes < 1) bytes = 1;
            if (bytes > Budget::kPerPlane || bytes > budget.left) bytes = 0;  // too big: a null plane
            budget.left -= bytes;
        }
        img.setPlane(static_cast<int>(p), static_cast<int32_t>(stride), bytes);
    }
    for (size_t i = 0; i < img.blocks(); ++i) {
        if (source) fillContent(in, img.block(i), img.blockSize(i));
        else memset(img.block(i), 0, img.blockSize(i));
    }
}

}  // namespace zfuzz

#endif
