#!/usr/bin/env bash
# Instructions per stereo frame inside processBlock, counted by callgrind,
# with the built bundle loaded through its VST3 interface as a host loads it.
#   bench/instructions.sh [BLOCK_SIZE...]      (default: 32 512)
# Needs a build with benchmarks (scripts/install.sh or scripts/test.sh makes one).
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

usage="usage: bench/instructions.sh [BLOCK_SIZE...]   (block sizes 1 to 65536; default: 32 512)"
for arg in "$@"; do
    case "$arg" in
        -h|--help) echo "$usage"; exit 0 ;;
        *[!0-9]*|"") echo "bench/instructions.sh: not a block size: $arg (see bench/instructions.sh --help)" >&2; exit 2 ;;
    esac
    if [ "$arg" -lt 1 ] || [ "$arg" -gt 65536 ]; then
        echo "bench/instructions.sh: block sizes go from 1 to 65536, got $arg (see bench/instructions.sh --help)" >&2
        exit 2
    fi
done

BENCH="$BUILD_DIR/bench/marlune-hosted-bench"
BUNDLE="$(built_bundle)"
SECONDS_OF_AUDIO="${MARLUNE_BENCH_SECONDS:-3}"

command -v valgrind >/dev/null || { echo "valgrind is needed (apt-get install valgrind)" >&2; exit 1; }
[ -x "$BENCH" ] && [ -d "$BUNDLE" ] || { echo "build first: $BENCH and $BUNDLE" >&2; exit 1; }

# JUCE's message loop talks to an X display; without one of our own, it would
# reach for ":0", which may come and go.
start_virtual_display

blocks=("$@")
[ "${#blocks[@]}" -gt 0 ] || blocks=(32 512)

out="$(mktemp)"
trap 'rm -f "$out" "$out".*; [ -z "${XVFB_PID:-}" ] || kill "$XVFB_PID" 2>/dev/null || true' EXIT

for block in "${blocks[@]}"; do
    frames=$(valgrind --tool=callgrind --toggle-collect=marlune_measured_process --callgrind-out-file="$out" \
                 "$BENCH" --plugin "$BUNDLE" --block "$block" --seconds "$SECONDS_OF_AUDIO" 2>/dev/null \
             | awk '$1 == "frames" { print $2 }')
    instructions=$(awk '$1 == "totals:" { print $2 }' "$out")
    awk -v b="$block" -v i="$instructions" -v f="$frames" \
        'BEGIN { printf "block %5d: %8.0f instructions per stereo frame (%d frames)\n", b, i / f, f }'
done
