// The parameters as LV2 input control ports, through a plain lilv host (not
// JUCE's LV2 hosting, whose host and plug-in sides could agree on something
// no other host does): a port the host sets is applied at the next run and
// sounds as the VST3 plug-in does at the same value; a restored state holds
// until the host changes a port, so that a project saved when the parameters
// were no ports loads with all its values.

#include "support/BuiltLv2Plugin.h"
#include "support/Signals.h"

#include <cmath>
#include <limits>

namespace
{
using builtLv2::pluginUri;
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

using factoryLibrary::Values;
using marlune::lilvhost::Plugin;

using builtLv2::parameterIds;
using builtLv2::portValues;

Values savedValues (Plugin& plugin) { return builtLv2::savedState (plugin).values; }

void runSilence (Plugin& plugin, int blocks = 1)
{
    juce::AudioBuffer<float> in (2, blockSize), out (2, blockSize);
    in.clear();
    for (int i = 0; i < blocks; ++i)
        plugin.run (in.getArrayOfReadPointers(), out.getArrayOfWritePointers(), blockSize);
}

std::unique_ptr<Plugin> instantiate() { return builtLv2::instantiate (sampleRate, blockSize); }

const factoryLibrary::Entry& libraryEntry (const juce::String& name)
{
    const auto& library = factoryLibrary::get();
    const auto entry = std::find_if (library.entries.begin(), library.entries.end(), [&name] (const auto& e) { return e.name == name; });
    if (entry == library.entries.end())
        throw std::runtime_error ("no factory preset " + name.toStdString() + ": " + library.toolOutput.toStdString());
    return *entry;
}

/** A session as the previous LV2 build left it: the state property, and no
    value for any parameter port (the parameters were no ports then). */
std::string oldProjectTurtle (const juce::MemoryBlock& state) { return builtLv2::stateWithoutPortsTurtle (state); }
} // namespace

TEST (Lv2ControlPorts, AFreshInstanceHoldsThePortsDefaultsAndAppliesAPortTheHostChanges)
{
    auto plugin = instantiate();
    ASSERT_TRUE (plugin->isValid());

    // Ports at their defaults change nothing: what the plug-in holds is what the ports say.
    runSilence (*plugin, 2);
    const auto defaults = portValues (*plugin);
    ASSERT_EQ (defaults.size(), 14u);
    factoryLibrary::expectSameValues (savedValues (*plugin), defaults, "fresh instance");

    // A port changed between two runs is applied at the next run, the others stay.
    ASSERT_TRUE (plugin->setControl ("mix", 0.75f));
    ASSERT_TRUE (plugin->setControl ("highCut", 2500.0f));
    runSilence (*plugin);
    auto expected = defaults;
    expected["mix"] = 0.75;
    expected["highCut"] = 2500.0;
    factoryLibrary::expectSameValues (savedValues (*plugin), expected, "after two ports changed");

    // A port set back to the value it held before is a change too.
    ASSERT_TRUE (plugin->setControl ("mix", static_cast<float> (defaults.at ("mix"))));
    runSilence (*plugin);
    expected["mix"] = defaults.at ("mix");
    factoryLibrary::expectSameValues (savedValues (*plugin), expected, "after mix went back");

    // The plug-in writes no patch:Set of its own (its values are the
    // ports'), nor state:StateChanged for a change the host made.
    EXPECT_TRUE (plugin->reportedValues().empty());
    EXPECT_EQ (plugin->stateChangedMessages(), 0);
}

TEST (Lv2ControlPorts, PortValuesAHostSetsBeforeTheFirstRunAndValuesOutOfRange)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        const char* id;
        float portValue;
        double held; // what the plug-in holds after the first run
    } cases[] {
        { "mix", 0.9f, 0.9 },                  // a value in range
        { "predelayMs", 250.0f, 250.0 },       // the range's end
        { "mix", 5.0f, 1.0 },                  // beyond the range: its end
        { "highCut", -3.0f, 20.0 },            // below: the start
        { "decay", nan, 0.5 },                 // not a number: the default stays
        { "lowCut", inf, 20.0 },               // infinite: the default stays
    };

    for (const auto& c : cases)
    {
        juce::String error;
        Plugin plugin (builtLv2::world(), pluginUri, sampleRate, blockSize, { { c.id, c.portValue } }, error);
        ASSERT_TRUE (plugin.isValid()) << error;

        juce::AudioBuffer<float> in (2, blockSize), out (2, blockSize);
        in.clear();
        in.setSample (0, 0, 1.0f);
        in.setSample (1, 0, 1.0f);
        plugin.run (in.getArrayOfReadPointers(), out.getArrayOfWritePointers(), blockSize);

        EXPECT_NEAR (savedValues (plugin).at (c.id), c.held, 1e-4 * std::max (1.0, c.held)) << c.id << " = " << c.portValue;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (ch, i))) << c.id << " = " << c.portValue;
    }
}

