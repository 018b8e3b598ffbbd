#pragma once

#include "FrameMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

/** A delay split into whole samples and a fraction. */
struct DelayValue
{
    std::int32_t samples = 0;
    float fraction = 0.0f;
};

/** The arithmetic of delays, written once: every line, ring and plan of the
    engine splits, limits and reads a delay through these. */
namespace delayMath
{
/** From here on every float is a whole number. */
constexpr float exactIntegers = 8388608.0f; // 2^23

/** A fractional delay is read best with its fraction between this and one
    more: there the allpass interpolator's phase delay is flattest. */
constexpr float flattestFraction = 0.618f;

/** std::floor, without its library call for the delays a line can hold
    (the baseline instruction set has no rounding instruction). */
MARLUNE_ALWAYS_INLINE float floorOf (float x) noexcept
{
    return x >= 0.0f && x < exactIntegers ? static_cast<float> (static_cast<std::int32_t> (x)) : std::floor (x);
}

/** A delay in samples split for a line of the given length: below one
    sample or beyond the length, the whole part is limited to
    [0, length - 3] (a whole part of exactly the length is kept; read, it
    wraps to the newest sample); a fraction that is not finite becomes 0. */
MARLUNE_ALWAYS_INLINE DelayValue limited (float samplesWithFraction, float length) noexcept
{
    auto whole = floorOf (samplesWithFraction);
    const auto fraction = samplesWithFraction - whole;

    if (! (whole >= 1.0f && whole <= length)) // also catches NaN
        whole = std::max (0.0f, std::min (length - 3.0f, std::isnan (whole) ? 0.0f : whole));

    return { static_cast<std::int32_t> (whole), std::isfinite (fraction) ? fraction : 0.0f };
}

/** The same delay with its fraction between 0.618 and 1.618, a whole
    sample borrowed where there is one. */
MARLUNE_ALWAYS_INLINE DelayValue withFlattestFraction (DelayValue d) noexcept
{
    if (d.fraction < flattestFraction && d.samples > 0)
        return { d.samples - 1, d.fraction + 1.0f };
    return d;
}

/** The first-order allpass interpolator's coefficient for a fraction. */
MARLUNE_ALWAYS_INLINE float allpassCoefficient (float fraction) noexcept
{
    return (1.0f - fraction) / (1.0f + fraction);
}

/** Linear interpolation between two neighbouring samples, x0 = x[n - D]
    and x1 = x[n - D - 1]: for a read that fades out, which cannot keep an
    allpass interpolator's memory of its own. */
MARLUNE_ALWAYS_INLINE float linear (float x0, float x1, float fraction) noexcept
{
    return x0 + fraction * (x1 - x0);
}

/** First-order allpass interpolation between two neighbouring samples,
    y = x[n - D - 1] + eta (x[n - D] - y[n - 1]), with x0 = x[n - D] and
    x1 = x[n - D - 1]; a fraction of exactly 0 reads x0 alone. */
MARLUNE_ALWAYS_INLINE float allpass (float x0, float x1, float fraction, float coefficient, float previous) noexcept
{
    return fraction == 0.0f ? x0 : x1 + coefficient * (x0 - previous);
}
} // namespace delayMath

/** Where the reads and writes of a circular buffer fall during a run of
    samples. The write position moves down one slot per sample and wraps
    from slot 0 to the top; the sample d behind the newest lies d slots
    above it, wrapping past the top:

        slot:  0  1  .  .  .  w  .  .  .  .  w+d  .  .  .  length-1
                              ^ newest       ^ d samples older
               <- each new sample goes one slot further down

    A read made after a sample is written lies `above` = d slots above that
    sample's write slot; one made before it, d + 1. In a stretch of samples
    in which neither the writes nor such a read wrap, every read sits at the
    same offset from its write slot, so the loop needs no wrap test: a stretch
    always holds at least one sample, and the offsets are worked out again at
    the start of the next. */
struct RingPosition
{
    /** From a line's writeIndex (where its newest sample is): the next
        sample goes one slot below it. */
    RingPosition() = default;

    RingPosition (int writeIndex, int lengthToUse) noexcept
        : length (lengthToUse), slot ((writeIndex == 0 ? lengthToUse : writeIndex) - 1)
    {
    }

