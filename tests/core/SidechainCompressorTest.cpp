/*
 * Tests SidechainCompressor, which lowers a wet signal by a gain taken from the envelope of a
 * separate key signal and records, per channel and block, the key RMS, the wet RMS and the mean
 * gain. Fixed cases go through duck, which wraps two mono vectors as audio blocks and processes
 * them in one call: defaults, ratio one, levels below threshold, the static curve, silence, the
 * attack coefficient and an empty block. The last test feeds random keys, amounts and block sizes
 * to both SidechainCompressor and PlainDucker, a sample-by-sample restatement of the same
 * algorithm, and demands bit-identical samples and meters, with envelopes and glides carried from
 * block to block within a trial.
 */
#include "core/SidechainCompressor.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

/** Ducks a wet signal under a side-chain, both mono, in one block. */
std::vector<float> duck (SidechainCompressor& ducker, std::vector<float> sideChain, std::vector<float> wet)
{
    // AudioBlock takes an array of channel pointers; with one channel, the address of a single
    // pointer serves as that array. The vectors arrive by value, so processing writes into the
    // copy that is returned.
    const float* keyPointer = sideChain.data();
    float* wetPointer = wet.data();
    juce::dsp::AudioBlock<const float> key (&keyPointer, 1, sideChain.size());
    juce::dsp::AudioBlock<float> signal (&wetPointer, 1, wet.size());
    // n is the wet length; the callers pass a key of the same length.
    ducker.process (key, signal, wet.size());
    return wet;
}

// Prepared for one channel at 48 kHz with a threshold in dB, a ratio, and attack and release times
// in milliseconds.
SidechainCompressor prepared (float thresholdDb, float ratio, float attackMs = 1.0f, float releaseMs = 100.0f)
{
    SidechainCompressor ducker;
    ducker.prepare ({ sampleRate, 4096, 1 });
    ducker.setThreshold (thresholdDb);
    ducker.setRatio (ratio);
    ducker.setAttack (attackMs);
    ducker.setRelease (releaseMs);
    return ducker;
}
} // namespace

TEST (SidechainCompressor, DefaultsLeaveEverythingUntouched)
{
    SidechainCompressor ducker;
    // A linear threshold of 1 is 0 dB and an inverse ratio of 1 is a ratio of 1; with these, the
    // gain formula (e / t)^(1/r - 1) gives 1.
    EXPECT_FLOAT_EQ (ducker.threshold, 1.0f);
    EXPECT_FLOAT_EQ (ducker.thresholdInverse, 1.0f);
    EXPECT_FLOAT_EQ (ducker.ratioInverse, 1.0f);
    EXPECT_FLOAT_EQ (ducker.sampleRate, 44100.0f);
}

TEST (SidechainCompressor, RatioOneNeverDucks)
{
    // A -60 dB threshold puts the square key well above it, so only the ratio of 1 keeps the gain
    // at 1: any positive base raised to the power 0 is exactly 1, which is why the output equals
    // the input bit for bit.
    auto ducker = prepared (-60.0f, 1.0f);
    const auto wet = signals::noise (4000, 1);
    const auto out = duck (ducker, signals::square (100.0, sampleRate, 4000), wet);

    EXPECT_EQ (out, wet);
    EXPECT_FLOAT_EQ (ducker.meanGain[0], 1.0f);
}

TEST (SidechainCompressor, BelowThresholdPassesAndMeasures)
{
    // The key peaks at 0.25, about -12 dB, under the -6 dB threshold of about 0.5. The RMS of a
    // sine of amplitude A is A / sqrt(2): about 0.177 for the key and 0.354 for the wet signal.
    auto ducker = prepared (-6.0f, 10.0f);
    const auto key = signals::sine (440.0, sampleRate, 4800, 0.25f);
    const auto wet = signals::sine (220.0, sampleRate, 4800, 0.5f);
    const auto out = duck (ducker, key, wet);

    EXPECT_EQ (out, wet);
    EXPECT_FLOAT_EQ (ducker.meanGain[0], 1.0f);
    EXPECT_NEAR (ducker.inputRms[0], 0.25 / std::sqrt (2.0), 1e-4);
    EXPECT_NEAR (ducker.wetRms[0], 0.5 / std::sqrt (2.0), 1e-4);
}

