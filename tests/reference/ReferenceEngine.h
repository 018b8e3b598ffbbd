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

    Delay asSet; // before a whole sample was borrowed

    float coefficient = 0.0f;
    float lastOutput = 0.0f;
};

/** The new read's share in a cross-fade of `length` samples with `left` to go. */
float crossfadeWeight (int left, int length);

/** A delay in samples, split and limited as a delay object limits it: below
    one sample or beyond the length, to [0, length - 3]; a fraction that is
    not finite becomes 0. */
Delay limitedDelay (float samplesWithFraction, int length);

/** Where a diffusion step draws from: a seed. Each draw starts a new
    generator from the seed mixed with its stream (1 the delays, 2 the
    flips), so a seed and a setting always give one pattern. */
class Random
{
public:
    juce::Random stream (std::uint64_t which) const;

    juce::int64 seed = 1;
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
    void drawFlips();
    void process (Frame& frame);

    /** process while the reads cross-fade, w of the way, from the delays
        and flips given to the step's own. */
    void processCrossfading (Frame& frame, const std::array<int, 8>& delaysBefore, const std::array<bool, 8>& flipsBefore, float w);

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

    /** Each ring's patterns from its own stream of the seed: at once, or
        where its fade reaches silence; or, with draw false, only the seed
        for the next prepare's draws. */
    void setRandomSeed (juce::int64 seed, bool atOnce, bool draw = true);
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
        int dampingHz = 20000;
        double rate = 0.0;

        // what the loop plays while those move: the feedback per sample, the damping per chunk
        juce::SmoothedValue<float> feedbackGlide { 0.0f };
        juce::SmoothedValue<float> dampingMixGlide { 1.0f };
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> dampingHzGlide { 20000.0f };
        float playedDampingMix = 1.0f;

        void setFeedback (float gain, bool atOnce);
        void setDampingMix (float mix, bool atOnce);
        void setDampingHz (int hz, bool atOnce);
        void glideDamping();

        juce::dsp::IIR::Coefficients<float>::Ptr coefficients;
        std::array<juce::dsp::IIR::Filter<float>, 8> filters;
        DiffusionStep step;
        juce::SmoothedValue<float> fade { 0.0f };
        float appliedDelay = 0.0f, requestedDelay = 0.0f;
        float appliedDiffusion = 0.0f, requestedDiffusion = 0.0f;
        bool seedWaits = false;
        juce::int64 waitingSeed = 0;

        // after lengths change, the reads cross-fade from where they fell before
        int crossfadeLength = 1, crossfadeLeft = 0;
        std::array<int, 8> stepDelaysBefore {};
        std::array<bool, 8> flipsBefore {};
        float weight(); // of the new reads at this sample, then one sample on
    };

    /** A modulated line's read about the base before a change. */
    struct ReadBefore
    {
        Delay delay;
        float coefficient = 0.0f;
        float lastOutput = 0.0f;
        float target = 0.0f; // the delay asked for, before it was limited and split
    };

    void rememberReads (Ring& ring, bool isTail);

    static void takeSeed (Ring& ring);

    void applyEarlyDelay (float delaySamples);
    void applyTailDelay (float delaySamples);
    void setModulationDepths();
    void settleModulationDepth();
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
    int earlyDelayBefore = 0;
    Delay tailDelayBefore;
    float modulationBaseBefore = 0.0f;
    std::array<ReadBefore, 2> modulatedBefore;
    std::array<float, 2> modulatedTarget {}; // the delays the modulated lines were asked for
    Oscillator sine { false }, cosine { true };
    juce::SmoothedValue<float> depth { 0.0f }; // the oscillators', gliding sample by sample
    float modulationIntensity = 0.0f;
    float maximumModulationIntensity = 0.0f;
    float tailDelay = 0.0f;      // asked for
    float modulationBase = 0.0f; // applied: what the modulated lines swing about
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

    /** Kept for the next block; taken at once while nothing has sounded
        since prepare or reset. */
    void setRandomSeed (juce::int64 seed) { requestedSeed = seed; }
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
    juce::int64 requestedSeed = 1, appliedSeed = 1;
    bool sounded = false;
    juce::dsp::ProcessSpec spec { 44100.0, 0, 0 };
    float sampleRate = 0.0f;
    size_t maximumBlockSize = 0;

    std::array<FractionalLine, 2> preDelay;
    float preDelayTargetMs = 0.0f, preDelayPlayedMs = 0.0f;
    Delay preDelayFrom;
    int preDelayLength = 1, preDelayLeft = 0;

    std::array<std::array<float, Hall::chunk>, 2> chunkIn {}, chunkOut {};
    int chunkPosition = 0;

    /** One tone stage: a filter a channel, sharing one coefficient set. */
    struct ToneStage
    {
        juce::dsp::IIR::Coefficients<float>::Ptr coefficients;
        std::array<juce::dsp::IIR::Filter<float>, 2> filters;
    };

    void designTone();
    void applyTone (juce::dsp::AudioBlock<float> block);

    std::array<ToneStage, 4> tone; // low shelf, high shelf, high cut, low cut
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> highCutHz { 20000.0f }, lowCutHz { 20.0f };
    juce::SmoothedValue<float> tiltValue { 0.5f };

    juce::dsp::BallisticsFilter<float> envelope;
    float threshold = 1.0f, thresholdInverse = 1.0f, ratioInverse = 1.0f;
    juce::SmoothedValue<float> thresholdDb { 0.0f }, ratio { 1.0f };
    float attackMs = 1.0f, releaseMs = 100.0f;

    juce::dsp::DryWetMixer<float> mixer;
    juce::AudioBuffer<float> dry;
};
} // namespace reference
