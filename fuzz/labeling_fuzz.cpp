// Region labelling and the region operations, in fuzzed sequences on fuzzed
// records: the single-pass labellings and the operations on their label
// information, the whole-image clean-ups, and the band-parallel labellings
// with their context operations, with or without a thread pool. What must
// hold, besides no access outside the blocks and no undefined behaviour:
//   - statuses are those the entries document; no source byte changes;
//   - a labelling that succeeds accounts for every pixel it labels: the
//     areas of its regions add up to the pixels that differ from the
//     background (every pixel, for the form that labels both), each region's
//     box lies inside the image and holds its area, the ids run 1..n, and
//     every label of the label image maps to the id of its pixel's region;
//   - region operations write only the values they are given;
//   - a band-parallel labelling's areas add up to the foreground pixels.
#include <algorithm>
#include <memory>

#include "fuzz_images.h"
#include "zentu/qim_labeling.h"
#include "zentu/zentu_thread_pool.h"

namespace {

using zfuzz::ByteReader;
using zfuzz::FuzzImage;
using zfuzz::Hint;

ZentuThreadPool *gPool = nullptr;

uint8_t pixel(const ZImage &img, int32_t x, int32_t y) {
    return img.data[0][static_cast<int64_t>(y) * img.stride[0] + x];
}
uint16_t label16(const ZImage &img, int32_t x, int32_t y) {
    uint16_t v;
    memcpy(&v, img.data[0] + static_cast<int64_t>(y) * img.stride[0] + 2 * static_cast<int64_t>(x), 2);
    return v;
}

// A source the labellings can use: two levels, in blobs or speckles.
ZFUZZ_PLAIN void fillMask(uint8_t *p, size_t n, int32_t w, uint32_t seed, uint8_t bg, uint8_t fg,
                          uint32_t density, uint32_t blob) {
    uint32_t s = seed | 1u;
    for (size_t k = 0; k < n; ++k) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        const bool on = blob != 0 && w > 0 ? ((k % static_cast<size_t>(w)) / blob + (k / static_cast<size_t>(w)) / blob) % 3 == 0
                                           : ((s >> 8) & 0xFF) < density;
        p[k] = on ? fg : bg;
    }
}

// The properties of a successful single-pass labelling.
void checkLabelInfo(const char *name, const qimLabelInfo &info, const ZImage &src, const ZImage &label, int32_t bg,
                    bool all) {
    const bool empty = info.regions == nullptr && info.numRegions == 0 && info.labelMap == nullptr &&
                       info.numLabels == 0;
    FUZZ_CHECK(empty || info.labelMap != nullptr, "%s returned regions without a map", name);
    if (empty) return;
    FUZZ_CHECK(info.numRegions >= 0 && (info.numRegions == 0) == (info.regions == nullptr) &&
                   info.numLabels >= 1 && info.numLabels <= 65536,
               "%s returned %d regions at %p and %d labels", name, info.numRegions,
               static_cast<const void *>(info.regions), info.numLabels);
    // Only records that hold the source's pixels can succeed.
    FUZZ_CHECK(src.data[0] && src.w >= 1 && src.h >= 1 && src.w <= 32760 && src.h <= 32760 &&
                   src.stride[0] >= src.w && label.data[0] && label.w >= src.w && label.h >= src.h &&
                   label.h <= 32760 && label.stride[0] >= 2 * static_cast<int64_t>(label.w),
               "%s labelled records it cannot hold (src fmt %u %dx%d stride %d, label %dx%d stride %d)", name,
               src.fmt, src.w, src.h, src.stride[0], label.w, label.h, label.stride[0]);
    int64_t pixels = 0;
    for (int32_t y = 0; y < src.h; ++y)
        for (int32_t x = 0; x < src.w; ++x) pixels += all || pixel(src, x, y) != static_cast<uint8_t>(bg);
    int64_t areas = 0;
    for (int32_t i = 0; i < info.numRegions; ++i) {
        const qimLabelRegion &r = info.regions[i];
        FUZZ_CHECK(r.id == i + 1 && r.minX >= 0 && r.minX <= r.maxX && r.maxX < src.w && r.minY >= 0 &&
                       r.minY <= r.maxY && r.maxY < src.h && r.area >= 1 &&
                       r.area <= static_cast<int64_t>(r.maxX - r.minX + 1) * (r.maxY - r.minY + 1),
                   "%s: region %d (id %d, box %d %d %d %d, area %d) of a %dx%d image", name, i, r.id, r.minX, r.minY,
                   r.maxX, r.maxY, r.area, src.w, src.h);
        areas += r.area;
    }
    FUZZ_CHECK(areas == pixels, "%s: the areas add up to %lld of %lld labelled pixels", name,
               static_cast<long long>(areas), static_cast<long long>(pixels));
    for (int32_t y = 0; y < src.h; ++y)
        for (int32_t x = 0; x < src.w; ++x) {
            const uint16_t l = label16(label, x, y);
            const bool fg = all || pixel(src, x, y) != static_cast<uint8_t>(bg);
            if (!fg) {
                FUZZ_CHECK(l == 0, "%s: background pixel (%d, %d) has label %u", name, x, y, l);
                continue;
            }
            FUZZ_CHECK(l >= 1 && l < info.numLabels, "%s: pixel (%d, %d) has label %u of %d", name, x, y, l,
                       info.numLabels);
            const int32_t id = info.labelMap[l];
            FUZZ_CHECK(id >= 1 && id <= info.numRegions, "%s: label %u maps to id %d of %d", name, l, id,
                       info.numRegions);
            const qimLabelRegion &r = info.regions[id - 1];
            FUZZ_CHECK(x >= r.minX && x <= r.maxX && y >= r.minY && y <= r.maxY,
                       "%s: pixel (%d, %d) lies outside the box of its region %d", name, x, y, id);
        }
}

