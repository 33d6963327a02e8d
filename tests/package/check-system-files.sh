#!/usr/bin/env bash
# check-system-files.sh PROJECT_ROOT
#
# Every file that the tests, the scripts or the demo read from outside the
# repository must come from a Debian package that tools/packages.sh lists (or
# one of those packages' hard dependencies), by a path that package installs
# itself. A path reached through a link that another package makes, or that
# only a recommended package installs, exists on a machine where someone once
# installed more, and is missing on a new one.
#
# Checked: every literal /usr/share or /usr/lib path in the sources, tests and
# scripts (the project's own install places and patterns aside), and the
# programs the tests and scripts run.
set -euo pipefail
root="$1"
source "$root/tools/packages.sh"

programs=(
    espeak-ng sox ffmpeg ffprobe Xvfb xauth sordi lintian pandoc convert dpkg-deb file
    desktop-file-validate clang-format-14 pipewire pw-play pw-record pw-cli pw-link wireplumber
    ardour7-lua script
)

listed=("${QUORLIN_BUILD_PACKAGES[@]}" "${QUORLIN_TEST_PACKAGES[@]}")
# The listed packages and everything they depend on (not what they recommend).
closure="$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
    --no-replaces --no-enhances "${listed[@]}" 2>/dev/null | grep -v '^ ' | sed 's/:any$//' | sort -u)"
[ -n "$closure" ] || { echo "FAIL: apt-cache gave no dependencies for the listed packages" >&2; exit 1; }
# Essential packages are on every Debian machine.
closure+=$'\n'"$(dpkg-query -W -f='${Package} ${Essential}\n' | awk '$2 == "yes" { print $1 }')"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# checkOwned PATH WHERE: PATH exists, holds no link on its way, and a package
# of the closure installs it.
checkOwned() {
    local path="${1%/}" where="$2" owners owner
    if [ ! -e "$path" ]; then
        fail "$path ($where) does not exist: no listed package installs it"
        return
    fi
    if [ "$(readlink -f "$path")" != "$path" ]; then
        fail "$path ($where) is reached through a link ($(readlink -f "$path")): read the path its package installs"
        return
    fi
    owners="$( (dpkg-query -S "$path" 2>/dev/null || true) | sed 's/: .*//' | tr ',' '\n' | sed 's/^ *//; s/:.*//')"
    for owner in $owners; do
        grep -qxF "$owner" <<<"$closure" && return
    done
    fail "$path ($where) belongs to ${owners:-no package}, which tools/packages.sh does not bring in"
}

while IFS=: read -r file path; do
    case "$path" in
        *'*'* | *quorlin* | *Quorlin* | */usr/share/man/man1 | */usr/lib/vst3 | */usr/lib/ladspa | */usr/lib/lv2) continue ;;
    esac
    checkOwned "$path" "named in ${file#"$root"/}"
done < <(grep -rHoE '/usr/(share|lib)/[A-Za-z0-9_./+-]+' "$root"/tests "$root"/tools "$root"/host "$root"/cmake \
    "$root"/CMakeLists.txt --include='*.cpp' --include='*.h' --include='*.sh' --include='*.txt' --include='*.cmake' \
    | grep -v '/check-system-files.sh:' | sed 's/[.]$//' | sort -u)

for program in "${programs[@]}"; do
    # Where the packages put programs: a copy of a machine's own in /usr/local does not count.
    found="$(PATH=/usr/sbin:/usr/bin:/sbin:/bin command -v "$program" || true)"
    if [ -z "$found" ]; then
        fail "the program $program is not installed"
        continue
    fi
    # /bin is a link to /usr/bin on a merged /usr: look for the file by its real folder.
    checkOwned "$(readlink -f "$found")" "the program $program"
done

[ "$failures" -eq 0 ] || exit 1
echo "Every system file the tests read comes from a listed package"
