#include "ReferenceEngine.h"

#include "common/ApproximatelyEqual.h"
#include "parameters/ParameterIds.h"

#include <algorithm>
#include <cmath>

namespace reference
{
namespace
{
constexpr float flattestFraction = 0.618f;

/** y = v^(1/k), written as the mapping writes it, with k chosen so that
    v = 0.5 gives valueAtMidTravel. */
float exponentFor (float valueAtMidTravel) { return -0.30103f / std::log10 (valueAtMidTravel); }
float curve (float v, float k) { return std::pow (10.0f, std::log10 (v) / k); }

/** At the top of its range the decay holds the tail for ever. */
bool holdsForEver (float decay) { return ! (decay < 1.0f) || marlune::approximatelyEqual (decay, 1.0f); }

/** The bilinear designs turn unstable above Nyquist: cutoffs stay below 0.49 of the rate. */
float playable (float hz, double rate) { return std::clamp (hz, 1.0f, static_cast<float> (rate * 0.49)); }

void lowPass (juce::dsp::IIR::Coefficients<float>& c, double rate, float hz)
{
    c = juce::dsp::IIR::ArrayCoefficients<float>::makeFirstOrderLowPass (rate, playable (hz, rate));
}

void highPass (juce::dsp::IIR::Coefficients<float>& c, double rate, float hz)
{
    c = juce::dsp::IIR::ArrayCoefficients<float>::makeFirstOrderHighPass (rate, playable (hz, rate));
}
} // namespace

//==============================================================================
void Line::setMaximumDelay (int n)
{
    maximumDelay = n;
    resize (std::max (n + 2, 3));
}

void Line::setDelay (Delay d)
{
    if (maximumDelay <= d.samples)
    {
        maximumDelay = d.samples + 1;
        resize (std::max (d.samples + 3, 3));
    }
    delay = d;
}

void Line::push (float x)
{
    if (writeIndex == 0)
        writeIndex = length();
    --writeIndex;
    buffer[static_cast<size_t> (writeIndex)] = x;
}

float Line::readWhole() const
{
    return buffer[static_cast<size_t> ((delay.samples + writeIndex) % length())];
}

void Line::clear() { std::fill (buffer.begin(), buffer.end(), 0.0f); }

void Line::resize (int newLength)
{
    buffer.resize (static_cast<size_t> (newLength), 0.0f);
    if (writeIndex >= newLength)
        writeIndex = 0;
}

void FractionalLine::setDelay (Delay d)
{
    Line::setDelay (d);
    if (d.fraction < flattestFraction && d.samples > 0)
        delay = { d.samples - 1, d.fraction + 1.0f };
    coefficient = (1.0f - delay.fraction) / (1.0f + delay.fraction);
}

float FractionalLine::read()
{
    auto i0 = delay.samples + writeIndex;
    auto i1 = i0 + 1;
    if (i1 >= length())
    {
        i0 %= length();
        i1 %= length();
    }

    const auto x0 = buffer[static_cast<size_t> (i0)];
    const auto y = delay.fraction == 0.0f ? x0 : buffer[static_cast<size_t> (i1)] + coefficient * (x0 - lastOutput);
    lastOutput = y;
    return y;
}

void FractionalLine::clear()
{
    Line::clear();
    lastOutput = 0.0f;
}

Delay limitedDelay (float samplesWithFraction, int length)
{
    const auto size = static_cast<float> (length);
    auto whole = std::floor (samplesWithFraction);
    const auto fraction = samplesWithFraction - whole;

    if (! (whole >= 1.0f && whole <= size))
        whole = std::max (0.0f, std::min (size - 3.0f, std::isnan (whole) ? 0.0f : whole));

    return { static_cast<std::int32_t> (whole), std::isfinite (fraction) ? fraction : 0.0f };
}

//==============================================================================
juce::Random& Random::next()
{
    if (! fixed)
        generator.setSeedRandomly();
    return generator;
}

void Random::fixSeed (juce::int64 seed)
{
    fixed = true;
    generator.setSeed (seed);
}

void DiffusionStep::prepare()
{
    maximumDelayRange += 1;
    refreshMaximumDelays();
    maximumOffsetScale = std::trunc (maximumOffsetScale) + 1.0f;
    refreshMaximumDelays();
    refreshDelays();

    auto& flipRandom = random.next();
    for (auto& flip : flips)
        flip = flipRandom.nextBool();
}

void DiffusionStep::reset()
{
    for (auto& line : lines)
        line.clear();
}

void DiffusionStep::refreshMaximumDelays()
{
    for (size_t k = 0; k < 8; ++k)
    {
        const auto kf = static_cast<float> (k);
        const auto spread = static_cast<int> (static_cast<float> (maximumDelayRange) * (kf + 1.0f) / 8.0f);
        const auto offset = static_cast<int> (kf * offsetFactor * maximumOffsetScale);
        lines[k].setMaximumDelay (spread + offset);
    }
}

void DiffusionStep::refreshDelays()
{
    auto& generator = random.next();
    const auto n = static_cast<float> (delayRange);
    const auto randomRange = std::max (0, static_cast<int> (n * 0.125f));

    for (size_t k = 0; k < 8; ++k)
    {
        const auto kf = static_cast<float> (k);
        auto jitter = randomRange > 0 ? generator.nextInt (randomRange) : 0;
        if (jitter < 2)
            jitter = 1;

        delays[k] = static_cast<int> (n * kf / 8.0f) + static_cast<int> (kf * offsetFactor * offsetScale) + jitter;
        lines[k].setDelay ({ delays[k], 0.0f });
    }
}

void DiffusionStep::process (Frame& frame)
{
    Frame y;

    // delay: each line is read before it is written
    for (size_t k = 0; k < 8; ++k)
    {
        y[k] = lines[k].readWhole();
        lines[k].push (frame[k]);
    }

    // Hadamard mix, Sylvester order, as three stages of butterflies
    for (size_t half = 1; half < 8; half *= 2)
        for (size_t i = 0; i < 8; i += 2 * half)
            for (size_t j = i; j < i + half; ++j)
            {
                const auto a = y[j];
                const auto b = y[j + half];
                y[j] = a + b;
                y[j + half] = a - b;
            }

    // scale by 1/sqrt(8), then flip
    constexpr auto scale = 0.35355339f;
    for (size_t k = 0; k < 8; ++k)
        frame[k] = flips[k] ? -(y[k] * scale) : y[k] * scale;
}

//==============================================================================
void Oscillator::prepare (const juce::dsp::ProcessSpec& spec)
{
    depth = 21.0f;
    updateInterval = 2;
    countdown = 2;

    const auto tableSize = 2 * static_cast<size_t> (spec.sampleRate / 10.0);
    oscillator.setFrequency (1.0f);
    oscillator.prepare ({ spec.sampleRate * 0.5 / updateInterval, spec.maximumBlockSize, spec.numChannels });

    if (cosine)
        oscillator.initialise ([] (float x) { return std::cos (x); }, tableSize);
    else
        oscillator.initialise ([] (float x) { return std::sin (x); }, tableSize);
}

void Oscillator::setFrequency (float hz) { oscillator.setFrequency (hz, true); }

void Oscillator::setDepth (float newDepth)
{
    if (depth > 0.0f)
        currentValue *= newDepth / depth;
    depth = newDepth;
}

float Oscillator::next()
{
    if (--countdown != 0)
        return currentValue;

    countdown = updateInterval;
    currentValue = oscillator.processSample (0.0f) * depth * 0.5f;
    return currentValue;
}

//==============================================================================
Hall::Hall (std::shared_ptr<MarluneParameterHandler> registryToUse, const ValueSet& valuesToUse)
    : registry (std::move (registryToUse)), values (valuesToUse)
{
    early.step.offsetFactor = 0.0354f;
    tail.step.offsetFactor = 0.04f;
    maximumModulationIntensity = values["maximumModulationIntensity"];

    for (auto* ring : { &early, &tail })
    {
        ring->coefficients = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 1.0f, 0.0f);
        for (auto& filter : ring->filters)
            filter.coefficients = ring->coefficients;
    }
}

