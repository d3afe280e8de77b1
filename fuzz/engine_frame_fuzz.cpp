// Frames on a ready engine (made once per process from the sample
// configuration and the runtime stand-in's sample models): fuzzed records of
// the five images, subject boxes, face rectangles and rotations. What must
// hold, besides no access outside the planes and no undefined behaviour:
//   - process returns 0, -1 or 3 and nothing else;
//   - 3 writes nothing: the output and the matte keep their bytes;
//   - -1 leaves the bokeh frame in the output;
//   - 0 leaves the bokeh frame in the output outside the subject box (the
//     box made even, one pixel more on each side), all of it when there is
//     no subject;
//   - the source, bokeh and depth-of-field images are never written;
//   - setting the rotation answers 0 for 0, 90, 180, 270 and 360, else 1.
#include <algorithm>

#include "fuzz_images.h"
#include "orna_standin.h"
#include "zentu/zentu_lumora.h"

namespace {

using zfuzz::ByteReader;
using zfuzz::FuzzImage;

void *gEngine = nullptr;

// One image of the frame: its record (possibly spoilt) and a block per
// plane of exactly the bytes that record claims.
struct FrameImage {
    FuzzImage img;
    bool yuv = false;
};

const int32_t kOddDims[] = {0, -2, 1, 3, 32761, 32760, INT32_MIN, INT32_MAX};
const uint32_t kOtherFormats[] = {QIM_FMT_GRAY, QIM_FMT_NV12, QIM_FMT_NV21, QIM_FMT_RGB888, 0, 19, 99};

// The record a frame image should have, spoilt now and then (one field of
// one image, or a missing plane), then its planes.
void makeFrameImage(ByteReader &in, FrameImage &f, uint32_t fmt, int32_t w, int32_t h, zfuzz::Budget &budget,
                    bool spoil) {
    ZImage r{};
    r.fmt = fmt;
    r.w = w;
    r.h = h;
    const bool yuv = fmt == QIM_FMT_NV12 || fmt == QIM_FMT_NV21;
    r.stride[0] = w;
    if (yuv) r.stride[1] = w;
    bool missing[2] = {false, false};
    if (spoil) {
        switch (in.below(8)) {
        case 0: r.fmt = in.pick(kOtherFormats); break;
        case 1: r.w = in.flag() ? r.w + in.range(-2, 2) : in.pick(kOddDims); break;
        case 2: r.h = in.flag() ? r.h + in.range(-2, 2) : in.pick(kOddDims); break;
        case 3: r.stride[0] = r.w + in.range(-3, 64); break;
        case 4: r.stride[1] = in.flag() ? 0 : r.w + in.range(-3, 64); break;
        case 5: missing[0] = true; break;
        case 6: missing[1] = true; break;
        default: std::swap(r.w, r.h); r.stride[0] = r.w; if (yuv) r.stride[1] = r.w; break;
        }
    }
    f.yuv = r.fmt == QIM_FMT_NV12 || r.fmt == QIM_FMT_NV21 || yuv;
    f.img.rec = r;
    for (int p = 0; p < (f.yuv ? 2 : 1); ++p) {
        const int64_t rows = p == 0 ? r.h : r.h / 2;
        int64_t bytes = static_cast<int64_t>(r.stride[p]) * rows;
        if (r.stride[p] < 1 || rows < 1) bytes = 1;
        if (missing[p] || bytes > zfuzz::Budget::kPerPlane || bytes > budget.left) bytes = 0;
        budget.left -= bytes;
        f.img.setPlane(p, r.stride[p], bytes);
    }
}

// Contents: random bytes, a constant, or a box of one level on another.
ZFUZZ_PLAIN void fillFrameContent(uint8_t *p, size_t n, int32_t w, uint32_t mode, uint32_t seed, uint8_t a,
                                  uint8_t b, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    uint32_t s = seed | 1u;
    for (size_t k = 0; k < n; ++k) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        if (mode == 1) {
            p[k] = a;
        } else if (mode == 2 && w > 0) {
            const int64_t x = static_cast<int64_t>(k % static_cast<size_t>(w)), y = static_cast<int64_t>(k) / w;
            p[k] = (x >= x0 && x <= x1 && y >= y0 && y <= y1) ? a : b;
        } else {
            p[k] = static_cast<uint8_t>(s >> 9);
        }
    }
}

