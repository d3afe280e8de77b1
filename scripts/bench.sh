#!/usr/bin/env bash
# Builds the aarch64 benchmark programs and prints, for each named kernel, the
# aarch64 instructions one call executes in this library and in each peer
# (libyuv, OpenCV), counted under qemu by ../shared/tools/arm-insns, and the
# ratio ours / peer (below 1: we execute fewer).
#   scripts/bench.sh [NAME...]    default: every kernel of zentu_bench
#   scripts/bench.sh --markdown [NAME... [-- NAME...]...]
#       the same counts as markdown tables for the README, rows in the order
#       named ("--" starts another table): work (the description our entry
#       registers), ours, the best peer on the same work, ours / best, and
#       the other peers with their ratios
# One call = a run of the kernel twice minus a run of it once, so preparing
# the 4000 x 3000 frame and any first-call set-up are not counted.
# The whole-frame kernels (frame_blend_rot0/90, frame_noblend_rot0/90) also
# get a table of the frame's steps (../shared/tools/arm-prof, functions
# grouped by bench/frame_steps.tsv) with each thread's share of the library's
# instructions when the same frame runs on the engine's four threads (the
# frame_*_threads kernels, which the main table leaves out).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
counter=${ZENTU_ARM_INSNS:-$top/../shared/tools/arm-insns}
jobs=${ZENTU_BENCH_JOBS:-4}
dir=$top/build/bench-aarch64
# arm-insns runs the guest on the cross toolchain's loader: give it the C
# library of the same build (a loader and libc of two builds hang in
# pthread_create, see cmake/aarch64-linux-gnu.cmake).
cross_libc=LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib

if [ "${1:-}" = "--prof" ]; then  # internal: --prof PROGRAM NAME REPS OUT.tsv [threads]
    prof=${ZENTU_ARM_PROF:-$(dirname "$counter")/arm-prof}
    if [ "${6:-}" = threads ]; then export FUNCCOUNT_THREADS=1; fi
    QEMU_SET_ENV=$cross_libc "$prof" "$5" "$2" "$3" "$4" >/dev/null 2>&1 || : >"$5"
    exit 0
fi

if [ "${1:-}" = "--count" ]; then  # internal: --count PROGRAM NAME LABEL
    shift
    one() { QEMU_SET_ENV=$cross_libc "$counter" "$1" "$2" "$3" "$4" 2>&1 >/dev/null | awk '/^guest_insns/ {n = $2} END {print (n == "" ? 0 : n)}'; }
    a=$(one "$@" 1)
    b=$(one "$@" 2)
    if [ "$a" -eq 0 ] || [ "$b" -le "$a" ]; then n=fail; else n=$((b - a)); fi
    printf '%s\t%s\t%s\n' "$2" "$3" "$n"
    exit 0
fi

markdown=0
if [ "${1:-}" = "--markdown" ]; then
    markdown=1
    shift
fi
order="$*"  # the rows of the markdown tables, with their breaks
names=()
for a in "$@"; do [ "$a" = "--" ] || names+=("$a"); done
set -- ${names[@]+"${names[@]}"}

"$top/scripts/deps.sh" bench
[ -x "$counter" ] || { echo "bench.sh: $counter not found (the shared folder sits beside the checkout)" >&2; exit 1; }
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/aarch64-linux-gnu.cmake" \
    -DZENTU_BUILD_BENCH=ON -DZENTU_BUILD_TESTS=OFF -DZENTU_BUILD_TOOLS=OFF >/dev/null
cmake --build "$dir" -j "$jobs" --target zentu_bench zentu_bench_peers >/dev/null

ours=$dir/bench/zentu_bench
peers=$dir/bench/zentu_bench_peers
run() { qemu-aarch64 "$@"; }

