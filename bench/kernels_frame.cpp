// One whole portrait frame through the engine's exported functions, as the
// camera drives it: the built-in 4000 x 3000 sample (tools/portrait_sample),
// the sample configuration and models of the runtime stand-in, a pool handle
// from the memory-pool stand-in. Creation and initialisation are set-up; the
// counted work is one process call, after restoring the caller's matte,
// which the decision cleans in place (one 12 MB copy, under 1 % of a blended
// frame). The program is bound to one CPU before the engine is made, so its
// task pool has the calling thread alone: every step is counted once, with
// no waiting loops of idle workers, and the count repeats to within a few
// hundred instructions.
//   frame_blend_rot*    the measures pass: crop, network, blend
//   frame_noblend_rot*  a depth-of-field map that disagrees with the matte and
//                       no face: the decision runs and says no
//   frame_*_threads     the same frames unbound: the engine's task pool has
//                       its four threads (under qemu every guest thread is a
//                       CPU), for each thread's share of the frame
//                       (FUNCCOUNT_THREADS=1 arm-prof; scripts/bench.sh)
#include <errno.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "bench_registry.h"
#include "portrait_sample.h"
#include "zentu/zentu_lumora.h"
#include "zentu_standin.h"

namespace {

// Making the sample takes long under the emulator, so the program keeps it
// beside itself in the build tree (ZENTU_BENCH_SAMPLE_CACHE, set by
// bench/CMakeLists.txt) and later runs read it. A cache is used only when
// its header and size match this frame and it is newer than the program, so
// a rebuilt library or sample maker makes it again; it is written under a
// temporary name and renamed, so a killed run never leaves a partial one.
// scripts/bench.sh makes it before counting, so that no counted run writes it.
struct SampleHeader {
    char magic[8];
    int32_t w, h;
    uint32_t fmt;
    int32_t dofW, dofH;
    int32_t subject[4], face[4], faceCount;
};
constexpr char kSampleMagic[8] = {'Z', 'B', 'S', 'A', 'M', 'P', '0', '2'};

size_t frameBytes() { return static_cast<size_t>(bench::kWidth) * bench::kHeight * 3 / 2; }
size_t planeBytes() { return static_cast<size_t>(bench::kWidth) * bench::kHeight; }

bool newer(const struct stat &a, const struct stat &b) {
    return a.st_mtim.tv_sec != b.st_mtim.tv_sec ? a.st_mtim.tv_sec > b.st_mtim.tv_sec
                                                : a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

// Reads the cache into *f; otherwise says in *why what is wrong with it.
bool readSample(const char *path, portrait::Frame *f, std::string *why) {
    struct stat cache, program;
    if (stat(path, &cache) != 0) {
        *why = "does not exist yet";
        return false;
    }
    if (stat(ZENTU_BENCH_PROGRAM, &program) != 0) {
        *why = std::string("cannot be dated against " ZENTU_BENCH_PROGRAM ": ") + strerror(errno);
        return false;
    }
    if (!newer(cache, program)) {
        *why = "is older than " ZENTU_BENCH_PROGRAM;
        return false;
    }
    FILE *in = fopen(path, "rb");
    if (!in) {
        *why = std::string("cannot be opened: ") + strerror(errno);
        return false;
    }
    SampleHeader hd;
    bool ok = fread(&hd, sizeof hd, 1, in) == 1 && !memcmp(hd.magic, kSampleMagic, sizeof hd.magic) &&
              hd.w == bench::kWidth && hd.h == bench::kHeight && hd.fmt == QIM_FMT_NV21 && hd.dofW > 0 &&
              hd.dofH > 0 && hd.dofW <= hd.w && hd.dofH <= hd.h;
    const size_t dof = ok ? static_cast<size_t>(hd.dofW) * hd.dofH : 0;
    const size_t want = sizeof hd + 2 * frameBytes() + planeBytes() + dof;
    if (!ok) {
        *why = "has no header of a 4000 x 3000 NV21 sample";
    } else if (static_cast<size_t>(cache.st_size) != want) {
        *why = "holds " + std::to_string(cache.st_size) + " bytes where " + std::to_string(want) + " are expected";
        ok = false;
    } else {
        f->w = hd.w;
        f->h = hd.h;
        f->fmt = hd.fmt;
        f->dofW = hd.dofW;
        f->dofH = hd.dofH;
        memcpy(f->subject, hd.subject, sizeof f->subject);
        memcpy(f->face, hd.face, sizeof f->face);
        f->faceCount = hd.faceCount;
        f->input.resize(frameBytes());
        f->bokeh.resize(frameBytes());
        f->matte.resize(planeBytes());
        f->dof.resize(dof);
        ok = fread(f->input.data(), frameBytes(), 1, in) == 1 && fread(f->bokeh.data(), frameBytes(), 1, in) == 1 &&
             fread(f->matte.data(), planeBytes(), 1, in) == 1 && fread(f->dof.data(), dof, 1, in) == 1 &&
             fgetc(in) == EOF;
        if (!ok) *why = "cannot be read whole";
    }
    fclose(in);
    return ok;
}

// Keeping the sample is a saving, not a need: a failure is said and the run
// goes on with the sample it made.
void writeSample(const char *path, const portrait::Frame &f) {
    SampleHeader hd{};
    memcpy(hd.magic, kSampleMagic, sizeof hd.magic);
    hd.w = f.w;
    hd.h = f.h;
    hd.fmt = f.fmt;
    hd.dofW = f.dofW;
    hd.dofH = f.dofH;
    memcpy(hd.subject, f.subject, sizeof hd.subject);
    memcpy(hd.face, f.face, sizeof hd.face);
    hd.faceCount = f.faceCount;
    const std::string tmp = std::string(path) + "." + std::to_string(getpid()) + ".tmp";
    errno = 0;
    FILE *out = fopen(tmp.c_str(), "wb");
    bool ok = out && fwrite(&hd, sizeof hd, 1, out) == 1 && fwrite(f.input.data(), f.input.size(), 1, out) == 1 &&
              fwrite(f.bokeh.data(), f.bokeh.size(), 1, out) == 1 &&
              fwrite(f.matte.data(), f.matte.size(), 1, out) == 1 && fwrite(f.dof.data(), f.dof.size(), 1, out) == 1;
    if (out && fclose(out) != 0) ok = false;
    if (ok && rename(tmp.c_str(), path) != 0) ok = false;
    if (!ok) {
        const int err = errno;
        if (out) remove(tmp.c_str());
        fprintf(stderr, "cannot keep the portrait sample in %s: %s\n", path, err ? strerror(err) : "short write");
    }
}

void loadSample(portrait::Frame *f) {
    const char *cache = ZENTU_BENCH_SAMPLE_CACHE;
    std::string why;
    if (readSample(cache, f, &why)) return;
    fprintf(stderr, "the portrait sample cache %s %s: making the sample\n", cache, why.c_str());
    *f = portrait::Frame();
    std::string err;
    if (!portrait::makeSample(bench::kWidth, bench::kHeight, QIM_FMT_NV21, f, &err)) throw std::runtime_error(err);
    writeSample(cache, *f);
}

struct Engine {
    portrait::Frame f;
    std::vector<uint8_t> matte, output;
    void *pool = nullptr, *handle = nullptr;
    LumoraPreInfo pre{};
    cpu_set_t cpus;  // the mask before binding, given back at the end

    Engine(bool blend, int32_t rotation, bool oneCpu) {
        zlogTestSetQuiet(1);
        loadSample(&f);
        if (!blend) {
            std::fill(f.dof.begin(), f.dof.end(), 255);  // everything in focus: the measures fail
            f.faceCount = 0;
        }
        matte = f.matte;
        output.assign(f.input.size(), 0);
        if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) throw std::runtime_error("cannot read the CPU mask");
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu() < 0 ? 0 : sched_getcpu(), &one);
        if (oneCpu && sched_setaffinity(0, sizeof one, &one) != 0) throw std::runtime_error("cannot bind to one CPU");
        pool = MemPoolTestCreate();
        LumoraCreateParam cp{};
        snprintf(cp.cfgfilePath, sizeof cp.cfgfilePath, "%s", ZENTU_SAMPLES_DIR);
        snprintf(cp.dumpPath, sizeof cp.dumpPath, "/tmp");
        handle = zentuLumoraCreate(&cp);
        if (!handle) throw std::runtime_error("zentuLumoraCreate failed");
        int32_t rect[4] = {f.subject[0], f.subject[1], f.subject[2], f.subject[3]}, first = 0;
        if (zentuLumoraSetParam(handle, LUMORA_PARAM_RECT, rect) || zentuLumoraSetParam(handle, LUMORA_PARAM_MEMPOOL, pool) ||
            zentuLumoraSetParam(handle, LUMORA_PARAM_ROTATION, &rotation) ||
            zentuLumoraSetParam(handle, LUMORA_PARAM_FIRST_MODEL, &first) || zentuLumoraInit(handle))
            throw std::runtime_error("setting up the engine failed");
        pre.x0 = f.subject[0];
        pre.y0 = f.subject[1];
        pre.x1 = f.subject[2];
        pre.y1 = f.subject[3];
        pre.faceRect = f.face;
        pre.faceCount = f.faceCount;
    }
    ~Engine() {
        zentuLumoraUninit(handle);
        zentuLumoraDestroy(&handle);
        MemPoolTestDestroy(pool);
        sched_setaffinity(0, sizeof cpus, &cpus);
    }
    bool checked = false;
    // Returns whether the output left the bokeh frame (compared on the first
    // call only, so that the count of one call leaves the comparison out).
    bool process(bool expect) {
        memcpy(f.matte.data(), matte.data(), matte.size());
        ZImage in = portrait::yuvImage(f.fmt, f.w, f.h, f.input.data());
        ZImage bokeh = portrait::yuvImage(f.fmt, f.w, f.h, f.bokeh.data());
        ZImage out = portrait::yuvImage(f.fmt, f.w, f.h, output.data());
        ZImage m = portrait::grayImage(f.w, f.h, f.matte.data());
        ZImage dof = portrait::grayImage(f.dofW, f.dofH, f.dof.data());
        if (zentuLumoraProcess(handle, &in, &bokeh, &m, &dof, nullptr, &pre, &out) != 0)
            throw std::runtime_error("zentuLumoraProcess failed");
        if (checked) return expect;
        checked = true;
        return memcmp(output.data(), f.bokeh.data(), output.size()) != 0;
    }
};

bench::Work frame(bool blend, int32_t rotation, bool oneCpu = true) {
    auto e = std::make_shared<Engine>(blend, rotation, oneCpu);
    return [e, blend] {
        if (e->process(blend) != blend) throw std::runtime_error(blend ? "the frame was not blended" : "the frame was blended");
    };
}

}  // namespace

ZENTU_BENCH_KERNEL(frame_blend_rot0, "zentu") { return frame(true, 0); }
ZENTU_BENCH_KERNEL(frame_blend_rot90, "zentu") { return frame(true, 90); }
ZENTU_BENCH_KERNEL(frame_noblend_rot0, "zentu") { return frame(false, 0); }
ZENTU_BENCH_KERNEL(frame_noblend_rot90, "zentu") { return frame(false, 90); }
ZENTU_BENCH_KERNEL(frame_blend_rot0_threads, "zentu") { return frame(true, 0, false); }
ZENTU_BENCH_KERNEL(frame_blend_rot90_threads, "zentu") { return frame(true, 90, false); }
ZENTU_BENCH_KERNEL(frame_noblend_rot0_threads, "zentu") { return frame(false, 0, false); }
ZENTU_BENCH_KERNEL(frame_noblend_rot90_threads, "zentu") { return frame(false, 90, false); }
