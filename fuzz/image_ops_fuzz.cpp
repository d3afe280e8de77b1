// The exported image functions that take image records, through one table
// grouped by signature: colour converters, every resize generation with its
// row and band forms, rotation, copy, box filters, window counts and
// expansion, disc sums. One input picks an entry, its arguments and fuzzed
// records (formats, sizes at and past the limits, short, zero, negative and
// huge pitches, missing planes, bands), and calls it twice, the destination
// starting from two patterns that differ in every byte. What must hold,
// besides no access outside the blocks and no undefined behaviour:
//   - the status is one the entry documents, and both runs give the same;
//   - no source byte changes;
//   - every destination byte is written with the same value by both runs or
//     left alone by both (nothing depends on the destination's old content);
//   - a call that succeeds on a non-empty band (the whole image, or a band
//     holding an aligned block of 8 destination rows) has written something,
//     and a band call writes no row of plane 0 far outside its band;
//   - the memory manager given to a call gets all its blocks back.
#include <algorithm>
#include <chrono>
#include <map>
#include <string>

#include "fuzz_images.h"
#include "zentu/qim_boxblur.h"
#include "zentu/qim_color.h"
#include "zentu/qim_image_create.h"
#include "zentu/qim_resize.h"
#include "zentu/qim_resize_area.h"
#include "zentu/qim_resize_nearest.h"
#include "zentu/qim_resize_v1.h"
#include "zentu/qim_rotate.h"

