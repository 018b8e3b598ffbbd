#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

/** Reverberation time from an impulse response, shared by the preset tool's
    report and the tests. */
namespace decay
{

/** Schroeder's energy decay curve in dB, 0 dB at the start. */
inline std::vector<double> energyDecayCurveDb (const float* impulseResponse, std::size_t length)
{
    std::vector<double> curve (length);
    double remaining = 0.0;

    for (std::size_t i = length; i-- > 0;)
    {
        remaining += static_cast<double> (impulseResponse[i]) * impulseResponse[i];
        curve[i] = remaining;
    }

    const auto total = curve.empty() ? 0.0 : curve.front();

    for (auto& value : curve)
        value = total > 0.0 && value > 0.0 ? 10.0 * std::log10 (value / total) : -1000.0;

    return curve;
}

/** T30: a least-squares line through the decay curve between -5 and -35 dB,
    extrapolated to 60 dB. Seconds, or a negative number if the response
    never falls to -35 dB. */
inline double t30Seconds (const float* impulseResponse, std::size_t length, double sampleRate)
{
    const auto curve = energyDecayCurveDb (impulseResponse, length);
    double n = 0, sumT = 0, sumL = 0, sumTT = 0, sumTL = 0;

    for (std::size_t i = 0; i < curve.size(); ++i)
    {
        if (curve[i] > -5.0)
            continue;

        if (curve[i] < -35.0)
        {
            if (n < 2)
                return -1.0;
            const auto slope = (n * sumTL - sumT * sumL) / (n * sumTT - sumT * sumT);
            return slope < 0.0 ? -60.0 / slope : -1.0;
        }

        const auto t = static_cast<double> (i) / sampleRate;
        n += 1;
        sumT += t;
        sumL += curve[i];
        sumTT += t * t;
        sumTL += t * curve[i];
    }

    return -1.0;
}

} // namespace decay