void Hall::fixRandomSeed (juce::int64 seed)
{
    early.step.random.fixSeed (seed);
    tail.step.random.fixSeed (seed + 1);
}

void Hall::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = static_cast<float> (spec.sampleRate);
    rate = spec.sampleRate;

    const auto rightSamples = 8.0f * sampleRate / 1000.0f;
    rightDelay.setMaximumDelay (static_cast<int> (rightSamples));
    rightDelay.setDelay (limitedDelay (rightSamples, rightDelay.length()));

    early.dampingMix = 0.6f;

    // room for the largest size
    const auto earlyTop = ms ("idbv_er_top");
    early.step.maximumOffsetScale = static_cast<float> (static_cast<int> (earlyTop) + 1);
    early.step.refreshMaximumDelays();
    for (auto& line : earlyLines)
        line.setMaximumDelay (static_cast<int> (earlyTop + 1.0f));

    const auto tailTop = ms ("idbv_tl_top");
    tail.step.maximumOffsetScale = static_cast<float> (static_cast<int> (tailTop) + 1);
    tail.step.refreshMaximumDelays();
    for (auto& line : tailLines)
        line.setMaximumDelay (static_cast<int> (tailTop + 1.0f));
    for (auto& line : modulatedLines)
        line.setMaximumDelay (static_cast<int> ((1.0f + maximumModulationIntensity) * (tailTop + 1.0f)));

    for (auto [ring, seconds] : { std::pair { &early, 0.08 }, std::pair { &tail, 0.12 } })
    {
        ring->step.prepare();
        for (auto& filter : ring->filters)
            filter.prepare (spec);

        if (ring == &tail)
        {
            registerValues.fill (0.0f);
            sine.prepare (spec);
            cosine.prepare (spec);
        }

        ring->fade.reset (static_cast<int> (std::floor (static_cast<double> (sampleRate) * seconds)));
        ring->fade.setCurrentAndTargetValue (1.0f);
    }

    // lengths from the size as it stands
    const auto size = registry->getCurrentValue (ParameterId::size);
    const auto tailSamples = (size * range ("idbv_tl") + values["idbv_tl_bottom"]) * sampleRate / 1000.0f;
    requestTailDelay (tailSamples);
    applyTailDelay (tailSamples);
    applyEarlyDelay ((size * range ("idbv_er") + values["idbv_er_bottom"]) * sampleRate / 1000.0f);

    // spreads from the diffusion as it stands
    early.step.maximumDelayRange = static_cast<int> (ms ("ddrs_er_top")) + 1;
    early.step.refreshMaximumDelays();
    tail.step.maximumDelayRange = static_cast<int> (ms ("ddrs_tl_top")) + 1;
    tail.step.refreshMaximumDelays();

    const auto spread = 1.0f - registry->getCurrentValue (ParameterId::diffusion);
    early.step.delayRange = static_cast<int> ((spread * range ("ddrs_er") + values["ddrs_er_bottom"]) * sampleRate / 1000.0f);
    early.step.refreshDelays();
    tail.step.delayRange = static_cast<int> ((spread * range ("ddrs_tl") + values["ddrs_tl_bottom"]) * sampleRate / 1000.0f);
    tail.step.refreshDelays();
    early.appliedDiffusion = static_cast<float> (early.step.delayRange);
    tail.appliedDiffusion = static_cast<float> (tail.step.delayRange);

    // nothing waits to be applied
    for (auto* ring : { &early, &tail })
    {
        ring->requestedDelay = ring->appliedDelay;
        ring->requestedDiffusion = ring->appliedDiffusion;
    }

    reset();
    attachParameters();
}