namespace {

using zfuzz::ByteReader;
using zfuzz::FuzzImage;
using zfuzz::Hint;


// Everything an entry may be called with.
struct Args {
    ZImage *src = nullptr, *src2 = nullptr, *dst = nullptr;
    int32_t start = 0, end = 0;
    int32_t mode = 2, alpha = 255, angle = 90, radius = 1, value = 255, background = 0, border = 0, threads = 1;
    qimMemMgr *mm = nullptr;
};

using Call = int32_t (*)(Args &);

enum class Size : uint8_t {
    Same,     // destination of the source's size
    Quarter,  // a quarter of it
    Four,     // four times it
    Five,     // up to five times it
    Turn,     // swapped for a quarter turn of the angle
    Any,      // any size near the source's
    Disc,     // the source without its frame of border pixels
};

enum Flags : uint32_t {
    kBand = 1,      // destination rows [start, end)
    kWrites = 2,    // a success on a non-empty band writes the destination
    kTwoSrc = 4,    // a second source of the first one's size and format
    kBoxSize = 8,   // box filters: sources of at least 32 x 24 pixels
    kMode = 16,     // takes a resize mode
    kAlpha = 32,    // takes an alpha value
    kAngle = 64,    // takes an angle
    kRadius = 128,  // takes a radius (and the value, background and border mode that go with it)
    kMgr = 256,     // takes a memory manager
    kThreads = 512, // takes a thread count
};

// Status codes as a set: bit (code + 8).
constexpr uint32_t st(std::initializer_list<int32_t> codes) {
    uint32_t m = 0;
    for (int32_t c : codes) m |= 1u << (c + 8);
    return m;
}
constexpr bool stHas(uint32_t set, int32_t code) { return code >= -8 && code < 24 && ((set >> (code + 8)) & 1u); }

constexpr uint32_t kSt03 = st({0, 3});
// The first resize generation: no resizer it reaches combines statuses.
constexpr uint32_t kStResize1 = st({0, 3, 4, 5});
// Entries that reach a two-plane road (the NV12 / NV21 and 16-bit
// semi-planar workers, nearest on NV12 / NV21) report the OR of the Y and
// chroma statuses: 3 | 5 = 7 too.
constexpr uint32_t kStResize = st({0, 3, 4, 5, 7});
constexpr uint32_t kStAlloc = st({0, 3, 5});
// The area resizer's band form copies equal sizes, and the copy refuses
// codes it cannot copy with 4.
constexpr uint32_t kStArea = st({0, 3, 4, 5});
constexpr uint32_t kStBox = st({0, 3, 4, 5});
// Window counts refuse with 3 only (no size limits of their own).
constexpr uint32_t kStCount = st({0, 3, 5});
// The threaded blur: also -1 when its task queue cannot be made.
constexpr uint32_t kStBoxThread = st({0, 3, 4, 5, -1});

struct Entry {
    const char *name;
    Call call;
    uint32_t srcFormats[8];  // the hint is drawn from these (0 ends the list)
    uint32_t dstFormats[8];  // none: the source's format
    Size size;
    uint32_t flags;
    uint32_t ok;  // statuses the entry documents
};

constexpr uint32_t GRAY = QIM_FMT_GRAY, NV12 = QIM_FMT_NV12, NV21 = QIM_FMT_NV21, I420 = QIM_FMT_I420,
                   YV12 = QIM_FMT_YV12, RGB = QIM_FMT_RGB888, BGR = QIM_FMT_BGR888, RGBA = QIM_FMT_RGBA8888,
                   YUV444 = QIM_FMT_YUV444, RGB444 = QIM_FMT_RGB444, YUYV = QIM_FMT_YUYV,
                   HSV888 = QIM_FMT_HSV888, HSV = QIM_FMT_HSV, U16 = QIM_FMT_U16, S16 = QIM_FMT_S16,
                   U32 = QIM_FMT_U32, S32 = QIM_FMT_S32, F32 = QIM_FMT_F32, U64 = QIM_FMT_U64, UV = QIM_FMT_UV;
// Records of the float members: 12- and 16-byte pixels, float NV21 (4-byte
// semi-planar 4:2:0) and float chroma pairs (8 bytes a pair).
constexpr uint32_t F32x3 = QIM_FMT_S32C3, F32x4 = QIM_FMT_S32C4, NV21F = 40, UVF = 26;

// Calls by signature.
#define SD(fn) #fn, [](Args &a) { return fn(a.src, a.dst); }
#define SDR(fn) #fn, [](Args &a) { return fn(a.src, a.dst, a.start, a.end); }
#define SDA(fn) #fn, [](Args &a) { return fn(a.src, a.dst, a.alpha); }
#define SDAR(fn) #fn, [](Args &a) { return fn(a.src, a.dst, a.alpha, a.start, a.end); }
#define SDX(fn) #fn, [](Args &a) { return fn(a.src, a.dst, a.mm); }
#define SDRX(fn) #fn, [](Args &a) { return fn(a.src, a.dst, a.start, a.end, a.mm); }
#define DS(fn) #fn, [](Args &a) { return fn(a.dst, a.src); }
#define DSA(fn) #fn, [](Args &a) { return fn(a.dst, a.src, a.angle); }
#define DSAR(fn) #fn, [](Args &a) { return fn(a.dst, a.src, a.angle, a.start, a.end); }
#define DSR(fn) #fn, [](Args &a) { return fn(a.dst, a.src, a.start, a.end); }
#define SDK(fn) #fn, [](Args &a) { return fn(a.src, a.dst, a.radius); }
#define SDKR(fn) #fn, [](Args &a) { return fn(a.src, a.dst, a.radius, a.start, a.end); }
#define SDKV(fn) #fn, [](Args &a) { return fn(a.src, a.dst, a.radius, a.value); }
#define SDKVR(fn) #fn, [](Args &a) { return fn(a.src, a.dst, a.radius, a.value, a.start, a.end); }

constexpr uint32_t B = kBand | kWrites, W = kWrites;
#define RESIZE_FORMATS {GRAY, NV21, NV12, RGB, RGBA, S16, U16, F32}
#define RESIZE_FORMATS2 {GRAY, NV21, NV12, BGR, 4, S32, U32, 52}

const Entry kEntries[] = {
    // 4:2:0 fixed-point converters: band and whole image.
    {SDR(qimColorNV21toRGB888u8V1Rows), {NV21}, {RGB}, Size::Same, B, kSt03},
    {SD(qimColorNV21toRGB888u8V1), {NV21}, {RGB}, Size::Same, W, kSt03},
    {SDAR(qimColorNV21toRGBA8888u8V1Rows), {NV21}, {RGBA}, Size::Same, B | kAlpha, kSt03},
    {SDA(qimColorNV21toRGBA8888u8V1), {NV21}, {RGBA}, Size::Same, W | kAlpha, kSt03},
    {SDAR(qimColorI420toRGBA8888u8V1Rows), {I420}, {RGBA}, Size::Same, B | kAlpha, kSt03},
    {SDA(qimColorI420toRGBA8888u8V1), {I420}, {RGBA}, Size::Same, W | kAlpha, kSt03},
    {SDR(qimColorRGB888toNV21u8V1Rows), {RGB}, {NV21}, Size::Same, B, kSt03},
    {SD(qimColorRGB888toNV21u8V1), {RGB}, {NV21}, Size::Same, W, kSt03},
    {SDR(qimColorBGR888toNV21u8V1Rows), {BGR}, {NV21}, Size::Same, B, kSt03},
    {SD(qimColorBGR888toNV21u8V1), {BGR}, {NV21}, Size::Same, W, kSt03},
    {SDR(qimColorRGBA8888toNV21u8V1Rows), {RGBA}, {NV21}, Size::Same, B, kSt03},
    {SD(qimColorRGBA8888toNV21u8V1), {RGBA}, {NV21}, Size::Same, W, kSt03},
    {SDR(qimColorNV12toRGB888u8Rows), {NV12}, {RGB}, Size::Same, B, kSt03},
    {SD(qimColorNV12toRGB888u8), {NV12}, {RGB}, Size::Same, W, kSt03},
    {SDR(qimColorI420toRGB888u8Rows), {I420}, {RGB}, Size::Same, B, kSt03},
    {SD(qimColorI420toRGB888u8), {I420}, {RGB}, Size::Same, W, kSt03},
    {SDR(qimColorRGB888u8toI420V1Rows), {RGB}, {I420}, Size::Same, B, kSt03},
    {SD(qimColorRGB888u8toI420V1), {RGB}, {I420}, Size::Same, W, kSt03},
    {SDR(qimColorNV21toRGB444Rows), {NV21}, {RGB444}, Size::Same, B, kSt03},
    {SD(qimColorNV21toRGB444), {NV21}, {RGB444}, Size::Same, W, kSt03},
    {SDR(qimColorRGB444toNV21u8Rows), {RGB444}, {NV21}, Size::Same, B, kSt03},
    {SD(qimColorRGB444toNV21u8V1), {RGB444}, {NV21}, Size::Same, W, kSt03},
    {SDR(qimColorNV21toBGR888u8RowsV1), {NV21}, {BGR}, Size::Same, B, kSt03},
    {SD(qimColorNV21toBGR888u8V1), {NV21}, {BGR}, Size::Same, W, kSt03},
    {SDR(qimColorNV12toBGR888u8Rows), {NV12}, {BGR}, Size::Same, B, kSt03},
    {SD(qimColorNV12toBGR888u8), {NV12}, {BGR}, Size::Same, W, kSt03},
    // Full-resolution converters and the YV12 repackers.
    {SDR(qimColorYUV444toBGR888u8Rows), {YUV444}, {BGR}, Size::Same, B, kSt03},
    {SD(qimColorYUV444toBGR888u8), {YUV444}, {BGR}, Size::Same, W, kSt03},
    {SDR(qimColorYUV444toRGB888u8Rows), {YUV444}, {RGB}, Size::Same, B, kSt03},
    {SD(qimColorYUV444toRGB888u8), {YUV444}, {RGB}, Size::Same, W, kSt03},
    {SDR(qimColorBGR888u8toYUV444Rows), {BGR}, {YUV444}, Size::Same, B, kSt03},
    {SD(qimColorBGR888u8toYUV444), {BGR}, {YUV444}, Size::Same, W, kSt03},
    {SDR(qimColorRGB888u8toYUV444Rows), {RGB}, {YUV444}, Size::Same, B, kSt03},
    {SD(qimColorRGB888u8toYUV444), {RGB}, {YUV444}, Size::Same, W, kSt03},
    {SDR(qimColorYUYVtoRGB888u8Rows), {YUYV}, {RGB}, Size::Same, B, kSt03},
    {SD(qimColorYUYVtoRGB888u8), {YUYV}, {RGB}, Size::Same, W, kSt03},
    {SDR(qimColorRGB888u8toYUYVRows), {RGB}, {YUYV}, Size::Same, B, kSt03},
    {SD(qimColorRGB888u8toYUYV), {RGB}, {YUYV}, Size::Same, W, kSt03},
    {SDR(qimColorRGB444toGrayu8Rows), {RGB444}, {GRAY}, Size::Same, B, kSt03},
    {SD(qimColorRGB444toGrayu8), {RGB444}, {GRAY}, Size::Same, W, kSt03},
    {SDR(qimColorRGB444toI444u8Rows), {RGB444}, {YUV444}, Size::Same, B, kSt03},
    {SD(qimColorRGB444toI444u8), {RGB444}, {YUV444}, Size::Same, W, kSt03},
    {SDR(qimColorYUV444toRGB444Rows), {YUV444}, {RGB444}, Size::Same, B, kSt03},
    {SD(qimColorYUV444toRGB444), {YUV444}, {RGB444}, Size::Same, W, kSt03},
    {SD(qimColorNV21toYV12u8), {NV21}, {YV12}, Size::Same, W, st({0, 3, -2})},
    {SD(qimColorYV12toNV21u8), {YV12}, {NV21}, Size::Same, W, st({0, 3, -2})},
    // Whole-image integer and float converters.
    {SD(qimColorNV21toBGR888u8_f), {NV21}, {BGR}, Size::Same, W, kSt03},
    {SD(qimColorNV21toBGR888u8), {NV21}, {BGR}, Size::Same, W, kSt03},
    {SDA(qimColorNV21toRGBA8888u8_f), {NV21}, {RGBA}, Size::Same, W | kAlpha, kSt03},
    {SDA(qimColorNV21toRGBA8888u8V1_f), {NV21}, {RGBA}, Size::Same, W | kAlpha, kSt03},
    {SDA(qimColorNV21toRGBA8888u8), {NV21}, {RGBA}, Size::Same, W | kAlpha, kSt03},
    {SD(qimColorNV21toRGB888u8), {NV21}, {RGB}, Size::Same, W, kSt03},
    {SD(qimColorI420toBGR888u8), {I420}, {BGR}, Size::Same, W, kSt03},
    {SD(qimColorBGR8882NV21u8_f), {BGR}, {NV21}, Size::Same, W, kSt03},
    {SD(qimColorBGR888toNV21u8), {BGR}, {NV21}, Size::Same, W, kSt03},
    {SD(qimColorRGBA8888toNV21u8_f), {RGBA}, {NV21}, Size::Same, W, kSt03},
    {SD(qimColorRGBA8888toNV21u8V1_f), {RGBA}, {NV21}, Size::Same, W, kSt03},
    {SD(qimColorRGBA8888toNV21u8), {RGBA}, {NV21}, Size::Same, W, kSt03},
    {SD(qimColorRGB888toNV21u8), {RGB}, {NV21}, Size::Same, W, kSt03},
    {SD(qimColorBGR888toI420u8), {BGR}, {I420}, Size::Same, W, kSt03},
    {SD(qimColorRGB888toI420u8), {RGB}, {I420}, Size::Same, W, st({0, -1, -2})},
    // HSV.
    {SD(qimColorNV21toHSV888u8), {NV21}, {HSV888}, Size::Same, W, st({0, 3, 4})},
    {SD(qimColorYCbCrtoHSV888u8), {NV21}, {HSV888}, Size::Same, W, st({0, 3, 4})},
    {SDR(qimColorYUV444toHSV888u8Row), {YUV444}, {HSV888}, Size::Same, B, st({0, 3, 4})},
    {SD(qimColorYUV444toHSV888u8), {YUV444}, {HSV888}, Size::Same, W, st({0, 3, 4})},
    {SDR(qimColorYUV444toHSVRow), {YUV444}, {HSV}, Size::Same, B, st({0, 3, 4})},
    {SD(qimColorYUV444toHSV), {YUV444}, {HSV}, Size::Same, W, st({0, 3, 4})},

    // Resize entries and their dispatchers.
    {"qimResize", [](Args &a) { return qimResize(a.src, a.dst, a.mode); }, RESIZE_FORMATS, {}, Size::Any,
     W | kMode, kStResize1},
    {"qimResizeRows", [](Args &a) { return qimResizeRows(a.src, a.dst, a.mode, a.start, a.end); }, RESIZE_FORMATS2,
     {}, Size::Any, B | kMode, kStResize1},
    {"qimResizeV1", [](Args &a) { return qimResizeV1(a.src, a.dst, a.mode, a.mm); }, RESIZE_FORMATS, {}, Size::Any,
     W | kMode | kMgr, kStResize},
    {"qimResizeV1", [](Args &a) { return qimResizeV1(a.src, a.dst, a.mode, a.mm); }, RESIZE_FORMATS2, {},
     Size::Any, W | kMode | kMgr, kStResize},
    {"qimResizeRowsV1", [](Args &a) { return qimResizeRowsV1(a.src, a.dst, a.mode, a.start, a.end, a.mm); },
     RESIZE_FORMATS, {}, Size::Any, B | kMode | kMgr, kStResize},
    {"qimResizeRowsV1", [](Args &a) { return qimResizeRowsV1(a.src, a.dst, a.mode, a.start, a.end, a.mm); },
     {F32x3, F32x4, 54, 8193, 16387, I420, YUV444, 7}, {}, Size::Any, B | kMode | kMgr, kStResize},
    {"qimResizeThread", [](Args &a) { return qimResizeThread(a.src, a.dst, a.mode, a.threads); }, RESIZE_FORMATS,
     {}, Size::Any, W | kMode | kThreads, kStResize},
    {SDRX(qimResizeBilinearRows), RESIZE_FORMATS, {}, Size::Any, B | kMgr, kStResize},
    {SDX(qimResizeBilinear), RESIZE_FORMATS2, {}, Size::Any, W | kMgr, kStResize},
    {SDX(qimResizeBilinear), {NV21, NV12}, {}, Size::Quarter, W | kMgr, kStResize},
    // Lanczos-3, nearest and area.
    {SDX(qimResizeLanczos3), {GRAY, U16, S16, NV12, NV21}, {}, Size::Any, W | kMgr, kStAlloc},
    {SDRX(qimResizeLanczos3Rows), {GRAY, U16, S16, NV12, NV21}, {}, Size::Any, B | kMgr, kStAlloc},
    {SDX(qimResizeNearest), {GRAY, NV12, NV21, S16, U16, UV}, {}, Size::Any, W | kMgr, kStResize},
    {SDRX(qimResizeNearestRows), {GRAY, NV12, NV21, S16, U16, UV}, {}, Size::Any, B | kMgr, kStResize},
    {"qimResizeAreaRowsV1",
     [](Args &a) { return qimResizeAreaRowsV1(a.mm, a.src, a.dst, static_cast<uint32_t>(a.start), a.end); },
     {GRAY}, {}, Size::Any, B | kMgr, kStArea},
    {"qimResizeAreaRows",
     [](Args &a) { return qimResizeAreaRows(a.src, a.dst, static_cast<uint32_t>(a.start), a.end); }, {GRAY}, {},
     Size::Any, B, kStArea},
    // Two GRAY images: the band form's status without the copy's 4.
    {SD(qimResizeArea), {GRAY}, {}, Size::Any, W, kStAlloc},
    // Fixed factors.
    {SDR(qimResizeDown4u8Bilinear), {GRAY}, {}, Size::Quarter, B, kSt03},
    {SDR(qimResizeDown4UVu8Bilinear), {UV}, {}, Size::Quarter, B, kSt03},
    {SDR(qimResizeDown4NV21u8Bilinear), {NV21}, {}, Size::Quarter, B, kSt03},
    {SDR(qimResizeDown4F32Bilinear), {F32}, {}, Size::Quarter, B, kSt03},
    {SDR(qimResizeDown4RGBu8Bilinear), {RGB}, {}, Size::Quarter, B, kSt03},
    {SDR(qimResizeDown4RGBAu8Bilinear), {RGBA}, {}, Size::Quarter, B, kSt03},
    {SDR(qimResizeDown4RGBF32Bilinear), {F32x3}, {}, Size::Quarter, B, kSt03},
    {SDR(qimResizeDown4RGBAF32Bilinear), {F32x4}, {}, Size::Quarter, B, kSt03},
    {SDR(qimResizeDown4NV21F32Bilinear), {NV21F}, {}, Size::Quarter, B, kSt03},
    {SDR(qimResizeDown4UVF32Bilinear), {F32}, {}, Size::Quarter, B, kSt03},
    {SDR(qimResizeUp4u8Bilinear), {GRAY}, {}, Size::Four, B, kSt03},
    {SDR(qimResizeUp4RGBu8Bilinear), {RGB}, {}, Size::Four, B, kSt03},
    {SDR(qimResizeUp4RGBAu8Bilinear), {RGBA}, {}, Size::Four, B, kSt03},
    {SDR(qimResizeUp4NV21u8Bilinear), {NV21}, {}, Size::Four, B, kSt03},
    {SDR(qimResizeUp4UVu8Bilinear), {GRAY}, {}, Size::Four, B, kSt03},
    {SDR(qimResizeUp4F32Bilinear), {F32}, {}, Size::Four, B, kSt03},
    {SDR(qimResizeUp4RGBF32Bilinear), {F32x3}, {}, Size::Four, B, kSt03},
    {SDR(qimResizeUp4RGBAF32Bilinear), {F32x4}, {}, Size::Four, B, kSt03},
    {SDR(qimResizeUp4NV21F32Bilinear), {NV21F}, {}, Size::Four, B, kSt03},
    {SDR(qimResizeUp4UVF32Bilinear), {F32}, {}, Size::Four, B, kSt03},
    {SDR(qimResizeUp5u8Bilinear), {GRAY}, {}, Size::Five, B, kSt03},
    // Arbitrary-scale bilinear members.
    {SDR(qimResizeu8Bilinear), {GRAY}, {}, Size::Any, B, kStAlloc},
    {"qimResizeu8BilinearV1",
     [](Args &a) {
         // The context fixes the two widths; it is made for the records given.
         qimResizeu8BilinearCtx *ctx =
             qimResizeu8BilinearInit(a.src ? a.src->w : 1, a.dst ? a.dst->w : 1);
         const int32_t r = qimResizeu8BilinearV1(ctx, a.src, a.dst, a.start, a.end);
         if (ctx) FUZZ_CHECK(qimResizeu8BilinearDeInit(ctx) == 0, "qimResizeu8BilinearDeInit failed");
         return r;
     },
     {GRAY}, {}, Size::Any, B, kStAlloc},
    {SDR(qimResizeS32Bilinear), {S32}, {}, Size::Any, B, kStAlloc},
    {SDR(qimResizeF32Bilinear), {F32}, {}, Size::Any, B, kStAlloc},
    {SDR(qimResizeRGBu8Bilinear), {RGB}, {}, Size::Any, B, kStAlloc},
    {SDR(qimResizeRGBAu8Bilinear), {RGBA}, {}, Size::Any, B, kStAlloc},
    {SDR(qimResizeRGBF32Bilinear), {F32x3}, {}, Size::Any, B, kStAlloc},
    {SDR(qimResizeRGBAF32Bilinear), {F32x4}, {}, Size::Any, B, kStAlloc},
    {SDR(qimResizeNV21u8Bilinear), {NV21}, {}, Size::Any, B, kStAlloc},
    {SDR(qimResizeUVu8Bilinear), {UV}, {}, Size::Any, B, kStAlloc},
    {SDR(qimResizeNV21F32Bilinear), {NV21F}, {}, Size::Any, B, kStAlloc},
    {SDR(qimResizeUVF32Bilinear), {UVF}, {}, Size::Any, B, kStAlloc},

    // Rotation.
    {DSAR(qimRotateGrayRestrictAngleRows), {GRAY}, {}, Size::Turn, B | kAngle, st({0, 3, -2})},
    {DSAR(qimRotateUVRestrictAngleRows), {UV}, {}, Size::Turn, B | kAngle, kSt03},
    {DSA(qim_Rotate90_GRAY), {GRAY}, {}, Size::Turn, W | kAngle, st({0, 3, -2})},
    {DS(qim_Rotate180_GRAY), {GRAY}, {}, Size::Same, W, st({0, 3, -2})},
    {DSA(qim_Rotate90_NV21), {NV21}, {}, Size::Turn, W | kAngle, st({0, 3, -2})},
    {DS(qim_Rotate180_NV21), {NV21}, {}, Size::Same, W, st({0, 3, -2})},
    {DSA(qim_Rotate90_B8G8R8), {BGR, RGB, QIM_FMT_HSV888}, {}, Size::Turn, W | kAngle, st({0, 3, 4, -2})},
    {DS(qim_Rotate180_B8G8R8), {BGR, RGB}, {}, Size::Same, W, st({0, 3, -2})},
    // Copy.
    {DSR(qimImageCopyRows), {GRAY, NV21, RGB, YUV444, S16, F32, 26, 52}, {}, Size::Same, B, st({0, 3, 4})},
    {DSR(qimImageCopyRows), {BGR, HSV888, RGB444, S32, U32, U16, UV, 53}, {}, Size::Same, B, st({0, 3, 4})},
    {DS(qimImageCopy), {GRAY, NV21, RGB, YUV444, U16, 26, NV12, I420}, {}, Size::Same, W, st({0, 3, 4})},

    // Box filters.
    {SDKR(qimBoxBlurGrayRows), {GRAY}, {}, Size::Same, B | kBoxSize | kRadius, kStBox},
    {SDK(qimBoxBlurGray), {GRAY}, {}, Size::Same, W | kBoxSize | kRadius, kStBox},
    {SDKR(qimBoxBlurGrayRowsV1), {GRAY, U16, S16}, {}, Size::Same, B | kBoxSize | kRadius, kStBox},
    {SDK(qimBoxBlurGrayV1), {GRAY, U16, S16}, {}, Size::Same, W | kBoxSize | kRadius, kStBox},
    {"qimBoxBlurGrayThread", [](Args &a) { return qimBoxBlurGrayThread(a.src, a.dst, a.radius, a.threads); },
     {GRAY}, {}, Size::Same, W | kBoxSize | kRadius | kThreads, kStBoxThread},
    {"qimBoxBlurGrayRowsV2",
     [](Args &a) { return qimBoxBlurGrayRowsV2(a.src, a.dst, a.radius, a.start, a.end, a.border); },
     {GRAY, S16, U16, F32}, {}, Size::Same, B | kBoxSize | kRadius, kStBox},
    {"qimBoxBlurGrayV2", [](Args &a) { return qimBoxBlurGrayV2(a.src, a.dst, a.radius, a.border); },
     {GRAY, S16, U16, F32}, {}, Size::Same, W | kBoxSize | kRadius, kStBox},
    {SDKR(qimBoxBlurGrayRowsf32), {F32}, {}, Size::Same, B | kBoxSize | kRadius, kStBox},
    {SDKR(qimBoxBlurGrayRowsS32), {S32}, {}, Size::Same, B | kBoxSize | kRadius, kStBox},
    {SDKR(qimBoxBlurGrayRowsU16X128ToU32), {U16}, {U32}, Size::Same, B | kBoxSize | kRadius, kStBox},
    {"qimBoxBlurGrayRowsU16xU16X128ToU64",
     [](Args &a) { return qimBoxBlurGrayRowsU16xU16X128ToU64(a.src, a.src2, a.dst, a.radius, a.start, a.end); },
     {U16}, {U64}, Size::Same, B | kBoxSize | kRadius | kTwoSrc, kStBox},
    // Window counts and expansion.
    {SDKVR(qimImgBoxSumEqForeGroundRow), {GRAY}, {}, Size::Same, B | kBoxSize | kRadius, kStCount},
    {SDKV(qimImgBoxSumEqForeGround), {GRAY}, {}, Size::Same, W | kBoxSize | kRadius, kStCount},
    {SDKVR(qimImgExpandRowV1), {GRAY}, {}, Size::Same, B | kBoxSize | kRadius, kStBox},
    {SDKV(qimImgExpandV1), {GRAY}, {}, Size::Same, W | kBoxSize | kRadius, kStBox},
    {"qimImgExpandRowV2",
     [](Args &a) { return qimImgExpandRowV2(a.src, a.dst, a.radius, a.value, a.background, a.start, a.end); },
     {GRAY}, {}, Size::Same, B | kBoxSize | kRadius, kStBox},
    {"qimImgExpandV2", [](Args &a) { return qimImgExpandV2(a.src, a.dst, a.radius, a.value, a.background); },
     {GRAY}, {}, Size::Same, W | kBoxSize | kRadius, kStBox},
    // Disc sums over a frame of border pixels (what they write depends on
    // the frame, so only the common properties are asked).
    {"qimDiscBlurImageSum", [](Args &a) { return qimDiscBlurImageSum(a.radius, a.dst, a.border, a.src); }, {S32},
     {S32}, Size::Disc, kRadius, kSt03},
};

constexpr size_t kEntryCount = sizeof kEntries / sizeof kEntries[0];

size_t countOf(const uint32_t (&list)[8]) {
    size_t n = 0;
    while (n < 8 && list[n] != 0) ++n;
    return n;
}

bool isQuarterTurn(int32_t a) { return a == 90 || a == -270 || a == 270 || a == -90; }

// Sizes near the limits only now and then; the rest small, even by default.
Hint sourceHint(ByteReader &in, const Entry &e, uint32_t fmt) {
    // A short input (zeros) asks for 24 x 16, 40 x 32 for the box filters.
    auto around = [&in](int32_t base, int32_t lo, int32_t hi) {
        return lo + static_cast<int32_t>((in.below(static_cast<uint32_t>(hi - lo + 1)) + (base - lo)) %
                                         static_cast<uint32_t>(hi - lo + 1));
    };
    Hint h{fmt, around(24, 1, 64), around(16, 1, 48)};
    if (e.flags & kBoxSize) {
        h.w = around(40, 28, 96);
        h.h = around(32, 20, 72);
    }
    if (e.size == Size::Quarter) {
        h.w = around(4, 1, 12) * 8;
        h.h = around(3, 1, 10) * 8;
    }
    if (e.size == Size::Disc) {
        h.w = around(24, 8, 60);
        h.h = around(20, 8, 60);
    }
    if (in.below(4) != 3) {
        h.w &= ~1;
        h.h &= ~1;
        if (h.w == 0) h.w = 2;
        if (h.h == 0) h.h = 2;
    }
    if (in.below(32) == 31) h.w = in.flag() ? 32760 : in.range(1000, 6000);
    return h;
}

int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(v, INT32_MIN), INT32_MAX)); }

