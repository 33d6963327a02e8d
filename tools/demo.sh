#!/usr/bin/env bash
# demo.sh BUILD_DIR
#
# Levels a short demo recording through the installed plug-in and prints its
# loudness before and after. The recording is made on the spot, the same every
# time: speech-like phrases from talkers near and far from the microphone.
set -euo pipefail
build="${1:?usage: demo.sh BUILD_DIR}"
host="$build/host/quorlin-host"
maker="$build/host/quorlin-demo-recording"

if [ ! -x "$host" ] || [ ! -x "$maker" ]; then
    echo "demo.sh: no quorlin-host in $build (configure with -DQUORLIN_BUILD_HOST=ON)" >&2
    exit 1
fi

demo="$(cd "$build" && pwd)/demo"
mkdir -p "$demo"
"$maker" "$demo/talkers.wav"

echo
echo "Levelling a demo recording (six phrases, peaks from -40 to -10 dBFS) through the installed plug-in:"
"$host" render "$demo/talkers.wav" -o "$demo/talkers-levelled.wav" --force
echo "Listen to both: $demo/talkers.wav and $demo/talkers-levelled.wav"
