#!/usr/bin/env bash
# install-plugin.sh [--microphone]
#
# Builds the plug-in in Release and installs its builds for this user:
#   ~/.vst3/Quorlin.vst3       the VST3 module
#   ~/.lv2/Quorlin.lv2         the LV2 bundle
#   ~/.ladspa/quorlin.so       the LADSPA module
#   ~/.local/bin/quorlin       the standalone program
#   ~/.local/bin/quorlin-host  the command-line host (it loads ~/.vst3/Quorlin.vst3)
# With --microphone it also installs the microphone chain,
#   ~/.config/pipewire/pipewire.conf.d/quorlin-microphone.conf
# a new input "Quorlin microphone": the default microphone (pinned by its
# name) levelled by the LADSPA module (packaging/quorlin-microphone enable).
# Each build is copied beside the one already installed and only then moved
# into its place, so a failed copy leaves the old install as it was.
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
# The chain names the module by its path: a path it cannot hold is refused
# before anything is built or installed.
mic_command=(env QUORLIN_MICROPHONE_EXAMPLE="$root/resources/pipewire/quorlin-microphone.conf"
    bash "$root/packaging/quorlin-microphone")
if $microphone; then
    "${mic_command[@]}" print --module "$HOME/.ladspa/quorlin.so" >/dev/null || exit 2
fi

source "$root/tools/packages.sh"
bash "$root/tools/ensure-packages.sh" "${QUORLIN_BUILD_PACKAGES[@]}"

build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORLIN_BUILD_TESTS=OFF
cmake --build "$build" --parallel ${QUORLIN_JOBS:-}

artefacts="$build/Quorlin_artefacts/Release"
source "$root/tools/install-into.sh"

install_builds "$artefacts" "$build/host/quorlin-host"

if $microphone; then
    # The sound server looks for LADSPA modules in the system's folders
    # only: the installed chain names this user's module by its full path,
    # and the microphone it captures by its node name.
    if "${mic_command[@]}" enable --module "$HOME/.ladspa/quorlin.so"; then
        cat <<'EOF'
Then pick "Quorlin microphone" as the input in the program that records, or
as the default input in the desktop's sound settings. Change its settings
while it runs, for example:
  pw-cli s capture.quorlin_microphone Props '{ params = [ "quorlin:outputVolume" -3.0 ] }'
Turn it off with packaging/quorlin-microphone disable (quorlin-microphone
disable where the package is installed).
EOF
    else
        echo "The microphone chain was not enabled; name the microphone with"
        echo "  $root/packaging/quorlin-microphone enable --module $HOME/.ladspa/quorlin.so --source NODE"
    fi
fi

case ":$PATH:" in
    *":$HOME/.local/bin:"*) ;;
    *) echo "Note: $HOME/.local/bin is not on your PATH; start the programs as $HOME/.local/bin/quorlin and"
       echo "$HOME/.local/bin/quorlin-host, or add it to the PATH (export PATH=\"\$HOME/.local/bin:\$PATH\")" ;;
esac

bash "$root/tools/demo.sh" "$build"
