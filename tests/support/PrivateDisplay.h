#pragma once

/** Gives the calling test process a virtual display of its own, so that
    tests that move the pointer or click with it never meet another test's
    windows or pointer on a shared display (CTest runs tests in parallel, one
    process each).

    The first call in a process starts Xvfb on a free display number and
    points DISPLAY at it; it lives until the process ends. Every test that
    needs the display calls it first, before anything in the process has
    opened a display, so that all of them, and the pointer they move, meet on
    the same private one. Returns false when no display can be had. */
bool useDisplayOfOurOwn();
