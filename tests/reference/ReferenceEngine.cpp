/*
 * A reference reverb engine: Engine takes audio blocks and cuts them into pieces no longer than
 * the prepared block size. Each piece passes through a cross-fading pre-delay, then the Hall (run
 * 32 samples at a time, so one chunk late), then a tone stage of two shelves and two first-order
 * filters, ducking keyed by the dry signal, and a dry/wet mixer. The Hall feeds an early ring into
 * a tail ring. Each ring is an eight-channel loop of delay lines, damping filters and a
 * DiffusionStep; the tail adds two fractional lines swung by a sine and a cosine oscillator.
 * Parameter callbacks registered with the registry request new lengths, which are applied only
 * when a ring's fade reaches zero, and the old reads are then cross-faded into the new ones.
 * process relies on what prepare sets, and Engine::prepare registers both its own and the Hall's
 * callbacks before running them all.
 */
#include "ReferenceEngine.h"

#include "common/ApproximatelyEqual.h"
#include "parameters/ParameterIds.h"

#include <algorithm>
#include <cmath>

namespace reference
{
namespace
{
// When a fraction is below this and a whole sample is spare, the read moves one sample earlier
// with the fraction raised by 1, keeping the allpass fraction in [0.618, 1.618). For example, {10,
// 0.2} becomes {9, 1.2}, with coefficient (1 - 1.2) / (1 + 1.2) = -0.0909.
constexpr float flattestFraction = 0.618f;

/** y = v^(1/k), written as the mapping writes it, with k chosen so that
    v = 0.5 gives valueAtMidTravel. */
float exponentFor (float valueAtMidTravel) { return -0.30103f / std::log10 (valueAtMidTravel); }
// Worked: exponentFor (0.25) = -0.30103 / -0.60206 = 0.5, and curve (0.5, 0.5) = 10^(log10 0.5 /
// 0.5) = 0.25. For v = 0 the logarithm is minus infinity and the result is 0 while k is positive.
float curve (float v, float k) { return std::pow (10.0f, std::log10 (v) / k); }

/** At the top of its range the decay holds the tail for ever. */
bool holdsForEver (float decay) { return ! (decay < 1.0f) || marlune::approximatelyEqual (decay, 1.0f); }

/** The bilinear designs turn unstable above Nyquist: cutoffs stay below 0.49 of the rate. */
float playable (float hz, double rate) { return std::clamp (hz, 1.0f, static_cast<float> (rate * 0.49)); }

// Assigns the design into the existing coefficients object rather than replacing the pointer, so
// every filter sharing that object plays the new design.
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
    // The buffer holds n + 2 samples and never fewer than 3: a whole read at delay n needs n + 1
    // slots, and the fractional read also takes the sample after it. For example, n = 10 gives 12
    // slots.
    maximumDelay = n;
    resize (std::max (n + 2, 3));
}

void Line::setDelay (Delay d)
{
    // A delay at or beyond the prepared maximum grows the buffer to d.samples + 3 slots instead of
    // being refused. The extra slots are added as zeros after the existing samples.
    if (maximumDelay <= d.samples)
    {
        maximumDelay = d.samples + 1;
        resize (std::max (d.samples + 3, 3));
    }
    delay = d;
}

void Line::push (float x)
{
    // The write position runs backwards and wraps from 0 to length - 1, so the newest sample sits
    // at writeIndex and a sample written d pushes earlier sits at writeIndex + d (mod length).
    // With length 12 and writeIndex 0, a push writes slot 11.
    if (writeIndex == 0)
        writeIndex = length();
    --writeIndex;
    buffer[static_cast<size_t> (writeIndex)] = x;
}

float Line::readWhole() const
{
    // Delay 0 returns the last sample pushed. A read taken before the push therefore gives the
    // input delayed by d + 1 samples, and a read taken after it gives exactly d.
    return buffer[static_cast<size_t> ((delay.samples + writeIndex) % length())];
}

void Line::clear() { std::fill (buffer.begin(), buffer.end(), 0.0f); }

// Existing samples keep their slots and new slots start at zero. A write position beyond a shorter
// buffer restarts at 0.
void Line::resize (int newLength)
{
    buffer.resize (static_cast<size_t> (newLength), 0.0f);
    if (writeIndex >= newLength)
        writeIndex = 0;
}

// The base class stores the delay and grows the buffer if needed. asSet keeps the delay as
// requested, before the shift below, and the pre-delay's cross-fade reads it back.
void FractionalLine::setDelay (Delay d)
{
    Line::setDelay (d);
    asSet = d;
    if (d.fraction < flattestFraction && d.samples > 0)
        delay = { d.samples - 1, d.fraction + 1.0f };
    // First-order allpass coefficient for the fraction actually played: a fraction of 0.5 gives
    // 0.333, and 1.5 gives -0.2.
    coefficient = (1.0f - delay.fraction) / (1.0f + delay.fraction);
}

float FractionalLine::read()
{
    // i0 is the sample delay.samples old and i1 the one before it. i1 is the larger index, so
    // wrapping both only when i1 overflows covers i0 too.
    auto i0 = delay.samples + writeIndex;
    auto i1 = i0 + 1;
    if (i1 >= length())
    {
        i0 %= length();
        i1 %= length();
    }

    const auto x0 = buffer[static_cast<size_t> (i0)];
    // Allpass interpolation y = x[i1] + c (x[i0] - previous y). The previous output is state, so
    // read must be called exactly once per sample, and clear resets that state. A fraction of
    // exactly 0 passes x[i0] through but still records it as the last output.
    const auto y = delay.fraction == 0.0f ? x0 : buffer[static_cast<size_t> (i1)] + coefficient * (x0 - lastOutput);
    lastOutput = y;
    return y;
}

void FractionalLine::clear()
{
    Line::clear();
    lastOutput = 0.0f;
}

// Splits a delay in samples into whole and fraction for a buffer of the given length. For example,
// 5.25 with length 12 gives {5, 0.25}.
Delay limitedDelay (float samplesWithFraction, int length)
{
    const auto size = static_cast<float> (length);
    auto whole = std::floor (samplesWithFraction);
    const auto fraction = samplesWithFraction - whole;

    // A whole part below 1, above the length or NaN is clamped to [0, length - 3]. So 0.4 gives
    // {0, 0.4}, 20.5 with length 12 gives {9, 0.5}, and a whole part between length - 3 and the
    // length passes unchanged.
    if (! (whole >= 1.0f && whole <= size))
        whole = std::max (0.0f, std::min (size - 3.0f, std::isnan (whole) ? 0.0f : whole));

    // An infinite input leaves a NaN fraction (infinity minus infinity), and that becomes 0 here.
    return { static_cast<std::int32_t> (whole), std::isfinite (fraction) ? fraction : 0.0f };
}

//==============================================================================
juce::Random Random::stream (std::uint64_t which) const
{
    // splitmix64 of the seed and the stream, cut to the generator's 48 bits
    std::uint64_t z = static_cast<std::uint64_t> (seed) + which * 0x9e3779b97f4a7c15ull;
    // The mixing is deterministic: the same seed and stream index always rebuild the same
    // generator, and different indices give different generators from one seed. The step uses
    // index 1 for its delays and index 2 for its flips.
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z = z ^ (z >> 31);
    return juce::Random (static_cast<juce::int64> (z & 0xffffffffffffull));
}

// The lines are sized before refreshDelays sets their delays. Each call adds 1 to
// maximumDelayRange and to the truncated maximumOffsetScale, so the Hall sets both before calling
// this. It later overwrites maximumDelayRange and refreshes the maxima again.
void DiffusionStep::prepare()
{
    maximumDelayRange += 1;
    refreshMaximumDelays();
    maximumOffsetScale = std::trunc (maximumOffsetScale) + 1.0f;
    refreshMaximumDelays();
    refreshDelays();
    drawFlips();
}

void DiffusionStep::drawFlips()
{
    // Restarting stream 2 on each call means that the same seed redraws the same signs.
    auto generator = random.stream (2);
    for (auto& flip : flips)
        flip = generator.nextBool();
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
    // Restarting stream 1 means the same seed and delayRange redraw the same delays, so resizing
    // alone changes only the offsets and not the jitter.
    auto generator = random.stream (1);
    const auto n = static_cast<float> (delayRange);
    const auto randomRange = std::max (0, static_cast<int> (n * 0.125f));

    for (size_t k = 0; k < 8; ++k)
    {
        const auto kf = static_cast<float> (k);
        // nextInt gives 0 to randomRange - 1, and draws of 0 or 1 become 1, so the jitter lies
        // between 1 and randomRange - 1, or is 1 when the range is under 8 samples.
        auto jitter = randomRange > 0 ? generator.nextInt (randomRange) : 0;
        if (jitter < 2)
            jitter = 1;

        // Line k's delay is the spread n * k / 8, plus an offset that grows with offsetScale, plus
        // the jitter. For example, n = 80, k = 2, a factor of 0.04 and a scale of 500 give 20 + 40
        // + a jitter of 1 to 9. setDelay grows the line if this passes its maximum.
        delays[k] = static_cast<int> (n * kf / 8.0f) + static_cast<int> (kf * offsetFactor * offsetScale) + jitter;
        lines[k].setDelay ({ delays[k], 0.0f });
    }
}

/** The Hadamard mix, Sylvester order, as three stages of butterflies. */
static void mixByHadamard (Frame& y)
{
    // The half-widths 1, 2 and 4 make three stages. Afterwards each output is the sum of all eight
    // inputs with signs of +1 or -1, and output 0 takes every input with a plus sign.
    for (size_t half = 1; half < 8; half *= 2)
        for (size_t i = 0; i < 8; i += 2 * half)
            for (size_t j = i; j < i + half; ++j)
            {
                const auto a = y[j];
                const auto b = y[j + half];
                y[j] = a + b;
                y[j + half] = a - b;
            }
}

// Each line is read before it is pushed, so channel k is delayed by delays[k] + 1 samples. The
// Hadamard mix scaled by 1/sqrt(8) is orthogonal and the flips only change signs, so the mixing
// keeps the frame's energy.
void DiffusionStep::process (Frame& frame)
{
    Frame y;

    // delay: each line is read before it is written
    for (size_t k = 0; k < 8; ++k)
    {
        // Reading first, the delayed sample comes out before the new input takes a slot.
        y[k] = lines[k].readWhole();
        lines[k].push (frame[k]);
    }

    mixByHadamard (y);

    // scale by 1/sqrt(8), then flip
    constexpr auto scale = 0.35355339f;
    for (size_t k = 0; k < 8; ++k)
        frame[k] = flips[k] ? -(y[k] * scale) : y[k] * scale;
}

// Used while a ring cross-fades after a change: w = 0 plays the delays and flips from before the
// change, and w = 1 plays the current ones.
void DiffusionStep::processCrossfading (Frame& frame, const std::array<int, 8>& delaysBefore, const std::array<bool, 8>& flipsBefore, float w)
{
    Frame y;

    // delay: each line read at both delays before it is written
    for (size_t k = 0; k < 8; ++k)
    {
        auto& line = lines[k];
        // The read at the earlier delay uses the same write position as readWhole, so both reads
        // come from one buffer.
        const auto before = line.buffer[static_cast<size_t> ((delaysBefore[k] + line.writeIndex) % line.length())];
        const auto now = line.readWhole();
        y[k] = before + w * (now - before);
        line.push (frame[k]);
    }

    mixByHadamard (y);

    // scale and flip, the signs cross-faded too
    constexpr auto scale = 0.35355339f;
    for (size_t k = 0; k < 8; ++k)
    {
        // The gains are blended linearly, so a channel whose sign changed passes through 0 at w =
        // 0.5: the average of 0.3536 and -0.3536.
        const auto was = flipsBefore[k] ? -scale : scale;
        const auto is = flips[k] ? -scale : scale;
        frame[k] = y[k] * (was + w * (is - was));
    }
}

//==============================================================================
void Oscillator::prepare (const juce::dsp::ProcessSpec& spec)
{
    // The output holds each value for updateInterval calls. It swings between -depth/2 and
    // +depth/2, because next multiplies by 0.5.
    depth = 21.0f;
    updateInterval = 2;
    countdown = 2;

    // The lookup table gets two points per tenth of the sample rate: 9600 points at 48 kHz.
    const auto tableSize = 2 * static_cast<size_t> (spec.sampleRate / 10.0);
    oscillator.setFrequency (1.0f);
    // The oscillator is prepared at the host rate * 0.5 / updateInterval, which is 12000 Hz for
    // 48000.
    oscillator.prepare ({ spec.sampleRate * 0.5 / updateInterval, spec.maximumBlockSize, spec.numChannels });

    if (cosine)
        oscillator.initialise ([] (float x) { return std::cos (x); }, tableSize);
    else
        oscillator.initialise ([] (float x) { return std::sin (x); }, tableSize);
}

// The second argument set to true makes the new frequency take effect at once rather than through
// the oscillator's own ramp.
void Oscillator::setFrequency (float hz) { oscillator.setFrequency (hz, true); }

void Oscillator::setDepth (float newDepth) { depth = newDepth; }

// With updateInterval 2, the first call after a refresh returns the held value and the second
// computes a new one. The Hall makes two calls per sample, so the oscillator advances once per
// sample.
float Oscillator::next()
{
    if (--countdown != 0)
        return currentValue;

    countdown = updateInterval;
    currentValue = oscillator.processSample (0.0f) * depth * 0.5f;
    return currentValue;
}

//==============================================================================
void Hall::Ring::setFeedback (float gain, bool atOnce)
{
    // feedback keeps the latest target, which prepare reapplies at once after resetting the
    // glide's length.
    feedback = gain;
    if (atOnce)
        feedbackGlide.setCurrentAndTargetValue (gain);
    else
        feedbackGlide.setTargetValue (gain);
}

void Hall::Ring::setDampingMix (float mix, bool atOnce)
{
    dampingMix = mix;
    if (atOnce)
    {
        dampingMixGlide.setCurrentAndTargetValue (mix);
        // playedDampingMix otherwise changes only in glideDamping while the glide is moving, so a
        // jump must set it here.
        playedDampingMix = mix;
    }
    else
    {
        dampingMixGlide.setTargetValue (mix);
    }
}

// dampingHz keeps the exact target, and glideDamping designs it on the glide's last chunk.
void Hall::Ring::setDampingHz (int hz, bool atOnce)
{
    dampingHz = hz;
    const auto target = static_cast<float> (hz);

    // a glide by ratios needs two positive ends
    if (! atOnce && dampingHzGlide.getCurrentValue() > 0.0f && target > 0.0f)
    {
        dampingHzGlide.setTargetValue (target);
        return;
    }

    // The glide is clamped to at least 1 Hz so that a later multiplicative glide starts from a
    // positive value. Before prepare the rate is 0, so the design waits until prepare calls this
    // again with atOnce.
    dampingHzGlide.setCurrentAndTargetValue (std::max (target, 1.0f));
    if (rate > 0.0)
        lowPass (*coefficients, rate, target);
}

// Called once per chunk: each glide jumps ahead by chunk samples, and the low-pass is redesigned
// from where the frequency glide now stands, using the exact target once it has arrived.
void Hall::Ring::glideDamping()
{
    if (dampingMixGlide.isSmoothing())
        playedDampingMix = dampingMixGlide.skip (chunk);

    if (dampingHzGlide.isSmoothing())
    {
        const auto hz = dampingHzGlide.skip (chunk);
        lowPass (*coefficients, rate, dampingHzGlide.isSmoothing() ? hz : static_cast<float> (dampingHz));
    }
}

// left = length gives 0, left = 0 gives 1, and half way gives 0.5. For example, length 960 with
// 480 left gives 0.5 - 0.5 cos(pi/2) = 0.5.
float crossfadeWeight (int left, int length)
{
    // a raised cosine from the old reads to the new
    const auto x = 1.0f - static_cast<float> (left) / static_cast<float> (length);
    return 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * x);
}

