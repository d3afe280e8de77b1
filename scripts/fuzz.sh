#!/usr/bin/env bash
# Builds the libFuzzer targets (clang with AddressSanitizer and
# UndefinedBehaviorSanitizer, in build/fuzz), replays every target's seeds
# once, then fuzzes each target for SECONDS (default 60), one after another.
# The first finding stops the run: the target's last log lines, the
# reproducer's path and the command that replays it are printed, and the exit
# code is 1. Exit 0 when nothing was found.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]     (targets: build/fuzz/fuzz/targets.txt)
#
# What each run finds new is kept in build/fuzz/corpus/TARGET and fuzzed
# again next time; reproducers land in build/fuzz/findings/TARGET, logs in
# build/fuzz/logs. ZENTU_FUZZ_JOBS sets the build's parallel jobs (default 4).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-60}
[ $# -gt 0 ] && shift
build=$top/build/fuzz

# clang and its runtime libraries (libFuzzer) come with the test set.
"$top/scripts/deps.sh" test
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZENTU_BUILD_FUZZ=ON -DZENTU_BUILD_TESTS=OFF -DZENTU_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" -j "${ZENTU_FUZZ_JOBS:-4}" --target zentu_fuzz

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
targets=("$@")
[ ${#targets[@]} -eq 0 ] && mapfile -t targets <"$build/fuzz/targets.txt"
mkdir -p "$build/logs"

replay_hint() {  # target, reproducer
    echo "replay: $build/fuzz/fuzz_$1 $2"
    echo "        (ZENTU_FUZZ_VERBOSE=1 in front shows the library's log lines)"
}

echo "== fuzz: every target over its seed corpus, once"
for t in "${targets[@]}"; do
    log=$build/logs/$t-seeds.log
    dirs=("$build/fuzz/seeds/$t")
    [ -d "$top/fuzz/corpus/$t" ] && dirs+=("$top/fuzz/corpus/$t")
    if ! "$build/fuzz/fuzz_$t" -runs=0 -artifact_prefix="$build/fuzz/findings/$t/" "${dirs[@]}" >"$log" 2>&1; then
        tail -n 40 "$log"
        repro=$(grep -o 'Test unit written to [^ ]*' "$log" | tail -n 1 | sed 's/Test unit written to //')
        echo "fuzz_$t: a seed fails: ${repro:-see $log}"
        [ -n "$repro" ] && replay_hint "$t" "$repro"
        exit 1
    fi
    echo "fuzz_$t: $(find "${dirs[@]}" -type f | wc -l) seeds pass"
done

echo "== fuzz: $secs s per target"
for t in "${targets[@]}"; do
    corpus=$build/corpus/$t
    mkdir -p "$corpus"
    dirs=("$corpus" "$build/fuzz/seeds/$t")
    [ -d "$top/fuzz/corpus/$t" ] && dirs+=("$top/fuzz/corpus/$t")
    dict=()
    [ -f "$top/fuzz/$t.dict" ] && dict=("-dict=$top/fuzz/$t.dict")
    log=$build/logs/$t.log
    if "$build/fuzz/fuzz_$t" -max_total_time="$secs" -timeout=60 -print_final_stats=1 \
        -artifact_prefix="$build/fuzz/findings/$t/" "${dict[@]}" "${dirs[@]}" >"$log" 2>&1; then
        runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | awk '{print $2}')
        echo "fuzz_$t: ${runs:-?} runs in $secs s, nothing found"
    else
        tail -n 60 "$log"
        repro=$(grep -o 'Test unit written to [^ ]*' "$log" | tail -n 1 | sed 's/Test unit written to //')
        echo "fuzz_$t: FINDING: ${repro:-see $log}"
        [ -n "$repro" ] && replay_hint "$t" "$repro"
        exit 1
    fi
done
echo "fuzz: nothing found"