int32_t nearExtent(ByteReader &in, int64_t s) {
    switch (in.below(9)) {
    case 0: return clamp32(s * 2);
    case 1: return clamp32(s / 2);
    case 2: return clamp32(s * 4);
    case 3: return clamp32(s / 4);
    case 4: return clamp32(s * 3);
    case 5: return in.range(1, 64);
    case 6: return clamp32(s + in.range(-3, 3));
    case 7: return clamp32(s * 5);
    default: return clamp32(s);
    }
}

Hint destinationHint(ByteReader &in, const Entry &e, const ZImage &src, const Args &a) {
    uint32_t fmt = src.fmt;
    const size_t nd = countOf(e.dstFormats);
    if (nd != 0) fmt = e.dstFormats[in.below(static_cast<uint32_t>(nd))];
    else if ((e.flags & kMode) && in.below(4) == 0) fmt = e.srcFormats[in.below(static_cast<uint32_t>(countOf(e.srcFormats)))];
    const int64_t w = src.w, h = src.h;
    Hint d{fmt, src.w, src.h};
    switch (e.size) {
    case Size::Same: break;
    case Size::Quarter: d.w = src.w / 4; d.h = src.h / 4; break;
    case Size::Four: d.w = clamp32(w * 4); d.h = clamp32(h * 4); break;
    case Size::Five: d.w = clamp32(w * 5 - in.range(0, 4)); d.h = clamp32(h * 5 - in.range(0, 4)); break;
    case Size::Turn:
        if (isQuarterTurn(a.angle)) std::swap(d.w, d.h);
        break;
    case Size::Any: d.w = nearExtent(in, w); d.h = nearExtent(in, h); break;
    case Size::Disc: d.w = clamp32(w - 2 * static_cast<int64_t>(a.border)); d.h = clamp32(h - 2 * static_cast<int64_t>(a.border)); break;
    }
    return d;
}

