#!/usr/bin/env bash
# check-shell-completions.sh HOST ZSH_COMPLETION FISH_COMPLETION
#
# quorlin-host's zsh and fish completions: each parses, each offers the same
# options as quorlin-host --help shows (as check-options.sh checks the bash
# one), and fish, run on a few command lines, offers what they expect.
set -euo pipefail
host="$1" zshFile="$2" fishFile="$3"
status=0

zsh -n "$zshFile" || { echo "FAIL: $zshFile does not parse" >&2; status=1; }
fish --no-execute "$fishFile" || { echo "FAIL: $fishFile does not parse" >&2; status=1; }

helpOptions="$("$host" --help | grep -oP '(?<![\w-])--?[a-z][a-z0-9-]*' | sort -u)"
# zsh: every option word outside the descriptions, but for the flags of
# zsh's own commands (local -a, _describe -t, _arguments -s, _files -g).
zshOptions="$(grep -v '^\s*#' "$zshFile" | sed 's/\[[^]]*\]//g' | grep -oP '(?<![\w-])--?[a-z][a-z0-9-]*' \
    | grep -vxE -- '-[agst]' | sort -u)"
# fish: -l NAME and -s X of each complete line.
fishLines="$(grep '^complete ' "$fishFile")"
fishOptions="$( (grep -oP '(?<= -l )[a-z][a-z0-9-]*' <<<"$fishLines" | sed 's/^/--/'; grep -oP '(?<= -s )[a-z]' <<<"$fishLines" | sed 's/^/-/') | sort -u)"

compare() {
    local name="$1" options="$2"
    if [ "$helpOptions" != "$options" ]; then
        echo "FAIL: in --help but not in $name: $(comm -23 <(echo "$helpOptions") <(echo "$options") | xargs)" >&2
        echo "FAIL: in $name but not in --help: $(comm -13 <(echo "$helpOptions") <(echo "$options") | xargs)" >&2
        status=1
    fi
}
compare "$zshFile" "$zshOptions"
compare "$fishFile" "$fishOptions"

# fish_offers LINE WORD...: completing LINE offers every WORD.
fish_offers() {
    local line="$1" offered word
    shift
    offered="$(fish --no-config -c "source '$fishFile'; complete -C '$line'" | cut -f 1)"
    for word in "$@"; do
        grep -xF -- "$word" <<<"$offered" >/dev/null || { echo "FAIL: fish: '$line' offers ($(echo $offered)), not $word" >&2; status=1; }
    done
}
fish_offers "quorlin-host " render analyse info editor help
fish_offers "quorlin-host render --ta" --target-lufs
fish_offers "quorlin-host render --target-lufs " podcast ebu-r128 atsc-a85
fish_offers "quorlin-host render --format " wav mp3 m4a
fish_offers "quorlin-host analyse --" --json --level-voices --plugin
fish_offers "quorlin-host editor --s" --screenshot --seconds

[ $status -eq 0 ] && echo "the zsh and fish completions parse and offer the $(wc -l <<<"$helpOptions") options of --help"
exit $status