TEST (SidechainCompressor, StaticCurveAboveThreshold)
{
    auto ducker = prepared (-40.0f, 10.5f);
    // -40 dB is 0.01 linear, so a constant key of 0.1 settles ten times over the threshold, 20 dB
    // above it; the exponent 1/10.5 - 1 is about -0.905.
    const auto out = duck (ducker, signals::constant (4800, 0.1f), signals::constant (4800, 1.0f));

    // (0.1 / 0.01)^(1/10.5 - 1): about -18.1 dB once the envelope has settled.
    const auto expected = std::pow (10.0, (1.0 / 10.5 - 1.0) * 20.0 / 20.0);
    // 4800 samples are 100 ms, a hundred times the 1 ms attack, so the last sample is read with
    // the envelope settled.
    EXPECT_NEAR (out.back(), expected, 1e-4);
    EXPECT_NEAR (signals::gainToDb (out.back()), -18.1, 0.05);
    EXPECT_LT (ducker.meanGain[0], 1.0f);
    // The mean includes the start of the block, where the envelope rose from zero and the gain was
    // 1 or above the settled gain, so it lies between the settled gain and 1.
    EXPECT_GT (ducker.meanGain[0], static_cast<float> (expected));
}

TEST (SidechainCompressor, SilenceMeasuresAsSilence)
{
    auto ducker = prepared (-40.0f, 4.0f);
    // With both signals at zero, the sums stay zero, giving RMS of exactly 0, and the envelope
    // never reaches the threshold, so every gain is 1.
    duck (ducker, signals::constant (512, 0.0f), signals::constant (512, 0.0f));
    EXPECT_EQ (ducker.inputRms[0], 0.0f);
    EXPECT_EQ (ducker.wetRms[0], 0.0f);
    EXPECT_EQ (ducker.meanGain[0], 1.0f);
}

TEST (SidechainCompressor, AttackCoefficient)
{
    auto ducker = prepared (-200.0f + 1.0f, 2.0f, 20.0f, 100.0f);

    // One sample of full scale from rest: y = 1 - k with k = exp(-2 pi 1000 / (48000 * 20)).
    ducker.envelope.reset();
    // From a level of 0, an input of 1 is above the envelope, so the attack coefficient k applies:
    // y = 1 + k(0 - 1) = 1 - k, and 1 - y is k = exp(-2 pi 1000 / 960000), about 0.993476.
    const auto y = ducker.envelope.processSample (0, 1.0f);
    EXPECT_NEAR (1.0f - y, 0.993476f, 1e-6f);
}

TEST (SidechainCompressor, EmptyBlockNeverMeasuresNaN)
{
    auto ducker = prepared (-20.0f, 4.0f);
    // With n = 0 every sum is zero, and dividing by n would give 0 / 0; the test requires all
    // three meters to stay finite.
    duck (ducker, {}, {});
    EXPECT_TRUE (std::isfinite (ducker.inputRms[0]));
    EXPECT_TRUE (std::isfinite (ducker.wetRms[0]));
    EXPECT_TRUE (std::isfinite (ducker.meanGain[0]));
}

namespace
{
/** The ducker as plainly as it can be written, channel by channel and
    sample by sample: what SidechainCompressor::process must equal, its
    sums and mean gain included. */
struct PlainDucker
{
    // attack and release hold per-sample coefficients, not times: the test sets them to exp(-2 pi
    // 1000 / (rate * ms)) from the times given to the ducker.
    float attack = 0.0f, release = 0.0f;
    float thresholdDb = 0.0f, ratio = 1.0f;
    // The glides run in dB and in ratio; the test resets both to 0.06 s at 48 kHz, which gives
    // 2880 steps.
    juce::SmoothedValue<float> thresholdGlide { 0.0f }, ratioGlide { 1.0f };
    // level is each channel's envelope and persists across process calls, so later blocks start
    // from where the previous one ended, as they must in the compressor for the comparison to
    // hold.
    std::array<float, 2> level {};
    std::array<float, 2> inputRms {}, wetRms {}, meanGain {};

