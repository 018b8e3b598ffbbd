#include "support/Moves.h"

#include "support/ProcessorHarness.h"
#include "support/Signals.h"

#include <algorithm>
#include <cmath>

namespace moves
{
namespace
{
constexpr double settleSeconds = 2.0;     // the reverb builds up its steady sound
constexpr double steadySeconds = 1.3;     // the band's peak before the move
constexpr double leadSeconds = 0.005;     // watched before the move
constexpr double afterSeconds = 0.6;      // and after its end
constexpr float toneLevel = 0.25f;        // -12 dBFS
constexpr double toneHz = 440.0;

/** A biquad in double precision, transposed direct form II. */
struct Biquad
{
    double b0, b1, b2, a1, a2;
    double s1 = 0.0, s2 = 0.0;

    double process (double x)
    {
        const auto y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

Biquad design (double sampleRate, double hz, double q, bool highPass)
{
    const auto w = 2.0 * M_PI * hz / sampleRate;
    const auto alpha = std::sin (w) / (2.0 * q);
    const auto c = std::cos (w);
    const auto a0 = 1.0 + alpha;
    const auto b1 = highPass ? -(1.0 + c) : 1.0 - c;
    const auto b0 = highPass ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0;
    return { b0 / a0, b1 / a0, b0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0 };
}

/** The 2-8 kHz band: fourth-order Butterworth high-pass at 2 kHz and low-pass at 8 kHz. */
std::vector<double> band (const std::vector<float>& x, double sampleRate)
{
    constexpr double butterworthQs[] = { 0.54119610, 1.30656296 };
    std::vector<Biquad> stages;
    for (const auto q : butterworthQs)
    {
        stages.push_back (design (sampleRate, 2000.0, q, true));
        stages.push_back (design (sampleRate, 8000.0, q, false));
    }

    std::vector<double> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        auto v = static_cast<double> (x[i]);
        for (auto& s : stages)
            v = s.process (v);
        y[i] = v;
    }
    return y;
}

double peakOf (const std::vector<double>& x, int begin, int end)
{
    double p = 0.0;
    for (auto i = std::max (0, begin); i < std::min (static_cast<int> (x.size()), end); ++i)
        p = std::max (p, std::abs (x[static_cast<size_t> (i)]));
    return p;
}

int roundedUpTo (int samples, int blockSize) { return (samples + blockSize - 1) / blockSize * blockSize; }
} // namespace

std::vector<Move> movesOf (const std::string& id)
{
    return {
        { id, "step 0 -> 0.5", 0.0f, 0.5f },
        { id, "step 0.5 -> 0", 0.5f, 0.0f },
        { id, "step 1 -> 0.5", 1.0f, 0.5f },
        { id, "step 0.5 -> 1", 0.5f, 1.0f },
        { id, "drag 0 -> 1", 0.0f, 1.0f, 50 },
        { id, "drag 1 -> 0", 1.0f, 0.0f, 50 },
    };
}

std::vector<std::vector<float>> render (const Move& move, double sampleRate, int blockSize, int& moveStart, int& moveEnd)
{
    ProcessorHarness harness;
    harness.setStereo (true);
    if (move.id != ParameterId::mix)
        harness.setNormalised (ParameterId::mix, 0.5f);
    harness.setNormalised (move.id.c_str(), move.from);
    harness.prepare (sampleRate, blockSize);

    moveStart = roundedUpTo (static_cast<int> ((settleSeconds + steadySeconds) * sampleRate), blockSize);
    const auto dragSamples = move.steps > 1 ? static_cast<int> (move.dragSeconds * sampleRate) : 0;
    moveEnd = moveStart + dragSamples;
    const auto length = moveEnd + static_cast<int> ((afterSeconds + steadySeconds) * sampleRate) + blockSize;

    // the step k (1 .. steps) is due at moveStart + (k - 1) / steps of the drag
    const auto dueAt = [&] (int k) { return moveStart + (move.steps > 1 ? static_cast<int> (static_cast<double> (dragSamples) * (k - 1) / move.steps) : 0); };

    std::vector<std::vector<float>> output (2, signals::sine (toneHz, sampleRate, length, toneLevel));
    int nextStep = 1;

    for (int start = 0; start < length; start += blockSize)
    {
        // automation as a host sends it: the newest value due by this block
        auto due = nextStep;
        while (due <= move.steps && dueAt (due) <= start)
            ++due;
        if (due > nextStep)
        {
            const auto k = due - 1;
            const auto value = move.from + (move.to - move.from) * static_cast<float> (k) / static_cast<float> (move.steps);
            harness.setNormalised (move.id.c_str(), value);
            nextStep = due;
        }

        const auto n = std::min (blockSize, length - start);
        float* channels[] = { output[0].data() + start, output[1].data() + start };
        juce::AudioBuffer<float> buffer (channels, 2, n);
        harness.processBlock (buffer);
    }

    return output;
}

double clickRiseDb (const Move& move, double sampleRate, int blockSize)
{
    int moveStart = 0, moveEnd = 0;
    const auto output = render (move, sampleRate, blockSize, moveStart, moveEnd);

    const auto steadyBegin = moveStart - static_cast<int> (steadySeconds * sampleRate);
    const auto watchBegin = moveStart - static_cast<int> (leadSeconds * sampleRate);
    const auto watchEnd = moveEnd + static_cast<int> (afterSeconds * sampleRate);

    const auto settledEnd = watchEnd + static_cast<int> (steadySeconds * sampleRate);

    // A move that changes the level for good (the mix from wet alone to
    // half dry, say) raises the tone's own trace in the band as well: the
    // steady peak is the larger of the one before and the one after.
    double steady = 0.0, moved = 0.0;
    for (const auto& channel : output)
    {
        const auto b = band (channel, sampleRate);
        steady = std::max ({ steady, peakOf (b, steadyBegin, moveStart), peakOf (b, watchEnd, settledEnd) });
        moved = std::max (moved, peakOf (b, watchBegin, watchEnd));
    }

    // a band silent before the move (mix at 0, say) is held to a floor far below any click
    constexpr double floor = 1.0e-7; // -140 dBFS
    return 20.0 * std::log10 (std::max (moved, floor) / std::max (steady, floor));
}
} // namespace moves
