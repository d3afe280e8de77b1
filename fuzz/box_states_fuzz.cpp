// Streaming box sums: a state made by one of the Init functions over a
// fuzzed record, then a fuzzed sequence of moves, line and row writes (of
// any kind, also another kind's functions on the state) and the release.
// What must hold, besides no access outside the blocks and no undefined
// behaviour:
//   - line, row and release functions return 0 or 3; moves return the
//     state's accumulator or null;
//   - the image never changes;
//   - a fresh counting or 8-bit blur state written as a whole band gives the
//     rows of the whole-band functions (qimImgBoxSumEqForeGroundRow,
//     qimBoxBlurGrayRows) wherever those accept the same arguments.
#include <algorithm>

#include "fuzz_images.h"
#include "zentu/qim_boxblur.h"

namespace {

using zfuzz::ByteReader;
using zfuzz::FuzzImage;
using zfuzz::Hint;

enum Kind : uint32_t { kEq, kGt, kBlurU8, kBlurU8V1, kBlurU16, kBlurU16V1, kKinds };

bool sixteen(uint32_t k) { return k == kBlurU16 || k == kBlurU16V1; }

qimBoxSumState *initState(uint32_t k, const ZImage *img, int32_t r, int32_t value, int32_t start, int32_t end) {
    switch (k) {
    case kEq: return qimImgBoxSumEqForeGroundInit(img, r, value, start, end);
    case kGt: return qimImgBoxSumGtInit(img, r, value, start, end);
    case kBlurU8: return qimImgBoxBlurU8Init(img, r, start, end);
    case kBlurU8V1: return qimImgBoxBlurU8InitV1(img, r, start, end);
    case kBlurU16: return qimImgBoxBlurU16Init(img, r, start, end);
    default: return qimImgBoxBlurU16InitV1(img, r, start, end);
    }
}

int32_t releaseState(uint32_t which, qimBoxSumState *s) {
    switch (which % 4) {
    case 0: return qimImgBoxSumEqForeGroundUnInit(s);
    case 1: return qimImgBoxSumGtUnInit(s);
    case 2: return qimImgBoxBlurU8UnInit(s);
    default: return qimImgBoxBlurU16UnInit(s);
    }
}

// Around each kind's largest window (counts 23169, 8-bit sums 1450, 16-bit 90), and
// past them; windows far wider than the image cost their width squared, so
// the largest accepted ones are left out.
const int32_t kRadii[] = {1, 2, 3, 0, 5, 8, 12, -1, 90, 91, 127, 128, 1450, 1451, 23170, INT32_MAX};
const int32_t kValues[] = {255, 0, 128, 1, 256, -1};

int32_t clampRows(int32_t h) { return std::min(std::max(h, 0), 1 << 16); }

// Writes the band of a fresh state into `out` and the same band with the
// whole-band function into `ref`; where both succeed the rows agree.
void compareWithWholeBand(uint32_t k, const FuzzImage &img, int32_t r, int32_t value, int32_t start, int32_t end,
                          FuzzImage &out, FuzzImage &ref) {
    if (k != kEq && k != kBlurU8) return;
    qimBoxSumState *s = initState(k, &img.rec, r, value, start, end);
    if (!s) return;
    out.fillPattern(1, false);
    ref.fillPattern(1, false);
    const int32_t a = k == kEq ? qimImgBoxSumEqForeGroundRowV1(s, &out.rec) : qimImgBoxBlurU8Row(s, &out.rec);
    FUZZ_CHECK(releaseState(k, s) == 0, "releasing a state failed");
    const int32_t b = k == kEq ? qimImgBoxSumEqForeGroundRow(&img.rec, &ref.rec, r, value, start, end)
                               : qimBoxBlurGrayRows(&img.rec, &ref.rec, r, start, end);
    if (a != 0 || b != 0 || start >= end) return;
    const ZImage &o = out.rec, &f = ref.rec;
    for (int32_t y = start; y < end; ++y)
        FUZZ_CHECK(memcmp(o.data[0] + int64_t{o.stride[0]} * y, f.data[0] + int64_t{f.stride[0]} * y,
                          static_cast<size_t>(o.w)) == 0,
                   "%s: row %d of the streamed band [%d, %d) differs from the whole-band function's (radius %d)",
                   k == kEq ? "counts" : "8-bit blur", y, start, end, r);
}

std::vector<std::vector<uint8_t>> seeds() {
    std::vector<std::vector<uint8_t>> out;
    for (uint32_t k = 0; k < kKinds; ++k) {
        zfuzz::ByteWriter w;
        w.below(kKinds, k);
        out.push_back(w.data());
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zfuzz::begin(seeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ByteReader in(data, size);
    const uint32_t kind = in.below(kKinds);
    const uint32_t fmt = sixteen(kind) ? QIM_FMT_U16 : QIM_FMT_GRAY;
    const int32_t radius = in.pick(kRadii), value = in.pick(kValues);
    zfuzz::Budget budget;
    FuzzImage img, dst, ref;
    zfuzz::makeImage(in, Hint{fmt, 40 + in.range(-39, 40), 30 + in.range(-29, 30)}, budget, img, true);
    zfuzz::makeImage(in, Hint{fmt, img.rec.w, img.rec.h}, budget, dst, false);
    zfuzz::makeImage(in, Hint{fmt, img.rec.w, img.rec.h}, budget, ref, false);
    const int32_t h = clampRows(img.rec.h);
    int32_t start = in.range(0, h), end = in.range(0, h);
    if (in.below(4) == 0) std::swap(start, end);
    if (in.below(8) == 7) start = in.range(-3, 3);
    const std::vector<uint8_t> imgBytes = img.snapshot();

    compareWithWholeBand(kind, img, radius, value, std::min(start, end), std::max(start, end), dst, ref);

    qimBoxSumState *s = initState(kind, &img.rec, radius, value, start, end);
    if (s) {
        // Rows of w samples for the lines (16-bit for the 16-bit kinds).
        const size_t w = static_cast<size_t>(std::max(img.rec.w, 1));
        std::vector<uint8_t> row8(w), row8b(w);
        std::vector<uint16_t> row16(w), row16b(w);
        for (size_t i = 0; i < w; ++i) {
            row8[i] = static_cast<uint8_t>(i * 37);
            row16[i] = static_cast<uint16_t>(i * 7919);
        }
        int32_t y = s->start;
        const uint32_t ops = in.below(12);
        for (uint32_t n = 0; n < ops; ++n) {
            const uint32_t op = in.below(16);
            // Mostly the next row of the band, sometimes anywhere.
            const int32_t at = in.below(4) == 3 ? in.i32() : y++;
            int32_t st = 0;
            int32_t *acc = s->accumulator;
            switch (op) {
            case 0: acc = qimImgSumEqForeGroundLineV1(s, at); break;
            case 1: acc = qimImgSumEqForeGroundLineV2(s, at); break;
            case 2: acc = qimImgSumGtLine(s, at); break;
            case 3: acc = qimImgBlurU8SumLine(s, at); break;
            case 4: acc = qimImgBlurU16SumLine(s, at); break;
            case 5: acc = qimImgBlurU8SumLineV1(s, row8.data(), row8b.data()); break;
            case 6: acc = qimImgBlurU16SumLineV1(s, row16.data(), row16b.data()); break;
            case 7: st = qimImgBoxSumEqForeGroundLine(s, row8b.data(), at); break;
            case 8: st = qimImgBoxBlurU8Line(s, row8b.data()); break;
            case 9: st = qimImgBoxBlurU16Line(s, row16b.data()); break;
            case 10: st = qimImgBoxLineV1(s, row8b.data()); break;
            case 11: st = qimImgBoxSumEqForeGroundRowV1(s, &dst.rec); break;
            case 12: st = qimImgBoxSumGtRow(s, &dst.rec); break;
            case 13: st = qimImgBoxBlurU8Row(s, &dst.rec); break;
            case 14: st = qimImgBoxBlurU16Row(s, &dst.rec); break;
            default: st = qimImgBoxLineV1(nullptr, row8b.data()) == 3 ? 0 : -99; break;
            }
            FUZZ_CHECK(acc == nullptr || acc == s->accumulator, "move %u returned %p, not the accumulator", op,
                       static_cast<void *>(acc));
            FUZZ_CHECK(st == 0 || st == 3, "operation %u returned %d", op, st);
        }
        FUZZ_CHECK(releaseState(in.u8(), s) == 0, "releasing the state failed");
    }
    FUZZ_CHECK(img.sameAs(imgBytes), "a box-sum state changed its image");
    FUZZ_CHECK(qimImgBoxSumEqForeGroundUnInit(nullptr) == 3 && qimImgBlurU8SumLine(nullptr, 0) == nullptr,
               "a missing state was not refused");
    return 0;
}
