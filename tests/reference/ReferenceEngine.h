#pragma once

#include "parameters/MarluneParameterHandler.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

/** The reverb written plainly, for reading rather than for speed: every
    stage sample by sample, one object per delay line, the toolkit's own
    filters, oscillators, ballistics filter and dry/wet mixer. It owns a
    parameter registry of its own and attaches to it the same mapping the
    plug-in's engine attaches, so that both, driven alike, must produce the
    same samples. The engine's vectorised and planned paths are held to it.

    Nothing here is shared with the engine's signal code, so a fault in one
    of the engine's formulas cannot hide in its twin; what both share is the
    parameter registry (the same values, smoothed alike, delivered alike) and
    the tolerant comparison (marlune::approximatelyEqual) that decides
    whether a length or a glide has changed. */
namespace reference
{
using Frame = std::array<float, 8>;
using ValueSet = std::unordered_map<std::string, float>;

/** A delay split into whole samples and a fraction. */
struct Delay
{
    std::int32_t samples = 0;
    float fraction = 0.0f;
};

/** A circular buffer whose write position moves down one slot per sample:
    the sample d behind the newest sits at (writeIndex + d) modulo the length. */
class Line
{
public:
    void setMaximumDelay (int n);

    /** Grows the buffer when the delay does not fit, then takes the delay. */
    void setDelay (Delay d);

    void push (float x);

    /** The sample `delay.samples` behind the newest. */
    float readWhole() const;

    void clear();

    int length() const { return static_cast<int> (buffer.size()); }

    int maximumDelay = 0;
    Delay delay;
    std::vector<float> buffer;
    int writeIndex = 0;

private:
    void resize (int newLength);
};

/** A line read between two samples by a first-order allpass interpolator,
    y[n] = x[n - D - 1] + eta (x[n - D] - y[n - 1]); the fraction is kept
    between 0.618 and 1.618 samples by borrowing a whole one. */
class FractionalLine : public Line
{
public:
    void setDelay (Delay d);
    float read();
    void clear();

    float coefficient = 0.0f;
    float lastOutput = 0.0f;
};

/** A delay in samples, split and limited as a delay object limits it: below
    one sample or beyond the length, to [0, length - 3]; a fraction that is
    not finite becomes 0. */
Delay limitedDelay (float samplesWithFraction, int length);

/** Where the diffusion steps draw from: time-seeded at every draw unless a
    test fixed the seed. */
class Random
{
public:
    juce::Random& next();
    void fixSeed (juce::int64 seed);

private:
    juce::Random generator;
    bool fixed = false;
};

/** Eight lines at partly random delays, then the Hadamard mix scaled by
    1/sqrt(8), then random sign flips. */
class DiffusionStep
{
public:
    void prepare();
    void reset();
    void refreshMaximumDelays();
    void refreshDelays();
    void process (Frame& frame);

    int delayRange = 16;
    int maximumDelayRange = 32;
    float offsetScale = 10.0f;
    float maximumOffsetScale = 12.0f;
    float offsetFactor = 0.0f;
    std::array<Line, 8> lines;
    std::array<int, 8> delays {};
    std::array<bool, 8> flips {};
    Random random;
};

/** A table sine or cosine, updated every second call and held in between,
    swinging between -depth/2 and +depth/2. */
class Oscillator
{
public:
    explicit Oscillator (bool isCosine) : cosine (isCosine) {}

    void prepare (const juce::dsp::ProcessSpec& spec);
    void setFrequency (float hz);
    void setDepth (float newDepth);
    float next();

    float currentValue = 0.0f;
    float depth = 2.0f;

private:
    bool cosine;
    int updateInterval = 1;
    int countdown = 1;
    juce::dsp::Oscillator<float> oscillator;
};

/** The Hall: input spread over eight channels -> early-reflection ring ->
    tail ring (a feedback delay network with two modulated lines) -> two
    early and two tail channels summed into the stereo output, the right one
    8 ms late. Line lengths change where a ring's recirculation fade reaches
    silence; those a project starts with, at once. */
class Hall
{
public:
    Hall (std::shared_ptr<MarluneParameterHandler> registry, const ValueSet& values);

