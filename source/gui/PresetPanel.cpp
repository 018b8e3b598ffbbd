#include "PresetPanel.h"

#include "BinaryData.h"
#include "KnobCells.h"
#include "presets/PresetManager.h"
#include "presets/PresetNames.h"

#include <iostream>

namespace
{
// The toolkit's text sizes for the list and its menu, which the strip has at
// the editor's default size (a list 30 pixels high); they scale with it.
constexpr float listTextHeight = 16.0f;
constexpr float menuTextHeight = 17.0f;
constexpr float listHeightAtDefaultSize = 30.0f;

// A button that cannot be used is drawn at this part of its disabled colour:
// about a third of the idle grey's contrast with the strip's background.
constexpr float unavailableIconAlpha = 0.4f;
} // namespace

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

    g.setColour (iconColour (button, isMouseOverButton, isButtonDown));
    g.fillPath (*icon);
}

juce::Colour PanelButtonsLookAndFeel::iconColour (const juce::Button& button, bool isMouseOverButton, bool isButtonDown)
{
    // A disabled button never lights up under the pointer: it would look
    // usable exactly when the user reaches for it.
    if (! button.isEnabled())
        return generalColors["disabledButton"].withMultipliedAlpha (unavailableIconAlpha);
    if (isMouseOverButton)
        return generalColors["mouseHoverButton"];
    if (isButtonDown)
        return generalColors["selectedButton"];
    return generalColors["idleButton"];
}

juce::Font PanelButtonsLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return juce::Font (listTextHeight * textScale);
}

juce::Font PanelButtonsLookAndFeel::getPopupMenuFont()
{
    return juce::Font (menuTextHeight * textScale);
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
const juce::String noPresetText { "None" };

// Long enough to be read, short enough not to outstay the next action.
constexpr int failureShownMs = 6000;
} // namespace

ReplaceQuestion::ReplaceQuestion()
{
    setLookAndFeel (&lookAndFeel);
    question.setColour (juce::Label::textColourId, juce::Colours::white);
    question.setJustificationType (juce::Justification::centredLeft);
    question.setMinimumHorizontalScale (0.6f);
    question.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (question);
    addAndMakeVisible (yesButton);
    addAndMakeVisible (noButton);
}

ReplaceQuestion::~ReplaceQuestion()
{
    setLookAndFeel (nullptr);
}

void ReplaceQuestion::paint (juce::Graphics& g)
{
    g.fillAll (generalColors["textBoxColor"]);
}

void ReplaceQuestion::resized()
{
    auto area = getLocalBounds();
    const auto buttonWidth = juce::roundToInt (1.4f * static_cast<float> (getHeight()));
    const auto gap = std::max (1, getHeight() / 10);

    noButton.setBounds (area.removeFromRight (buttonWidth).reduced (gap));
    yesButton.setBounds (area.removeFromRight (buttonWidth).reduced (gap));
    question.setBounds (area);
}

PresetPanel::PresetPanel (Service::PresetManager& manager, PresetDeletionOverlay& overlay)
    : presetManager (manager),
      presetDeletionOverlay (overlay)
{
    setLookAndFeel (&panelButtonsLookAndFeel);

    configureButton (saveButton, "Save");
    configureButton (deleteButton, "Delete");
    configureButton (previousButton, "<");
    configureButton (nextButton, ">");

    presetList.setTextWhenNothingSelected (noPresetText);
    presetList.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (presetList);
    presetList.addListener (this);
    presetList.addMouseListener (this, true);
    presetList.setTooltip (juce::String::fromUTF8 (texts["presetList"].c_str()));

    // Over the list, letting clicks through to it.
    failureMessage.setColour (juce::Label::backgroundColourId, panelButtonsLookAndFeel.generalColors["textBoxColor"]);
    failureMessage.setColour (juce::Label::textColourId, juce::Colours::white);
    failureMessage.setJustificationType (juce::Justification::centredLeft);
    failureMessage.setMinimumHorizontalScale (0.7f);
    failureMessage.setInterceptsMouseClicks (false, false);
    failureMessage.setAlwaysOnTop (true);
    addChildComponent (failureMessage);

    // Over the list too, taking the clicks on its answers.
    replaceQuestion.setAlwaysOnTop (true);
    addChildComponent (replaceQuestion);
    replaceQuestion.yesButton.addListener (this);
    replaceQuestion.noButton.addListener (this);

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

    replaceQuestion.yesButton.removeListener (this);
    replaceQuestion.noButton.removeListener (this);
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
    const auto shownNames = namesToShow (listed);
    size_t index = 0;
    const auto addItem = [&] { presetList.addItem (shownNames[index], static_cast<int> (index) + 1); };

    presetList.addSectionHeading (userSectionHeading);
    for (; index < entries.size() && presetManager.isUserPreset (entries[index]); ++index)
        addItem();

    presetList.getRootMenu()->addSeparator();
    presetList.addSectionHeading (factorySectionHeading);

    // The factory list comes category by category, each under its heading.
    for (const auto firstFactory = index; index < entries.size(); ++index)
    {
        if (index == firstFactory || entries[index - 1].category != entries[index].category)
            presetList.addSectionHeading (Service::composedName (entries[index].category));
        addItem();
    }

    showCurrentPreset();
}

