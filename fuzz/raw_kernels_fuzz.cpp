// The exported kernels that take plain planes instead of records: the typed
// bilinear resizer (Init / Process of 8- and 16-bit samples), the 8-bit
// context kernels (V2, V3), the enlargement by five (V1, V2) and the 3 x 3
// mean. Buffers are laid out as the arguments describe them, each in a heap
// block of exactly its bytes; sizes, channels, format codes, bands and
// options are fuzzed. What must hold, besides no access outside the blocks
// and no undefined behaviour: statuses within the documented sets, sources
// unchanged, and the typed resizer writes exactly its (rounded) rows from
// the pointer it is given: no byte before it or past them changes.
#include <algorithm>
#include <type_traits>

#include "fuzz_images.h"
#include "zentu/qim_boxblur.h"
#include "zentu/qim_resize.h"
#include "zentu/qim_resize_v1.h"

namespace {

using zfuzz::ByteReader;


// One heap block of exactly n bytes (at least 1), filled from a pattern.
struct Block {
    uint8_t *p = nullptr;
    size_t n = 0;
    explicit Block(int64_t bytes, uint32_t seed) : n(static_cast<size_t>(std::max<int64_t>(bytes, 1))) {
        p = static_cast<uint8_t *>(malloc(n));
        if (!p) abort();
        uint32_t s = seed | 1u;
        for (size_t i = 0; i < n; ++i) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            p[i] = static_cast<uint8_t>(s >> 7);
        }
    }
    ~Block() { free(p); }
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;
    std::vector<uint8_t> copy() const { return std::vector<uint8_t>(p, p + n); }
    bool same(const std::vector<uint8_t> &c) const { return memcmp(p, c.data(), n) == 0; }
};

const int32_t kSides[] = {24, 1, 2, 7, 8, 9, 12, 16, 31, 48, 96, 0, -1, 32761};
const int32_t kFormats[] = {QIM_FMT_GRAY, QIM_FMT_NV21, QIM_FMT_NV12, QIM_FMT_RGB888, QIM_FMT_RGBA8888,
                            QIM_FMT_U16, QIM_FMT_S16, 0, 99};

int32_t side(ByteReader &in) { return in.below(4) == 3 ? in.pick(kSides) : in.range(1, 64); }

// Rows a destination of h rows may hold for a band: [s, e) inside 0..h.
void band(ByteReader &in, int32_t h, int32_t *s, int32_t *e) {
    const int32_t hh = std::min(std::max(h, 0), 1 << 16);
    switch (in.below(4)) {
    case 0: *s = 0; *e = hh; break;
    case 1: *s = in.range(0, hh); *e = in.range(*s, hh); break;
    case 2: *s = in.range(0, hh); *e = in.range(0, hh); break;
    default: *s = in.range(-3, hh + 3); *e = in.range(-3, hh + 3); break;
    }
}

