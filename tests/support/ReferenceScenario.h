#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

/** Random renders that the engine and the plain reference engine must agree
    on sample for sample. A scenario is drawn from a seed alone, so a seed
    that fails can be replayed.

    The draws lean on the places where faults live: every parameter's ends
    come up often, and often several at once; sample rates from 22.05 to
    192 kHz, standard and odd, and rates at which the rings' fades reach
    silence on the first sample of a chunk; block sizes of 1, 7, 32, 33, 4096, 4097 and
    random ones, also past the prepared maximum; mono and stereo; settings
    before the start, automation in the middle, and now and then a prepare
    at another rate, a host's release (a reset) or a project with another
    room's seed restored in the middle; the seed at the start is drawn too. */
namespace referenceScenario
{
struct Move
{
    enum class Kind
    {
        settings, // parameters set, as a host automates them
        prepare,  // prepared again, at another rate or block size, without a release
        reset,    // the host's release: every signal cleared
        seed      // a project with another room's seed restored while playing
    };

    int atSample;                                        // the first block starting at or after it
    std::vector<std::pair<std::string, float>> settings; // parameter ID, normalised value
    Kind kind = Kind::settings;
    double sampleRate = 0.0;                             // for a prepare
    int maximumBlockSize = 0;                            // for a prepare
    std::int64_t roomSeed = 1;                           // for a seed
};

struct Scenario
{
    std::uint64_t seed = 0;
    double sampleRate = 48000.0;
    int channels = 2;
    int maximumBlockSize = 512;
    std::vector<int> blockSizes; // used in turn, from the start, again and again
    int length = 0;              // samples
    std::vector<std::pair<std::string, float>> initial; // set before prepare
    std::vector<Move> moves;
    std::string input;           // what is played: "impulses", "noise", "loud noise", "sine", "silence"
    std::int64_t roomSeed = 1;   // the diffusion patterns' seed, as a state holds it

    /** Everything above, in words, for a failure message. */
    std::string describe() const;
};

Scenario draw (std::uint64_t seed, double longestSeconds);

struct Outcome
{
    bool matched = true;
    bool finite = true;
    std::string firstDifference; // empty when they matched
    long long samplesCompared = 0;
};

/** Renders the scenario through the engine and through the reference
    engine and compares every sample of every channel exactly. */
Outcome run (const Scenario& scenario);
} // namespace referenceScenario
