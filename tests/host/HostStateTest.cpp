// Saving and restoring through the host's state calls: JUCE's VST3 host
// keeps the component state in its own document, JUCE's LV2 host keeps an
// LV2 state in Turtle; in both, the plug-in's own blob is what travels.

#include "support/HostedPlugin.h"
#include "support/ScopedLocale.h"

#include <random>

namespace
{
// Normalised values in the order ownParameters gives them; callers compare these vectors element
// by element, so that order has to be the same in both instances.
std::vector<float> normalisedValues (juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    for (auto* parameter : ownParameters (plugin))
        values.push_back (parameter->getValue());
    return values;
}

/** Equal but for the last bits of a float: through LV2 a cut blob that is
    still a whole document puts its values on the host's ports as the
    plug-in holds them (0.82000005 where the host had typed 0.82). */
testing::AssertionResult sameButForTheLastBits (const std::vector<float>& actual, const std::vector<float>& expected)
{
    // The sizes are checked first so the loop below never indexes past the shorter vector.
    if (actual.size() != expected.size())
        return testing::AssertionFailure() << actual.size() << " values against " << expected.size();
    for (size_t i = 0; i < actual.size(); ++i)
        if (std::abs (actual[i] - expected[i]) > 1e-6f)
            return testing::AssertionFailure() << "parameter " << i << ": " << actual[i] << " against " << expected[i];
    return testing::AssertionSuccess();
}

// One setting written per format: the text a host's user types, and the text the parameter must
// show afterwards. Only the column for the parameterised format is read, so the two columns need
// not describe the same value.
struct Typed
{
    const char* id;
    const char* vst3Text; // as typed into a VST3 host, which the plug-in reads
    const char* lv2Text;  // as typed into an LV2 host: the value in its own units
    const char* vst3Shown;
    const char* lv2Shown;
};

class HostState : public testing::TestWithParam<Format>
{
protected:
    Format format = GetParam();
    bool isLv2 = format == Format::lv2;

    void setByText (juce::AudioPluginInstance& plugin, const Typed& typed) const
    {
        auto* parameter = marlune::host::findParameter (plugin, typed.id);
        ASSERT_NE (parameter, nullptr) << typed.id;
        // getValueForText turns the typed text into a normalised value, which is then set the way
        // a host sets it.
        parameter->setValueNotifyingHost (parameter->getValueForText (isLv2 ? typed.lv2Text : typed.vst3Text));
    }

    void expectShown (juce::AudioPluginInstance& plugin, const Typed& typed) const
    {
        auto* parameter = marlune::host::findParameter (plugin, typed.id);
        ASSERT_NE (parameter, nullptr) << typed.id;
        // The shown text must match exactly, units and decimals included.
        EXPECT_EQ (parameter->getCurrentValueAsText(), isLv2 ? typed.lv2Shown : typed.vst3Shown) << typed.id;
    }
};

const Typed decayTen { "decay", "10", "0.8", "10.0 sec", "0.8" };
const Typed predelay120 { "predelayMs", "120", "120", "120", "120" };
const Typed mix75 { "mix", "75", "0.75", "75.0", "0.75" };
const Typed highCut6000 { "highCut", "6000", "6000", "6000", "6000" };
// Through a VST3 host size is typed as 42, while its LV2 port takes 0.6.
const Typed size42 { "size", "42", "0.6", "42", "0.6" };
} // namespace