// The bytes of plane p that a packed frame image holds, or 0 when the
// record has no such plane in its block.
size_t planeBytes(const FrameImage &f, int p) {
    for (size_t b = 0; b < f.img.blocks(); ++b)
        if (f.img.blockPlane(b) == p) return f.img.blockSize(b);
    return 0;
}
const uint8_t *planeData(const FrameImage &f, int p) { return f.img.rec.data[p]; }

const int32_t kRotations[] = {0, 90, 180, 270, 360, 45, -90, 720, INT32_MIN, 1};

// Seeds: a plain frame of each format, with and without a subject, with a
// face, and with each rotation.
std::vector<std::vector<uint8_t>> seeds() {
    std::vector<std::vector<uint8_t>> out;
    const uint32_t contents[4][2] = {{0, 0}, {0, 2}, {2, 0}, {1, 1}};  // box, constant or random matte and map
    for (uint32_t rot : {0u, 1u, 5u})
        for (uint32_t fmt = 0; fmt < 2; ++fmt)
            for (uint32_t subject : {0u, 2u})
                for (const auto &c : contents)
                    for (uint32_t forceOpen = 0; forceOpen < 2; ++forceOpen) {
                        zfuzz::ByteWriter w;
                        w.below(10, rot);
                        w.u8(forceOpen ? 3 : 0);
                        w.u8(fmt);  // NV21 or NV12
                        for (int i = 0; i < 4; ++i) w.u8(0);  // default sizes
                        w.u8(0);                              // nothing spoilt
                        w.u8(subject);                        // the whole frame or a box inside
                        if (subject == 2) {
                            w.u8(4);
                            w.u8(2);
                            w.u8(40);
                            w.u8(25);
                        }
                        w.u8(0);  // no face
                        w.u8(c[0]);
                        w.u8(c[1]);
                        out.push_back(w.data());
                    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zfuzz::begin(seeds());
    LumoraCreateParam p{};
    snprintf(p.cfgfilePath, sizeof p.cfgfilePath, "%s", ZENTU_FUZZ_SAMPLES_DIR);
    snprintf(p.dumpPath, sizeof p.dumpPath, "/tmp");
    gEngine = zentuLumoraCreate(&p);
    if (gEngine == nullptr || zentuLumoraInit(gEngine) != 0) {
        fprintf(stderr, "the engine could not be made ready from %s\n", ZENTU_FUZZ_SAMPLES_DIR);
        abort();
    }
    if (zfuzz::verbose()) zentuLumoraSetDebugLevel(gEngine, 1);
    atexit([] {
        zentuLumoraUninit(gEngine);
        zentuLumoraDestroy(&gEngine);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ByteReader in(data, size);
    const int32_t rotation = in.pick(kRotations);
    const int32_t setRet = zentuLumoraSetParam(gEngine, LUMORA_PARAM_ROTATION, const_cast<int32_t *>(&rotation));
    const bool rotationOk = rotation == 0 || rotation == 90 || rotation == 180 || rotation == 270 || rotation == 360;
    FUZZ_CHECK(setRet == (rotationOk ? 0 : 1), "setting the rotation %d returned %d", rotation, setRet);
    zpropTestSet("zentu.lumora.forceOpen", in.below(4) == 3 ? "1" : "0");

    const uint32_t fmt = in.flag() ? QIM_FMT_NV12 : QIM_FMT_NV21;
    // Even sizes of 2 to 96 (a short input gives 48 x 32), odd ones now and then.
    int32_t w = 2 * static_cast<int32_t>((in.u8() + 23) % 48 + 1), h = 2 * static_cast<int32_t>((in.u8() + 15) % 48 + 1);
    // The depth map: 1 to 80 wide and high (a short input gives 41 x 23; the
    // engine's resize needs more than 16 columns and 2 rows).
    const int32_t dw = static_cast<int32_t>((in.u8() + 40) % 80 + 1), dh = static_cast<int32_t>((in.u8() + 22) % 80 + 1);
    // Which image (if any) is spoilt: 0 none, 1..5 one of them.
    const uint32_t spoilt = in.below(4) == 3 ? 1 + in.below(5) : 0;

    zfuzz::Budget budget;
    FrameImage image, bokeh, matte, dof, output;
    makeFrameImage(in, image, fmt, w, h, budget, spoilt == 1);
    makeFrameImage(in, bokeh, fmt, w, h, budget, spoilt == 2);
    makeFrameImage(in, matte, QIM_FMT_GRAY, w, h, budget, spoilt == 3);
    makeFrameImage(in, dof, QIM_FMT_GRAY, dw, dh, budget, spoilt == 4);
    makeFrameImage(in, output, fmt, w, h, budget, spoilt == 5);

    // The subject box: the whole frame, none, inside, or anything.
    LumoraPreInfo pre{};
    int32_t face[4] = {0, 0, 0, 0};
    switch (in.below(8)) {
    case 0: pre = LumoraPreInfo{0, 0, w - 1, h - 1, nullptr, 0}; break;
    case 1: break;  // no subject
    case 2: case 3: case 4: {
        const int32_t x0 = in.range(0, w - 1), y0 = in.range(0, h - 1);
        pre = LumoraPreInfo{x0, y0, in.range(x0, w - 1), in.range(y0, h - 1), nullptr, 0};
        break;
    }
    default: pre = LumoraPreInfo{in.range(-4, w + 4), in.range(-4, h + 4), in.range(-4, w + 4), in.range(-4, h + 4),
                                 nullptr, 0};
    }
    switch (in.below(4)) {
    case 0: break;
    case 1: case 2:
        for (int32_t &v : face) v = in.flag() ? in.range(-4, std::max(w, h) + 4) : in.i32();
        pre.faceRect = face;
        pre.faceCount = 1;
        break;
    default: pre.faceCount = in.pick(kOddDims); pre.faceRect = in.flag() ? face : nullptr; break;
    }

    // Contents: the matte and depth map as boxes now and then, so that the
    // decision meets agreeing and disagreeing pairs.
    // 0 (a short input): boxes; then constants and random bytes.
    const uint32_t matteMode = (in.below(3) + 2) % 3, dofMode = (in.below(3) + 2) % 3, seed = in.u32();
    const uint8_t la = static_cast<uint8_t>(255 - in.u8()), lb = in.u8();
    auto fill = [&](FrameImage &f, uint32_t mode, uint32_t s, int32_t sw, int32_t sh) {
        for (size_t b = 0; b < f.img.blocks(); ++b) {
            const int32_t fw = f.img.rec.w;
            const int64_t bx0 = sw > 0 ? static_cast<int64_t>(pre.x0) * fw / sw : 0;
            const int64_t bx1 = sw > 0 ? static_cast<int64_t>(pre.x1) * fw / sw : 0;
            const int64_t by0 = sh > 0 ? static_cast<int64_t>(pre.y0) * f.img.rec.h / sh : 0;
            const int64_t by1 = sh > 0 ? static_cast<int64_t>(pre.y1) * f.img.rec.h / sh : 0;
            fillFrameContent(f.img.block(b), f.img.blockSize(b), fw, mode, s + static_cast<uint32_t>(b), la, lb,
                             static_cast<int32_t>(bx0), static_cast<int32_t>(by0), static_cast<int32_t>(bx1),
                             static_cast<int32_t>(by1));
        }
    };
    fill(image, 0, seed, w, h);
    fill(bokeh, 0, seed * 7 + 1, w, h);
    fill(matte, matteMode, seed * 13 + 2, w, h);
    fill(dof, dofMode, seed * 17 + 3, w, h);
    fill(output, 0, seed * 19 + 4, w, h);

    const std::vector<uint8_t> imageBytes = image.img.snapshot(), bokehBytes = bokeh.img.snapshot(),
                               dofBytes = dof.img.snapshot(), matteBytes = matte.img.snapshot(),
                               outBytes = output.img.snapshot();
    const ZImage records[5] = {image.img.rec, bokeh.img.rec, matte.img.rec, dof.img.rec, output.img.rec};
    ZImage *args[5] = {&image.img.rec, &bokeh.img.rec, &matte.img.rec, &dof.img.rec, &output.img.rec};
    const uint32_t nullArg = 31 - in.below(32);  // now and then one pointer is null (5: the record)
    if (nullArg < 5) args[nullArg] = nullptr;
    LumoraPreInfo preCopy = pre;
    const int32_t ret = zentuLumoraProcess(gEngine, args[0], args[1], args[2], args[3],
                                           reinterpret_cast<void *>(uintptr_t{0xdead}), nullArg == 5 ? nullptr : &pre,
                                           args[4]);

    FUZZ_CHECK(ret == 0 || ret == -1 || ret == 3, "process returned %d", ret);
    const ZImage after[5] = {image.img.rec, bokeh.img.rec, matte.img.rec, dof.img.rec, output.img.rec};
    FUZZ_CHECK(memcmp(records, after, sizeof records) == 0 && memcmp(&pre, &preCopy, sizeof pre) == 0,
               "process changed a record");
    FUZZ_CHECK(image.img.sameAs(imageBytes) && bokeh.img.sameAs(bokehBytes) && dof.img.sameAs(dofBytes),
               "process wrote into the source, bokeh or depth-of-field image (ret %d)", ret);
    if (ret == 3) {
        FUZZ_CHECK(output.img.sameAs(outBytes) && matte.img.sameAs(matteBytes),
                   "process returned 3 and wrote the %s", output.img.sameAs(outBytes) ? "matte" : "output");
        return 0;
    }
    // A frame that ran: its images are packed, of one size.
    const size_t luma = static_cast<size_t>(w) * static_cast<size_t>(h);
    FUZZ_CHECK(planeBytes(output, 0) == luma && planeBytes(bokeh, 0) == luma && planeBytes(output, 1) == luma / 2 &&
                   planeBytes(bokeh, 1) == luma / 2,
               "process ran a frame (ret %d) whose output or bokeh planes are not the frame's (%zu, %zu bytes)", ret,
               planeBytes(output, 0), planeBytes(output, 1));
    const uint8_t *outY = planeData(output, 0), *outC = planeData(output, 1);
    const uint8_t *bokY = planeData(bokeh, 0), *bokC = planeData(bokeh, 1);
    if (ret == -1) {
        FUZZ_CHECK(memcmp(outY, bokY, luma) == 0 && memcmp(outC, bokC, luma / 2) == 0,
                   "process returned -1 without the bokeh frame in the output");
        return 0;
    }
    if (getenv("ZENTU_FUZZ_STATS")) {
        static long counts[3];
        static bool reg = (atexit([] { fprintf(stderr, "frames: %ld refused, %ld bypass, %ld blended\n", counts[0], counts[1], counts[2]); }), true);
        (void)reg;
        counts[memcmp(outY, bokY, luma) == 0 ? 1 : 2]++;
    }
    const bool noSubject = pre.x0 == 0 && pre.y0 == 0 && pre.x1 == 0 && pre.y1 == 0;
    int64_t x0 = noSubject ? 0 : std::max(pre.x0 - 2, 0), y0 = noSubject ? 0 : std::max(pre.y0 - 2, 0);
    int64_t x1 = noSubject ? -1 : std::min(pre.x1 + 2, w - 1), y1 = noSubject ? -1 : std::min(pre.y1 + 2, h - 1);
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            const bool inside = x >= x0 && x <= x1 && y >= y0 && y <= y1;
            const size_t k = static_cast<size_t>(y * w + x);
            const size_t c = static_cast<size_t>((y / 2) * w + (x & ~int64_t{1}));
            if (inside) continue;
            FUZZ_CHECK(outY[k] == bokY[k] && outC[c] == bokC[c] && outC[c + 1] == bokC[c + 1],
                       "process returned 0 and changed pixel (%lld, %lld) outside the subject box (%d, %d, %d, %d)",
                       static_cast<long long>(x), static_cast<long long>(y), pre.x0, pre.y0, pre.x1, pre.y1);
        }
    return 0;
}
