/*
 * Builds the table of golden cases, renders each through a ProcessorHarness with one fixed random
 * seed, and reduces a render to kept samples and measured properties for comparison with the files
 * a recorder wrote. A render applies the case's settings before prepare, then feeds an impulse or
 * a noise burst in fixed or random block sizes. Automated cases apply firstMove and then
 * secondMove at block boundaries. keptSamples and propertiesOf only read a Render, while
 * readSamples and readProperties parse the recorded files and report a missing file as empty or
 * false.
 */
#include "GoldenRenders.h"

#include "parameters/ParameterIds.h"
#include "support/ProcessorHarness.h"
#include "support/Signals.h"

#include <cmath>
#include <random>

namespace golden
{
namespace
{
// keptSeconds times keptRate gives 9600 kept frames per channel at every sample rate.
constexpr double keptSeconds = 0.2;
constexpr double keptRate = 48000.0;
// The same seed for every case keeps the random diffusion patterns, and so every render,
// reproducible.
constexpr juce::int64 seed = 20261213;

/** Two sets of values for every parameter, far from the defaults and from each other. */
const std::vector<Setting> firstMove {
    { "mix", 0.8f }, { "predelayMs", 45.0f }, { "decay", 0.62f }, { "highCut", 7000.0f }, { "lowCut", 120.0f },
    { "tilt", 0.35f }, { "duckingAmount", 0.4f }, { "duckingSpeed", 0.8f }, { "modulationFrequency", 2.5f },
    { "modulationWidth", 0.7f }, { "size", 0.3f }, { "diffusion", 0.8f }, { "dampingFreq_hall", 2500.0f },
    { "dampingIntensity", 0.75f }
};

// secondMove differs from firstMove in every value, so the second move changes every parameter
// again.
const std::vector<Setting> secondMove {
    { "mix", 0.55f }, { "predelayMs", 5.0f }, { "decay", 0.41f }, { "highCut", 15000.0f }, { "lowCut", 40.0f },
    { "tilt", 0.7f }, { "duckingAmount", 0.8f }, { "duckingSpeed", 0.2f }, { "modulationFrequency", 0.3f },
    { "modulationWidth", 0.15f }, { "size", 0.75f }, { "diffusion", 0.25f }, { "dampingFreq_hall", 9000.0f },
    { "dampingIntensity", 0.3f }
};

// Because settings are applied in order, an explicit "mix" later in the list is set after this one
// and overrides it; wet({{"decay", 1}}) yields mix 1 then decay 1.
std::vector<Setting> wet (std::vector<Setting> settings)
{
    settings.insert (settings.begin(), Setting { "mix", 1.0f });
    return settings;
}

// The stride is the rate over 48000, rounded and at least 1: 96000 gives 2, 192000 gives 4, 44100
// rounds 0.919 to 1, and 22050 rounds 0.459 to 0, clamped to 1.
int keptStride (const Case& c)
{
    return std::max (1, static_cast<int> (std::lround (c.sampleRate / keptRate)));
}
} // namespace

const std::vector<Case>& cases()
{
    using I = Input;
    // Built once on first call; the optional eighth field marks the automated cases.
    static const std::vector<Case> all {
        { "defaults", I::impulse, 48000.0, 2, 512, Blocks::fixed, {} },
        { "defaults-wet", I::impulse, 48000.0, 2, 512, Blocks::fixed, wet ({}) },
        { "defaults-noise", I::noiseBurst, 48000.0, 2, 512, Blocks::fixed, {} },
        { "decay-infinite", I::impulse, 48000.0, 2, 512, Blocks::fixed, wet ({ { "decay", 1.0f } }) },
        { "decay-infinite-undamped", I::impulse, 48000.0, 2, 512, Blocks::fixed, wet ({ { "decay", 1.0f }, { "dampingIntensity", 0.0f } }) },
        { "size-0", I::impulse, 48000.0, 2, 512, Blocks::fixed, wet ({ { "size", 0.0f } }) },
        { "size-1", I::impulse, 48000.0, 2, 512, Blocks::fixed, wet ({ { "size", 1.0f } }) },
        { "diffusion-0", I::impulse, 48000.0, 2, 512, Blocks::fixed, wet ({ { "diffusion", 0.0f } }) },
        { "diffusion-1", I::impulse, 48000.0, 2, 512, Blocks::fixed, wet ({ { "diffusion", 1.0f } }) },
        { "modulation-full-8Hz", I::impulse, 48000.0, 2, 512, Blocks::fixed, wet ({ { "modulationWidth", 1.0f }, { "modulationFrequency", 8.0f } }) },
        // the largest room at the deepest modulation: the modulated lines swing to their longest
        { "size-1-modulation-1", I::impulse, 48000.0, 2, 512, Blocks::fixed, wet ({ { "size", 1.0f }, { "modulationWidth", 1.0f } }) },
        { "size-1-modulation-1-22050", I::impulse, 22050.0, 2, 512, Blocks::fixed, wet ({ { "size", 1.0f }, { "modulationWidth", 1.0f } }) },
        { "damping-0-low", I::impulse, 48000.0, 2, 512, Blocks::fixed, wet ({ { "dampingIntensity", 0.0f }, { "dampingFreq_hall", 200.0f } }) },
        { "damping-0-high", I::impulse, 48000.0, 2, 512, Blocks::fixed, wet ({ { "dampingIntensity", 0.0f }, { "dampingFreq_hall", 16000.0f } }) },
        { "damping-1-low", I::impulse, 48000.0, 2, 512, Blocks::fixed, wet ({ { "dampingIntensity", 1.0f }, { "dampingFreq_hall", 200.0f } }) },
        { "damping-1-high", I::impulse, 48000.0, 2, 512, Blocks::fixed, wet ({ { "dampingIntensity", 1.0f }, { "dampingFreq_hall", 16000.0f } }) },
        { "tilt-0", I::noiseBurst, 48000.0, 2, 512, Blocks::fixed, wet ({ { "tilt", 0.0f } }) },
        { "tilt-1", I::noiseBurst, 48000.0, 2, 512, Blocks::fixed, wet ({ { "tilt", 1.0f } }) },
        { "high-cut-lowest", I::noiseBurst, 48000.0, 2, 512, Blocks::fixed, wet ({ { "highCut", 20.0f } }) },
        { "high-cut-highest", I::noiseBurst, 48000.0, 2, 512, Blocks::fixed, wet ({ { "highCut", 22000.0f } }) },
        { "low-cut-lowest", I::noiseBurst, 48000.0, 2, 512, Blocks::fixed, wet ({ { "lowCut", 20.0f } }) },
        { "low-cut-highest", I::noiseBurst, 48000.0, 2, 512, Blocks::fixed, wet ({ { "lowCut", 2000.0f } }) },
        { "ducking", I::noiseBurst, 48000.0, 2, 512, Blocks::fixed, { { "duckingAmount", 0.1f }, { "duckingSpeed", 0.9f } } },
        { "mono", I::impulse, 48000.0, 1, 512, Blocks::fixed, wet ({}) },
        { "rate-44100", I::impulse, 44100.0, 2, 512, Blocks::fixed, wet ({}) },
        { "rate-96000", I::impulse, 96000.0, 2, 512, Blocks::fixed, wet ({}) },
        { "rate-192000", I::impulse, 192000.0, 2, 512, Blocks::fixed, wet ({}) },
        { "automated-blocks-1", I::noiseBurst, 48000.0, 2, 1, Blocks::fixed, {}, true },
        { "automated-blocks-32", I::noiseBurst, 48000.0, 2, 32, Blocks::fixed, {}, true },
        { "automated-blocks-441", I::noiseBurst, 44100.0, 2, 441, Blocks::fixed, {}, true },
        { "automated-blocks-4096", I::noiseBurst, 48000.0, 2, 4096, Blocks::fixed, {}, true },
        { "automated-blocks-random", I::noiseBurst, 48000.0, 2, 1024, Blocks::random, {}, true },
    };
    return all;
}

Render render (const Case& c, double seconds)
{
    ProcessorHarness harness;
    // Seeded before any setting or prepare so that the engine's random state is the same for every
    // render of a case.
    harness.processor.engine.setRandomSeed (seed);
    harness.setStereo (c.channels == 2);

    for (const auto& s : c.settings)
        harness.set (s.id, s.value);

    // Preparing after the settings means the engine starts from them rather than moving towards
    // them during the render.
    harness.prepare (c.sampleRate, c.blockSize);

    // Truncates toward zero: 0.2 s at 44100 Hz gives 8820 samples, and the burst there is 4410.
    const auto length = static_cast<int> (seconds * c.sampleRate);
    const auto burst = static_cast<int> (0.1 * c.sampleRate);
    Render r;

    for (int ch = 0; ch < c.channels; ++ch)
    {
        // Noise gets a different seed per channel (ch + 1), so the channels of a noise case
        // differ.
        auto x = c.input == Input::impulse ? signals::impulse (length, 0)
                                           : signals::noise (length, static_cast<std::uint32_t> (ch + 1), 0.5f);
        // The min keeps the fill start inside the buffer when the render is shorter than the 0.1 s
        // burst.
        if (c.input == Input::noiseBurst)
            std::fill (x.begin() + std::min (burst, length), x.end(), 0.0f);
        r.channels.push_back (std::move (x));
    }

    // Moves happen at the first block boundary after 0.05 s and after 0.12 s.
    const auto firstMoveAt = static_cast<int> (0.05 * c.sampleRate);
    const auto secondMoveAt = static_cast<int> (0.12 * c.sampleRate);
    bool firstDone = false, secondDone = false;

    // A fixed seed makes the random block-size sequence the same on every run; sizes range from 1
    // to the prepared maximum.
    std::mt19937 sizes (7);
    std::uniform_int_distribution<int> randomSize (1, c.blockSize);

    for (int start = 0; start < length;)
    {
        // Moves are checked only at block starts: at 48000 Hz with 512-sample blocks firstMoveAt
        // is 2400, so the move lands before the block starting at 2560.
        if (c.automated && ! firstDone && start >= firstMoveAt)
        {
            for (const auto& s : firstMove)
                harness.set (s.id, s.value);
            firstDone = true;
        }

        if (c.automated && ! secondDone && start >= secondMoveAt)
        {
            for (const auto& s : secondMove)
                harness.set (s.id, s.value);
            secondDone = true;
        }

        // The last block is cut to what remains, for fixed and random sizes alike.
        const auto size = std::min (length - start, c.blocks == Blocks::random ? randomSize (sizes) : c.blockSize);
        std::vector<float*> pointers;
        // The buffer wraps the channel storage at the current offset, so processing happens in
        // place and r.channels ends up holding the output.
        for (auto& channel : r.channels)
            pointers.push_back (channel.data() + start);
        juce::AudioBuffer<float> buffer (pointers.data(), static_cast<int> (pointers.size()), size);
        harness.processBlock (buffer);
        start += size;
    }

    return r;
}

std::vector<float> keptSamples (const Case& c, const Render& r)
{
    const auto stride = keptStride (c);
    const auto count = static_cast<int> (keptSeconds * keptRate);
    std::vector<float> kept;

    // Frame by frame, with every channel's sample of a frame pushed before the next frame starts.
    for (int i = 0; i < count; ++i)
        for (const auto& channel : r.channels)
            kept.push_back (channel[static_cast<size_t> (i * stride)]);

    return kept;
}

Properties propertiesOf (const Case& c, const Render& r)
{
    Properties p;
    const auto& left = r.channels.front();
    const auto& right = r.channels.back();
    // Measured on the left channel only.
    p.onset = signals::firstAbove (left, 1e-6f);

    // Noise cases keep the default t30 of -1.
    if (c.input == Input::impulse)
        p.t30 = signals::t30Seconds (left, c.sampleRate);

    // Sums in double precision; for mono, front and back are the same channel, so a non-silent
    // render gives a correlation of 1.
    double lr = 0.0, ll = 0.0, rr = 0.0;
    for (size_t i = 0; i < left.size(); ++i)
    {
        lr += static_cast<double> (left[i]) * right[i];
        ll += static_cast<double> (left[i]) * left[i];
        rr += static_cast<double> (right[i]) * right[i];
    }
    // A silent channel gives 0, which also avoids dividing by zero.
    p.correlation = ll > 0.0 && rr > 0.0 ? lr / std::sqrt (ll * rr) : 0.0;
    return p;
}

juce::File folder()
{
    return juce::File (MARLUNE_GOLDEN_DIR);
}

juce::File samplesFile (const Case& c)
{
    return folder().getChildFile (juce::String (c.name) + ".f32");
}

juce::File propertiesFile()
{
    return folder().getChildFile ("properties.txt");
}

std::vector<float> readSamples (const Case& c)
{
    juce::MemoryBlock bytes;
    if (! samplesFile (c).loadFileAsData (bytes))
        return {};

    // Trailing bytes short of a whole float are dropped; the file stores little-endian floats,
    // swapped on big-endian machines.
    std::vector<float> samples (bytes.getSize() / sizeof (float));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = juce::ByteOrder::swapIfBigEndian (static_cast<const float*> (bytes.getData())[i]);
    return samples;
}

bool readProperties (const Case& c, Properties& properties)
{
    // Each line reads "name onset t30 correlation", separated by spaces; the first line whose name
    // matches wins, and lines without exactly four fields are skipped.
    for (const auto& line : juce::StringArray::fromLines (propertiesFile().loadFileAsString()))
    {
        const auto fields = juce::StringArray::fromTokens (line, " ", "");
        if (fields.size() == 4 && fields[0] == c.name)
        {
            properties.onset = fields[1].getIntValue();
            properties.t30 = fields[2].getDoubleValue();
            properties.correlation = fields[3].getDoubleValue();
            return true;
        }
    }
    return false;
}
} // namespace golden
