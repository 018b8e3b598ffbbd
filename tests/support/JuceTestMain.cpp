// Test entry point: JUCE's message manager lives on the main thread, as it
// does in a host, so parameter trees, timers and editors behave as they do
// for real. As a host does on Linux, Xlib is made thread-safe first and X
// protocol errors are reported instead of ending the process.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "PrivateDisplay.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
int reportXError (Display*, XErrorEvent* event)
{
    std::fprintf (stderr, "X error %d on request %d (ignored, as a host does)\n", event->error_code, event->request_code);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    XInitThreads();
    XSetErrorHandler (reportXError);

    testing::InitGoogleTest (&argc, argv);

    // CTest runs one test a process, and a test that needs the display asks
    // for one of its own. A run of many tests in one process shares one, which
    // must exist before the first test can touch X. Without any DISPLAY, JUCE
    // would reach for ":0", which may be another test's private display that
    // goes away in the middle of this one.
    const std::string filter = testing::GTEST_FLAG (filter);
    if (filter.find_first_of ("*?:") != std::string::npos || std::getenv ("DISPLAY") == nullptr)
        useDisplayOfOurOwn();

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
