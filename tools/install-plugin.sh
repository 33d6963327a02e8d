#!/usr/bin/env bash
# install-plugin.sh [--microphone]
#
# Builds the plug-in in Release and installs its builds for this user:
#   ~/.vst3/Quorlin.vst3    the VST3 module
#   ~/.lv2/Quorlin.lv2      the LV2 bundle
#   ~/.ladspa/quorlin.so    the LADSPA module
#   ~/.local/bin/quorlin    the standalone program
# With --microphone it also installs the microphone chain,
#   ~/.config/pipewire/pipewire.conf.d/quorlin-microphone.conf
# a new input "Quorlin microphone": the default microphone levelled by the
# LADSPA module. Each is copied beside the one already installed and only then
# moved into its place, so a failed copy leaves the old install as it was.
# Then it levels a short demo recording through the installed VST3.
# QUORLIN_JOBS limits the build's parallel jobs (default: all cores).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

microphone=false
for argument in "$@"; do
    case "$argument" in
        --microphone) microphone=true ;;
        *)
            echo "usage: $0 [--microphone]" >&2
            exit 2
            ;;
    esac
done
source "$root/tools/packages.sh"
bash "$root/tools/ensure-packages.sh" "${QUORLIN_BUILD_PACKAGES[@]}"

build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORLIN_BUILD_TESTS=OFF
cmake --build "$build" --parallel ${QUORLIN_JOBS:-}

artefacts="$build/Quorlin_artefacts/Release"
source "$root/tools/install-into.sh"

install_into "$artefacts/VST3/Quorlin.vst3" "$HOME/.vst3/Quorlin.vst3"
install_into "$artefacts/LV2/Quorlin.lv2" "$HOME/.lv2/Quorlin.lv2"
install_into "$artefacts/LADSPA/quorlin.so" "$HOME/.ladspa/quorlin.so"
install_into "$artefacts/Standalone/Quorlin" "$HOME/.local/bin/quorlin"

if $microphone; then
    # The sound server looks for LADSPA modules in the system's folders
    # only: the installed chain names this user's module by its full path.
    config="${XDG_CONFIG_HOME:-$HOME/.config}/pipewire/pipewire.conf.d"
    chain="$build/quorlin-microphone.conf"
    bash "$root/tools/microphone-chain.sh" "$HOME/.ladspa/quorlin.so" >"$chain"
    install_into "$chain" "$config/quorlin-microphone.conf"
    cat <<EOF

The microphone chain starts with the sound server; restart it now with
  systemctl --user restart pipewire
Then pick "Quorlin microphone" as the input in the program that records, or
as the default input in the desktop's sound settings. Change its settings
while it runs, for example:
  pw-cli s capture.quorlin_microphone Props '{ params = [ "quorlin:outputVolume" -3.0 ] }'
(settings that last go into $config/quorlin-microphone.conf).
To remove it:
  rm "$config/quorlin-microphone.conf" && systemctl --user restart pipewire
EOF
fi

case ":$PATH:" in
    *":$HOME/.local/bin:"*) ;;
    *) echo "Note: $HOME/.local/bin is not on your PATH; start the program as $HOME/.local/bin/quorlin" ;;
esac

bash "$root/tools/demo.sh" "$build"
