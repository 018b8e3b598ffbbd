#pragma once

#include "parameters/ParameterIds.h"

#include <string>
#include <vector>

/** How a parameter's move is heard: a steady 440 Hz sine (stereo, -12 dBFS,
    mix at 50 %) through the processor, the parameter stepped or dragged at a
    block boundary, and the output's 2-8 kHz band (a fourth-order Butterworth
    high-pass and low-pass) watched from 5 ms before the move to 600 ms after
    it ends. The tone puts almost nothing in that band, so a click stands out
    against the band's own steady peak: the larger of its peak over the 1.3 s
    before the move and over the 1.3 s after the watched stretch. */
namespace moves
{
/** The most the band may rise above its steady peak. */
constexpr double allowedRiseDb = 6.0;

struct Move
{
    std::string id;
    std::string name;
    float from = 0.0f; // normalised
    float to = 0.0f;
    int steps = 1;             // 1: a step; more: a drag of that many equal steps
    double dragSeconds = 1.0;  // over which a drag's steps come
};

/** A parameter's moves: stepped between each end and the middle, both ways,
    and dragged over its whole range, both ways, in 50 steps over a second. */
std::vector<Move> movesOf (const std::string& id);

/** The band's peak from the move on, above its peak before, in dB. */
double clickRiseDb (const Move& move, double sampleRate, int blockSize);

/** The processor's output for the sine with the move made (for listening
    and for the tests' own checks): left and right channels. */
std::vector<std::vector<float>> render (const Move& move, double sampleRate, int blockSize, int& moveStart, int& moveEnd);
} // namespace moves
