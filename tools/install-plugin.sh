#!/usr/bin/env bash
# Builds the plug-in in Release, installs Quorlin.vst3 into ~/.vst3 (replacing
# a bundle already there) and levels a short demo recording through it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/tools/packages.sh"
bash "$root/tools/ensure-packages.sh" "${QUORLIN_BUILD_PACKAGES[@]}"

build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORLIN_BUILD_TESTS=OFF
cmake --build "$build" --parallel

bundle="$build/Quorlin_artefacts/Release/VST3/Quorlin.vst3"
dest="$HOME/.vst3"
mkdir -p "$dest"
rm -rf "$dest/Quorlin.vst3"
cp -R "$bundle" "$dest/"
echo "Installed: $dest/Quorlin.vst3"

bash "$root/tools/demo.sh" "$build"