    /** The offset from the write slot, for an access `above` slots above it,
        that holds for the whole of a stretch starting here. */
    MARLUNE_ALWAYS_INLINE int offsetInStretch (int above) const noexcept { return slot + above >= length ? above - length : above; }

    /** How many samples, from this one, can run before a write or an access
        `above` slots above it wraps: at least 1. */
    MARLUNE_ALWAYS_INLINE int samplesBeforeWrap (int above) const noexcept
    {
        return slot + above >= length ? slot + above - length + 1 : slot + 1;
    }

    /** The slot `above` slots above the write slot, wrapped (above <= length). */
    MARLUNE_ALWAYS_INLINE int wrapped (int above) const noexcept
    {
        const auto p = slot + above;
        return p >= length ? p - length : p;
    }

    /** To the next sample's slot, inside a stretch: no wrap test. */
    MARLUNE_ALWAYS_INLINE void stepInStretch() noexcept { --slot; }

    /** After a stretch: a stretch that wrote slot 0 leaves the position past it. */
    MARLUNE_ALWAYS_INLINE void endStretch() noexcept
    {
        if (slot < 0)
            slot += length;
    }

    /** The writeIndex to store back into the line: the slot of the newest sample. */
    int newest() const noexcept { return slot + 1 == length ? 0 : slot + 1; }

    int length = 1;
    int slot = 0; // where the next sample is written
};

/** A circular buffer read at a delay behind its newest sample.

    The write index moves downwards, so the sample d behind the newest lies at
    writeIndex + d (wrapped). The owner sizes the buffer in its prepare; a
    later delay beyond that size grows it (an allocation), so owners size for
    the largest delay they will ask for. */
template <typename SampleType>
class AbstractDelayLine
{
public:
    virtual ~AbstractDelayLine() = default;

    virtual void setDelay (DelayValue newDelay)
    {
        if (maximumDelay <= newDelay.samples)
        {
            maximumDelay = newDelay.samples + 1;
            resizeBuffer (std::max (newDelay.samples + 3, 3));
        }

        delay = newDelay;
    }

    virtual SampleType get() noexcept = 0;

    /** Write before read: a delay of 0 passes the input through unchanged. */
    virtual void processBlock (SampleType* samples) noexcept
    {
        for (size_t i = 0; i < blockSize; ++i)
        {
            pushSample (samples[i]);
            samples[i] = get();
        }
    }

    inline void pushSample (SampleType x) noexcept
    {
        if (writeIndex == 0)
            writeIndex = static_cast<int> (buffer.size());

        --writeIndex;
        buffer[static_cast<size_t> (writeIndex)] = x;
    }

    inline void setMaximumDelay (int n)
    {
        maximumDelay = n;
        resizeBuffer (std::max (n + 2, 3));
    }

    int maximumDelay = 0;
    DelayValue delay;
    std::vector<SampleType> buffer;
    int writeIndex = 0;
    size_t blockSize = 0;

protected:
    int bufferLength() const noexcept { return static_cast<int> (buffer.size()); }

private:
    void resizeBuffer (int length)
    {
        // New samples are silent and existing ones keep their positions; a
        // buffer that shrinks (a lower sample rate) must not leave the write
        // position or the delay outside it: the delay is limited as a new
        // one would be, to length - 3 at most, its fraction kept.
        buffer.resize (static_cast<size_t> (length), SampleType {});

        if (writeIndex >= length)
            writeIndex = 0;

        if (delay.samples > length - 3)
            delay.samples = std::max (0, length - 3);
    }
};

/** Reads whole samples only. */
template <typename SampleType>
class DelayLine final : public AbstractDelayLine<SampleType>
{
public:
    inline SampleType get() noexcept override
    {
        // The delay is below the length and so is the write position (a
        // buffer that shrinks limits both), so one subtraction wraps their sum.
        const auto length = this->bufferLength();
        auto index = this->delay.samples + this->writeIndex;

        if (index >= length)
            index -= length;

        return this->buffer[static_cast<size_t> (index)];
    }
};

/** Reads between samples with a first-order allpass interpolator
    (delayMath::allpass), its fraction kept where it is flattest. */
