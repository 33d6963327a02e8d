#!/usr/bin/env bash
# check-ardour-defaults.sh MODULE_FOLDER
#
# Loads the LADSPA module from MODULE_FOLDER into a track of a new session
# in Ardour's headless Lua host (ardour7-lua, with its dummy audio backend),
# as a user adds it in Ardour, and checks that every control starts where
# the other builds start the parameter.
set -euo pipefail
folder="$(cd "$1" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

cat >"$tmp/defaults.lua" <<LUA
AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:start (false)
local session = create_session ("$tmp/session", "session", 48000)
assert (session, "no session")
local tracks = session:new_audio_track (2, 2, nil, 1, "voice", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local plugin = ARDOUR.LuaAPI.new_plugin (session, "5329484", ARDOUR.PluginType.LADSPA, "")
assert (not plugin:isnil (), "Ardour did not find the module")
tracks:front ():add_processor_by_index (plugin, 0, nil, true)
local insert = plugin:to_insert ()
local inner = insert:plugin (0)
for i = 0, inner:parameter_count () - 1 do
  local port = inner:nth_parameter (i, true)
  if inner:parameter_is_input (port) and inner:parameter_is_control (port) then
    print (string.format ("control %s starts at %g", inner:parameter_label (port),
                          ARDOUR.LuaAPI.get_plugin_insert_param (insert, i, true)))
  end
end
close_session ()
LUA

HOME="$tmp" LADSPA_PATH="$folder" ardour7-lua "$tmp/defaults.lua" >"$tmp/out.txt" 2>&1 || {
    cat "$tmp/out.txt" >&2
    echo "FAIL: ardour7-lua failed" >&2
    exit 1
}

failures=0
for expected in "lookahead 10" "sensitivity 5" "inputGain 0" "outputVolume 0"; do
    if ! grep -qx "control ${expected% *} starts at ${expected#* }" "$tmp/out.txt"; then
        echo "FAIL: Ardour does not start ${expected% *} at ${expected#* }: $(grep "^control ${expected% *} " "$tmp/out.txt" || echo "not listed")" >&2
        failures=$((failures + 1))
    fi
done
grep '^control ' "$tmp/out.txt"
exit $((failures > 0))
