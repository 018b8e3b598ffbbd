// A long run of the engine-against-reference comparison: many more seeds
// and longer renders than the unit tests take. A failing seed is printed
// with its scenario, so that it can be replayed alone (--seed).

#include "support/ReferenceScenario.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace
{
int usage()
{
    std::cerr << "usage: marlune-reference-soak [--seed N] [--from N] [--count N] [--seconds S]\n"
                 "  Renders random scenarios through the engine and the plain reference engine\n"
                 "  and compares them sample for sample (defaults: --from 1000 --count 500 --seconds 8).\n";
    return 2;
}

bool readNumber (const char* text, double lowest, double highest, double& value)
{
    char* end = nullptr;
    const auto v = std::strtod (text, &end);
    if (end == text || *end != '\0' || ! (v >= lowest && v <= highest))
        return false;
    value = v;
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    double from = 1000, count = 500, seconds = 8;

    for (int i = 1; i < argc; ++i)
    {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h")
            return usage(), 0;
        if (i + 1 >= argc)
            return usage();

        const auto* text = argv[++i];
        auto ok = false;
        if (option == "--seed")
        {
            ok = readNumber (text, 0, 1e15, from);
            count = 1;
        }
        else if (option == "--from")
            ok = readNumber (text, 0, 1e15, from);
        else if (option == "--count")
            ok = readNumber (text, 1, 1e9, count);
        else if (option == "--seconds")
            ok = readNumber (text, 0.01, 600, seconds);

        if (! ok)
        {
            std::cerr << "marlune-reference-soak: " << option << " " << text << " is not understood\n";
            return usage();
        }
    }

    int failures = 0;
    for (auto seed = static_cast<std::uint64_t> (from); seed < static_cast<std::uint64_t> (from + count); ++seed)
    {
        const auto scenario = referenceScenario::draw (seed, seconds);
        const auto outcome = referenceScenario::run (scenario);

        if (outcome.matched && outcome.finite)
        {
            std::cout << "seed " << seed << ": equal over " << outcome.samplesCompared << " samples\n" << std::flush;
            continue;
        }

        ++failures;
        std::cout << "FAILED " << scenario.describe() << "\n  " << (outcome.matched ? "output not finite" : outcome.firstDifference)
                  << "\n  replay: marlune-reference-soak --seed " << seed << " --seconds " << seconds << "\n" << std::flush;
    }

    std::cout << failures << " of " << static_cast<long long> (count) << " scenarios differed\n";
    return failures == 0 ? 0 : 1;
}