// Every byte of the destination is what it was or one of the values given.
void checkWrittenValues(const char *name, const FuzzImage &dst, const std::vector<uint8_t> &before,
                        std::initializer_list<int32_t> values) {
    const std::vector<uint8_t> after = dst.snapshot();
    for (size_t i = 0; i < after.size(); ++i) {
        if (after[i] == before[i]) continue;
        bool allowed = false;
        for (int32_t v : values) allowed |= after[i] == static_cast<uint8_t>(v);
        FUZZ_CHECK(allowed, "%s wrote %u, not one of the values it was given", name, after[i]);
    }
}

const int32_t kLevels[] = {0, 255, 1, 128, 254, 256, -1, 511};
const int32_t kAreas[] = {0, 1, 2, 5, 10, 50, 1000, -1, INT32_MAX, INT32_MIN};

enum Op : uint32_t {
    kFill, kFillBand, kFillhole, kDeleteBig, kDeleteSmallV1, kDeleteSmall, kFillholeDeleteSmall, kOpCount
};

void runSinglePass(ByteReader &in, FuzzImage &src, FuzzImage &label, FuzzImage &dst) {
    const uint32_t form = in.below(3);
    const int32_t bg = in.pick(kLevels), fg = in.pick(kLevels);
    qimMemMgr *mm = in.flag() ? zfuzz::manager() : nullptr;
    const char *name = form == 0 ? "qimConnectivityLabeling" : form == 1 ? "qimConnectivityLabelingV1"
                                                                         : "qimConnectivityLabelingFrondAndBack";
    qimLabelInfo info = form == 0   ? qimConnectivityLabeling(&src.rec, bg, &label.rec)
                        : form == 1 ? qimConnectivityLabelingV1(mm, &src.rec, bg, &label.rec)
                                    : qimConnectivityLabelingFrondAndBack(&src.rec, bg, fg, &label.rec);
    checkLabelInfo(name, info, src.rec, label.rec, bg, form == 2);

    const uint32_t ops = in.below(5);
    for (uint32_t k = 0; k < ops; ++k) {
        const uint32_t op = in.below(kOpCount);
        const int32_t a = in.pick(kLevels), b = in.pick(kLevels), area = in.pick(kAreas);
        const std::vector<uint8_t> before = dst.snapshot();
        // Now and then the operations get an empty result instead.
        qimLabelInfo emptyInfo{};
        qimLabelInfo *use = in.below(8) == 7 ? &emptyInfo : &info;
        int32_t st = 0;
        // Statuses by operation: the map applications never fail on a label
        // record that is there; the others refuse records they cannot read
        // with 3, and only the pooled small-region deletion can lack memory.
        uint32_t ok = 1u << 0 | 1u << 3;
        switch (op) {
        case kFill: st = qimConnectivityFill(a, &label.rec, use); ok = 1u << 0; break;
        case kFillBand: {
            const int32_t rows = std::min(std::max(label.rec.h, 0), 1 << 20);
            const int32_t first = in.range(-2, rows + 2), end = in.range(-2, rows + 2);
            st = qimConnectivityFillV1(a, &label.rec, use, first, end);
            ok = 1u << 0;
            break;
        }
        case kFillhole:
            st = qimConnectivityFillhole(&dst.rec, a, b, &label.rec, use);
            checkWrittenValues("qimConnectivityFillhole", dst, before, {a, b});
            break;
        case kDeleteBig:
            st = qimConnectivityFillDeleteBigRgn(&dst.rec, a, b, &label.rec, area, use);
            checkWrittenValues("qimConnectivityFillDeleteBigRgn", dst, before, {a, b});
            break;
        case kDeleteSmallV1:
            st = qimConnectivityDeleteSmallRgnByAreaV1(in.flag() ? gPool : nullptr, &dst.rec, a, b, &label.rec, area,
                                                       use, in.below(3));
            ok |= 1u << 5;
            checkWrittenValues("qimConnectivityDeleteSmallRgnByAreaV1", dst, before, {a, b});
            break;
        case kDeleteSmall:
            st = qimConnectivityDeleteSmallRgnByArea(&dst.rec, a, b, &label.rec, area, *use);
            checkWrittenValues("qimConnectivityDeleteSmallRgnByArea", dst, before, {a, b});
            break;
        default:
            st = qimConnectivityFillholeAndDeleteSmallRgn(&dst.rec, a, b, &label.rec, use, area);
            checkWrittenValues("qimConnectivityFillholeAndDeleteSmallRgn", dst, before, {a, b});
            break;
        }
        FUZZ_CHECK(st >= 0 && st < 32 && ((ok >> st) & 1u), "region operation %u returned %d", op, st);
    }
    FUZZ_CHECK((form == 1 ? qimFreeLabelInfoV1(mm, &info) : qimFreeLabelInfo(&info)) == 0, "releasing failed");
    FUZZ_CHECK(info.labelMap == nullptr && info.regions == nullptr && info.numRegions == 0,
               "a released result still holds its buffers");
}