void Hall::reset()
{
    for (auto& frame : frames)
        frame.fill (0.0f);

    for (auto* ring : { &early, &tail })
    {
        for (auto& filter : ring->filters)
            filter.reset();
        ring->step.reset();
    }

    for (auto& line : earlyLines)
        line.clear();
    for (auto& line : tailLines)
        line.clear();
    for (auto& line : modulatedLines)
        line.clear();

    registerValues.fill (0.0f);
    guard = 1.0f;
    rightDelay.clear();
}

void Hall::applyEarlyDelay (float delaySamples)
{
    early.appliedDelay = delaySamples;
    early.step.offsetScale = std::trunc (delaySamples);
    early.step.refreshDelays();

    const auto whole = std::floor (delaySamples);
    for (auto& line : earlyLines)
        line.setDelay ({ static_cast<std::int32_t> (whole), delaySamples - whole });
}

void Hall::applyTailDelay (float delaySamples)
{
    tail.appliedDelay = delaySamples;
    tail.step.offsetScale = std::trunc (delaySamples);
    tail.step.refreshDelays();

    for (auto& line : tailLines)
        line.setDelay (limitedDelay (tailDelay, line.length()));

    // the modulated lines swing about the delay applied
    modulationBase = tailDelay;
    setModulationDepths();
    modulatedLines[1].setDelay (limitedDelay (modulationBase + sine.currentValue, modulatedLines[1].length()));
    modulatedLines[0].setDelay (limitedDelay (modulationBase + cosine.currentValue, modulatedLines[0].length()));
}

