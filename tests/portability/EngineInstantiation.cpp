// Every function of the reverb engine, instantiated in one translation unit,
// so that other compilers and processors can be shown to build it: the
// script scripts/check-other-compilers.sh compiles this file with clang and
// for arm64 with the flags the build gives it.

#include "dsp/Marlune.h"

template class Marlune<float>;
template class Hall<float, 2, 8, 8>;
template class EarlyRefDiffRing<float, 8>;
template class DiffusionRing<float, 8>;
template class DiffusorStep<float, 8>;
template class TrigonometricLfo<float, TrigonometricFunctionTypes::sine>;
template class TrigonometricLfo<float, TrigonometricFunctionTypes::cosine>;
template class Delay<float>;
template class FractionalDelay<float>;

// The Hall's loops on eight-float frames and the staggered tone filters, as
// the plug-in builds them for processors with AVX2; elsewhere only the
// four-float loops exist. (Their
// functions on 256-bit vectors are all inlined: no calling convention changes.)
#if defined(__x86_64__)
#pragma GCC diagnostic ignored "-Wpsabi"
__attribute__ ((target ("avx2"))) void processWithWideFramesForTheCheck (Hall<float, 2, 8, 8>& hall, juce::dsp::AudioBlock<float>& io)
{
    hall.processAs<frameMath::Wide8> (io);
}
#endif

#if defined(__x86_64__)
__attribute__ ((target ("avx2"))) void toneWithWideFramesForTheCheck (ToneChain& chain, float* left, float* right, size_t n, const ToneChain::Values& values)
{
    chain.processStaggered (left, right, n, values);
}
#endif