const int32_t kModes[] = {2, 2, 2, 3, 4, 5, 0, 1, -1, 6};
const int32_t kAngles[] = {90, -270, 270, -90, 180, -180, 0, 360, 45, INT32_MIN};
const int32_t kRadii[] = {0, -1, 9, 12, 15, 20, 40, 90, 127, 128, 181, 23170, 32767, INT32_MAX};
const int32_t kValues[] = {255, 0, 1, 128, 254, 256, -1, INT32_MIN};
const int32_t kBackgrounds[] = {0, 255, 1, 128, 254, 256, -1, INT32_MIN};
const int32_t kBorderModes[] = {0, 1, 0, 1, 256, 257, 2, -1};
const int32_t kThreadCounts[] = {1, 2, 3, 4, 8, 9, 0, -1};

void fuzzArgs(ByteReader &in, const Entry &e, Args &a) {
    if (e.flags & kMode) a.mode = in.pick(kModes);
    if (e.flags & kAlpha) a.alpha = in.flag() ? in.u8() : in.i32();
    if (e.flags & kAngle) a.angle = in.pick(kAngles);
    if (e.flags & kRadius) {
        a.radius = in.below(4) != 3 ? in.range(1, 8) : in.pick(kRadii);
        a.value = in.pick(kValues);
        a.background = in.pick(kBackgrounds);
        if (e.size == Size::Disc && a.radius > 63) a.radius = in.range(-1, 70);
        a.border = e.size == Size::Disc ? a.radius + 1 + in.range(0, 3) - (in.below(8) == 7) * 2
                                        : in.pick(kBorderModes);
    }
    if (e.flags & kThreads) a.threads = in.pick(kThreadCounts);
    if (e.flags & kMgr) a.mm = in.flag() ? zfuzz::manager() : nullptr;
}

