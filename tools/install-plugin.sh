#!/usr/bin/env bash
# Builds the plug-in in Release and installs its three builds for this user:
#   ~/.vst3/Quorlin.vst3    the VST3 module
#   ~/.lv2/Quorlin.lv2      the LV2 bundle
#   ~/.local/bin/quorlin    the standalone program
# Each is copied beside the one already installed and only then moved into its
# place, so a failed copy leaves the old install as it was. Then it levels a
# short demo recording through the installed VST3. QUORLIN_JOBS limits the
# build's parallel jobs (default: all cores).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/tools/packages.sh"
bash "$root/tools/ensure-packages.sh" "${QUORLIN_BUILD_PACKAGES[@]}"

build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORLIN_BUILD_TESTS=OFF
cmake --build "$build" --parallel ${QUORLIN_JOBS:-}

artefacts="$build/Quorlin_artefacts/Release"
staged=()
trap 'rm -rf "${staged[@]}"' EXIT

# install_into SOURCE DEST: copies SOURCE (a file or a folder) to DEST.
install_into() {
    local source="$1" dest="$2"
    local new old
    new="$(dirname "$dest")/.$(basename "$dest").new.$$"
    old="$(dirname "$dest")/.$(basename "$dest").old.$$"
    staged+=("$new" "$old")

    mkdir -p "$(dirname "$dest")"
    rm -rf "$new"
    cp -R "$source" "$new" || return 1

    if [ -d "$dest" ] && [ ! -L "$dest" ]; then
        # A folder cannot be renamed over another: the old one steps aside
        # first and comes back if the new one cannot take its place.
        mv -T "$dest" "$old"
        if ! mv -T "$new" "$dest"; then
            mv -T "$old" "$dest"
            return 1
        fi
        rm -rf "$old"
    else
        mv -fT "$new" "$dest"
    fi

    echo "Installed: $dest"
}

install_into "$artefacts/VST3/Quorlin.vst3" "$HOME/.vst3/Quorlin.vst3"
install_into "$artefacts/LV2/Quorlin.lv2" "$HOME/.lv2/Quorlin.lv2"
install_into "$artefacts/Standalone/Quorlin" "$HOME/.local/bin/quorlin"

case ":$PATH:" in
    *":$HOME/.local/bin:"*) ;;
    *) echo "Note: $HOME/.local/bin is not on your PATH; start the program as $HOME/.local/bin/quorlin" ;;
esac

bash "$root/tools/demo.sh" "$build"
