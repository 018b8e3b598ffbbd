/*
 * Builds the editor's main panel: knob cells bound to parameters through attachments, the input
 * and ducking meters, the threshold slider and the heading labels, each with a tooltip from the
 * tooltip table. resized places the labels and most knobs on the background's hexagon cells, so
 * the colour manager's background must already have been laid out. The three large knobs and the
 * meter group are placed by fractions of the editor's size. A timer polls the processor's meter
 * readings and repaints the meters.
 */
#include "MainComponent.h"

#include "core/PluginProcessor.h"
#include "parameters/ParameterIds.h"

namespace
{
// Looks the key up in the table's texts and decodes the stored string as UTF-8. The constructor
// passes the panel itself as the table.
juce::String textOf (TooltipTexts& table, const char* key)
{
    return juce::String::fromUTF8 (table.texts[key].c_str());
}
} // namespace

MainComponent::MainComponent (MarluneAudioProcessor& processorToUse, juce::AudioProcessorValueTreeState& state, vex::HexGridColorManager& manager)
    : processor (processorToUse),
      valueTreeState (state),
      mixKnob (std::make_shared<VexButtonComponent> ("Mix", " %")),
      decayKnob (std::make_shared<VexButtonComponent> ("Decay", "")),
      dampingFrequencyKnob (std::make_shared<VexButtonComponent> ("Frequency", " Hz")),
      preDelayKnob (std::make_shared<VexButtonComponent> ("PreDelay", " ms")),
      dampingIntensityKnob (std::make_shared<VexButtonComponent> ("Intensity", " %")),
      diffusionKnob (std::make_shared<VexButtonComponent> ("Diffusion", " %")),
      sizeKnob (std::make_shared<VexButtonComponent> ("Size", " m")),
      modulationFrequencyKnob (std::make_shared<VexButtonComponent> ("Rate", " Hz")),
      modulationWidthKnob (std::make_shared<VexButtonComponent> ("Depth", " %")),
      lowCutKnob (std::make_shared<VexButtonComponent> ("Low Cut", " Hz")),
      highCutKnob (std::make_shared<VexButtonComponent> ("High Cut", " Hz")),
      tiltKnob (std::make_shared<VexButtonComponent> ("Tilt", "")),
      duckingSpeedKnob (std::make_shared<VexButtonComponent> ("Speed", " %")),
      duckingMeter (std::make_shared<DuckingMeter>()),
      colorManager (manager)
{
    // Both meters use meterFloorDb as their floor. The gain range runs from 0 down to that floor,
    // which DuckingMeter draws hanging from the top.
    inputMeter.rangeStart = meterFloorDb;
    inputMeter.rangeEnd = 0.0f;
    inputMeter.level = meterFloorDb;
    duckingMeter->wetRangeStart = meterFloorDb;
    duckingMeter->wetRangeEnd = 0.0f;
    duckingMeter->gainRangeStart = 0.0f;
    duckingMeter->gainRangeEnd = meterFloorDb;

    // The panel and its children draw with the colour manager's look. The destructor clears it
    // again.
    setLookAndFeel (&colorManager.hallLook);
    duckingMeter->accentColor = hallColors["shape"];
    startTimer (meterIntervalMs);

    const std::pair<juce::Label*, const char*> labels[] = {
        { &toneLabel, "toneLabel" }, { &shapeLabel, "shapeLabel" }, { &dampingLabel, "dampingLabel" },
        { &modLabel, "modLabel" }, { &duckingLabel, "duckingLabel" }
    };
    for (const auto& [label, key] : labels)
    {
        addAndMakeVisible (*label);
        label->setTooltip (textOf (*this, key));
    }

    // The decay knob is placed much larger than a cell knob, so smaller ratios keep its title and
    // value box from growing with it. At an editor height of 420 its cell is about 227 pixels
    // tall, which gives a title of 27 pixels rather than 52 at the default ratio.
    decayKnob->titleHeightRatio = 0.12f;
    decayKnob->textBoxHeightRatio = 0.1f;
    decayKnob->textBoxWidthRatio = 0.28f;
    // addKnob shows the cell and binds its slider to the parameter. The attachment is kept in a
    // member, so the binding lasts as long as the panel.
    addKnob (decayKnob, decayAttachment, ParameterId::decay);

    mixKnob->titleHeightRatio = 0.18f;
    mixKnob->textBoxHeightRatio = 0.15f;
    mixKnob->textBoxWidthRatio = 0.5f;
    addKnob (mixKnob, mixAttachment, ParameterId::mix);

    addKnob (dampingFrequencyKnob, dampingFrequencyAttachment, ParameterId::dampingFreq);

    preDelayKnob->titleHeightRatio = 0.18f;
    preDelayKnob->textBoxHeightRatio = 0.15f;
    preDelayKnob->textBoxWidthRatio = 0.4f;
    addKnob (preDelayKnob, preDelayAttachment, ParameterId::predelayMs);

    addKnob (dampingIntensityKnob, dampingIntensityAttachment, ParameterId::dampingIntensity);
    addKnob (diffusionKnob, diffusionAttachment, ParameterId::diffusion);
    addKnob (sizeKnob, sizeAttachment, ParameterId::size);
    addKnob (modulationFrequencyKnob, modulationFrequencyAttachment, ParameterId::modulationFrequency);
    addKnob (modulationWidthKnob, modulationWidthAttachment, ParameterId::modulationWidth);
    addKnob (highCutKnob, highCutAttachment, ParameterId::highCut);
    addKnob (lowCutKnob, lowCutAttachment, ParameterId::lowCut);
    addKnob (tiltKnob, tiltAttachment, ParameterId::tilt);
    addKnob (duckingSpeedKnob, duckingSpeedAttachment, ParameterId::duckingSpeed);

    addAndMakeVisible (inputMeter);
    addAndMakeVisible (*duckingMeter);
    duckingMeter->setName ("duckingMeter");

    duckingThresholdSlider.setSliderStyle (juce::Slider::LinearVertical);
    duckingThresholdSlider.setSliderSnapsToMousePosition (false);
    // The meters beside it show the level; a value box would only show as a
    // sliver at the left once the slider is wider than 30 pixels.
    duckingThresholdSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    addAndMakeVisible (duckingThresholdSlider);
    // The threshold slider is a plain slider rather than a knob cell, so it is bound here directly
    // instead of through addKnob.
    duckingThresholdAttachment = std::make_unique<Attachment> (valueTreeState, ParameterId::duckingAmount, duckingThresholdSlider);

    const std::pair<VexButtonComponent*, const char*> knobTips[] = {
        { mixKnob.get(), "mixKnob" }, { decayKnob.get(), "decayKnob" }, { dampingFrequencyKnob.get(), "dampingFrequencyKnob" },
        { preDelayKnob.get(), "preDelayKnob" }, { dampingIntensityKnob.get(), "dampingIntensityKnob" },
        { diffusionKnob.get(), "diffusionKnob" }, { sizeKnob.get(), "sizeKnobRooms" },
        { modulationFrequencyKnob.get(), "modulationFrequencyKnob" }, { modulationWidthKnob.get(), "modulationWidthKnob" },
        { lowCutKnob.get(), "lowCutKnob" }, { highCutKnob.get(), "highCutKnob" }, { tiltKnob.get(), "tiltKnob" },
        { duckingSpeedKnob.get(), "duckingSpeedKnob" }
    };
    for (const auto& [knob, key] : knobTips)
        knob->slider.setTooltip (textOf (*this, key));

    duckingThresholdSlider.setTooltip (textOf (*this, "duckingThresholdSlider"));
    duckingMeter->setTooltip (textOf (*this, "duckingMeter"));
}

