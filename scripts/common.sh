# Shared by the set-up and test scripts: dependencies and the build.
# shellcheck shell=bash

set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${MARLUNE_BUILD_DIR:-$ROOT/build}"
JOBS="$(nproc 2>/dev/null || echo 2)"

# The machine-wide preset root the plug-in uses (JUCE's common application
# data folder on Linux is /opt).
PRESET_ROOT="/opt/Application Support/Quorvel Effects/Marlune Hall/Presets"

PACKAGES=(
    build-essential cmake ninja-build pkg-config ccache git
    juce-modules-source libflac-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth
)

log() { printf '\033[1m==> %s\033[0m\n' "$*" >&2; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_dependencies() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ "${#missing[@]}" -eq 0 ]; then
        log "Dependencies already installed"
        return
    fi
    log "Installing ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

configure() {
    local dir="$1"; shift
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
}

# The bundle the build produced.
built_bundle() {
    echo "$BUILD_DIR/MarluneHall_artefacts/Release/VST3/Marlune Hall.vst3"
}
