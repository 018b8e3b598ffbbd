/*
 * Fills the two colour tables that every drawing class inherits. The Hall table holds the panel
 * background, the section colours, the knob grey and a gradient. The general table holds the
 * button states (idle, hover, disabled, selected), the meter, slider pointer, overlay and text box
 * colours.
 */
#include "VexColors.h"

// Each object builds its own maps. The leading hex byte is alpha, so disabledButton is the idle
// grey made partly transparent, and gradient and backgroundOverlay are translucent.
VexColors::VexColors()
    : hallColors {
          { "background", juce::Colour (0xff0f0f0f) },
          { "tone", juce::Colour (0xff260b2b) },
          { "shape", juce::Colour (0xff490455) },
          { "damping", juce::Colour (0xff6a007e) },
          { "mod", juce::Colour (0xff8c00aa) },
          { "ducking", juce::Colour (0xffad00d1) },
          { "knobs", juce::Colour (0xff5a5a5a) },
          { "gradient", juce::Colour (0x2effffff) },
      },
      generalColors {
          { "categoryLettering", juce::Colour (0xb2ffffff) },
          { "disabledButton", juce::Colour (0x7c5c5c5c) },
          { "idleButton", juce::Colour (0xff5c5c5c) },
          { "mouseHoverButton", juce::Colour (0xff8f8f8f) },
          { "selectedButton", juce::Colour (0xffffffff) },
          { "duckingMeterBackground", juce::Colour (0x4cffffff) },
          { "duckingBarColor", juce::Colour (0x99ffffff) },
          { "sliderCarColor", juce::Colour (0xff000000) },
          { "backgroundOverlay", juce::Colour (0x80000000) },
          { "textBoxColor", juce::Colour (0xff2b2b2b) },
      }
{
}
