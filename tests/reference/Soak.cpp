// marlune-reference-soak: a long run of the engine-against-reference
// comparison, many more seeds and longer renders than the unit tests take.
// A failing seed is printed with its scenario, so that it can be replayed
// alone (--seed).

#include "CommandLine.h"
#include "NumberOptions.h"
#include "ToolMain.h"
#include "support/ReferenceScenario.h"

#include <iostream>

namespace
{
int soak (const juce::StringArray& args)
{
    const auto* tool = "marlune-reference-soak";
    commandLine::Arguments arguments;
    // commandLine::read hands back an exit code only when the tool should stop at once, and the
    // tool then ends with it; otherwise the parsed options are left in arguments.
    if (const auto exitCode = commandLine::read (args, tool,
                                                 "usage: marlune-reference-soak [--seed N | --from N --count N] [--seconds S]\n"
                                                 "Renders random scenarios, each drawn from a seed, through the engine and\n"
                                                 "through the plain reference engine, and compares them sample for sample.\n"
                                                 "  --seed N      one scenario, to replay a seed that failed\n"
                                                 "  --from N      the first seed (default 1000)\n"
                                                 "  --count N     how many seeds (default 500)\n"
                                                 "  --seconds S   the longest render, in seconds (default 8, at most 120)\n"
                                                 "Ends with 1 when any scenario differed.\n",
                                                 { commandLine::valued ("--seed"), commandLine::valued ("--from"),
                                                   commandLine::valued ("--count"), commandLine::valued ("--seconds") },
                                                 0, 0, arguments))
        return *exitCode;

    // --from and --seed both write into from, so --seed N sets the first seed to N, and --seed
    // wins when both are given. A number outside its range (from and seed 0 to 1e15, count 1 to
    // 1e9, seconds 0.01 to the longest render) ends the tool with 2.
    double from = 1000, count = 500, seconds = 8;
    if (! commandLine::readNumber (arguments, tool, "--from", 0, 1e15, from)
        || ! commandLine::readNumber (arguments, tool, "--seed", 0, 1e15, from)
        || ! commandLine::readNumber (arguments, tool, "--count", 1, 1e9, count)
        || ! commandLine::readNumber (arguments, tool, "--seconds", 0.01, commandLine::longestRenderSeconds, seconds))
        return 2;

    // A replay renders the one seed alone, e.g. --seed 1234 runs only seed 1234.
    if (arguments.has ("--seed"))
        count = 1;

    long long failures = 0;
    // The bound is worked out in double, then cast: the defaults, 1000 and 500, cover seeds 1000
    // to 1499.
    for (auto seed = static_cast<std::uint64_t> (from); seed < static_cast<std::uint64_t> (from + count); ++seed)
    {
        // The scenario depends on both the seed and the seconds, so a replay must repeat both.
        const auto scenario = referenceScenario::draw (seed, seconds);
        const auto outcome = referenceScenario::run (scenario);

        // A scenario passes only when its samples matched and its output stayed finite.
        if (outcome.matched && outcome.finite)
        {
            std::cout << "seed " << seed << ": equal over " << outcome.samplesCompared << " samples" << std::endl;
            continue;
        }

        ++failures;
        // A matched but non-finite run is reported as not finite; otherwise the first difference
        // is shown, then the command that replays this seed.
        std::cout << "FAILED " << scenario.describe() << "\n  " << (outcome.matched ? "output not finite" : outcome.firstDifference)
                  << "\n  replay: marlune-reference-soak --seed " << seed << " --seconds " << seconds << std::endl;
    }

    std::cout << failures << " of " << static_cast<long long> (count) << " scenarios differed" << std::endl;
    // The tool ends with 0 when every scenario passed and 1 when any failed.
    return failures == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char* argv[])
{
    return runTool (argc, argv, soak);
}