TEST_P (HostState, RoundTripIntoAFreshInstance)
{
    auto plugin = loadBuiltPlugin (format);
    ASSERT_NE (plugin, nullptr);

    for (const auto& typed : { decayTen, predelay120, mix75, highCut6000, size42 })
        setByText (*plugin, typed);
    playSilence (*plugin);

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    const auto expected = normalisedValues (*plugin);
    const auto expectedSaved = savedValues (*plugin);
    // One saved value for each of the 14 parameters.
    ASSERT_EQ (expectedSaved.size(), 14u);

    auto fresh = loadBuiltPlugin (format);
    ASSERT_NE (fresh, nullptr);
    // The defaults must differ from the typed values; otherwise a restore that did nothing would
    // still pass.
    EXPECT_NE (normalisedValues (*fresh), expected);

    fresh->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    playSilence (*fresh); // an LV2 host learns the restored values from the plug-in's next run()

    const auto restored = normalisedValues (*fresh);
    ASSERT_EQ (restored.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (restored[i], expected[i], 1e-6f) << ownParameters (*fresh)[static_cast<int> (i)]->getName (64);

    // The values in the plug-in's own state must come back exactly, not just close.
    EXPECT_EQ (savedValues (*fresh), expectedSaved);
    expectShown (*fresh, predelay120);
    expectShown (*fresh, mix75);
    expectShown (*fresh, decayTen);
}

TEST_P (HostState, SavedComponentStateIsTheDocumentedBlob)
{
    auto plugin = loadBuiltPlugin (format);
    ASSERT_NE (plugin, nullptr);

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    // componentStateOf takes the plug-in's own blob out of the host's document, which differs
    // between VST3 and LV2.
    const auto component = marlune::host::componentStateOf (*plugin, saved);

    // getXmlFromBinary returns null when the blob is not JUCE's binary XML form, and the ASSERT
    // below stops the test in that case.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (component.getData(), static_cast<int> (component.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Parameters");
    EXPECT_EQ (xml->getStringAttribute ("version"), "1.1.9");
    EXPECT_TRUE (xml->hasAttribute ("presetName"));
    // One child element for each parameter.
    EXPECT_EQ (xml->getNumChildElements(), 14);
}

TEST_P (HostState, GarbageThroughTheHostsStateChangesNothing)
{
    auto plugin = loadBuiltPlugin (format);
    ASSERT_NE (plugin, nullptr);
    // The shown texts are empty because this call only sets the parameter.
    setByText (*plugin, { "decay", "12", "0.82", "", "" });
    setByText (*plugin, { "lowCut", "300", "300", "", "" });
    playSilence (*plugin);
    const auto before = normalisedValues (*plugin);
    const auto savedBefore = savedValues (*plugin);

    juce::MemoryBlock valid;
    plugin->getStateInformation (valid);
    const auto validComponent = marlune::host::componentStateOf (*plugin, valid);
    // Case 2 below copies the first 8 bytes of the valid blob, so the blob must be longer than
    // that.
    ASSERT_GT (validComponent.getSize(), 8u);

    // A fixed seed makes the 300 garbage states the same on every run.
    std::mt19937 random (99);
    std::uniform_int_distribution<int> byte (0, 255);

    for (int i = 0; i < 300; ++i)
    {
        juce::MemoryBlock component;

        // The three kinds take turns, 100 of each.
        switch (i % 3)
        {
            case 0: // noise
                // Between 0 and 399 bytes, so an empty blob is included.
                component.setSize (static_cast<size_t> (random() % 400));
                for (size_t j = 0; j < component.getSize(); ++j)
                    component[j] = static_cast<char> (byte (random));
                break;

            case 1: // a valid blob cut short
                // The modulo gives a length from 0 up to one byte short of the whole, so the blob
                // is always cut.
                component = juce::MemoryBlock (validComponent.getData(), random() % validComponent.getSize());
                break;

            default: // a valid header over noise
                // Between 8 and 207 bytes, the first 8 of them overwritten just below.
                component.setSize (8 + static_cast<size_t> (random() % 200));
                for (size_t j = 0; j < component.getSize(); ++j)
                    component[j] = static_cast<char> (byte (random));
                // With a valid start, the plug-in's parser gets past the header and meets noise
                // after it.
                std::memcpy (component.getData(), validComponent.getData(), 8);
                break;
        }

        // The garbage is wrapped in the host's own document, so it reaches the plug-in as its
        // component state.
        const auto blob = marlune::host::hostStateWithComponent (*plugin, component);
        plugin->setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        playSilence (*plugin);
        // After each garbage state the values must be unchanged apart from the last bits; the
        // failure names i so the case can be found.
        ASSERT_TRUE (sameButForTheLastBits (normalisedValues (*plugin), before)) << "garbage state " << i;
    }

    // The host's own document damaged: JUCE's hosts read neither and hand
    // the plug-in nothing.
    for (const auto* damaged : { "not a document", "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n<x> state:state [" })
        plugin->setStateInformation (damaged, static_cast<int> (std::strlen (damaged)));

    // An empty state with a null pointer.
    plugin->setStateInformation (nullptr, 0);
    playSilence (*plugin);
    EXPECT_TRUE (sameButForTheLastBits (normalisedValues (*plugin), before));
    // The plug-in's saved values must not move at all.
    EXPECT_EQ (savedValues (*plugin), savedBefore);
}

TEST_P (HostState, APresetsNameAndValuesSurviveTheHostsProject)
{
    auto plugin = loadBuiltPlugin (format);
    ASSERT_NE (plugin, nullptr);

    // A preset file as the plug-in writes it, loaded as the plug-in's state.
    const auto preset = juce::parseXML (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<Parameters presetName=\"Night Sky\" version=\"1.1.9\">\r\n"
        "  <PARAM id=\"decay\" value=\"0.93\"/>\r\n  <PARAM id=\"mix\" value=\"0.6\"/>\r\n"
        "  <PARAM id=\"predelayMs\" value=\"200.0\"/>\r\n  <PARAM id=\"size\" value=\"1.0\"/>\r\n"
        "  <PARAM id=\"tilt\" value=\"0.38\"/>\r\n</Parameters>\r\n");
    ASSERT_NE (preset, nullptr);
    juce::MemoryBlock presetBlob;
    // copyXmlToBinary wraps the preset in the same binary XML form that getXmlFromBinary reads
    // back.
    juce::AudioProcessor::copyXmlToBinary (*preset, presetBlob);
    const auto loaded = marlune::host::hostStateWithComponent (*plugin, presetBlob);
    plugin->setStateInformation (loaded.getData(), static_cast<int> (loaded.getSize()));
    playSilence (*plugin);

    // A pre-delay of 200 ms shows as 200 in both formats.
    expectShown (*plugin, { "predelayMs", "", "", "200", "200" });

    juce::MemoryBlock project;
    plugin->getStateInformation (project);

    auto fresh = loadBuiltPlugin (format);
    ASSERT_NE (fresh, nullptr);
    fresh->setStateInformation (project.getData(), static_cast<int> (project.getSize()));
    playSilence (*fresh);

    // The two instances must agree exactly, because the second one only read the first one's
    // project.
    EXPECT_EQ (normalisedValues (*fresh), normalisedValues (*plugin));
    // A decay of 0.93 shows as 29.3 sec through VST3 and as 0.93 through LV2.
    expectShown (*fresh, { "decay", "", "", "29.3 sec", "0.93" });
    expectShown (*fresh, { "mix", "", "", "60.0", "0.6" });

    juce::MemoryBlock resaved;
    fresh->getStateInformation (resaved);
    const auto component = marlune::host::componentStateOf (*fresh, resaved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (component.getData(), static_cast<int> (component.getSize()));
    ASSERT_NE (xml, nullptr);
    // The preset name survives loading, the host's project and a second save.
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "Night Sky");
}

TEST_P (HostState, AHostsGermanLocaleChangesNothingOfTheState)
{
    // A host, or another plug-in in the process, sets the C++ global locale;
    // the saved numbers must not follow it, and must read back.
    auto plugin = loadBuiltPlugin (format);
    ASSERT_NE (plugin, nullptr);
    for (const auto& typed : { decayTen, predelay120, mix75, highCut6000, size42 })
        setByText (*plugin, typed);
    playSilence (*plugin);
    const auto expected = normalisedValues (*plugin);

    juce::MemoryBlock saved;
    {
        // The save and the checks inside this block run under the German locale.
        const ScopedLocale locale ("de_DE.UTF-8");
        ASSERT_TRUE (locale.ok) << "de_DE.UTF-8 is not installed (test.sh generates it)";
        plugin->getStateInformation (saved);

        const auto component = marlune::host::componentStateOf (*plugin, saved);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (component.getData(), static_cast<int> (component.getSize()));
        ASSERT_NE (xml, nullptr);
        for (auto* child : xml->getChildIterator())
            EXPECT_FALSE (child->getStringAttribute ("value").containsChar (',')) << child->toString();
    }

    auto fresh = loadBuiltPlugin (format);
    ASSERT_NE (fresh, nullptr);
    // The fresh instance reads the state after the block, outside the German locale.
    fresh->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    playSilence (*fresh);

    const auto restored = normalisedValues (*fresh);
    ASSERT_EQ (restored.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (restored[i], expected[i], 1e-6f) << ownParameters (*fresh)[static_cast<int> (i)]->getName (64);
    // Both values have decimals or thousands in the plug-in's units, so a misread separator would
    // show in their text.
    expectShown (*fresh, highCut6000);
    expectShown (*fresh, mix75);
}

MARLUNE_FOR_EACH_FORMAT (HostState);