list=$(mktemp)
results=$(mktemp)
trap 'rm -f "$list" "$results"' EXIT
run "$ours" --list | awk -F'\t' -v p="$ours" '{print p "\t" $0}' >"$list"
run "$peers" --list | awk -F'\t' -v p="$peers" '{print p "\t" $0}' >>"$list"
if [ $# -gt 0 ]; then
    want=" $* "
    awk -F'\t' -v w="$want" 'index(w, " " $2 " ")' "$list" >"$list.f" && mv "$list.f" "$list"
else
    awk -F'\t' '$2 !~ /_threads$/' "$list" >"$list.f" && mv "$list.f" "$list"
fi
tr '\t' '\037' <"$list" | xargs -P "$jobs" -d '\n' -I{} sh -c \
    'IFS=$(printf "\037"); set -- $1; exec "$0" --count "$1" "$2" "$3"' "$top/scripts/bench.sh" {} |
    LC_ALL=C sort -t "$(printf '\t')" -k1,1 -k2,2 >"$results"

# Markdown: one row per kernel, peers as above; a kernel without a described
# entry shows its name.
if [ "$markdown" = 1 ]; then
    [ -n "$order" ] || order=$(run "$ours" --list | cut -f1 | awk '!seen[$0]++' | tr '\n' ' ')
    run "$ours" --work | awk -F'\t' -v r="$results" -v order="$order" '
        function fmt(n,  s, o) { if (n == "fail") return n; s = sprintf("%d", n); o = ""
            while (length(s) > 3) { o = "," substr(s, length(s) - 2) o; s = substr(s, 1, length(s) - 3) } return s o }
        function ratio(a, b) { return (a == "fail" || b == "fail") ? "-" : sprintf("%.2f", a / b) }
        function header() { print "| work | ours | best peer on the same work | ours / best | other peers |"
            print "|---|---|---|---|---|" }
        { work[$1] = $2 }
        END {
            while ((getline line < r) > 0) { split(line, f, "\t"); c[f[1] "\t" f[2]] = f[3]
                if (f[2] != "zentu") { np[f[1]]++; peer[f[1], np[f[1]]] = f[2] } }
            n = split(order, ks, " "); open = 0
            for (j = 1; j <= n; j++) {
                k = ks[j]
                if (k == "--") { if (open) print ""; open = 0; continue }
                if (!((k "\tzentu") in c) || done[k]++) continue
                if (!open) { header(); open = 1 }
                ours = c[k "\tzentu"]; best = 0
                for (i = 1; i <= np[k]; i++) { v = c[k "\t" peer[k, i]]
                    if (v == "fail" || index(peer[k, i], "not the same work")) continue
                    if (!best || v + 0 < c[k "\t" peer[k, best]] + 0) best = i }
                others = ""
                for (i = 1; i <= np[k]; i++) { if (i == best) continue; v = c[k "\t" peer[k, i]]
                    others = others (others == "" ? "" : "; ") peer[k, i] " " fmt(v) " (" ratio(ours, v) ")" }
                w = (k in work) ? work[k] : "`" k "`"
                if (best) { v = c[k "\t" peer[k, best]]; b = peer[k, best] " " fmt(v); q = ratio(ours, v) }
                else { b = np[k] ? "none on the same work" : "none"; q = "-" }
                printf "| %s | %s | %s | %s | %s |\n", w, fmt(ours), b, q, others
            }
        }'
fi

# Table: one line per peer, our count and the ratio beside each; the best
# peer of a kernel is marked with *. A peer labelled "not the same work" is
# shown for reference and never counts as the best.
[ "$markdown" = 1 ] || run "$ours" --list | cut -f1 | awk -F'\t' -v r="$results" '
    BEGIN { while ((getline line < r) > 0) { split(line, f, "\t"); c[f[1] "\t" f[2]] = f[3];
            if (f[2] != "zentu") { np[f[1]]++; peer[f[1], np[f[1]]] = f[2] } } }
    function fmt(n) { if (n == "fail" || n == "") return n == "" ? "-" : n; s = sprintf("%d", n);
        o = ""; while (length(s) > 3) { o = "," substr(s, length(s) - 2) o; s = substr(s, 1, length(s) - 3) } return s o }
    { k = $1; if (!((k "\tzentu") in c) || seen[k]++) next; ours = c[k "\tzentu"];
      best = ""; for (i = 1; i <= np[k]; i++) { v = c[k "\t" peer[k, i]]; if (v != "fail" && !index(peer[k, i], "not the same work") && (best == "" || v + 0 < best + 0)) best = v }
      if (!header++) printf "%-18s %15s   %-24s %15s   %s\n", "kernel", "ours", "peer", "peer insns", "ours/peer"
      if (np[k] == 0) { printf "%-18s %15s   %-24s %15s   %s\n", k, fmt(ours), "(no peer)", "-", "-"; next }
      for (i = 1; i <= np[k]; i++) { p = peer[k, i]; v = c[k "\t" p];
        ratio = (v == "fail" || ours == "fail") ? "-" : sprintf("%.2f", ours / v);
        printf "%-18s %15s   %-24s %15s   %s%s\n", i == 1 ? k : "", i == 1 ? fmt(ours) : "", p, fmt(v), ratio,
            v == best && !index(p, "not the same work") ? " *" : "" } }'

# Steps of the whole frames in the selection, and the threads' shares.
frames=$(awk -F'\t' '$2 ~ /^frame_(no)?blend_rot(0|90)$/ && $3 == "zentu" {print $2}' "$list")
[ -n "$frames" ] || exit 0
profs=$(mktemp -d)
trap 'rm -f "$list" "$results"; rm -rf "$profs"' EXIT
# Threads: which thread takes which bands differs from run to run, so a
# thread's share of one frame is its count in a run of one frame minus its
# count in a run of the set-up alone (zero frames).
for k in $frames; do
    for r in 1 2; do
        printf '%s\t%s\t%s\t%s\t\n' "$ours" "$k" "$r" "$profs/$k.$r.tsv"
        printf '%s\t%s\t%s\t%s\tthreads\n' "$ours" "${k}_threads" "$((r - 1))" "$profs/$k.t$r.tsv"
    done
done | tr '\t' '\037' | xargs -P "$jobs" -d '\n' -I{} sh -c \
    'IFS=$(printf "\037"); set -- $1; exec "$0" --prof "$1" "$2" "$3" "$4" "$5"' "$top/scripts/bench.sh" {}
echo
echo "whole frame by step (aarch64 instructions of one frame; threads: the same frame on the engine's four threads)"
for k in $frames; do
    # One frame per function: two frames minus one (threads: one minus none);
    # names demangled.
    for v in "" t; do
        awk -F'\t' 'NR == FNR { a[$2] += $1; next } { b[$2] += $1 }
            END { for (f in b) if (f != "TOTAL") printf "%d\t%s\n", b[f] - a[f], f }' \
            "$profs/$k.${v}1.tsv" "$profs/$k.${v}2.tsv" | c++filt >"$profs/$k.${v}d"
    done
done
awk -F'\t' -v frames="$frames" -v dir="$profs" -v steps="$top/bench/frame_steps.tsv" '
    function fmt(n,  s, o) { s = sprintf("%d", n); o = ""; while (length(s) > 3) { o = "," substr(s, length(s) - 2) o; s = substr(s, 1, length(s) - 3) } return s o }
    function stepOf(f,  i) { if (f ~ /^\?@/) return "-"; for (i = 1; i <= ns; i++) if (f ~ re[i]) return name[i]; return "task pool and the rest" }
    BEGIN {
        while ((getline line < steps) > 0) { if (line ~ /^#/ || line == "") continue; split(line, p, "\t"); ns++; name[ns] = p[1]; re[ns] = p[2] }
        ns++; name[ns] = "task pool and the rest"; re[ns] = "^$"
        nk = split(frames, ks, "\n")
        for (i = 1; i <= nk; i++) {
            k = ks[i]; file = dir "/" k ".d"
            while ((getline line < file) > 0) { split(line, p, "\t"); s = stepOf(p[2]); if (s == "-") other[k] += p[1]; else { c[k, s] += p[1]; own[k] += p[1] } }
            file = dir "/" k ".td"
            while ((getline line < file) > 0) {
                split(line, p, "\t"); if (match(p[2], /^T[0-9]+ /) == 0) continue
                t = substr(p[2], 2, RLENGTH - 2); f = substr(p[2], RLENGTH + 1)
                if (stepOf(f) == "-") continue
                th[k, t] += p[1]; if (t + 1 > nt[k]) nt[k] = t + 1
            }
        }
        printf "| step |"; for (i = 1; i <= nk; i++) printf " %s |", ks[i]; printf "\n|---|"; for (i = 1; i <= nk; i++) printf "---|"; printf "\n"
        for (j = 1; j <= ns; j++) { printf "| %s |", name[j]; for (i = 1; i <= nk; i++) printf " %s |", fmt(c[ks[i], name[j]]); printf "\n" }
        printf "| **the library, one CPU** |"; for (i = 1; i <= nk; i++) printf " **%s** |", fmt(own[ks[i]]); printf "\n"
        printf "| not the library (runtime stand-in, C library) |"; for (i = 1; i <= nk; i++) printf " %s |", fmt(other[ks[i]]); printf "\n"
        printf "| **longest thread, four threads** |"
        for (i = 1; i <= nk; i++) { m = 0; for (t = 0; t < nt[ks[i]]; t++) if (th[ks[i], t] > m) m = th[ks[i], t]; printf " **%s** |", fmt(m) }
        printf "\n| threads 0 (caller) / 1 / 2 / 3 |"
        for (i = 1; i <= nk; i++) { o = ""; for (t = 0; t < nt[ks[i]]; t++) o = o (t ? " / " : "") fmt(th[ks[i], t]); printf " %s |", o }
        printf "\n"
    }' /dev/null