template <typename SampleType>
class FractionalDelayLine final : public AbstractDelayLine<SampleType>
{
public:
    void setDelay (DelayValue newDelay) override
    {
        AbstractDelayLine<SampleType>::setDelay (newDelay);
        this->delay = delayMath::withFlattestFraction (newDelay);
        allpassCoefficient = delayMath::allpassCoefficient (this->delay.fraction);
    }

    inline SampleType get() noexcept override
    {
        const auto length = this->bufferLength();
        auto i0 = this->delay.samples + this->writeIndex;
        auto i1 = i0 + 1;

        if (i1 >= length)
        {
            i0 %= length;
            i1 %= length;
        }

        lastOutput = delayMath::allpass (this->buffer[static_cast<size_t> (i0)], this->buffer[static_cast<size_t> (i1)],
                                         this->delay.fraction, allpassCoefficient, lastOutput);
        return lastOutput;
    }

    float allpassCoefficient = 0.0f;
    SampleType lastOutput {};
};

/** One line run sample by sample. */
template <typename SampleType>
class AbstractDelay
{
public:
    virtual ~AbstractDelay() = default;

    inline void setMaximumDelay (int n) { line->setMaximumDelay (n); }

    /** Sets a delay in samples. Below one sample or beyond the buffer it is
        limited to [0, buffer length - 3]; the fraction is kept. A delay the
        line has no room for grows it (an allocation), so that a delay is
        always at most length - 3 samples. */
    inline void setDelay (float samplesWithFraction)
    {
        delay = delayMath::limited (samplesWithFraction, static_cast<float> (line->buffer.size()));
        line->setDelay (delay);
    }

    inline SampleType processSample (SampleType x) noexcept
    {
        line->pushSample (x);
        lastOutput = line->get();
        return lastOutput;
    }

    inline void processBlock (SampleType* samples) noexcept
    {
        for (size_t i = 0; i < blockSize; ++i)
            samples[i] = processSample (samples[i]);
    }

    DelayValue delay;
    size_t blockSize = 0;
    std::unique_ptr<AbstractDelayLine<SampleType>> line;
    SampleType lastOutput {};
};

/** A delay whose line reads whole samples. Its per-sample calls know the
    line's type, so nothing on the audio path goes through a virtual call. */
template <typename SampleType>
class Delay final : public AbstractDelay<SampleType>
{
public:
    Delay() { this->line = std::make_unique<DelayLine<SampleType>>(); }

    inline SampleType processSample (SampleType x) noexcept
    {
        auto& l = static_cast<DelayLine<SampleType>&> (*this->line);
        l.pushSample (x);
        this->lastOutput = l.get();
        return this->lastOutput;
    }

    inline void processBlock (SampleType* samples) noexcept { process (samples, this->blockSize); }

    /** processSample over n samples in place, in stretches with the line's
        position in locals. A delay that was never given a line (no
        setMaximumDelay) leaves the samples as they are. */
    void process (SampleType* samples, size_t n) noexcept
    {
        auto& l = static_cast<DelayLine<SampleType>&> (*this->line);
        const auto d = l.delay.samples;

        if (l.buffer.empty())
            return;
        // d <= length - 3: setDelay grows the line to it, a shrinking line limits it

        auto* buffer = l.buffer.data();
        RingPosition position (l.writeIndex, static_cast<int> (l.buffer.size()));

        for (size_t i = 0; i < n;)
        {
            const auto stretch = std::min (n - i, static_cast<size_t> (position.samplesBeforeWrap (d)));
            const auto offset = position.offsetInStretch (d);

            for (const auto end = i + stretch; i < end; ++i)
            {
                buffer[position.slot] = samples[i];
                samples[i] = buffer[position.slot + offset];
                position.stepInStretch();
            }

            position.endStretch();
        }

        l.writeIndex = position.newest();
        if (n > 0)
            this->lastOutput = samples[n - 1];
    }
};

/** A delay whose line reads between samples (see FractionalDelayLine). */
template <typename SampleType>
class FractionalDelay final : public AbstractDelay<SampleType>
{
public:
    FractionalDelay() { this->line = std::make_unique<FractionalDelayLine<SampleType>>(); }