void Hall::setModulationDepths()
{
    // a modulated line stays at least one sample long
    sine.setDepth (std::max (2.0f * modulationBase * modulationIntensity - 2.0f, 0.0f));
    cosine.setDepth (std::max (2.0f * modulationBase * modulationIntensity - 2.0f, 0.0f));
}

void Hall::requestTailDelay (float delaySamples)
{
    tailDelay = delaySamples;

    // the mean of six line delays and the two modulated lines' bases
    auto sum = delaySamples + delaySamples;
    for (int i = 0; i < 6; ++i)
        sum += delaySamples;
    averageDelay = sum / 8.0f;
    loopLength = averageDelay + halfDiffusionRange;
}

void Hall::refreshTailFeedback()
{
    if (holdsForEver (registry->getCurrentValue (ParameterId::decay)))
        return;

    const auto decaySamples = decayCurve * decayTimeRangeSamples + decayTimeBottomSamples;
    tail.feedback = std::clamp (std::pow (0.001f, loopLength / decaySamples), 0.0f, 1.0f);
}

void Hall::requestLengths()
{
    // Lengths a project starts with arrive while the lines are empty: at once.
    if (registry->isDeliveringStartingValues())
    {
        applyPendingChanges (early, false);
        applyPendingChanges (tail, true);
        return;
    }

    early.fade.setTargetValue (0.0f);
    tail.fade.setTargetValue (0.0f);
}

void Hall::applyPendingChanges (Ring& ring, bool isTail)
{
    if (! marlune::approximatelyEqual (ring.appliedDelay, ring.requestedDelay))
    {
        if (isTail)
            applyTailDelay (ring.requestedDelay);
        else
            applyEarlyDelay (ring.requestedDelay);
        ring.appliedDelay = ring.requestedDelay;
    }

    if (! marlune::approximatelyEqual (ring.appliedDiffusion, ring.requestedDiffusion))
    {
        ring.step.delayRange = static_cast<int> (ring.requestedDiffusion);
        ring.step.refreshDelays();
        ring.appliedDiffusion = ring.requestedDiffusion;
    }

    // the fade always comes back: left at 0 it would mute the ring for good
    if (ring.fade.getTargetValue() != 1.0f)
        ring.fade.setTargetValue (1.0f);
}

