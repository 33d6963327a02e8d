#!/usr/bin/env bash
# What the microphone chain costs the sound server: the pipewire process's
# CPU time and its threads' wake-ups, with the chain and without it, in a
# private, headless server (tests/pipewire/private-server.sh: 48 kHz, blocks
# of 1024, a dummy driver). A player of pink noise stands in for the
# microphone; it is recorded for SECONDS,
# directly, through a chain of the server's own copy filter, and through the
# microphone chain; every run is printed, then the median and the spread of
# each and the ratios of the medians.
#
#   bash bench/pipewire-cpu.sh LADSPA_MODULE [SECONDS [RUNS]]
#
# The chain is the package's (tools/microphone-chain.sh) with the module by
# its path. CPU is the process's user plus system time over the measured
# seconds, in per cent of one core; wake-ups are the voluntary context
# switches per second of the process's threads other than its data loop
# (the thread that runs the audio callbacks), so the chain's own threads
# count in full.
#
# On the development machine, shared with other builds (5 runs of 20 s,
# medians): no chain 0.70% of a core and 114 wake-ups/s, a chain of the copy
# filter 0.95% (1.36x) and 126, the microphone chain 1.65% (2.36x) and 144;
# with the LADSPA message thread that polled every millisecond it was 4.04%
# (5.4x) and 1017. The figures and their spread are in docs/microphone-chain.md.
set -euo pipefail
bench="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$bench")"
module="$(readlink -f "$1")"
seconds="${2:-20}"
runs="${3:-5}"
tick="$(getconf CLK_TCK)"

# one none|copy|quorlin: prints "CPU% WAKEUPS" for one run in a server of
# its own: without a chain, through a chain of the server's own copy filter
# (what a filter chain costs with nothing in it), or through the
# microphone chain.
one() (
    chain_file="$(mktemp --suffix=.conf)"
    case "$1" in
        quorlin) bash "$root/tools/microphone-chain.sh" "$module" >"$chain_file" ;;
        copy) sed -e '/^ *type *= *ladspa$/,/^ *}$/c\
                        type = builtin name = copy label = copy' -e '/^ *#/d' \
                  "$root/resources/pipewire/quorlin-microphone.conf" >"$chain_file" ;;
        none) echo "# no chain" >"$chain_file" ;;
    esac
    source "$root/tests/pipewire/private-server.sh"
    start_server "$chain_file"
    rm -f "$chain_file"
    daemon="$(pgrep -s "${groups[0]}" -x pipewire)"

    # The microphone: pink noise from a player, as long as the run.
    sox -n -r 48000 -c 2 -b 32 -e floating-point "$scratch/microphone.wav" synth "$((seconds + 10))" pinknoise vol 0.2
    start microphone.log pw-play -P '{ node.name = bench.microphone }' "$scratch/microphone.wav"
    until_ok 10 pw-cli info bench.microphone || fail "The microphone did not start."
    ports bench.microphone Output
    start recorder.log pw-record --rate 48000 --channels 2 --format f32 -P '{ node.name = bench.recorder }' /dev/null
    until_ok 10 pw-cli info bench.recorder || fail "The recorder did not start."
    ports bench.recorder Input
    if [ "$1" != none ]; then
        until_ok 10 pw-cli info capture.quorlin_microphone || fail "The chain did not start."
        ports capture.quorlin_microphone Input
        ports quorlin_microphone Output
        link bench.microphone capture.quorlin_microphone
        link quorlin_microphone bench.recorder
    else
        link bench.microphone bench.recorder
    fi

    # cpu: the process's user and system ticks; sleeps: the voluntary
    # switches of its threads other than the data loop.
    cpu() { awk '{ print $14 + $15 }' "/proc/$daemon/stat"; }
    sleeps() {
        local task total=0 name count
        for task in /proc/"$daemon"/task/*; do
            name="$(cat "$task/comm")"
            [[ $name == data-loop* ]] && continue
            count="$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$task/status")"
            total=$((total + count))
        done
        echo "$total"
    }
    sleep 2
    cpu0="$(cpu)" sleeps0="$(sleeps)" t0="$(date +%s.%N)"
    sleep "$seconds"
    cpu1="$(cpu)" sleeps1="$(sleeps)" t1="$(date +%s.%N)"
    awk -v c0="$cpu0" -v c1="$cpu1" -v s0="$sleeps0" -v s1="$sleeps1" -v t0="$t0" -v t1="$t1" -v hz="$tick" \
        'BEGIN { printf "%.2f %.1f\n", 100 * (c1 - c0) / hz / (t1 - t0), (s1 - s0) / (t1 - t0) }'
)

stats() {
    sort -n | awk '{ a[NR] = $1 } END {
        m = NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2
        printf "median %.2f (from %.2f to %.2f)", m, a[1], a[NR] }'
}

declare -A cpu wake
kinds=(none copy quorlin)
for ((i = 1; i <= runs; ++i)); do
    line="run $i:"
    for kind in "${kinds[@]}"; do
        read -r c w < <(one "$kind")
        cpu[$kind]+="$c " wake[$kind]+="$w "
        line+=" $kind $c% CPU, $w wake-ups/s;"
    done
    echo "${line%;}"
done

median() { tr ' ' '\n' | grep . | sort -n | awk '{ a[NR] = $1 } END { print (NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2) }'; }
spread() { tr ' ' '\n' | grep . | sort -n | awk '{ a[NR] = $1 } END { printf "%.2f to %.2f", a[1], a[NR] }'; }
for kind in "${kinds[@]}"; do
    printf '%-8s CPU %% of a core: median %s (%s); wake-ups/s: median %s (%s)\n' "$kind" \
        "$(median <<<"${cpu[$kind]}")" "$(spread <<<"${cpu[$kind]}")" \
        "$(median <<<"${wake[$kind]}")" "$(spread <<<"${wake[$kind]}")"
done
awk -v q="$(median <<<"${cpu[quorlin]}")" -v c="$(median <<<"${cpu[copy]}")" -v n="$(median <<<"${cpu[none]}")" \
    -v wq="$(median <<<"${wake[quorlin]}")" -v wc="$(median <<<"${wake[copy]}")" -v wn="$(median <<<"${wake[none]}")" \
    'BEGIN { printf "with the chain / without: CPU %.2fx (a chain of the copy filter: %.2fx); the chain adds %.1f wake-ups/s beyond the audio callbacks (%.1f more than the copy filter'"'"'s chain)\n", q / n, c / n, wq - wn, wq - wc }'
