#!/usr/bin/env bash
# render-throughput.sh BUILD_DIR [SECONDS [ROUNDS]]
#
# Times quorlin-host render offline: one long file (default 1200 s of the demo
# recording, repeated) in multiples of real time, next to the plug-in's own
# processBlock speed from quorlin_bench at the same rate and block size, and
# the same file with --level-voices (a measuring pass, then the stage before
# the plug-in), with --target-lufs (a measuring pass through the plug-in, then
# the true-peak limiter after it) and with both, as shares of the plain
# render's speed; then
# a batch of 16 one-minute files with -j 1, 2, 4 and one per core, as the
# speed-up over -j 1; then N files on N cores for N = 1, 2, 4 and 8 (as far as
# the machine has cores): N files with -j N against the same N files with
# -j 1, in turn, ROUNDS times (default 3), as the median times. BUILD_DIR is a
# Release build configured with -DQUORLIN_BUILD_BENCHMARKS=ON (the host is
# built by default). Wall-clock times: run it on an otherwise idle machine, and
# more than once; the load average is printed beside the figures.
set -euo pipefail
build="$(cd "${1:?usage: render-throughput.sh BUILD_DIR [SECONDS [ROUNDS]]}" && pwd)"
seconds="${2:-1200}"
rounds="${3:-3}"
host="$build/host/quorlin-host"
maker="$build/host/quorlin-demo-recording"
bench="$build/bench/quorlin_bench"
bundle="$(find "$build" -type d -name Quorlin.vst3 -path '*VST3*' | head -n 1)"

for tool in "$host" "$maker" "$bench"; do
    [ -x "$tool" ] || { echo "render-throughput.sh: $tool is missing (build with -DQUORLIN_BUILD_BENCHMARKS=ON)" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work"

now() { date +%s.%N; }
load() { cut -d ' ' -f 1-3 /proc/loadavg; }

# timed COMMAND...: the wall-clock seconds the command takes, then its CPU
# seconds (user and system), which the machine's other load hardly changes.
timed() {
    local TIMEFORMAT='%R %U %S'
    { time "$@" > /dev/null 2>&1; } 2>&1 | awk '{ printf "%.3f %.3f", $1, $2 + $3 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

"$maker" "$work/long.wav" "$seconds"
length="$(awk -v s="$seconds" -v d=17.45 'BEGIN { n = int ((s + d - 0.001) / d); if (n < 1) n = 1; printf "%.2f", n * d }')"

block_x="$("$bench" --benchmark_filter='BM_ProcessBlock/rate:48000/block:512$' --benchmark_repetitions=3 \
           --benchmark_report_aggregates_only=true 2>/dev/null | awk '/_median/ { for (i = 1; i <= NF; ++i) if ($i ~ /^realtime_x=/) { sub ("realtime_x=", "", $i); print $i } }')"

start="$(now)"
"$host" render "$work/long.wav" -o "$work/long-levelled.wav" --plugin "$bundle" > /dev/null
single="$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }')"

start="$(now)"
"$host" render "$work/long.wav" -o "$work/long-voices.wav" --plugin "$bundle" --level-voices > /dev/null
voices="$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }')"

# With a loudness target: a pass to measure, then the writing pass with the
# true-peak limiter; and the same with the voice levelling before the plug-in.
start="$(now)"
"$host" render "$work/long.wav" -o "$work/long-target.wav" --plugin "$bundle" --target-lufs -16 > /dev/null
target="$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }')"

start="$(now)"
"$host" render "$work/long.wav" -o "$work/long-both.wav" --plugin "$bundle" --level-voices --target-lufs -16 > /dev/null
both="$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }')"

echo "One file, ${length} s stereo at 48 kHz, blocks of 512:"
awk -v len="$length" -v t="$single" -v p="$block_x" -v v="$voices" -v g="$target" -v b="$both" 'BEGIN {
    x = len / t
    printf "  render: %.2f s, %.0fx real time; processBlock alone: %.0fx; render / processBlock: %.0f%%\n", t, x, p, 100 * x / p
    printf "  with --level-voices: %.2f s, %.0fx real time, %.0f%% of the plain render'"'"'s speed\n", v, len / v, 100 * t / v
    printf "  with --target-lufs -16 (and the limiter): %.2f s, %.0fx real time, %.0f%% of the plain render'"'"'s speed\n", g, len / g, 100 * t / g
    printf "  with --level-voices --target-lufs -16: %.2f s, %.0fx real time, %.0f%% of the plain render'"'"'s speed, %.0f%% of the target alone'"'"'s\n", b, len / b, 100 * t / b, 100 * g / b }'

"$maker" "$work/minute.wav" 60
mkdir -p "$work/batch"
inputs=()

for i in $(seq -w 1 16); do
    cp "$work/minute.wav" "$work/batch/episode-$i.wav"
    inputs+=("$work/batch/episode-$i.wav")
done

cores="$(nproc)"
echo "16 files of 69.8 s, $cores cores:"
base=""

for jobs in 1 2 4 "$cores"; do
    rm -rf "$work/out"
    start="$(now)"
    "$host" render "${inputs[@]}" -o "$work/out" -j "$jobs" --plugin "$bundle" > /dev/null
    took="$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }')"
    base="${base:-$took}"
    awk -v j="$jobs" -v t="$took" -v b="$base" 'BEGIN { printf "  -j %-3s %6.2f s   speed-up %5.2fx   (%.2f x N)\n", j, t, b / t, b / t / j }'
done

echo "N files on N cores, -j N against -j 1 on the same files, median of $rounds rounds:"

for n in 1 2 4 8; do
    [ "$n" -le "$cores" ] || break
    files=("${inputs[@]:0:$n}")
    serial=() parallel=()
    before="$(load)"

    for round in $(seq 1 "$rounds"); do
        rm -rf "$work/out"
        serial+=("$(timed "$host" render "${files[@]}" -o "$work/out/" -j 1 --plugin "$bundle")")
        rm -rf "$work/out"
        parallel+=("$(timed "$host" render "${files[@]}" -o "$work/out/" -j "$n" --plugin "$bundle")")
    done

    # column 1 is the wall-clock time, column 2 the CPU time
    column() { printf '%s\n' "${@:2}" | cut -d ' ' -f "$1" | median; }
    awk -v n="$n" -v a="$(column 1 "${serial[@]}")" -v b="$(column 1 "${parallel[@]}")" \
        -v ca="$(column 2 "${serial[@]}")" -v cb="$(column 2 "${parallel[@]}")" -v l="$before, then $(load)" 'BEGIN {
        printf "  N = %d: -j 1 %6.2f s, -j %d %6.2f s, speed-up %5.2fx (%.2f x N); CPU %.2f s and %.2f s; load average %s\n",
               n, a, n, b, a / b, a / b / n, ca, cb, l }'
done
