#!/usr/bin/env bash
# CPU seconds the host tool uses with the editor open under Xvfb while audio
# runs, for a given time, repeated; prints every run and the median.
#
#   bash bench/editor-cpu.sh HOST_EXE PLUGIN.vst3 [SECONDS [RUNS]]
#
# The figure is the host process's user plus system time: the plug-in's
# editor, its background audio (48 kHz, blocks of 512) and the tool's own
# start-up; the X server's time is not in it.
set -euo pipefail
host="$1"
plugin="$2"
seconds="${3:-60}"
runs="${4:-5}"

times=()
for ((i = 1; i <= runs; ++i)); do
    out="$(mktemp)"
    xvfb-run -a -s "-screen 0 1280x1024x24" \
        /usr/bin/time -f "%U %S" -o "$out" "$host" editor --plugin "$plugin" --seconds "$seconds" > /dev/null
    cpu="$(awk '{ printf "%.2f", $1 + $2 }' "$out")"
    rm -f "$out"
    echo "run $i: $cpu s"
    times+=("$cpu")
done

printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "median: %.2f s\n", (NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2) }'
