#!/usr/bin/env bash
# check-install-home.sh INSTALL_INTO.sh ARTEFACTS HOST DEMO_RECORDING
#
# What tools/install-plugin.sh installs, installed from this build into a
# temporary home by its own install_builds: every build lands where the
# README says, and quorlin-host, called by its name with ~/.local/bin on the
# PATH, loads the VST3 installed beside it in ~/.vst3 and levels a file.
set -euo pipefail
helper="$1" artefacts="$2" host="$3" maker="$4"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

HOME="$home" bash -c 'set -euo pipefail; source "$1"; install_builds "$2" "$3"' _ "$helper" "$artefacts" "$host" >/dev/null

status=0
for installed in .vst3/Quorlin.vst3 .lv2/Quorlin.lv2 .ladspa/quorlin.so .local/bin/quorlin .local/bin/quorlin-host; do
    [ -e "$home/$installed" ] || { echo "not installed: ~/$installed" >&2; status=1; }
done
[ -x "$home/.local/bin/quorlin-host" ] || { echo "~/.local/bin/quorlin-host is not executable" >&2; status=1; }

"$maker" "$home/talk.wav" 3 >/dev/null
found="$(cd "$home" && env -u QUORLIN_VST3_PATH HOME="$home" PATH="$home/.local/bin:/usr/bin:/bin" \
    bash -c 'command -v quorlin-host && quorlin-host info && quorlin-host render talk.wav -o talk-levelled.wav' 2>&1)" ||
    { echo "quorlin-host from ~/.local/bin failed: $found" >&2; exit 1; }

grep -qx "$home/.local/bin/quorlin-host" <<<"$found" || { echo "the PATH did not find ~/.local/bin/quorlin-host: $found" >&2; status=1; }
grep -q "$home/.vst3/Quorlin.vst3" <<<"$found" || { echo "quorlin-host did not load ~/.vst3/Quorlin.vst3: $found" >&2; status=1; }
[ -s "$home/talk-levelled.wav" ] || { echo "no levelled file was written" >&2; status=1; }
exit "$status"