template <typename T>
void typedResize(ByteReader &in) {
    using InitFn = qimResizeBilinearState *(*)(qimMemMgr *, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                                int32_t, int32_t, int32_t);
    using ProcessFn = int32_t (*)(qimResizeBilinearState *, const T *, T *, int32_t, int32_t);
    InitFn init;
    ProcessFn process;
    if constexpr (std::is_same<T, uint8_t>::value) {
        init = qimResizeBilinearU8Init;
        process = qimResizeBilinearU8Process;
    } else if constexpr (std::is_same<T, int8_t>::value) {
        init = qimResizeBilinearS8Init;
        process = qimResizeBilinearS8Process;
    } else if constexpr (std::is_same<T, uint16_t>::value) {
        init = qimResizeBilinearU16Init;
        process = qimResizeBilinearU16Process;
    } else {
        init = qimResizeBilinearS16Init;
        process = qimResizeBilinearS16Process;
    }
    const int32_t sw = side(in), sh = side(in);
    // Mostly the exact factors the fast paths take, or any size.
    const uint32_t rel = in.below(6);
    const int32_t f = rel == 1 ? 2 : rel == 2 ? 4 : 1;
    const int32_t dw = rel <= 2 && rel > 0 ? sw * f : (rel == 3 ? std::max(sw / 2, 1) : side(in));
    const int32_t dh = rel <= 2 && rel > 0 ? sh * f : (rel == 3 ? std::max(sh / 2, 1) : side(in));
    static const int32_t kChannels[] = {1, 3, 4};
    const int32_t channels = in.below(4) == 3 ? in.range(0, 5) : in.pick(kChannels);
    const int32_t fmt = in.pick(kFormats), forceTables = in.below(2);
    if (sw < 1 || sh < 1 || dw < 1 || dh < 1 || sw > 4096 || dw > 4096 || sh > 4096 || dh > 4096) {
        // Sizes out of range make no state (nothing to lay out).
        qimResizeBilinearState *st = init(nullptr, sw, sh, sw, dw, dh, dw, fmt, 1, forceTables);
        FUZZ_CHECK(st == nullptr || (sw >= 1 && sh >= 1 && dw >= 1 && dh >= 1 && sw <= 32760 && sh <= 32760 &&
                                     dw <= 32760 && dh <= 32760),
                   "Init made a state for %d x %d -> %d x %d", sw, sh, dw, dh);
        qimResizeBilinearGenericUnInit(st);
        return;
    }
    const int32_t c = std::max(channels, 1);
    const int64_t srcRow = int64_t{sw} * c * int64_t(sizeof(T)), dstRow = int64_t{dw} * c * int64_t(sizeof(T));
    const int32_t srcPitch = static_cast<int32_t>(srcRow + int64_t(sizeof(T)) * in.below(4));
    const int32_t dstPitch = static_cast<int32_t>(dstRow + int64_t(sizeof(T)) * in.below(4));
    if (int64_t{sh} * srcPitch > (4 << 20) || int64_t{dh} * dstPitch > (4 << 20)) return;
    Block src(int64_t{srcPitch} * (sh - 1) + srcRow, in.u32()), dst(int64_t{dstPitch} * (dh - 1) + dstRow, in.u32());
    const std::vector<uint8_t> srcBytes = src.copy(), dstBytes = dst.copy();
    qimResizeBilinearState *st = init(in.flag() ? zfuzz::manager() : nullptr, sw, sh, srcPitch, dw, dh, dstPitch, fmt, channels,
                                      forceTables);
    if (!st) return;
    int32_t s, e;
    band(in, dh, &s, &e);
    // dst addresses row start, or the rounded start of an exact enlargement
    // of a format other than NV12 / NV21.
    const bool nv = fmt == QIM_FMT_NV12 || fmt == QIM_FMT_NV21;
    int32_t round = 1;
    if (!nv && sw >= 8 && dw == 2 * sw && dh == 2 * sh) round = 2;
    if (!nv && sw >= 8 && dw == 4 * sw && dh == 4 * sh) round = 4;
    const int32_t rs = s >= 0 ? s / round * round : s, re = e >= 0 ? e / round * round : e;
    T *dp = reinterpret_cast<T *>(dst.p + int64_t{dstPitch} * std::min(std::max(rs, 0), dh - 1));
    const int32_t r = process(st, reinterpret_cast<const T *>(src.p), dp, s, e);
    qimResizeBilinearGenericUnInit(st);
    FUZZ_CHECK(r == 0 || r == 3 || r == 4, "Process returned %d", r);
    FUZZ_CHECK(src.same(srcBytes), "Process changed its source");
    if (r != 0 || rs < 0 || re > dh) {
        if (r != 0) FUZZ_CHECK(dst.same(dstBytes), "Process returned %d and wrote", r);
        return;
    }
    // Nothing outside rows [rs, re) changed.
    const int64_t from = int64_t{rs} * dstPitch, to = re > rs ? int64_t{re - 1} * dstPitch + dstRow : from;
    for (int64_t i = 0; i < static_cast<int64_t>(dst.n); ++i)
        if (i < from || i >= to)
            FUZZ_CHECK(dst.p[i] == dstBytes[static_cast<size_t>(i)],
                       "Process wrote byte %lld outside its rows [%d, %d) (band [%d, %d), %d x %d -> %d x %d, %d channels)",
                       static_cast<long long>(i), rs, re, s, e, sw, sh, dw, dh, channels);
}

// The 8-bit context kernels: the context fixes both widths.
void contextResize(ByteReader &in) {
    const int32_t sw = side(in), sh = side(in), dw = side(in), dh = side(in);
    qimResizeu8BilinearCtx *ctx = qimResizeu8BilinearInit(sw, dw);
    if (sw < 1 || sh < 1 || dw < 1 || dh < 1 || sw > 4096 || dw > 4096 || sh > 4096 || dh > 4096) {
        if (ctx) FUZZ_CHECK(qimResizeu8BilinearDeInit(ctx) == 0, "DeInit failed");
        return;
    }
    const int32_t srcPitch = sw + in.below(8), dstPitch = dw + in.below(8);
    Block src(int64_t{srcPitch} * (sh - 1) + sw, in.u32()), dst(int64_t{dstPitch} * (dh - 1) + dw, in.u32());
    const std::vector<uint8_t> srcBytes = src.copy();
    int32_t s, e;
    band(in, dh, &s, &e);
    uint8_t *row = dst.p + int64_t{dstPitch} * std::min(std::max(s, 0), dh - 1);
    const bool v3 = in.flag();
    const int32_t r = v3 ? qimResizeu8BilinearV3(ctx, src.p, sw, sh, srcPitch, row, dw, dh, dstPitch,
                                                 static_cast<uint32_t>(s), static_cast<uint32_t>(e))
                         : qimResizeu8BilinearV2(ctx, src.p, sw, sh, srcPitch, row, dw, dh, dstPitch,
                                                 static_cast<uint32_t>(s), static_cast<uint32_t>(e));
    FUZZ_CHECK(r == 0 || r == 3 || r == 5, "qimResizeu8BilinearV%d returned %d", v3 ? 3 : 2, r);
    FUZZ_CHECK(src.same(srcBytes), "the context kernel changed its source");
    if (ctx) FUZZ_CHECK(qimResizeu8BilinearDeInit(ctx) == 0, "DeInit failed");
}

