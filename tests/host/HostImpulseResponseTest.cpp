// The reverb as a host hears it, through each format: an impulse played
// into the loaded plug-in.

#include "support/HostedPlugin.h"
#include "support/Signals.h"

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int chunkSamples = 32;      // the Hall runs in chunks of this many samples
constexpr double predelayMs = 50.0;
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

        // The unit tests' window for decay 0.5 (the engine with a fixed
        // seed): the reverb rings 5.5 to 14 % longer
        // than shown, +8.2 to +11.4 % over ten seeds. Through a host the
        // seed is the time's, as in the product.
        const auto percent = (signals::t30Seconds (channel, sampleRate) / 3.0 - 1.0) * 100.0;
        EXPECT_GE (percent, 5.5);
        EXPECT_LE (percent, 14.0);
    }
}

MARLUNE_FOR_EACH_FORMAT (HostImpulseResponse);

namespace
{
struct FirstHitRow
{
    Format format;
    double sampleRate;
};

class FirstHit : public testing::TestWithParam<FirstHitRow> {};

/** Energy in dB of consecutive windows of a stretch of a signal. */
std::vector<double> windowLevelsDb (const std::vector<float>& x, int begin, int windowSamples, int windows)
{
    std::vector<double> levels;
    for (int w = 0; w < windows; ++w)
        levels.push_back (10.0 * std::log10 (signals::energy (x, begin + w * windowSamples, begin + (w + 1) * windowSamples) + 1e-300));
    return levels;
}
} // namespace

TEST_P (FirstHit, SoundsLikeEveryLaterOne)
{
    // The same impulse at 0 s, right after prepare (a project loaded, a
    // bounce started), and at 3 s: the reverb must answer both alike. At 3 s
    // the first one's tail lies 60 dB down and more, too low to colour the
    // second's windows by more than a few thousandths of a dB.
    const auto [format, rate] = GetParam();
    auto plugin = loadBuiltPlugin (format, rate, blockSize);
    ASSERT_NE (plugin, nullptr);

    auto* mix = marlune::host::findParameter (*plugin, "mix");
    ASSERT_NE (mix, nullptr);
    mix->setValueNotifyingHost (mix->getValueForText (format == Format::lv2 ? "1" : "100"));
    playSilence (*plugin);
    plugin->prepareToPlay (rate, blockSize);

    const auto second = static_cast<int> (3.0 * rate);
    auto input = signals::impulse (static_cast<int> (8.0 * rate), 0);
    input[static_cast<size_t> (second)] = 1.0f;
    const auto out = play (*plugin, Channels (2, input));
    plugin->releaseResources();

    const auto window = static_cast<int> (0.05 * rate);
    const auto windows = second / window;

    for (size_t c = 0; c < out.size(); ++c)
    {
        ASSERT_TRUE (signals::allFinite (out[c]));
        const auto first = windowLevelsDb (out[c], 0, window, windows);
        const auto later = windowLevelsDb (out[c], second, window, windows);
        const auto loudest = *std::max_element (later.begin(), later.end());

        int compared = 0;
        for (int w = 0; w < windows; ++w)
        {
            const auto i = static_cast<size_t> (w);
            if (later[i] < loudest - 90.0)
                break;

            EXPECT_NEAR (first[i], later[i], 0.5) << "channel " << c << ", window at +" << w * 50 << " ms, "
                                                  << later[i] - loudest << " dB below the loudest";
            ++compared;
        }

        EXPECT_GE (compared, 40) << "the tails were compared over 2 s at least";
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, FirstHit, testing::Values (FirstHitRow { Format::vst3, 44100.0 }, FirstHitRow { Format::vst3, 96000.0 },
                                                             FirstHitRow { Format::lv2, 44100.0 }, FirstHitRow { Format::lv2, 96000.0 }),
    [] (const auto& p) { return marlune::host::nameOf (p.param.format).toStdString() + "_" + std::to_string (static_cast<int> (p.param.sampleRate)); });
