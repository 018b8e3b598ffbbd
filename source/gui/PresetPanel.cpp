#include "PresetPanel.h"

#include "BinaryData.h"
#include "KnobCells.h"
#include "presets/PresetManager.h"

#include <iostream>

//==============================================================================
PresetDeletionOverlay::PresetDeletionOverlay()
{
    setLookAndFeel (&lookAndFeel);
    addAndMakeVisible (okButton);
    addAndMakeVisible (cancelButton);
    okButton.addListener (this);
    cancelButton.addListener (this);
}

PresetDeletionOverlay::~PresetDeletionOverlay()
{
    okButton.removeListener (this);
    cancelButton.removeListener (this);
    setLookAndFeel (nullptr);
}

juce::String PresetDeletionOverlay::message() const
{
    return "Are you sure you want to delete the preset \"" + presetName + "\"?";
}

void PresetDeletionOverlay::buttonClicked (juce::Button*)
{
    setVisible (false);
}

void PresetDeletionOverlay::resized()
{
    const auto w = static_cast<float> (getWidth());
    const auto inset = static_cast<float> (getHeight() / 3);

    auto area = getLocalBounds().toFloat();
    area.removeFromLeft (std::min (area.getWidth(), 0.15f * w));
    area.removeFromRight (std::min (area.getWidth(), 0.15f * w));
    textBox = area.reduced (inset);
    textBox.setSize (std::max (0.0f, textBox.getWidth()), std::max (0.0f, textBox.getHeight()));

    const auto boxW = textBox.getWidth(), boxH = textBox.getHeight();
    const auto buttonW = 0.35f * boxW, buttonH = 0.2f * boxH;
    const auto buttonY = textBox.getY() + boxH - 0.1f * boxH - buttonH;

    const auto cancelX = textBox.getX() + 0.1f * boxW;
    cancelButton.setBounds (static_cast<int> (cancelX), static_cast<int> (buttonY), static_cast<int> (buttonW), static_cast<int> (buttonH));

    const auto okX = textBox.getX() + boxW - 0.1f * boxW - buttonW;
    okButton.setBounds (juce::roundToInt (okX), juce::roundToInt (buttonY), juce::roundToInt (buttonW), juce::roundToInt (buttonH));
}

void PresetDeletionOverlay::paint (juce::Graphics& g)
{
    g.fillAll (generalColors["backgroundOverlay"]);

    g.setColour (generalColors["textBoxColor"]);
    g.fillRect (textBox);
    g.setColour (juce::Colours::black);
    g.drawRect (textBox, 1.0f);

    const auto padding = 0.1f * textBox.getWidth();
    g.setColour (juce::Colours::white);
    g.setFont (0.55f * padding);
    g.drawFittedText (message(),
                      static_cast<int> (textBox.getX() + padding), static_cast<int> (textBox.getY() + 0.5f * padding),
                      static_cast<int> (textBox.getWidth() - 2.0f * padding), static_cast<int> (0.5f * textBox.getHeight()),
                      juce::Justification::centred, 3, 0.8f);
}

//==============================================================================
PanelButtonsLookAndFeel::PanelButtonsLookAndFeel (juce::Button& save, juce::Button& remove, juce::Button& previous, juce::Button& next)
    : saveButton (&save), deleteButton (&remove), previousButton (&previous), nextButton (&next)
{
    setColour (juce::ComboBox::backgroundColourId, generalColors["disabledButton"]);
    setColour (juce::ComboBox::arrowColourId, generalColors["mouseHoverButton"]);
    setColour (juce::ComboBox::outlineColourId, juce::Colours::red.withAlpha (0.0f));
    setColour (juce::PopupMenu::backgroundColourId, generalColors["idleButton"].darker (0.4f));
}

PanelButtonsLookAndFeel::~PanelButtonsLookAndFeel() = default;

juce::Rectangle<int> PanelButtonsLookAndFeel::iconArea (const juce::Button& button) const
{
    const auto bounds = button.getLocalBounds();
    const auto h = static_cast<float> (button.getHeight());
    const auto shrink = [&bounds] (int horizontal, int vertical)
    {
        return juce::Rectangle<int> (bounds.getX() + horizontal, bounds.getY() + vertical,
                                     std::max (0, bounds.getWidth() - 2 * horizontal), std::max (0, bounds.getHeight() - 2 * vertical));
    };

    if (&button == saveButton)
    {
        const auto inset = static_cast<int> (0.2f * h);
        return shrink (inset, inset);
    }

    if (&button == deleteButton)
    {
        const auto inset = static_cast<int> (0.29078013f * h);
        return shrink (inset, inset);
    }

    if (&button == previousButton || &button == nextButton)
    {
        const auto inset = static_cast<int> (0.12f * h);
        return shrink (inset, (3 * inset) / 2);
    }

    return bounds;
}

void PanelButtonsLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                    bool isMouseOverButton, bool isButtonDown)
{
    const char* svg = BinaryData::helpmode_svg;
    if (&button == saveButton)
        svg = BinaryData::plusPres_svg;
    else if (&button == deleteButton)
        svg = BinaryData::delePres_svg;
    else if (&button == previousButton)
        svg = BinaryData::prevPres_svg;
    else if (&button == nextButton)
        svg = BinaryData::nextPres_svg;

    auto icon = createPathFromSVG (svg);
    const auto area = iconArea (button).toFloat();
    if (! area.isEmpty() && ! icon->isEmpty())
        icon->applyTransform (icon->getTransformToScaleToFit (area, true));

    const char* colour = "idleButton";
    if (isMouseOverButton)
        colour = "mouseHoverButton";
    else if (isButtonDown)
        colour = "selectedButton";
    else if (! button.isEnabled())
        colour = "disabledButton";

    g.setColour (generalColors[colour]);
    g.fillPath (*icon);
}

void PanelButtonsLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                                         int& idealWidth, int& idealHeight)
{
    LookAndFeel_V4::getIdealPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, idealWidth, idealHeight);
    idealHeight = static_cast<int> (0.9 * idealHeight);
}

//==============================================================================
namespace Gui
{
namespace
{
const juce::String userSectionHeading { "USER PRESETS" };
const juce::String factorySectionHeading { "FACTORY PRESETS" };

// Long enough to be read, short enough not to outstay the next action.
constexpr int saveFailureShownMs = 6000;
} // namespace

PresetPanel::PresetPanel (Service::PresetManager& manager, PresetDeletionOverlay& overlay)
    : presetManager (manager),
      presetDeletionOverlay (overlay)
{
    setLookAndFeel (&panelButtonsLookAndFeel);

    configureButton (saveButton, "Save");
    configureButton (deleteButton, "Delete");
    configureButton (previousButton, "<");
    configureButton (nextButton, ">");

    presetList.setTextWhenNothingSelected ("None");
    presetList.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (presetList);
    presetList.addListener (this);
    presetList.addMouseListener (this, true);
    presetList.setTooltip (juce::String::fromUTF8 (texts["presetList"].c_str()));

    // Over the list, letting clicks through to it.
    saveFailureMessage.setColour (juce::Label::backgroundColourId, panelButtonsLookAndFeel.generalColors["textBoxColor"]);
    saveFailureMessage.setColour (juce::Label::textColourId, juce::Colours::white);
    saveFailureMessage.setJustificationType (juce::Justification::centredLeft);
    saveFailureMessage.setMinimumHorizontalScale (0.7f);
    saveFailureMessage.setInterceptsMouseClicks (false, false);
    saveFailureMessage.setAlwaysOnTop (true);
    addChildComponent (saveFailureMessage);

    presetDeletionOverlay.okButton.addListener (this);

    loadPresetList();
    presetList.setAlwaysOnTop (true);
    presetManager.addListener (this);
}

PresetPanel::~PresetPanel()
{
    presetManager.removeListener (this);
    cancelPendingUpdate();

    for (auto* button : { &saveButton, &deleteButton, &previousButton, &nextButton })
        button->removeListener (this);

    presetList.removeMouseListener (this);
    presetList.removeListener (this);
    presetDeletionOverlay.okButton.removeListener (this);
    setLookAndFeel (nullptr);
}

void PresetPanel::configureButton (juce::Button& button, const juce::String& key)
{
    button.setTooltip (juce::String::fromUTF8 (texts[key.toStdString()].c_str()));
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (button);
    button.addListener (this);
}

void PresetPanel::loadPresetList()
{
    // What is read below is what a notice still on its way would show; a
    // change after this point posts a new one.
    cancelPendingUpdate();

    listed = presetManager.getAllPresetNamesAndCategories();

    // An open list would answer with an item of the list it was opened on.
    presetList.hidePopup();
    presetList.clear (juce::dontSendNotification);

    const auto& entries = listed.entries;
    size_t index = 0;
    const auto addItem = [&] { presetList.addItem (entries[index].name, static_cast<int> (index) + 1); };

    presetList.addSectionHeading (userSectionHeading);
    for (; index < entries.size() && presetManager.isUserPreset (entries[index]); ++index)
        addItem();

    presetList.getRootMenu()->addSeparator();
    presetList.addSectionHeading (factorySectionHeading);

    // The factory list comes category by category, each under its heading.
    for (const auto firstFactory = index; index < entries.size(); ++index)
    {
        if (index == firstFactory || entries[index - 1].category != entries[index].category)
            presetList.addSectionHeading (entries[index].category);
        addItem();
    }

    showCurrentPreset();
}

void PresetPanel::showCurrentPreset()
{
    const auto index = presetManager.indexOfCurrentPreset (listed);

    if (index >= 0)
        presetList.setSelectedId (index + 1, juce::dontSendNotification);
    else if (const auto name = presetManager.getCurrentPreset(); name.isNotEmpty())
        presetList.setText (name, juce::dontSendNotification); // a name from a project, not a preset here
    else
        presetList.setSelectedId (0, juce::dontSendNotification);

    deleteButton.setEnabled (index >= 0 && presetManager.isUserPreset (listed.entries[static_cast<size_t> (index)]));
}

void PresetPanel::saveChosenFile (const juce::File& chosen)
{
    if (const auto name = chosen.getFileNameWithoutExtension(); name.isNotEmpty())
    {
        const auto saved = presetManager.savePreset (name);
        if (saved.failed())
            showSaveFailure (saved.getErrorMessage());
    }

    loadPresetList();
}

void PresetPanel::showSaveFailure (const juce::String& reason)
{
    saveFailureMessage.setText ("Not saved: " + reason, juce::dontSendNotification);
    saveFailureMessage.setVisible (true);
    saveFailureMessage.toFront (false);
    startTimer (saveFailureShownMs);
}

void PresetPanel::hideSaveFailure()
{
    stopTimer();
    saveFailureMessage.setVisible (false);
}

void PresetPanel::timerCallback()
{
    hideSaveFailure();
}

void PresetPanel::mouseDown (const juce::MouseEvent&)
{
    // the list opens under the message
    hideSaveFailure();
}

void PresetPanel::buttonClicked (juce::Button* button)
{
    hideSaveFailure();

    if (button == &saveButton)
    {
        fileChooser = std::make_unique<juce::FileChooser> ("Save preset as...", presetManager.getUserPresetFolder(),
                                                           "*." + Service::PresetManager::extension, true);
        fileChooser->launchAsync (juce::FileBrowserComponent::saveMode,
                                  [this] (const juce::FileChooser& chooser) { saveChosenFile (chooser.getResult()); });
    }
    else if (button == &deleteButton)
    {
        // The question names exactly the entry OK will delete, even if the
        // state changes while it is asked.
        loadPresetList();
        const auto index = presetManager.indexOfCurrentPreset (listed);
        entryToDelete = index >= 0 ? listed.entries[static_cast<size_t> (index)]
                                   : Service::PresetEntry { presetManager.getCurrentPreset(), {}, {} };
        presetToDelete = entryToDelete.name;
        presetDeletionOverlay.presetName = presetToDelete;
        presetDeletionOverlay.setVisible (true);
        presetDeletionOverlay.toFront (true);
    }
    else if (button == &presetDeletionOverlay.okButton)
    {
        if (presetManager.isUserPreset (entryToDelete))
            presetManager.deletePreset (entryToDelete);
        else
            std::cout << "Unable to delete factory preset." << std::endl;

        loadPresetList();
    }
    else if (button == &previousButton || button == &nextButton)
    {
        if (button == &nextButton)
            presetManager.loadNextPreset();
        else
            presetManager.loadPreviousPreset();

        loadPresetList();
    }
}

void PresetPanel::comboBoxChanged (juce::ComboBox* box)
{
    if (box != &presetList)
        return;

    hideSaveFailure();

    // The entry behind the item, not the first preset of its name; one that
    // does not load leaves the strip on the preset still loaded.
    const auto id = presetList.getSelectedId();
    if (id > 0 && static_cast<size_t> (id) <= listed.entries.size())
        presetManager.loadPreset (listed.entries[static_cast<size_t> (id - 1)]);

    loadPresetList();
}

void PresetPanel::currentPresetChanged()
{
    // Possibly on a host's thread: the strip is brought up to date on the message thread.
    triggerAsyncUpdate();
}

void PresetPanel::handleAsyncUpdate()
{
    loadPresetList();
}

void PresetPanel::resized()
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    const auto c = 0.6f * h, s = 0.018f * w, m = 0.01f * w;
    const auto place = [] (juce::Component& component, float x, float y, float width, float height)
    {
        component.setBounds (juce::roundToInt (x), juce::roundToInt (y), juce::roundToInt (width), juce::roundToInt (height));
    };

    place (previousButton, 0.0f, 0.0f, c, h);
    place (nextButton, s + c, 0.0f, c, h);

    const auto listX = 2.0f * (s + c);
    const auto listWidth = w - 2.0f * s - 2.0f * m - 2.0f * c - 2.0f * h;
    place (presetList, listX, (h - 0.8f * h) / 2.0f, listWidth, 0.8f * h);
    saveFailureMessage.setBounds (presetList.getBounds());
    saveFailureMessage.setFont (juce::Font (std::min (16.0f, 0.85f * static_cast<float> (presetList.getHeight()))));

    const auto saveX = listX + listWidth + m;
    place (saveButton, saveX, 0.0f, h, h);
    place (deleteButton, saveX + h - 2.0f * m, 0.0f, h, h);
}
} // namespace Gui