void runWholeImage(ByteReader &in, FuzzImage &img) {
    const int32_t bg = in.pick(kLevels), fg = in.pick(kLevels), area = in.pick(kAreas);
    const bool fill = in.flag();
    const char *name = fill ? "qimFillHoleAndDeleteSmallRgn" : "qimDeleteBigRgn";
    const std::vector<uint8_t> before = img.snapshot();
    const int32_t st = fill ? qimFillHoleAndDeleteSmallRgn(&img.rec, bg, fg, area) : qimDeleteBigRgn(&img.rec, bg, fg, area);
    FUZZ_CHECK(st == 0 || st == 3 || st == 5, "%s returned %d", name, st);
    if (st != 0) FUZZ_CHECK(img.sameAs(before), "%s returned %d and changed the image", name, st);
    checkWrittenValues(name, img, before, {bg, fg});
}

void runBands(ByteReader &in, FuzzImage &src, FuzzImage &label, FuzzImage &mask) {
    std::unique_ptr<qimConnectivityCtx, int32_t (*)(qimConnectivityCtx *)> ctx(qimConnectivityInit(),
                                                                              qimConnectivityUninit);
    FUZZ_CHECK(ctx != nullptr, "qimConnectivityInit failed");
    const uint32_t ops = 1 + in.below(5);
    for (uint32_t k = 0; k < ops; ++k) {
        const uint32_t op = in.below(6);
        ZentuThreadPool *pool = in.flag() ? gPool : nullptr;
        const int32_t conn = in.flag() ? 8 : in.flag() ? 4 : in.pick(kLevels);
        int32_t st = 0;
        switch (op) {
        case 0: case 1: case 2: {
            const int32_t bg = in.flag() ? 0 : in.pick(kLevels);
            st = op == 0   ? qimConnectivityFindLabel(&src.rec, &label.rec, conn, ctx.get(), pool)
                 : op == 1 ? qimConnectivityFindLabelAndRect(&src.rec, &label.rec, conn, bg, ctx.get(), pool)
                           : qimTwoPassConnectivityLabeling(&src.rec, &label.rec, conn, pool);
            FUZZ_CHECK(st == 0 || st == 3 || st == 4 || st == 5, "band labelling %u returned %d", op, st);
            if (st == 0 && op != 2) {
                // The areas of ids 1..n add up to the foreground pixels.
                const uint32_t ids = ctx->area[0];
                FUZZ_CHECK(ids >= 1, "a labelled context holds %u ids", ids);
                int64_t areas = 0, pixels = 0;
                for (uint32_t id = 1; id < ids; ++id) areas += ctx->area[id];
                const uint8_t b = op == 1 ? static_cast<uint8_t>(bg) : 0;
                for (int32_t y = 0; y < src.rec.h; ++y)
                    for (int32_t x = 0; x < src.rec.w; ++x) pixels += src.rec.data[0][int64_t{y} * src.rec.w + x] != b;
                FUZZ_CHECK(areas == pixels, "band labelling %u: areas add up to %lld of %lld pixels", op,
                           static_cast<long long>(areas), static_cast<long long>(pixels));
            }
            break;
        }
        // Deletions on a context that is there always succeed; applying the
        // map refuses records with 3 and may lack room for its tasks (5).
        case 3:
        case 4:
            st = op == 3 ? qimConnectivityDeleteBigRegion(ctx.get(), in.pick(kAreas), in.below(2))
                         : qimConnectivityDeleteSmallRegion(ctx.get(), in.pick(kAreas), in.below(2));
            FUZZ_CHECK(st == 0, "band operation %u returned %d", op, st);
            break;
        default:
            st = in.flag() ? qimConnectivityRelabeling(&label.rec, ctx.get(), pool)
                           : qimConnectivityRefineOrgImg(&label.rec, &mask.rec, in.flag() ? 0 : 255, ctx.get(), pool);
            FUZZ_CHECK(st == 0 || st == 3 || st == 5, "band operation %u returned %d", op, st);
            break;
        }
    }
}

