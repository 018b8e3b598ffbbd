#include "PresetPanel.h"

#include "BinaryData.h"
#include "KnobCells.h"
#include "common/UnicodeComposition.h"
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
    presetList.setTooltip (juce::String::fromUTF8 (texts["presetList"].c_str()));

    presetDeletionOverlay.okButton.addListener (this);

    loadPresetList();
    presetList.setAlwaysOnTop (true);
    refreshDeleteButton();
}

PresetPanel::~PresetPanel()
{
    for (auto* button : { &saveButton, &deleteButton, &previousButton, &nextButton })
        button->removeListener (this);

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

juce::String PresetPanel::currentName() const
{
    const auto name = presetManager.getCurrentPreset();
    const auto utf32 = name.toUTF32();
    const auto* first = reinterpret_cast<const char32_t*> (utf32.getAddress());
    const auto composed = marlune::composeCanonically ({ first, utf32.length() });
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (composed.c_str())));
}

void PresetPanel::refreshDeleteButton()
{
    deleteButton.setEnabled (presetManager.getUserPresetNamesAndCategories().names.contains (currentName()));
}

void PresetPanel::loadPresetList()
{
    presetList.clear (juce::dontSendNotification);

    juce::StringArray all;
    int nextId = 1;
    const auto addSection = [&] (const char* heading, const juce::StringArray& names)
    {
        presetList.addSectionHeading (heading);
        for (const auto& name : names)
        {
            presetList.addItem (name, nextId++);
            all.add (name);
        }
    };

    addSection ("USER PRESETS", presetManager.getUserPresetNamesAndCategories().names);
    presetList.getRootMenu()->addSeparator();
    addSection ("FACTORY PRESETS", presetManager.getFactoryPresetNamesAndCategories().names);

    presetList.setSelectedId (presetList.getItemId (all.indexOf (currentName())), juce::dontSendNotification);
}

void PresetPanel::saveChosenFile (const juce::File& chosen)
{
    presetManager.savePreset (chosen.getFileNameWithoutExtension());
    loadPresetList();
    refreshDeleteButton();
}

void PresetPanel::buttonClicked (juce::Button* button)
{
    if (button == &saveButton)
    {
        fileChooser = std::make_unique<juce::FileChooser> ("Save preset as...", presetManager.getUserPresetFolder(),
                                                           "*." + Service::PresetManager::extension, true);
        fileChooser->launchAsync (juce::FileBrowserComponent::saveMode,
                                  [this] (const juce::FileChooser& chooser) { saveChosenFile (chooser.getResult()); });
    }
    else if (button == &deleteButton)
    {
        presetToDelete = currentName();
        presetDeletionOverlay.presetName = presetToDelete;
        presetDeletionOverlay.setVisible (true);
        presetDeletionOverlay.toFront (true);
    }
    else if (button == &presetDeletionOverlay.okButton)
    {
        if (presetManager.getUserPresetNamesAndCategories().names.contains (presetToDelete))
        {
            presetManager.deletePreset (presetToDelete);
            loadPresetList();
            deleteButton.setEnabled (false);
        }
        else
        {
            std::cout << "Unable to delete factory preset." << std::endl;
        }
    }
    else if (button == &previousButton || button == &nextButton)
    {
        const auto index = button == &nextButton ? presetManager.loadNextPreset() : presetManager.loadPreviousPreset();
        presetList.setSelectedId (presetList.getItemId (index), juce::dontSendNotification);
        refreshDeleteButton();
    }
}

void PresetPanel::comboBoxChanged (juce::ComboBox* box)
{
    if (box != &presetList)
        return;

    auto index = presetList.indexOfItemId (presetList.getSelectedId());
    if (presetList.getText() != presetList.getItemText (index))
        index = -1;

    presetManager.loadPreset (presetList.getItemText (index));
    refreshDeleteButton();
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

    const auto saveX = listX + listWidth + m;
    place (saveButton, saveX, 0.0f, h, h);
    place (deleteButton, saveX + h - 2.0f * m, 0.0f, h, h);
}
} // namespace Gui
