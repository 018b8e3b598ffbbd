/*
 * Checks the delay lines and delays against worked expectations: the integer, fractional and
 * per-channel planar lines, how they size and shrink their buffers, how out-of-range delays are
 * limited, and the ring position arithmetic that stretch processing uses. Most tests push samples
 * through runLine, which writes each sample and then reads one, so a delay of d moves an input at
 * index n to output index n + d. Randomised tests run one delay through process() in stretches and
 * another through processSample() one sample at a time, and require identical output. Fixed seeds
 * make every run repeat.
 */
#include "dsp/DelayLine.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
// Each sample is written before the read, so a delay of 0 returns the input unchanged.
template <typename Line>
std::vector<float> runLine (Line& line, const std::vector<float>& input)
{
    std::vector<float> output;
    for (const auto x : input)
    {
        line.pushSample (x);
        output.push_back (line.get());
    }
    return output;
}
} // namespace

TEST (DelayLine, WholeDelaysPutTheImpulseExactlyThere)
{
    // The impulse sits at sample 10, so with a delay of 63 the first output above 0.5 is at 73.
    // That is still inside the 200 samples, which lets the whole unit of energy come out.
    for (const auto d : { 0, 1, 5, 63 })
    {
        DelayLine<float> line;
        line.setMaximumDelay (64);
        line.setDelay ({ d, 0.0f });

        const auto out = runLine (line, signals::impulse (200, 10));
        EXPECT_EQ (signals::firstAbove (out, 0.5f), 10 + d) << "delay " << d;
        EXPECT_FLOAT_EQ (signals::energy (out), 1.0) << "a delay line loses nothing";
    }
}

// blockSize is set on the field directly. With a delay of 0 the block comes back unchanged only if
// each sample is written before the read at the same place.
TEST (DelayLine, BlockProcessingWritesBeforeItReads)
{
    DelayLine<float> line;
    line.setMaximumDelay (8);
    line.setDelay ({ 0, 0.0f });
    line.blockSize = 4;

    std::vector<float> block { 1.0f, 2.0f, 3.0f, 4.0f };
    line.processBlock (block.data());
    EXPECT_EQ (block, (std::vector<float> { 1.0f, 2.0f, 3.0f, 4.0f }));
}

TEST (DelayLine, MaximumDelaySizesTheBuffer)
{
    DelayLine<float> line;
    line.setMaximumDelay (10);
    // The expected sizes are maximum + 2, with the maximum taken as at least 1: 10 gives 12, and
    // both 0 and -5 give 3.
    EXPECT_EQ (line.buffer.size(), 12u);
    line.setMaximumDelay (0);
    EXPECT_EQ (line.buffer.size(), 3u);
    line.setMaximumDelay (-5);
    EXPECT_EQ (line.buffer.size(), 3u);

    // A delay of 20 above the maximum raises the maximum to 21, one more than the delay, and the
    // buffer to 23.
    line.setDelay ({ 20, 0.0f });
    EXPECT_EQ (line.maximumDelay, 21) << "a longer delay grows the line";
    EXPECT_EQ (line.buffer.size(), 23u);
}

TEST (DelayLine, ShrinkingKeepsTheWritePositionInside)
{
    DelayLine<float> line;
    line.setMaximumDelay (1000);
    line.setDelay ({ 500, 0.0f });
    // 900 writes carry the write position far past where a 12-sample buffer ends.
    for (int i = 0; i < 900; ++i)
        line.pushSample (1.0f);

    line.setMaximumDelay (10); // a later prepare at a lower rate
    line.setDelay ({ 5, 0.0f });
    EXPECT_LT (line.writeIndex, static_cast<int> (line.buffer.size()));

    // 100 writes fill all 12 slots of the shrunk buffer, so the read at delay 5 must return the
    // new value.
    for (int i = 0; i < 100; ++i)
        line.pushSample (0.5f);
    EXPECT_FLOAT_EQ (line.get(), 0.5f);
}

