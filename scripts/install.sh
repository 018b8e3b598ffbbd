#!/usr/bin/env bash
# Builds Marlune Hall, installs it for the current user and runs the demo:
#   - the plug-in into ~/.vst3/Marlune Hall.vst3;
#   - loads the installed bundle as a host does and prints what a host sees;
#   - renders a dry demo phrase and an impulse response through it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_dependencies

log "Building (Release)"
configure "$BUILD_DIR"
cmake --build "$BUILD_DIR" --target MarluneHall_VST3 marlune-inspect marlune-render -j "$JOBS"

log "Installing the plug-in into ~/.vst3"
INSTALLED="$HOME/.vst3/Marlune Hall.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$INSTALLED"
cp -R "$(built_bundle)" "$HOME/.vst3/"

log "What a host sees of the installed plug-in"
"$BUILD_DIR/tools/marlune-inspect" "$INSTALLED"

DEMO_DIR="$ROOT/demo"
mkdir -p "$DEMO_DIR"
log "Demo renders through the installed plug-in (into $DEMO_DIR)"
"$BUILD_DIR/tools/marlune-render" --plugin "$INSTALLED" --demo-input \
    --set mix=35 --set decay=3.5 --set predelayMs=25 "$DEMO_DIR/marlune-hall-demo.wav"
"$BUILD_DIR/tools/marlune-render" --plugin "$INSTALLED" --impulse 8 \
    --set mix=100 "$DEMO_DIR/marlune-hall-impulse-response.wav"
