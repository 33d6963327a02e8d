#!/usr/bin/env bash
# microphone-chain.sh MODULE
#
# Prints the microphone chain (resources/pipewire/quorlin-microphone.conf)
# with the LADSPA module named by the path MODULE: the sound server looks for
# modules given by name in the system's folders only, so a module installed
# for one user is named by its full path.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

if [ $# -ne 1 ] || [[ "$1" != /* ]] || [[ "$1" == *[\"\|\\]* ]]; then
    echo "usage: $0 /FULL/PATH/TO/quorlin.so (without quotes, bars or backslashes)" >&2
    exit 2
fi

sed "s|^\( *plugin *= *\)quorlin\$|\1\"$1\"|" "$root/resources/pipewire/quorlin-microphone.conf"
