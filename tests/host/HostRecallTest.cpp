// A project reopened, or bounced after playback, renders the same samples:
// the plug-in as a host loads it, its state through the host's own calls.

#include "support/HostedPlugin.h"
#include "support/Signals.h"

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

using Channels = std::vector<std::vector<float>>;

Channels play (juce::AudioPluginInstance& plugin)
{
    auto left = signals::noise (static_cast<int> (0.4 * sampleRate), 21, 0.3f);
    // The input is 0.4 s of noise padded with zeros to 2 s, rounded down to whole blocks: 96000 /
    // 512 = 187 blocks, or 95744 samples. The loop below therefore never reads past the end, and
    // each render includes the tail after the noise stops.
    left.resize (static_cast<size_t> (2.0 * sampleRate) / blockSize * blockSize, 0.0f);
    Channels output (2);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (size_t start = 0; start < left.size(); start += blockSize)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, left.data() + start, blockSize);
        plugin.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            output[static_cast<size_t> (c)].insert (output[static_cast<size_t> (c)].end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + blockSize);
    }

    return output;
}

void expectSameSamples (const Channels& a, const Channels& b, const char* what)
{
    // A silent render would match any other silent one, so the first render must carry energy
    // before its samples are compared.
    ASSERT_GT (signals::energy (a[0]), 1.0e-3) << what;
    for (size_t c = 0; c < a.size(); ++c)
        for (size_t i = 0; i < a[c].size(); ++i)
            ASSERT_EQ (a[c][i], b[c][i]) << what << ": channel " << c << ", sample " << i;
}

class HostRecall : public testing::TestWithParam<Format> {};
} // namespace

TEST_P (HostRecall, AReopenedProjectAndABounceRenderTheSameSamples)
{
    auto plugin = loadBuiltPlugin (GetParam(), sampleRate, blockSize);
    ASSERT_NE (plugin, nullptr);

    for (const auto& [id, value] : { std::pair { "mix", 1.0f }, std::pair { "size", 0.8f }, std::pair { "diffusion", 0.2f }, std::pair { "decay", 0.7f } })
    {
        auto* parameter = marlune::host::findParameter (*plugin, id);
        ASSERT_NE (parameter, nullptr) << id;
        // Normalised values, set the way a host's automation sets them.
        parameter->setValueNotifyingHost (value);
    }

    // the settings reach the plug-in, and playback starts afresh
    playSilence (*plugin);
    plugin->releaseResources();
    plugin->prepareToPlay (sampleRate, blockSize);
    const auto played = play (*plugin);

    juce::MemoryBlock saved;
    // Saved after the render, so the reopened instance has to reproduce this state's sound.
    plugin->getStateInformation (saved);

    // a bounce: the same instance prepared again
    plugin->releaseResources();
    plugin->prepareToPlay (sampleRate, blockSize);
    expectSameSamples (play (*plugin), played, "prepared again");

    // the project reopened: a new instance, the state restored
    auto reopened = loadBuiltPlugin (GetParam(), sampleRate, blockSize);
    ASSERT_NE (reopened, nullptr);
    // The reopened instance then gets the same silence and re-prepare as the first one, so both
    // renders start from the same point.
    reopened->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    playSilence (*reopened);
    reopened->releaseResources();
    reopened->prepareToPlay (sampleRate, blockSize);
    expectSameSamples (play (*reopened), played, "reopened");
}

MARLUNE_FOR_EACH_FORMAT (HostRecall);
