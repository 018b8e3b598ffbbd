/*
 * Draws random test scenarios from a seed and runs each through the engine and the reference twin
 * side by side, demanding bit-identical output. draw takes every choice from one Draw generator in
 * a fixed order: sample rate, channels, block sizes, length, starting settings, timed moves, input
 * signal and room seed. describe puts a scenario into words for a failure report. run gives both
 * engines the same seed, settings, spec and generated input, applies the moves at block starts,
 * and stops at the first sample where the two outputs differ.
 */
#include "ReferenceScenario.h"

#include "dsp/Marlune.h"
#include "parameters/ParameterIds.h"
#include "reference/ReferenceEngine.h"
#include "support/NullProcessor.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

namespace referenceScenario
{
namespace
{
/** Draws from a generator whose sequence the C++ standard fixes, with
    arithmetic of our own, so that a seed means the same on every machine. */
class Draw
{
public:
    explicit Draw (std::uint64_t seed) : generator (seed) {}

    // The top 53 bits of a 64-bit draw, scaled by 2^-53, give a double in [0, 1) without relying
    // on any library distribution.
    double unit() { return static_cast<double> (generator() >> 11) * 0x1.0p-53; }
    // Because unit() stays below 1 the result lies in lowest..highest inclusive; integer (2, 3)
    // gives 2 when unit() is below 0.5 and 3 otherwise.
    int integer (int lowest, int highest) { return lowest + static_cast<int> (unit() * (highest - lowest + 1)); }
    bool chance (double p) { return unit() < p; }