float Hall::Ring::weight()
{
    // Called once per sample while cross-fading. The first weight is 0, and the last, with one
    // step left, is just under 1.
    const auto w = crossfadeWeight (crossfadeLeft, crossfadeLength);
    --crossfadeLeft;
    return w;
}

// Takes a snapshot of the reads as they stand, before applyPendingChanges moves them, so the
// cross-fade can keep reading at the old places.
void Hall::rememberReads (Ring& ring, bool isTail)
{
    ring.stepDelaysBefore = ring.step.delays;
    ring.flipsBefore = ring.step.flips;

    if (! isTail)
    {
        earlyDelayBefore = earlyLines[0].delay.samples;
        return;
    }

    // All six plain tail lines share one delay. Each modulated line keeps its full interpolator
    // state (delay, coefficient, last output and target), so its old read continues as a separate
    // allpass.
    tailDelayBefore = tailLines[0].delay;
    modulationBaseBefore = modulationBase;
    for (size_t m = 0; m < 2; ++m)
        modulatedBefore[m] = { modulatedLines[m].delay, modulatedLines[m].coefficient, modulatedLines[m].lastOutput, modulatedTarget[m] };
}

// Each ring gets a different offset factor, so the early and tail diffusers spread their lines
// differently.
Hall::Hall (std::shared_ptr<MarluneParameterHandler> registryToUse, const ValueSet& valuesToUse)
    : registry (std::move (registryToUse)), values (valuesToUse)
{
    early.step.offsetFactor = 0.0354f;
    tail.step.offsetFactor = 0.04f;
    maximumModulationIntensity = values["maximumModulationIntensity"];

    for (auto* ring : { &early, &tail })
    {
        // One coefficients object per ring is shared by its eight damping filters. It starts as a
        // first-order pass-through (b0 = 1, b1 = 0, a0 = 1, a1 = 0) until a frequency is designed.
        ring->coefficients = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 1.0f, 0.0f);
        for (auto& filter : ring->filters)
            filter.coefficients = ring->coefficients;
    }
}