    inline SampleType processSample (SampleType x) noexcept
    {
        auto& l = static_cast<FractionalDelayLine<SampleType>&> (*this->line);
        l.pushSample (x);
        this->lastOutput = l.get();
        return this->lastOutput;
    }

    inline void processBlock (SampleType* samples) noexcept { process (samples, this->blockSize); }

    /** One sample while the delay cross-fades, w of the way (0 to 1),
        from a read at the delay `from` to the delay set: the new read goes
        through the allpass interpolator, whose memory then goes on from
        there, the old one is read linearly (no memory of its own). */
    inline SampleType processSampleCrossfading (SampleType x, DelayValue from, float w) noexcept
    {
        auto& l = static_cast<FractionalDelayLine<SampleType>&> (*this->line);
        l.pushSample (x);
        const auto now = l.get();

        const auto length = static_cast<int> (l.buffer.size());
        const auto i0 = (from.samples + l.writeIndex) % length;
        const auto i1 = (i0 + 1) % length;
        const auto before = delayMath::linear (l.buffer[static_cast<size_t> (i0)], l.buffer[static_cast<size_t> (i1)], from.fraction);

        this->lastOutput = before + w * (now - before);
        return this->lastOutput;
    }

    /** processSample over n samples in place at a delay that holds still,
        in stretches with the line's position and interpolator in locals. A
        delay that was never given a line leaves the samples as they are. */
    void process (SampleType* samples, size_t n) noexcept
    {
        auto& l = static_cast<FractionalDelayLine<SampleType>&> (*this->line);
        const auto d = l.delay.samples;

        if (l.buffer.empty())
            return;
        // d <= length - 3: setDelay grows the line to it, a shrinking line limits it

        auto* buffer = l.buffer.data();
        const auto fraction = l.delay.fraction;
        const auto coefficient = l.allpassCoefficient;
        auto previous = l.lastOutput;
        RingPosition position (l.writeIndex, static_cast<int> (l.buffer.size()));

        for (size_t i = 0; i < n;)
        {
            // the two samples read lie d and d + 1 slots above the write
            const auto stretch = std::min (n - i, static_cast<size_t> (std::min (position.samplesBeforeWrap (d), position.samplesBeforeWrap (d + 1))));
            const auto offset0 = position.offsetInStretch (d);
            const auto offset1 = position.offsetInStretch (d + 1);

            for (const auto end = i + stretch; i < end; ++i)
            {
                buffer[position.slot] = samples[i];
                previous = delayMath::allpass (buffer[position.slot + offset0], buffer[position.slot + offset1], fraction, coefficient, previous);
                samples[i] = previous;
                position.stepInStretch();
            }

            position.endStretch();
        }

        l.writeIndex = position.newest();
        l.lastOutput = previous;
        if (n > 0)
            this->lastOutput = previous;
    }
};

/** Eight lines in lockstep: one circular buffer of eight-channel frames
    (eight floats a slot) with one write position, so a whole frame goes in
    with two vector stores. Every channel is read at its own delay; as for
    DelayLine, the frame d behind the newest lies at writeIndex + d
    (wrapped). The owner sizes it in its prepare for the largest delay any
    channel will ask for. */
class FrameDelayLine
{
public:
    using Frame = frameMath::Frame8;
    static constexpr int channels = 8;

    /** Room for a delay of n frames behind the newest (n + 2 frames, at least 3). */
    void setMaximumDelay (int n)
    {
        maximumDelay = n;
        const auto newLength = std::max (n + 2, 3);
        buffer.resize (static_cast<size_t> (newLength * channels), 0.0f);

        if (writeIndex >= newLength)
            writeIndex = 0;
    }

    void clear() noexcept { std::fill (buffer.begin(), buffer.end(), 0.0f); }

    /** Frames the buffer holds. */
    int length() const noexcept { return static_cast<int> (buffer.size()) / channels; }

    float* data() noexcept { return buffer.data(); }
    const float* data() const noexcept { return buffer.data(); }

    int maximumDelay = 0;
    int writeIndex = 0;
    std::vector<float> buffer;
};

