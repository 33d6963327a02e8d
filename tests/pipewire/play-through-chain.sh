#!/usr/bin/env bash
# play-through-chain.sh CHAIN.conf CAPTURE PLAYBACK IN.wav OUT.wav [SECONDS PW-CLI-ARG...]
#
# Plays IN.wav through a filter chain in a private, headless sound server and
# records what comes out of it into OUT.wav. The server runs in a temporary
# folder of its own (its runtime and configuration folders), without the
# session bus, driven by a dummy driver node at 48 kHz in blocks of 1024
# frames; CHAIN.conf is loaded as its only configuration fragment. No
# session manager runs: the player, the recorder and the chain's two stream
# nodes (CAPTURE, the chain's input, and PLAYBACK, its output) get their
# ports from a PortConfig each, and the links are made here. With SECONDS
# and a command, `pw-cli COMMAND...` runs that long after the player starts.
#
# The server and every client run in process groups of their own, all
# stopped on the way out however the script ends, and the folder goes too.
set -euo pipefail

if [ $# -lt 5 ]; then
    echo "usage: $0 CHAIN.conf CAPTURE PLAYBACK IN.wav OUT.wav [SECONDS PW-CLI-ARG...]" >&2
    exit 2
fi

chain="$1" capture="$2" playback="$3" input="$4" output="$5"
shift 5

source "$(dirname "$0")/private-server.sh"
start_server "$chain"

until_ok 10 pw-cli info "$capture" || fail "The chain's input $capture did not appear."
ports "$capture" Input
ports "$playback" Output

start recorder.log pw-record --rate 48000 --channels 2 --format f32 -P '{ node.name = quorlin-test-recorder }' "$output"
until_ok 10 pw-cli info quorlin-test-recorder || fail "The recorder did not start."
ports quorlin-test-recorder Input
link "$playback" quorlin-test-recorder

start player.log pw-play -P '{ node.name = quorlin-test-player }' "$input"
player="${groups[-1]}"
until_ok 10 pw-cli info quorlin-test-player || fail "The player did not start."
ports quorlin-test-player Output
link quorlin-test-player "$capture"

if [ $# -ge 2 ]; then
    sleep "$1"
    shift
    pw-cli "$@" >"$scratch/pw-cli.log" 2>&1 || fail "pw-cli $* failed."
fi

for _ in $(seq 600); do
    kill -0 "$player" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$player" 2>/dev/null && fail "The player did not finish."
wait "$player" || fail "The player failed."

# The chain's latency and one more block reach the recorder after the last
# frame played; then the recorder finishes its file.
sleep 0.5
recorder="${groups[1]}"
kill -INT "$recorder"
wait "$recorder" || true
[ -s "$output" ] || fail "Nothing was recorded."
