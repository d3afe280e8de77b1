#!/usr/bin/env bash
# Installs what the build needs (skipping what is there), then builds and runs
# the whole test suite: with gcc on the host, on the host under
# AddressSanitizer + UndefinedBehaviorSanitizer, and for aarch64 under qemu;
# the threaded suites (test suites named *Threads) also run under
# ThreadSanitizer. Then with clang, the device toolchain's compiler family:
# for aarch64 under qemu (with the benchmarks built too) and on the host under
# AddressSanitizer + UndefinedBehaviorSanitizer. One frame through the engine
# must come out the same bytes from every build; last, the clang aarch64
# suite runs once more on an ARMv8.0 CPU without half-precision arithmetic.
# Stops at the first failure.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$top/scripts/deps.sh" test

configure_build() {  # dir, extra cmake args...
    local dir=$1; shift
    cmake -S "$top" -B "$top/build/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$top/build/$dir" -j "$jobs"
}

run_tests() {  # dir
    echo "== tests: $1"
    (cd "$top/build/$1" && ctest -j "$jobs" --output-on-failure --timeout 900)
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

configure_build host
run_tests host

configure_build asan -DZENTU_SANITIZE=address,undefined
run_tests asan

# Threaded code once more under ThreadSanitizer: the suites named *Threads.
configure_build tsan -DZENTU_SANITIZE=thread
echo "== tests: tsan (threaded suites)"
(cd "$top/build/tsan" && TSAN_OPTIONS=halt_on_error=1 ctest -j "$jobs" --output-on-failure --timeout 900 -R '^[A-Za-z0-9_]*Threads\.')

configure_build aarch64 -DCMAKE_TOOLCHAIN_FILE="$top/cmake/aarch64-linux-gnu.cmake"
run_tests aarch64

configure_build aarch64-clang -DCMAKE_TOOLCHAIN_FILE="$top/cmake/aarch64-linux-gnu-clang.cmake" -DZENTU_BUILD_BENCH=ON
run_tests aarch64-clang

# clang on the host, under the sanitizers: the base for -fsanitize=fuzzer
# builds, and the clang host suite.
configure_build asan-clang -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZENTU_SANITIZE=address,undefined
run_tests asan-clang

# The same frame, whichever compiler and CPU made it.
echo "== same frame from every build"
frame_dir=$top/build/same-frame
rm -rf "$frame_dir"
finish_frame() {  # name, command...
    local name=$1; shift
    "$@" --out "$frame_dir/$name" --sample-size 1000x750 --force-open >"$frame_dir/$name.txt" 2>&1 ||
        { cat "$frame_dir/$name.txt"; echo "portrait tool failed: $name" >&2; exit 1; }
}
mkdir -p "$frame_dir"
finish_frame host "$top/build/host/tools/zentu_portrait"
finish_frame aarch64 qemu-aarch64 "$top/build/aarch64/tools/zentu_portrait"
finish_frame aarch64-clang qemu-aarch64 "$top/build/aarch64-clang/tools/zentu_portrait"
QEMU_CPU=cortex-a53 finish_frame aarch64-clang-a53 qemu-aarch64 "$top/build/aarch64-clang/tools/zentu_portrait"
finish_frame asan-clang "$top/build/asan-clang/tools/zentu_portrait"
for name in aarch64 aarch64-clang aarch64-clang-a53 asan-clang; do
    cmp "$frame_dir/host/output.nv21" "$frame_dir/$name/output.nv21"
done
echo "same frame: host, aarch64, aarch64-clang (and on ARMv8.0), asan-clang"

# Cortex-A53 (ARMv8.0) has no half-precision arithmetic: qemu faults on any
# instruction the CPU lacks, so this shows that only the checked paths use it
# and that the fallbacks give what the tests expect.
echo "== tests: aarch64-clang on an ARMv8.0 CPU"
(cd "$top/build/aarch64-clang" && QEMU_CPU=cortex-a53 ctest -j "$jobs" --output-on-failure --timeout 900)
