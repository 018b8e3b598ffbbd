// Test entry point: JUCE's message manager lives on the main thread, as it
// does in a host, so parameter trees, timers and plug-in instances behave as
// they do for real.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