TEST (DelayLine, ShrinkingUnderALongerDelayReadsAtTheLimitedDelay)
{
    // A prepare at a lower rate shrinks the line before the delay is set
    // again: until then the line reads at the delay limited to the new
    // length, as a delay set that long would be, never outside the buffer.
    for (const auto writesBefore : { 0, 7, 999 })
    {
        DelayLine<float> line;
        line.setMaximumDelay (1000);
        line.setDelay ({ 990, 0.0f });
        for (int i = 0; i < writesBefore; ++i)
            line.pushSample (-1.0f);

        line.setMaximumDelay (10);
        const auto length = static_cast<int> (line.buffer.size());
        // A 12-sample buffer limits the delay to 9, that is length - 3. The DelayLimits table
        // shows the same rule as 97 for a 100-sample buffer.
        ASSERT_EQ (line.delay.samples, length - 3);

        for (int i = 0; i < 3 * length; ++i)
        {
            line.pushSample (static_cast<float> (i));
            const auto read = line.get();
            // Reads are checked only after 9 writes since the shrink. Each checked read returns
            // the value pushed 9 writes earlier, so it lands on data written after the shrink.
            if (i >= length - 3)
            {
                ASSERT_EQ (read, static_cast<float> (i - (length - 3))) << "after " << writesBefore << " writes, sample " << i;
            }
        }
    }
}

TEST (PlanarDelayLines, EachChannelKeepsItsSamplesInItsOwnLengthAndWhenItGrows)
{
    // Channel k of the frame pushed i pushes ago holds 100 k + i, read at
    // channel k's write position plus i, wrapped in channel k's own length.
    PlanarDelayLines lines;
    // The longest maximum is 14, so every channel is at least (14 + 2) / 2 = 8 long. Channel 1,
    // with maximum 1, gets 8; channel 5 gets 16.
    const PlanarDelayLines::PerChannel maximumDelays { 6, 1, 9, 3, 0, 14, 6, 2 };
    lines.setMaximumDelays (maximumDelays);

    size_t total = 0;
    for (size_t k = 0; k < 8; ++k)
    {
        EXPECT_EQ (lines.length (k), std::max (maximumDelays[k] + 2, (14 + 2) / 2)) << "channel " << k << ": its own room, at least half the longest";
        // Channels are packed back to back: each start is the sum of the lengths before it.
        EXPECT_EQ (lines.start (k), static_cast<int> (total)) << "channel " << k;
        total += static_cast<size_t> (lines.length (k));
    }
    EXPECT_EQ (lines.buffer.size(), total) << "each channel takes only its own room";

    const auto pushNumbered = [&lines] (int count)
    {
        // Counting down means the frame pushed last holds 100 k + 0. The frame pushed i pushes
        // earlier holds 100 k + i.
        for (int n = count - 1; n >= 0; --n)
        {
            // The frame is 16-byte aligned before frameMath::load reads it.
            alignas (16) float frame[8];
            for (int k = 0; k < 8; ++k)
                frame[k] = static_cast<float> (100 * k + n);
            lines.push (frameMath::load (frame));
        }
    };

    const auto at = [&lines] (size_t k, int delay)
    {
        // Delay 0 reads at writeIndex itself, so writeIndex holds the newest sample, and older
        // ones lie at higher positions, wrapped.
        const auto position = (lines.writeIndex[k] + delay) % lines.length (k);
        return lines.data()[lines.start (k) + position];
    };

    pushNumbered (37); // wraps every channel at least twice, each at its own place
    for (size_t k = 0; k < 8; ++k)
        for (int d = 0; d < lines.length (k); ++d)
            ASSERT_EQ (at (k, d), static_cast<float> (100 * static_cast<int> (k) + d)) << "channel " << k << ", delay " << d;

    // Growing one channel moves the stretches after it, not any sample's
    // place in its own: what lay there stays, the new room is silent.
    const auto before = lines;
    // A maximum of 30 makes channel 2's length 32.
    lines.setMaximumDelay (2, 30);
    ASSERT_EQ (lines.length (2), 32);
    EXPECT_EQ (lines.writeIndex, before.writeIndex);
    for (size_t k = 0; k < 8; ++k)
        for (int p = 0; p < lines.length (k); ++p)
        {
            // Places below a channel's old length keep their old samples; places from the old
            // length up must read as zero.
            const auto expected = p < before.length (k) ? before.data()[before.start (k) + p] : 0.0f;
            EXPECT_EQ (lines.data()[lines.start (k) + p], expected) << "channel " << k << ", place " << p;
        }

    lines.clear();
    EXPECT_EQ (signals::peak (lines.buffer), 0.0f);
}

struct FractionRow
{
    // The delay asked of setDelay, the whole and fractional split it is expected to store, and the
    // allpass coefficient it is expected to derive.
    DelayValue requested;
    DelayValue stored;
    float coefficient;
};

class FractionalSetting : public testing::TestWithParam<FractionRow> {};