void Hall::setRandomSeed (juce::int64 seed, bool atOnce, bool draw)
{
    // The early ring takes twice the seed and the tail that value plus one, so the two rings draw
    // different delays and flips from one seed.
    early.waitingSeed = static_cast<juce::int64> (static_cast<std::uint64_t> (seed) * 2u);
    tail.waitingSeed = early.waitingSeed + 1;

    // before a prepare: only the seed, which prepare's draws then use
    if (! draw)
    {
        // With no draw the waiting flags are cleared, so a later takeSeed does not redraw what
        // prepare has already drawn with this seed.
        early.seedWaits = tail.seedWaits = false;
        early.step.random.seed = early.waitingSeed;
        tail.step.random.seed = tail.waitingSeed;
        return;
    }

    // The rings are marked as waiting, so takeSeed redraws either now or when applyPendingChanges
    // runs at the ring's next silence.
    early.seedWaits = tail.seedWaits = true;

    if (atOnce)
    {
        takeSeed (early);
        takeSeed (tail);
        return;
    }

    // Fading both rings to zero makes process apply the seed when the fade ends, and then
    // cross-fade the old reads into the new ones.
    early.fade.setTargetValue (0.0f);
    tail.fade.setTargetValue (0.0f);
}

// Does nothing unless a seed is waiting, so the call in every applyPendingChanges is harmless when
// there is none.
void Hall::takeSeed (Ring& ring)
{
    if (! ring.seedWaits)
        return;

    ring.seedWaits = false;
    ring.step.random.seed = ring.waitingSeed;
    ring.step.refreshDelays();
    ring.step.drawFlips();
}

void Hall::prepare (const juce::dsp::ProcessSpec& spec)
{
    // The float rate scales lengths and the double rate designs filters.
    sampleRate = static_cast<float> (spec.sampleRate);
    rate = spec.sampleRate;

    // 8 ms of delay for the right output: 384 samples at 48 kHz. The buffer gets 386 slots, so
    // limitedDelay leaves {384, 0} unchanged.
    const auto rightSamples = 8.0f * sampleRate / 1000.0f;
    rightDelay.setMaximumDelay (static_cast<int> (rightSamples));
    rightDelay.setDelay (limitedDelay (rightSamples, rightDelay.length()));

    // A starting damping mix for the early ring, in place until the damping-intensity callback
    // sets it.
    early.dampingMix = 0.6f;

    // room for the largest size
    const auto earlyTop = ms ("idbv_er_top");
    // The offset scale's maximum follows the largest size, so the diffusion lines can hold the
    // offsets that applyEarlyDelay's offsetScale produces. step.prepare below adds 1 to it.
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

    // The fades last 40 ms for the early ring and 60 ms for the tail. The cross-fade, the feedback
    // glide and the damping glides use 20, 20 and 50 ms.
    for (auto [ring, seconds] : { std::pair { &early, 0.04 }, std::pair { &tail, 0.06 } })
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

        // reset on the glides only sets their lengths. The calls that follow jump each glide to
        // its stored value, and setDampingHz with atOnce now designs the low-pass because the rate
        // is known.
        ring->fade.reset (static_cast<int> (std::floor (static_cast<double> (sampleRate) * seconds)));
        ring->fade.setCurrentAndTargetValue (1.0f);
        // At least one sample, since crossfadeWeight divides by the length: 960 samples at 48 kHz.
        ring->crossfadeLength = std::max (1, static_cast<int> (std::floor (static_cast<double> (sampleRate) * 0.02)));
        ring->crossfadeLeft = 0;

        ring->rate = rate;
        ring->feedbackGlide.reset (static_cast<int> (std::floor (static_cast<double> (sampleRate) * 0.02)));
        ring->dampingMixGlide.reset (static_cast<int> (std::floor (static_cast<double> (sampleRate) * 0.05)));
        ring->dampingHzGlide.reset (static_cast<int> (std::floor (static_cast<double> (sampleRate) * 0.05)));
        ring->setFeedback (ring->feedback, true);
        ring->setDampingMix (ring->dampingMix, true);
        ring->setDampingHz (ring->dampingHz, true);

        // The depth glides over 200 ms, so a change in size or modulation width moves the swing
        // gradually.
        if (ring == &tail)
            depth.reset (static_cast<int> (std::floor (static_cast<double> (sampleRate) * 0.2)));
    }

    // lengths from the size as it stands
    const auto size = registry->getCurrentValue (ParameterId::size);
    const auto tailSamples = (size * range ("idbv_tl") + values["idbv_tl_bottom"]) * sampleRate / 1000.0f;
    // Request before apply: applyTailDelay places the lines at tailDelay, which requestTailDelay
    // sets.
    requestTailDelay (tailSamples);
    applyTailDelay (tailSamples);
    // applyTailDelay has just set a new depth target, and settling jumps both oscillators to it so
    // the first samples do not glide.
    settleModulationDepth();
    applyEarlyDelay ((size * range ("idbv_er") + values["idbv_er_bottom"]) * sampleRate / 1000.0f);

    // spreads from the diffusion as it stands
    early.step.maximumDelayRange = static_cast<int> (ms ("ddrs_er_top")) + 1;
    early.step.refreshMaximumDelays();
    tail.step.maximumDelayRange = static_cast<int> (ms ("ddrs_tl_top")) + 1;
    tail.step.refreshMaximumDelays();

    // The diffusion is inverted: full diffusion gives the bottom spread, and none gives bottom +
    // range.
    const auto spread = 1.0f - registry->getCurrentValue (ParameterId::diffusion);
    early.step.delayRange = static_cast<int> ((spread * range ("ddrs_er") + values["ddrs_er_bottom"]) * sampleRate / 1000.0f);
    early.step.refreshDelays();
    tail.step.delayRange = static_cast<int> ((spread * range ("ddrs_tl") + values["ddrs_tl_bottom"]) * sampleRate / 1000.0f);
    tail.step.refreshDelays();
    // The applied values are recorded so that the callbacks' later requests can be compared with
    // them.
    early.appliedDiffusion = static_cast<float> (early.step.delayRange);
    tail.appliedDiffusion = static_cast<float> (tail.step.delayRange);

    // nothing waits to be applied
    for (auto* ring : { &early, &tail })
    {
        // With requested equal to applied, the first silence finds no length or spread to apply.
        ring->requestedDelay = ring->appliedDelay;
        ring->requestedDiffusion = ring->appliedDiffusion;
    }

    // All audio state is cleared before the callbacks are registered. The callbacks are run later,
    // by Engine::prepare.
    reset();
    attachParameters();
}

