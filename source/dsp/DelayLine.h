#pragma once

#include "FrameMath.h"

#include <algorithm>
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
        // position outside it.
        buffer.resize (static_cast<size_t> (length), SampleType {});

        if (writeIndex >= length)
            writeIndex = 0;
    }
};

/** Reads whole samples only. */
template <typename SampleType>
class DelayLine final : public AbstractDelayLine<SampleType>
{
public:
    inline SampleType get() noexcept override
    {
        // The delay is below the length and so is the write position, so one
        // subtraction wraps their sum (a buffer shrunk under a longer delay
        // by a new maximum takes the slow way until the delay is set again).
        const auto length = this->bufferLength();
        auto index = this->delay.samples + this->writeIndex;

        if (index >= length)
        {
            index -= length;
            if (index >= length)
                index %= length;
        }

        return this->buffer[static_cast<size_t> (index)];
    }
};

/** Reads between samples with a first-order allpass interpolator,
    y[n] = eta x[n-D] + x[n-D-1] - eta y[n-1]. */
template <typename SampleType>
class FractionalDelayLine final : public AbstractDelayLine<SampleType>
{
public:
    void setDelay (DelayValue newDelay) override
    {
        AbstractDelayLine<SampleType>::setDelay (newDelay);

        // The allpass has its flattest phase delay between 0.618 and 1.618
        // samples, so a small fraction borrows one whole sample.
        constexpr float flattestFraction = 0.618f;

        if (newDelay.fraction < flattestFraction && newDelay.samples > 0)
            this->delay = { newDelay.samples - 1, newDelay.fraction + 1.0f };

        allpassCoefficient = (1.0f - this->delay.fraction) / (1.0f + this->delay.fraction);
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

        const auto x0 = this->buffer[static_cast<size_t> (i0)];
        const auto y = this->delay.fraction == 0.0f
                         ? x0
                         : this->buffer[static_cast<size_t> (i1)] + allpassCoefficient * (x0 - lastOutput);
        lastOutput = y;
        return y;
    }

    float allpassCoefficient = 0.0f;
    SampleType lastOutput {};
};

/** One line run sample by sample, with an optional feedback path. */
template <typename SampleType>
class AbstractDelay
{
public:
    virtual ~AbstractDelay() = default;

    inline void setMaximumDelay (int n) { line->setMaximumDelay (n); }

    /** Sets a delay in samples. Below one sample or beyond the buffer it is
        limited to [0, buffer length - 3]; the fraction is kept. */
    inline void setDelay (float samplesWithFraction)
    {
        const auto length = static_cast<float> (line->buffer.size());
        auto whole = std::floor (samplesWithFraction);
        const auto fraction = samplesWithFraction - whole;

        if (! (whole >= 1.0f && whole <= length)) // also catches NaN
            whole = std::max (0.0f, std::min (length - 3.0f, std::isnan (whole) ? 0.0f : whole));

        delay = { static_cast<std::int32_t> (whole), std::isfinite (fraction) ? fraction : 0.0f };
        line->setDelay (delay);
    }

    inline SampleType processSample (SampleType x) noexcept
    {
        line->pushSample (x + feedback * lastOutput);
        lastOutput = line->get();
        return lastOutput;
    }

    inline void processBlock (SampleType* samples) noexcept
    {
        for (size_t i = 0; i < blockSize; ++i)
            samples[i] = processSample (samples[i]);
    }

    DelayValue delay;
    float feedback = 0.0f;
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
        l.pushSample (x + this->feedback * this->lastOutput);
        this->lastOutput = l.get();
        return this->lastOutput;
    }

    inline void processBlock (SampleType* samples) noexcept { process (samples, this->blockSize); }

    /** processSample over n samples in place, with the line's position in
        locals; without feedback, the input goes in as it is. */
    void process (SampleType* samples, size_t n) noexcept
    {
        auto& l = static_cast<DelayLine<SampleType>&> (*this->line);
        const auto length = static_cast<int> (l.buffer.size());
        const auto d = l.delay.samples;

        if (this->feedback != 0.0f || length == 0 || d >= length)
        {
            for (size_t i = 0; i < n; ++i)
                samples[i] = processSample (samples[i]);
            return;
        }

        auto* buffer = l.buffer.data();
        auto w = l.writeIndex;

        for (size_t i = 0; i < n; ++i)
        {
            w = (w == 0 ? length : w) - 1;
            buffer[w] = samples[i];
            const auto r = w + d;
            samples[i] = buffer[r >= length ? r - length : r];
        }

        l.writeIndex = w;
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
        l.pushSample (x + this->feedback * this->lastOutput);
        this->lastOutput = l.get();
        return this->lastOutput;
    }

    inline void processBlock (SampleType* samples) noexcept { process (samples, this->blockSize); }

    /** processSample over n samples in place at a delay that holds still,
        with the line's position and interpolator in locals; without
        feedback, the input goes in as it is. */
    void process (SampleType* samples, size_t n) noexcept
    {
        auto& l = static_cast<FractionalDelayLine<SampleType>&> (*this->line);
        const auto length = static_cast<int> (l.buffer.size());
        const auto d = l.delay.samples;

        if (this->feedback != 0.0f || length == 0 || d + 1 >= length)
        {
            for (size_t i = 0; i < n; ++i)
                samples[i] = processSample (samples[i]);
            return;
        }

        auto* buffer = l.buffer.data();
        const auto whole = l.delay.fraction == 0.0f;
        const auto coefficient = l.allpassCoefficient;
        auto previous = l.lastOutput;
        auto w = l.writeIndex;

        for (size_t i = 0; i < n;)
        {
            // The write position counts down from w - 1; the two samples read
            // lie at w - 1 + d and one further (wrapped). A stretch in which
            // none of them wraps runs without a test.
            if (w == 0)
                w = length;

            auto first = w - 1 + d;
            const auto offset = d - (first >= length ? length : 0);
            first = w - 1 + offset;
            const auto room = std::min (w, w + offset); // pushes down to 0, reads down to 0
            const auto stretch = first + 1 < length && room > 0 ? std::min (static_cast<size_t> (room), n - i) : size_t { 0 };

            if (stretch == 0)
            {
                // one sample across the wrap
                w -= 1;
                buffer[w] = samples[i];
                auto i0 = w + d;
                i0 = i0 >= length ? i0 - length : i0;
                const auto i1 = i0 + 1 == length ? 0 : i0 + 1;
                const auto x0 = buffer[i0];
                previous = whole ? x0 : buffer[i1] + coefficient * (x0 - previous);
                samples[i++] = previous;
                continue;
            }

            auto* out = samples + i;
            if (whole)
            {
                for (size_t k = 0; k < stretch; ++k)
                {
                    buffer[--w] = out[k];
                    previous = buffer[w + offset];
                    out[k] = previous;
                }
            }
            else
            {
                for (size_t k = 0; k < stretch; ++k)
                {
                    buffer[--w] = out[k];
                    const auto* read = buffer + w + offset;
                    previous = read[1] + coefficient * (read[0] - previous);
                    out[k] = previous;
                }
            }

            i += stretch;
        }

        l.writeIndex = w;
        l.lastOutput = previous;
        if (n > 0)
            this->lastOutput = previous;
    }
};

