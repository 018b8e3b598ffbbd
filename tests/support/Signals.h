#pragma once

#include <cstdint>
#include <vector>

/** Test signals and measurements on plain sample vectors. */
namespace signals
{
std::vector<float> impulse (int length, int position = 0, float amplitude = 1.0f);
std::vector<float> sine (double frequencyHz, double sampleRate, int length, float amplitude = 1.0f);
std::vector<float> square (double frequencyHz, double sampleRate, int length, float amplitude = 1.0f);
std::vector<float> noise (int length, std::uint32_t seed, float amplitude = 1.0f);
std::vector<float> constant (int length, float value);

double rms (const std::vector<float>& x, int begin = 0, int end = -1);
double energy (const std::vector<float>& x, int begin = 0, int end = -1);
float peak (const std::vector<float>& x, int begin = 0, int end = -1);
bool allFinite (const std::vector<float>& x);

/** Index of the first sample whose magnitude exceeds the threshold, or -1. */
int firstAbove (const std::vector<float>& x, float threshold);

double gainToDb (double gain);

/** A band of the signal: two cascaded band-pass biquads (0 dB at the centre,
    bandwidth set by q), computed in double precision. */
std::vector<float> bandPass (const std::vector<float>& x, double sampleRate, double centreHz, double q);

/** Reverberation time from an impulse response: Schroeder backward
    integration, then a least-squares line through the decay curve between
    -5 and -35 dB, extrapolated to 60 dB. Returns seconds, or a negative
    number if the response never falls to -35 dB. */
double t30Seconds (const std::vector<float>& impulseResponse, double sampleRate);

/** Schroeder's energy decay curve in dB, normalised to 0 dB at the start. */
std::vector<double> energyDecayCurveDb (const std::vector<float>& impulseResponse);

/** Entry (i, j) of the Sylvester-ordered Hadamard matrix of order 8: +1 or -1. */
inline int hadamardSign (unsigned i, unsigned j)
{
    return __builtin_popcount (i & j) % 2 == 0 ? 1 : -1;
}
} // namespace signals
