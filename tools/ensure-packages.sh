#!/usr/bin/env bash
# ensure-packages.sh PACKAGE...
#
# Installs the Debian packages that are missing when run as root; otherwise
# prints the exact command that would install them and fails.
set -euo pipefail

missing=()
for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$pkg")
    fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # Another apt-get or an unattended upgrade may hold the package lock:
    # wait for it (up to ten minutes) rather than fail at once.
    lock=(-o DPkg::Lock::Timeout=600)
    apt-get "${lock[@]}" update -qq
    apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
else
    echo "Missing Debian packages. Install them with:" >&2
    echo "  sudo apt-get -o DPkg::Lock::Timeout=600 install ${missing[*]}" >&2
    exit 1
fi