TEST (Lv2ControlPorts, AProjectSavedWhenTheParametersWereNoPortsLoadsWithAllItsValues)
{
    const auto& entry = libraryEntry ("Lead Vocal Hall");
    auto plugin = instantiate();
    ASSERT_TRUE (plugin->isValid());
    runSilence (*plugin);
    const auto defaults = portValues (*plugin);

    // The host restores the old state; it has no values for the ports, which
    // stay at their defaults.
    juce::String error;
    ASSERT_TRUE (plugin->restoreStateFromTurtle (oldProjectTurtle (factoryLibrary::stateOf (entry.vexpreset)), error)) << error;
    runSilence (*plugin);
    EXPECT_EQ (plugin->stateChangedMessages(), 0) << "the host restored the state: for the host it is not changed";
    runSilence (*plugin, 2);

    factoryLibrary::expectSameValues (portValues (*plugin), defaults, "the host's ports");
    factoryLibrary::expectSameValues (savedValues (*plugin), entry.document.values, "what the plug-in holds and saves");
    EXPECT_EQ (plugin->stateChangedMessages(), 0) << "the host restored the state: for the host it is not changed";
    ASSERT_NE (entry.document.values.at ("predelayMs"), defaults.at ("predelayMs")) << "a preset that differs from the defaults";

    // A control the host moves afterwards is applied; the others keep the project's values.
    ASSERT_TRUE (plugin->setControl ("decay", 0.25f));
    runSilence (*plugin);
    auto expected = entry.document.values;
    expected["decay"] = 0.25;
    factoryLibrary::expectSameValues (savedValues (*plugin), expected, "after the host moved decay");

    // A property set the old way, with patch:Set, is still applied.
    plugin->queuePatchSet (pluginUri + ":mix", 0.6f);
    runSilence (*plugin);
    expected["mix"] = 0.6;
    factoryLibrary::expectSameValues (savedValues (*plugin), expected, "after a patch:Set of mix");
}

TEST (Lv2ControlPorts, APortSetAfterTheStateWasSavedIsNewerAndHolds)
{
    // A host that prepares a plug-in again saves the instance's state and
    // restores it into a new instance with its ports. A port it set just
    // before, which no run applied yet, is not in the state; it is newer.
    auto first = instantiate();
    ASSERT_TRUE (first->isValid());
    runSilence (*first);
    ASSERT_TRUE (first->setControl ("decay", 1.0f));
    const auto encoded = first->savedStringProperty (pluginUri + ":StateString");
    ASSERT_TRUE (encoded.has_value());
    juce::MemoryBlock state;
    ASSERT_TRUE (state.fromBase64Encoding (juce::String (*encoded)));

    juce::String error;
    Plugin second (builtLv2::world(), pluginUri, sampleRate, blockSize, { { "decay", 1.0f } }, error);
    ASSERT_TRUE (second.isValid()) << error;
    ASSERT_TRUE (second.restoreStateFromTurtle (oldProjectTurtle (state), error)) << error;
    runSilence (second);
    EXPECT_NEAR (savedValues (second).at ("decay"), 1.0, 1e-6);
}

