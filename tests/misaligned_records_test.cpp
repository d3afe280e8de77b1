// Records of multi-byte samples whose plane starts, or whose row pitch is,
// not a multiple of the sample size: every entry that reads or writes such
// samples through a record refuses them, writes nothing and reads nothing
// (UndefinedBehaviorSanitizer would report a misaligned access), while the
// same call on aligned planes of the same content succeeds.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "imgproc/qim_resize_lanczos.h"
#include "imgproc/qim_resize_workers.h"
#include "support/log_capture.h"
#include "zentu/qim_boxblur.h"
#include "zentu/qim_image_create.h"
#include "zentu/qim_resize.h"
#include "zentu/qim_resize_area.h"
#include "zentu/qim_resize_nearest.h"
#include "zentu/qim_resize_v1.h"

namespace {

// One plane's content only: rowBytes leaves out the padding, which Record adds when it chooses the
// pitch.
struct PlaneSpec {
    int32_t rowBytes, rows;
};

// Describes one argument image without allocating it; expectRefusals turns it into a new Record
// for each run. Plane sizes are given in bytes apart from w, because w may count pixels, samples
// or pairs depending on the entry called.
struct ImageShape {
    uint32_t fmt;
    int32_t w, h;
    int32_t sample;  // bytes of one channel sample: the alignment the planes need
    // Holds at most four planes, since Record indexes a four-element array of buffers by plane
    // number.
    std::vector<PlaneSpec> planes;
};

// One plane of w pixels of pixelBytes bytes.
ImageShape one(uint32_t fmt, int32_t w, int32_t h, int32_t pixelBytes, int32_t sample) {
    // pixelBytes sets the row size while sample sets the alignment, so three 4-byte channels at w
    // = 40 give rows of 480 bytes that need only 4-byte alignment.
    return {fmt, w, h, sample, {{w * pixelBytes, h}}};
}
// A 4:2:0 two-plane image: luma rows, then h / 2 rows of w / 2 pairs.
ImageShape two(uint32_t fmt, int32_t w, int32_t h, int32_t sample) {
    // Both planes have the same row size, because w / 2 pairs of two samples take w * sample
    // bytes. With 40 x 30 and 2-byte samples that is 80 bytes by 30 rows, then 80 bytes by 15
    // rows. Both w and h should be even, as h / 2 truncates.
    return {fmt, w, h, sample, {{w * sample, h}, {w * sample, h / 2}}};
}

// Where a record is bent: plane `plane` of image `image` starts `addr`
// bytes past an aligned address, or its pitch is `pitch` bytes more than an
// aligned one.
struct Bend {
    // The default of -1 equals no record's index, so a default Bend leaves every plane aligned;
    // expectRefusals relies on this for its control run.
    int image = -1, plane = 0;
    // expectRefusals sets just one of these per run, so a failure points either at the address
    // check or at the pitch check.
    int32_t addr = 0, pitch = 0;
};

// A record over storage of its own: every plane starts on a 64-byte
// boundary (plus the bend), with 16 bytes of padding after each row.
class Record {
public:
    // self is the position of this record in the call and is compared with bend.image, so one Bend
    // can be handed to all the records and alters a single plane of one of them.
    Record(const ImageShape &shape, int self, const Bend &bend, uint32_t seed) {
        z.fmt = shape.fmt;
        z.w = shape.w;
        z.h = shape.h;
        // Bytes are drawn in row and column order, whatever the address or pitch, so a seed gives
        // the same content to the aligned and the bent form of an image.
        std::mt19937 rng(seed);
        for (size_t p = 0; p < shape.planes.size(); ++p) {
            const bool bent = bend.image == self && bend.plane == static_cast<int>(p);
            // Unbent, the pitch stays a multiple of the sample size, since rowBytes is one and 16
            // divides by 2, 4 and 8. For 40 U16 pixels it is 80 + 16 = 96; a pitch bend of 1 makes
            // it 97, so row 0 is still aligned and row 1 is not. Only a check of the pitch itself
            // can catch that case from the record's fields.
            const int32_t pitch = shape.planes[p].rowBytes + 16 + (bent ? bend.pitch : 0);
            const int32_t addr = bent ? bend.addr : 0;
            // Moving up to the 64-byte boundary uses at most 63 of the 128 spare bytes and an
            // address bend at most 4, so the last row still ends inside the buffer. The fill value
            // stays in the padding and the slack, where a stray write shows up when bytes() is
            // compared.
            store_[p].assign(64 + 64 + static_cast<size_t>(pitch) * shape.planes[p].rows, 0xA5);
            uint8_t *base = store_[p].data();
            // The outer remainder handles a base that is already aligned: an offset of 0 gives 64
            // % 64 = 0 rather than a skip of 64 bytes, while an offset of 16 gives 48.
            base += (64 - reinterpret_cast<uintptr_t>(base) % 64) % 64;
            // The record points into store_, so it is valid only while this Record lives and the
            // buffer is not reassigned.
            z.data[p] = base + addr;
            z.stride[p] = pitch;
            // Content bytes whose every fourth byte keeps floats small and finite.
            for (int32_t r = 0; r < shape.planes[p].rows; ++r)
                for (int32_t b = 0; b < shape.planes[p].rowBytes; ++b)
                    z.data[p][static_cast<size_t>(r) * pitch + b] = b % 4 == 3 ? 0x40 : static_cast<uint8_t>(rng());
        }
    }
    // A copy would own new buffers while its z.data still pointed into the source's buffers.
    // Deleting the copy also leaves the class without a move, which is why run holds records
    // through unique_ptr.
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;