void fuzzBand(ByteReader &in, int32_t h, Args &a) {
    switch (in.below(8)) {
    case 0: case 1: case 2: a.start = 0; a.end = h; break;
    case 3: a.start = in.range(0, h); a.end = in.range(0, h); break;
    case 4: a.start = in.range(0, h / 8 + 1) * 8; a.end = a.start + in.range(1, 4) * 8; break;
    case 5: a.start = in.range(0, h); a.end = a.start + in.range(1, 9); break;
    case 6: a.start = in.pick(zfuzz::kEdgeDims); a.end = in.pick(zfuzz::kEdgeDims); break;
    default: a.start = in.i32(); a.end = in.i32(); break;
    }
}

// A band that must produce rows: inside the destination and holding an
// aligned block of 8 rows (so that documented rounding of a band to pairs or
// groups of four cannot empty it).
bool bandMustWrite(int32_t start, int32_t end, int32_t h) {
    if (start < 0 || end > h || start >= end) return false;
    const int64_t first = (static_cast<int64_t>(start) + 7) / 8 * 8;
    return first + 8 <= end;
}

struct DestinationCheck {
    bool written = false;
    int64_t badByte = -1, farRow = -1;
    int plane = 0;
    unsigned v0 = 0, v1 = 0;
};

// Compares the two runs' destinations with the patterns they started from.
// Plain loops over the harness's own copies: left uninstrumented for speed.
ZFUZZ_PLAIN DestinationCheck checkDestination(const FuzzImage &dst, const std::vector<uint8_t> (&out)[2],
                                             uint32_t seed, bool band, int32_t start, int32_t end) {
    DestinationCheck c;
    const ZImage &d = dst.rec;
    const bool rowsKnown = band && d.stride[0] > 0 && start >= 0 && start < end && end <= d.h;
    const uint8_t *p0 = FuzzImage::pattern(seed, false), *p1 = FuzzImage::pattern(seed, true);
    const uint8_t *o0 = out[0].data(), *o1 = out[1].data();
    for (size_t b = 0; b < dst.blocks(); ++b) {
        const int plane = dst.blockPlane(b);
        const int64_t stride = d.stride[plane];
        const size_t n = dst.blockSize(b);
        for (size_t i = 0, j = 0; i < n; ++i, ++j, ++o0, ++o1) {
            if (j == FuzzImage::kCycle) j = 0;
            if (*o0 == *o1) {
                c.written = true;
                if (rowsKnown && plane == 0 && c.farRow < 0) {
                    const int64_t row = static_cast<int64_t>(i) / stride;
                    if (row < static_cast<int64_t>(start) - 8 || row >= static_cast<int64_t>(end) + 8) c.farRow = row;
                }
            } else if (c.badByte < 0 && (*o0 != p0[j] || *o1 != p1[j])) {
                c.badByte = static_cast<int64_t>(i);
                c.plane = plane;
                c.v0 = *o0;
                c.v1 = *o1;
            }
        }
    }
    return c;
}