// Clears signal memory only. Fades, glides, cross-fade counters and seeds keep their state.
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
    rightDelay.clear();
}

void Hall::applyEarlyDelay (float delaySamples)
{
    // offsetScale follows the length, so the per-line offsets in refreshDelays grow with the size,
    // while the redrawn jitter repeats for the same seed.
    early.appliedDelay = delaySamples;
    early.step.offsetScale = std::trunc (delaySamples);
    early.step.refreshDelays();

    // Every early line gets the same delay. Early lines are read with readWhole, so only the whole
    // part is played.
    const auto whole = std::floor (delaySamples);
    for (auto& line : earlyLines)
        line.setDelay ({ static_cast<std::int32_t> (whole), delaySamples - whole });
}

void Hall::applyTailDelay (float delaySamples)
{
    // The argument sets the applied delay and the offsets, but the lines take tailDelay, the value
    // requestTailDelay last stored.
    tail.appliedDelay = delaySamples;
    tail.step.offsetScale = std::trunc (delaySamples);
    tail.step.refreshDelays();

    // limitedDelay clamps the delay to each line's buffer instead of growing it.
    for (auto& line : tailLines)
        line.setDelay (limitedDelay (tailDelay, line.length()));

    // the modulated lines swing about the delay applied
    modulationBase = tailDelay;
    // Only the depth's target moves here. The glide or settleModulationDepth carries the
    // oscillators there.
    setModulationDepths();
    modulatedTarget[1] = modulationBase + sine.currentValue;
    modulatedTarget[0] = modulationBase + cosine.currentValue;
    for (size_t m = 0; m < 2; ++m)
        modulatedLines[m].setDelay (limitedDelay (modulatedTarget[m], modulatedLines[m].length()));
}

// For example, a base of 2000 samples and an intensity of 0.01 give a depth of 38, so the
// oscillators swing ±19 and the modulated delay runs from 1981 to 2019.
void Hall::setModulationDepths()
{
    // a modulated line stays at least one sample long; the depth glides there
    depth.setTargetValue (std::max (2.0f * modulationBase * modulationIntensity - 2.0f, 0.0f));
}

void Hall::settleModulationDepth()
{
    // Jumps the depth and both oscillators to the target. It is used where no audio has yet run
    // through the lines.
    depth.setCurrentAndTargetValue (depth.getTargetValue());
    sine.setDepth (depth.getTargetValue());
    cosine.setDepth (depth.getTargetValue());
}

void Hall::requestTailDelay (float delaySamples)
{
    // tailDelay changes here at once, even while the lines still play the old length until the
    // next silence.
    tailDelay = delaySamples;

    // the mean of six line delays and the two modulated lines' bases
    auto sum = delaySamples + delaySamples;
    for (int i = 0; i < 6; ++i)
        sum += delaySamples;
    // All eight terms are equal, so averageDelay is delaySamples itself. For example, 2880 samples
    // plus a half spread of 240 gives a loop length of 3120.
    averageDelay = sum / 8.0f;
    loopLength = averageDelay + halfDiffusionRange;
}

void Hall::refreshTailFeedback()
{
    // When decay holds the tail, the hold gain set by the decay callback is kept and not
    // recomputed from the loop length.
    if (holdsForEver (registry->getCurrentValue (ParameterId::decay)))
        return;

    // The feedback is 0.001^(loop / decay), so after decaySamples the loop has been passed decay /
    // loop times and the level is down 60 dB. For example, a loop of 3120 and a decay of 96000
    // samples give 0.001^0.0325 = 0.799.
    const auto decaySamples = decayCurve * decayTimeRangeSamples + decayTimeBottomSamples;
    tail.setFeedback (std::clamp (std::pow (0.001f, loopLength / decaySamples), 0.0f, 1.0f), registry->isDeliveringStartingValues());
}

void Hall::requestLengths()
{
    // Lengths a project starts with arrive while the lines are empty: at once.
    if (registry->isDeliveringStartingValues())
    {
        // During starting values the new lengths, spreads and any waiting seed are applied
        // directly.
        applyPendingChanges (early, false);
        applyPendingChanges (tail, true);
        settleModulationDepth();
        return;
    }

    // Otherwise both rings fade out, and process applies the requests when a fade reaches zero.
    early.fade.setTargetValue (0.0f);
    tail.fade.setTargetValue (0.0f);
}

