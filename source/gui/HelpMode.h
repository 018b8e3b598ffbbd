#pragma once

#include "VexColors.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The help button: a grey icon when help mode is off (lighter under the
    mouse), a white one over a glow while it is on. */
class HelpModeToggleButtonLookAndFeel final : public juce::LookAndFeel_V4, public VexColors
{
public:
    HelpModeToggleButtonLookAndFeel();

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::Image glowImage;
};
