#pragma once

#include "DelayLine.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

/** Where a diffusion step draws its random delays and polarity flips from:
    a seed, and nothing else. Every draw starts a generator afresh from the
    seed, one stream for the delays and one for the flips, so the same seed
    and the same setting always give the same pattern: a project sounds the
    same at every load, and going back to a setting brings its room back. */
class DiffusionRandom
{
public:
    void setSeed (juce::int64 newSeed) noexcept { seed = newSeed; }
    juce::int64 getSeed() const noexcept { return seed; }

    juce::Random delays() const noexcept { return juce::Random (streamSeed (1)); }
    juce::Random flips() const noexcept { return juce::Random (streamSeed (2)); }

private:
    /** The stream's own start: the seed and the stream mixed (splitmix64),
        so that neighbouring seeds give unrelated patterns; 48 bits, all the
        generator keeps. */
    juce::int64 streamSeed (std::uint64_t stream) const noexcept
    {
        auto z = static_cast<std::uint64_t> (seed) + stream * 0x9e3779b97f4a7c15ull;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z = z ^ (z >> 31);
        return static_cast<juce::int64> (z & 0xffffffffffffull);
    }

    juce::int64 seed = 1;
};

/** Delays each of its channels by a different, partly random time, then mixes
    them with a scaled Hadamard matrix and random polarity flips.

    Topology: per channel k, line k (delay in the k-th eighth of delayRange
    plus a random share of an eighth plus k * offsetFactor * offsetScale) ->
    8-point Hadamard / sqrt(8) -> sign flip of the flipped channels.

    The eight lines run in lockstep with one write position, each in its own
    stretch of one buffer, since each channel is read at its own delay. */
template <typename SampleType, size_t Channels>
class DiffusorStep
{
public:
    static_assert (Channels == 8, "the mixing matrix is an 8 x 8 Hadamard matrix");
    static_assert (std::is_same_v<SampleType, float>, "the frames are vectors of floats");

    using Frame = frameMath::Frame8;

    /** Grows the maxima by one, sizes the lines, draws delays and flips. The
        owner sets its own maxima for the rate after this (the sizing here
        serves the delays drawn with what the step held before); the draws
        come in this order, so that a fixed seed gives the same patterns. */
    void prepare (const juce::dsp::ProcessSpec&)
    {
        maximumDelayRange += 1;
        refreshMaximumDelayRangeSize();
        maximumOffsetScale = std::trunc (maximumOffsetScale) + 1.0f;
        refreshMaximumDelayRangeSize();
        refreshDelayTimes();
        drawFlips();
    }

    /** The polarity flips from the seed. */
    void drawFlips() noexcept
    {
        auto flipRandom = random.flips();
        for (auto& flip : flips)
            flip = flipRandom.nextBool();

        refreshSigns();
    }

    void reset() noexcept { lines.clear(); }

    /** Sizes the lines for the largest delays the maxima allow. */
    void refreshMaximumDelayRangeSize()
    {
        for (size_t k = 0; k < Channels; ++k)
        {
            const auto kf = static_cast<float> (k);
            const auto spread = static_cast<int> (static_cast<float> (maximumDelayRange) * (kf + 1.0f) / static_cast<float> (Channels));
            const auto offset = static_cast<int> (kf * offsetFactor * maximumOffsetScale);
            maximumDelays[k] = spread + offset;
        }

        lines.setMaximumDelays (maximumDelays);
    }

    /** The delays for delayRange and offsetScale as they stand, from the seed. */
    void refreshDelayTimes()
    {
        auto generator = random.delays();
        const auto n = static_cast<float> (delayRange);
        const auto randomRange = std::max (0, static_cast<int> (n * 0.125f));

        for (size_t k = 0; k < Channels; ++k)
        {
            const auto kf = static_cast<float> (k);
            auto jitter = randomRange > 0 ? generator.nextInt (randomRange) : 0;
            if (jitter < 2)
                jitter = 1;

            delays[k] = static_cast<int> (n * kf / static_cast<float> (Channels))
                      + static_cast<int> (kf * offsetFactor * offsetScale)
                      + jitter;

            // A delay beyond what prepare sized for grows the buffer (an
            // allocation); prepare sizes for the largest, so it never does.
            if (maximumDelays[k] <= delays[k])
            {
                maximumDelays[k] = delays[k] + 1;
                lines.setMaximumDelay (k, maximumDelays[k]);
            }
        }
    }

    /** The step over a run of samples, with its lines' positions, delays
        and signs in locals. Each line is read before it is written, so a
        line set to d samples delays by d + 1. Runs go in stretches in which
        no line's write or read wraps, each in its own length: stretch() says
        how long one can be from here and fixes where its writes and reads
        fall, as offsets from a base that moves down one sample a frame. The
        eight lines' positions are worked out together, one lane each. */
    template <typename F = Frame>
    class Run
    {
    public:
        using Ints = frameMath::Lanes8;

        explicit Run (DiffusorStep& s) noexcept
            : step (s), samples (s.lines.data()), signedScale (frameMath::as<F> (s.signedScale))
        {
            Ints stepDelays, newest;
            load (length, s.lines.lengths());
            load (start, s.lines.starts());
            load (stepDelays, s.delays);
            load (newest, s.lines.writeIndex);
            above = stepDelays + 1; // read before the write
            slot = (newest == 0 ? length : newest) - 1; // where the next sample goes
        }