void Hall::process (float* left, float* right)
{
    // spread: even channels from the left input, odd ones from the right
    for (int t = 0; t < chunk; ++t)
        for (size_t k = 0; k < 8; ++k)
            frames[static_cast<size_t> (t)][k] = k % 2 == 0 || right == nullptr ? left[t] : right[t];

    const auto earlyLevel = 0.9f * 0.9f * 1.2f;
    const auto outputLevel = 0.9f * 0.9f * 0.7f;
    std::array<float, 8> energy {}; // of the tail's register over the chunk

    for (int t = 0; t < chunk; ++t)
    {
        auto& frame = frames[static_cast<size_t> (t)];

        // early ring: damped line outputs join the input, diffuse, recirculate
        {
            const auto fade = early.fade.getNextValue();
            if (fade == 0.0f)
                applyPendingChanges (early, false);

            const auto m = early.dampingMix;
            for (size_t k = 0; k < 8; ++k)
            {
                const auto y = earlyLines[k].readWhole();
                const auto damped = early.filters[k].processSample (y);
                frame[k] = frame[k] + (1.0f - m) * y + m * damped;
            }

            early.step.process (frame);

            const auto gain = early.feedback * fade;
            for (size_t k = 0; k < 8; ++k)
                earlyLines[k].push (frame[k] * gain);
        }

        const auto earlyFrame = frame;

        // tail ring: register, damped, plus the input -> lines -> diffusion -> register
        {
            const auto fade = tail.fade.getNextValue();
            if (fade == 0.0f)
                applyPendingChanges (tail, true);

            const auto m = tail.dampingMix;
            for (size_t k = 0; k < 8; ++k)
            {
                const auto r = registerValues[k];
                const auto w = (1.0f - m) * r + m * tail.filters[k].processSample (r) + frame[k];

                if (k < 6)
                {
                    tailLines[k].push (w);
                    frame[k] = tailLines[k].readWhole();
                }
                else
                {
                    modulatedLines[k - 6].push (w);
                    frame[k] = modulatedLines[k - 6].read();
                }
            }

            tail.step.process (frame);

            const auto gain = (tail.feedback * guard) * fade;
            for (size_t k = 0; k < 8; ++k)
            {
                registerValues[k] = gain * frame[k];
                energy[k] += registerValues[k] * registerValues[k];
            }

            // each oscillator is stepped twice a sample; the second value moves its line
            sine.next();
            cosine.next();
            modulatedLines[1].setDelay (limitedDelay (modulationBase + sine.next(), modulatedLines[1].length()));
            modulatedLines[0].setDelay (limitedDelay (modulationBase + cosine.next(), modulatedLines[0].length()));
        }

        // out: early channels 4 and 5 with tail channels 1 and 2
        left[t] = (earlyFrame[4] * earlyLevel + frame[1]) * outputLevel;
        if (right != nullptr)
            right[t] = (earlyFrame[5] * earlyLevel + frame[2]) * outputLevel;
    }

    // A loop that keeps its energy can gain some where its modulated lines
    // move fast: its level is kept below a ceiling (RMS 2 a line), the loop
    // gain lowered a chunk at a time while above it and let back slowly.
    const auto meanSquare = ((energy[0] + energy[4]) + (energy[1] + energy[5]) + ((energy[2] + energy[6]) + (energy[3] + energy[7]))) / (8.0f * chunk);
    if (meanSquare > 4.0f)
        guard *= std::sqrt (4.0f / meanSquare);
    else if (guard < 1.0f)
        guard = std::min (1.0f, guard * 1.0001f);

    // the right channel 8 ms late
    if (right != nullptr)
        for (int t = 0; t < chunk; ++t)
        {
            rightDelay.push (right[t]);
            right[t] = rightDelay.readWhole();
        }
}

