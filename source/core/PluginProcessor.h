/*
 * Declares the plugin's audio processor, which owns the processing engine, the preset manager and
 * the meter state. During processBlock the audio thread updates the LevelSmoother members and
 * copies them into MeterReadings with relaxed atomic stores; the editor reads them through
 * getMeterReadings. prepareToPlay must run before processing, since it gives the smoothers their
 * fall ramp and starts them at the floor.
 */
#pragma once

#include "dsp/Marlune.h"
#include "presets/PresetManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

/** Meter values the editor reads while the audio thread writes them: each an
    independent lock-free value, with no consistency promised between two. */
struct MeterReadings
{
    /* Each level starts at -60, the same value as meterFloorDb, so a reading taken before the
       first publish shows silence. */
    std::atomic<float> inputLevelLeft { -60.0f };
    std::atomic<float> inputLevelRight { -60.0f };
    std::atomic<float> wetLevelLeft { -60.0f };
    std::atomic<float> wetLevelRight { -60.0f };
    /* 0 dB means no ducking, so the meters show no gain reduction until audio has run. */
    std::atomic<float> duckingGainLeft { 0.0f };
    std::atomic<float> duckingGainRight { 0.0f };
    std::atomic<bool> isStereoInput { true };
};

class MarluneAudioProcessor final : public juce::AudioProcessor
{
public:
    using LevelSmoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    MarluneAudioProcessor();

    /** With presets under another root than the machine-wide one (tests, tools). */
    explicit MarluneAudioProcessor (const juce::File& presetRoot);
    ~MarluneAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /* The parameter tree lives inside the engine's parameter handler, so engine must be
       constructed before this is called; the constructor uses it right after engine. */
    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return *engine.parameterHandler->apvts; }
    Service::PresetManager& getPresetManager() noexcept { return *presetManager; }
    const MeterReadings& getMeterReadings() const noexcept { return meterReadings; }

    Marlune<float> engine;
    /* meterDecibels clamps every level to this floor, and prepareToPlay resets each smoother to
       it. */
    const float meterFloorDb = -60.0f;
    LevelSmoother inputLevelLeft, inputLevelRight, wetLevelLeft, wetLevelRight;
    float duckingGainLeft = 0.0f;
    float duckingGainRight = 0.0f;
    std::unique_ptr<Service::PresetManager> presetManager;
    bool isStereoInput = true;

private:
    void updateMeters (int numSamples) noexcept;
    void publishMeters() noexcept;

    /* Written only by publishMeters. */
    MeterReadings meterReadings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarluneAudioProcessor)
};