    template <typename T>
    const T& oneOf (const std::vector<T>& options) { return options[static_cast<size_t> (integer (0, static_cast<int> (options.size()) - 1))]; }

private:
    std::mt19937_64 generator;
};

/** A normalised value: an end with the given chance, else anywhere between. */
float value (Draw& d, double endChance)
{
    // With endChance a fair coin picks 0 or 1; otherwise the value is uniform in [0, 1).
    if (d.chance (endChance))
        return d.chance (0.5) ? 0.0f : 1.0f;
    return static_cast<float> (d.unit());
}

/** Settings for a drawn set of parameters; two or three of them are put at
    an end whatever the chance says, so that ends meet often. */
std::vector<std::pair<std::string, float>> settings (Draw& d, double endChance, int count)
{
    std::vector<std::string> ids (ParameterId::all.begin(), ParameterId::all.end());
    // A Fisher-Yates shuffle of every parameter id using d, so which ids receive settings depends
    // on the seed alone.
    for (size_t i = ids.size() - 1; i > 0; --i)
        std::swap (ids[i], ids[static_cast<size_t> (d.integer (0, static_cast<int> (i)))]);

    // The first two or three shuffled ids go to 0 or 1 whatever endChance is; when count is
    // smaller than that, every chosen id does.
    const auto forcedEnds = d.integer (2, 3);
    std::vector<std::pair<std::string, float>> result;
    for (int i = 0; i < std::min (count, static_cast<int> (ids.size())); ++i)
        result.emplace_back (ids[static_cast<size_t> (i)], i < forcedEnds ? (d.chance (0.5) ? 0.0f : 1.0f) : value (d, endChance));
    return result;
}

std::vector<float> input (const Scenario& s, int channel)
{
    const auto n = static_cast<size_t> (s.length);
    std::vector<float> x (n, 0.0f);
    // Each channel gets its own noise stream seeded from the scenario seed (cut to 32 bits), so
    // channels differ from each other yet repeat for the same seed.
    std::mt19937 noise (static_cast<std::uint32_t> (s.seed * 2 + static_cast<std::uint64_t> (channel) + 1));
    // The top 24 bits of the draw scaled to [0, 1), then stretched to [-1, 1).
    const auto uniform = [&noise] { return static_cast<float> (noise() >> 8) * 0x1.0p-24f * 2.0f - 1.0f; };
    // A burst lasts 0.3 s, or the whole render when that is shorter.
    const auto burst = std::min (n, static_cast<size_t> (0.3 * s.sampleRate));

    if (s.input == "impulses")
    {
        // one at the start and one later, as a listener would hit twice
        x[0] = 1.0f;
        // The second hit is at half level and of opposite sign on the second channel.
        x[n / 2] = channel == 0 ? 0.5f : -0.5f;
    }
    else if (s.input == "noise" || s.input == "loud noise")
    {
        const auto amplitude = s.input == "noise" ? 0.5f : 4.0f; // above full scale, the ducker bites
        for (size_t i = 0; i < burst; ++i)
            x[i] = amplitude * uniform();
        // A second burst a quarter as long starts halfway through; an input named "silence"
        // matches no branch and stays all zeros.
        for (size_t i = n / 2; i < n / 2 + burst / 4 && i < n; ++i)
            x[i] = amplitude * uniform();
    }
    else if (s.input == "sine")
    {
        for (size_t i = 0; i < n; ++i)
            x[i] = 0.7f * static_cast<float> (std::sin (2.0 * 3.141592653589793 * 441.0 * static_cast<double> (i) / s.sampleRate + channel));
    }

    return x;
}

void setNormalised (juce::AudioProcessorValueTreeState& tree, const std::string& id, float v)
{
    tree.getParameter (id)->setValueNotifyingHost (v);
}
} // namespace

Scenario draw (std::uint64_t seed, double longestSeconds)
{
    // Every value below is drawn from d in exactly this order, so adding, removing or reordering a
    // draw changes what every existing seed reproduces.
    Draw d (seed);
    Scenario s;
    s.seed = seed;

    static const std::vector<double> standardRates { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    // Rates at which both rings' recirculation fades last 1 more than a
    // multiple of 32 samples: a fade that starts with a chunk reaches 0 on
    // the first sample of a later chunk.
    static const std::vector<double> fadeAlignedRates { 22425.0, 40025.0, 91225.0, 150425.0 };
    // Three quarters of draws take a standard rate; of the rest, 30 % take a fade-aligned rate and
    // the others any rate from 22050 to 192000 Hz rounded to 0.01 Hz.
    s.sampleRate = d.chance (0.75)  ? d.oneOf (standardRates)
                 : d.chance (0.3) ? d.oneOf (fadeAlignedRates)
                                   : std::round ((22050.0 + d.unit() * (192000.0 - 22050.0)) * 100.0) / 100.0;
    s.channels = d.chance (0.25) ? 1 : 2;

    // block sizes; "past the maximum" prepares for less than the host sends
    static const std::vector<int> fixedSizes { 1, 7, 32, 33, 4096, 4097 };
    // integer can return fixedSizes.size(), one past the last index, which selects the varied-size
    // rule: seven rules in all.
    const auto rule = d.integer (0, static_cast<int> (fixedSizes.size()));
    if (rule < static_cast<int> (fixedSizes.size()))
    {
        const auto size = fixedSizes[static_cast<size_t> (rule)];
        s.blockSizes = { size };
        // The max keeps the prepared size at least 1: size 33 less a drawn 40 would be -7 and
        // becomes 1.
        s.maximumBlockSize = d.chance (0.2) ? std::max (1, size - d.integer (1, 64)) : size;
    }
    else
    {
        s.maximumBlockSize = d.oneOf (std::vector<int> { 32, 64, 256, 441, 512, 1024, 2048 });
        // In about three scenarios of ten the drawn sizes may reach twice the prepared maximum.
        const auto largest = d.chance (0.3) ? 2 * s.maximumBlockSize : s.maximumBlockSize;
        for (int i = 0; i < 64; ++i)
            s.blockSizes.push_back (d.integer (1, largest));
    }

    // A block of one sample at 192 kHz is the most work per second of audio: keep such renders shorter.
    const auto seconds = (0.4 + 0.6 * d.unit()) * longestSeconds * (s.blockSizes.front() < 8 && s.blockSizes.size() == 1 ? 0.5 : 1.0);
    // The length is fixed in samples at the first rate; a later prepare move to another rate
    // leaves it unchanged.
    s.length = static_cast<int> (seconds * s.sampleRate);

    const auto endChance = d.oneOf (std::vector<double> { 0.15, 0.4, 0.7 });
    s.initial = settings (d, endChance, d.integer (2, 14));

    // Up to three moves, each at a uniformly drawn sample with one to fourteen settings; 15 %
    // prepare again, then 10 % of the rest reset, then 10 % of those left reseed, and the
    // remainder keep Move's default kind.
    const auto moves = d.integer (0, 3);
    for (int m = 0; m < moves; ++m)
    {
        Move move { static_cast<int> (d.unit() * s.length), settings (d, endChance, d.integer (1, 14)) };
        if (d.chance (0.15))
        {
            move.kind = Move::Kind::prepare;
            move.sampleRate = d.oneOf (standardRates);
            move.maximumBlockSize = d.oneOf (std::vector<int> { 1, 32, 33, 512, 4096 });
        }
        else if (d.chance (0.1))
        {
            move.kind = Move::Kind::reset;
        }
        else if (d.chance (0.1))
        {
            move.kind = Move::Kind::seed;
            move.roomSeed = d.oneOf (std::vector<std::int64_t> { 0, 1, 2, 0x7fffffff, static_cast<std::int64_t> (d.unit() * 2.0e9) });
        }
        s.moves.push_back (std::move (move));
    }
    // Sorted by sample so that run can apply them with a single forward index.
    std::sort (s.moves.begin(), s.moves.end(), [] (const Move& a, const Move& b) { return a.atSample < b.atSample; });

    s.input = d.oneOf (std::vector<std::string> { "impulses", "noise", "loud noise", "sine", "silence" });
    // 1 appears twice in the list, so it comes up twice as often as each other choice.
    s.roomSeed = d.oneOf (std::vector<std::int64_t> { 1, 1, 0, 0x7fffffff, static_cast<std::int64_t> (d.unit() * 2.0e9) });
    return s;
}

std::string Scenario::describe() const
{
    std::ostringstream out;
    out << "seed " << seed << ": " << sampleRate << " Hz, " << (channels == 1 ? "mono" : "stereo")
        << ", prepared for " << maximumBlockSize << "-sample blocks, blocks of ";
    // Only the first eight block sizes are printed, followed by an ellipsis when there are more.
    for (size_t i = 0; i < std::min<size_t> (blockSizes.size(), 8); ++i)
        out << (i > 0 ? ", " : "") << blockSizes[i];
    if (blockSizes.size() > 8)
        out << ", ...";
    out << "; " << length << " samples of " << input << ", room seed " << roomSeed << "\n  before the start:";
    for (const auto& [id, v] : initial)
        out << " " << id << "=" << v;
    for (const auto& move : moves)
    {
        out << "\n  at sample " << move.atSample << ":";
        if (move.kind == Move::Kind::prepare)
            out << " prepared again at " << move.sampleRate << " Hz for " << move.maximumBlockSize << "-sample blocks, then";
        if (move.kind == Move::Kind::reset)
            out << " reset, then";
        if (move.kind == Move::Kind::seed)
            out << " room seed " << move.roomSeed << ", then";
        for (const auto& [id, v] : move.settings)
            out << " " << id << "=" << v;
    }
    return out.str();
}

Outcome run (const Scenario& s)
{
    // Each engine has its own owner and parameter tree, so every setting below must be applied to
    // both.
    NullProcessor engineOwner, referenceOwner;
    Marlune<float> engine (engineOwner);
    reference::Engine twin (referenceOwner);
    engine.setRandomSeed (s.roomSeed);
    twin.setRandomSeed (s.roomSeed);

    auto& engineTree = *engine.parameterHandler->apvts;
    auto& twinTree = *twin.registry->apvts;

    // Initial settings go in before prepare, so both engines are prepared with them already in
    // place.
    for (const auto& [id, v] : s.initial)
    {
        setNormalised (engineTree, id, v);
        setNormalised (twinTree, id, v);
    }

    const juce::dsp::ProcessSpec spec { s.sampleRate, static_cast<juce::uint32> (s.maximumBlockSize), static_cast<juce::uint32> (s.channels) };
    engine.prepare (spec);
    twin.prepare (spec);

    // b starts as a copy of a, and both are processed in place, so each vector ends up holding its
    // own engine's output.
    std::vector<std::vector<float>> a, b;
    for (int c = 0; c < s.channels; ++c)
    {
        a.push_back (input (s, c));
        b.push_back (a.back());
    }

    Outcome outcome;
    size_t nextMove = 0, nextSize = 0;

    for (int start = 0; start < s.length;)
    {
        // A move takes effect at the first block start at or after its sample: with 512-sample
        // blocks, a move due at 700 applies at 1024.
        while (nextMove < s.moves.size() && s.moves[nextMove].atSample <= start)
        {
            const auto& move = s.moves[nextMove];
            if (move.kind == Move::Kind::prepare)
            {
                const juce::dsp::ProcessSpec again { move.sampleRate, static_cast<juce::uint32> (move.maximumBlockSize), static_cast<juce::uint32> (s.channels) };
                engine.prepare (again);
                twin.prepare (again);
            }
            else if (move.kind == Move::Kind::reset)
            {
                engine.reset();
                twin.reset();
            }
            else if (move.kind == Move::Kind::seed)
            {
                engine.setRandomSeed (move.roomSeed);
                twin.setRandomSeed (move.roomSeed);
            }

            for (const auto& [id, v] : move.settings)
            {
                setNormalised (engineTree, id, v);
                setNormalised (twinTree, id, v);
            }
            ++nextMove;
        }

        // Block sizes are reused in a cycle, and the last block is clipped to what remains of the
        // length.
        const auto n = std::min (s.length - start, s.blockSizes[nextSize++ % s.blockSizes.size()]);
        std::vector<float*> pa, pb;
        for (int c = 0; c < s.channels; ++c)
        {
            pa.push_back (a[static_cast<size_t> (c)].data() + start);
            pb.push_back (b[static_cast<size_t> (c)].data() + start);
        }

        // a host block: the poll, then the audio
        engine.parameterHandler->updateParameters (n);
        twin.registry->updateParameters (n);
        juce::dsp::AudioBlock<float> blockA (pa.data(), pa.size(), static_cast<size_t> (n));
        engine.process (juce::dsp::ProcessContextReplacing<float> (blockA));
        twin.process (juce::dsp::AudioBlock<float> (pb.data(), pb.size(), static_cast<size_t> (n)));

        // After a mismatch the break leaves only the sample loop; the channel loop then ends
        // because matched has turned false.
        for (int c = 0; c < s.channels && outcome.matched; ++c)
            for (int i = start; i < start + n; ++i)
            {
                const auto x = a[static_cast<size_t> (c)][static_cast<size_t> (i)];
                const auto y = b[static_cast<size_t> (c)][static_cast<size_t> (i)];
                // finite tracks the engine's output only, and only up to the first difference.
                outcome.finite = outcome.finite && std::isfinite (x);

                // Written as ! (x == y) so that a NaN never counts as a match, not even against
                // another NaN.
                if (! (x == y))
                {
                    std::ostringstream out;
                    out.precision (9);
                    out << "channel " << c << ", sample " << i << " (" << static_cast<double> (i) / s.sampleRate
                        << " s): engine " << x << ", reference " << y;
                    outcome.matched = false;
                    outcome.firstDifference = out.str();
                    break;
                }
            }

        // The whole block is counted, including any samples after a mismatch.
        outcome.samplesCompared += n;
        start += n;

        if (! outcome.matched)
            break;
    }

    return outcome;
}
} // namespace referenceScenario
