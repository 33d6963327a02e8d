#!/usr/bin/env bash
# mix-speed.sh BUILD_DIR [SECONDS]
#
# Times quorlin-host mix of three mono speech tracks of SECONDS each (default
# 3600, the demo recording's talkers, each track another stretch of it) with
# two music files (an intro and an outro of 60 s), against render
# --level-voices --target-lufs -16 of one of the tracks, and prints the peak
# memory of each (maximum resident set size). The aim: the mix in less time
# than three such renders. Wall-clock times: run it on an otherwise idle
# machine; the load average is printed beside the figures.
set -euo pipefail
build="$(cd "${1:?usage: mix-speed.sh BUILD_DIR [SECONDS]}" && pwd)"
seconds="${2:-3600}"
host="$build/host/quorlin-host"
maker="$build/host/quorlin-demo-recording"
bundle="$(find "$build" -type d -name Quorlin.vst3 -path '*VST3*' | head -n 1)"

for tool in "$host" "$maker"; do
    [ -x "$tool" ] || { echo "mix-speed.sh: $tool is missing" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work"

"$maker" "$work/long.wav" "$((seconds + 120))"
for n in 0 1 2; do
    sox "$work/long.wav" -c 1 "$work/track$n.wav" trim "$((n * 40))" "$seconds" remix 1
done
sox -n -r 48000 -c 2 "$work/intro.wav" synth 60 pluck C3 pluck E3 vol 0.3
sox -n -r 48000 -c 2 "$work/outro.wav" synth 60 pluck A2 pluck C3 vol 0.3

# timed LABEL COMMAND...: wall-clock seconds and peak memory of the command.
timed() {
    local label="$1"
    shift
    local log="$work/time.log"
    /usr/bin/time -f '%e %M' -o "$log" "$@" >/dev/null
    read -r wall kilobytes <"$log"
    printf '%-52s %8.1f s  %6d MB\n' "$label" "$wall" "$((kilobytes / 1024))" >&2
    echo "$wall"
}

echo "load average: $(cut -d ' ' -f 1-3 /proc/loadavg), $(nproc) cores, tracks of $seconds s"
render="$(timed "render --level-voices --target-lufs -16, one track" \
    "$host" render "$work/track0.wav" -o "$work/rendered.wav" --level-voices --target-lufs -16 --plugin "$bundle")"
mix="$(timed "mix, three tracks and two music files" \
    "$host" mix "$work/track0.wav" "$work/track1.wav" "$work/track2.wav" --music "$work/intro.wav" \
    --music "$work/outro.wav@$((seconds - 60))" -o "$work/mix.wav" --target-lufs -16 --plugin "$bundle")"
echo "mix / (3 x render): $(awk -v m="$mix" -v r="$render" 'BEGIN { printf "%.2f", m / (3 * r) }')"