    void process (const std::vector<std::vector<float>>& key, std::vector<std::vector<float>>& wet, size_t n)
    {
        const auto channels = key.size();
        // Decided once per block: when neither glide moves, threshold and ratio stay fixed for the
        // whole block and getNextValue is not called.
        const auto gliding = thresholdGlide.isSmoothing() || ratioGlide.isSmoothing();
        auto threshold = juce::Decibels::decibelsToGain (thresholdGlide.getCurrentValue(), -200.0f);
        auto thresholdInverse = 1.0f / threshold;
        auto ratioInverse = 1.0f / ratioGlide.getCurrentValue();
        std::array<float, 2> inputSum {}, wetSum {}, gainSum {};

        for (size_t i = 0; i < n; ++i)
        {
            if (gliding)
            {
                threshold = juce::Decibels::decibelsToGain (thresholdGlide.getNextValue(), -200.0f);
                thresholdInverse = 1.0f / threshold;
                ratioInverse = 1.0f / ratioGlide.getNextValue();
            }

            std::array<float, 2> e {};
            auto anyOver = false;
            for (size_t c = 0; c < channels; ++c)
            {
                const auto x = key[c][i];
                inputSum[c] += x * x;
                wetSum[c] += wet[c][i] * wet[c][i];
                const auto magnitude = std::abs (x);
                // A one-pole follower toward |x|: the attack coefficient is used while the key is
                // above the envelope, the release coefficient while it is below or equal.
                const auto coefficient = magnitude > level[c] ? attack : release;
                level[c] = magnitude + coefficient * (level[c] - magnitude);
                e[c] = level[c];
                // anyOver links the channels: ducking happens only if some channel's envelope has
                // reached the threshold, yet each channel still computes its gain from its own
                // envelope.
                anyOver = anyOver || e[c] >= threshold;
            }

            for (size_t c = 0; c < channels; ++c)
            {
                // For example, an envelope at ten times the threshold with a ratio of 2 gives
                // 10^(0.5 - 1), about 0.316.
                const auto g = ! anyOver || e[c] < threshold ? 1.0f : std::pow (e[c] * thresholdInverse, ratioInverse - 1.0f);
                gainSum[c] += g;
                wet[c][i] = wet[c][i] * g;
            }
        }

        // The n > 0 condition keeps 0 / 0 out of the meters; after an empty block they keep their
        // previous values.
        for (size_t c = 0; c < channels && n > 0; ++c)
        {
            inputRms[c] = std::sqrt (inputSum[c] / static_cast<float> (n));
            wetRms[c] = std::sqrt (wetSum[c] / static_cast<float> (n));
            meanGain[c] = gainSum[c] / static_cast<float> (n);
        }
    }
};

// Compares raw bytes, so 0.0 and -0.0 differ and a NaN equals itself, where == would judge both
// cases the other way.
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }
} // namespace

