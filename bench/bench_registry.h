// Named benchmark kernels.
//
// A kernel is registered under a name (what it computes, e.g.
// "nv21_to_rgb888"), a label (who computes it: "zentu" for this library,
// "libyuv NV21ToRAW" for a peer) and, optionally, a short description of the
// work for the tables people read ("NV21 -> RGB888, 4000 x 3000"). Any
// source file adds its own entries:
//
//   ZENTU_BENCH_KERNEL(nv21_to_rgb888, "zentu", "NV21 -> RGB888, 4000 x 3000") {
//       auto src = std::make_shared<bench::Image>(QIM_FMT_NV21, bench::kWidth, bench::kHeight, 1);
//       auto dst = std::make_shared<bench::Image>(QIM_FMT_RGB888, bench::kWidth, bench::kHeight);
//       return [=] { qimColorNV21toRGB888u8V1(&src->img, &dst->img); };
//   }
//
// The body prepares the inputs (not counted) and returns the work to count.
// bench/kernels_*.cpp are linked into zentu_bench (this library's kernels),
// bench/peers_*.cpp into zentu_bench_peers (the same names in other
// libraries); scripts/bench.sh compares entries of equal name. The
// description goes with our entry; a peer's label says how its work differs
// where it does ("(not the same work)" keeps it from being the best peer).
// ZENTU_BENCH_WORK(name, "description") describes a kernel registered
// elsewhere, e.g. by a loop over sizes, when its own entry carries none.
#ifndef ZENTU_BENCH_REGISTRY_H
#define ZENTU_BENCH_REGISTRY_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "zentu/qim_types.h"

namespace bench {

// Every kernel runs on one frame of this size.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

using Work = std::function<void()>;
using Setup = std::function<Work()>;

struct Kernel {
    std::string name, label;
    Setup setup;
    std::string work;  // what the kernel computes, for tables; may be empty
};

std::vector<Kernel> &registry();

struct Registrar {
    Registrar(const char *name, const char *label, Setup setup, const char *work = "") {
        registry().push_back({name, label, std::move(setup), work});
    }
};

// Descriptions given apart from the kernels' entries (ZENTU_BENCH_WORK).
struct WorkNote {
    std::string name, work;
};
std::vector<WorkNote> &workNotes();

struct WorkRegistrar {
    WorkRegistrar(const char *name, std::string work) { workNotes().push_back({name, std::move(work)}); }
};

// The description of a kernel name: its entries' own, else a note's, else "".
std::string workOf(const std::string &name);

// Fixed pseudo-random bytes: the same seed gives the same frame on every run.
void fillRandom(uint8_t *p, size_t n, uint64_t seed);

// A packed image (each plane's stride equals its row bytes) of the formats
// the kernels use, filled from fillRandom(seed) unless seed is 0 (zeros).
struct Image {
    Image(uint32_t fmt, int w, int h, uint64_t seed = 0);
    ZImage img{};
    std::vector<uint8_t> buf;
    size_t planeBytes[4] = {0, 0, 0, 0};
};

// The macro's argument order (setup before the optional description).
inline Registrar registrar(const char *name, Setup setup, const char *label, const char *work = "") {
    return Registrar(name, label, std::move(setup), work);
}

}  // namespace bench

#define ZENTU_BENCH_CAT2(a, b) a##b
#define ZENTU_BENCH_CAT(a, b) ZENTU_BENCH_CAT2(a, b)
// ZENTU_BENCH_KERNEL(name, label) or ZENTU_BENCH_KERNEL(name, label, work).
#define ZENTU_BENCH_KERNEL(name, ...)                                                                     \
    static ::bench::Work ZENTU_BENCH_CAT(zentuBenchSetup_, __LINE__)();                                   \
    static const ::bench::Registrar ZENTU_BENCH_CAT(zentuBenchReg_, __LINE__) =                           \
        ::bench::registrar(#name, &ZENTU_BENCH_CAT(zentuBenchSetup_, __LINE__), __VA_ARGS__);             \
    static ::bench::Work ZENTU_BENCH_CAT(zentuBenchSetup_, __LINE__)()
#define ZENTU_BENCH_WORK(name, work) \
    static const ::bench::WorkRegistrar ZENTU_BENCH_CAT(zentuBenchWork_, __LINE__)(#name, work)

#endif