juce::StringArray PresetPanel::namesToShow (const Service::MappedStringArray& list)
{
    // Names are shown composed ("Café" from a file that names it "Cafe" and
    // a combining accent, as some systems write them), and stay as they are
    // in the files. Two files of one category whose names differ only in
    // form are two presets, and each must be told from the other: the one
    // whose name is not composed says so, and any still alike are numbered.
    const auto& entries = list.entries;
    std::vector<juce::String> composed, texts;

    for (const auto& entry : entries)
        composed.push_back (Service::composedName (entry.name));

    const auto sameCategory = [&] (size_t a, size_t b) { return entries[a].category == entries[b].category; };

    for (size_t i = 0; i < entries.size(); ++i)
    {
        auto text = composed[i];
        bool hasTwin = false;

        for (size_t k = 0; k < entries.size() && ! hasTwin; ++k)
            hasTwin = k != i && sameCategory (i, k) && composed[k] == composed[i] && entries[k].name != entries[i].name;

        if (hasTwin && entries[i].name != composed[i])
            text << " (decomposed)";

        texts.push_back (text);
    }

    juce::StringArray shown;

    for (size_t i = 0; i < entries.size(); ++i)
    {
        int alikeBefore = 0;
        for (size_t k = 0; k < i; ++k)
            alikeBefore += (sameCategory (i, k) && texts[k] == texts[i]) ? 1 : 0;

        shown.add (alikeBefore == 0 ? texts[i] : texts[i] + " (" + juce::String (alikeBefore + 1) + ")");
    }

    return shown;
}

void PresetPanel::showCurrentPreset()
{
    const auto index = presetManager.indexOfCurrentPreset (listed);

    // A name that is no preset here, or that two entries share, is shown
    // with nothing selected: the box would tick the first item of that text.
    const auto name = presetManager.getCurrentPreset();
    presetList.setTextWhenNothingSelected (index < 0 && name.isNotEmpty() ? Service::composedName (name) : noPresetText);
    presetList.setSelectedId (index >= 0 ? index + 1 : 0, juce::dontSendNotification);

    deleteButton.setEnabled (index >= 0 && presetManager.mayDelete (listed.entries[static_cast<size_t> (index)]));
}

juce::String PresetPanel::presetNameOf (const juce::File& chosen, const juce::File& userFolder)
{
    if (chosen == juce::File())
        return {};

    // A folder can be there only when the user went into it; one that is
    // not there came from a "/" typed into the name.
    auto typedFrom = chosen.getParentDirectory();

    if (chosen.isAChildOf (userFolder))
        typedFrom = userFolder;
    else
        while (! typedFrom.isDirectory() && typedFrom != typedFrom.getParentDirectory())
            typedFrom = typedFrom.getParentDirectory();

    // The path below that folder, by its text alone (JUCE's relative path
    // counts from the parent of a folder that is in fact a file).
    auto name = chosen.getFullPathName().substring (typedFrom.getFullPathName().length()).trimCharactersAtStart ("/");
    const auto extension = "." + Service::PresetManager::extension;

    if (name.endsWithIgnoreCase (extension))
        name = name.dropLastCharacters (extension.length());

    return name;
}

void PresetPanel::saveChosenFile (const juce::File& chosen)
{
    hideQuestion();

    if (const auto name = presetNameOf (chosen, presetManager.getUserPresetFolder()); name.isNotEmpty())
    {
        // A preset this user could replace is not replaced without asking;
        // one of another user's fails at once, and says so.
        const auto existing = presetManager.findUserPreset (name);

        if (existing.has_value() && presetManager.mayDelete (*existing))
        {
            loadPresetList();
            askToReplace (existing->name);
            return;
        }

        save (name);
    }

    loadPresetList();
}