TEST_P (FractionalSetting, BorrowsASampleBelowTheFlattestFraction)
{
    const auto row = GetParam();
    FractionalDelayLine<float> line;
    line.setMaximumDelay (32);
    line.setDelay (row.requested);

    EXPECT_EQ (line.delay.samples, row.stored.samples);
    EXPECT_FLOAT_EQ (line.delay.fraction, row.stored.fraction);
    EXPECT_NEAR (line.allpassCoefficient, row.coefficient, 1e-6f);
}

// The coefficients match (1 - f) / (1 + f) for the stored fraction f: 1.5 gives -0.5 / 2.5 = -0.2,
// and 1.0 gives 0. 10.5 and 10.0 borrow a sample, 10.7 does not, and 0.3 cannot borrow because
// there are no whole samples to take from.
INSTANTIATE_TEST_SUITE_P (Table, FractionalSetting, testing::Values (
    FractionRow { { 10, 0.5f }, { 9, 1.5f }, -0.2f },
    FractionRow { { 10, 0.7f }, { 10, 0.7f }, 0.176471f },
    FractionRow { { 0, 0.3f }, { 0, 0.3f }, 0.538462f },
    FractionRow { { 10, 0.0f }, { 9, 1.0f }, 0.0f }));

TEST (FractionalDelayLine, WholeDelayBehavesLikeTheIntegerLine)
{
    DelayLine<float> whole;
    FractionalDelayLine<float> fractional;
    // Both lines are driven through the AbstractDelayLine interface, so the same calls size and
    // set each one.
    for (AbstractDelayLine<float>* line : { static_cast<AbstractDelayLine<float>*> (&whole), static_cast<AbstractDelayLine<float>*> (&fractional) })
    {
        line->setMaximumDelay (32);
        line->setDelay ({ 10, 0.0f });
    }

    const auto input = signals::noise (300, 7);
    // The fractional line stores 10.0 as 9 + 1.0 with coefficient 0, so exact equality is required
    // rather than closeness.
    EXPECT_EQ (runLine (whole, input), runLine (fractional, input));
}

TEST (FractionalDelayLine, SineIsDelayedByTheFractionalAmount)
{
    constexpr double sampleRate = 48000.0, frequency = 500.0;
    FractionalDelayLine<float> line;
    line.setMaximumDelay (64);
    line.setDelay ({ 10, 0.5f });

    const auto input = signals::sine (frequency, sampleRate, 4000);
    const auto output = runLine (line, input);

    // After the allpass has settled, the output is the input 10.5 samples late.
    const auto expected = [&] (int n) { return std::sin (2.0 * M_PI * frequency * (n - 10.5) / sampleRate); };
    // Checking starts at sample 1000 to skip the allpass's settling, and the stride of 37 samples
    // points across many phases of the sine.
    for (int n = 1000; n < 4000; n += 37)
        EXPECT_NEAR (output[static_cast<size_t> (n)], expected (n), 2e-3) << n;
}

struct LimitRow
{
    float requested;
    int expectedSamples;
};

class DelayLimits : public testing::TestWithParam<LimitRow> {};

TEST_P (DelayLimits, OutOfRangeDelaysAreLimited)
{
    Delay<float> delay;
    delay.setMaximumDelay (98); // a buffer of 100 samples
    delay.setDelay (GetParam().requested);
    EXPECT_EQ (delay.delay.samples, GetParam().expectedSamples) << GetParam().requested;
    EXPECT_EQ (delay.line->buffer.size(), 100u) << "limiting never grows the line";
}

// Delays are truncated toward zero, so 50.7 gives 50. Negative and sub-sample delays give 0, and
// anything past the limit gives 97, the 100-sample buffer minus 3. NaN gives 0.
INSTANTIATE_TEST_SUITE_P (Table, DelayLimits, testing::Values (
    LimitRow { 0.4f, 0 },
    LimitRow { -12.0f, 0 },
    LimitRow { 50.7f, 50 },
    LimitRow { 1000.0f, 97 },
    LimitRow { 1e30f, 97 },
    LimitRow { NAN, 0 }));

