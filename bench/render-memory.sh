#!/usr/bin/env bash
# render-memory.sh BUILD_DIR [MINUTES...]
#
# The memory a render takes and its time, by the length of the file: for each
# length (default 10 and 60 minutes) it makes the demo recording that long
# (48 kHz stereo WAV, repeated), renders it into WAV plainly and with
# --level-voices, and prints the peak resident memory of each (GNU time's
# maximum resident set size), the wall-clock time, and what the voice
# levelling stage adds. The figures of docs/formats-limits.md and
# docs/levelling.md come from it. The input and the output of the longest
# length take about 0.7 GB each per hour of audio in a temporary folder
# (TMPDIR). Wall-clock times depend on the machine's load, printed beside.
set -euo pipefail
build="$(cd "${1:?usage: render-memory.sh BUILD_DIR [MINUTES...]}" && pwd)"
shift
lengths=("$@")
[ ${#lengths[@]} -gt 0 ] || lengths=(10 60)
host="$build/host/quorlin-host"
maker="$build/host/quorlin-demo-recording"
bundle="$(find "$build" -type d -name Quorlin.vst3 -path '*VST3*' | head -n 1)"
timer=/usr/bin/time

for tool in "$host" "$maker" "$timer"; do
    [ -x "$tool" ] || { echo "render-memory.sh: $tool is missing (GNU time is the Debian package time)" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work"

# measured OUTPUT ARGS...: "MB SECONDS" of one render into OUTPUT.
measured() {
    local output="$1"
    shift
    rm -f "$output"
    "$timer" -f '%M %e' -o "$work/time" "$host" render "$work/long.wav" -o "$output" --plugin "$bundle" "$@" >/dev/null
    awk '{ printf "%.1f %.0f", $1 / 1024, $2 }' "$work/time"
}

printf '%-9s %-22s %-28s %s\n' length "plain: memory, time" "--level-voices: memory, time" "the stage adds"
for minutes in "${lengths[@]}"; do
    "$maker" "$work/long.wav" "$((minutes * 60))" >/dev/null
    read -r plainMb plainSeconds <<<"$(measured "$work/out.wav")"
    read -r voicesMb voicesSeconds <<<"$(measured "$work/out.wav" --level-voices)"
    rm -f "$work/out.wav" "$work/long.wav"
    printf '%-9s %-22s %-28s %s\n' "$minutes min" "$plainMb MB, $plainSeconds s" "$voicesMb MB, $voicesSeconds s" \
        "$(awk -v a="$plainMb" -v b="$voicesMb" 'BEGIN { printf "%+.1f MB", b - a }')"
done
echo "load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"
