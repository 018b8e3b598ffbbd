/*
 * Supplies the editor's embedded fonts, its proportional resizing and its window. One lazily
 * created singleton holds the regular and bold typefaces, and the shared look hands out whichever
 * one a font's style asks for. The constrainer measures each resize against the bounds recorded
 * when the drag started. The editor sets that look as the process default, and the last editor to
 * close clears it again. It lays its children out in fractions of the height, and the help button
 * creates or destroys the tooltip window that is help mode.
 */
#include "PluginEditor.h"

#include "BinaryData.h"
#include "core/PluginProcessor.h"

#include <algorithm>
#include <cmath>

//==============================================================================
namespace
{
/** The two embedded typefaces, made on first use and shared by every editor
    of the process. JUCE deletes them when it shuts down, before static
    destruction, so their glyph caches go with JUCE rather than after it. */
class EmbeddedTypefaces final : private juce::DeletedAtShutdown
{
public:
    // Resets the singleton pointer, so a later getInstance builds fresh typefaces instead of
    // returning deleted ones.
    ~EmbeddedTypefaces() override { clearSingletonInstance(); }

    // Both typefaces are built from the embedded font data once, when getInstance first creates
    // the singleton.
    const juce::Typeface::Ptr regular = juce::Typeface::createSystemTypefaceFor (BinaryData::ManropeRegular_ttf, BinaryData::ManropeRegular_ttfSize);
    const juce::Typeface::Ptr bold = juce::Typeface::createSystemTypefaceFor (BinaryData::ManropeBold_ttf, BinaryData::ManropeBold_ttfSize);

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (EmbeddedTypefaces)
};

JUCE_IMPLEMENT_SINGLETON (EmbeddedTypefaces)
} // namespace

juce::Typeface::Ptr MarluneAudioProcessorEditor::CustomFontLookAndFeel::getCustomRegularFont()
{
    return EmbeddedTypefaces::getInstance()->regular;
}

juce::Typeface::Ptr MarluneAudioProcessorEditor::CustomFontLookAndFeel::getCustomBoldFont()
{
    return EmbeddedTypefaces::getInstance()->bold;
}

bool MarluneAudioProcessorEditor::CustomFontLookAndFeel::isBoldStyle (const juce::String& typefaceStyle)
{
    // Hyphens and underscores split words as spaces do: "Semi-Bold" counts as bold, while
    // "ExtraBold" is one word and gets the regular face.
    const auto words = juce::StringArray::fromTokens (typefaceStyle, " -_", "");
    return words.contains ("bold", true);
}

juce::Typeface::Ptr MarluneAudioProcessorEditor::CustomFontLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    const auto typeface = isBoldStyle (font.getTypefaceStyle()) ? getCustomBoldFont() : getCustomRegularFont();
    return juce::Font (typeface).getTypefacePtr();
}

//==============================================================================
void MarluneAudioProcessorEditor::ProportionalConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                                                                      const juce::Rectangle<int>&, bool isStretchingTop, bool isStretchingLeft,
                                                                      bool isStretchingBottom, bool isStretchingRight)
{
    // A constrainer without a fixed ratio reports zero, which would divide by zero below, so 1 is
    // used instead.
    const auto ratio = getFixedAspectRatio() > 0.0 ? getFixedAspectRatio() : 1.0;
    const auto vertical = isStretchingTop || isStretchingBottom;
    const auto horizontal = isStretchingLeft || isStretchingRight;

    // The first check after resizeStart records the bounds from before the drag, and later checks
    // of that drag compare against it.
    if (dragStarting)
    {
        dragStart = previousBounds;
        dragStarting = false;
    }

    // A left or right drag, or a size set by code with no edge stretched, follows the width.
    auto followsHeight = vertical && ! horizontal;

    if (vertical && horizontal)
    {
        const auto reference = dragStart.value_or (previousBounds);
        const auto change = [] (int requested, int before) { return std::abs (requested - before) / static_cast<double> (std::max (1, before)); };
        // The change is relative to each side's size. From 920 x 420, a request of 960 x 460
        // changes the width by 0.043 and the height by 0.095, so the height leads. The max keeps a
        // zero side from dividing by zero.
        followsHeight = change (bounds.getHeight(), reference.getHeight()) > change (bounds.getWidth(), reference.getWidth());
    }

    // Heights are truncated, but not below a whole result that rounding error
    // shaves off (920 / (920 / 420) = 419.99...).
    constexpr double roundingAllowance = 1.0e-6;

    // A height is reached by the narrowest width whose truncated height is
    // that height (420 by 920, 684 by 1499, anything taller by 1500).
    const auto width = juce::jlimit (getMinimumWidth(), getMaximumWidth(),
                                     followsHeight ? static_cast<int> (std::ceil (bounds.getHeight() * ratio - roundingAllowance))
                                                   : bounds.getWidth());
    // Following a height of 500: the width is ceil(500 × 920 / 420) = ceil(1095.24) = 1096, and
    // 1096 / 2.1905 = 500.35 truncates back to 500.
    const auto height = static_cast<int> (width / ratio + roundingAllowance);

    // When the left or top edge is dragged, the opposite edge stays where it was and the moving
    // edge absorbs the adjusted size.
    bounds = { isStretchingLeft ? previousBounds.getRight() - width : bounds.getX(),
               isStretchingTop ? previousBounds.getBottom() - height : bounds.getY(),
               width, height };
}