void Hall::applyPendingChanges (Ring& ring, bool isTail)
{
    // Applies only what differs from the applied value, within approximate equality, so a request
    // equal to the current length leaves the lines and drawn delays alone.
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
        // requestedDiffusion is already a truncated sample count, so the cast keeps it exact. This
        // redraws the delays after any redraw done by a length change above.
        ring.step.delayRange = static_cast<int> (ring.requestedDiffusion);
        ring.step.refreshDelays();
        ring.appliedDiffusion = ring.requestedDiffusion;
    }

    // A waiting seed redraws the delays and flips last, so the new seed sets the final draw.
    takeSeed (ring);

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

    // the damping's glides, a chunk at a time
    early.glideDamping();
    // The damping glides advance once per chunk, so their coefficients change in steps of chunk
    // samples.
    tail.glideDamping();

    // The early output gain is 0.972 and the overall output gain is 0.567.
    const auto earlyLevel = 0.9f * 0.9f * 1.2f;
    const auto outputLevel = 0.9f * 0.9f * 0.7f;

    for (int t = 0; t < chunk; ++t)
    {
        auto& frame = frames[static_cast<size_t> (t)];

        // early ring: damped line outputs join the input, diffuse, recirculate
        {
            // The fade scales only what is written back into the lines, so at 0 the ring stops
            // refilling while its lines still hold the old signal.
            const auto fade = early.fade.getNextValue();
            // new lengths wait for silence, and for the last change's cross-fade to end
            if (fade == 0.0f && early.crossfadeLeft == 0)
            {
                // While a cross-fade still runs, the target stays at 0 and the fade waits at 0
                // until the cross-fade ends, and only then is the next change applied.
                rememberReads (early, false);
                applyPendingChanges (early, false);
                early.crossfadeLeft = early.crossfadeLength;
            }

            const auto crossfading = early.crossfadeLeft > 0;
            const auto w = crossfading ? early.weight() : 1.0f;

            // The mix was set per chunk by glideDamping and is the same for every sample of the
            // chunk.
            const auto m = early.playedDampingMix;
            for (size_t k = 0; k < 8; ++k)
            {
                auto y = earlyLines[k].readWhole();
                if (crossfading)
                {
                    const auto& line = earlyLines[k];
                    const auto before = line.buffer[static_cast<size_t> ((earlyDelayBefore + line.writeIndex) % line.length())];
                    y = before + w * (y - before);
                }
                // Each filter hears its line every sample, even at a mix of 0, so its state is
                // current when the mix rises.
                const auto damped = early.filters[k].processSample (y);
                frame[k] = frame[k] + (1.0f - m) * y + m * damped;
            }

            if (crossfading)
                early.step.processCrossfading (frame, early.stepDelaysBefore, early.flipsBefore, w);
            else
                early.step.process (frame);

            // Feedback and fade together scale the whole frame, including the input that joined it
            // above.
            const auto gain = early.feedbackGlide.getNextValue() * fade;
            for (size_t k = 0; k < 8; ++k)
                earlyLines[k].push (frame[k] * gain);
        }

        // The early ring's output is kept for the output taps. The same frame goes on as the
        // tail's input.
        const auto earlyFrame = frame;

        // tail ring: register, damped, plus the input -> lines -> diffusion -> register
        {
            // The tail's fade and cross-fade work in the same way as the early ring's.
            const auto fade = tail.fade.getNextValue();
            // new lengths wait for silence, and for the last change's cross-fade to end
            if (fade == 0.0f && tail.crossfadeLeft == 0)
            {
                rememberReads (tail, true);
                applyPendingChanges (tail, true);
                tail.crossfadeLeft = tail.crossfadeLength;
            }

            const auto crossfading = tail.crossfadeLeft > 0;
            const auto weight = crossfading ? tail.weight() : 1.0f;

            const auto m = tail.playedDampingMix;
            for (size_t k = 0; k < 8; ++k)
            {
                // r is last sample's tail output already scaled by the feedback, so the register
                // adds one sample to the loop.
                const auto r = registerValues[k];
                const auto w = (1.0f - m) * r + m * tail.filters[k].processSample (r) + frame[k];

                // Tail lines are pushed before they are read, so each delays by exactly its delay.
                if (k < 6)
                {
                    auto& line = tailLines[k];
                    line.push (w);
                    frame[k] = line.readWhole();
                    if (crossfading)
                    {
                        const auto before = line.buffer[static_cast<size_t> ((tailDelayBefore.samples + line.writeIndex) % line.length())];
                        frame[k] = before + weight * (frame[k] - before);
                    }
                }
                else
                {
                    // The last two channels go through the modulated lines, whose fractional read
                    // uses the delay set at the previous sample.
                    auto& line = modulatedLines[k - 6];
                    line.push (w);
                    frame[k] = line.read();
                    if (crossfading)
                    {
                        // the same line read about the base before the change, by an interpolator of its own
                        auto& old = modulatedBefore[k - 6];
                        // The old interpolator runs on the same buffer with its own last output,
                        // advanced once per sample like read, so its allpass state stays
                        // continuous through the cross-fade.
                        auto i0 = old.delay.samples + line.writeIndex;
                        auto i1 = i0 + 1;
                        if (i1 >= line.length())
                        {
                            i0 %= line.length();
                            i1 %= line.length();
                        }
                        const auto x0 = line.buffer[static_cast<size_t> (i0)];
                        old.lastOutput = old.delay.fraction == 0.0f ? x0 : line.buffer[static_cast<size_t> (i1)] + old.coefficient * (x0 - old.lastOutput);
                    }
                }
            }

            // each oscillator is stepped twice a sample at this sample's depth; the second value moves its line
            const auto d = depth.getNextValue();
            sine.setDepth (d);
            cosine.setDepth (d);
            sine.next();
            cosine.next();
            const auto swings = std::array<float, 2> { cosine.next(), sine.next() };
            for (size_t n = 0; n < 2; ++n)
            {
                auto& line = modulatedLines[n];
                auto& old = modulatedBefore[n];
                const auto target = modulationBase + swings[n];
                // The new delay takes effect at the next sample's read.
                line.setDelay (limitedDelay (target, line.length()));

                // and where the read about the old base falls, while the reads cross-fade
                const auto targetBefore = modulationBaseBefore + swings[n];
                auto next = limitedDelay (targetBefore, line.length());
                // The same shift as FractionalLine::setDelay, so the old read and the current one
                // interpolate alike.
                if (next.fraction < flattestFraction && next.samples > 0)
                    next = { next.samples - 1, next.fraction + 1.0f };
                old.delay = next;
                old.coefficient = (1.0f - next.fraction) / (1.0f + next.fraction);

                // a read whose delay moves by v samples a sample is scaled by
                // sqrt |1 - v|: it gives out the energy that went in
                const auto scale = [] (float from, float to) { return std::sqrt (std::abs (1.0f - (to - from))); };
                // For example, a target rising by 0.01 samples per sample scales the read by
                // sqrt(0.99) = 0.995.
                frame[6 + n] = frame[6 + n] * scale (modulatedTarget[n], target);
                modulatedTarget[n] = target;
                if (crossfading)
                {
                    // The old read is scaled by its own movement, so both sides of the blend are
                    // scaled consistently.
                    const auto before = old.lastOutput * scale (old.target, targetBefore);
                    frame[6 + n] = before + weight * (frame[6 + n] - before);
                }
                old.target = targetBefore;
            }

            if (crossfading)
                tail.step.processCrossfading (frame, tail.stepDelaysBefore, tail.flipsBefore, weight);
            else
                tail.step.process (frame);

            // The register feeds these values back at the next sample, closing the tail's loop.
            const auto gain = tail.feedbackGlide.getNextValue() * fade;
            for (size_t k = 0; k < 8; ++k)
                registerValues[k] = gain * frame[k];
        }

        // out: early channels 4 and 5 with tail channels 1 and 2
        left[t] = (earlyFrame[4] * earlyLevel + frame[1]) * outputLevel;
        // The right tap uses only the second input's channel, and with no right channel only the
        // left tap is written.
        if (right != nullptr)
            right[t] = (earlyFrame[5] * earlyLevel + frame[2]) * outputLevel;
    }

    // the right channel 8 ms late
    if (right != nullptr)
        for (int t = 0; t < chunk; ++t)
        {
            // One line serves the whole right output, pushed and then read, so each sample comes
            // out exactly 384 samples later at 48 kHz.
            rightDelay.push (right[t]);
            right[t] = rightDelay.readWhole();
        }
}

