#pragma once

#include "TooltipTexts.h"
#include "VexColors.h"
#include "VexLookAndFeel.h"
#include "presets/PresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

/** A dimming layer over the whole editor that asks before a preset is
    deleted. Either button hides it; the preset panel listens to OK. */
class PresetDeletionOverlay final : public juce::Component, public juce::Button::Listener, public VexColors
{
public:
    PresetDeletionOverlay();
    ~PresetDeletionOverlay() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The question the overlay asks. */
    juce::String message() const;

    /** Either button hides the overlay. */
    void buttonClicked (juce::Button*) override;

    VexLookAndFeel lookAndFeel;
    juce::TextButton okButton { "OK" };
    juce::TextButton cancelButton { "Cancel" };
    juce::String presetName;
    juce::Rectangle<float> textBox;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetDeletionOverlay)
};

/** Draws the preset strip's buttons as icons, and gives the preset list its colours. */
class PanelButtonsLookAndFeel final : public juce::LookAndFeel_V4, public VexColors
{
public:
    PanelButtonsLookAndFeel (juce::Button& save, juce::Button& remove, juce::Button& previous, juce::Button& next);
    ~PanelButtonsLookAndFeel() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isMouseOverButton, bool isButtonDown) override;

    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;

    /** The strip's text grows and shrinks with the editor: these are the
        toolkit's sizes times textScale, which the panel sets from its height. */
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getPopupMenuFont() override;

    /** The part of a button its icon fills. */
    juce::Rectangle<int> iconArea (const juce::Button&) const;

    /** The colour an icon is filled with. A button that cannot be used is
        drawn faint, far from the idle grey, so that it reads as unavailable. */
    juce::Colour iconColour (const juce::Button&, bool isMouseOverButton, bool isButtonDown);

    float textScale = 1.0f;

    juce::Button* saveButton;
    juce::Button* deleteButton;
    juce::Button* previousButton;
    juce::Button* nextButton;
};

namespace Gui
{
/** Asks, over the preset list, whether a save may replace the user preset
    of that name. Part of the strip, never a window or a modal dialog. */
class ReplaceQuestion final : public juce::Component, public VexColors
{
public:
    ReplaceQuestion();
    ~ReplaceQuestion() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    VexLookAndFeel lookAndFeel;
    juce::Label question;
    juce::TextButton yesButton { "Yes" };
    juce::TextButton noButton { "No" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReplaceQuestion)
};

/** The strip at the top left of the editor: previous and next, the list of
    all presets (user presets, then factory presets under their categories),
    save and delete. Every file operation goes through the preset manager;
    the strip shows the manager's current preset whenever it changes, also
    when a host replaces the whole state. */
class PresetPanel final : public juce::Component,
                          public juce::Button::Listener,
                          public juce::ComboBox::Listener,
                          public TooltipTexts,
                          private Service::PresetManager::Listener,
                          private juce::AsyncUpdater,
                          private juce::Timer
{
public:
    PresetPanel (Service::PresetManager& manager, PresetDeletionOverlay& overlay);
    ~PresetPanel() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    /** Rebuilds the list from the folders and shows the current preset. */
    void loadPresetList();

    /** What the save dialog does with the file the user chose: its name as
        typed, less a trailing ".vexpreset", becomes a user preset ("Vocal
        1.5" stays "Vocal 1.5"); the folder chosen does not count. Where a
        user preset of that name exists that the save could replace, the
        strip asks first. A cancelled dialog (no file) saves nothing; the list
        is rebuilt either way. A save that fails says so in the strip. */
    void saveChosenFile (const juce::File& chosen);

    /** The preset name a file chosen in the save dialog stands for: the
        name as typed. The dialog takes a typed "/" for a folder ("AC/DC"
        comes back as the file "DC" in a folder "AC" that is not there), so
        what lies below the user folder, or below the deepest folder that is
        there, is the typed name, separators included. */
    static juce::String presetNameOf (const juce::File& chosen, const juce::File& userFolder);

    /** The text each entry of a list is shown as, in the list's order:
        its name composed, and told apart from a twin of its category whose
        name differs only in Unicode form. */
    static juce::StringArray namesToShow (const Service::MappedStringArray& list);

    /** Clicks: save, delete, previous, next, the overlay's OK and the
        answers to the replace question. */
    void buttonClicked (juce::Button*) override;

    /** The user picked an entry of the list. */
    void comboBoxChanged (juce::ComboBox*) override;

    Service::PresetManager& presetManager;
    juce::TextButton saveButton, deleteButton, previousButton, nextButton;
    juce::ComboBox presetList { juce::String() };
    std::unique_ptr<juce::FileChooser> fileChooser;
    juce::String presetToDelete;
    PresetDeletionOverlay& presetDeletionOverlay;
    PanelButtonsLookAndFeel panelButtonsLookAndFeel { saveButton, deleteButton, previousButton, nextButton };

    /** The list as it was last built; item id k + 1 is entry k. */
    Service::MappedStringArray listed;

    /** Says, over the list, that a save, a load or a deletion failed
        ("Not saved: ...", "Not loaded: ...", "Not deleted: ..."); gone at
        the next action on the strip or after a few seconds. Never a dialog. */
    juce::Label failureMessage;

    /** Asks before a save replaces a user preset; shown over the list. */
    ReplaceQuestion replaceQuestion;

    /** The name the replace question asks about. */
    juce::String nameToReplace;

private:
    void configureButton (juce::Button& button, const juce::String& key);

    /** Selects the current preset's entry (or shows its name when it is not
        listed, or when the name alone cannot tell two entries apart) and
        enables delete exactly for a file this user may delete. */
    void showCurrentPreset();
    void save (const juce::String& name);
    void showFailure (const juce::String& message);
    void hideFailure();
    void askToReplace (const juce::String& name);
    void hideQuestion();

    void currentPresetChanged() override;
    void handleAsyncUpdate() override;
    void timerCallback() override;
    void mouseDown (const juce::MouseEvent&) override;

    Service::PresetEntry entryToDelete;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetPanel)
};
} // namespace Gui