        /** How many samples the next stretch can take, at least 1; sets its offsets. */
        MARLUNE_ALWAYS_INLINE int stretch() noexcept
        {
            base = samples;
            const auto read = slot + above;
            const auto readSlot = read >= length ? read - length : read;
            store (writeOffsets, start + slot);
            store (readOffsets, start + readSlot);

            // the write or the read that reaches slot 0 first ends it
            const auto before = (readSlot < slot ? readSlot : slot) + 1;
            auto longest = before[0];
            for (size_t k = 1; k < Channels; ++k)
                longest = std::min (longest, static_cast<int> (before[k]));
            return longest;
        }

        /** Delays, mixes and flips one frame, inside a stretch. */
        MARLUNE_ALWAYS_INLINE F process (const F& frame) noexcept
        {
            // delay
            const auto delayed = frameMath::gather<F> (base, readOffsets.data());
            PlanarDelayLines::store (base, writeOffsets.data(), frame);
            --base;

            // mix, scale and flip
            return frameMath::hadamard (delayed) * signedScale;
        }

        /** After a stretch: a line that wrote its slot 0 goes on from its top. */
        MARLUNE_ALWAYS_INLINE void endStretch() noexcept
        {
            slot -= static_cast<int> (samples - base);
            slot = slot < 0 ? slot + length : slot;
        }

        /** Leaves the lines where the run left them. */
        void finish() noexcept
        {
            for (size_t k = 0; k < Channels; ++k)
                step.lines.writeIndex[k] = slot[k] + 1 == length[k] ? 0 : slot[k] + 1;
        }

    private:
        /** Offsets as wide as pointers, so that the loop adds them as they are. */
        using Offsets = std::array<std::ptrdiff_t, Channels>;

        static MARLUNE_ALWAYS_INLINE void store (Offsets& to, const Ints& from) noexcept
        {
            using Wide4 = std::ptrdiff_t __attribute__ ((vector_size (4 * sizeof (std::ptrdiff_t))));
            const auto low = __builtin_convertvector (__builtin_shufflevector (from, from, 0, 1, 2, 3), Wide4);
            const auto high = __builtin_convertvector (__builtin_shufflevector (from, from, 4, 5, 6, 7), Wide4);
            std::memcpy (to.data(), &low, sizeof (low));
            std::memcpy (to.data() + 4, &high, sizeof (high));
        }

        static MARLUNE_ALWAYS_INLINE void load (Ints& to, const std::array<int, Channels>& from) noexcept
        {
            std::memcpy (&to, from.data(), sizeof (to));
        }

        DiffusorStep& step;
        float* samples;
        float* base = nullptr;
        Ints length {}, start {}, above {}, slot {};
        Offsets writeOffsets {}, readOffsets {};
        F signedScale;
    };

    /** One frame while the step's reads cross-fade, w of the way (0 to 1),
        from the delays and signed scale it had before its last change to
        its own. Plain and slow: it runs only for the few milliseconds after
        a change. */
    Frame processCrossfading (const Frame& frame, const std::array<int, Channels>& delaysBefore, const Frame& scaleBefore, float w) noexcept
    {
        auto* samples = lines.data();

        // delay: each line read at both delays, before it is written
        alignas (16) float y[Channels];
        std::array<int, Channels> slots {};
        for (size_t k = 0; k < Channels; ++k)
        {
            RingPosition position (lines.writeIndex[k], lines.length (k));
            const auto* line = samples + lines.start (k);
            const auto before = line[position.wrapped (delaysBefore[k] + 1)];
            const auto now = line[position.wrapped (delays[k] + 1)];
            y[k] = before + w * (now - before);

            slots[k] = lines.start (k) + position.slot;
            position.stepInStretch();
            position.endStretch();
            lines.writeIndex[k] = position.newest();
        }

        PlanarDelayLines::store (samples, slots.data(), frame);

        // mix, scale and flip, the signs cross-faded too
        const auto weight = frameMath::broadcastFrame (w);
        const auto scale = scaleBefore + weight * (signedScale - scaleBefore);
        return frameMath::hadamard (frameMath::load (y)) * scale;
    }

    const Frame& getSignedScale() const noexcept { return signedScale; }

    /** Delays, mixes and flips one frame held as an array; the signs follow
        the flips as they are now. */
    void process (std::array<SampleType, Channels>& frame) noexcept
    {
        refreshSigns();
        Run<> run (*this);
        run.stretch();
        frame = frameMath::toArray (run.process (frameMath::fromArray (frame)));
        run.endStretch();
        run.finish();
    }

    /** The 1/sqrt(8) scale with the flips' signs, applied after the mix. */
    void refreshSigns() noexcept
    {
        constexpr auto scale = static_cast<SampleType> (0.35355339);
        std::array<float, Channels> signs;
        for (size_t k = 0; k < Channels; ++k)
            signs[k] = flips[k] ? -scale : scale;
        signedScale = frameMath::fromArray (signs);
    }

    int delayRange = 16;
    int maximumDelayRange = 32;
    float offsetScale = 10.0f;
    float maximumOffsetScale = 12.0f;
    PlanarDelayLines lines;
    std::array<int, Channels> delays {};
    std::array<int, Channels> maximumDelays {};
    std::array<bool, Channels> flips {};
    float offsetFactor = 0.0f;
    DiffusionRandom random;

private:
    Frame signedScale = frameMath::broadcastFrame (static_cast<SampleType> (0.35355339));
};
