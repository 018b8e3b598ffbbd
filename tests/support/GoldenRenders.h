#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** Reference renders of the reverb, recorded once from an engine whose sound
    is the reference and compared against by the unit tests, so that work on
    the engine's speed cannot change its sound unnoticed.

    Each case renders through the processor as a host drives it (parameters
    set as a host sets them, blocks through processBlock), with the random
    diffusion patterns seeded. What is kept of a render:
      - its first 0.2 s of audio time, every sample at 48 kHz and below, every
        (rate / 48000)-th sample above, so that every case weighs alike;
      - properties of a longer render: the onset sample, the T30 (impulse
        cases) and the left/right correlation. */
namespace golden
{
enum class Input
{
    impulse,
    noiseBurst // 0.1 s of noise, then silence
};

enum class Blocks
{
    fixed,
    random // sizes drawn from 1 to the prepared maximum
};

struct Setting
{
    const char* id;
    float value; // in the parameter's own units
};

struct Case
{
    const char* name;
    Input input = Input::impulse;
    double sampleRate = 48000.0;
    int channels = 2;
    int blockSize = 512;
    Blocks blocks = Blocks::fixed;
    std::vector<Setting> settings;   // before prepare
    bool automated = false;          // every parameter moves twice mid-render
};

const std::vector<Case>& cases();

struct Render
{
    std::vector<std::vector<float>> channels;
};

/** Renders a case for the given length in seconds. */
Render render (const Case& c, double seconds);

/** The kept samples of a render, interleaved by channel. */
std::vector<float> keptSamples (const Case& c, const Render& r);

struct Properties
{
    int onset = -1;           // first sample above 1e-6 on channel 1
    double t30 = -1.0;        // seconds; -1 when it does not fall to -35 dB or for noise
    double correlation = 0.0; // left/right, over the whole render (1 for mono)
};

/** The length of the render the properties are measured on. */
constexpr double propertiesSeconds = 5.0;

Properties propertiesOf (const Case& c, const Render& r);

/** Where the recorded files live, and their names. */
juce::File folder();
juce::File samplesFile (const Case& c);
juce::File propertiesFile();

/** Reads what the recorder wrote; empty when it is missing. */
std::vector<float> readSamples (const Case& c);
bool readProperties (const Case& c, Properties& properties);
} // namespace golden