namespace
{
/** The impulse response's first 4 s, and what a listener compares between
    two renders whose diffusion was drawn from different seeds (the product
    seeds it from the time, and no host interface can fix the seed). */
struct Response
{
    float dry = 0.0f;        // the output at the impulse
    int wetOnset = 0;        // the first sample after it that is not silent
    double earlyDb = 0.0;    // the energy of the first 300 ms of the wet part
    double highDb = 0.0;     // of the same, above 4 kHz
    double t30Seconds = 0.0; // negative when it does not decay by 35 dB
};

constexpr int responseSamples = 192000;

Response measure (const std::vector<float>& left)
{
    Response r;
    r.dry = left[0];
    const std::vector<float> wet (left.begin() + 1, left.end());
    r.wetOnset = signals::firstAbove (wet, 0.0f) + 1;
    const auto db = [] (double e) { return 10.0 * std::log10 (e + 1e-30); };
    r.earlyDb = db (signals::energy (wet, r.wetOnset, r.wetOnset + 14400));
    r.highDb = db (signals::energy (signals::bandPass (wet, sampleRate, 8000.0, 0.7), r.wetOnset, r.wetOnset + 14400));
    r.t30Seconds = signals::t30Seconds (wet, sampleRate);
    return r;
}

std::vector<float> leftImpulseResponse (const std::function<void (juce::AudioBuffer<float>&, juce::AudioBuffer<float>&)>& process)
{
    std::vector<float> left;
    juce::AudioBuffer<float> in (2, blockSize), out (2, blockSize);
    for (int start = 0; start < responseSamples; start += blockSize)
    {
        in.clear();
        if (start == 0)
            for (int c = 0; c < 2; ++c)
                in.setSample (c, 0, 1.0f);
        process (in, out);
        left.insert (left.end(), out.getReadPointer (0), out.getReadPointer (0) + blockSize);
    }
    return left;
}

Response throughLv2WithPort (const std::string& id, float value)
{
    auto plugin = builtLv2::instantiate (sampleRate, blockSize);
    runSilence (*plugin, 4); // at the defaults: the port is then a change, applied at a run
    if (! id.empty())
        EXPECT_TRUE (plugin->setControl (id, value));
    // A change while playing glides (the mix, the pre-delay) or fades (the
    // lengths): 0.5 s of silence lets it arrive before the impulse.
    runSilence (*plugin, 47);
    return measure (leftImpulseResponse ([&plugin] (auto& in, auto& out)
    {
        plugin->run (in.getArrayOfReadPointers(), out.getArrayOfWritePointers(), blockSize);
    }));
}

/** The VST3 plug-in set to a value in the LV2 port's units: a host sets
    normalised values, so the one that gives this value in the plug-in's
    saved state is found by bisection (every parameter rises with its
    normalised value). */
Response throughVst3WithValue (const std::string& id, double value)
{
    auto plugin = loadBuiltPlugin (Format::vst3, sampleRate, blockSize);
    EXPECT_NE (plugin, nullptr);
    if (plugin == nullptr)
        return {};
    auto* parameter = marlune::host::findParameter (*plugin, id);
    EXPECT_NE (parameter, nullptr) << id;
    if (parameter == nullptr)
        return {};
    float low = 0.0f, high = 1.0f;
    for (int step = 0; step < 30; ++step)
    {
        const auto middle = 0.5f * (low + high);
        parameter->setValueNotifyingHost (middle);
        (::savedValues (*plugin).at (juce::String (id)) < value ? low : high) = middle;
    }
    parameter->setValueNotifyingHost (high);
    EXPECT_NEAR (::savedValues (*plugin).at (juce::String (id)), value, 1e-3 * std::max (1.0, value))
        << id << ": the VST3 plug-in holds the same value";

    plugin->prepareToPlay (sampleRate, blockSize);
    juce::MidiBuffer midi;
    const auto response = measure (leftImpulseResponse ([&plugin, &midi] (auto& in, auto& out)
    {
        out.makeCopyOf (in, true);
        plugin->processBlock (out, midi);
    }));
    plugin->releaseResources();
    return response;
}
} // namespace

TEST (Lv2ControlPorts, APortSetByTheHostSoundsAsTheVst3PluginAtTheSameValue)
{
    struct Case
    {
        const char* id;
        float value;         // in the port's units
        const char* changes; // what it audibly changes against the defaults
    } cases[] {
        { "mix", 1.0f, "dry" },
        { "predelayMs", 120.0f, "onset" },
        { "highCut", 1500.0f, "high" },
        { "decay", 0.85f, "t30" },
    };

    const auto defaults = throughLv2WithPort ({}, 0.0f);

    for (const auto& c : cases)
    {
        const auto lv2 = throughLv2WithPort (c.id, c.value);
        const auto vst3 = throughVst3WithValue (c.id, c.value);
        const juce::String changes (c.changes);
        SCOPED_TRACE (c.id);

        // The setting is audible through LV2 ...
        if (changes == "dry")
            EXPECT_GT (std::abs (lv2.dry - defaults.dry), 0.1f);
        if (changes == "onset")
            EXPECT_GT (lv2.wetOnset - defaults.wetOnset, 0.09 * sampleRate);
        if (changes == "high")
            EXPECT_LT (lv2.highDb - lv2.earlyDb, defaults.highDb - defaults.earlyDb - 6.0);
        if (changes == "t30")
            EXPECT_TRUE (lv2.t30Seconds < 0.0 || lv2.t30Seconds > 1.5 * defaults.t30Seconds) << lv2.t30Seconds;

        // ... and sounds as through VST3 (the tolerances of the factory
        // presets' comparison, which two seeds of one format also meet).
        EXPECT_NEAR (lv2.dry, vst3.dry, 1e-6f);
        EXPECT_NEAR (lv2.wetOnset, vst3.wetOnset, 108);
        EXPECT_NEAR (lv2.earlyDb, vst3.earlyDb, 1.5);
        EXPECT_NEAR (lv2.highDb - lv2.earlyDb, vst3.highDb - vst3.earlyDb, 1.5);
        if (vst3.t30Seconds > 0.0)
            EXPECT_NEAR (lv2.t30Seconds / vst3.t30Seconds, 1.0, 0.08) << lv2.t30Seconds << " s against " << vst3.t30Seconds << " s";
        else
            EXPECT_LT (lv2.t30Seconds, 0.0);
    }
}