    void fixRandomSeed (juce::int64 seed);
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset();

    /** One chunk of 32 samples in place; right may be null (mono). */
    void process (float* left, float* right);

    static constexpr int chunk = 32;

private:
    struct Ring
    {
        float feedback = 0.0f;
        float dampingMix = 1.0f;
        juce::dsp::IIR::Coefficients<float>::Ptr coefficients;
        std::array<juce::dsp::IIR::Filter<float>, 8> filters;
        DiffusionStep step;
        juce::SmoothedValue<float> fade { 0.0f };
        float appliedDelay = 0.0f, requestedDelay = 0.0f;
        float appliedDiffusion = 0.0f, requestedDiffusion = 0.0f;
    };

    void applyEarlyDelay (float delaySamples);
    void applyTailDelay (float delaySamples);
    void setModulationDepths();
    void requestTailDelay (float delaySamples);
    void refreshTailFeedback();
    void requestLengths();
    void applyPendingChanges (Ring& ring, bool isTail);
    void attachParameters();

    float ms (const char* key) { return values[key] * sampleRate / 1000.0f; }
    float range (const std::string& quantity) { return values[quantity + "_top"] - values[quantity + "_bottom"]; }

    std::shared_ptr<MarluneParameterHandler> registry;
    ValueSet values;
    float sampleRate = 0.0f;
    double rate = 0.0; // as the host gave it, for the filter designs
    float decayCurve = 0.0f;
    float decayTimeBottomSamples = 0.0f, decayTimeRangeSamples = 0.0f;

    Ring early, tail;
    std::array<Line, 8> earlyLines;
    std::array<Line, 6> tailLines;
    std::array<FractionalLine, 2> modulatedLines; // lines 6 (cosine) and 7 (sine)
    Frame registerValues {};                      // the tail's recirculation, one sample old
    Oscillator sine { false }, cosine { true };
    float modulationIntensity = 0.0f;
    float maximumModulationIntensity = 0.0f;
    float tailDelay = 0.0f;      // asked for
    float modulationBase = 0.0f; // applied: what the modulated lines swing about
    float guard = 1.0f;          // the tail's loop gain is lowered only while it runs away
    float averageDelay = 0.0f, halfDiffusionRange = 0.0f, loopLength = 0.0f;
    Line rightDelay;

    std::array<Frame, chunk> frames {};
};

/** The engine: dry copy -> pre-delay -> 32-sample chunks through the Hall
    -> tilt, high cut, low cut -> ducking under the dry signal -> dry/wet mix. */
class Engine
{
public:
    explicit Engine (juce::AudioProcessor& processor);
    ~Engine();

    void fixRandomSeed (juce::int64 seed) { hall->fixRandomSeed (seed); }
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset();

    /** One host block, after the registry's poll; blocks beyond the prepared
        maximum run in pieces of at most that size. */
    void process (juce::dsp::AudioBlock<float> block);

    std::shared_ptr<MarluneParameterHandler> registry;

private:
    using FirstOrder = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;

    void processPiece (juce::dsp::AudioBlock<float> block);
    void attachParameters();

    std::unique_ptr<Hall> hall;
    juce::dsp::ProcessSpec spec { 44100.0, 0, 0 };
    float sampleRate = 0.0f;
    size_t maximumBlockSize = 0;

    std::array<FractionalLine, 2> preDelay;
    juce::SmoothedValue<double> preDelayMs;

    std::array<std::array<float, Hall::chunk>, 2> chunkIn {}, chunkOut {};
    int chunkPosition = 0;

    juce::dsp::ProcessorChain<FirstOrder, FirstOrder> tilt; // low shelf, high shelf
    FirstOrder highCut, lowCut;

    juce::dsp::BallisticsFilter<float> envelope;
    float threshold = 1.0f, thresholdInverse = 1.0f, ratioInverse = 1.0f;
    float thresholdDb = 0.0f, ratio = 1.0f, attackMs = 1.0f, releaseMs = 100.0f;

    juce::dsp::DryWetMixer<float> mixer;
    juce::AudioBuffer<float> dry;
};
} // namespace reference
