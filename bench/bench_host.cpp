// Host timings of the library's registered kernels under Google Benchmark.
// On x86-64 the vector code runs through SIMDe: the figures serve to spot
// regressions between two builds, not to judge the device.
#include <benchmark/benchmark.h>

#include "bench_registry.h"

int main(int argc, char **argv) {
    for (const auto &k : bench::registry()) {
        const bench::Setup setup = k.setup;
        benchmark::RegisterBenchmark((k.name + "/" + k.label).c_str(), [setup](benchmark::State &state) {
            const bench::Work work = setup();
            for (auto _ : state) work();
            state.SetItemsProcessed(state.iterations() * bench::kWidth * bench::kHeight);
        })->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
