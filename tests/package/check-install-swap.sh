#!/usr/bin/env bash
# check-install-swap.sh INSTALL_INTO.sh
#
# An install interrupted between the two renames of its swap (the old folder
# stepping aside, the new one taking its place) leaves an install in place:
# the signal waits for the swap, then ends the script with its usual status,
# and the copy set aside is gone. A wrapper for mv sends the signal to the
# installing shell right after the chosen rename.
set -euo pipefail
helper="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
real_mv="$(command -v mv)"

mkdir -p "$scratch/bin"
cat >"$scratch/bin/mv" <<WRAPPER
#!/usr/bin/env bash
"$real_mv" "\$@"
status=\$?
case "\${!#}" in
    *"\$INTERRUPT_AFTER"*) kill -s "\$INTERRUPT_WITH" "\$PPID" ;;
esac
exit \$status
WRAPPER
chmod +x "$scratch/bin/mv"

status=0
# signal, the rename after which it comes (its target's name), the exit status expected
while read -r signal after expected; do
    case_dir="$scratch/$signal-$after"
    mkdir -p "$case_dir/source/Contents" "$case_dir/home/Quorlin.vst3/Contents"
    echo new >"$case_dir/source/Contents/module"
    echo old >"$case_dir/home/Quorlin.vst3/Contents/module"

    got=0
    INTERRUPT_AFTER="$after" INTERRUPT_WITH="$signal" PATH="$scratch/bin:$PATH" \
        bash -c 'set -euo pipefail; source "$1"; install_into "$2" "$3"' _ \
        "$helper" "$case_dir/source" "$case_dir/home/Quorlin.vst3" >/dev/null 2>&1 || got=$?

    installed="$(cat "$case_dir/home/Quorlin.vst3/Contents/module" 2>/dev/null || echo none)"
    left="$(find "$case_dir/home" -mindepth 1 -maxdepth 1 -name '.*' | wc -l)"

    if [ "$installed" != new ] || [ "$got" != "$expected" ] || [ "$left" != 0 ]; then
        echo "SIG$signal after the rename to *$after*: installed $installed, status $got (expected new, $expected), $left copies left" >&2
        status=1
    fi
done <<'CASES'
TERM .old. 143
INT .old. 130
HUP .old. 129
TERM /Quorlin.vst3 143
INT /Quorlin.vst3 130
CASES

# An install killed between the renames (SIGKILL cannot be held off) left the
# old copy aside and nothing in place: the next install puts it back first,
# so a copy that then fails still leaves the old install.
killed="$scratch/killed"
mkdir -p "$killed/home/.Quorlin.vst3.old.999999999/Contents" "$killed/source/Contents"
echo old >"$killed/home/.Quorlin.vst3.old.999999999/Contents/module"
echo new >"$killed/source/Contents/module"
for source in "$killed/missing" "$killed/source"; do
    bash -c 'set -euo pipefail; source "$1"; install_into "$2" "$3"' _ "$helper" "$source" "$killed/home/Quorlin.vst3" >/dev/null 2>&1 || true
    expected=old
    [ "$source" = "$killed/source" ] && expected=new
    installed="$(cat "$killed/home/Quorlin.vst3/Contents/module" 2>/dev/null || echo none)"
    left="$(find "$killed/home" -mindepth 1 -maxdepth 1 -name '.*' | wc -l)"
    if [ "$installed" != "$expected" ] || [ "$left" != 0 ]; then
        echo "after a killed install, installing from $source: installed $installed (expected $expected), $left copies left" >&2
        status=1
    fi
done

exit $status