void MarluneAudioProcessorEditor::ProportionalConstrainer::resizeStart()
{
    // Only marks the start. The bounds are captured in the next checkBounds, which is the first
    // point where they are known.
    dragStarting = true;
    dragStart.reset();
}

void MarluneAudioProcessorEditor::ProportionalConstrainer::resizeEnd()
{
    // Without a recorded start, a later corner resize is judged against its own previous bounds.
    dragStarting = false;
    dragStart.reset();
}

MarluneAudioProcessorEditor::MarluneAudioProcessorEditor (MarluneAudioProcessor& processorToUse,
                                                          juce::AudioProcessorValueTreeState& valueTreeState,
                                                          Service::PresetManager& presetManager)
    : AudioProcessorEditor (processorToUse),
      audioProcessor (processorToUse),
      presetPanel (presetManager, presetDeletionOverlay),
      hexGridColorManager (10, 6, &hexBackground),
      hexBackground (10, 6, cellSizeFactor, -cellSizeFactor * horizontalGridOffset, verticalGridOffset),
      mainComponent (processorToUse, valueTreeState, hexGridColorManager)
{
    // Every component without its own look now draws with the shared embedded fonts.
    juce::LookAndFeel::setDefaultLookAndFeel (&customFontLookAndFeel.get());

    hexGridColorManager.buildGrid();

    addAndMakeVisible (hexBackground);
    addAndMakeVisible (mainComponent);
    addAndMakeVisible (helpModeButton);
    addAndMakeVisible (presetPanel);
    presetDeletionOverlay.setAlwaysOnTop (true); // when shown, above the resize corner too
    // Added hidden; the delete button shows it.
    addChildComponent (presetDeletionOverlay);

    helpModeButton.addListener (this);
    helpModeButton.setClickingTogglesState (true);
    helpModeButton.setLookAndFeel (&helpModeButtonLookAndFeel);
    helpModeButton.setTooltip (juce::String::fromUTF8 (texts["helpModeButton"].c_str()));

    const auto aspectRatio = defaultWidth / defaultHeight;
    sizeConstrainer.setFixedAspectRatio (aspectRatio);
    // The casts truncate: 694 / (920 / 420) = 316.8 gives a minimum height of 316, and 1500 gives
    // a maximum of 684.
    sizeConstrainer.setSizeLimits (static_cast<int> (minimumWidth), static_cast<int> (minimumWidth / aspectRatio),
                                   static_cast<int> (maximumWidth), static_cast<int> (maximumWidth / aspectRatio));
    setConstrainer (&sizeConstrainer);
    setSize (static_cast<int> (defaultWidth), static_cast<int> (defaultHeight));
    setResizable (true, true);
}

MarluneAudioProcessorEditor::~MarluneAudioProcessorEditor()
{
    setLookAndFeel (nullptr);
    helpModeButton.setLookAndFeel (nullptr);
    helpModeButton.removeListener (this);
    tooltipWindow.reset();

    // The shared look outlives this editor while another is open; the last
    // editor to close hands the default back before the look goes.
    if (customFontLookAndFeel.getReferenceCount() == 1
        && &juce::LookAndFeel::getDefaultLookAndFeel() == &customFontLookAndFeel.get())
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

void MarluneAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void MarluneAudioProcessorEditor::resized()
{
    // The proportion is fixed, so the children are placed in fractions of the height and scale
    // with the window.
    const auto h = static_cast<float> (getHeight());
    const auto place = [] (juce::Component& c, float x, float y, float width, float height)
    {
        c.setBounds (juce::roundToInt (x), juce::roundToInt (y), juce::roundToInt (width), juce::roundToInt (height));
    };

    hexBackground.setBounds (getLocalBounds());
    mainComponent.setBounds (getLocalBounds());
    // At the default 920 x 420, this places the strip at (15, 15), 368 wide and 38 high.
    place (presetPanel, 0.035f * h, 0.035f * h, 0.4f * static_cast<float> (getWidth()), 0.09f * h);
    // The button is a square of 0.1 h in the bottom-left corner with a 0.02 h margin: at height
    // 420, 42 pixels wide at (8, 370).
    place (helpModeButton, 0.02f * h, h - 0.1f * h - 0.02f * h, 0.1f * h, 0.1f * h);
    presetDeletionOverlay.setBounds (getLocalBounds());
}

void MarluneAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    if (button != &helpModeButton)
        return;

    if (helpModeButton.getToggleState())
    {
        constexpr int tooltipDelayMs = 10;
        // While this window exists, help mode is on and tooltips show after 10 ms.
        tooltipWindow = std::make_unique<juce::TooltipWindow> (this, tooltipDelayMs);

        // A one-pixel move of the pointer lets the new tooltip window notice
        // it over the help button at once.
        auto mouse = juce::Desktop::getInstance().getMainMouseSource();
        const auto position = mouse.getScreenPosition();
        mouse.setScreenPosition ({ position.x, position.y + 1.0f });
    }
    else
    {
        // Destroying the window ends help mode: no tooltips show, and isHelpModeOn turns false.
        tooltipWindow.reset();
    }
}
