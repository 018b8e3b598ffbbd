/*
 * Builds test signals as float vectors and measures them in double precision. Range measurements
 * read from begin up to, but not including, end. A negative begin counts as 0, and an end that is
 * negative or past the vector counts as its size, so the defaults cover the whole vector. The band
 * filter and the decay measurements take whole vectors, and the decay ones hand the samples on to
 * the decay functions.
 */
#include "Signals.h"

#include "DecayMeasurement.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace signals
{
namespace
{
constexpr double twoPi = 6.283185307179586;

int endOf (const std::vector<float>& x, int end)
{
    // Clips a range end: with 100 samples, -1 and 150 both give 100, and 40 stays 40.
    return end < 0 ? static_cast<int> (x.size()) : std::min (end, static_cast<int> (x.size()));
}
} // namespace

std::vector<float> impulse (int length, int position, float amplitude)
{
    std::vector<float> x (static_cast<size_t> (length), 0.0f);
    // A position outside the vector leaves it all zero.
    if (position >= 0 && position < length)
        x[static_cast<size_t> (position)] = amplitude;
    return x;
}

std::vector<float> sine (double frequencyHz, double sampleRate, int length, float amplitude)
{
    std::vector<float> x (static_cast<size_t> (length));
    for (int i = 0; i < length; ++i)
        x[static_cast<size_t> (i)] = amplitude * static_cast<float> (std::sin (twoPi * frequencyHz * i / sampleRate));
    return x;
}

std::vector<float> square (double frequencyHz, double sampleRate, int length, float amplitude)
{
    std::vector<float> x (static_cast<size_t> (length));
    const auto period = sampleRate / frequencyHz;
    // The first half of each period is high. At 48 kHz and 1 kHz the period is 48 samples, so
    // samples 0 to 23 are +amplitude and 24 to 47 are -amplitude. fmod lets the period be a
    // fraction of a sample.
    for (int i = 0; i < length; ++i)
        x[static_cast<size_t> (i)] = std::fmod (i, period) < period / 2 ? amplitude : -amplitude;
    return x;
}

std::vector<float> noise (int length, std::uint32_t seed, float amplitude)
{
    // The same seed gives the same vector on the same standard library, so a failing test can be
    // rerun with it.
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-amplitude, amplitude);
    std::vector<float> x (static_cast<size_t> (length));
    for (auto& s : x)
        s = distribution (generator);
    return x;
}

std::vector<float> constant (int length, float value)
{
    return std::vector<float> (static_cast<size_t> (length), value);
}

double energy (const std::vector<float>& x, int begin, int end)
{
    double sum = 0.0;
    for (int i = std::max (0, begin); i < endOf (x, end); ++i)
        sum += static_cast<double> (x[static_cast<size_t> (i)]) * x[static_cast<size_t> (i)];
    return sum;
}

double rms (const std::vector<float>& x, int begin, int end)
{
    const auto n = endOf (x, end) - std::max (0, begin);
    // An empty or reversed range gives 0 rather than a division by zero.
    return n > 0 ? std::sqrt (energy (x, begin, end) / n) : 0.0;
}

float peak (const std::vector<float>& x, int begin, int end)
{
    float p = 0.0f;
    for (int i = std::max (0, begin); i < endOf (x, end); ++i)
        p = std::max (p, std::abs (x[static_cast<size_t> (i)]));
    return p;
}

bool allFinite (const std::vector<float>& x)
{
    return std::all_of (x.begin(), x.end(), [] (float s) { return std::isfinite (s); });
}

int firstAbove (const std::vector<float>& x, float threshold)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (std::abs (x[i]) > threshold)
            return static_cast<int> (i);
    return -1;
}

double gainToDb (double gain)
{
    // Zero or negative gain gives -1000 dB instead of minus infinity; a gain of 0.5 gives about
    // -6.02 dB.
    return gain > 0.0 ? 20.0 * std::log10 (gain) : -1000.0;
}

std::vector<float> bandPass (const std::vector<float>& x, double sampleRate, double centreHz, double q)
{
    // band-pass with a constant 0 dB peak (the audio EQ cookbook's form)
    const auto w = twoPi * centreHz / sampleRate;
    const auto alpha = std::sin (w) / (2.0 * q);
    const auto a0 = 1.0 + alpha;
    // The coefficients are divided by a0, and b1 is zero. For example, 1 kHz at 48 kHz with q 1
    // gives w of about 0.131 and alpha of about 0.065.
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos (w) / a0, a2 = (1.0 - alpha) / a0;

    std::vector<double> y (x.begin(), x.end());
    // The same biquad runs twice over the buffer in place, each pass from zero state. This
    // steepens the skirts and keeps 0 dB at the centre.
    for (int stage = 0; stage < 2; ++stage)
    {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (auto& s : y)
        {
            const auto in = s;
            // Direct form I: x1 and x2 hold the last inputs of this pass, and y1 and y2 its last
            // outputs.
            s = b0 * in + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = in;
            y2 = y1;
            y1 = s;
        }
    }

    return std::vector<float> (y.begin(), y.end());
}

std::vector<double> energyDecayCurveDb (const std::vector<float>& impulseResponse)
{
    return decay::energyDecayCurveDb (impulseResponse.data(), impulseResponse.size());
}

double t30Seconds (const std::vector<float>& impulseResponse, double sampleRate)
{
    return decay::t30Seconds (impulseResponse.data(), impulseResponse.size(), sampleRate);
}
} // namespace signals
