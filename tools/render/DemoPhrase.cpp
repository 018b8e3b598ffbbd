/*
 * Builds a deterministic five-second dry phrase in memory. pluck synthesises a plucked string by
 * the Karplus-Strong method, and hit adds a decaying burst of noise over a 190 Hz tone.
 * makeDemoPhrase lays six arpeggio notes, two hits and a four-note chord onto a cleared buffer.
 * All of them draw noise from one seeded juce::Random, so the order of the calls fixes every
 * sample.
 */
#include "DemoPhrase.h"

#include <cmath>
#include <vector>

namespace
{
/** A plucked string (Karplus-Strong) added into the buffer. */
void pluck (juce::AudioBuffer<float>& buffer, double sampleRate, double startSeconds, double frequencyHz,
            float gain, float pan, juce::Random& random)
{
    // The delay-line length in samples, never below 2: at 48000 Hz and 220 Hz, round (218.18)
    // gives 218.
    const auto period = std::max (2, static_cast<int> (std::round (sampleRate / frequencyHz)));
    std::vector<float> string (static_cast<size_t> (period));
    for (auto& s : string)
        s = random.nextFloat() * 2.0f - 1.0f;

    const auto start = static_cast<int> (startSeconds * sampleRate);
    const auto length = static_cast<int> (sampleRate * 1.5);
    constexpr float loss = 0.996f;

    // Samples past the buffer's end are dropped, so a note that starts late is cut short instead
    // of written out of range.
    for (int i = 0; i < length && start + i < buffer.getNumSamples(); ++i)
    {
        const auto index = static_cast<size_t> (i % period);
        const auto next = static_cast<size_t> ((i + 1) % period);
        const auto out = string[index];
        // Each sample is read out before being replaced by the damped mean of itself and its
        // neighbour, which softens the tone and makes it decay on every pass.
        string[index] = loss * 0.5f * (string[index] + string[next]);

        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            // A pan of -0.4 gives gains of 1.4 on the left and 0.6 on the right; a mono buffer
            // ignores pan.
            const auto side = buffer.getNumChannels() == 1 ? 1.0f : (c == 0 ? 1.0f - pan : 1.0f + pan);
            buffer.addSample (c, start + i, out * gain * side);
        }
    }
}

/** A snare-like hit: a short tone under a burst of decaying noise. */
void hit (juce::AudioBuffer<float>& buffer, double sampleRate, double startSeconds, float gain, juce::Random& random)
{
    const auto start = static_cast<int> (startSeconds * sampleRate);
    const auto length = static_cast<int> (sampleRate * 0.25);

    for (int i = 0; i < length && start + i < buffer.getNumSamples(); ++i)
    {
        const auto t = static_cast<double> (i) / sampleRate;
        const auto noise = (random.nextFloat() * 2.0f - 1.0f) * static_cast<float> (std::exp (-t * 18.0));
        const auto body = static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 190.0 * t) * std::exp (-t * 30.0));
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.addSample (c, start + i, gain * (0.7f * noise + 0.5f * body));
    }
}
} // namespace

juce::AudioBuffer<float> makeDemoPhrase (double sampleRate, int channels)
{
    juce::AudioBuffer<float> buffer (channels, static_cast<int> (sampleRate * 5.0));
    // The clear is needed because pluck and hit add into the buffer rather than overwrite it.
    buffer.clear();
    // The fixed seed makes every call give the same noise, so renders can be compared sample by
    // sample.
    juce::Random random (20261213);

    // A minor arpeggio, a hit on the off-beat, then a held chord.
    const double notes[] = { 220.0, 261.63, 329.63, 440.0, 329.63, 261.63 };
    // Note i starts at 0.1 + 0.3 i seconds, so the last starts at 1.6 s; even notes pan left and
    // odd notes pan right.
    for (int i = 0; i < 6; ++i)
        pluck (buffer, sampleRate, 0.1 + 0.3 * i, notes[i], 0.35f, i % 2 == 0 ? -0.4f : 0.4f, random);

    hit (buffer, sampleRate, 0.85, 0.5f, random);
    hit (buffer, sampleRate, 1.75, 0.5f, random);

    // Every chord note starts at 2.2 s and lasts 1.5 s, to 3.7 s, which leaves about 1.3 s of the
    // buffer silent.
    for (const auto f : { 110.0, 164.81, 220.0, 261.63 })
        pluck (buffer, sampleRate, 2.2, f, 0.25f, 0.0f, random);

    return buffer;
}
