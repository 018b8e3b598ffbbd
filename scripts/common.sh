# Shared by the set-up and test scripts: dependencies and the build.
# shellcheck shell=bash

set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${MARLUNE_BUILD_DIR:-$ROOT/build}"
JOBS="$(nproc 2>/dev/null || echo 2)"

# The machine-wide preset root the plug-in uses, below JUCE's common
# application data folder, which on Linux is /opt.
PRESET_BASE="/opt"
PRESET_ROOT="$PRESET_BASE/Application Support/Quorvel Effects/Marlune Hall/Presets"

PACKAGES=(
    build-essential cmake ninja-build pkg-config ccache git
    juce-modules-source libflac-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth x11-utils libxtst-dev
    locales
    lv2-dev sordi lilv-utils
)

# What only the tests need: the engine is built again with clang and for
# arm64 (scripts/check-other-compilers.sh).
TEST_PACKAGES=(python3 clang g++-aarch64-linux-gnu)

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

# The bundles the build produced.
built_bundle() {
    echo "$BUILD_DIR/MarluneHall_artefacts/Release/VST3/Marlune Hall.vst3"
}

built_lv2_bundle() {
    echo "$BUILD_DIR/MarluneHall_artefacts/Release/LV2/Marlune Hall.lv2"
}

# Editors open real windows in the tests; without a display, a virtual one
# is started for the length of the script.
start_virtual_display() {
    if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
        return
    fi
    local number=99
    while [ -e "/tmp/.X${number}-lock" ]; do number=$((number + 1)); done
    Xvfb ":$number" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    trap 'kill "$XVFB_PID" 2>/dev/null || true' EXIT
    export DISPLAY=":$number"
    for _ in $(seq 50); do
        xdpyinfo >/dev/null 2>&1 && return
        sleep 0.1
    done
    log "The virtual display did not start"
    exit 1
}

# Texts are tested in a locale that writes decimals with a comma, as GTK-based
# hosts set it for the whole process.
generate_test_locales() {
    if locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
        return
    fi
    log "Generating the de_DE.UTF-8 locale for the tests"
    as_root sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    as_root locale-gen >/dev/null
}
