#!/usr/bin/env bash
# demo.sh BUILD_DIR
#
# Shows the main job on a conversation it makes on the spot, the same every
# time: a talker near the microphone and a quiet one far from it, taking
# turns. It evens out the talkers and brings the whole to a podcast's
# loudness through the installed plug-in, into an MP3, and prints how far
# apart the talkers were before and after, the loudness before and after, and
# where the loudness picture is.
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
"$maker" --conversation "$demo/conversation.wav"

echo
echo "Levelling a conversation of two talkers, 24 dB apart, for a podcast (-16 LUFS, MP3):"
"$host" render "$demo/conversation.wav" -o "$demo/conversation-levelled.mp3" --level-voices --target-lufs -16 \
    --plot "$demo/conversation-levelled.png" --force
echo "  $("$maker" --gap "$demo/conversation.wav" "$demo/conversation-levelled.mp3")"
echo "Loudness picture: $demo/conversation-levelled.png"
echo "Listen to both: $demo/conversation.wav and $demo/conversation-levelled.mp3"
