// The same project renders the same samples: restored into a new instance,
// prepared again for a bounce, or played with the same automation twice. The
// diffusion patterns come from a seed kept with the state, never the clock.

#include "support/EngineHarness.h"
#include "support/ProcessorHarness.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace
{
using Channels = ProcessorHarness::Channels;

constexpr double rate = 48000.0;
constexpr int blockSize = 256;

Channels music()
{
    auto left = signals::noise (static_cast<int> (0.5 * rate), 11, 0.3f);
    auto right = signals::noise (static_cast<int> (0.5 * rate), 12, 0.3f);
    left.resize (static_cast<size_t> (2.5 * rate), 0.0f);
    right.resize (left.size(), 0.0f);
    return { left, right };
}

void setProject (ProcessorHarness& h)
{
    h.set ("mix", 1.0f);
    h.set ("decay", 0.8f);
    h.set ("size", 0.7f);
    h.set ("diffusion", 0.3f);
    h.set ("modulationWidth", 0.6f);
    h.set ("predelayMs", 35.0f);
}

juce::MemoryBlock stateOf (MarluneAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

std::unique_ptr<juce::XmlElement> documentOf (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
}

void restore (MarluneAudioProcessor& p, const juce::XmlElement& document)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (document, block);
    p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

void expectSameSamples (const Channels& a, const Channels& b, const char* what)
{
    ASSERT_EQ (a.size(), b.size());
    for (size_t c = 0; c < a.size(); ++c)
    {
        ASSERT_EQ (a[c].size(), b[c].size());
        for (size_t i = 0; i < a[c].size(); ++i)
            ASSERT_EQ (a[c][i], b[c][i]) << what << ": channel " << c << ", sample " << i;
    }
}

double differenceDb (const Channels& a, const Channels& b)
{
    double signal = 0.0, difference = 0.0;
    for (size_t c = 0; c < a.size(); ++c)
        for (size_t i = 0; i < a[c].size(); ++i)
        {
            signal += static_cast<double> (a[c][i]) * a[c][i];
            difference += static_cast<double> (a[c][i] - b[c][i]) * (a[c][i] - b[c][i]);
        }
    return 10.0 * std::log10 (difference / signal + 1.0e-30);
}
} // namespace

TEST (Recall, ARestoredProjectRendersWhatItsInstanceRendered)
{
    // The saving instance has a seed of its own (as a project of another
    // machine would); the state carries it.
    ProcessorHarness saving;
    setProject (saving);
    auto withSeed = documentOf (stateOf (saving.processor));
    ASSERT_NE (withSeed, nullptr);
    EXPECT_EQ (withSeed->getStringAttribute ("randomSeed"), "1") << "a new instance's seed";
    withSeed->setAttribute ("randomSeed", "918273");
    restore (saving.processor, *withSeed);
    saving.prepare (rate, blockSize);
    const auto rendered = saving.process (music(), blockSize);
    const auto saved = stateOf (saving.processor);
    EXPECT_EQ (documentOf (saved)->getStringAttribute ("randomSeed"), "918273");

    // restored before prepare, as a project opens, and after, as an LV2 host restores
    for (const auto afterPrepare : { false, true })
    {
        ProcessorHarness reopened;
        if (! afterPrepare)
            reopened.processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        reopened.prepare (rate, blockSize);
        if (afterPrepare)
            reopened.processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        expectSameSamples (reopened.process (music(), blockSize), rendered, afterPrepare ? "restored after prepare" : "restored before prepare");
    }

    // another seed is another room: the seed is what made them equal
    ProcessorHarness other;
    setProject (other);
    other.prepare (rate, blockSize);
    EXPECT_GT (differenceDb (other.process (music(), blockSize), rendered), -20.0);
}

TEST (Recall, ABounceAfterPlaybackAndAutomationPlayedTwiceRenderTheSame)
{
    ProcessorHarness h;
    setProject (h);

    const auto playWithAutomation = [&h]
    {
        h.prepare (rate, blockSize);
        auto input = music();
        Channels output (2);
        const auto length = static_cast<int> (input[0].size());
        for (int start = 0, block = 0; start < length; start += blockSize, ++block)
        {
            // automation as a host plays it back: the same values at the same blocks
            if (block == 40)
                h.set ("size", 0.2f);
            if (block == 80)
                h.set ("diffusion", 0.9f);
            if (block == 120)
                h.set ("decay", 0.4f);

            const auto n = std::min (blockSize, length - start);
            float* channels[] = { input[0].data() + start, input[1].data() + start };
            juce::AudioBuffer<float> buffer (channels, 2, n);
            h.processBlock (buffer);
        }
        setProject (h); // back to where the automation starts
        return input;
    };

    const auto first = playWithAutomation();
    const auto second = playWithAutomation();
    expectSameSamples (second, first, "the same automation, prepared again");
}

TEST (Recall, AStateWithoutASeedLoadsItsValuesAndGetsOne)
{
    // as earlier versions saved it
    ProcessorHarness earlier;
    setProject (earlier);
    auto document = documentOf (stateOf (earlier.processor));
    document->removeAttribute ("randomSeed");

    for (const char* stored : std::initializer_list<const char*> { nullptr, "", "-5", "12abc", "99999999999", "1e3" })
    {
        ProcessorHarness loading;
        loading.processor.engine.setRandomSeed (4242);
        if (stored != nullptr)
            document->setAttribute ("randomSeed", stored);
        restore (loading.processor, *document);

        const auto resaved = documentOf (stateOf (loading.processor));
        EXPECT_EQ (resaved->getStringAttribute ("randomSeed"), "4242") << "stored: " << (stored == nullptr ? "none" : stored);
        for (auto* child : document->getChildIterator())
            EXPECT_EQ (resaved->getChildByAttribute ("id", child->getStringAttribute ("id"))->getDoubleAttribute ("value"),
                       child->getDoubleAttribute ("value")) << child->getStringAttribute ("id");
    }
}

TEST (Recall, GoingBackToASettingBringsBackItsRoom)
{
    // size and diffusion draw their patterns again; from the seed, the same
    // setting gives the same pattern (modulation off, so that the
    // oscillators' phase, which runs on, plays no part)
    const auto impulseResponse = [] (EngineHarness& h)
    {
        h.engine.reset();
        return h.process (Channels (2, signals::impulse (static_cast<int> (rate), 0)), blockSize);
    };
    const auto silence = [] (EngineHarness& h, double seconds)
    {
        h.poll();
        h.process (Channels (2, std::vector<float> (static_cast<size_t> (seconds * rate), 0.0f)), blockSize);
    };

    EngineHarness fresh (77), moved (77);
    for (auto* h : { &fresh, &moved })
    {
        h->set ("mix", 1.0f);
        h->set ("modulationWidth", 0.0f);
        h->prepare (rate, blockSize);
    }
    const auto before = impulseResponse (fresh);

    for (const auto& [id, away] : { std::pair { "size", 0.9f }, std::pair { "diffusion", 0.05f } })
    {
        const auto value = moved.raw (id);
        moved.set (id, away);
        silence (moved, 0.5);
        moved.set (id, value);
        silence (moved, 0.5);
    }

    expectSameSamples (impulseResponse (moved), before, "after size and diffusion went away and came back");
}
