// Every function here that takes or gives a Wide8 is inlined, never called:
// the change of calling convention the compiler warns of cannot happen.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "Hall.h"
#include "ToneChain.h"
#include "core/SidechainCompressor.h"

#include <cstdlib>
#include <cstring>

// The loops that run where the processor has AVX2: the rings' on Wide8
// frames (eight channels in one 256-bit register), the tone filters' four
// stages side by side in one, and the ducker's, the same four-float
// arithmetic in VEX instructions. Only the three functions here are built
// for AVX2, and everything their loops do is inlined into them (the loops,
// their vector operations and their helpers are always-inline), so no other
// code in the plug-in holds an AVX instruction and a processor without AVX2
// never meets one. No FMA is enabled: a fused multiply-add rounds once where
// the baseline loops round twice.
#if defined(__x86_64__)
#define MARLUNE_WIDE_FRAMES 1
#else
#define MARLUNE_WIDE_FRAMES 0
#endif

#if MARLUNE_WIDE_FRAMES
__attribute__ ((target ("avx2"))) void processWithWideFrames (Hall<float, 2, 8, 8>& hall, juce::dsp::AudioBlock<float>& io) noexcept
{
    hall.processAs<frameMath::Wide8> (io);
}

// The wet path's tone filters, their four stages side by side in one
// eight-float vector, each a sample behind the one before.
__attribute__ ((target ("avx2"))) void toneWithWideFrames (ToneChain& chain, float* left, float* right, size_t n, const ToneChain::Values& values) noexcept
{
    chain.processStaggered (left, right, n, values);
}

// The ducker's loops, the same four-float arithmetic in VEX instructions.
__attribute__ ((target ("avx2"))) void duckWithWideFrames (SidechainCompressor& ducker, const juce::dsp::AudioBlock<const float>& sideChain,
                                                         juce::dsp::AudioBlock<float>& wet, size_t numSamples) noexcept
{
    ducker.run (sideChain, wet, numSamples);
}
#else
void processWithWideFrames (Hall<float, 2, 8, 8>& hall, juce::dsp::AudioBlock<float>& io) noexcept
{
    hall.processAs<frameMath::Frame8> (io);
}

void toneWithWideFrames (ToneChain& chain, float* left, float* right, size_t n, const ToneChain::Values& values) noexcept
{
    chain.process (left, right, n, values);
}

void duckWithWideFrames (SidechainCompressor& ducker, const juce::dsp::AudioBlock<const float>& sideChain,
                         juce::dsp::AudioBlock<float>& wet, size_t numSamples) noexcept
{
    ducker.process (sideChain, wet, numSamples);
}
#endif

bool frameMath::wideFramesChosen() noexcept
{
    if (const auto* frames = std::getenv ("MARLUNE_FRAMES"); frames != nullptr && std::strcmp (frames, "baseline") == 0)
        return false;

#if MARLUNE_WIDE_FRAMES
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") != 0;
#else
    return false;
#endif
}