MainComponent::~MainComponent()
{
    // Stopping the timer first keeps timerCallback from running during teardown. Clearing the look
    // leaves the panel with no pointer into the colour manager.
    stopTimer();
    setLookAndFeel (nullptr);
}

void MainComponent::addKnob (const std::shared_ptr<VexButtonComponent>& knob, std::unique_ptr<Attachment>& attachment, const char* parameterId)
{
    addAndMakeVisible (*knob);
    attachment = std::make_unique<Attachment> (valueTreeState, parameterId, knob->slider);
}

void MainComponent::resized()
{
    const auto* background = colorManager.background;
    // Without a background there is no cell geometry, so the layout is left as it was.
    if (background == nullptr)
        return;

    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    const auto cell = [background] (int column, int row) { return background->cellRectangle (column, row).toNearestInt(); };
    const auto place = [] (juce::Component& c, float x, float y, float width, float height)
    {
        c.setBounds (juce::roundToInt (x), juce::roundToInt (y), juce::roundToInt (width), juce::roundToInt (height));
    };

    toneLabel.setBounds (cell (5, 2));
    shapeLabel.setBounds (cell (6, 2));
    dampingLabel.setBounds (cell (7, 2));
    modLabel.setBounds (cell (8, 2));
    duckingLabel.setBounds (cell (9, 2));

    // Value texts grow and shrink with the editor, as the titles do with their cells.
    constexpr float editorHeightAtDefaultSize = 420.0f;
    // Example: an editor height of 630 gives a value text height of 15 × 630 / 420 = 22.5.
    for (auto* knob : { mixKnob.get(), preDelayKnob.get(), decayKnob.get(), tiltKnob.get(), highCutKnob.get(), sizeKnob.get(),
                        dampingFrequencyKnob.get(), modulationWidthKnob.get(), lowCutKnob.get(), diffusionKnob.get(),
                        dampingIntensityKnob.get(), modulationFrequencyKnob.get(), duckingSpeedKnob.get() })
        knob->valueTextHeight = VexButtonComponent::defaultValueTextHeight * h / editorHeightAtDefaultSize;

    // These three knobs are placed by fractions of the editor rather than by cells. Mix and
    // pre-delay are squares with sides of 0.34h and 0.25h.
    place (*mixKnob, 0.0f, 0.17f * h, 0.34f * h, 0.34f * h);
    place (*preDelayKnob, 0.193f * w, 0.165f * h, 0.25f * h, 0.25f * h);
    place (*decayKnob, 0.07f * w, 0.42f * h, 0.56f * h, 0.54f * h);

    // These knobs take the rounded cell rectangle: the hexagon's full width and one row step of
    // height.
    tiltKnob->setBounds (cell (4, 2));
    highCutKnob->setBounds (cell (4, 3));
    sizeKnob->setBounds (cell (5, 3));
    dampingFrequencyKnob->setBounds (cell (6, 3));
    modulationWidthKnob->setBounds (cell (7, 3));
    lowCutKnob->setBounds (cell (4, 4));
    diffusionKnob->setBounds (cell (5, 4));
    dampingIntensityKnob->setBounds (cell (6, 4));
    modulationFrequencyKnob->setBounds (cell (7, 4));
    duckingSpeedKnob->setBounds (cell (8, 4));

    // the meter group hangs from the corner of cell (9, 3)
    const auto r = background->apothem, bigR = background->circumradius;
    // This is the left and top of cell (9, 3)'s rectangle, where row 3 is odd and so shifted by
    // one apothem. It is rounded to the pixel as the other cell bounds are.
    const auto cornerX = static_cast<float> (juce::roundToInt (background->xOffset + r + 9.0f * 2.0f * r));
    const auto cornerY = static_cast<float> (juce::roundToInt (background->yOffset + 3.0f * 1.5f * bigR));

    const auto meterY = cornerY + 0.01f * h;
    const auto meterHeight = 198.0f * h / 564.0f - 0.01f * h;
    const auto duckingWidth = 0.02f * w;
    const auto inputWidth = 0.006f * w;
    place (*duckingMeter, cornerX, meterY, duckingWidth, meterHeight);

    // The input meter sits left of the ducking meter, separated by a gap of 0.8 ducking-meter
    // widths. Example: at a width of 1000 the ducking meter is 20 wide, so the 6-wide input meter
    // starts 22 pixels left of cornerX.
    const auto inputX = cornerX - 0.8f * duckingWidth - inputWidth;
    place (inputMeter, inputX, meterY, inputWidth, meterHeight);

    // the slider's pointer travels 0.85 of its height: the meters' height
    const auto sliderWidth = 0.022f * w;
    const auto sliderHeight = meterHeight / 0.85f;
    // Example: a meter height of 170 makes the slider 200 tall, starting 15 above the meters. It
    // overlaps the input meter by a third of that meter's width.
    place (duckingThresholdSlider, inputX - sliderWidth + 0.33f * inputWidth, meterY - (sliderHeight - meterHeight) / 2.0f, sliderWidth, sliderHeight);
    // A drag across the meter height sweeps the full range. The value is at least 1 so the
    // sensitivity stays positive when the meters have no height.
    duckingThresholdSlider.setMouseDragSensitivity (std::max (1, static_cast<int> (meterHeight)));
}

void MainComponent::timerCallback()
{
    const auto& meters = processor.getMeterReadings();
    // Each value is loaded on its own with relaxed ordering, so one update may mix readings from
    // different audio blocks.
    const auto stereo = meters.isStereoInput.load (std::memory_order_relaxed);
    const auto louder = [stereo] (const std::atomic<float>& left, const std::atomic<float>& right)
    {
        const auto l = left.load (std::memory_order_relaxed);
        // A stereo input shows the louder channel; a mono input shows only the left.
        return stereo ? std::max (l, right.load (std::memory_order_relaxed)) : l;
    };

    inputMeter.level = louder (meters.inputLevelLeft, meters.inputLevelRight);
    inputMeter.repaint();

    duckingMeter->wetLevelDb = louder (meters.wetLevelLeft, meters.wetLevelRight);
    // Only the left channel's ducking gain is shown.
    duckingMeter->gainDb = meters.duckingGainLeft.load (std::memory_order_relaxed);
    duckingMeter->repaint();
}
