#pragma once

#include "HexBackground.h"
#include "KnobCells.h"
#include "TooltipTexts.h"
#include "VexColors.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class MarluneAudioProcessor;

/** The control surface: thirteen knob cells, the ducking threshold slider and
    the two meters, placed on the honeycomb's cells and attached to their
    parameters. Paints nothing itself; polls the meters every 41 ms. */
class MainComponent final : public juce::Component, public juce::Timer, public VexColors, public TooltipTexts
{
public:
    MainComponent (MarluneAudioProcessor& processor, juce::AudioProcessorValueTreeState& valueTreeState, vex::HexGridColorManager& colorManager);
    ~MainComponent() override;

    void resized() override;

    /** Reads the processor's meter values into the meters and repaints them. */
    void timerCallback() override;

    using Attachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    static constexpr int meterIntervalMs = 41;

    MarluneAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& valueTreeState;
    juce::Label toneLabel, shapeLabel, dampingLabel, modLabel, duckingLabel;
    std::shared_ptr<VexButtonComponent> mixKnob, decayKnob, dampingFrequencyKnob, preDelayKnob, dampingIntensityKnob,
        diffusionKnob, sizeKnob, modulationFrequencyKnob, modulationWidthKnob, lowCutKnob, highCutKnob, tiltKnob, duckingSpeedKnob;
    FiniteSlider duckingThresholdSlider;
    std::unique_ptr<Attachment> mixAttachment, decayAttachment, dampingFrequencyAttachment, preDelayAttachment,
        dampingIntensityAttachment, diffusionAttachment, sizeAttachment, modulationFrequencyAttachment,
        modulationWidthAttachment, lowCutAttachment, highCutAttachment, tiltAttachment, duckingSpeedAttachment,
        duckingThresholdAttachment;
    float meterFloorDb = -60.0f;
    SimpleHorizontalMeter inputMeter;
    std::shared_ptr<DuckingMeter> duckingMeter;
    vex::HexGridColorManager& colorManager;

private:
    void addKnob (const std::shared_ptr<VexButtonComponent>& knob, std::unique_ptr<Attachment>& attachment, const char* parameterId);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