/** Eight lines in lockstep: one circular buffer of eight-channel frames with
    one write position, so a whole frame goes in with two vector stores.
    Every channel is read at its own delay; as for DelayLine, the frame d
    behind the newest lies at writeIndex + d (wrapped). The owner sizes it in
    its prepare for the largest delay any channel will ask for. */
class FrameDelayLine
{
public:
    using Frame = frameMath::Frame8;

    /** Room for a delay of n frames behind the newest (n + 2 frames, at least 3). */
    void setMaximumDelay (int n)
    {
        maximumDelay = n;
        const auto length = static_cast<size_t> (std::max (n + 2, 3));
        buffer.resize (length, Frame {});

        if (writeIndex >= static_cast<int> (length))
            writeIndex = 0;
    }

    void clear() noexcept { std::fill (buffer.begin(), buffer.end(), Frame {}); }

    int length() const noexcept { return static_cast<int> (buffer.size()); }

    inline void push (const Frame& frame) noexcept
    {
        if (writeIndex == 0)
            writeIndex = length();

        --writeIndex;
        buffer[static_cast<size_t> (writeIndex)] = frame;
    }

    float* data() noexcept { return reinterpret_cast<float*> (buffer.data()); }
    const float* data() const noexcept { return reinterpret_cast<const float*> (buffer.data()); }

    int maximumDelay = 0;
    int writeIndex = 0;
    std::vector<Frame> buffer;
};

/** Eight lines in lockstep, each channel in its own stretch of one buffer
    (channel k from k * length on), with one write position: for lines that
    are each read at a delay of their own, as a diffusion step's are, so that
    a run of reads of one line stays in few cache lines. As for DelayLine, the
    sample d behind the newest lies at writeIndex + d (wrapped). The owner
    sizes it in its prepare for the largest delay any channel will ask for. */
class PlanarDelayLines
{
public:
    static constexpr int channels = 8;
    using Frame = frameMath::Frame8;

    /** Room for a delay of n samples behind the newest (n + 2 samples a
        channel, at least 3); what the lines hold keeps its place. */
    void setMaximumDelay (int n)
    {
        maximumDelay = n;
        const auto newLength = std::max (n + 2, 3);
        const auto oldLength = length();

        if (newLength != oldLength)
        {
            std::vector<float> resized (static_cast<size_t> (newLength * channels), 0.0f);
            const auto kept = std::min (oldLength, newLength);
            for (int k = 0; k < channels; ++k)
                std::copy_n (buffer.begin() + k * oldLength, kept, resized.begin() + k * newLength);
            buffer = std::move (resized);
        }

        if (writeIndex >= newLength)
            writeIndex = 0;
    }

    void clear() noexcept { std::fill (buffer.begin(), buffer.end(), 0.0f); }

    /** Samples a channel. */
    int length() const noexcept { return static_cast<int> (buffer.size()) / channels; }

    /** Writes one sample of every channel at a write position. */
    static MARLUNE_ALWAYS_INLINE void store (float* samples, int length, int position, const Frame& frame) noexcept
    {
        alignas (16) float lanes[channels];
        frameMath::store (lanes, frame);
        for (int k = 0; k < channels; ++k)
            samples[k * length + position] = lanes[k];
    }

    inline void push (const Frame& frame) noexcept
    {
        if (writeIndex == 0)
            writeIndex = length();

        --writeIndex;
        store (buffer.data(), length(), writeIndex, frame);
    }

    float* data() noexcept { return buffer.data(); }
    const float* data() const noexcept { return buffer.data(); }

    int maximumDelay = 0;
    int writeIndex = 0;
    std::vector<float> buffer;
};
