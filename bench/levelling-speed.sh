#!/usr/bin/env bash
# levelling-speed.sh BUILD_DIR [SECONDS [ROUNDS [CPUS]]]
#
# The speed of the voice levelling with a loudness target against a plain
# render: one file (default 1800 s of the demo recording, repeated, 48 kHz
# stereo WAV) rendered plainly and with --level-voices --target-lufs -16, in
# turn, ROUNDS times (default 3), pinned with taskset to the CPUs given
# (default 0-3, four cores), as the median wall-clock and CPU times, the share
# of the plain render's speed and the peak resident memory (GNU time). HOST,
# when set, is the quorlin-host to time instead of BUILD_DIR's (another build,
# to compare); the plug-in is BUILD_DIR's. Wall-clock times depend on what else
# runs on those cores: the load average is printed beside the figures.
set -euo pipefail
build="$(cd "${1:?usage: levelling-speed.sh BUILD_DIR [SECONDS [ROUNDS [CPUS]]]}" && pwd)"
seconds="${2:-1800}"
rounds="${3:-3}"
cpus="${4:-0-3}"
host="${HOST:-$build/host/quorlin-host}"
maker="$build/host/quorlin-demo-recording"
bundle="$(find "$build" -type d -name Quorlin.vst3 -path '*VST3*' | head -n 1)"
timer=/usr/bin/time

for tool in "$host" "$maker" "$timer"; do
    [ -x "$tool" ] || { echo "levelling-speed.sh: $tool is missing (GNU time is the Debian package time)" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work"
"$maker" "$work/long.wav" "$seconds" > /dev/null

# measured ARGS...: "WALL CPU MB" of one render pinned to the CPUs.
measured() {
    "$timer" -f '%e %U %S %M' -o "$work/time" taskset -c "$cpus" \
        "$host" render "$work/long.wav" -o "$work/out.wav" --force --plugin "$bundle" "$@" > /dev/null
    awk '{ printf "%.2f %.2f %.1f", $1, $2 + $3, $4 / 1024 }' "$work/time"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
column() { printf '%s\n' "${@:2}" | cut -d ' ' -f "$1" | median; }

plain=() both=()
before="$(cut -d ' ' -f 1-3 /proc/loadavg)"

for round in $(seq 1 "$rounds"); do
    plain+=("$(measured)")
    both+=("$(measured --level-voices --target-lufs -16)")
done

echo "$(awk -v s="$seconds" -v d=17.45 'BEGIN { n = int ((s + d - 0.001) / d); if (n < 1) n = 1; printf "%.2f", n * d }') s stereo at 48 kHz on CPUs $cpus, median of $rounds rounds:"
awk -v pw="$(column 1 "${plain[@]}")" -v pc="$(column 2 "${plain[@]}")" -v pm="$(column 3 "${plain[@]}")" \
    -v bw="$(column 1 "${both[@]}")" -v bc="$(column 2 "${both[@]}")" -v bm="$(column 3 "${both[@]}")" 'BEGIN {
    printf "  plain render: %.2f s, CPU %.2f s, %.1f MB\n", pw, pc, pm
    printf "  --level-voices --target-lufs -16: %.2f s, CPU %.2f s, %.1f MB\n", bw, bc, bm
    printf "  share of the plain render'"'"'s speed: %.2fx in wall-clock time, %.2fx in CPU time\n", pw / bw, pc / bc }'
echo "load average: $before, then $(cut -d ' ' -f 1-3 /proc/loadavg)"