    // Copies the whole buffers, including row padding and the slack around the plane, so a
    // comparison also notices writes outside the image. Planes that are not in use come out as
    // empty vectors.
    std::vector<std::vector<uint8_t>> bytes() const { return {store_, store_ + 4}; }

    ZImage z{};

private:
    std::vector<uint8_t> store_[4];
};

// Status an entry gives when its state could not be made (Init returned null).
constexpr int32_t kNoState = -100;

// One row of a test table. call adapts an entry's own signature to an array of record pointers, so
// expectRefusals can drive entries with one, two or three images in the same way.
struct Entry {
    std::string name;
    // The position here is the index used by call, by refused and by the "image" number in a
    // failure trace.
    std::vector<ImageShape> images;  // in the order the call takes them
    std::function<int32_t(ZImage *const *)> call;
    // Needs one status per image, because the same call can fail at different stages: a bent
    // source may stop the making of a state, while a bent destination is refused later by the row
    // call.
    std::vector<int32_t> refused;  // status when image i is bent
    bool logs;                     // the refusal is logged as "... ret=3"
};

// Byte offsets that break a sample of s bytes: odd, and for wider samples
// half a sample (an even offset that is still not a multiple of s).
std::vector<int32_t> breaking(int32_t s) {
    // A one-byte sample cannot be misaligned, so the empty list means no bent runs for that image.
    if (s < 2) return {};
    // Half of a two-byte sample is also 1; returning it once avoids running the same case twice.
    if (s == 2) return {1};
    // Gives {1, 2} for four-byte samples and {1, 4} for eight-byte ones. The second value catches
    // a check that tests only for odd addresses or pitches.
    return {1, s / 2};
}

// Runs each entry once aligned, then once for every combination of image, plane, breaking offset
// and kind of bend. Two single-plane U16 images give 2 x 1 x 1 x 2 = 4 bent runs; with four-byte
// samples there are 8.
void expectRefusals(const std::vector<Entry> &entries) {
    for (const Entry &e : entries) {
        SCOPED_TRACE(e.name);
        const size_t n = e.images.size();
        // Guards the e.refused[i] lookup below. A failed ASSERT returns from this function, so the
        // entries after it in the table are not run either.
        ASSERT_EQ(e.refused.size(), n);
        // Builds new records on each call, so bytes written by one run cannot reach the next.
        // Either snapshot pointer may be null, as in the aligned run, where the destination is
        // expected to change.
        auto run = [&](const Bend &bend, std::vector<std::vector<std::vector<uint8_t>>> *before,
                       std::vector<std::vector<std::vector<uint8_t>>> *after) {
            // Each Record sits in its own heap allocation, so the addresses collected in zs stay
            // valid when this vector grows.
            std::vector<std::unique_ptr<Record>> recs;
            std::vector<ZImage *> zs;
            for (size_t i = 0; i < n; ++i) {
                // The seed depends only on the image's position: content repeats from run to run,
                // but source and destination differ, so a copy that went ahead despite the bend
                // would change the destination.
                recs.emplace_back(new Record(e.images[i], static_cast<int>(i), bend, 7 + static_cast<uint32_t>(i)));
                zs.push_back(&recs.back()->z);
            }
            // Taken after all the records are built and just before the call, sources included, so
            // a write into an input counts as a failure too.
            if (before)
                for (auto &r : recs) before->push_back(r->bytes());
            const int32_t st = e.call(zs.data());
            if (after)
                for (auto &r : recs) after->push_back(r->bytes());
            return st;
        };
        // The aligned call is served: a refusal below is the bend's doing.
        ASSERT_EQ(run(Bend{}, nullptr, nullptr), QIM_OK);
        // Reached only when the aligned call returned QIM_OK.
        for (size_t i = 0; i < n; ++i) {
            const ImageShape &shape = e.images[i];
            for (size_t p = 0; p < shape.planes.size(); ++p)
                for (int32_t off : breaking(shape.sample))
                    for (int kind = 0; kind < 2; ++kind) {
                        Bend b;
                        b.image = static_cast<int>(i);
                        b.plane = static_cast<int>(p);
                        (kind == 0 ? b.addr : b.pitch) = off;
                        // Names the bend in any failure message of this iteration, for example
                        // "image 1 plane 0 pitch +2".
                        SCOPED_TRACE("image " + std::to_string(i) + " plane " + std::to_string(p) +
                                     (kind == 0 ? " address +" : " pitch +") + std::to_string(off));
                        // Made anew for each bent run and ahead of the call, so the count below is
                        // asked of this run's own capture.
                        ztest::LogCapture log;
                        // run appends to these, so they have to start empty for each bend.
                        std::vector<std::vector<std::vector<uint8_t>>> before, after;
                        // This call also fills before and after, so it has to come ahead of the
                        // comparison. EXPECT lets the remaining bends run after a mismatch.
                        EXPECT_EQ(run(b, &before, &after), e.refused[i]);
                        EXPECT_TRUE(before == after) << "an image was written";
                        // With logs false nothing is asked of the log: an entry may write the line
                        // or stay silent.
                        if (e.logs) {
                            EXPECT_GE(log.count(" ret=3"), 1u);
                        }
                    }
        }
    }
}

// Adapts a two-image callable: image 0 becomes its first argument and image 1 its second. f is
// captured by value, so the table entry keeps its own copy after the lambda passed in is gone.
template <typename F>
std::function<int32_t(ZImage *const *)> on2(F f) {
    return [f](ZImage *const *im) { return f(im[0], im[1]); };
}

TEST(MisalignedRecords, BoxFiltersRefuse) {
    // The widening sums pair a U16 source with a U32 or U64 result, so the offsets differ within
    // one entry: 1 for the source, 1 and 2 for a U32 result, 1 and 4 for a U64 one.
    const ImageShape u16 = one(QIM_FMT_U16, 40, 30, 2, 2), s16 = one(QIM_FMT_S16, 40, 30, 2, 2),
                    f32 = one(QIM_FMT_F32, 40, 30, 4, 4), s32 = one(QIM_FMT_S32, 40, 30, 4, 4),
                    u32 = one(QIM_FMT_U32, 40, 30, 4, 4), u64 = one(QIM_FMT_U64, 40, 30, 8, 8);
    // In the last entry the 20 x 12 image is listed first but passed as the final argument, so
    // "image 0" in its trace means that one. The entries built on a state expect kNoState for a
    // bent source, because they get no state to work with.
    const std::vector<Entry> entries = {
        {"qimBoxBlurGrayRowsV1 U16", {u16, u16},
         on2([](ZImage *s, ZImage *d) { return qimBoxBlurGrayRowsV1(s, d, 2, 0, 30); }), {3, 3}, true},
        {"qimBoxBlurGrayRowsV1 S16", {s16, s16},
         on2([](ZImage *s, ZImage *d) { return qimBoxBlurGrayRowsV1(s, d, 2, 3, 20); }), {3, 3}, true},
        {"qimBoxBlurGrayV1 U16", {u16, u16}, on2([](ZImage *s, ZImage *d) { return qimBoxBlurGrayV1(s, d, 3); }),
         {3, 3}, true},
        {"qimBoxBlurGrayRowsV2 U16", {u16, u16},
         on2([](ZImage *s, ZImage *d) { return qimBoxBlurGrayRowsV2(s, d, 2, 0, 30, QIM_BORDER_MIRROR); }), {3, 3},
         true},
        {"qimBoxBlurGrayRowsV2 S16", {s16, s16},
         on2([](ZImage *s, ZImage *d) { return qimBoxBlurGrayRowsV2(s, d, 2, 0, 30, QIM_BORDER_REPLICATE); }),
         {3, 3}, true},
        {"qimBoxBlurGrayV2 F32", {f32, f32},
         on2([](ZImage *s, ZImage *d) { return qimBoxBlurGrayV2(s, d, 2, QIM_BORDER_MIRROR); }), {3, 3}, true},
        {"qimBoxBlurGrayRowsf32", {f32, f32},
         on2([](ZImage *s, ZImage *d) { return qimBoxBlurGrayRowsf32(s, d, 2, 0, 30); }), {3, 3}, false},
        {"qimBoxBlurGrayRowsS32", {s32, s32},
         on2([](ZImage *s, ZImage *d) { return qimBoxBlurGrayRowsS32(s, d, 1, 4, 30); }), {3, 3}, false},
        {"qimBoxBlurGrayRowsU16X128ToU32", {u16, u32},
         on2([](ZImage *s, ZImage *d) { return qimBoxBlurGrayRowsU16X128ToU32(s, d, 2, 0, 30); }), {3, 3}, false},
        {"qimBoxBlurGrayRowsU16xU16X128ToU64",
         {u16, u16, u64},
         [](ZImage *const *im) { return qimBoxBlurGrayRowsU16xU16X128ToU64(im[0], im[1], im[2], 2, 0, 30); },
         {3, 3, 3},
         false},
        {"qimImgBoxBlurU16Init",
         {u16},
         [](ZImage *const *im) {
             qimBoxSumState *s = qimImgBoxBlurU16Init(im[0], 2, 0, 30);
             if (!s) return kNoState;
             // Uses the state once before releasing it, so the aligned run covers more than
             // creation. A null state has already returned above.
             qimImgBlurU16SumLine(s, 0);
             // The release status is the result of the aligned run, so it must be QIM_OK for the
             // entry to pass.
             return qimImgBoxBlurU16UnInit(s);
         },
         {kNoState},
         false},
        {"qimImgBoxBlurU16InitV1",
         {u16},
         [](ZImage *const *im) {
             qimBoxSumState *s = qimImgBoxBlurU16InitV1(im[0], 2, 0, 30);
             return s ? qimImgBoxBlurU16UnInit(s) : kNoState;
         },
         {kNoState},
         false},
        {"qimImgBoxBlurU16Row",
         {u16, u16},
         [](ZImage *const *im) {
             // Only the source is given here. A bent destination therefore gets past this point
             // and is met by the row call, hence the expected pair {kNoState, 3}.
             qimBoxSumState *s = qimImgBoxBlurU16Init(im[0], 2, 0, 30);
             if (!s) return kNoState;
             // Kept in a variable so that the state is released on refusal too, and the release
             // status does not hide the row call's.
             const int32_t r = qimImgBoxBlurU16Row(s, im[1]);
             qimImgBoxBlurU16UnInit(s);
             return r;
         },
         {kNoState, 3},
         false},
        {"qimDiscBlurImageSum",
         {one(QIM_FMT_S32, 20, 12, 4, 4), one(QIM_FMT_S32, 14, 6, 4, 4)},
         [](ZImage *const *im) { return qimDiscBlurImageSum(2, im[1], 3, im[0]); },
         {3, 3},
         false},
    };
    expectRefusals(entries);
}

TEST(MisalignedRecords, ResizeEntriesRefuse) {
    // General sizes (no exact factor), so the typed resizer's tables run.
    auto pair = [](uint32_t fmt, int32_t pixelBytes, int32_t sample) {
        // 40 / 24 and 30 / 18 are both 5 / 3, so neither axis shrinks by a whole number.
        return std::vector<ImageShape>{one(fmt, 40, 30, pixelBytes, sample), one(fmt, 24, 18, pixelBytes, sample)};
    };
    // mode is captured by value because the returned function runs later, from the table, when
    // this lambda's parameter no longer exists.
    auto v1 = [](int32_t mode) {
        return on2([mode](ZImage *s, ZImage *d) { return qimResizeV1(s, d, mode, nullptr); });
    };
    // The last two numbers given to pair are bytes per pixel and bytes per sample. Code 52 has
    // 8-byte pixels of 2-byte samples, so only offset 1 is tried: an offset of 4 would still be
    // aligned for it. The copy entries use equal source and destination sizes to reach a different
    // path from the scaled ones.
    const std::vector<Entry> entries = {
        {"qimResizeV1 U16 bilinear", pair(QIM_FMT_U16, 2, 2), v1(QIM_RESIZE_BILINEAR), {3, 3}, true},
        {"qimResizeV1 U16 nearest", pair(QIM_FMT_U16, 2, 2), v1(QIM_RESIZE_NEAREST), {3, 3}, true},
        {"qimResizeV1 S16 bilinear", pair(QIM_FMT_S16, 2, 2), v1(QIM_RESIZE_BILINEAR), {3, 3}, true},
        {"qimResizeV1 S16 nearest", pair(QIM_FMT_S16, 2, 2), v1(QIM_RESIZE_NEAREST), {3, 3}, true},
        {"qimResizeV1 S32", pair(QIM_FMT_S32, 4, 4), v1(QIM_RESIZE_BILINEAR), {3, 3}, true},
        {"qimResizeV1 U32", pair(QIM_FMT_U32, 4, 4), v1(QIM_RESIZE_BILINEAR), {3, 3}, true},
        {"qimResizeV1 S32C3", pair(QIM_FMT_S32C3, 12, 4), v1(QIM_RESIZE_BILINEAR), {3, 3}, true},
        {"qimResizeV1 S32C4", pair(QIM_FMT_S32C4, 16, 4), v1(QIM_RESIZE_BILINEAR), {3, 3}, true},
        {"qimResizeV1 52", pair(52, 8, 2), v1(QIM_RESIZE_BILINEAR), {3, 3}, true},
        {"qimResizeV1 16387", pair(16387, 8, 2), v1(QIM_RESIZE_BILINEAR), {3, 3}, true},
        // Three 16-bit channels: a code the validator tests no plane of.
        {"qimResizeV1 54", pair(54, 6, 2), v1(QIM_RESIZE_BILINEAR), {3, 3}, false},
        {"qimResizeV1 8193", {two(8193, 40, 30, 2), two(8193, 24, 18, 2)}, v1(QIM_RESIZE_BILINEAR), {3, 3}, true},
        {"qimResizeRowsV1 U16", pair(QIM_FMT_U16, 2, 2),
         on2([](ZImage *s, ZImage *d) { return qimResizeRowsV1(s, d, QIM_RESIZE_BILINEAR, 4, 18, nullptr); }),
         {3, 3}, true},
        {"qimResizeThread U16", pair(QIM_FMT_U16, 2, 2),
         on2([](ZImage *s, ZImage *d) { return qimResizeThread(s, d, QIM_RESIZE_BILINEAR, 2); }), {3, 3}, false},
        {"qimResizeThread S32C4", pair(QIM_FMT_S32C4, 16, 4),
         on2([](ZImage *s, ZImage *d) { return qimResizeThread(s, d, QIM_RESIZE_BILINEAR, 3); }), {3, 3}, false},
        {"qimResizeBilinear U16", pair(QIM_FMT_U16, 2, 2),
         on2([](ZImage *s, ZImage *d) { return qimResizeBilinear(s, d, nullptr); }), {3, 3}, true},
        {"qimResizeBilinearRows S16", pair(QIM_FMT_S16, 2, 2),
         on2([](ZImage *s, ZImage *d) { return qimResizeBilinearRows(s, d, 0, 18, nullptr); }), {3, 3}, true},
        {"qimResizeNearest U16", pair(QIM_FMT_U16, 2, 2),
         on2([](ZImage *s, ZImage *d) { return qimResizeNearest(s, d, nullptr); }), {3, 3}, true},
        {"qimResizeNearestRows S16", pair(QIM_FMT_S16, 2, 2),
         on2([](ZImage *s, ZImage *d) { return qimResizeNearestRows(s, d, 2, 9, nullptr); }), {3, 3}, true},
        {"qimResizeLanczos3 U16", pair(QIM_FMT_U16, 2, 2),
         on2([](ZImage *s, ZImage *d) { return qimResizeLanczos3(s, d, nullptr); }), {3, 3}, true},
        {"qimResizeLanczos3Rows S16", pair(QIM_FMT_S16, 2, 2),
         on2([](ZImage *s, ZImage *d) { return qimResizeLanczos3Rows(s, d, 5, 17, nullptr); }), {3, 3}, true},
        // Equal sizes copy the image.
        {"qimResize U16 copy", {one(QIM_FMT_U16, 20, 6, 2, 2), one(QIM_FMT_U16, 20, 6, 2, 2)},
         on2([](ZImage *s, ZImage *d) { return qimResize(s, d, QIM_RESIZE_BILINEAR); }), {3, 3}, false},
        {"qimResizeRows F32 copy", {one(QIM_FMT_F32, 20, 6, 4, 4), one(QIM_FMT_F32, 20, 6, 4, 4)},
         on2([](ZImage *s, ZImage *d) { return qimResizeRows(s, d, QIM_RESIZE_BILINEAR, 1, 5); }), {3, 3}, false},
        {"qimResizeAreaRowsV1 U16 copy", {one(QIM_FMT_U16, 9, 5, 2, 2), one(QIM_FMT_U16, 9, 5, 2, 2)},
         on2([](ZImage *s, ZImage *d) { return qimResizeAreaRowsV1(nullptr, s, d, 0, 5); }), {3, 3}, false},
        {"qimResizeAreaRows S32 copy", {one(QIM_FMT_S32, 9, 5, 4, 4), one(QIM_FMT_S32, 9, 5, 4, 4)},
         on2([](ZImage *s, ZImage *d) { return qimResizeAreaRows(s, d, 1, 4); }), {3, 3}, false},
        {"qimResizeThread U16 copy", {one(QIM_FMT_U16, 9, 5, 2, 2), one(QIM_FMT_U16, 9, 5, 2, 2)},
         on2([](ZImage *s, ZImage *d) { return qimResizeThread(s, d, QIM_RESIZE_BILINEAR, 2); }), {3, 3}, false},
    };
    expectRefusals(entries);
}

// The fixed-factor and arbitrary-scale members read no format code: their
// own checks know the sample type.
TEST(MisalignedRecords, FloatAndS32MembersRefuse) {
    const uint32_t F = QIM_FMT_F32;
    // 64 x 32 to 16 x 8 is exactly a quarter on both axes, as the fixed-factor members need; up4
    // does the reverse with 8 x 6 to 32 x 24.
    auto down4 = [&](int32_t pixelBytes) {
        return std::vector<ImageShape>{one(F, 64, 32, pixelBytes, 4), one(F, 16, 8, pixelBytes, 4)};
    };
    auto up4 = [&](int32_t pixelBytes) {
        return std::vector<ImageShape>{one(F, 8, 6, pixelBytes, 4), one(F, 32, 24, pixelBytes, 4)};
    };
    // The sample size is fixed at 4 because both formats used with it, S32 and F32, have four-byte
    // samples.
    auto scale = [&](uint32_t fmt, int32_t pixelBytes) {
        return std::vector<ImageShape>{one(fmt, 40, 30, pixelBytes, 4), one(fmt, 24, 18, pixelBytes, 4)};
    };
    using Member = int32_t (*)(const ZImage *, ZImage *, int32_t, int32_t);
    // Holds the member and its row range by value. The ranges in the table stay within the
    // destination height: 8 rows for down4, 24 for up4 and 18 for scale. Some start late or end
    // early, so refusal is also checked for part of an image.
    auto band = [](Member m, int32_t start, int32_t end) {
        return on2([m, start, end](ZImage *s, ZImage *d) { return m(s, d, start, end); });
    };
    // For pair planes the bytes per pixel follow what w counts: 64 samples of 4 bytes make
    // 256-byte rows in the fixed-factor case, while 40 pairs of 8 bytes make 320-byte rows in the
    // arbitrary-scale one. The two-plane entries bend each plane in turn, giving 16 bent runs
    // each.
    const std::vector<Entry> entries = {
        {"qimResizeDown4F32Bilinear", down4(4), band(qimResizeDown4F32Bilinear, 0, 8), {3, 3}, false},
        {"qimResizeDown4RGBF32Bilinear", down4(12), band(qimResizeDown4RGBF32Bilinear, 1, 8), {3, 3}, false},
        {"qimResizeDown4RGBAF32Bilinear", down4(16), band(qimResizeDown4RGBAF32Bilinear, 0, 7), {3, 3}, false},
        {"qimResizeDown4NV21F32Bilinear", {two(F, 64, 32, 4), two(F, 16, 8, 4)},
         band(qimResizeDown4NV21F32Bilinear, 0, 8), {3, 3}, false},
        // Float pair planes count samples in w.
        {"qimResizeDown4UVF32Bilinear", down4(4), band(qimResizeDown4UVF32Bilinear, 0, 8), {3, 3}, false},
        {"qimResizeUp4F32Bilinear", up4(4), band(qimResizeUp4F32Bilinear, 0, 24), {3, 3}, false},
        {"qimResizeUp4RGBF32Bilinear", up4(12), band(qimResizeUp4RGBF32Bilinear, 3, 21), {3, 3}, false},
        {"qimResizeUp4RGBAF32Bilinear", up4(16), band(qimResizeUp4RGBAF32Bilinear, 0, 24), {3, 3}, false},
        {"qimResizeUp4NV21F32Bilinear", {two(F, 8, 6, 4), two(F, 32, 24, 4)},
         band(qimResizeUp4NV21F32Bilinear, 0, 24), {3, 3}, false},
        {"qimResizeUp4UVF32Bilinear", up4(4), band(qimResizeUp4UVF32Bilinear, 0, 24), {3, 3}, false},
        {"qimResizeS32Bilinear", scale(QIM_FMT_S32, 4), band(qimResizeS32Bilinear, 0, 18), {3, 3}, false},
        {"qimResizeF32Bilinear", scale(F, 4), band(qimResizeF32Bilinear, 2, 17), {3, 3}, false},
        {"qimResizeRGBF32Bilinear", scale(F, 12), band(qimResizeRGBF32Bilinear, 0, 18), {3, 3}, false},
        {"qimResizeRGBAF32Bilinear", scale(F, 16), band(qimResizeRGBAF32Bilinear, 0, 18), {3, 3}, false},
        {"qimResizeNV21F32Bilinear", {two(F, 40, 30, 4), two(F, 24, 18, 4)}, band(qimResizeNV21F32Bilinear, 0, 18),
         {3, 3}, false},
        // Here w counts pairs.
        {"qimResizeUVF32Bilinear", scale(F, 8), band(qimResizeUVF32Bilinear, 0, 18), {3, 3}, false},
    };
    expectRefusals(entries);
}

TEST(MisalignedRecords, CopiesRefuse) {
    auto same = [](uint32_t fmt, int32_t pixelBytes, int32_t sample) {
        return std::vector<ImageShape>{one(fmt, 9, 5, pixelBytes, sample), one(fmt, 9, 5, pixelBytes, sample)};
    };
    // qimImageCopy takes the destination first, so the arguments are swapped here to keep image 0
    // as the source, as in the other tables.
    const auto copy = on2([](ZImage *s, ZImage *d) { return qimImageCopy(d, s); });
    // Sample size, not pixel size, decides the offsets: codes 26 and 52 both have 8-byte pixels,
    // but 26 is tried at 1 and 4 and 52 only at 1.
    const std::vector<Entry> entries = {
        {"qimImageCopy S32", same(QIM_FMT_S32, 4, 4), copy, {3, 3}, false},
        {"qimImageCopy S16", same(QIM_FMT_S16, 2, 2), copy, {3, 3}, false},
        {"qimImageCopy U32", same(QIM_FMT_U32, 4, 4), copy, {3, 3}, false},
        {"qimImageCopy U16", same(QIM_FMT_U16, 2, 2), copy, {3, 3}, false},
        {"qimImageCopy F32", same(QIM_FMT_F32, 4, 4), copy, {3, 3}, false},
        {"qimImageCopy 26", same(26, 8, 8), copy, {3, 3}, false},
        {"qimImageCopy 52", same(52, 8, 2), copy, {3, 3}, false},
        {"qimImageCopy 53", same(53, 8, 2), copy, {3, 3}, false},
        {"qimImageCopyRows U16", same(QIM_FMT_U16, 2, 2),
         on2([](ZImage *s, ZImage *d) { return qimImageCopyRows(d, s, 1, 4); }), {3, 3}, false},
    };
    expectRefusals(entries);
}

// The internal drivers that form typed row pointers from a record refuse
// unaligned planes too, whoever calls them.
TEST(MisalignedRecords, TypedDriversRefuse) {
    auto pair = [](uint32_t fmt, int32_t pixelBytes, int32_t sample) {
        return std::vector<ImageShape>{one(fmt, 40, 30, pixelBytes, sample), one(fmt, 24, 18, pixelBytes, sample)};
    };
    // These calls go straight to the drivers with a null first or third argument, so each driver
    // has to refuse by its own check, with no public entry in front of it.
    const std::vector<Entry> entries = {
        {"qimResizeBilinearU16S32C1Image", pair(QIM_FMT_U16, 2, 2),
         on2([](ZImage *s, ZImage *d) { return qimResizeBilinearU16S32C1Image(nullptr, s, d, 0, 18); }), {3, 3},
         false},
        {"qimResizeBilinearS16C1Image", pair(QIM_FMT_S16, 2, 2),
         on2([](ZImage *s, ZImage *d) { return qimResizeBilinearS16C1Image(nullptr, s, d, 1, 17); }), {3, 3}, false},
        {"qimResizeBilinearS32Image", pair(QIM_FMT_S32C3, 12, 4),
         on2([](ZImage *s, ZImage *d) { return qimResizeBilinearS32Image(nullptr, s, d, 0, 18, 3); }), {3, 3},
         false},
        {"qimResizeBilinearU32Image", pair(QIM_FMT_U32, 4, 4),
         on2([](ZImage *s, ZImage *d) { return qimResizeBilinearU32Image(nullptr, s, d, 0, 18, 1); }), {3, 3},
         false},
        {"qimResizeLanczos3U16Rows", pair(QIM_FMT_U16, 2, 2),
         on2([](ZImage *s, ZImage *d) { return qimResizeLanczos3U16Rows(s, d, nullptr, 0, 18); }), {3, 3}, false},
        {"qimResizeLanczos3S16Rows", pair(QIM_FMT_S16, 2, 2),
         on2([](ZImage *s, ZImage *d) { return qimResizeLanczos3S16Rows(s, d, nullptr, 3, 11); }), {3, 3}, false},
    };
    expectRefusals(entries);
}

}  // namespace
