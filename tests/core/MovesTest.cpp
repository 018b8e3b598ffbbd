// A knob moved while music plays is heard: no parameter may click when it
// steps or is dragged. A steady 440 Hz sine goes in; the output's band from
// 2 to 8 kHz, where the tone puts almost nothing, is watched around the move
// and compared with its own peak before it.

#include "support/Moves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

namespace
{
struct Setup
{
    double sampleRate;
    int blockSize;
};

std::string nameOf (const testing::TestParamInfo<Setup>& info)
{
    return std::to_string (static_cast<int> (info.param.sampleRate)) + "Hz_blocks" + std::to_string (info.param.blockSize);
}

class Moves : public testing::TestWithParam<Setup> {};
} // namespace

TEST_P (Moves, NoParameterClicksWhenSteppedOrDragged)
{
    const auto setup = GetParam();
    std::ostringstream worst;

    for (const auto* id : ParameterId::all)
    {
        double worstRise = -1000.0;
        std::string worstMove;

        for (const auto& move : moves::movesOf (id))
        {
            const auto rise = moves::clickRiseDb (move, setup.sampleRate, setup.blockSize);
            EXPECT_LE (rise, moves::allowedRiseDb) << id << " " << move.name << " at " << setup.sampleRate << " Hz, blocks of "
                                                   << setup.blockSize << ": the 2-8 kHz band rose " << rise << " dB";
            if (rise > worstRise)
            {
                worstRise = rise;
                worstMove = move.name;
            }
        }

        worst << "  " << id << ": " << worstRise << " dB (" << worstMove << ")\n";
    }

    std::cout << "Worst rise of the 2-8 kHz band per parameter:\n" << worst.str();
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, Moves,
                          testing::Values (Setup { 44100.0, 32 }, Setup { 44100.0, 512 },
                                           Setup { 48000.0, 32 }, Setup { 48000.0, 512 },
                                           Setup { 96000.0, 32 }, Setup { 96000.0, 512 }),
                          nameOf);