std::vector<std::vector<uint8_t>> seeds() {
    std::vector<std::vector<uint8_t>> out;
    for (uint32_t mode = 0; mode < 3; ++mode)
        for (uint32_t blob = 0; blob < 2; ++blob) {
            zfuzz::ByteWriter w;
            w.below(3, mode);
            w.u8(blob ? 3 : 0);  // blobs of 3 pixels, or speckles
            out.push_back(w.data());
        }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zfuzz::begin(seeds());
    gPool = new ZentuThreadPool(3);
    zfuzz::manager();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ByteReader in(data, size);
    const uint32_t mode = in.below(3);
    const uint32_t blob = in.below(8);
    zfuzz::Budget budget;
    FuzzImage src, label, dst;
    const Hint h{QIM_FMT_GRAY, 40 + in.range(-39, 24), 24 + in.range(-23, 16)};
    zfuzz::makeImage(in, h, budget, src, false);
    zfuzz::makeImage(in, Hint{QIM_FMT_U16, src.rec.w, src.rec.h}, budget, label, false);
    zfuzz::makeImage(in, Hint{QIM_FMT_GRAY, src.rec.w, src.rec.h}, budget, dst, false);
    const uint32_t seed = in.u32(), density = in.u8();
    const uint8_t bg = in.flag() ? 255 : 0;
    for (size_t b = 0; b < src.blocks(); ++b)
        fillMask(src.block(b), src.blockSize(b), src.rec.stride[src.blockPlane(b)], seed, bg,
                 static_cast<uint8_t>(~bg), density, blob);
    for (size_t b = 0; b < label.blocks(); ++b) zfuzz::fillContent(in, label.block(b), label.blockSize(b));
    const std::vector<uint8_t> srcBytes = src.snapshot();
    switch (mode) {
    case 0: runSinglePass(in, src, label, dst); break;
    case 1:
        // The whole-image forms clean the source in place.
        runWholeImage(in, src);
        return 0;
    default: runBands(in, src, label, dst); break;
    }
    FUZZ_CHECK(src.sameAs(srcBytes), "a labelling changed its source");
    zfuzz::checkManagerEmpty();
    return 0;
}
