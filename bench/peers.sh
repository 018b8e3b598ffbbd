#!/usr/bin/env bash
# Marlune Hall next to the free reverbs zita-rev1 (guitarix) and Calf Reverb:
# real-time factors of the processing calls only, on the same 60 s of stereo
# audio, in the same run, at blocks 32 and 512; and the instructions per
# frame inside processBlock (bench/instructions.sh).
# Installs the peers (Debian packages) first; the set-up scripts do not. Run it on a quiet machine: the real-time factors are times.
#   bench/peers.sh [ROUNDS]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

PEER_PACKAGES=(guitarix-lv2 calf-plugins valgrind)
missing=()
for p in "${PEER_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
    log "Installing ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

install_dependencies
log "Building the plug-in and the benchmarks (Release)"
configure "$BUILD_DIR"
cmake --build "$BUILD_DIR" --target MarluneHall_VST3 marlune-hosted-bench marlune-peer-bench -j "$JOBS"

run() { if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a "$@"; fi; }

for block in 32 512; do
    run "$BUILD_DIR/bench/marlune-peer-bench" --plugin "$(built_bundle)" --block "$block" --rounds "${1:-5}"
done
"$ROOT/bench/instructions.sh" 32 512
