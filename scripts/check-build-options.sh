#!/usr/bin/env bash
# Configures the project with every combination of its build options, each in
# a fresh folder, and fails on the first that does not configure.
#   check-build-options.sh [CMAKE]
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CMAKE="${1:-cmake}"
SCRATCH="$(mktemp -d)"
trap 'rm -rf "$SCRATCH"' EXIT

onoff() { if [ "$1" -eq 1 ]; then echo ON; else echo OFF; fi; }

count=0
for mask in $(seq 0 31); do
    options=(
        -DMARLUNE_BUILD_PLUGIN="$(onoff $((mask & 1)))"
        -DMARLUNE_BUILD_TESTS="$(onoff $(((mask >> 1) & 1)))"
        -DMARLUNE_BUILD_TOOLS="$(onoff $(((mask >> 2) & 1)))"
        -DMARLUNE_BUILD_BENCHMARKS="$(onoff $(((mask >> 3) & 1)))"
        -DMARLUNE_UNIT_TESTS_ONLY="$(onoff $(((mask >> 4) & 1)))"
    )
    dir="$SCRATCH/$mask"
    if ! "$CMAKE" -S "$ROOT" -B "$dir" -G Ninja "${options[@]}" >"$dir.log" 2>&1; then
        echo "Configuring failed with: ${options[*]}" >&2
        tail -n 30 "$dir.log" >&2
        exit 1
    fi
    rm -rf "$dir"
    count=$((count + 1))
done

echo "All $count combinations of the build options configure"
