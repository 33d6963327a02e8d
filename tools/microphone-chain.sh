#!/usr/bin/env bash
# microphone-chain.sh MODULE
#
# Prints the microphone chain (resources/pipewire/quorlin-microphone.conf)
# with the LADSPA module named by the path MODULE: the sound server looks for
# modules given by name in the system's folders only, so a module installed
# for one user is named by its full path. The path is written as a string of
# the file's syntax, whatever characters it holds; one with a control
# character (a newline) is refused, and nothing is printed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

if [ $# -ne 1 ] || [[ "$1" != /* ]]; then
    echo "usage: $0 /FULL/PATH/TO/quorlin.so" >&2
    exit 2
fi

QUORLIN_MICROPHONE_EXAMPLE="$root/resources/pipewire/quorlin-microphone.conf" \
    exec bash "$root/packaging/quorlin-microphone" print --module "$1"