void Hall::attachParameters()
{
    auto& r = *registry;
    decayTimeBottomSamples = values["decayTime_bottom"] * sampleRate;
    decayTimeRangeSamples = range ("decayTime") * sampleRate;

    r.addUpdateFunction (ParameterId::dampingFreq, [this] (float hz)
    {
        lowPass (*early.coefficients, rate, static_cast<float> (static_cast<int> (hz)));
        lowPass (*tail.coefficients, rate, static_cast<float> (static_cast<int> (hz)));
    });

    const auto p = exponentFor (values["dampingIntensity_default"]);
    r.addUpdateFunction (ParameterId::dampingIntensity, [this, p] (float v)
    {
        tail.dampingMix = curve (v, p);
        early.dampingMix = curve (v, p);
    });

    const auto e = exponentFor ((values["decayTime_default"] - values["decayTime_bottom"]) / range ("decayTime"));
    r.addUpdateFunction (ParameterId::decay, [this, e] (float v)
    {
        early.feedback = std::clamp (values["decay_er_bottom"] + v * range ("decay_er"), 0.0f, 1.0f);

        // at the top of the range the tail never decays
        if (holdsForEver (v))
        {
            tail.feedback = std::clamp (v, 0.0f, 1.0f);
            return;
        }

        decayCurve = curve (v, e);
        const auto decaySamples = decayCurve * decayTimeRangeSamples + decayTimeBottomSamples;
        tail.feedback = std::clamp (std::pow (0.001f, loopLength / decaySamples), 0.0f, 1.0f);
    });

    r.addUpdateFunction (ParameterId::size, [this] (float s)
    {
        const auto tailSamples = (s * range ("idbv_tl") + values["idbv_tl_bottom"]) * sampleRate / 1000.0f;
        tail.requestedDelay = tailSamples;
        requestTailDelay (tailSamples);
        early.requestedDelay = (s * range ("idbv_er") + values["idbv_er_bottom"]) * sampleRate / 1000.0f;
        requestLengths();

        refreshTailFeedback();
    });

    r.addUpdateFunction (ParameterId::diffusion, [this] (float v)
    {
        const auto u = 1.0f - v;
        early.requestedDiffusion = std::trunc ((u * range ("ddrs_er") + values["ddrs_er_bottom"]) * sampleRate / 1000.0f);
        tail.requestedDiffusion = std::trunc ((u * range ("ddrs_tl") + values["ddrs_tl_bottom"]) * sampleRate / 1000.0f);
        halfDiffusionRange = tail.requestedDiffusion * 0.5f;
        loopLength = halfDiffusionRange + averageDelay;
        requestLengths();

        refreshTailFeedback();
    });

    r.addUpdateFunction (ParameterId::modulationFrequency, [this] (float hz)
    {
        sine.setFrequency (hz);
        cosine.setFrequency (hz);
    });

    const auto q = exponentFor (values["modulationIntensity_default"]);
    r.addUpdateFunction (ParameterId::modulationWidth, [this, q] (float v)
    {
        const auto x = curve (v, q);
        modulationIntensity = x > 0.0f ? x * maximumModulationIntensity : 0.0f;
        setModulationDepths();
    });
}

//==============================================================================
Engine::Engine (juce::AudioProcessor& processor)
    : registry (std::make_shared<MarluneParameterHandler> (processor))
{
    hall = std::make_unique<Hall> (registry, ParameterRangeValues().hallValues);
    registry->initiate();
    mixer.setMixingRule (juce::dsp::DryWetMixingRule::sin3dB);

    tilt.get<0>().state = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    tilt.get<1>().state = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    highCut.state = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 1.0f, 0.0f);
    lowCut.state = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 1.0f, 0.0f);
}

Engine::~Engine() = default;