TEST (RingPosition, StretchesReadWhereAPlainModuloDoes)
{
    // Every write slot, every distance up to the whole buffer: a stretch's
    // fixed offset puts each access where the plain wrapped sum does, for
    // as many samples as it says, and never past either end.
    for (const auto length : { 3, 4, 7, 64 })
        for (int newest = 0; newest < length; ++newest)
            for (int above = 0; above <= length; ++above)
            {
                // position starts one slot below newest and steps down one slot per sample.
                RingPosition position (newest, length);
                const auto offset = position.offsetInStretch (above);
                const auto samples = position.samplesBeforeWrap (above);
                // Even at a wrap boundary a stretch covers at least one sample.
                ASSERT_GE (samples, 1);

                for (int j = 0; j < samples; ++j)
                {
                    const auto slot = position.slot;
                    // The double modulo keeps negative differences in range: with length 4, newest
                    // 0 and j 0 it gives (-1 % 4 + 4) % 4 = 3.
                    const auto plainWrite = ((newest - 1 - j) % length + length) % length;
                    ASSERT_EQ (slot, plainWrite) << length << " " << newest << " " << above << " " << j;
                    // Inside a stretch, the fixed offset added to the slot must equal the wrapped
                    // sum, with no modulo per sample.
                    ASSERT_EQ (slot + offset, (plainWrite + above) % length) << length << " " << newest << " " << above << " " << j;
                    ASSERT_EQ (position.wrapped (above), (plainWrite + above) % length);
                    position.stepInStretch();
                }

                position.endStretch();
                ASSERT_GE (position.slot, 0);
                ASSERT_LT (position.slot, length);
                // After a stretch, the newest slot has moved back by the number of samples it
                // covered, wrapped into the buffer.
                EXPECT_EQ (position.newest(), ((newest - samples) % length + length) % length);
            }
}

namespace
{
/** The same delay run both ways: process() in stretches, processSample() one at a time. */
template <typename DelayType>
void expectStretchesEqualSampleBySample (std::mt19937& random)
{
    const auto maximum = std::uniform_int_distribution<int> (1, 300) (random);
    // length is the buffer size the maximum implies, so the edges probe delays near zero and near,
    // at and past the buffer's end.
    const auto length = static_cast<float> (maximum + 2);
    const float edges[] = { 0.0f, 0.5f, 1.0f, length - 3.0f, length - 2.0f, length - 1.5f, length - 1.0f, length };
    const auto pick = std::uniform_int_distribution<int> (0, 9) (random);
    // Eight of the ten picks take an edge value; the other two take a random delay across the
    // whole buffer.
    const auto delaySamples = pick < 8 ? edges[pick] : std::uniform_real_distribution<float> (0.0f, length) (random);

    DelayType stretched, plain;
    for (auto* d : { &stretched, &plain })
    {
        d->setMaximumDelay (maximum);
        d->setDelay (delaySamples);
    }

    // start anywhere in the buffer
    const auto warmUp = std::uniform_int_distribution<int> (0, 2 * maximum) (random);
    for (int i = 0; i < warmUp; ++i)
    {
        stretched.processSample (0.25f);
        plain.processSample (0.25f);
    }

    auto input = signals::noise (4 * maximum + 50, static_cast<std::uint32_t> (random()), 1.0f);
    auto output = input;
    for (size_t start = 0; start < output.size();)
    {
        // Stretch lengths of up to three times the maximum make many stretches cross the wrap.
        const auto n = std::min (output.size() - start, std::uniform_int_distribution<size_t> (1, 3 * static_cast<size_t> (maximum)) (random));
        stretched.process (output.data() + start, n);
        start += n;
    }

    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ (output[i], plain.processSample (input[i])) << "sample " << i << ", delay " << delaySamples << ", maximum " << maximum;
    // lastOutput must also match, so the stretched path leaves the same final state behind.
    EXPECT_EQ (stretched.lastOutput, plain.lastOutput);
}
} // namespace

TEST (Delay, StretchesEqualSampleBySample)
{
    std::mt19937 random (11);
    for (int round = 0; round < 400; ++round)
        expectStretchesEqualSampleBySample<Delay<float>> (random);
}

TEST (FractionalDelay, StretchesEqualSampleBySample)
{
    std::mt19937 random (12);
    for (int round = 0; round < 400; ++round)
        expectStretchesEqualSampleBySample<FractionalDelay<float>> (random);
}

TEST (Delay, WithoutALineTheSamplesStayAsTheyAre)
{
    // A delay used before it is sized holds no line to write into: the
    // block loops must not step outside it, and pass the block through.
    const auto input = signals::noise (64, 4, 1.0f);
    // Both delays start unprepared.
    auto whole = input, fractional = input;

    Delay<float> delay;
    delay.process (whole.data(), whole.size());
    FractionalDelay<float> fractionalDelay;
    fractionalDelay.process (fractional.data(), fractional.size());

    EXPECT_EQ (whole, input);
    EXPECT_EQ (fractional, input);
}
