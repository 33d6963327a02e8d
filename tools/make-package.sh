#!/usr/bin/env bash
# make-package.sh [--from BUILD_DIR] [--out DIR] [--no-lintian] [--install]
#
# Builds the Debian package quorlin_<version>_amd64.deb and prints its path on
# the last line. Without --from it configures and builds a Release build of
# its own (build/package); with --from it packages a build folder that is
# already built (the tests' build, say), making only the package's manual
# pages and icons if they are missing. The package is written into --out
# (default: the build folder). lintian checks it unless --no-lintian is given;
# its findings are printed, and an error fails the script. --install then
# installs it with apt-get and the libraries it needs: directly when run as
# root, through sudo otherwise, so one line serves both.
# QUORLIN_JOBS limits the build's parallel jobs (default: all cores).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/tools/packages.sh"

build="" out="" lint=1 install=0
while [ $# -gt 0 ]; do
    case "$1" in
        --from) build="$(cd "${2:?--from needs a build folder}" && pwd)"; shift 2 ;;
        --out) out="${2:?--out needs a folder}"; shift 2 ;;
        --no-lintian) lint=0; shift ;;
        --install) install=1; shift ;;
        *) echo "usage: make-package.sh [--from BUILD_DIR] [--out DIR] [--no-lintian] [--install]" >&2; exit 2 ;;
    esac
done

needed=("${QUORLIN_PACKAGE_PACKAGES[@]}")
[ "$lint" -eq 1 ] && needed+=(lintian)

if [ -z "$build" ]; then
    bash "$root/tools/ensure-packages.sh" "${QUORLIN_BUILD_PACKAGES[@]}" "${needed[@]}"
    build="$root/build/package"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DQUORLIN_BUILD_TESTS=OFF -DQUORLIN_BUILD_HOST=ON -DQUORLIN_BUILD_PACKAGE=ON
    cmake --build "$build" --parallel ${QUORLIN_JOBS:-}
else
    bash "$root/tools/ensure-packages.sh" "${needed[@]}"
    if ! grep -q '^QUORLIN_BUILD_PACKAGE:BOOL=ON$' "$build/CMakeCache.txt"; then
        echo "make-package.sh: $build was configured without -DQUORLIN_BUILD_PACKAGE=ON" >&2
        exit 1
    fi
    cmake --build "$build" --target quorlin-package-files
fi

out="${out:-$build}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

# CPack stages the install in the output folder, so packaging another build's
# files leaves that build as it was.
cpack --config "$build/CPackConfig.cmake" -B "$out" >&2
rm -rf "$out/_CPack_Packages"

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
package="$out/quorlin_${version}_$(dpkg --print-architecture).deb"
[ -f "$package" ] || { echo "make-package.sh: cpack wrote no $package" >&2; exit 1; }

if [ "$lint" -eq 1 ]; then
    findings="$(lintian --info "$package" || true)"
    [ -n "$findings" ] && printf '%s\n' "$findings" >&2
    if grep -q '^E: ' <<<"$findings"; then
        echo "make-package.sh: lintian reports errors" >&2
        exit 1
    fi
fi

if [ "$install" -eq 1 ]; then
    as_root=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "make-package.sh: --install needs root or sudo" >&2; exit 1; }
        as_root=(sudo)
    fi
    # Its output goes to standard error: the last line stays the package's path.
    "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y "$package" >&2
fi

echo "$package"