void Engine::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;
    spec.numChannels = juce::jlimit<juce::uint32> (1, 2, spec.numChannels);
    spec.maximumBlockSize = juce::jmax<juce::uint32> (1, spec.maximumBlockSize);
    maximumBlockSize = spec.maximumBlockSize;
    sampleRate = static_cast<float> (spec.sampleRate);

    for (auto& channel : chunkIn)
        channel.fill (0.0f);
    for (auto& channel : chunkOut)
        channel.fill (0.0f);
    chunkPosition = 0;

    registry->highCutSmoother->reset (spec.sampleRate, 0.0001);
    registry->tiltSmoother->reset (spec.sampleRate, 0.001);
    registry->modulationWidthSmoother->reset (spec.sampleRate, 0.01);

    const auto longestMs = registry->apvts->getParameterRange (ParameterId::predelayMs).end;
    for (auto& line : preDelay)
        line.setMaximumDelay (static_cast<int> (std::ceil (longestMs * sampleRate / 1000.0f)) + 1);

    registry->clearUpdateFunctions();
    attachParameters();
    hall->prepare (spec);

    tilt.prepare (spec);
    highCut.prepare (spec);
    lowCut.prepare (spec);
    envelope.prepare (spec);
    envelope.setLevelCalculationType (juce::dsp::BallisticsFilterLevelCalculationType::peak);
    envelope.setAttackTime (attackMs);
    envelope.setReleaseTime (releaseMs);
    dry.setSize (static_cast<int> (spec.numChannels), static_cast<int> (maximumBlockSize));

    reset();
    mixer.prepare (spec);
    preDelayMs.reset (spec.sampleRate, 0.3);

    // the settings are where the sound starts
    registry->callAllUpdateFunctions();
}

void Engine::reset()
{
    // every signal, the chunks' too: after a host's release, silence in gives silence out
    for (auto* chunk : { &chunkIn, &chunkOut })
        for (auto& channel : *chunk)
            channel.fill (0.0f);

    dry.clear();
    for (auto& line : preDelay)
        line.clear();
    hall->reset();
    tilt.reset();
    highCut.reset();
    lowCut.reset();
    envelope.reset();
    mixer.reset();
}

void Engine::process (juce::dsp::AudioBlock<float> block)
{
    juce::ScopedNoDenormals noDenormals;
    const auto channels = std::min<size_t> (block.getNumChannels(), spec.numChannels);

    for (size_t start = 0; start < block.getNumSamples(); start += maximumBlockSize)
        processPiece (block.getSubsetChannelBlock (0, channels)
                          .getSubBlock (start, std::min (maximumBlockSize, block.getNumSamples() - start)));
}

void Engine::processPiece (juce::dsp::AudioBlock<float> block)
{
    const auto n = block.getNumSamples();
    const auto channels = block.getNumChannels();
    auto dryBlock = juce::dsp::AudioBlock<float> (dry).getSubsetChannelBlock (0, channels).getSubBlock (0, n);
    dryBlock.copyFrom (block);

    // pre-delay, gliding sample by sample while its setting moves
    if (! marlune::approximatelyEqual (preDelayMs.getCurrentValue(), preDelayMs.getTargetValue()))
    {
        std::vector<float> ramp (n);
        for (auto& d : ramp)
            d = static_cast<float> (std::max (0.0, static_cast<double> (sampleRate) * preDelayMs.getNextValue() / 1000.0));

        for (size_t c = 0; c < channels; ++c)
            for (size_t i = 0; i < n; ++i)
            {
                auto& line = preDelay[c];
                line.push (block.getSample (static_cast<int> (c), static_cast<int> (i)));
                block.setSample (static_cast<int> (c), static_cast<int> (i), line.read());
                line.setDelay (limitedDelay (ramp[i], line.length()));
            }
    }
    else
    {
        for (size_t c = 0; c < channels; ++c)
            for (size_t i = 0; i < n; ++i)
            {
                preDelay[c].push (block.getSample (static_cast<int> (c), static_cast<int> (i)));
                block.setSample (static_cast<int> (c), static_cast<int> (i), preDelay[c].read());
            }
    }

    // the Hall, 32 samples at a time: its output comes out 32 samples after its input
    for (size_t i = 0; i < n; ++i)
    {
        for (size_t c = 0; c < channels; ++c)
        {
            chunkIn[c][static_cast<size_t> (chunkPosition)] = block.getSample (static_cast<int> (c), static_cast<int> (i));
            block.setSample (static_cast<int> (c), static_cast<int> (i), chunkOut[c][static_cast<size_t> (chunkPosition)]);
        }

        if (++chunkPosition == Hall::chunk)
        {
            chunkOut = chunkIn;
            hall->process (chunkOut[0].data(), spec.numChannels > 1 ? chunkOut[1].data() : nullptr);
            chunkPosition = 0;
        }
    }

    // tone
    const juce::dsp::ProcessContextReplacing<float> context (block);
    tilt.process (context);
    highCut.process (context);
    lowCut.process (context);

    // ducking under the dry signal
    const auto ducked = std::min<size_t> (channels, 2);
    for (size_t c = 0; c < ducked; ++c)
        for (size_t i = 0; i < n; ++i)
        {
            const auto e = envelope.processSample (static_cast<int> (c), dry.getSample (static_cast<int> (c), static_cast<int> (i)));
            const auto g = e < threshold ? 1.0f : std::pow (e * thresholdInverse, ratioInverse - 1.0f);
            block.setSample (static_cast<int> (c), static_cast<int> (i), block.getSample (static_cast<int> (c), static_cast<int> (i)) * g);
        }

    // mix
    mixer.pushDrySamples (dryBlock);
    mixer.mixWetSamples (block);
}