TEST (SidechainCompressor, EqualsThePlainDuckerBitForBitAsTheAmountAndTheKeyMove)
{
    // Keys that cross the threshold now and then (and sit at it), at every
    // speed, the amount stepped (gliding) and set at once, one channel and
    // two, blocks of 0 to 600 samples: the wet samples, the envelopes (the
    // next block), the sums the meters show and the mean gain.
    std::mt19937 random (7);
    // One draw in six each gives +0, -0, +scale and -scale; the other two in six give a uniform
    // value in [-scale, scale). Signed zeros and exact peaks probe sign handling and equality with
    // the threshold.
    const auto draw = [&random] (float scale)
    {
        switch (random() % 6)
        {
            case 0: return 0.0f;
            case 1: return -0.0f;
            case 2: return scale;
            case 3: return -scale;
            default: return std::uniform_real_distribution<float> (-scale, scale) (random);
        }
    };

    for (int trial = 0; trial < 120; ++trial)
    {
        const auto channels = static_cast<size_t> (1 + random() % 2);
        SidechainCompressor ducker;
        ducker.prepare ({ sampleRate, 4096, static_cast<juce::uint32> (channels) });
        PlainDucker plain;
        plain.thresholdGlide.reset (sampleRate, 0.06);
        plain.ratioGlide.reset (sampleRate, 0.06);

        // A speed of 0, 0.5 or 1 gives a slowness of 1, 0.55 or 0.1, so an attack of 200, 110 or
        // 20 ms and a release of 1200, 660 or 120 ms.
        const auto speed = static_cast<float> (random() % 3) * 0.5f; // 0, 0.5, 1, as the duckingSpeed knob
        const auto slowness = 0.1f + 0.9f * (1.0f - speed);
        ducker.setAttack (200.0f * slowness);
        ducker.setRelease (1200.0f * slowness);
        // Bit equality depends on the plain coefficients being computed exactly as the ducker
        // computes them from the same times.
        const auto expFactor = -2.0 * juce::MathConstants<double>::pi * 1000.0 / sampleRate;
        plain.attack = static_cast<float> (std::exp (expFactor / (200.0f * slowness)));
        plain.release = static_cast<float> (std::exp (expFactor / (1200.0f * slowness)));

        for (int block = 0; block < 8; ++block)
        {
            if (random() % 2 == 0)
            {
                // In one case out of three the amount is exactly 0 or 1; otherwise it is a
                // multiple of 0.001 from 0 to 1.
                const auto amount = random() % 3 == 0 ? static_cast<float> (random() % 2) : static_cast<float> (random() % 1001) / 1000.0f;
                const auto atOnce = random() % 3 == 0;
                // An amount of 0 gives -80 dB and a ratio of 1, 0.5 gives -40 dB and 10.5, and 1
                // gives 0 dB and 20.
                const auto dB = -80.0f * (1.0f - amount);
                const auto ratio = 1.0f + 19.0f * amount;
                ducker.setCurve (dB, ratio, atOnce);
                if (atOnce)
                {
                    plain.thresholdGlide.setCurrentAndTargetValue (dB);
                    plain.ratioGlide.setCurrentAndTargetValue (ratio);
                }
                else
                {
                    plain.thresholdGlide.setTargetValue (dB);
                    plain.ratioGlide.setTargetValue (ratio);
                }
            }

            // One block in four has 0 to 2 samples, the rest 0 to 600, so empty and one-sample
            // blocks come up often.
            const auto n = static_cast<size_t> (random() % 4 == 0 ? random() % 3 : random() % 601);
            // 1e-3 is -60 dB, below every threshold above -60 dB that the amount can produce.
            const auto keyLevel = random() % 2 == 0 ? 1.0e-3f : 1.0f; // below most thresholds, or crossing them
            std::vector<std::vector<float>> key (channels, std::vector<float> (n)), wet (channels, std::vector<float> (n));
            for (size_t c = 0; c < channels; ++c)
                for (size_t i = 0; i < n; ++i)
                {
                    key[c][i] = draw (keyLevel);
                    wet[c][i] = draw (0.5f);
                }

            // The plain ducker works on a copy, so both start from the same wet samples.
            auto wetPlain = wet;
            plain.process (key, wetPlain, n);

            // With one channel, key[channels - 1] is key[0], so both pointers name the same vector
            // and the block reads only the first.
            std::array<const float*, 2> keyPointers { key[0].data(), key[channels - 1].data() };
            std::array<float*, 2> wetPointers { wet[0].data(), wet[channels - 1].data() };
            juce::dsp::AudioBlock<const float> keyBlock (keyPointers.data(), channels, n);
            juce::dsp::AudioBlock<float> wetBlock (wetPointers.data(), channels, n);
            ducker.process (keyBlock, wetBlock, n);

            for (size_t c = 0; c < channels; ++c)
            {
                for (size_t i = 0; i < n; ++i)
                    ASSERT_TRUE (sameBits (wet[c][i], wetPlain[c][i])) << "trial " << trial << ", block " << block << ", channel " << c << ", sample " << i << ": " << wet[c][i] << " against " << wetPlain[c][i];

                // After an empty block the meters keep earlier values, which the two
                // implementations need not compare.
                if (n == 0)
                    continue;
                EXPECT_TRUE (sameBits (ducker.inputRms[c], plain.inputRms[c])) << "trial " << trial << ", block " << block << ", channel " << c << ": key RMS " << ducker.inputRms[c] << " against " << plain.inputRms[c];
                EXPECT_TRUE (sameBits (ducker.wetRms[c], plain.wetRms[c])) << "trial " << trial << ", block " << block << ", channel " << c << ": wet RMS";
                EXPECT_TRUE (sameBits (ducker.meanGain[c], plain.meanGain[c])) << "trial " << trial << ", block " << block << ", channel " << c << ": mean gain " << ducker.meanGain[c] << " against " << plain.meanGain[c];
            }
        }
    }
}
