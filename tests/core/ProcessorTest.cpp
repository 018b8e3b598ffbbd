#include "core/PluginProcessor.h"
#include "support/TestPresetRoot.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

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

struct LayoutRow
{
    const char* label;
    Set in, out;
    bool accepted;
};

class Layouts : public testing::TestWithParam<LayoutRow> {};

TEST_P (Layouts, OnlyMatchingMonoOrStereo)
{
    MarluneAudioProcessor processor { testPresetRoot() };
    const auto row = GetParam();
    EXPECT_EQ (processor.checkBusesLayoutSupported (layoutOf (row.in, row.out)), row.accepted) << row.label;
}

INSTANTIATE_TEST_SUITE_P (Table, Layouts, testing::Values (
    LayoutRow { "mono to mono", Set::mono(), Set::mono(), true },
    LayoutRow { "stereo to stereo", Set::stereo(), Set::stereo(), true },
    LayoutRow { "stereo to mono", Set::stereo(), Set::mono(), false },
    LayoutRow { "mono to stereo", Set::mono(), Set::stereo(), false },
    LayoutRow { "5.1 to 5.1", Set::create5point1(), Set::create5point1(), false },
    LayoutRow { "quadraphonic", Set::quadraphonic(), Set::quadraphonic(), false },
    LayoutRow { "disabled to stereo", Set::disabled(), Set::stereo(), false }));

TEST (Processor, StateCarriesEmptyPresetNameAndVersion)
{
    MarluneAudioProcessor processor { testPresetRoot() };
    const auto& state = processor.getValueTreeState().state;

    EXPECT_EQ (state.getType().toString(), "Parameters");
    EXPECT_TRUE (state.hasProperty ("presetName"));
    EXPECT_EQ (state.getProperty ("presetName").toString(), "");
    EXPECT_EQ (state.getProperty ("version").toString(), "1.1.9");
}

TEST (Processor, StereoFlagFollowsTheInputBus)
{
    MarluneAudioProcessor processor { testPresetRoot() };
    EXPECT_TRUE (processor.getMeterReadings().isStereoInput.load()) << "true until the first prepare";

    ASSERT_TRUE (processor.setBusesLayout (layoutOf (Set::mono(), Set::mono())));
    processor.prepareToPlay (48000.0, 256);
    EXPECT_FALSE (processor.getMeterReadings().isStereoInput.load());

    ASSERT_TRUE (processor.setBusesLayout (layoutOf (Set::stereo(), Set::stereo())));
    processor.prepareToPlay (48000.0, 256);
    EXPECT_TRUE (processor.getMeterReadings().isStereoInput.load());
}
