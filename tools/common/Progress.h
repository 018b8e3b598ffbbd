#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <iostream>
#include <string>

#include <unistd.h>

/** Progress of a long job on standard error, once the job has run for a
    second (a short one says nothing). On a terminal a bar redrawn in place;
    otherwise (piped, or into a log) one line at each tenth from the first
    shown, and always the line for 100 % at the end. The share done never
    reaches 100 % before finish(): a job whose length is an estimate (a tail
    that ends when it falls silent) may run past it. */
class Progress
{
public:
    Progress (bool shouldShow, double totalWork, juce::String jobName = {})
        : enabled (shouldShow), total (std::max (totalWork, 1e-9)), name (std::move (jobName))
    {
    }

    void update (double done)
    {
        if (! enabled || juce::Time::getMillisecondCounterHiRes() - startMs < 1000.0)
            return;

        const auto percent = juce::jlimit (0, 99, static_cast<int> (100.0 * done / total));

        if (terminal)
        {
            if (percent != shown)
                draw (percent);
            return;
        }

        // From the first line on, every tenth gets its own, none skipped.
        const auto tenth = percent / 10 * 10;
        if (shown < 0)
            draw (tenth);
        else
            for (auto next = shown + 10; next <= tenth; next += 10)
                draw (next);
    }

    /** The job is done: 100 %, if anything was shown. */
    void finish()
    {
        if (shown < 0)
            return;

        draw (100);
        if (terminal)
            std::cerr << "\n" << std::flush;
    }

private:
    void draw (int percent)
    {
        shown = percent;
        constexpr int width = 40;
        const auto filled = percent * width / 100;
        std::cerr << (terminal ? "\r" : "") << (name.isEmpty() ? juce::String() : name + " ") << "["
                  << std::string (static_cast<size_t> (filled), '#') << std::string (static_cast<size_t> (width - filled), ' ')
                  << "] " << percent << "%" << (terminal ? " " : "\n") << std::flush;
    }

    bool enabled;
    double total;
    juce::String name;
    bool terminal = isatty (STDERR_FILENO) != 0;
    double startMs = juce::Time::getMillisecondCounterHiRes();
    int shown = -1;
};
