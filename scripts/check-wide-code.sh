#!/usr/bin/env bash
# The plug-in runs on every x86-64 processor: only the loops on eight-float
# vectors (the Hall's, processWithWideFrames, and the tone filters',
# toneWithWideFrames: both called only where the processor has AVX2) may hold
# AVX instructions, and nothing holds a fused multiply-add, which would round
# differently from the baseline loops.
#   scripts/check-wide-code.sh SHARED_OBJECT
set -euo pipefail

SO="${1:?usage: check-wide-code.sh SHARED_OBJECT}"
[ -f "$SO" ] || { echo "no $SO: build first" >&2; exit 1; }
[ "$(uname -m)" = x86_64 ] || { echo "not x86-64: only the baseline loops are built"; exit 0; }

listing="$(mktemp)"
trap 'rm -f "$listing"' EXIT
objdump -d --no-show-raw-insn "$SO" >"$listing"

# functions with an instruction on a 256-bit register, by name
wide=$(awk '/^[0-9a-f]+ <.*>:$/ { fn = $2 } /%ymm/ { print fn }' "$listing" | sort -u)
fused=$(grep -cE '\svfn?m(add|sub)[0-9]{3}' "$listing" || true)

echo "functions with 256-bit instructions: ${wide:-none}"
echo "fused multiply-adds: $fused"

failed=0
[ "$fused" -eq 0 ] || failed=1
expected="<_Z18toneWithWideFramesR9ToneChainPfS1_mRKNS_6ValuesE>:
<_Z21processWithWideFramesR4HallIfLm2ELm8ELm8EERN4juce3dsp10AudioBlockIfEE>:"
if [ "$wide" != "$expected" ]; then
    echo "expected exactly processWithWideFrames and toneWithWideFrames to hold 256-bit instructions" >&2
    failed=1
fi
exit "$failed"