void PresetPanel::save (const juce::String& name)
{
    if (const auto saved = presetManager.savePreset (name); saved.failed())
        showFailure ("Not saved: " + saved.getErrorMessage());
}

void PresetPanel::askToReplace (const juce::String& name)
{
    nameToReplace = name;
    replaceQuestion.question.setText ("Replace \"" + Service::composedName (name) + "\"?", juce::dontSendNotification);
    replaceQuestion.setVisible (true);
    replaceQuestion.toFront (false);
}

void PresetPanel::hideQuestion()
{
    replaceQuestion.setVisible (false);
    nameToReplace = juce::String();
}

void PresetPanel::showFailure (const juce::String& message)
{
    failureMessage.setText (message, juce::dontSendNotification);
    failureMessage.setVisible (true);
    failureMessage.toFront (false);
    startTimer (failureShownMs);
}

void PresetPanel::hideFailure()
{
    stopTimer();
    failureMessage.setVisible (false);
}

void PresetPanel::timerCallback()
{
    hideFailure();
}

void PresetPanel::mouseDown (const juce::MouseEvent&)
{
    // the list opens under the message, and a question left open is answered no
    hideFailure();
    hideQuestion();
}

void PresetPanel::buttonClicked (juce::Button* button)
{
    hideFailure();

    if (button == &replaceQuestion.yesButton)
    {
        const auto name = nameToReplace;
        hideQuestion();
        if (name.isNotEmpty())
            save (name);
        loadPresetList();
        return;
    }

    // Any other action on the strip answers an open question no: nothing is replaced.
    hideQuestion();

    if (button == &replaceQuestion.noButton)
        return;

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
        presetDeletionOverlay.presetName = Service::composedName (presetToDelete);
        presetDeletionOverlay.setVisible (true);
        presetDeletionOverlay.toFront (true);
    }
    else if (button == &presetDeletionOverlay.okButton)
    {
        auto deleted = juce::Result::ok();

        if (presetManager.isUserPreset (entryToDelete))
            deleted = presetManager.deletePreset (entryToDelete);
        else
            std::cout << "Unable to delete factory preset." << std::endl;

        loadPresetList();

        if (deleted.failed())
            showFailure ("Not deleted: " + deleted.getErrorMessage());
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

    hideFailure();
    hideQuestion();

    // The entry behind the item, not the first preset of its name; one that
    // does not load leaves the strip on the preset still loaded, and says why.
    auto loaded = juce::Result::ok();
    const auto id = presetList.getSelectedId();
    if (id > 0 && static_cast<size_t> (id) <= listed.entries.size())
        loaded = presetManager.loadPreset (listed.entries[static_cast<size_t> (id - 1)]);

    loadPresetList();

    if (loaded.failed())
        showFailure ("Not loaded: " + loaded.getErrorMessage());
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

    // Text sizes follow the list's height, set before the list is placed.
    panelButtonsLookAndFeel.textScale = static_cast<float> (juce::roundToInt (0.8f * h)) / listHeightAtDefaultSize;
    const auto place = [] (juce::Component& component, float x, float y, float width, float height)
    {
        component.setBounds (juce::roundToInt (x), juce::roundToInt (y), juce::roundToInt (width), juce::roundToInt (height));
    };

    place (previousButton, 0.0f, 0.0f, c, h);
    place (nextButton, s + c, 0.0f, c, h);

    const auto listX = 2.0f * (s + c);
    const auto listWidth = w - 2.0f * s - 2.0f * m - 2.0f * c - 2.0f * h;
    place (presetList, listX, (h - 0.8f * h) / 2.0f, listWidth, 0.8f * h);
    const auto textFont = panelButtonsLookAndFeel.getComboBoxFont (presetList);
    failureMessage.setBounds (presetList.getBounds());
    failureMessage.setFont (textFont);
    replaceQuestion.setBounds (presetList.getBounds());
    replaceQuestion.question.setFont (textFont);

    const auto saveX = listX + listWidth + m;
    place (saveButton, saveX, 0.0f, h, h);
    place (deleteButton, saveX + h - 2.0f * m, 0.0f, h, h);
}
} // namespace Gui
