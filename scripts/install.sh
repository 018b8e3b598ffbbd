#!/usr/bin/env bash
# Builds Marlune Hall, installs it for the current user and runs the demo:
#   - the plug-in into ~/.vst3/Marlune Hall.vst3 and ~/.lv2/Marlune Hall.lv2
#     (the LV2 bundle holds the factory presets), the factory presets for VST3
#     preset browsers into ~/.vst3/presets/Quorvel Effects/Marlune Hall;
#   - the command-line tools into build/tools and the benchmarks into
#     build/bench, every program the README shows;
#   - loads the installed bundles as hosts do and prints what a host sees:
#     through VST3, and through LV2 with lilv's lv2ls and lv2info;
#   - renders a dry demo phrase and an impulse response through it, and
#     pictures of the editor at its three sizes.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_dependencies

log "Building (Release)"
configure "$BUILD_DIR"
cmake --build "$BUILD_DIR" -j "$JOBS" --target MarluneHall_VST3 MarluneHall_LV2 \
    marlune-inspect marlune-render marlune-factory-presets marlune-snapshot marlune-artwork marlune-lilv-render \
    marlune_bench marlune-hosted-bench marlune-peer-bench

log "Installing the plug-in into ~/.vst3"
INSTALLED="$HOME/.vst3/Marlune Hall.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$INSTALLED"
cp -R "$(built_bundle)" "$HOME/.vst3/"

log "Installing the plug-in into ~/.lv2"
INSTALLED_LV2="$HOME/.lv2/Marlune Hall.lv2"
LV2_URI="https://quorvel-effects.example/plugins/marlune-hall"
mkdir -p "$HOME/.lv2"
rm -rf "$INSTALLED_LV2"
cp -R "$(built_lv2_bundle)" "$HOME/.lv2/"

log "Installing the preset folders into $PRESET_ROOT"
"$BUILD_DIR/tools/marlune-factory-presets" "$ROOT/presets/factory-presets.md" "$BUILD_DIR/factory-presets" \
    --vst3-presets "$BUILD_DIR/factory-presets/VST3 Presets" | sed '/^defaultDirectory: /d'
# Factory presets belong to the installation (read-only for users); every user
# of the machine may save presets, and, as in /tmp, only delete their own; the
# folders on the way there are open to all whatever root's umask is.
as_root "$ROOT/scripts/install-presets.sh" "$BUILD_DIR/factory-presets/Factory Presets" "$PRESET_ROOT" "$PRESET_BASE"

# Where VST3 hosts on Linux look for a plug-in's presets; presets a user saves
# from a host land in the same folder and are left as they are.
log "Installing the factory presets for VST3 hosts into ~/.vst3/presets/Quorvel Effects/Marlune Hall"
VST3_PRESETS="$HOME/.vst3/presets/Quorvel Effects/Marlune Hall"
mkdir -p "$VST3_PRESETS"
cp -R "$BUILD_DIR/factory-presets/VST3 Presets/." "$VST3_PRESETS/"

log "What a host sees of the installed plug-in"
"$BUILD_DIR/tools/marlune-inspect" "$INSTALLED"

log "What an LV2 host sees: lv2ls lists the plug-in, lv2info prints its ports (the parameters are ports 9 to 22) and presets"
lv2ls | grep -Fx "$LV2_URI"
lv2info "$LV2_URI"
"$BUILD_DIR/tools/marlune-inspect" "$INSTALLED_LV2"

DEMO_DIR="$ROOT/demo"
mkdir -p "$DEMO_DIR"
log "Demo renders through the installed plug-in (into $DEMO_DIR)"
"$BUILD_DIR/tools/marlune-render" --plugin "$INSTALLED" --demo-input \
    --preset "$PRESET_ROOT/Factory Presets/Concert Halls/Grand Concert Hall.vexpreset" \
    "$DEMO_DIR/marlune-hall-demo.wav"
"$BUILD_DIR/tools/marlune-render" --plugin "$INSTALLED" --impulse 8 \
    --set mix=100 "$DEMO_DIR/marlune-hall-impulse-response.wav"
"$BUILD_DIR/tools/marlune-snapshot" "$DEMO_DIR" | sed '/^defaultDirectory: /d'

log "Done. The plug-in is at $INSTALLED and $INSTALLED_LV2; renders and editor pictures are in $DEMO_DIR"
