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
#   scripts/bench.sh --help       this text
# One call = a run of the kernel twice minus a run of it once, so preparing
# the 4000 x 3000 frame and any first-call set-up are not counted.
# The whole-frame kernels (frame_blend_rot0/90, frame_noblend_rot0/90) also
# get a table of the frame's steps (../shared/tools/arm-prof, functions
# grouped by bench/frame_steps.tsv) with each thread's share of the library's
# instructions when the same frame runs on the engine's four threads (the
# frame_*_threads kernels, which the main table leaves out). Their sample
# frame is kept in build/bench-aarch64/bench/zentu_bench.sample and made
# (again, when it is missing, not a whole sample or older than the program)
# before anything is counted, so a first run counts what the next one does.
# Failures: an unknown option or a name that is no kernel of zentu_bench is
# said on standard error before anything is counted (exit 2). A run that
# fails (the program exits non-zero, prints no guest_insns line, two calls
# execute no more than one; arm-prof leaves no whole table) is said in one
# sentence naming the kernel; the other runs go on, and then the script
# exits 1 without printing any table, so a table printed holds every row
# asked for. Its temporary files are in one folder, removed on exit.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
counter=${ZENTU_ARM_INSNS:-$top/../shared/tools/arm-insns}
prof=${ZENTU_ARM_PROF:-$(dirname "$counter")/arm-prof}
jobs=${ZENTU_BENCH_JOBS:-4}
dir=$top/build/bench-aarch64
# arm-insns runs the guest on the cross toolchain's loader: give it the C
# library of the same build (a loader and libc of two builds hang in
# pthread_create, see cmake/aarch64-linux-gnu.cmake).
cross_libc=LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib
say() { echo "bench.sh: $*" >&2; }

