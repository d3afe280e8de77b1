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
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "bench_registry.h"
#include "portrait_sample.h"
#include "zentu/zentu_lumora.h"
#include "zentu_standin.h"

namespace {

// Making the sample takes long under the emulator: the first run keeps it in
// a file that later runs read (it is the same on every run).
void loadSample(portrait::Frame *f) {
    const std::string cache = "/tmp/zentu_bench_portrait_4000x3000_nv21.v1";
    if (FILE *in = fopen(cache.c_str(), "rb")) {
        f->w = bench::kWidth;
        f->h = bench::kHeight;
        f->fmt = QIM_FMT_NV21;
        const size_t frame = static_cast<size_t>(f->w) * f->h * 3 / 2, plane = static_cast<size_t>(f->w) * f->h;
        f->input.resize(frame);
        f->bokeh.resize(frame);
        f->matte.resize(plane);
        bool ok = fread(&f->dofW, sizeof f->dofW, 1, in) == 1 && fread(&f->dofH, sizeof f->dofH, 1, in) == 1 &&
                  fread(f->subject, sizeof f->subject, 1, in) == 1 && fread(f->face, sizeof f->face, 1, in) == 1 &&
                  fread(&f->faceCount, sizeof f->faceCount, 1, in) == 1 && f->dofW > 0 && f->dofH > 0 &&
                  f->dofW <= f->w && f->dofH <= f->h;
        if (ok) {
            f->dof.resize(static_cast<size_t>(f->dofW) * f->dofH);
            ok = fread(f->input.data(), frame, 1, in) == 1 && fread(f->bokeh.data(), frame, 1, in) == 1 &&
                 fread(f->matte.data(), plane, 1, in) == 1 && fread(f->dof.data(), f->dof.size(), 1, in) == 1 &&
                 fgetc(in) == EOF;
        }
        fclose(in);
        if (ok) return;
    }
    std::string err;
    if (!portrait::makeSample(bench::kWidth, bench::kHeight, QIM_FMT_NV21, f, &err)) throw std::runtime_error(err);
    const std::string tmp = cache + "." + std::to_string(getpid());
    if (FILE *out = fopen(tmp.c_str(), "wb")) {
        fwrite(&f->dofW, sizeof f->dofW, 1, out);
        fwrite(&f->dofH, sizeof f->dofH, 1, out);
        fwrite(f->subject, sizeof f->subject, 1, out);
        fwrite(f->face, sizeof f->face, 1, out);
        fwrite(&f->faceCount, sizeof f->faceCount, 1, out);
        fwrite(f->input.data(), f->input.size(), 1, out);
        fwrite(f->bokeh.data(), f->bokeh.size(), 1, out);
        fwrite(f->matte.data(), f->matte.size(), 1, out);
        fwrite(f->dof.data(), f->dof.size(), 1, out);
        if (fclose(out) == 0) rename(tmp.c_str(), cache.c_str());
        else remove(tmp.c_str());
    }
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
