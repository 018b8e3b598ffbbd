#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <thread>

namespace juce
{
// One step of JUCE's message loop (declared inside juce_events only): it
// delivers a posted message or handles the display's events.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

/** Delivers what is already waiting for the message thread (async updates,
    the display's events), as a host's event loop would next. */
inline void deliverPendingMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

/** Runs the message loop for a while, so that events a display sends in
    the meantime arrive (also where JUCE's modal loops are compiled out). */
inline void runMessagesFor (int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
    do
    {
        deliverPendingMessages();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    } while (std::chrono::steady_clock::now() < end);
}
