/*
 * Checks the processor's fixed identity (name, MIDI flags, tail length, a single program), which
 * bus layouts it accepts, the properties its parameter state starts with, and that its
 * stereo-input meter flag follows the input bus at each prepare. Each test builds its own
 * processor from the test preset root, so no state passes between tests. The layout test is
 * table-driven: each row names an input kind and an output kind, setOf turns them into channel
 * sets, and layoutOf wraps those into a one-input, one-output layout for
 * checkBusesLayoutSupported.
 */
#include "core/PluginProcessor.h"
#include "support/TestPresetRoot.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

// Builds a layout with exactly one input bus and one output bus, matching the single bus on each
// side that Identity asserts.
juce::AudioProcessor::BusesLayout layoutOf (const Set& in, const Set& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}
} // namespace

TEST (Processor, Identity)
{
    MarluneAudioProcessor processor { testPresetRoot() };

    EXPECT_EQ (processor.getName(), "Marlune Hall");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 40.0);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");

    // Both calls are expected to be ignored: with one program, the current index stays 0 and its
    // name stays "Default".
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "Renamed");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");

    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getDefaultLayout(), Set::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getDefaultLayout(), Set::stereo());
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabledByDefault());
}

// Layouts by kind, not as AudioChannelSet values: the rows of a table live
// until the process ends, and JUCE objects held there would read as leaks.
enum class Kind { disabled, mono, stereo, quadraphonic, surround };

// Makes the channel set only when a row is used, so no AudioChannelSet lives in the static table.
// Disabled breaks out of the switch and falls to the final return, as would any value outside the
// enum.
Set setOf (Kind kind)
{
    switch (kind)
    {
        case Kind::mono:         return Set::mono();
        case Kind::stereo:       return Set::stereo();
        case Kind::quadraphonic: return Set::quadraphonic();
        case Kind::surround:     return Set::create5point1();
        case Kind::disabled:     break;
    }
    return Set::disabled();
}

// label only names the row in failure messages; accepted is the answer expected from
// checkBusesLayoutSupported.
struct LayoutRow
{
    const char* label;
    Kind in, out;
    bool accepted;
};

class Layouts : public testing::TestWithParam<LayoutRow> {};

TEST_P (Layouts, OnlyMatchingMonoOrStereo)
{
    MarluneAudioProcessor processor { testPresetRoot() };
    const auto row = GetParam();
    EXPECT_EQ (processor.checkBusesLayoutSupported (layoutOf (setOf (row.in), setOf (row.out))), row.accepted) << row.label;
}

// Only the two rows with the same mono or stereo set on both sides expect acceptance; mismatched
// widths, wider layouts and a disabled input are all refused.
INSTANTIATE_TEST_SUITE_P (Table, Layouts, testing::Values (
    LayoutRow { "mono to mono", Kind::mono, Kind::mono, true },
    LayoutRow { "stereo to stereo", Kind::stereo, Kind::stereo, true },
    LayoutRow { "stereo to mono", Kind::stereo, Kind::mono, false },
    LayoutRow { "mono to stereo", Kind::mono, Kind::stereo, false },
    LayoutRow { "5.1 to 5.1", Kind::surround, Kind::surround, false },
    LayoutRow { "quadraphonic", Kind::quadraphonic, Kind::quadraphonic, false },
    LayoutRow { "disabled to stereo", Kind::disabled, Kind::stereo, false }));

TEST (Processor, StateCarriesEmptyPresetNameAndVersion)
{
    MarluneAudioProcessor processor { testPresetRoot() };
    // A reference to the live tree, read straight after construction, so these are the properties
    // a processor has before any state is loaded.
    const auto& state = processor.getValueTreeState().state;

    EXPECT_EQ (state.getType().toString(), "Parameters");
    EXPECT_TRUE (state.hasProperty ("presetName"));
    EXPECT_EQ (state.getProperty ("presetName").toString(), "");
    EXPECT_EQ (state.getProperty ("version").toString(), "1.1.9");
}

TEST (Processor, StereoFlagFollowsTheInputBus)
{
    MarluneAudioProcessor processor { testPresetRoot() };
    // The flag is set by prepareToPlay from the current input bus, so each setBusesLayout below is
    // followed by a prepare before the flag is read.
    EXPECT_TRUE (processor.getMeterReadings().isStereoInput.load()) << "true until the first prepare";

    // ASSERT, so that a refused layout stops the test instead of reading a flag left over from the
    // previous layout.
    ASSERT_TRUE (processor.setBusesLayout (layoutOf (Set::mono(), Set::mono())));
    processor.prepareToPlay (48000.0, 256);
    EXPECT_FALSE (processor.getMeterReadings().isStereoInput.load());

    ASSERT_TRUE (processor.setBusesLayout (layoutOf (Set::stereo(), Set::stereo())));
    processor.prepareToPlay (48000.0, 256);
    EXPECT_TRUE (processor.getMeterReadings().isStereoInput.load());
}
