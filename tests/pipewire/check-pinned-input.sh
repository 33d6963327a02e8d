#!/usr/bin/env bash
# check-pinned-input.sh CHAIN.conf pinned|follows
# check-pinned-input.sh CHAIN.conf default COMMAND...
#
# Starts the microphone chain in a private, headless sound server with a
# session manager (WirePlumber, without the session bus), as a desktop runs
# it. A virtual microphone, quorlin-test.microphone, appears first, and the
# session manager links it to the chain's input; then a second source,
# quorlin-test.other, appears and becomes the default input. A chain that
# pins its microphone (target.object) stays on it: "pinned". A chain that
# pins none follows the new default: "follows" (the check that the session
# manager here moves what it may move). It also prints what the server
# reports of the chain's latency. With "default", once the microphone is the
# default input it runs COMMAND (with the caller's XDG_CONFIG_HOME) and
# nothing more: the server is there for the command to ask.
set -euo pipefail

if [ $# -lt 2 ] || [[ $2 != pinned && $2 != follows && $2 != default ]] || [[ $2 == default && $# -lt 3 ]]; then
    echo "usage: $0 CHAIN.conf pinned|follows, or $0 CHAIN.conf default COMMAND..." >&2
    exit 2
fi

chain="$1" expected="$2"
shift 2
caller_config="${XDG_CONFIG_HOME:-}"
source "$(dirname "$0")/private-server.sh"
start_server "$chain"
[ "$expected" = default ] || until_ok 10 pw-cli info capture.quorlin_microphone || fail "The chain's input did not appear."

# The session manager with only what a headless server needs: its policy,
# the default nodes and access, and no device monitors, portal or bus.
mkdir -p "$XDG_CONFIG_HOME/wireplumber/main.lua.d"
cat >"$XDG_CONFIG_HOME/wireplumber/wireplumber.conf" <<'CONF'
context.properties = {
    log.level = 2
    wireplumber.script-engine = lua-scripting
    support.dbus = false
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-session-manager }
]
wireplumber.components = [
    { name = libwireplumber-module-lua-scripting, type = module }
    { name = main.lua, type = config/lua }
    { name = policy.lua, type = config/lua }
]
CONF
cat >"$XDG_CONFIG_HOME/wireplumber/main.lua.d/90-enable-all.lua" <<'CONF'
default_access.properties["enable-flatpak-portal"] = false
load_module("metadata")
default_access.enable()
device_defaults.enable()
stream_defaults.enable()
CONF
unset DBUS_SESSION_BUS_ADDRESS
start wireplumber.log wireplumber
until_ok 10 bash -c 'pw-cli ls Client | grep -q "application.name = \"WirePlumber\""' \
    || fail "The session manager did not start."

# source NAME PRIORITY: a virtual capture source; the higher priority wins
# the default input.
source_node() {
    pw-cli create-node adapter "{ factory.name = support.null-audio-sink node.name = $1
        media.class = Audio/Source/Virtual audio.position = [ FL FR ] priority.session = $2
        object.linger = true }" >/dev/null || fail "Could not make the source $1."
}

# The source feeding the chain's left input, once linked.
feeding() {
    pw-link -l | awk '/^capture.quorlin_microphone:input_FL$/ { getline; sub(/^ *\|<- /, ""); sub(/:.*/, ""); print; exit }'
}

# settles_on NAME: waits until the chain's input is fed by NAME alone.
settles_on() {
    for _ in $(seq 50); do
        [ "$(feeding)" = "$1" ] && [ "$(pw-link -l | grep -c '|<- .*:capture_F[LR]$' || true)" -eq 2 ] && return 0
        sleep 0.1
    done
    return 1
}

source_node quorlin-test.microphone 1000
if [ "$expected" = default ]; then
    until_ok 10 bash -c 'pw-metadata 0 default.audio.source | grep -q quorlin-test.microphone' \
        || fail "The microphone did not become the default input."
    XDG_CONFIG_HOME="$caller_config" "$@"
    exit
fi
settles_on quorlin-test.microphone || fail "The chain's input was not linked to the microphone (fed by '$(feeding)')."
echo "The chain captures quorlin-test.microphone."

source_node quorlin-test.other 2000
until_ok 10 bash -c 'pw-metadata 0 default.audio.source | grep -q quorlin-test.other' \
    || fail "The second source did not become the default input."
# The session manager moves streams as it sees them; give it time to.
sleep 2

case "$expected" in
    pinned) settles_on quorlin-test.microphone || fail "The chain moved to '$(feeding)' when a second source appeared." ;;
    follows) settles_on quorlin-test.other || fail "An unpinned chain stayed on '$(feeding)': the session manager moves nothing here." ;;
esac
echo "With a second source as the default input the chain captures $(feeding)."

# What the server says of the chain's latency, on its nodes and its ports.
for node in capture.quorlin_microphone quorlin_microphone; do
    echo "$node ProcessLatency: $(pw-cli e "$node" ProcessLatency 2>/dev/null | grep -oE '(Long|Int|Float) [0-9.]+' | tr '\n' ' ')"
done
for port in $(pw-cli ls Port | awk '/^\tid /{ id = $2 } /port.alias = "Quorlin microphone:/{ sub(",", "", id); print id }'); do
    echo "port $port Latency (min/max quantum, rate, ns per direction):" \
        "$(pw-cli e "$port" Latency 2>/dev/null | grep -oE '(Long|Int|Float) [0-9.]+' | awk '{ print $2 }' | tr '\n' ' ')"
done
