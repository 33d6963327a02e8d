#!/usr/bin/env bash
# phrase-lifts.sh BUILD_DIR
#
# How much the plug-in at its defaults lifts each phrase of the six-phrase
# recording quorlin-demo-recording makes (the one drawn in
# docs/demo-loudness.png): each phrase's RMS level, read by sox, before and
# after a plain render, and the difference. The phrases are 2.5 s long with
# 0.35 s before each, and peak at -12, -34, -18, -40, -10 and -28 dBFS.
set -euo pipefail
build="$(cd "${1:?usage: phrase-lifts.sh BUILD_DIR}" && pwd)"
host="$build/host/quorlin-host"
maker="$build/host/quorlin-demo-recording"
bundle="$(find "$build" -type d -name Quorlin.vst3 -path '*VST3*' | head -n 1)"
command -v sox >/dev/null || { echo "phrase-lifts.sh: needs sox (the Debian package sox)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work"
"$maker" "$work/demo.wav" >/dev/null
"$host" render "$work/demo.wav" -o "$work/levelled.wav" --plugin "$bundle" >/dev/null

rms() { sox "$1" -n trim "$2" 2.5 stats 2>&1 | awk '/^RMS lev dB/ { print $4 }'; }

printf '%-7s %-14s %-10s %-16s %s\n' phrase seconds peak "RMS before" lift
peaks=(-12 -34 -18 -40 -10 -28)
for p in 0 1 2 3 4 5; do
    start="$(awk -v p="$p" 'BEGIN { printf "%.2f", 0.35 + p * 2.85 }')"
    before="$(rms "$work/demo.wav" "$start")" after="$(rms "$work/levelled.wav" "$start")"
    awk -v p="$((p + 1))" -v s="$start" -v k="${peaks[$p]}" -v b="$before" -v a="$after" 'BEGIN {
        printf "%-7d %-14s %-10s %-16s %+.1f dB\n", p, sprintf ("%.2f to %.2f", s, s + 2.5), k " dBFS", b " dBFS", a - b }'
done