void Hall::attachParameters()
{
    auto& r = *registry;
    // The decay values are given in seconds and are kept here in samples, for the feedback
    // formula.
    decayTimeBottomSamples = values["decayTime_bottom"] * sampleRate;
    decayTimeRangeSamples = range ("decayTime") * sampleRate;

    // The frequency is truncated to whole hertz for both rings.
    r.addUpdateFunction (ParameterId::dampingFreq, [this] (float hz)
    {
        early.setDampingHz (static_cast<int> (hz), registry->isDeliveringStartingValues());
        tail.setDampingHz (static_cast<int> (hz), registry->isDeliveringStartingValues());
    });

    // p is chosen so that dampingIntensity at 0.5 gives the default damping mix.
    const auto p = exponentFor (values["dampingIntensity_default"]);
    r.addUpdateFunction (ParameterId::dampingIntensity, [this, p] (float v)
    {
        tail.setDampingMix (curve (v, p), registry->isDeliveringStartingValues());
        early.setDampingMix (curve (v, p), registry->isDeliveringStartingValues());
    });

    // e is chosen so that decay at 0.5 gives the default decay time: the curve runs from 0 to 1
    // over the bottom and range.
    const auto e = exponentFor ((values["decayTime_default"] - values["decayTime_bottom"]) / range ("decayTime"));
    r.addUpdateFunction (ParameterId::decay, [this, e] (float v)
    {
        const auto atOnce = registry->isDeliveringStartingValues();
        // The early ring's feedback follows decay linearly, clamped to [0, 1].
        early.setFeedback (std::clamp (values["decay_er_bottom"] + v * range ("decay_er"), 0.0f, 1.0f), atOnce);

        // at the top of the range the tail never decays
        if (holdsForEver (v))
        {
            // A value of at least 1 gives a gain of 1. A value only approximately 1 plays that
            // value itself.
            tail.setFeedback (std::clamp (v, 0.0f, 1.0f), atOnce);
            return;
        }

        // decayCurve is kept so that size and diffusion changes can recompute the feedback through
        // refreshTailFeedback.
        decayCurve = curve (v, e);
        const auto decaySamples = decayCurve * decayTimeRangeSamples + decayTimeBottomSamples;
        tail.setFeedback (std::clamp (std::pow (0.001f, loopLength / decaySamples), 0.0f, 1.0f), atOnce);
    });

    r.addUpdateFunction (ParameterId::size, [this] (float s)
    {
        // The same mapping as prepare uses, so a size the project starts with matches what prepare
        // set.
        const auto tailSamples = (s * range ("idbv_tl") + values["idbv_tl_bottom"]) * sampleRate / 1000.0f;
        tail.requestedDelay = tailSamples;
        requestTailDelay (tailSamples);
        early.requestedDelay = (s * range ("idbv_er") + values["idbv_er_bottom"]) * sampleRate / 1000.0f;
        requestLengths();

        // The feedback follows the new loop length at once, although the lines take the new length
        // only at the ring's next silence.
        refreshTailFeedback();
    });

    r.addUpdateFunction (ParameterId::diffusion, [this] (float v)
    {
        const auto u = 1.0f - v;
        // Truncated to whole samples, so applyPendingChanges compares and applies exact counts.
        early.requestedDiffusion = std::trunc ((u * range ("ddrs_er") + values["ddrs_er_bottom"]) * sampleRate / 1000.0f);
        tail.requestedDiffusion = std::trunc ((u * range ("ddrs_tl") + values["ddrs_tl_bottom"]) * sampleRate / 1000.0f);
        // Only the tail's spread enters the loop length used for the feedback.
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
        // A curve value that is not positive, including 0 at v = 0, gives an intensity of 0.
        modulationIntensity = x > 0.0f ? x * maximumModulationIntensity : 0.0f;
        setModulationDepths();
        if (registry->isDeliveringStartingValues())
            settleModulationDepth();
    });
}

//==============================================================================
Engine::Engine (juce::AudioProcessor& processor)
    : registry (std::make_shared<MarluneParameterHandler> (processor))
{
    // Engine and Hall share one registry, and the Hall gets its range values from a fresh
    // ParameterRangeValues.
    hall = std::make_unique<Hall> (registry, ParameterRangeValues().hallValues);
    registry->initiate();
    mixer.setMixingRule (juce::dsp::DryWetMixingRule::sin3dB);

    // The two shelves start as pass-through biquads (b0 = 1, a0 = 1, all else 0) until designTone
    // runs.
    tone[0].coefficients = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    tone[1].coefficients = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    // The high and low cuts start as first-order pass-through designs.
    tone[2].coefficients = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 1.0f, 0.0f);
    tone[3].coefficients = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 1.0f, 0.0f);
    for (auto& stage : tone)
        for (auto& filter : stage.filters)
            filter.coefficients = stage.coefficients;
}

Engine::~Engine() = default;

void Engine::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;
    // One or two channels are handled, and at least one sample per piece, so process always
    // advances.
    spec.numChannels = juce::jlimit<juce::uint32> (1, 2, spec.numChannels);
    spec.maximumBlockSize = juce::jmax<juce::uint32> (1, spec.maximumBlockSize);
    maximumBlockSize = spec.maximumBlockSize;
    sampleRate = static_cast<float> (spec.sampleRate);

    for (auto& channel : chunkIn)
        channel.fill (0.0f);
    for (auto& channel : chunkOut)
        channel.fill (0.0f);
    chunkPosition = 0;

    // The registry's smoothers are given ramps of 0.1, 1 and 10 ms at this rate.
    registry->highCutSmoother->reset (spec.sampleRate, 0.0001);
    registry->tiltSmoother->reset (spec.sampleRate, 0.001);
    registry->modulationWidthSmoother->reset (spec.sampleRate, 0.01);

    // Sized for the longest pre-delay: a range ending at 500 ms at 48 kHz gives 24001 samples, and
    // a buffer of 24003.
    const auto longestMs = registry->apvts->getParameterRange (ParameterId::predelayMs).end;
    for (auto& line : preDelay)
        line.setMaximumDelay (static_cast<int> (std::ceil (longestMs * sampleRate / 1000.0f)) + 1);

    // The Engine's callbacks are registered here, and hall->prepare registers the Hall's after
    // preparing it.
    registry->clearUpdateFunctions();
    attachParameters();
    // The seed is stored without drawing, so the draws inside hall->prepare use it.
    appliedSeed = requestedSeed;
    hall->setRandomSeed (appliedSeed, false, false);
    hall->prepare (spec);

    for (auto& stage : tone)
        for (auto& filter : stage.filters)
            filter.prepare ({ spec.sampleRate, spec.maximumBlockSize, 1 });
    // The tone glides last 30 ms, and designTone reads their current values.
    highCutHz.reset (spec.sampleRate, 0.03);
    lowCutHz.reset (spec.sampleRate, 0.03);
    tiltValue.reset (spec.sampleRate, 0.03);
    designTone();
    // The ducking's threshold and ratio glide over 60 ms.
    thresholdDb.reset (spec.sampleRate, 0.06);
    ratio.reset (spec.sampleRate, 0.06);
    envelope.prepare (spec);
    envelope.setLevelCalculationType (juce::dsp::BallisticsFilterLevelCalculationType::peak);
    envelope.setAttackTime (attackMs);
    envelope.setReleaseTime (releaseMs);
    // The dry copy needs one piece per channel, which is why process cuts blocks to
    // maximumBlockSize.
    dry.setSize (static_cast<int> (spec.numChannels), static_cast<int> (maximumBlockSize));

    reset();
    mixer.prepare (spec);
    preDelayLeft = 0;
    // The pre-delay cross-fade takes 50 ms, at least one sample, since crossfadeWeight divides by
    // it.
    preDelayLength = std::max (1, static_cast<int> (std::floor (spec.sampleRate * 0.05)));

    // the settings are where the sound starts
    registry->callAllUpdateFunctions();
}

