// Parameter values and texts as hosts really send and ask for them, through
// the VST3 interface and, where LV2 has the same notion, the LV2 interface.

#include "support/HostedPlugin.h"
#include "support/PrivateDisplay.h"
#include "support/ScopedLocale.h"
#include "support/Signals.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

/** The value of every parameter as the host holds it (what its controls and
    automation show), without the bypass. */
std::vector<float> hostValues (juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    for (auto* parameter : ownParameters (plugin))
        values.push_back (parameter->getValue());
    return values;
}

/** Runs the host's message loop in short steps until the host's values are
    all numbers and have not moved for a good while, or for two seconds at
    most: whatever the plug-in posted for the host has then arrived. When
    asked, a block is played at each step, as a host plays on meanwhile. */
void settle (juce::AudioPluginInstance& plugin, bool playBlocks = false)
{
    const auto settled = [] (const std::vector<float>& now, const std::vector<float>& before)
    {
        return std::all_of (now.begin(), now.end(), [] (float v) { return std::isfinite (v); })
            && std::memcmp (now.data(), before.data(), now.size() * sizeof (float)) == 0;
    };

    auto last = hostValues (plugin);
    int quietSteps = 0;
    for (int step = 0; step < 200 && quietSteps < 30; ++step)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        if (playBlocks)
            playSilence (plugin);
        auto now = hostValues (plugin);
        quietSteps = settled (now, last) ? quietSteps + 1 : 0;
        last = std::move (now);
    }
}

/** A host's transport while it plays back. Through VST3, the plug-in's
    controller then leaves the processor's values to the process calls. */
class PlayingTransport final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo position;
        position.setIsPlaying (true);
        position.setTimeInSamples (0);
        position.setBpm (120.0);
        return position;
    }
};

const auto notANumber = std::numeric_limits<float>::quiet_NaN();
const auto infinity = std::numeric_limits<float>::infinity();

void setAll (juce::AudioPluginInstance& plugin, float value)
{
    for (auto* parameter : ownParameters (plugin))
        parameter->setValue (value);
}
} // namespace

class HostParameters : public testing::TestWithParam<Format> {};

