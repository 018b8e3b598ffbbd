#!/usr/bin/env bash
# Marlune Hall next to the free reverbs zita-rev1 (guitarix) and Calf Reverb:
# real-time factors of the processing calls only, on the same 60 s of stereo
# audio, in the same run, at blocks 32 and 512; and the instructions per
# frame inside processBlock (bench/instructions.sh).
# Installs the peers (Debian packages) first; the set-up scripts do not. Run it on a quiet machine: the real-time factors are times.
#   bench/peers.sh [ROUNDS]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

usage="usage: bench/peers.sh [ROUNDS]   (1 to 100 rounds; default 5)"
case "${1:-5}" in
    -h|--help) echo "$usage"; exit 0 ;;
    *[!0-9]*|"") echo "bench/peers.sh: not a number of rounds: $1 (see bench/peers.sh --help)" >&2; exit 2 ;;
esac
if [ "$#" -gt 1 ] || [ "${1:-5}" -lt 1 ] || [ "${1:-5}" -gt 100 ]; then
    echo "bench/peers.sh: expected one number of rounds from 1 to 100 (see bench/peers.sh --help)" >&2
    exit 2
fi

PACKAGES+=(guitarix-lv2 calf-plugins valgrind)
install_dependencies
log "Building the plug-in and the benchmarks (Release)"
configure "$BUILD_DIR"
cmake --build "$BUILD_DIR" --target MarluneHall_VST3 marlune-hosted-bench marlune-peer-bench -j "$JOBS"

start_virtual_display

for block in 32 512; do
    "$BUILD_DIR/bench/marlune-peer-bench" --plugin "$(built_bundle)" --block "$block" --rounds "${1:-5}"
done
"$ROOT/bench/instructions.sh" 32 512
