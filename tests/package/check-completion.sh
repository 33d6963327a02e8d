#!/usr/bin/env bash
# check-completion.sh COMPLETION
#
# Runs quorlin-host's bash completion as bash-completion runs it, on a table
# of command lines, and checks what it offers.
set -uo pipefail
completion="$1"
source /usr/share/bash-completion/bash_completion
source "$completion"

# compopt only acts inside a completion that bash itself started.
compopt() { :; }

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.vst3/presets/Ostravel/Quorlin"
touch "$home/.vst3/presets/Ostravel/Quorlin/"{Warm,Wide,"My Voice",'$(touch pwned)'}.preset
HOME="$home"
cd "$home"

failures=0

# offers LINE WORD...: completing LINE (the cursor at its end) offers every WORD.
offers() {
    local line="$1"
    shift
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$line"
    COMP_POINT=${#line}
    COMPREPLY=()
    _quorlin_host quorlin-host "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local word
    for word in "$@"; do
        if ! printf '%s\n' "${COMPREPLY[@]}" | grep -xF -- "$word" >/dev/null; then
            echo "FAIL: '$line' offers (${COMPREPLY[*]}), not $word" >&2
            failures=$((failures + 1))
        fi
    done
}

offers "quorlin-host " render mix analyse info editor help
offers "quorlin-host mix --mu" --music --music-level
offers "quorlin-host mix --s" --spill --stems --set
offers "quorlin-host analyse --" --json --level-voices --help
offers "quorlin-host render --target-lufs " podcast apple-podcasts spotify ebu-r128 atsc-a85
offers "quorlin-host --v" --version
offers "quorlin-host render --q" --quiet
offers "quorlin-host render --sk" --skip-existing
offers "quorlin-host render --le" --level-voices
offers "quorlin-host render --f" --float --force
offers "quorlin-host render --bi" --bitrate
offers "quorlin-host render --format " wav flac aiff mp3 opus m4a
offers "quorlin-host render --set " lookahead= sensitivity= inputGain= outputVolume=
offers "quorlin-host render --pre-gain " auto
offers "quorlin-host render --preset W" Warm Wide

# preset_offers TYPED WORD...: completing the preset name as typed (quoted
# or escaped as a user types it) offers every WORD, each as one name, and
# nothing else.
preset_offers() {
    local typed="$1"
    shift
    COMP_WORDS=(quorlin-host render --preset "$typed")
    COMP_CWORD=3
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _quorlin_host quorlin-host "$typed" --preset
    local expected offered
    expected="$(printf '%s\n' "$@" | sort)"
    offered="$(printf '%s\n' "${COMPREPLY[@]}" | sort)"
    if [ "$offered" != "$expected" ]; then
        echo "FAIL: the preset name typed as [$typed] offers [${COMPREPLY[*]}], not [$*]" >&2
        failures=$((failures + 1))
    fi
}

preset_offers "My" "My Voice"
preset_offers 'My\ V' "My Voice"
preset_offers '"My V' "My Voice"
preset_offers "'My" "My Voice"
preset_offers "Wa" Warm
preset_offers '$(touch' '$(touch pwned)'
[ -e pwned ] && { echo "FAIL: completing a preset name ran what it holds" >&2; failures=$((failures + 1)); }
offers "quorlin-host editor --s" --screenshot --seconds
offers "quorlin-host info --" --json --plugin --help

[ $failures -eq 0 ] && echo "every completion as expected"
exit $((failures > 0))
