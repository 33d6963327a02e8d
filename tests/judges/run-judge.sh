#!/usr/bin/env bash
# Runs one outside judge on a built module and turns its verdict into the
# test's: 0 passed, 1 failed, 77 skipped (the judge is not there).
#
#   run-judge.sh validator            JUDGES BUNDLE.vst3
#   run-judge.sh pluginval-vst3       JUDGES BUNDLE.vst3
#   run-judge.sh pluginval-lv2        JUDGES BUNDLE.lv2 URI
#   run-judge.sh pluginval-lv2-loaded JUDGES BUNDLE.lv2 URI
#
# pluginval runs at strictness 10 with its editor tests, under a private Xvfb
# server, in a temporary HOME (so nothing installed for the user takes part
# and nothing the plug-in saves stays), with one fixed seed so a failure
# repeats. It prints no success line: it passes with exit status 0 and no
# "*** FAILED" line. The loaded run pins it to two cores with a busy loop on
# one of them. pluginval also looks for LV2 bundles in the system folders,
# and a host describes a plug-in found twice once, taking its editor from
# either copy: an installed copy of the bundle is hidden from the run where
# the system lets a process have a mount namespace of its own.
set -uo pipefail
mode="$1" judges="$2" module="$3" uri="${4:-}"
skipped=77
seed=1234

skip() {
    echo "SKIPPED: $1"
    exit $skipped
}

case "$mode" in
    validator) judge="$judges/vst3-validator" ;;
    pluginval-*) judge="$judges/pluginval" ;;
    *) echo "unknown mode $mode" >&2; exit 1 ;;
esac

[ -x "$judge" ] || skip "no judge at $judge"
[ -e "$module" ] || { echo "no module at $module" >&2; exit 1; }

home="$(mktemp -d)"
busy=""
cleanup() {
    [ -n "$busy" ] && kill "$busy" 2>/dev/null && wait "$busy" 2>/dev/null
    rm -rf "$home"
}
trap cleanup EXIT

# The CPUs this process may run on, one a line ("0-2,5" -> 0 1 2 5).
allowedCpus() {
    local list range
    list="$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)"
    for range in ${list//,/ }; do
        seq "${range%-*}" "${range#*-}"
    done
}

log="$home/judge.log"
start=$SECONDS

if [ "$mode" = validator ]; then
    HOME="$home" "$judge" "$module" >"$log" 2>&1
    status=$?
    cat "$log"
    echo "vst3-validator took $((SECONDS - start)) s, exit status $status"
    [ $status -eq 0 ] && grep -q " 0 tests failed" "$log" || exit 1
    # Some of its checks report a fault only as an "Error:" line and still
    # count as passed (a class that cannot give the interface it names).
    if grep -qi "^ *error" "$log"; then
        echo "vst3-validator printed an error" >&2
        exit 1
    fi
    exit 0
fi

target="$module"
pin=()

if [ "$mode" != pluginval-vst3 ]; then
    mkdir -p "$home/.lv2"
    ln -s "$(cd "$module" && pwd)" "$home/.lv2/$(basename "$module")"
    target="$uri"
fi

# Installed bundles that declare the same plug-in.
installedCopies() {
    local manifest
    for manifest in /usr/lib/lv2/*/manifest.ttl /usr/local/lib/lv2/*/manifest.ttl \
        /usr/lib64/lv2/*/manifest.ttl /usr/local/lib64/lv2/*/manifest.ttl; do
        [ -f "$manifest" ] && grep -qF "<$uri>" "$manifest" && dirname "$manifest"
    done
}

hide=()

if [ "$mode" != pluginval-vst3 ]; then
    mapfile -t copies < <(installedCopies)

    if [ ${#copies[@]} -gt 0 ]; then
        mkdir -p "$home/empty"
        # Each copy's folder is covered by an empty one, in this run alone.
        cover='empty="$1" n="$2"; shift 2; for ((i = 0; i < n; ++i)); do mount --bind "$empty" "$1" || exit 1; shift; done; exec "$@"'

        if unshare --mount --map-root-user true 2>/dev/null; then
            hide=(unshare --mount --map-root-user bash -c "$cover" cover "$home/empty" ${#copies[@]} "${copies[@]}")
            echo "hidden from the run: ${copies[*]}"
        else
            echo "cannot hide ${copies[*]} from the run: they take part"
        fi
    fi
fi

if [ "$mode" = pluginval-lv2-loaded ]; then
    mapfile -t cpus < <(allowedCpus)
    # The last two this process may use; the same one twice on a one-core machine.
    second="${cpus[-1]}"
    first="${cpus[-2]:-$second}"
    taskset -c "$second" sh -c 'while :; do :; done' &
    busy=$!
    pin=(taskset -c "$first,$second")
    echo "pinned to CPUs $first,$second with a busy loop on $second"
fi

# pluginval also takes its options from the environment: none of the
# caller's may change this run.
HOME="$home" "${pin[@]}" "${hide[@]}" env -u SKIP_GUI_TESTS -u STRICTNESS_LEVEL -u RANDOM_SEED -u REPEAT -u RANDOMISE \
    -u SAMPLE_RATES -u BLOCK_SIZES -u DISABLED_TESTS -u TIMEOUT_MS -u VST3VALIDATOR \
    xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$judge" --strictness-level 10 --random-seed $seed --validate "$target" >"$log" 2>&1
status=$?
cat "$log"
echo "pluginval took $((SECONDS - start)) s, exit status $status"

[ $status -eq 0 ] && ! grep -q '\*\*\* FAILED' "$log" || exit 1