uint32_t entryIndex(const char *name) {
    for (uint32_t i = 0; i < kEntryCount; ++i)
        if (strcmp(kEntries[i].name, name) == 0) return i;
    abort();
}

// qimResizeAreaRows on two 42 x 2 records of an unlisted code: equal sizes
// go through the copy, which refuses the code with 4.
std::vector<uint8_t> areaCopyOfUnlistedCode() {
    zfuzz::ByteWriter w;
    w.below(kEntryCount, entryIndex("qimResizeAreaRows"));
    w.u8(18);  // source hint 42 x 2, kept even, not wide
    w.u8(34);
    w.u8(0);
    w.u8(0);
    w.u8(7);  // the source's code: any 32-bit value
    w.u8(1);
    w.u32(0xF1508888u);
    w.u8(0);  // the hinted size
    w.u8(0);
    w.u8(0);  // plane 0: exact pitch, present
    w.u8(0);
    for (int p = 1; p < 4; ++p) {  // planes the code has not: none
        w.u8(0);
        w.u8(0);
    }
    for (int i = 0; i < 8; ++i) w.u8(0);  // content
    w.u8(8);  // destination of the source's size and code; the rest zeros
    w.u8(8);
    return w.data();
}

// Seeds: every entry with each of its source formats, all else as a short
// input reads (the common case); and the hand-spelled cases above.
std::vector<std::vector<uint8_t>> seeds() {
    std::vector<std::vector<uint8_t>> out;
    for (uint32_t i = 0; i < kEntryCount; ++i) {
        const uint32_t n = static_cast<uint32_t>(countOf(kEntries[i].srcFormats));
        for (uint32_t f = 0; f < n; ++f) {
            zfuzz::ByteWriter w;
            w.below(kEntryCount, i);
            w.below(n, f);
            out.push_back(w.data());
        }
    }
    out.push_back(areaCopyOfUnlistedCode());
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
    const Entry &e = kEntries[in.below(kEntryCount)];
    const uint32_t fmt = e.srcFormats[in.below(static_cast<uint32_t>(countOf(e.srcFormats)))];
    Args a;
    fuzzArgs(in, e, a);

    zfuzz::Budget budget;
    FuzzImage src, src2, dst;
    zfuzz::makeImage(in, sourceHint(in, e, fmt), budget, src, true);
    if (e.flags & kTwoSrc) {
        Hint h2{src.rec.fmt, src.rec.w, src.rec.h};
        zfuzz::makeImage(in, h2, budget, src2, true);
    }
    zfuzz::makeImage(in, destinationHint(in, e, src.rec, a), budget, dst, false);
    if (e.flags & kBand) fuzzBand(in, dst.rec.h, a);
    // Now and then a record is missing altogether.
    const uint32_t missing = in.below(24);
    a.src = missing == 21 ? nullptr : &src.rec;
    a.src2 = missing == 22 ? nullptr : &src2.rec;
    a.dst = missing == 23 ? nullptr : &dst.rec;

    const std::vector<uint8_t> srcBytes = src.snapshot(), src2Bytes = src2.snapshot();
    const ZImage srcRec = src.rec, dstRec = dst.rec;
    const uint32_t seed = in.u32();
    int32_t status[2];
    std::vector<uint8_t> out[2];
    for (int run = 0; run < 2; ++run) {
        dst.fillPattern(seed, run == 1);
        Args call = a;
        status[run] = e.call(call);
        out[run] = dst.snapshot();
        FUZZ_CHECK(memcmp(&srcRec, &src.rec, sizeof srcRec) == 0 && memcmp(&dstRec, &dst.rec, sizeof dstRec) == 0,
                   "%s changed a record", e.name);
    }
    const ZImage &s = src.rec, &d = dst.rec;
    FUZZ_CHECK(status[0] == status[1], "%s returned %d, then %d", e.name, status[0], status[1]);
    FUZZ_CHECK(stHas(e.ok, status[0]),
               "%s returned %d (src fmt %u %dx%d strides %d %d %d, dst fmt %u %dx%d strides %d %d %d, band [%d, %d), "
               "mode %d angle %d radius %d)",
               e.name, status[0], s.fmt, s.w, s.h, s.stride[0], s.stride[1], s.stride[2], d.fmt, d.w, d.h,
               d.stride[0], d.stride[1], d.stride[2], a.start, a.end, a.mode, a.angle, a.radius);
    FUZZ_CHECK(src.sameAs(srcBytes) && src2.sameAs(src2Bytes), "%s changed its source", e.name);

    // Byte by byte: written alike by both runs, or left alone by both.
    const DestinationCheck c = checkDestination(dst, out, seed, (e.flags & kBand) != 0, a.start, a.end);
    FUZZ_CHECK(c.badByte < 0,
               "%s wrote byte %lld of plane %d differently in the two runs (%u, %u): it depends on the destination's "
               "old content",
               e.name, static_cast<long long>(c.badByte), c.plane, c.v0, c.v1);
    FUZZ_CHECK(c.farRow < 0, "%s wrote row %lld of plane 0 for the band [%d, %d)", e.name,
               static_cast<long long>(c.farRow), a.start, a.end);
    const bool written = c.written;
    if (status[0] == QIM_OK && (e.flags & kWrites) && a.dst != nullptr) {
        // A whole-image call over images that hold pixels, or a band call on
        // such a band.
        const bool pixels = d.w >= 1 && d.h >= 1 && (a.src == nullptr || (s.w >= 1 && s.h >= 1));
        const bool mustWrite = pixels && (!(e.flags & kBand) || bandMustWrite(a.start, a.end, d.h));
        FUZZ_CHECK(written || !mustWrite,
                   "%s returned 0 and wrote nothing (src fmt %u %dx%d, dst fmt %u %dx%d, band [%d, %d), mode %d, "
                   "angle %d)",
                   e.name, s.fmt, s.w, s.h, d.fmt, d.w, d.h, a.start, a.end, a.mode, a.angle);
    }
    if (getenv("ZFP")) {
        static std::map<std::string, std::pair<double, long>> prof;
        static auto t0 = std::chrono::steady_clock::now();
        static bool reg = (atexit([] {
            for (auto &kv : prof) fprintf(stderr, "PROF %-40s %8.3f s %ld\n", kv.first.c_str(), kv.second.first, kv.second.second);
        }), true);
        (void)reg;
        auto t1 = std::chrono::steady_clock::now();
        prof[e.name].first += std::chrono::duration<double>(t1 - t0).count();
        prof[e.name].second++;
        t0 = std::chrono::steady_clock::now();
    }
    zfuzz::checkManagerEmpty();
    return 0;
}