TEST_P (HostParameters, NotANumberOrInfinityFromTheHostNeverReachesTheSoundOrTheState)
{
    // An LV2 host sends NaN as NaN in its own units (JUCE's LV2 host spreads
    // the normalised value over the range), and the plug-in's LV2 wrapper
    // hands it on as the VST3 wrapper does.
    constexpr int blockSize = 512;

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

            // JUCE's LV2 host limits a normalised value to 0..1 before it
            // spreads it over the range: an infinity reaches the LV2 plug-in
            // as the end of the range, a number, which it takes. (The tests
            // of the control ports send infinities to the ports themselves.)
            if (GetParam() == Format::vst3 || std::isnan (value))
            {
                EXPECT_EQ (savedValueOf (*plugin, id), savedBefore) << id << " set to " << value << ": the last number is kept";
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
    // A host that asks for the text of the value it sent, NaN or an
    // infinity, gets the text of what the parameter still holds.
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);

    for (auto* parameter : ownParameters (*plugin))
    {
        const auto id = parameter->getName (64);
        parameter->setValueNotifyingHost (0.3f);
        playSilence (*plugin);
        const auto held = parameter->getText (0.3f, 64);

        for (const auto value : { notANumber, infinity, -infinity })
        {
            parameter->setValueNotifyingHost (value);
            playSilence (*plugin);
            EXPECT_EQ (parameter->getText (value, 64), held) << id << " at " << value;
            EXPECT_EQ (parameter->getCurrentValueAsText(), held) << id << " at " << value;
            EXPECT_FALSE (parameter->getText (value, 64).containsIgnoreCase ("nan")) << id;
            EXPECT_FALSE (parameter->getText (value, 64).containsIgnoreCase ("inf")) << id;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Locales, HostTexts, testing::Values ("C", "de_DE.UTF-8"),
    [] (const auto& p) { return p.index == 0 ? std::string ("C") : std::string ("de_DE"); });

// What a host reads back after it sent a value that is no number (a damaged
// automation lane, a modulation source gone wrong): the value the plug-in
// holds, or the one the host sent after it, never the one it sent. Through
// VST3, the host's controls and automation read the parameters' values from
// the plug-in's controller when the plug-in asks them to.
struct ReadBackCase
{
    const char* name;
    float value;       // what the host sends after 0.3
    bool thenSeven;    // and then 0.7, before its message loop has run
    int blocksBetween; // blocks played between the two
    bool playing;      // the host's transport plays
};

void PrintTo (const ReadBackCase& c, std::ostream* os)
{
    *os << c.name;
}

class HostReadBack : public testing::TestWithParam<ReadBackCase> {};

TEST_P (HostReadBack, IsTheValueThePluginHoldsOrTheHostsLaterOne)
{
    const auto& c = GetParam();
    constexpr int blockSize = 512;
    PlayingTransport transport;

    // Loading does not prepare an instance; a host prepares it before it
    // plays, and only then do process calls reach the plug-in.
    auto plugin = loadBuiltPlugin (48000.0, blockSize);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, blockSize);
    if (c.playing)
        plugin->setPlayHead (&transport);

    // What the plug-in keeps, as it saves it, for 0.7 and for 0.3.
    setAll (*plugin, 0.7f);
    playSilence (*plugin, 2);
    const auto keptForSeven = savedValues (*plugin);
    setAll (*plugin, 0.3f);
    playSilence (*plugin, 2);
    settle (*plugin);
    const auto keptForThree = savedValues (*plugin);
    ASSERT_EQ (ownParameters (*plugin).size(), 14);
    for (auto* parameter : ownParameters (*plugin))
    {
        const auto id = parameter->getName (64);
        ASSERT_EQ (keptForThree.count (id), 1u) << id;
        ASSERT_NE (keptForThree.at (id), keptForSeven.at (id)) << id << ": 0.3 and 0.7 must be told apart";
    }

    juce::MemoryBlock stateBefore;
    plugin->getStateInformation (stateBefore);

    setAll (*plugin, c.value);
    playSilence (*plugin, c.blocksBetween);
    if (c.thenSeven)
    {
        setAll (*plugin, 0.7f);
        if (c.playing)
        {
            // The transport plays for the plug-in: its controller leaves the
            // processor's values to the process calls, and none came yet.
            const auto saved = savedValues (*plugin);
            for (const auto& [id, value] : keptForThree)
                ASSERT_EQ (saved.at (id), value) << id << ": the plug-in did not see the transport play";
        }
    }
    playSilence (*plugin, 2);
    settle (*plugin, c.playing);
    playSilence (*plugin);

    const auto expected = c.thenSeven ? 0.7f : 0.3f;
    const auto& kept = c.thenSeven ? keptForSeven : keptForThree;
    const auto saved = savedValues (*plugin);
    for (auto* parameter : ownParameters (*plugin))
    {
        const auto id = parameter->getName (64);
        EXPECT_NEAR (parameter->getValue(), expected, 1e-6f) << id << ": what the host reads back";
        EXPECT_EQ (saved.at (id), kept.at (id)) << id << ": what the plug-in keeps";
    }

    if (c.thenSeven)
        return;

    // The sound is the one of an instance that never had the value: the
    // same state (its random seed too) restored into a second instance.
    auto reference = loadBuiltPlugin (48000.0, blockSize);
    ASSERT_NE (reference, nullptr);
    reference->prepareToPlay (48000.0, blockSize);
    reference->setStateInformation (stateBefore.getData(), static_cast<int> (stateBefore.getSize()));
    if (c.playing)
        reference->setPlayHead (&transport);
    settle (*reference);
    for (auto* instance : { plugin.get(), reference.get() })
    {
        instance->releaseResources();
        instance->prepareToPlay (48000.0, blockSize);
    }
    const auto out = processNoise (*plugin, 40, blockSize, 5);
    const auto expectedOut = processNoise (*reference, 40, blockSize, 5);
    for (size_t channel = 0; channel < 2; ++channel)
    {
        ASSERT_GT (signals::peak (expectedOut[channel]), 0.01f);
        float largestDifference = 0.0f;
        for (size_t i = 0; i < out[channel].size(); ++i)
            largestDifference = std::max (largestDifference, std::abs (out[channel][i] - expectedOut[channel][i]));
        EXPECT_LE (largestDifference, 1e-6f) << "channel " << channel << ": the sound changed";
    }
}

namespace
{
const ReadBackCase readBackCases[] {
    { "NaN", notANumber, false, 0, false },
    { "PlusInfinity", infinity, false, 0, false },
    { "MinusInfinity", -infinity, false, 0, false },
    { "NaNWhilePlaying", notANumber, false, 0, true },
    { "PlusInfinityWhilePlaying", infinity, false, 0, true },
    { "MinusInfinityWhilePlaying", -infinity, false, 0, true },
    { "NaNThenAtOnceSeven", notANumber, true, 0, false },
    { "PlusInfinityThenAtOnceSeven", infinity, true, 0, false },
    { "MinusInfinityThenAtOnceSeven", -infinity, true, 0, false },
    { "NaNBlocksThenSeven", notANumber, true, 3, false },
    { "PlusInfinityBlocksThenSeven", infinity, true, 3, false },
    { "MinusInfinityBlocksThenSeven", -infinity, true, 3, false },
    { "NaNBlocksThenSevenWhilePlaying", notANumber, true, 3, true },
    { "PlusInfinityBlocksThenSevenWhilePlaying", infinity, true, 3, true },
    { "MinusInfinityBlocksThenSevenWhilePlaying", -infinity, true, 3, true },
};
} // namespace

INSTANTIATE_TEST_SUITE_P (Vst3, HostReadBack, testing::ValuesIn (readBackCases),
    [] (const testing::TestParamInfo<ReadBackCase>& row) { return std::string (row.param.name); });

// Through LV2 a plug-in cannot write its own input ports, which are the
// host's; its UI can, while it is open, as the host's own controls do. It
// writes the kept value over NaN. (JUCE's LV2 host sends an infinity as the
// end of the range; infinities in the ports themselves are tested with the
// UI's other port writes.)
TEST (HostReadBackLv2, WithTheEditorOpenIsTheValueThePluginHoldsOrTheHostsLaterOne)
{
    ASSERT_TRUE (useDisplayOfOurOwn());
    constexpr int blockSize = 512;

    // Whether the host sends 0.7 after NaN, while the UI's write of the kept
    // value waits for the host's next cycle.
    for (const bool thenSeven : { false, true })
    {
        SCOPED_TRACE (thenSeven ? "NaN, then 0.7" : "NaN");
        auto plugin = loadBuiltPlugin (Format::lv2, 48000.0, blockSize);
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (48000.0, blockSize);
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        // What the host reads and the plug-in keeps for 0.7 and for 0.3. The
        // UI writes the value a parameter rounds to (to its step) to the
        // host's port, which the host then reads.
        setAll (*plugin, 0.7f);
        settle (*plugin, true);
        const auto readForSeven = hostValues (*plugin);
        const auto keptForSeven = savedValues (*plugin);
        setAll (*plugin, 0.3f);
        settle (*plugin, true);
        const auto readForThree = hostValues (*plugin);
        const auto keptForThree = savedValues (*plugin);
        for (auto* parameter : ownParameters (*plugin))
        {
            const auto id = parameter->getName (64);
            ASSERT_NEAR (parameter->getValue(), 0.3f, 0.01f) << id << ": 0.3 to within a step";
            ASSERT_NE (keptForThree.at (id), keptForSeven.at (id)) << id << ": 0.3 and 0.7 must be told apart";
        }

        setAll (*plugin, notANumber);
        playSilence (*plugin, 3);
        if (thenSeven)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
            setAll (*plugin, 0.7f);
        }
        settle (*plugin, true);

        const auto& read = thenSeven ? readForSeven : readForThree;
        const auto& kept = thenSeven ? keptForSeven : keptForThree;
        const auto saved = savedValues (*plugin);
        const auto own = ownParameters (*plugin);
        for (int index = 0; index < own.size(); ++index)
        {
            const auto id = own[index]->getName (64);
            EXPECT_NEAR (own[index]->getValue(), read[static_cast<size_t> (index)], 1e-6f) << id << ": what the host reads back";
            EXPECT_EQ (saved.at (id), kept.at (id)) << id << ": what the plug-in keeps";
        }

        editor.reset();
        settle (*plugin);
    }
}
