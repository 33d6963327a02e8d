#!/usr/bin/env bash
# lossy-alignment.sh BUILD_DIR [SECONDS]
#
# How long each lossy output is as FFmpeg decodes it, against its input: a
# recording of SECONDS (default 20) at 48 and 44.1 kHz, rendered into MP3,
# Opus and M4A, decoded with the ffmpeg program (which applies the files'
# delay and padding headers, as players do), and the difference in samples
# printed. The figures of docs/formats.md's "Lossy outputs" come from it.
set -euo pipefail
build="$(cd "${1:?usage: lossy-alignment.sh BUILD_DIR [SECONDS]}" && pwd)"
seconds="${2:-20}"
host="$build/host/quorlin-host"
maker="$build/host/quorlin-demo-recording"
bundle="$(find "$build" -type d -name Quorlin.vst3 -path '*VST3*' | head -n 1)"

for tool in "$host" "$maker"; do
    [ -x "$tool" ] || { echo "lossy-alignment.sh: $tool is missing" >&2; exit 1; }
done
command -v ffmpeg >/dev/null || { echo "lossy-alignment.sh: needs ffmpeg (the Debian package ffmpeg)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work"

# samples FILE: the frames FFmpeg decodes from it, as one channel of 32-bit floats.
samples() { ffmpeg -v error -i "$1" -ac 1 -f f32le - | wc -c | awk '{ print $1 / 4 }'; }
rateOf() { ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate -of csv=p=0 "$1"; }

"$maker" "$work/made.wav" "$seconds" >/dev/null
echo "The demo recording, $(awk -v n="$(samples "$work/made.wav")" 'BEGIN { printf "%.2f", n / 48000 }') s:"
printf '%-9s %-8s %s\n' input format "decoded length against the input, in samples at the output's rate"
for rate in 48000 44100; do
    ffmpeg -v error -i "$work/made.wav" -ar "$rate" -c:a pcm_s16le "$work/in-$rate.wav"
    input="$(samples "$work/in-$rate.wav")"
    for format in mp3 opus m4a; do
        output="$work/out-$rate.$format"
        "$host" render "$work/in-$rate.wav" -o "$output" --plugin "$bundle" >/dev/null
        decoded="$(samples "$output")" outRate="$(rateOf "$output")"
        awk -v d="$decoded" -v i="$input" -v r="$rate" -v o="$outRate" -v f="$format" 'BEGIN {
            expected = i * o / r
            printf "%-9s %-8s %+.0f (%d decoded at %d Hz)\n", r " Hz", f, d - expected, d, o }'
    done
done
