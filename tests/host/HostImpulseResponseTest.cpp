// The reverb as a host hears it, through each format: an impulse played
// into the loaded plug-in once the start-up fades have settled.

#include "support/HostedPlugin.h"
#include "support/Signals.h"

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int chunkSamples = 32;      // the Hall runs in chunks of this many samples
constexpr double predelayMs = 50.0;
constexpr double settleSeconds = 0.3; // the fades prepare starts in the rings (80 and 120 ms each way) are over
// The early ring's diffusion step delays its first line by a random 1 sample
// to an eighth of its spread, at most 18 ms / 8; the right output is 8 ms later.
constexpr double firstStepJitterMs = 18.0 / 8.0;
constexpr double rightLateMs = 8.0;

using Channels = std::vector<std::vector<float>>;

Channels play (juce::AudioPluginInstance& plugin, const Channels& input)
{
    const auto length = static_cast<int> (input.front().size());
    Channels output (input.size());
    juce::AudioBuffer<float> buffer (static_cast<int> (input.size()), blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < length; start += blockSize)
    {
        const auto n = std::min (blockSize, length - start);
        buffer.setSize (buffer.getNumChannels(), n, false, false, true);
        for (size_t c = 0; c < input.size(); ++c)
            buffer.copyFrom (static_cast<int> (c), 0, input[c].data() + start, n);

        plugin.processBlock (buffer, midi);

        for (size_t c = 0; c < input.size(); ++c)
            output[c].insert (output[c].end(), buffer.getReadPointer (static_cast<int> (c)), buffer.getReadPointer (static_cast<int> (c)) + n);
    }

    return output;
}

class HostImpulseResponse : public testing::TestWithParam<Format> {};
} // namespace

TEST_P (HostImpulseResponse, WetOnsetAfterTheChunkAndThePredelayAndTheDecayItShows)
{
    const auto format = GetParam();
    const auto isLv2 = format == Format::lv2;
    auto plugin = loadBuiltPlugin (format, sampleRate, blockSize);
    ASSERT_NE (plugin, nullptr);

    // Typed as each host takes them: the plug-in's texts through VST3, the
    // values in their own units through LV2 (mix and dampingIntensity are
    // fractions there). Decay stays at its default, shown as 3.0 sec.
    const std::tuple<const char*, const char*, const char*> settings[] = {
        { "mix", "100", "1" }, { "predelayMs", "50", "50" }, { "dampingIntensity", "0", "0" }
    };
    for (const auto& [id, vst3Text, lv2Text] : settings)
    {
        auto* parameter = marlune::host::findParameter (*plugin, id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->getValueForText (isLv2 ? lv2Text : vst3Text));
    }
    playSilence (*plugin);

    plugin->prepareToPlay (sampleRate, blockSize);
    const auto settle = static_cast<int> (settleSeconds * sampleRate);
    play (*plugin, Channels (2, std::vector<float> (static_cast<size_t> (settle), 0.0f)));
    const auto ir = play (*plugin, Channels (2, signals::impulse (static_cast<int> (5.0 * sampleRate))));
    plugin->releaseResources();

    const auto onset = chunkSamples + static_cast<int> (predelayMs * sampleRate / 1000.0);
    const auto jitter = static_cast<int> (firstStepJitterMs * sampleRate / 1000.0);
    const auto left = signals::firstAbove (ir[0], 0.0f), right = signals::firstAbove (ir[1], 0.0f);

    // Nothing dry at mix 100 %, and nothing wet before the chunk and the pre-delay.
    EXPECT_GE (left, onset);
    EXPECT_LE (left, onset + jitter);
    EXPECT_EQ (right - left, static_cast<int> (rightLateMs * sampleRate / 1000.0));

    for (const auto& channel : ir)
    {
        ASSERT_TRUE (signals::allFinite (channel));

        // The unit tests' window for decay 0.5 (the engine with a fixed seed,
        // the impulse after the fades): the reverb rings 5.5 to 14 % longer
        // than shown, +8.2 to +11.4 % over ten seeds. Through a host the
        // seed is the time's, as in the product.
        const auto percent = (signals::t30Seconds (channel, sampleRate) / 3.0 - 1.0) * 100.0;
        EXPECT_GE (percent, 5.5);
        EXPECT_LE (percent, 14.0);
    }
}

MARLUNE_FOR_EACH_FORMAT (HostImpulseResponse);