void Engine::attachParameters()
{
    auto& r = *registry;

    r.addUpdateFunction (ParameterId::predelayMs, [this] (float ms)
    {
        if (! registry->isDeliveringStartingValues())
        {
            preDelayMs.setTargetValue (ms);
            return;
        }

        preDelayMs.setCurrentAndTargetValue (ms);
        for (auto& line : preDelay)
            line.setDelay (limitedDelay (ms * sampleRate / 1000.0f, line.length()));
    });

    r.addUpdateFunction (ParameterId::highCut, [this] (float hz)
    {
        lowPass (*highCut.state, spec.sampleRate, static_cast<float> (static_cast<int> (hz)));
    });

    r.addUpdateFunction (ParameterId::lowCut, [this] (float hz)
    {
        highPass (*lowCut.state, spec.sampleRate, static_cast<float> (static_cast<int> (hz)));
    });

    r.addUpdateFunction (ParameterId::mix, [this] (float v)
    {
        mixer.setWetMixProportion (v);
        if (registry->isDeliveringStartingValues())
            mixer.reset();
    });

    const auto setDucking = [this]
    {
        threshold = juce::Decibels::decibelsToGain (thresholdDb, -200.0f);
        thresholdInverse = 1.0f / threshold;
        ratioInverse = 1.0f / ratio;
        envelope.setAttackTime (attackMs);
        envelope.setReleaseTime (releaseMs);
    };

    r.addUpdateFunction (ParameterId::duckingAmount, [this, setDucking] (float v)
    {
        thresholdDb = -80.0f * (1.0f - v);
        ratio = 1.0f + 19.0f * v;
        setDucking();
    });

    r.addUpdateFunction (ParameterId::duckingSpeed, [this, setDucking] (float v)
    {
        const auto slowness = 0.1f + 0.9f * (1.0f - v);
        attackMs = 200.0f * slowness;
        releaseMs = 1200.0f * slowness;
        setDucking();
    });

    // the knob's middle gives the Hall's own default tilt
    const auto k = exponentFor (registry->getRangeValueSet (0.0f)["tilt_default"]);
    r.addUpdateFunction (ParameterId::tilt, [this, k] (float v)
    {
        const auto t = curve (v, k);
        const auto gainDb = 24.0f * t - 12.0f;
        const auto q = std::max (std::abs (gainDb / 10.0f), 0.4f);

        using Design = juce::dsp::IIR::ArrayCoefficients<float>;
        *tilt.get<0>().state = Design::makeLowShelf (spec.sampleRate, 1000.0f, q, juce::Decibels::decibelsToGain (-gainDb / 2.0f, -100.0f));
        *tilt.get<1>().state = Design::makeHighShelf (spec.sampleRate, 1000.0f, q, juce::Decibels::decibelsToGain (gainDb, -100.0f));
    });
}
} // namespace reference
