#!/usr/bin/env bash
# check-options.sh HOST MANUAL.md COMPLETION
# check-options.sh --standalone PROGRAM MANUAL.md
#
# The options quorlin-host --help shows, the ones its manual page describes
# (in bold, as **--name**) and the ones its bash completion offers must be the
# same set: an option added to one and not the others fails here. With
# --standalone, the options the standalone program's --help shows (asked with
# no display, which it needs none for) and the ones its manual page describes.
set -euo pipefail

if [ "$1" = --standalone ]; then
    home="$(mktemp -d)"
    shown="$(env -u DISPLAY HOME="$home" "$2" --help | grep -oP '(?<![\w-])--?[a-z][a-z0-9-]*' | sort -u)"
    rm -rf "$home"
    described="$(grep -oP '\*\*\K--?[a-z][a-z0-9-]*(?=\*\*)' "$3" | sort -u)"
    [ "$shown" = "$described" ] || { echo "$2 --help shows: $(echo $shown); $3 describes: $(echo $described)" >&2; exit 1; }
    exit 0
fi

host="$1" manual="$2" completion="$3"

helpOptions="$("$host" --help | grep -oP '(?<![\w-])--?[a-z][a-z0-9-]*' | sort -u)"
manualOptions="$(grep -oP '\*\*\K--?[a-z][a-z0-9-]*(?=\*\*)' "$manual" | sort -u)"
completionOptions="$(grep -oP '^\s*local (toplevel|common|render|mix|info|editor|analyse)="\K[^"]*' "$completion" | tr ' ' '\n' | grep . | sort -u)"

status=0
compare() {
    local name="$1" options="$2"
    local missing extra
    missing="$(comm -23 <(printf '%s\n' "$helpOptions") <(printf '%s\n' "$options"))"
    extra="$(comm -13 <(printf '%s\n' "$helpOptions") <(printf '%s\n' "$options"))"
    if [ -n "$missing" ]; then
        echo "in --help but not in $name: $(echo $missing)" >&2
        status=1
    fi
    if [ -n "$extra" ]; then
        echo "in $name but not in --help: $(echo $extra)" >&2
        status=1
    fi
}

[ -n "$helpOptions" ] || { echo "--help shows no options" >&2; exit 1; }
compare "$manual" "$manualOptions"
compare "$completion" "$completionOptions"
[ $status -eq 0 ] && echo "the same $(wc -l <<<"$helpOptions") options in --help, $manual and $completion"
exit $status
