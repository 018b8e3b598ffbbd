#include "PluginProcessor.h"

#include "common/ApproximatelyEqual.h"
#include "common/ParameterDocument.h"
#include "gui/PluginEditor.h"
#include "parameters/ParameterState.h"

#include <optional>

namespace
{
const juce::Identifier presetNameProperty { "presetName" };
const juce::Identifier versionProperty { "version" };
constexpr auto versionText = "1.1.9";
constexpr double tailSeconds = 40.0;

/** A level in dB for the meters, never below the floor. The meters show
    tenths of a dB, so the cheapest logarithm the C library has serves:
    20 log10 x = 20 log10(2) log2 x. */
float meterDecibels (float gain, float floorDb) noexcept
{
    constexpr float decibelsPerOctave = 6.0205999f; // 20 log10 (2)
    return gain > 0.0f ? std::max (floorDb, decibelsPerOctave * std::log2 (gain)) : floorDb;
}
constexpr double meterFallSeconds = 0.25;

/** The engine's random seed travels with the project, never with a preset:
    it belongs to the instance, the parameters to whoever sets them. */
const juce::Identifier randomSeedProperty { "randomSeed" };
constexpr juce::int64 largestSeed = 0x7fffffff;

/** A stored seed: whole decimal digits, 0 to largestSeed; anything else is none. */
std::optional<juce::int64> seedIn (const juce::var& stored)
{
    const auto text = stored.toString();
    if (text.isEmpty() || text.length() > 10 || ! text.containsOnly ("0123456789"))
        return std::nullopt;

    const auto value = text.getLargeIntValue();
    return value <= largestSeed ? std::optional<juce::int64> (value) : std::nullopt;
}
} // namespace

MarluneAudioProcessor::MarluneAudioProcessor()
    : MarluneAudioProcessor (Service::PresetManager::defaultDirectory)
{
}

MarluneAudioProcessor::MarluneAudioProcessor (const juce::File& presetRoot)
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      engine (*this)
{
    getValueTreeState().state.setProperty (presetNameProperty, juce::String(), nullptr);
    presetManager = std::make_unique<Service::PresetManager> (getValueTreeState(), presetRoot);
    getValueTreeState().state.setProperty (versionProperty, versionText, nullptr);
}

MarluneAudioProcessor::~MarluneAudioProcessor() = default;

const juce::String MarluneAudioProcessor::getName() const { return JucePlugin_Name; }

void MarluneAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    engine.prepare ({ sampleRate,
                      static_cast<juce::uint32> (juce::jmax (1, samplesPerBlock)),
                      static_cast<juce::uint32> (getTotalNumInputChannels()) });

    // Every level meter starts at the floor: nothing has been played yet.
    const auto fallSteps = static_cast<int> (std::floor (meterFallSeconds * sampleRate));

    for (auto* meter : { &inputLevelLeft, &inputLevelRight, &wetLevelLeft, &wetLevelRight })
    {
        meter->reset (fallSteps);
        meter->setCurrentAndTargetValue (meterFloorDb);
    }

    const auto* input = getBus (true, 0);
    isStereoInput = getBusCount (true) > 0 && input != nullptr && input->getNumberOfChannels() == 2;

    publishMeters();
}

void MarluneAudioProcessor::releaseResources()
{
    engine.reset();
}

void MarluneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();

    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    engine.parameterHandler->updateParameters (numSamples);

    // A host block longer than the prepared maximum is processed, and
    // metered, in pieces of at most that size.
    const auto pieceSize = static_cast<int> (juce::jmax<size_t> (1, engine.maximumBlockSize));
    juce::dsp::AudioBlock<float> block (buffer);

    for (int start = 0; start < numSamples; start += pieceSize)
    {
        const auto length = juce::jmin (pieceSize, numSamples - start);
        auto piece = block.getSubBlock (static_cast<size_t> (start), static_cast<size_t> (length));
        engine.process (juce::dsp::ProcessContextReplacing<float> (piece));
        updateMeters (length);
    }

    publishMeters();
}

void MarluneAudioProcessor::updateMeters (int numSamples) noexcept
{
    const auto& ducker = engine.ducker;

    const auto follow = [this, numSamples] (LevelSmoother& meter, float rms)
    {
        meter.skip (numSamples);
        const auto level = meterDecibels (rms, meterFloorDb);

        // Instant rise, linear fall in dB over the prepared ramp.
        if (level >= meter.getCurrentValue())
            meter.setCurrentAndTargetValue (level);
        else if (! marlune::approximatelyEqual (level, meter.getTargetValue()))
            meter.setTargetValue (level);
    };

    follow (inputLevelLeft, ducker.inputRms[0]);
    follow (inputLevelRight, ducker.inputRms[1]);
    follow (wetLevelLeft, ducker.wetRms[0]);
    follow (wetLevelRight, ducker.wetRms[1]);

    duckingGainLeft = meterDecibels (ducker.meanGain[0], meterFloorDb);
    duckingGainRight = meterDecibels (ducker.meanGain[1], meterFloorDb);
}

void MarluneAudioProcessor::publishMeters() noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    meterReadings.inputLevelLeft.store (inputLevelLeft.getCurrentValue(), relaxed);
    meterReadings.inputLevelRight.store (inputLevelRight.getCurrentValue(), relaxed);
    meterReadings.wetLevelLeft.store (wetLevelLeft.getCurrentValue(), relaxed);
    meterReadings.wetLevelRight.store (wetLevelRight.getCurrentValue(), relaxed);
    meterReadings.duckingGainLeft.store (duckingGainLeft, relaxed);
    meterReadings.duckingGainRight.store (duckingGainRight, relaxed);
    meterReadings.isStereoInput.store (isStereoInput, relaxed);
}

double MarluneAudioProcessor::getTailLengthSeconds() const { return tailSeconds; }
bool MarluneAudioProcessor::acceptsMidi() const { return false; }
bool MarluneAudioProcessor::producesMidi() const { return false; }
bool MarluneAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* MarluneAudioProcessor::createEditor()
{
    return new MarluneAudioProcessorEditor (*this, getValueTreeState(), *presetManager);
}

bool MarluneAudioProcessor::hasEditor() const { return true; }

int MarluneAudioProcessor::getNumPrograms() { return 1; }
int MarluneAudioProcessor::getCurrentProgram() { return 0; }
void MarluneAudioProcessor::setCurrentProgram (int) {}

// Hosts' conformance checks reject an unnamed program, and the VST3 wrapper
// publishes the one program as a program list, so it carries a name.
const juce::String MarluneAudioProcessor::getProgramName (int) { return "Default"; }
void MarluneAudioProcessor::changeProgramName (int, const juce::String&) {}

void MarluneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = copyParameterState (getValueTreeState());
    state.setProperty (randomSeedProperty, juce::String (engine.getRandomSeed()), nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void MarluneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto& apvts = getValueTreeState();
    const auto document = marlune::readParameterState (data, static_cast<size_t> (juce::jmax (0, sizeInBytes)),
                                                       apvts.state.getType().toString());

    if (document.xml == nullptr)
        return;

    // A state without a seed (saved by an earlier version) keeps this
    // instance's, and is saved with it from now on.
    auto state = juce::ValueTree::fromXml (*document.xml);
    const auto seed = seedIn (state.getProperty (randomSeedProperty));
    state.removeProperty (randomSeedProperty, nullptr);
    replaceParameterState (apvts, state);

    if (seed)
        engine.setRandomSeed (*seed);
}

bool MarluneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MarluneAudioProcessor();
}
