// Parameter values and texts as hosts really send and ask for them, through
// the VST3 interface and, where LV2 has the same notion, the LV2 interface.

#include "support/HostedPlugin.h"
#include "support/ScopedLocale.h"
#include "support/Signals.h"

#include <cmath>
#include <limits>

namespace
{
/** Runs noise through the plug-in block by block; the output of every block. */
std::vector<std::vector<float>> processNoise (juce::AudioPluginInstance& plugin, int blocks, int blockSize, std::uint32_t seed)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<std::vector<float>> out (2);

    for (int b = 0; b < blocks; ++b)
    {
        for (int c = 0; c < 2; ++c)
        {
            const auto noise = signals::noise (blockSize, seed + static_cast<std::uint32_t> (b * 2 + c), 0.5f);
            buffer.copyFrom (c, 0, noise.data(), blockSize);
        }

        plugin.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            out[static_cast<size_t> (c)].insert (out[static_cast<size_t> (c)].end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + blockSize);
    }

    return out;
}

double savedValueOf (juce::AudioPluginInstance& plugin, const juce::String& id)
{
    const auto values = savedValues (plugin);
    const auto found = values.find (id);
    return found != values.end() ? found->second : std::numeric_limits<double>::quiet_NaN();
}
} // namespace

class HostParameters : public testing::TestWithParam<Format> {};

TEST_P (HostParameters, NotANumberOrInfinityFromTheHostNeverReachesTheSoundOrTheState)
{
    // An LV2 host sends NaN as NaN in its own units (JUCE's LV2 host spreads
    // the normalised value over the range), and the plug-in's LV2 wrapper
    // hands it on as the VST3 wrapper does.
    constexpr int blockSize = 512;
    const auto notANumber = std::numeric_limits<float>::quiet_NaN();
    const auto infinity = std::numeric_limits<float>::infinity();

    for (int index = 0; index < 14; ++index)
    {
        auto plugin = loadBuiltPlugin (GetParam(), 48000.0, blockSize);
        ASSERT_NE (plugin, nullptr);
        auto* parameter = ownParameters (*plugin)[index];
        const auto id = parameter->getName (64);

        processNoise (*plugin, 4, blockSize, 1);
        const auto savedBefore = savedValueOf (*plugin, id);

        for (const auto value : { notANumber, infinity, -infinity })
        {
            // A damaged automation lane: the value arrives while blocks are
            // processed, then the host prepares again (a new buffer size, a
            // bounce), then plays on.
            parameter->setValue (value);
            processNoise (*plugin, 2, blockSize, 7);
            plugin->releaseResources();
            plugin->prepareToPlay (48000.0, blockSize);

            const auto out = processNoise (*plugin, 40, blockSize, 11);
            ASSERT_TRUE (signals::allFinite (out[0]) && signals::allFinite (out[1])) << id << " set to " << value;
            EXPECT_GT (signals::energy (out[0], 20 * blockSize), 0.0) << id << " set to " << value << ": the sound goes on";

            const auto document = savedDocument (*plugin);
            ASSERT_NE (document, nullptr) << id;
            for (auto* child : document->getChildIterator())
                EXPECT_TRUE (std::isfinite (child->getDoubleAttribute ("value", notANumber)))
                    << id << " set to " << value << " saves " << child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());

            if (std::isnan (value))
            {
                EXPECT_EQ (savedValueOf (*plugin, id), savedBefore) << id << ": NaN keeps the last number";
            }
        }
    }
}

MARLUNE_FOR_EACH_FORMAT (HostParameters);

// Through VST3 only: LV2 has no call through which a host asks a plug-in for
// a value's text or the value of a typed text. An LV2 host shows and reads
// the value in the parameter's own units itself.
class HostTexts : public testing::TestWithParam<const char*> {};

TEST_P (HostTexts, TypedBackGiveTheValueTheyShow)
{
    // GTK-based hosts set the C library's locale for the whole process; in
    // de_DE it writes decimals with a comma. The texts must not follow it,
    // and a text typed back, with a point or with a comma, must give the
    // value it shows.
    const ScopedLocale locale (GetParam());
    ASSERT_TRUE (locale.ok) << "the locale " << GetParam() << " is not installed (test.sh generates it)";

    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);

    const std::vector<float> values { 0.0f, 0.001f, 0.013f, 0.1f, 0.2f, 0.25f, 0.3f, 0.333f, 0.4f, 0.4999f, 0.5f, 0.5001f,
                                      0.55f, 0.61f, 0.7f, 0.75f, 0.8f, 0.9f, 0.95f, 0.97f, 0.99f, 0.999f, 1.0f };

    for (auto* parameter : ownParameters (*plugin))
    {
        const auto id = parameter->getName (64);

        for (const auto value : values)
        {
            const auto text = parameter->getText (value, 64);
            EXPECT_FALSE (text.containsChar (',')) << id << " at " << value << " shows \"" << text << "\"";

            const auto again = parameter->getText (parameter->getValueForText (text), 64);
            EXPECT_EQ (again, text) << id << " at " << value << ": \"" << text << "\" typed back shows \"" << again << "\"";

            if (text.containsChar ('.'))
            {
                const auto withComma = text.replaceCharacter ('.', ',');
                const auto typed = parameter->getText (parameter->getValueForText (withComma), 64);
                EXPECT_EQ (typed, text) << id << ": \"" << withComma << "\" typed shows \"" << typed << "\"";
            }
        }
    }
}

TEST (HostNonFiniteTexts, AreTheTextOfTheValueTheParameterHolds)
{
    // A host that asks for the text of the value it sent, NaN, gets the
    // text of what the parameter still holds. (An infinity never gets that
    // far: the VST3 path limits it to the end of the range.)
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);

    for (auto* parameter : ownParameters (*plugin))
    {
        const auto id = parameter->getName (64);
        parameter->setValueNotifyingHost (0.3f);
        playSilence (*plugin);
        const auto held = parameter->getText (0.3f, 64);

        for (const auto value : { std::numeric_limits<float>::quiet_NaN() })
        {
            parameter->setValueNotifyingHost (value);
            playSilence (*plugin);
            EXPECT_EQ (parameter->getText (value, 64), held) << id << " at " << value;
            EXPECT_EQ (parameter->getCurrentValueAsText(), held) << id << " at " << value;
            EXPECT_FALSE (parameter->getText (value, 64).containsIgnoreCase ("nan")) << id;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Locales, HostTexts, testing::Values ("C", "de_DE.UTF-8"),
    [] (const auto& p) { return p.index == 0 ? std::string ("C") : std::string ("de_DE"); });