// Enlargement by five: a source row is srcStride samples long; the rows of
// the band, and only they, are laid out from dstRow.
void upFive(ByteReader &in) {
    const int32_t srcH = side(in), srcStride = side(in);
    if (srcH < 1 || srcStride < 1) {  // no source rows: refused before anything is read
        uint8_t one = 0;
        const int32_t r = qimResizeUp5u8BilinearV1(&one, nullptr, srcH, srcStride, &one, 1, nullptr, 1, 0, 1);
        FUZZ_CHECK(r == 3, "qimResizeUp5u8BilinearV1 returned %d for %d rows of pitch %d", r, srcH, srcStride);
        return;
    }
    if (srcH > 4096 || srcStride > 4096) return;
    const int32_t dstW = in.range(1, 5 * srcStride), dstStride = dstW + in.below(8);
    int32_t s, e;
    band(in, 5 * srcH, &s, &e);
    if (s < 0 || e < s) return;  // a band outside the rows the caller lays out has no buffer
    Block src(int64_t{srcStride} * srcH, in.u32());
    Block dst(e > s ? int64_t{dstStride} * (e - s - 1) + dstW : 1, in.u32());
    const std::vector<uint8_t> srcBytes = src.copy();
    const bool v2 = in.flag();
    const int32_t r = v2 ? qimResizeUp5u8BilinearV2(src.p, nullptr, srcH, srcStride, dst.p, dstW, nullptr, dstStride, s, e)
                         : qimResizeUp5u8BilinearV1(src.p, nullptr, srcH, srcStride, dst.p, dstW, nullptr, dstStride, s, e);
    // Planes, sizes, pitches and band are all ones the kernels take.
    FUZZ_CHECK(r == 0, "qimResizeUp5u8BilinearV%d returned %d", v2 ? 2 : 1, r);
    FUZZ_CHECK(src.same(srcBytes), "the enlargement by five changed its source");
}

void meanThreeByThree(ByteReader &in) {
    const int32_t w = side(in), h = side(in);
    if (w < 1 || h < 1) {  // no pixels: nothing is read
        uint8_t one = 0;
        FUZZ_CHECK(qimBoxBlurGrayR1(&one, w, h, 1, &one, 1, 0, 1) == 0, "qimBoxBlurGrayR1 did not return 0");
        return;
    }
    if (w > 4096 || h > 4096) return;
    const int32_t srcPitch = w + in.below(8), dstPitch = w + in.below(8);
    Block src(int64_t{srcPitch} * (h - 1) + w, in.u32()), dst(int64_t{dstPitch} * (h - 1) + w, in.u32());
    const std::vector<uint8_t> srcBytes = src.copy();
    int32_t s, e;
    band(in, h, &s, &e);
    FUZZ_CHECK(qimBoxBlurGrayR1(src.p, w, h, srcPitch, dst.p, dstPitch, s, e) == 0, "qimBoxBlurGrayR1 did not return 0");
    FUZZ_CHECK(src.same(srcBytes), "qimBoxBlurGrayR1 changed its source");
}

std::vector<std::vector<uint8_t>> seeds() {
    std::vector<std::vector<uint8_t>> out;
    for (uint32_t k = 0; k < 7; ++k)
        for (uint32_t rel = 0; rel < 3; ++rel) {
            zfuzz::ByteWriter w;
            w.below(7, k);
            w.u8(0);  // source width 24 and height 16
            w.u8(23);
            w.u8(0);
            w.u8(15);
            w.below(6, rel);
            out.push_back(w.data());
        }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zfuzz::begin(seeds());
    zfuzz::manager();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ByteReader in(data, size);
    struct ManagerEmpty {
        ~ManagerEmpty() { zfuzz::checkManagerEmpty(); }
    } managerEmpty;
    switch (in.below(7)) {
    case 0: typedResize<uint8_t>(in); break;
    case 1: typedResize<int8_t>(in); break;
    case 2: typedResize<uint16_t>(in); break;
    case 3: typedResize<int16_t>(in); break;
    case 4: contextResize(in); break;
    case 5: upFive(in); break;
    default: meanThreeByThree(in); break;
    }
    return 0;
}