void Engine::reset()
{
    // Cleared so that a seed changed before the next audio is drawn at once rather than through a
    // fade.
    sounded = false;

    // every signal, the chunks' too: after a host's release, silence in gives silence out
    for (auto* chunk : { &chunkIn, &chunkOut })
        for (auto& channel : *chunk)
            channel.fill (0.0f);

    dry.clear();
    for (auto& line : preDelay)
        line.clear();
    hall->reset();
    for (auto& stage : tone)
        for (auto& filter : stage.filters)
            filter.reset();
    envelope.reset();
    mixer.reset();
}

void Engine::process (juce::dsp::AudioBlock<float> block)
{
    juce::ScopedNoDenormals noDenormals;
    const auto channels = std::min<size_t> (block.getNumChannels(), spec.numChannels);

    // Seed changes are taken once per block. After sound has passed, the rings fade and redraw at
    // their next silence.
    if (requestedSeed != appliedSeed)
    {
        appliedSeed = requestedSeed;
        hall->setRandomSeed (appliedSeed, ! sounded);
    }

    // For example, 1000 samples with a maximum of 256 run as 256, 256, 256 and 232.
    for (size_t start = 0; start < block.getNumSamples(); start += maximumBlockSize)
        processPiece (block.getSubsetChannelBlock (0, channels)
                          .getSubBlock (start, std::min (maximumBlockSize, block.getNumSamples() - start)));
}

void Engine::processPiece (juce::dsp::AudioBlock<float> block)
{
    const auto n = block.getNumSamples();
    const auto channels = block.getNumChannels();
    // An empty piece returns before sounded is set, so it does not count as sound.
    if (n == 0)
        return;
    sounded = true;
    // The dry copy feeds the ducking's envelope and the mixer's dry path.
    auto dryBlock = juce::dsp::AudioBlock<float> (dry).getSubsetChannelBlock (0, channels).getSubBlock (0, n);
    dryBlock.copyFrom (block);

    // pre-delay: a new setting cross-fades from the read at the old delay
    // (linear) to the read at the new one (allpass), once any cross-fade before it is over
    for (size_t i = 0; i < n; ++i)
    {
        // A new setting starts only after the previous cross-fade has ended. Until then the target
        // waits.
        if (preDelayLeft == 0 && ! marlune::approximatelyEqual (preDelayTargetMs, preDelayPlayedMs))
        {
            // asSet is the delay as last requested, before the allpass shift, and it is read
            // linearly below.
            preDelayFrom = preDelay[0].asSet;
            preDelayPlayedMs = preDelayTargetMs;
            preDelayLeft = preDelayLength;
            for (auto& line : preDelay)
                line.setDelay (limitedDelay (preDelayPlayedMs * sampleRate / 1000.0f, line.length()));
        }

        // With no cross-fade left the weight is 1, so the settled output is the allpass read
        // alone.
        const auto w = crossfadeWeight (preDelayLeft, preDelayLength);
        for (size_t c = 0; c < channels; ++c)
        {
            auto& line = preDelay[c];
            line.push (block.getSample (static_cast<int> (c), static_cast<int> (i)));
            // Pushed before it is read, so the delay is exact. For example, 10 ms at 48 kHz is 480
            // samples.
            auto y = line.read();
            if (preDelayLeft > 0)
            {
                // Linear interpolation at the old delay, x0 + f (x1 - x0), with no state, so the
                // old read needs no interpolator of its own.
                const auto i0 = (preDelayFrom.samples + line.writeIndex) % line.length();
                const auto i1 = (i0 + 1) % line.length();
                const auto x0 = line.buffer[static_cast<size_t> (i0)];
                const auto before = x0 + preDelayFrom.fraction * (line.buffer[static_cast<size_t> (i1)] - x0);
                y = before + w * (y - before);
            }
            block.setSample (static_cast<int> (c), static_cast<int> (i), y);
        }

        // Counted down once per sample, after every channel has used the same weight.
        if (preDelayLeft > 0)
            --preDelayLeft;
    }

    // the Hall, 32 samples at a time: its output comes out 32 samples after its input
    for (size_t i = 0; i < n; ++i)
    {
        for (size_t c = 0; c < channels; ++c)
        {
            // Each sample goes in at the current position, and the sample in the same slot of the
            // last processed chunk comes out.
            chunkIn[c][static_cast<size_t> (chunkPosition)] = block.getSample (static_cast<int> (c), static_cast<int> (i));
            block.setSample (static_cast<int> (c), static_cast<int> (i), chunkOut[c][static_cast<size_t> (chunkPosition)]);
        }

        // When the chunk is full, the Hall processes a copy of it in place, and that becomes the
        // output for the next chunk.
        if (++chunkPosition == Hall::chunk)
        {
            chunkOut = chunkIn;
            hall->process (chunkOut[0].data(), spec.numChannels > 1 ? chunkOut[1].data() : nullptr);
            chunkPosition = 0;
        }
    }

    // tone
    applyTone (block);

    // ducking under the dry signal, its threshold and ratio gliding sample by sample while the amount moves
    const auto ducked = std::min<size_t> (channels, 2);
    // Checked once per piece: if the glides were idle at the start, the threshold and ratio stay
    // as setDucking left them.
    const auto gliding = thresholdDb.isSmoothing() || ratio.isSmoothing();
    for (size_t i = 0; i < n; ++i)
    {
        if (gliding)
        {
            // The threshold is turned into a gain, with -200 dB as the floor.
            threshold = juce::Decibels::decibelsToGain (thresholdDb.getNextValue(), -200.0f);
            thresholdInverse = 1.0f / threshold;
            ratioInverse = 1.0f / ratio.getNextValue();
        }

        for (size_t c = 0; c < ducked; ++c)
        {
            const auto e = envelope.processSample (static_cast<int> (c), dry.getSample (static_cast<int> (c), static_cast<int> (i)));
            // Above the threshold the gain is (e / threshold)^(1/ratio - 1). For example, a ratio
            // of 4 with the envelope at twice the threshold gives 2^-0.75 = 0.595, and a ratio of
            // 1 gives a gain of 1.
            const auto g = e < threshold ? 1.0f : std::pow (e * thresholdInverse, ratioInverse - 1.0f);
            block.setSample (static_cast<int> (c), static_cast<int> (i), block.getSample (static_cast<int> (c), static_cast<int> (i)) * g);
        }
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
        // After start-up only the target changes, and processPiece cross-fades to it.
        preDelayTargetMs = ms;
        if (! registry->isDeliveringStartingValues())
            return;

        preDelayPlayedMs = ms;
        preDelayLeft = 0;
        for (auto& line : preDelay)
            line.setDelay (limitedDelay (ms * sampleRate / 1000.0f, line.length()));
    });

    // a glide by ratios needs two positive ends
    const auto glideTo = [this] (auto& glide, float hz)
    {
        // The same rule as the Hall's damping frequency: a jump, at least 1 Hz, whenever an end is
        // not positive or the values are the project's starting ones.
        if (registry->isDeliveringStartingValues() || ! (hz > 0.0f) || ! (glide.getCurrentValue() > 0.0f))
            glide.setCurrentAndTargetValue (std::max (hz, 1.0f));
        else
            glide.setTargetValue (hz);
    };

    const auto isGliding = [this] { return highCutHz.isSmoothing() || lowCutHz.isSmoothing() || tiltValue.isSmoothing(); };

    r.addUpdateFunction (ParameterId::highCut, [this, glideTo, isGliding] (float hz)
    {
        // Cuts are truncated to whole hertz. While any tone glide moves, applyTone designs as it
        // goes, so the design here waits.
        glideTo (highCutHz, static_cast<float> (static_cast<int> (hz)));
        if (! isGliding())
            designTone();
    });

    r.addUpdateFunction (ParameterId::lowCut, [this, glideTo, isGliding] (float hz)
    {
        glideTo (lowCutHz, static_cast<float> (static_cast<int> (hz)));
        if (! isGliding())
            designTone();
    });

    r.addUpdateFunction (ParameterId::mix, [this] (float v)
    {
        // Resetting during starting values settles the mixer's own ramp, so playback starts at the
        // stored proportion.
        mixer.setWetMixProportion (v);
        if (registry->isDeliveringStartingValues())
            mixer.reset();
    });

    // the curve as played: where the threshold's and the ratio's glides stand
    const auto setDucking = [this]
    {
        // The threshold and ratio come from where the glides currently stand, so a jump during
        // starting values is heard at once.
        threshold = juce::Decibels::decibelsToGain (thresholdDb.getCurrentValue(), -200.0f);
        thresholdInverse = 1.0f / threshold;
        ratioInverse = 1.0f / ratio.getCurrentValue();
        envelope.setAttackTime (attackMs);
        envelope.setReleaseTime (releaseMs);
    };

    r.addUpdateFunction (ParameterId::duckingAmount, [this, setDucking] (float v)
    {
        if (registry->isDeliveringStartingValues())
        {
            // An amount of 0 gives -80 dB with a ratio of 1, so nothing is ducked. An amount of
            // 0.5 gives -40 dB with 10.5, and 1 gives 0 dB with 20.
            thresholdDb.setCurrentAndTargetValue (-80.0f * (1.0f - v));
            ratio.setCurrentAndTargetValue (1.0f + 19.0f * v);
        }
        else
        {
            thresholdDb.setTargetValue (-80.0f * (1.0f - v));
            ratio.setTargetValue (1.0f + 19.0f * v);
        }
        setDucking();
    });

    r.addUpdateFunction (ParameterId::duckingSpeed, [this, setDucking] (float v)
    {
        // A speed of 1 gives an attack of 20 ms and a release of 120 ms. A speed of 0 gives 200 ms
        // and 1200 ms.
        const auto slowness = 0.1f + 0.9f * (1.0f - v);
        attackMs = 200.0f * slowness;
        releaseMs = 1200.0f * slowness;
        setDucking();
    });

    // the knob's middle gives the Hall's own default tilt
    const auto k = exponentFor (registry->getRangeValueSet (0.0f)["tilt_default"]);
    r.addUpdateFunction (ParameterId::tilt, [this, k, isGliding] (float v)
    {
        if (registry->isDeliveringStartingValues())
            tiltValue.setCurrentAndTargetValue (curve (v, k));
        else
            tiltValue.setTargetValue (curve (v, k));
        if (! isGliding())
            designTone();
    });
}