/** Eight lines in lockstep, each channel in its own stretch of one buffer,
    as long as that channel's longest delay needs: for lines that are each
    read at a delay of their own, as a diffusion step's are, so that a run of
    reads of one line stays in few cache lines, and a short line takes no
    more room than it needs. Every channel moves one slot a sample; as for
    DelayLine, the sample d behind channel k's newest lies at writeIndex[k]
    + d (wrapped in its own length). The owner sizes it in its prepare for
    the largest delay each channel will ask for. */
class PlanarDelayLines
{
public:
    static constexpr size_t channels = 8;
    using Frame = frameMath::Frame8;
    using PerChannel = std::array<int, channels>;

    /** Room for a delay of n[k] samples behind channel k's newest (n[k] + 2
        samples, at least 3); what a channel holds keeps its place. No
        channel is shorter than half the longest: every wrap of a line ends
        a stretch of the loops that run them, and the shortest lines would
        wrap most (measured side by side against another reverb, a floor of a
        quarter ran 1 to 3 % slower, none 2 % faster but 90 KiB larger). */
    void setMaximumDelays (const PerChannel& n)
    {
        maximumDelays = n;
        PerChannel newLengths {}, newStarts {};
        const auto shortest = (*std::max_element (n.begin(), n.end()) + 2) / 2;
        int total = 0;
        for (size_t k = 0; k < channels; ++k)
        {
            newLengths[k] = std::max ({ n[k] + 2, 3, shortest });
            newStarts[k] = total;
            total += newLengths[k];
        }

        if (newLengths != channelLengths)
        {
            std::vector<float> resized (static_cast<size_t> (total), 0.0f);
            for (size_t k = 0; k < channels; ++k)
                std::copy_n (buffer.begin() + channelStarts[k], std::min (channelLengths[k], newLengths[k]), resized.begin() + newStarts[k]);
            buffer = std::move (resized);
            channelLengths = newLengths;
            channelStarts = newStarts;
        }

        for (size_t k = 0; k < channels; ++k)
            if (writeIndex[k] >= channelLengths[k])
                writeIndex[k] = 0;
    }

    /** Room for a delay of n samples behind the newest on channel k. */
    void setMaximumDelay (size_t k, int n)
    {
        auto changed = maximumDelays;
        changed[k] = n;
        setMaximumDelays (changed);
    }

    void clear() noexcept { std::fill (buffer.begin(), buffer.end(), 0.0f); }

    /** Samples channel k holds, and where its stretch of the buffer starts. */
    int length (size_t k) const noexcept { return channelLengths[k]; }
    int start (size_t k) const noexcept { return channelStarts[k]; }
    const PerChannel& lengths() const noexcept { return channelLengths; }
    const PerChannel& starts() const noexcept { return channelStarts; }

    /** Writes one sample of every channel, channel k at base[offsets[k]]. */
    template <typename Offset>
    static MARLUNE_ALWAYS_INLINE void store (float* base, const Offset* offsets, const Frame& frame) noexcept
    {
        alignas (16) float lanes[channels];
        frameMath::store (lanes, frame);
        for (size_t k = 0; k < channels; ++k)
            base[offsets[k]] = lanes[k];
    }

    template <typename Offset>
    static MARLUNE_ALWAYS_INLINE void store (float* base, const Offset* offsets, const frameMath::Wide8& frame) noexcept
    {
        for (size_t k = 0; k < channels; ++k)
            base[offsets[k]] = frame.v[k];
    }

    /** Writes one frame, every channel one slot further down. */
    void push (const Frame& frame) noexcept
    {
        PerChannel slots {};
        for (size_t k = 0; k < channels; ++k)
        {
            writeIndex[k] = (writeIndex[k] == 0 ? channelLengths[k] : writeIndex[k]) - 1;
            slots[k] = channelStarts[k] + writeIndex[k];
        }
        store (buffer.data(), slots.data(), frame);
    }

    float* data() noexcept { return buffer.data(); }
    const float* data() const noexcept { return buffer.data(); }

    PerChannel maximumDelays {};
    PerChannel writeIndex {}; // per channel, the slot of its newest sample
    std::vector<float> buffer;

private:
    PerChannel channelLengths {}, channelStarts {};
};

