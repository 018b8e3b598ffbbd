#!/usr/bin/env bash
# What Ardour shows of the plug-in's controls: runs Debian's Ardour 7 headless
# (ardour7-lua, the dummy audio back end) on a session of its own, inserts the
# LV2 plug-in from the build's bundle (or the bundle given) on a stereo track
# and prints every control it shows, with its value:
#   1. after the insert (the defaults);
#   2. after setting mix, decay, predelayMs and highCut, saving the session,
#      closing it and loading it again (the saved values);
#   3. after applying the LV2 preset "Dark Tunnel", then "Default" (their values);
#   4. with --saved-with, for a session in which an earlier build of the bundle
#      (whose parameters were properties) got the preset "Dark Tunnel": after
#      loading it with this bundle, and the values the plug-in holds then, read
#      from its state as Ardour saves the session again (needs python3).
# Not part of ./scripts/test.sh: Ardour 7.3 headless crashes by itself in
# about one run in four, with other plug-ins too; run it again then.
#
# usage: scripts/ardour-controls.sh [BUNDLE.lv2] [--saved-with EARLIER.lv2]
#        (needs: apt-get install ardour)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bundle="$root/build/MarluneHall_artefacts/Release/LV2/Marlune Hall.lv2"
earlier=""
while [ $# -gt 0 ]; do
    case "$1" in
        --saved-with) earlier=${2:?--saved-with needs a bundle}; shift 2 ;;
        -h|--help) sed -n '2,19p' "$0"; exit 0 ;;
        *) bundle=$1; shift ;;
    esac
done
if [ -n "$earlier" ] && [ ! -f "$earlier/manifest.ttl" ]; then
    echo "no LV2 bundle at $earlier" >&2
    exit 2
fi
if ! command -v ardour7-lua > /dev/null; then
    echo "ardour7-lua is missing: apt-get install ardour" >&2
    exit 2
fi
if [ ! -f "$bundle/manifest.ttl" ]; then
    echo "no LV2 bundle at $bundle (build it first: ./scripts/install.sh)" >&2
    exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Only this bundle, besides the LV2 specifications: never a copy in ~/.lv2.
mkdir "$work/lv2"
ln -s "$(cd "$bundle" && pwd)" "$work/lv2/Marlune Hall.lv2"
export LV2_PATH="$work/lv2:/usr/lib/lv2"
# Ardour keeps its configuration here, not in the user's.
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"

uri="https://quorvel-effects.example/plugins/marlune-hall"

# Lua shared by both runs: the dummy back end, and the controls Ardour keeps
# for the insert (what its mixer strip, generic editor and automation lanes
# show), each with its name and value; the ones Ardour hides (the bypass and
# free-wheeling ports) left out. A control is found by the parameter's ID,
# whether Ardour names it after a port ("mix") or a property ("property-<URI>:mix").
cat > "$work/common.lua" <<LUA
AudioEngine:set_backend ("None (Dummy)", "", "")

function controls_of (proc)
    local found = {}
    local automatable = proc:to_automatable ()
    for parameter in automatable:all_automatable_params ():iter () do
        local control = automatable:automation_control (parameter, false)
        if not control:isnil () and control:name () ~= "hidden" then
            table.insert (found, control)
        end
    end
    return found
end

function id_of (control)
    return (string.gsub (control:name (), "^property%-.*:", ""))
end