if [ "${1:-}" = "--count" ]; then  # internal: --count PROGRAM NAME LABEL
    prog=$2 name=$3 label=$4
    # The guest instructions of a run of $1 calls, or a sentence and status 1.
    insns() {
        local run out why n rc=0
        run=$([ "$1" = 1 ] && echo "one-call run" || echo "two-call run")
        out=$(QEMU_SET_ENV=$cross_libc "$counter" "$prog" "$name" "$label" "$1" 2>&1 >/dev/null) || rc=$?
        if [ "$rc" -ne 0 ]; then
            why=$(printf '%s\n' "$out" | awk '!/^guest_insns / && NF {m = $0} END {print m}')
            say "$name ($label): the $run exited with status $rc${why:+ ($why)}"
            return 1
        fi
        n=$(printf '%s\n' "$out" | awk '/^guest_insns / {n = $2} END {print n}')
        case $n in
            "") say "$name ($label): the $run printed no guest_insns line"; return 1 ;;
            *[!0-9]*) say "$name ($label): the $run printed guest_insns $n, which is no count"; return 1 ;;
        esac
        echo "$n"
    }
    a=$(insns 1) || exit 1
    b=$(insns 2) || exit 1
    if [ $((10#$b)) -le $((10#$a)) ]; then
        say "$name ($label): two calls executed $b instructions, no more than one call's $a"
        exit 1
    fi
    printf '%s\t%s\t%s\n' "$name" "$label" $((10#$b - 10#$a))
    exit 0
fi

if [ "${1:-}" = "--prof" ]; then  # internal: --prof PROGRAM NAME REPS OUT.tsv [threads]
    [ "${6:-}" != threads ] || export FUNCCOUNT_THREADS=1
    # arm-prof writes its table at the guest's exit: a run that fails or is
    # cut short leaves no OUT.tsv, only a .part that the caller's folder drops.
    rc=0
    out=$(QEMU_SET_ENV=$cross_libc "$prof" "$5.part" "$2" "$3" "$4" 2>&1 >/dev/null) || rc=$?
    if [ "$rc" -ne 0 ]; then
        why=$(printf '%s\n' "$out" | awk '!/^guest_insns / && NF {m = $0} END {print m}')
        say "$3: the arm-prof run of $4 call(s) exited with status $rc${why:+ ($why)}"
        exit 1
    fi
    if ! tail -n 1 "$5.part" 2>/dev/null | grep -q "$(printf '\t')TOTAL\$"; then
        say "$3: the arm-prof run of $4 call(s) left no whole table"
        exit 1
    fi
    mv "$5.part" "$5"
    exit 0
fi

markdown=0
case "${1:-}" in
    -h | --help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    --markdown) markdown=1; shift ;;
esac
for a in "$@"; do
    case $a in
        --) ;;
        -*) say "unknown option $a (scripts/bench.sh --help)"; exit 2 ;;
    esac
done
order="$*"  # the rows of the markdown tables, with their breaks
names=()
for a in "$@"; do [ "$a" = "--" ] || names+=("$a"); done

work=$(mktemp -d "${TMPDIR:-/tmp}/zentu-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Standard output is for the tables alone: what deps.sh installs goes to stderr.
"$top/scripts/deps.sh" bench >&2 || { say "scripts/deps.sh bench could not install the benchmarks' packages"; exit 1; }
[ -x "$counter" ] || { say "$counter not found (the shared folder sits beside the checkout)"; exit 1; }
if ! { cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$top/cmake/aarch64-linux-gnu.cmake" \
        -DZENTU_BUILD_BENCH=ON -DZENTU_BUILD_TESTS=OFF -DZENTU_BUILD_TOOLS=OFF &&
    cmake --build "$dir" -j "$jobs" --target zentu_bench zentu_bench_peers; } >"$work/build.log" 2>&1; then
    say "the build of $dir failed; the end of its log:"
    tail -n 30 "$work/build.log" >&2
    exit 1
fi

ours=$dir/bench/zentu_bench
peers=$dir/bench/zentu_bench_peers
run() { qemu-aarch64 "$@"; }

# Our list comes through the counter, so that its plugin is built here, once,
# and not by the first runs in parallel at the same time.
if ! QEMU_SET_ENV=$cross_libc "$counter" "$ours" --list >"$work/ours" 2>"$work/err" ||
    ! run "$peers" --list >"$work/peers" 2>>"$work/err" || ! run "$ours" --work >"$work/work" 2>>"$work/err"; then
    say "the benchmark programs cannot list their kernels: $(grep -v '^guest_insns ' "$work/err" | tail -n 1)"
    exit 1
fi
bad=0
for k in ${names[@]+"${names[@]}"}; do
    awk -F'\t' -v k="$k" '$1 == k { found = 1 } END { exit !found }' "$work/ours" ||
        { say "no kernel of zentu_bench is named $k (qemu-aarch64 $ours --list names them)"; bad=1; }
done
[ "$bad" = 0 ] || exit 2

{ awk -F'\t' -v p="$ours" '{ print p "\t" $0 }' "$work/ours"; awk -F'\t' -v p="$peers" '{ print p "\t" $0 }' "$work/peers"; } >"$work/all"
if [ ${#names[@]} -gt 0 ]; then
    awk -F'\t' -v w=" ${names[*]} " 'index(w, " " $2 " ")' "$work/all" >"$work/list"
else
    awk -F'\t' '$2 !~ /_threads$/' "$work/all" >"$work/list"
    order=$(awk -F'\t' -v p="$ours" '$1 == p && !seen[$2]++ { printf "%s ", $2 }' "$work/list")
fi
frames=$(awk -F'\t' -v p="$ours" '$1 == p && $2 ~ /^frame_(no)?blend_rot(0|90)$/ && $3 == "zentu" { print $2 }' "$work/list")
if [ -n "$frames" ]; then
    [ -x "$prof" ] || { say "$prof not found (the steps of the whole frames need it)"; exit 1; }
    [ -r "$top/bench/frame_steps.tsv" ] || { say "$top/bench/frame_steps.tsv cannot be read"; exit 1; }
    QEMU_SET_ENV=$cross_libc "$prof" "$work/warm.tsv" "$ours" --list >/dev/null 2>"$work/err" ||
        { say "$prof cannot run: $(tail -n 1 "$work/err")"; exit 1; }
fi

# The whole-frame kernels' sample, made (if need be) by one set-up without a
# call, so that no counted run makes or writes it; first the partial files
# of runs killed while writing it.
sampled=$(awk -F'\t' -v p="$ours" '$1 == p && $2 ~ /^frame_(no)?blend_/ { print $2; exit }' "$work/list")
if [ -n "$sampled" ]; then
    rm -f "$ours.sample".*.tmp
    run "$ours" "$sampled" 0 || { say "$sampled: the set-up that makes the frame sample failed"; exit 1; }
fi

# Every run in parallel: the counts, and for the whole frames the arm-prof
# runs. Threads: which thread takes which bands differs from run to run, so a
# thread's share of one frame is its count in a run of one frame minus its
# count in a run of the set-up alone (zero frames).
mkdir "$work/prof"
{
    awk -F'\t' '{ print "--count\t" $0 }' "$work/list"
    for k in $frames; do
        for r in 1 2; do
            printf -- '--prof\t%s\t%s\t%s\t%s\t\n' "$ours" "$k" "$r" "$work/prof/$k.$r.tsv"
            printf -- '--prof\t%s\t%s\t%s\t%s\tthreads\n' "$ours" "${k}_threads" "$((r - 1))" "$work/prof/$k.t$r.tsv"
        done
    done
} >"$work/jobs"
status=0
tr '\t' '\037' <"$work/jobs" | xargs -P "$jobs" -d '\n' -I{} sh -c \
    'IFS=$(printf "\037"); set -- $1; exec "$0" "$@"' "$top/scripts/bench.sh" {} >"$work/results" || status=$?
LC_ALL=C sort -t "$(printf '\t')" -k1,1 -k2,2 -o "$work/results" "$work/results"
failed=$(($(wc -l <"$work/list") - $(wc -l <"$work/results")))
for k in $frames; do
    for v in 1 2 t1 t2; do [ -f "$work/prof/$k.$v.tsv" ] || failed=$((failed + 1)); done
done
if [ "$failed" -gt 0 ]; then
    say "$failed of $(wc -l <"$work/jobs") runs failed (each said above): no table printed"
    exit 1
elif [ "$status" -ne 0 ]; then
    say "the runs ended with xargs exit status $status: no table printed"
    exit 1
fi

# A count with thousands separators, for every table: %.0f, because mawk's
# %d stops at 2^31 - 1.
awk_fmt='function fmt(n,  s, o, m) { m = n < 0 ? "-" : ""; s = sprintf("%.0f", n < 0 ? -n : n); o = ""
    while (length(s) > 3) { o = "," substr(s, length(s) - 2) o; s = substr(s, 1, length(s) - 3) } return m s o }'

# Markdown: one row per kernel, peers as above; a kernel without a described
# entry shows its name.
if [ "$markdown" = 1 ]; then
    awk -F'\t' -v r="$work/results" -v order="$order" "$awk_fmt"'
        function ratio(a, b) { return sprintf("%.2f", a / b) }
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
                if (done[k]++) continue
                if (!((k "\tzentu") in c)) { print "bench.sh: " k ": no count of ours for its row" > "/dev/stderr"; exit 1 }
                if (!open) { header(); open = 1 }
                ours = c[k "\tzentu"]; best = 0
                for (i = 1; i <= np[k]; i++) { v = c[k "\t" peer[k, i]]
                    if (index(peer[k, i], "not the same work")) continue
                    if (!best || v + 0 < c[k "\t" peer[k, best]] + 0) best = i }
                others = ""
                for (i = 1; i <= np[k]; i++) { if (i == best) continue; v = c[k "\t" peer[k, i]]
                    others = others (others == "" ? "" : "; ") peer[k, i] " " fmt(v) " (" ratio(ours, v) ")" }
                w = (k in work) ? work[k] : "`" k "`"
                if (best) { v = c[k "\t" peer[k, best]]; b = peer[k, best] " " fmt(v); q = ratio(ours, v) }
                else { b = np[k] ? "none on the same work" : "none"; q = "-" }
                printf "| %s | %s | %s | %s | %s |\n", w, fmt(ours), b, q, others
            }
        }' "$work/work" >"$work/out"
fi

# Table: one line per peer, our count and the ratio beside each; the best
# peer of a kernel is marked with *. A peer labelled "not the same work" is
# shown for reference and never counts as the best.
[ "$markdown" = 1 ] || cut -f1 "$work/ours" | awk -F'\t' -v r="$work/results" "$awk_fmt"'
    BEGIN { while ((getline line < r) > 0) { split(line, f, "\t"); c[f[1] "\t" f[2]] = f[3];
            if (f[2] != "zentu") { np[f[1]]++; peer[f[1], np[f[1]]] = f[2] } } }
    { k = $1; if (!((k "\tzentu") in c) || seen[k]++) next; ours = c[k "\tzentu"];
      best = ""; for (i = 1; i <= np[k]; i++) { v = c[k "\t" peer[k, i]]; if (!index(peer[k, i], "not the same work") && (best == "" || v + 0 < best + 0)) best = v }
      if (!header++) printf "%-18s %15s   %-24s %15s   %s\n", "kernel", "ours", "peer", "peer insns", "ours/peer"
      if (np[k] == 0) { printf "%-18s %15s   %-24s %15s   %s\n", k, fmt(ours), "(no peer)", "-", "-"; next }
      for (i = 1; i <= np[k]; i++) { p = peer[k, i]; v = c[k "\t" p];
        ratio = sprintf("%.2f", ours / v);
        printf "%-18s %15s   %-24s %15s   %s%s\n", i == 1 ? k : "", i == 1 ? fmt(ours) : "", p, fmt(v), ratio,
            v == best && !index(p, "not the same work") ? " *" : "" } }' >"$work/out"

# Steps of the whole frames in the selection, and the threads' shares.
if [ -n "$frames" ]; then
    profs=$work/prof
    for k in $frames; do
        # One frame per function: two frames minus one (threads: one minus
        # none); names demangled. The set-up alone must cost less than a frame.
        for v in "" t; do
            awk -F'\t' '$2 == "TOTAL" { t[FILENAME] = $1 } END { exit !(t[ARGV[2]] + 0 > t[ARGV[1]] + 0) }' \
                "$profs/$k.${v}1.tsv" "$profs/$k.${v}2.tsv" ||
                { say "$k${v:+_threads}: the arm-prof run with one more frame counted no more instructions"; exit 1; }
            awk -F'\t' 'NR == FNR { a[$2] += $1; next } { b[$2] += $1 }
                END { for (f in b) if (f != "TOTAL") printf "%.0f\t%s\n", b[f] - a[f], f }' \
                "$profs/$k.${v}1.tsv" "$profs/$k.${v}2.tsv" | c++filt >"$profs/$k.${v}d" ||
                { say "$k: the functions of its steps cannot be demangled"; exit 1; }
        done
    done
    {
        echo
        echo "whole frame by step (aarch64 instructions of one frame; threads: the same frame on the engine's four threads)"
        awk -F'\t' -v frames="$frames" -v dir="$profs" -v steps="$top/bench/frame_steps.tsv" "$awk_fmt"'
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
    } >>"$work/out"
fi

cat "$work/out"
