#!/usr/bin/env bash
# Builds Marlune Hall, installs it for the current user and runs a demo:
#   - the plug-in into ~/.vst3/Marlune Hall.vst3
#   - then loads the installed bundle as a host does and prints what it sees.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_dependencies

log "Building (Release)"
configure "$BUILD_DIR"
cmake --build "$BUILD_DIR" --target MarluneHall_VST3 marlune-inspect -j "$JOBS"

log "Installing the plug-in into ~/.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Marlune Hall.vst3"
cp -R "$(built_bundle)" "$HOME/.vst3/"

log "What a host sees of the installed plug-in"
"$BUILD_DIR/tools/marlune-inspect" "$HOME/.vst3/Marlune Hall.vst3"
