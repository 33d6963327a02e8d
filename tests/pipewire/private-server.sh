# private-server.sh, sourced: a private, headless sound server for one
# test script. It runs in a temporary folder of its own ($scratch: its
# runtime and configuration folders), without the session bus, driven by a
# dummy driver node at 48 kHz in blocks of 1024 frames. The server and every
# client started with `start` run in process groups of their own, all
# stopped on the way out however the script ends, and the folder goes too.
# After sourcing: start_server CHAIN.conf, then ports and link to wire
# the nodes up without a session manager.

scratch="$(mktemp -d "${TMPDIR:-/tmp}/quorlin-pipewire-XXXXXX")"
groups=()

stop_all() {
    local status=$?
    local group
    for group in "${groups[@]}"; do
        kill -TERM -- "-$group" 2>/dev/null || true
    done
    for group in "${groups[@]}"; do
        for _ in $(seq 50); do
            kill -0 -- "-$group" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL -- "-$group" 2>/dev/null || true
        wait "$group" 2>/dev/null || true
    done
    rm -rf "$scratch"
    exit "$status"
}
trap stop_all EXIT
trap 'exit 130' INT TERM

# start LOG COMMAND...: runs the command in a process group of its own.
start() {
    local log="$1"
    shift
    setsid "$@" >"$scratch/$log" 2>&1 </dev/null &
    groups+=("$!")
}

fail() {
    echo "$*" >&2
    echo "--- ports" >&2
    pw-link -io >&2 || true
    for log in "$scratch"/*.log; do
        [ -s "$log" ] && { echo "--- $(basename "$log")" >&2; tail -n 20 "$log" >&2; }
    done
    exit 1
}

# until_ok SECONDS COMMAND...: retries the command until it succeeds.
until_ok() {
    local tries=$(($1 * 10))
    shift
    for _ in $(seq "$tries"); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

export XDG_RUNTIME_DIR="$scratch/run" XDG_CONFIG_HOME="$scratch/config"
unset PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR PIPEWIRE_CONFIG_DIR PIPEWIRE_CONFIG_NAME
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_CONFIG_HOME/pipewire/quorlin-test.conf.d"

cat >"$XDG_CONFIG_HOME/pipewire/quorlin-test.conf" <<'EOF'
context.properties = {
    core.daemon = true
    core.name = pipewire-0
    support.dbus = false
    mem.allow-mlock = false
    default.clock.rate = 48000
    default.clock.allowed-rates = [ 48000 ]
    default.clock.quantum = 1024
    default.clock.min-quantum = 1024
    default.clock.max-quantum = 1024
    log.level = 2
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-access }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
]
context.objects = [
    { factory = spa-node-factory
        args = {
            factory.name    = support.node.driver
            node.name       = quorlin-test-driver
            node.group      = quorlin-test
            priority.driver = 20000
        }
    }
]
EOF

# start_server CHAIN.conf: starts the server with the chain as its only
# configuration fragment, and waits for it to answer.
start_server() {
    cp "$1" "$XDG_CONFIG_HOME/pipewire/quorlin-test.conf.d/"
    start daemon.log pipewire -c quorlin-test.conf
    until_ok 10 pw-cli info 0 || fail "The sound server did not start."
}

# ports NODE DIRECTION: gives the node two planar float ports, left
# and right, and waits for them. A node that has only just appeared may miss
# the first request: it is sent again until the ports are there.
ports() {
    local node="$1" direction="$2" listing
    [ "$direction" = Input ] && listing=-i || listing=-o
    for _ in $(seq 20); do
        pw-cli s "$node" PortConfig "{ \"direction\": \"$direction\", \"mode\": \"dsp\", \"format\": {
            \"mediaType\": \"audio\", \"mediaSubtype\": \"raw\", \"format\": \"F32P\", \"rate\": 48000,
            \"channels\": 2, \"position\": [ \"FL\", \"FR\" ] } }" >/dev/null 2>&1 || true
        for _ in $(seq 5); do
            if grep -qx "$node:[a-z]*_FR" <<<"$(pw-link "$listing" 2>/dev/null)"; then
                return 0
            fi
            sleep 0.1
        done
    done
    fail "The ports of $node did not appear."
}

# link OUTPUT-NODE INPUT-NODE: links the left and the right channel, whatever
# the ports are called (a sink's are playback_*, a stream's input_*).
link() {
    local channel outputs inputs from to
    # Read whole before searching: a search that stops at its first match
    # would cut the listing short, and the pipe would count as failed.
    outputs="$(pw-link -o)" inputs="$(pw-link -i)"
    for channel in FL FR; do
        from="$(grep -x "$1:[a-z]*_$channel" <<<"$outputs")" || fail "$1 has no $channel output."
        to="$(grep -x "$2:[a-z]*_$channel" <<<"$inputs")" || fail "$2 has no $channel input."
        pw-link "$from" "$to" || fail "Could not link $from to $to."
    done
}
