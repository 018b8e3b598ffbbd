#!/usr/bin/env bash
# The reverb engine builds with other compilers and for other processors,
# and the arithmetic stays the IEEE arithmetic it was written as.
#   scripts/check-other-compilers.sh BUILD_DIR
# Takes the compile command the build used for the one file that instantiates
# every function of the engine (tests/portability/EngineInstantiation.cpp,
# from BUILD_DIR/compile_commands.json) and runs it again with
#   - clang, for x86-64, with its warnings as errors,
#   - clang, for arm64, likewise,
#   - Debian's GCC cross compiler for arm64 (g++-aarch64-linux-gnu).
# GCC fuses a multiply and an add into one instruction with a single
# rounding wherever arm64 has one, unless told not to: the build says
# -ffp-contract=off, and the arm64 object must hold no fused instruction
# (the script also shows how many there would be without the flag).
set -euo pipefail

BUILD_DIR="${1:?usage: check-other-compilers.sh BUILD_DIR}"
COMMANDS="$BUILD_DIR/compile_commands.json"
SOURCE="tests/portability/EngineInstantiation.cpp"

for tool in python3 clang++ aarch64-linux-gnu-g++ aarch64-linux-gnu-objdump; do
    command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/test.sh installs it)" >&2; exit 1; }
done
[ -f "$COMMANDS" ] || { echo "no $COMMANDS: configure the build first" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The build's flags for the file, without the compiler, its output and
# options only x86-64's GCC takes; one argument a line.
python3 - "$COMMANDS" "$SOURCE" >"$work/flags" <<'PY'
import json, shlex, sys
entries = [e for e in json.load(open(sys.argv[1])) if e["file"].endswith(sys.argv[2])]
if not entries:
    sys.exit("no compile command for " + sys.argv[2])
args = shlex.split(entries[0]["command"])[1:]
kept, skip = [], False
for a in args:
    if skip:
        skip = False
        continue
    if a in ("-o", "-c"):
        skip = a == "-o"
        continue
    kept.append(a)
print("\n".join(kept))
PY
mapfile -t flags <"$work/flags"
grep -qx -- "-ffp-contract=off" "$work/flags" || { echo "the build does not say -ffp-contract=off" >&2; exit 1; }

fused() { aarch64-linux-gnu-objdump -d "$1" | grep -cE '\s(fmadd|fmsub|fnmadd|fnmsub|fmla|fmls)\s' || true; }

failed=0
build() {
    local name="$1"; shift
    if "$@" -c -o "$work/$name.o" "${flags[@]}" 2>"$work/$name.log"; then
        echo "$name: builds"
    else
        echo "$name: FAILED"; cat "$work/$name.log"; failed=1
    fi
}

build "clang x86-64" clang++ -Wno-unknown-warning-option -Werror
build "clang arm64" clang++ --target=aarch64-linux-gnu -Wno-unknown-warning-option -Werror
build "gcc arm64" aarch64-linux-gnu-g++

if [ -f "$work/gcc arm64.o" ]; then
    aarch64-linux-gnu-g++ -c -o "$work/contracted.o" "${flags[@]}" -ffp-contract=fast 2>/dev/null
    as_built=$(fused "$work/gcc arm64.o")
    echo "gcc arm64: $as_built fused multiply-adds as built ($(fused "$work/contracted.o") with -ffp-contract=fast)"
    [ "$as_built" -eq 0 ] || failed=1
fi
if [ -f "$work/clang arm64.o" ]; then
    as_built=$(fused "$work/clang arm64.o")
    echo "clang arm64: $as_built fused multiply-adds as built"
    [ "$as_built" -eq 0 ] || failed=1
fi

exit "$failed"