function print_controls (title, proc)
    print ("== " .. title)
    local controls = controls_of (proc)
    for _, control in ipairs (controls) do
        print (string.format ("  %-20s %f", id_of (control), control:get_value ()))
    end
    print (string.format ("  (%d controls)", #controls))
end

function set_controls (proc, values)
    for _, control in ipairs (controls_of (proc)) do
        local value = values[id_of (control)]
        if value ~= nil then
            control:set_value (value, PBD.GroupControlDisposition.NoGroup)
        end
    end
end

function run_for (seconds)
    ARDOUR.LuaAPI.usleep (math.floor (seconds * 1000000))
end
LUA

cat > "$work/first.lua" <<LUA
dofile ("$work/common.lua")
local s = create_session ("$work/session", "controls", 48000)
assert (s, "no session")
local track = Session:new_audio_track (2, 2, nil, 1, "Hall", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
local proc = ARDOUR.LuaAPI.new_plugin (Session, "$uri", ARDOUR.PluginType.LV2, "")
assert (not proc:isnil (), "Ardour does not find the plug-in")
track:add_processor_by_index (proc, 0, nil, true)
run_for (0.5)
print_controls ("after insert", proc)

-- Set through Ardour's controls, as a user does in the mixer.
set_controls (proc, { mix = 0.75, decay = 0.8, predelayMs = 120, highCut = 3000 })
run_for (0.5)
print_controls ("after setting mix 0.75, decay 0.8, predelayMs 120, highCut 3000", proc)
Session:save_state ("", false, false, false, false, false)
close_session ()
LUA

cat > "$work/second.lua" <<LUA
dofile ("$work/common.lua")
local s = load_session ("$work/session", "controls")
assert (s, "the session does not load")
local proc = Session:route_by_name ("Hall"):nth_plugin (0)
assert (not proc:isnil (), "the track has no plug-in")
run_for (0.5)
print_controls ("after save and reload", proc)

local plugin = proc:to_insert ():plugin (0)
for _, label in ipairs ({ "Special Effects — Dark Tunnel", "Default" }) do
    local preset = plugin:preset_by_label (label)
    assert (preset and preset.valid, "no preset " .. label)
    plugin:load_preset (preset)
    run_for (0.5)
    print_controls ("after the preset " .. label, proc)
end
close_session ()
LUA

quiet() { grep -v "Falling back to Reasonable Synth\|^Butler drops\|Ignored automation data"; }
ardour7-lua "$work/first.lua" 2>&1 | quiet
ardour7-lua "$work/second.lua" 2>&1 | quiet

[ -n "$earlier" ] || exit 0

cat > "$work/earlier.lua" <<LUA
dofile ("$work/common.lua")
assert (create_session ("$work/earlier-session", "earlier", 48000), "no session")
local track = Session:new_audio_track (2, 2, nil, 1, "Hall", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
local proc = ARDOUR.LuaAPI.new_plugin (Session, "$uri", ARDOUR.PluginType.LV2, "")
assert (not proc:isnil (), "Ardour does not find the earlier plug-in")
track:add_processor_by_index (proc, 0, nil, true)
run_for (0.5)
local plugin = proc:to_insert ():plugin (0)
plugin:load_preset (plugin:preset_by_label ("Special Effects — Dark Tunnel"))
run_for (0.5)
print_controls ("earlier build: after the preset Special Effects — Dark Tunnel", proc)
Session:save_state ("", false, false, false, false, false)
close_session ()
LUA

cat > "$work/reload.lua" <<LUA
dofile ("$work/common.lua")
assert (load_session ("$work/earlier-session", "earlier"), "the session does not load")
local proc = Session:route_by_name ("Hall"):nth_plugin (0)
assert (not proc:isnil (), "the track has no plug-in")
run_for (0.5)
print_controls ("this build: the earlier session loaded", proc)
Session:save_state ("again", false, false, false, false, false)
close_session ()
LUA

mkdir "$work/lv2-earlier"
ln -s "$(cd "$earlier" && pwd)" "$work/lv2-earlier/Marlune Hall.lv2"
LV2_PATH="$work/lv2-earlier:/usr/lib/lv2" ardour7-lua "$work/earlier.lua" 2>&1 | quiet
ardour7-lua "$work/reload.lua" 2>&1 | quiet

# The state Ardour saved again: the plug-in's blob under :StateString, in
# JUCE's encoding (the byte count, a point, six bits a character).
state_dir=$(grep -o 'state-dir="[^"]*"' "$work/earlier-session/again.ardour" | head -1 | cut -d'"' -f2)
state=$(find "$work/earlier-session/plugins" -path "*/$state_dir/state.ttl" | head -1)
echo "== this build: the values the plug-in holds, from the state saved again"
echo "   ($state_dir; Ardour keeps the earlier state's folder when the new state equals it)"
python3 - "$state" <<'PY'
import re, sys
table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
encoded = re.search(r'StateString> "([^"]*)"', open(sys.argv[1]).read()).group(1)
count, digits = encoded.split(".", 1)
blob, position = bytearray(int(count)), 0
for character in digits:
    for bit in range(6):
        if position < len(blob) * 8 and table.index(character) >> bit & 1:
            blob[position // 8] |= 1 << (position % 8)
        position += 1
for name, value in re.findall(r'id="(\w+)" value="([^"]*)"', blob[8:].decode("utf-8", "replace")):
    print("  %-20s %s" % (name, value))
PY
