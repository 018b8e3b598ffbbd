#pragma once

#include "MessageLoop.h"

#include <juce_graphics/juce_graphics.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <functional>
#include <string>

/** Waits, running the message loop, until the condition holds or a few
    seconds have passed; what the condition says at the end. */
inline bool eventually (const std::function<bool()>& condition)
{
    for (int attempt = 0; attempt < 60; ++attempt)
    {
        if (condition())
            return true;
        runMessagesFor (50);
    }
    return condition();
}

/** The display's own pointer, moved and pressed through XTest as a hand on
    the mouse would: the events reach windows through the X server, whoever
    made them (our editor, or a plug-in's view embedded in a host window).
    Between steps the message loop runs, so each event is handled before the
    next. Needs the display the test chose (useDisplayOfOurOwn). */
class RealPointer
{
public:
    RealPointer() : display (XOpenDisplay (nullptr)) {}
    ~RealPointer()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    RealPointer (const RealPointer&) = delete;
    RealPointer& operator= (const RealPointer&) = delete;

    /** Whether there is a display with the XTest extension. */
    bool available() const
    {
        int event = 0, error = 0, major = 0, minor = 0;
        return display != nullptr && XTestQueryExtension (display, &event, &error, &major, &minor);
    }

    void moveTo (juce::Point<int> onScreen, int settleMs = 80)
    {
        XTestFakeMotionEvent (display, -1, onScreen.x, onScreen.y, CurrentTime);
        flushAndRun (settleMs);
    }

    void press (int settleMs = 60) { button (true, settleMs); }
    void release (int settleMs = 150) { button (false, settleMs); }

    void click (juce::Point<int> onScreen)
    {
        moveTo (onScreen);
        press();
        release();
    }

    /** Moves to a point and waits until the X server has it over the window
        that holds the component (mapped, placed and uncovered there): on a
        loaded machine a new window can still be on its way when a test
        first reaches for it, and a press would fall on the root window. */
    bool moveOnto (const juce::Component& component, juce::Point<int> onScreen)
    {
        auto* peer = component.getPeer();
        if (peer == nullptr)
            return false;

        const auto window = reinterpret_cast<Window> (peer->getNativeHandle());
        return eventually ([&]
        {
            moveTo (onScreen, 20);
            Window root = 0, child = 0;
            int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
            unsigned int buttons = 0;
            return XQueryPointer (display, DefaultRootWindow (display), &root, &child, &rootX, &rootY, &windowX, &windowY, &buttons)
                   && child == window && juce::Point<int> (rootX, rootY) == onScreen;
        });
    }

    /** Presses at one point, moves in even steps to another and lets go there. */
    void drag (juce::Point<int> from, juce::Point<int> to, int steps = 12)
    {
        moveTo (from);
        press();
        for (int i = 1; i <= steps; ++i)
            moveTo (from + (to - from) * i / steps, 40);
        release (300);
    }

    /** Types printable ASCII text on the display's keyboard, with shift where
        a character needs it; keys go where the display sends them (without a
        window manager, to the window under the pointer). */
    void type (const std::string& text)
    {
        for (const auto c : text)
            key (static_cast<KeySym> (static_cast<unsigned char> (c)));
    }

    /** Presses and releases one key, such as XK_Return. */
    void key (KeySym symbol)
    {
        const auto code = XKeysymToKeycode (display, symbol);
        const auto shift = XkbKeycodeToKeysym (display, code, 0, 0) != symbol;
        const auto shiftCode = XKeysymToKeycode (display, XK_Shift_L);

        if (shift)
            XTestFakeKeyEvent (display, shiftCode, True, CurrentTime);
        XTestFakeKeyEvent (display, code, True, CurrentTime);
        XTestFakeKeyEvent (display, code, False, CurrentTime);
        if (shift)
            XTestFakeKeyEvent (display, shiftCode, False, CurrentTime);
        flushAndRun (30);
    }

private:
    void button (bool down, int settleMs)
    {
        XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime);
        flushAndRun (settleMs);
    }

    void flushAndRun (int milliseconds)
    {
        XFlush (display);
        runMessagesFor (milliseconds);
    }

    Display* display;
};