void Engine::designTone()
{
    // A tilt of 0 gives -12 dB and a tilt of 1 gives +12 dB. The low shelf moves by minus half the
    // gain and the high shelf by the full gain, both at 1 kHz. At 0.5 both shelves are flat.
    const auto t = tiltValue.getCurrentValue();
    const auto gainDb = 24.0f * t - 12.0f;
    // Q rises with the gain, for example 1.2 at 12 dB, and never goes below 0.4.
    const auto q = std::max (std::abs (gainDb / 10.0f), 0.4f);

    using Design = juce::dsp::IIR::ArrayCoefficients<float>;
    *tone[0].coefficients = Design::makeLowShelf (spec.sampleRate, 1000.0f, q, juce::Decibels::decibelsToGain (-gainDb / 2.0f, -100.0f));
    *tone[1].coefficients = Design::makeHighShelf (spec.sampleRate, 1000.0f, q, juce::Decibels::decibelsToGain (gainDb, -100.0f));
    // The designs are written into the shared coefficient objects, so both channels' filters
    // follow them.
    lowPass (*tone[2].coefficients, spec.sampleRate, highCutHz.getCurrentValue());
    highPass (*tone[3].coefficients, spec.sampleRate, lowCutHz.getCurrentValue());
}

void Engine::applyTone (juce::dsp::AudioBlock<float> block)
{
    const auto channels = block.getNumChannels();
    const auto isGliding = [this] { return highCutHz.isSmoothing() || lowCutHz.isSmoothing() || tiltValue.isSmoothing(); };

    // settled: each stage over the whole piece, as the toolkit's filters process a block
    if (! isGliding())
    {
        // All four stages run in order over each channel.
        for (auto& stage : tone)
            for (size_t c = 0; c < channels; ++c)
            {
                auto channel = block.getSingleChannelBlock (c);
                stage.filters[c].process (juce::dsp::ProcessContextReplacing<float> (channel));
            }
        return;
    }

    // gliding: designs at most 32 samples apart, the coefficients moved in
    // equal steps sample by sample in between, the memory flushed after each
    for (size_t start = 0; start < block.getNumSamples();)
    {
        // Once the glides have ended, the rest of the piece runs through the settled path.
        if (! isGliding())
        {
            applyTone (block.getSubBlock (start));
            return;
        }

        // Segments are at most chunk samples long, and the last one may be shorter.
        const auto length = std::min<size_t> (Hall::chunk, block.getNumSamples() - start);
        // The coefficients in force before this segment are copied, so they can be interpolated
        // towards the new design.
        std::array<std::vector<float>, 4> from;
        for (size_t s = 0; s < 4; ++s)
            from[s].assign (tone[s].coefficients->coefficients.begin(), tone[s].coefficients->coefficients.end());

        // Skipping by the segment length lets designTone produce the design for the segment's end.
        highCutHz.skip (static_cast<int> (length));
        lowCutHz.skip (static_cast<int> (length));
        tiltValue.skip (static_cast<int> (length));
        designTone();

        std::array<std::vector<float>, 4> to;
        for (size_t s = 0; s < 4; ++s)
            to[s].assign (tone[s].coefficients->coefficients.begin(), tone[s].coefficients->coefficients.end());

        // At sample i the coefficients stand (i + 1)/length of the way to the new design, so the
        // segment's last sample plays the new design exactly.
        for (size_t i = 0; i < length; ++i)
        {
            for (size_t s = 0; s < 4; ++s)
                for (size_t k = 0; k < from[s].size(); ++k)
                    tone[s].coefficients->getRawCoefficients()[k] = from[s][k] + ((to[s][k] - from[s][k]) / static_cast<float> (length)) * static_cast<float> (i + 1);

            for (size_t c = 0; c < channels; ++c)
            {
                auto x = block.getSample (static_cast<int> (c), static_cast<int> (start + i));
                for (auto& stage : tone)
                    x = stage.filters[c].processSample (x);
                block.setSample (static_cast<int> (c), static_cast<int> (start + i), x);
            }
        }

        // the designs, exactly, for what follows
        for (size_t s = 0; s < 4; ++s)
            std::copy (to[s].begin(), to[s].end(), tone[s].coefficients->getRawCoefficients());

        // Flushing after each segment keeps very small values from lingering in the filters'
        // state.
        for (auto& stage : tone)
            for (size_t c = 0; c < channels; ++c)
                stage.filters[c].snapToZero();

        // The next segment starts from the design just copied in.
        start += length;
    }
}
} // namespace reference
