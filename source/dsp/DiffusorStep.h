#pragma once

#include "DelayLine.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

/** Where a diffusion step draws its random delays and polarity flips from:
    time-seeded at every draw, unless a test fixed the seed, in which case the
    draws form one reproducible sequence. */
class DiffusionRandom
{
public:
    juce::Random& next() noexcept
    {
        if (! seedIsFixed)
            generator.setSeedRandomly();

        return generator;
    }

    void fixSeed (juce::int64 seed) noexcept
    {
        seedIsFixed = true;
        generator.setSeed (seed);
    }

private:
    juce::Random generator;
    bool seedIsFixed = false;
};

/** Delays each of its channels by a different, partly random time, then mixes
    them with a scaled Hadamard matrix and random polarity flips.

    Topology: per channel k, line k (delay in the k-th eighth of delayRange
    plus a random share of an eighth plus k * offsetFactor * offsetScale) ->
    8-point Hadamard / sqrt(8) -> sign flip of the flipped channels. */
template <typename SampleType, size_t Channels>
class DiffusorStep
{
public:
    static_assert (Channels == 8, "the mixing matrix is an 8 x 8 Hadamard matrix");

    void prepare (const juce::dsp::ProcessSpec&)
    {
        maximumDelayRange += 1;
        refreshMaximumDelayRangeSize();
        maximumOffsetScale = std::trunc (maximumOffsetScale) + 1.0f;
        refreshMaximumDelayRangeSize();
        refreshDelayTimes();

        auto& flipRandom = random.next();
        for (auto& flip : flips)
            flip = flipRandom.nextBool();
    }

    void reset() noexcept
    {
        for (auto& line : lines)
            std::fill (line.buffer.begin(), line.buffer.end(), SampleType {});
    }

    void refreshMaximumDelayRangeSize()
    {
        for (size_t k = 0; k < Channels; ++k)
        {
            const auto kf = static_cast<float> (k);
            const auto spread = static_cast<int> (static_cast<float> (maximumDelayRange) * (kf + 1.0f) / static_cast<float> (Channels));
            const auto offset = static_cast<int> (kf * offsetFactor * maximumOffsetScale);
            lines[k].setMaximumDelay (spread + offset);
        }
    }

    void refreshDelayTimes()
    {
        auto& generator = random.next();
        const auto n = static_cast<float> (delayRange);
        const auto randomRange = std::max (0, static_cast<int> (n * 0.125f));

        for (size_t k = 0; k < Channels; ++k)
        {
            const auto kf = static_cast<float> (k);
            auto jitter = randomRange > 0 ? generator.nextInt (randomRange) : 0;
            if (jitter < 2)
                jitter = 1;

            delays[k] = static_cast<int> (n * kf / static_cast<float> (Channels))
                      + static_cast<int> (kf * offsetFactor * offsetScale)
                      + jitter;
            lines[k].setDelay ({ delays[k], 0.0f });
        }
    }

    /** Delays, mixes and flips one frame in place. Each line is read before
        it is written, so a line set to d samples delays by d + 1. */
    inline void process (std::array<SampleType, Channels>& frame) noexcept
    {
        std::array<SampleType, Channels> y;

        // delay
        for (size_t k = 0; k < Channels; ++k)
        {
            y[k] = lines[k].get();
            lines[k].pushSample (frame[k] + feedback * y[k]);
        }

        // mix: three butterfly stages of the Sylvester-ordered Hadamard matrix
        for (size_t half = 1; half < Channels; half *= 2)
            for (size_t i = 0; i < Channels; i += 2 * half)
                for (size_t j = i; j < i + half; ++j)
                {
                    const auto a = y[j];
                    const auto b = y[j + half];
                    y[j] = a + b;
                    y[j + half] = a - b;
                }

        // scale by 1 / sqrt(8), then flip
        constexpr auto scale = static_cast<SampleType> (0.35355339);

        for (size_t k = 0; k < Channels; ++k)
            frame[k] = flips[k] ? -y[k] * scale : y[k] * scale;
    }

    int delayRange = 16;
    int maximumDelayRange = 32;
    float offsetScale = 10.0f;
    float maximumOffsetScale = 12.0f;
    float feedback = 0.0f;
    std::array<DelayLine<SampleType>, Channels> lines;
    std::array<int, Channels> delays {};
    std::array<bool, Channels> flips {};
    float offsetFactor = 0.0f;
    DiffusionRandom random;
};
