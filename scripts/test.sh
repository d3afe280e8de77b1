#!/usr/bin/env bash
# Installs what the build needs (skipping what is there), then builds and runs
# the whole test suite three ways: host, host under AddressSanitizer +
# UndefinedBehaviorSanitizer, and aarch64 under qemu; the threaded suites
# (test suites named *Threads) also run under ThreadSanitizer. Stops at the first failure.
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
