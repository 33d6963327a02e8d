#!/usr/bin/env bash
# check-doc-commands.sh SOURCE_ROOT HOST DEMO_RECORDING BUNDLE
#
# Runs every command line the README, docs/*.md and the manual pages show,
# taken from the documents' own text, in a temporary folder with a temporary
# home, so a document that drifts from the program fails here. A command line
# is a line of a ```sh block (lines ending in a backslash joined to the next),
# a line starting with "$ " in any other fenced block, and in a manual page a
# line of an indented block that starts with a command. Each runs from the
# same folder, in the order of the documents, with HOST as quorlin-host on
# the PATH and BUNDLE as the plug-in it loads. The files the documents name
# are made first, short: episode.wav, talkers.wav and episodes/*.wav. The
# home folder is a temporary one too, so "rm -rf ~/..." touches nothing real.
#
# A block that cannot run here (it builds the project, needs a sound server,
# other machines or root) carries on the line right before it
#   <!-- not run: WHY -->
# which hides nothing from a reader and is dropped from the manual pages.
# A marker without a reason fails.
#
# Where a "$ " command with --json is followed by the lines it prints, the
# JSON lines shown must name the same fields as the ones the program prints.
set -uo pipefail
root="$(cd "${1:?usage: check-doc-commands.sh SOURCE_ROOT HOST DEMO_RECORDING BUNDLE}" && pwd)"
host="$2" maker="$3" bundle="$4"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/home" "$work/inputs/episodes"
ln -s "$host" "$work/bin/quorlin-host"
(
    cd "$work/inputs" &&
        "$maker" --conversation episode.wav &&
        "$maker" talkers.wav 4 &&
        "$maker" episodes/episode-1.wav 3 &&
        "$maker" episodes/episode-2.wav 4
) >/dev/null || { echo "check-doc-commands.sh: could not make the inputs" >&2; exit 1; }

# extract FILE: one record per command, "LINE<TAB>KIND<TAB>COMMAND", KIND
# being run, json (a "$ " command whose printed JSON follows, on the next
# records as "LINE<TAB>shown<TAB>TEXT"), or refused (a marker without a reason).
extract() {
    awk -v man="$([[ "$1" == */man/* ]] && echo 1 || echo 0)" '
        function emit(kind, text) { printf "%d\t%s\t%s\n", start, kind, text }
        /^<!-- not run:/ {
            reason = $0; sub (/^<!-- not run:[ ]*/, "", reason); sub (/[ ]*-->$/, "", reason)
            if (reason == "") { start = NR; emit("refused", $0) }
            skip = 1; next
        }
        /^```/ {
            if (! fenced) { fenced = 1; shell = ($0 ~ /^```(sh|bash)$/); skipping = skip; skip = 0; prompted = 0 }
            else { fenced = 0 }
            next
        }
        fenced && skipping { next }
        fenced && shell {
            if (joined == "") start = NR
            line = $0
            if (line ~ /\\$/) { sub (/\\$/, "", line); joined = joined line " "; next }
            joined = joined line
            if (joined !~ /^[ ]*(#|$)/) emit("run", joined)
            joined = ""; next
        }
        fenced && /^\$ / { start = NR; text = substr ($0, 3); emit(text ~ /--json/ ? "json" : "run", text); prompted = 1; next }
        fenced && prompted { start = NR; emit("shown", $0); next }
        fenced { next }
        man && /^    [a-z]/ && (blank || incode) {
            if (skip) { incode = 1; next }
            start = NR; text = $0; sub (/^    /, "", text)
            if (text ~ /^(quorlin-host|quorlin|quorlin-microphone|parallel|pw-cli|systemctl|bash|rm) /) emit("run", text)
            incode = 1; next
        }
        { incode = 0; blank = ($0 ~ /^[ ]*$/); if (! blank) skip = 0 }
    ' "$1"
}

keys() { grep -o '"[A-Za-z]*":' | sort -u | tr -d '":' | tr '\n' ' '; }

status=0 count=0
run_one() {
    env -i HOME="$work/home" PATH="$work/bin:/usr/bin:/bin" QUORLIN_VST3_PATH="$(dirname "$bundle")" \
        LANG=C.UTF-8 bash -c "cd '$work/run' && $1" >"$work/out" 2>"$work/err"
}

# Each document runs in a folder of its own, from the same inputs: the
# commands of one document may build on each other, never on another's.
documents=("$root/README.md" "$root"/docs/*.md "$root"/docs/man/*.md)
for document in "${documents[@]}"; do
    name="${document#"$root"/}"
    rm -rf "$work/run" && cp -R "$work/inputs" "$work/run"
    pending="" pending_at="" shown=""
    check_json() {
        [ -n "$pending" ] || return 0
        local expected got
        expected="$(printf '%s\n' "$shown" | grep '^{' | keys)"
        got="$(grep '^{' "$work/json-out" | keys)"
        if [ -n "$expected" ] && [ "$expected" != "$got" ]; then
            echo "$name:$pending_at: the JSON shown names: $expected" >&2
            echo "    the program prints:           $got" >&2
            status=1
        fi
        pending="" shown=""
    }
    while IFS=$'\t' read -r line kind text; do
        case "$kind" in
            refused)
                echo "$name:$line: a not-run marker needs its reason: $text" >&2
                status=1
                continue ;;
            shown)
                shown+="$text"$'\n'
                continue ;;
        esac
        check_json
        count=$((count + 1))
        if ! run_one "$text"; then
            echo "$name:$line: failed: $text" >&2
            sed 's/^/    /' "$work/err" >&2
            status=1
        elif [ "$kind" = json ]; then
            cp "$work/out" "$work/json-out"
            pending="$text" pending_at="$line"
        fi
    done < <(extract "$document")
    check_json
done

if [ "$count" -lt 5 ]; then
    echo "check-doc-commands.sh: only $count command lines found in the documents" >&2
    status=1
fi
[ "$status" -eq 0 ] && echo "$count command lines of the documents ran"
exit "$status"
