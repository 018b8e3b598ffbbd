#pragma once

#include "AbstractAlgorithm.h"
#include "DelayLine.h"
#include "DryWetMix.h"
#include "FilterDesign.h"
#include "Hall.h"
#include "TiltFilter.h"
#include "ToneChain.h"
#include "common/ApproximatelyEqual.h"
#include "common/MidTravelCurve.h"
#include "core/SidechainCompressor.h"
#include "parameters/MarluneParameterHandler.h"
#include "parameters/ParameterIds.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <iostream>
#include <memory>
#include <vector>

/** The reverb engine around the algorithm.

    Topology, per host block: dry copy -> pre-delay (gliding) -> chunk ring
    (the algorithm always sees exactly 32 samples, so the wet path is 32
    samples late) -> tilt -> high cut -> low cut -> ducker keyed by the dry
    copy -> dry/wet mix (sin 3 dB law) with the undelayed dry signal. */
template <typename SampleType>
class Marlune
{
public:
    using Algorithm = AbstractAlgorithm<SampleType, 2, 8, 8>;
    using HallAlgorithm = Hall<SampleType, 2, 8, 8>;
    using FirstOrderFilter = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<SampleType>, juce::dsp::IIR::Coefficients<SampleType>>;

    static constexpr size_t chunkSize = Algorithm::blockSize;
    static constexpr size_t maximumChannels = 2;

    explicit Marlune (juce::AudioProcessor& processor)
        : parameterHandler (std::make_shared<MarluneParameterHandler> (processor))
    {
        highCutFilter.state = filterDesign::makeFirstOrderPassThrough();
        lowCutFilter.state = filterDesign::makeFirstOrderPassThrough();

        algorithms[0] = std::make_unique<HallAlgorithm> (parameterHandler, rangeValues.hallValues);
        parameterHandler->initiate();
    }

    /** Sizes everything for the rate, block size and channel count, leaves
        exactly one live set of update functions (the engine's and the
        algorithm's, for this rate) and hands every parameter's current value
        to them, so a re-prepared engine sounds like a fresh one. */
    void prepare (const juce::dsp::ProcessSpec& newSpec)
    {
        spec = newSpec;
        spec.numChannels = juce::jlimit<juce::uint32> (1, static_cast<juce::uint32> (maximumChannels), spec.numChannels);
        spec.maximumBlockSize = juce::jmax<juce::uint32> (1, spec.maximumBlockSize);
        maximumBlockSize = spec.maximumBlockSize;
        sampleRate = static_cast<float> (spec.sampleRate);

        prepareChunkRing();

        parameterHandler->highCutSmoother->reset (spec.sampleRate, 0.0001);
        parameterHandler->tiltSmoother->reset (spec.sampleRate, 0.001);
        parameterHandler->modulationWidthSmoother->reset (spec.sampleRate, 0.01);

        // One sample more than the longest pre-delay, so that setting it never grows the line.
        const auto longestPreDelayMs = parameterHandler->apvts->getParameterRange (ParameterId::predelayMs).end;
        for (auto& delay : preDelay)
            delay.setMaximumDelay (static_cast<int> (std::ceil (longestPreDelayMs * sampleRate / 1000.0f)) + 1);

        parameterHandler->clearUpdateFunctions();
        attachUpdateFunctions();
        appliedSeed = requestedSeed.load (std::memory_order_relaxed);
        hall().setRandomSeedForPrepare (appliedSeed);
        algorithms[currentAlgorithm]->prepare (spec); // attaches the algorithm's functions

        highCutFilter.prepare (spec);
        lowCutFilter.prepare (spec);
        tiltFilter.prepare (spec);
        toneGlides.prepare (spec.sampleRate);
        designTone();
        toneChain.reset();
        ducker.prepare (spec);

        for (auto& channel : dryChannels)
            channel.assign (maximumBlockSize, SampleType {});
        dryChannelPointers = { dryChannels[0].data(), dryChannels[1].data() };
        dryBlock = juce::dsp::AudioBlock<SampleType> (dryChannelPointers.data(), spec.numChannels, maximumBlockSize);

        // Whatever the lines and filters held was played at another rate or
        // block size: a prepared engine starts from silence, also when a host
        // prepares it again without releasing it first.
        isSetUp = true;
        reset();

        mixer.prepare (spec.sampleRate);
        preDelayMove = {};
        preDelayMove.length = std::max (1, static_cast<int> (std::floor (spec.sampleRate * preDelayCrossfadeSeconds)));

        // The settings are where the sound starts: the push delivers them as
        // starting values, so no mix fade or pre-delay glide follows.
        parameterHandler->callAllUpdateFunctions();
    }

    /** Chooses the family member by index and sets the engine up for it.
        Only the Hall (0) exists here. */
    void setAlgorithm (float index)
    {
        currentAlgorithm = 0;
        algorithmIndex = static_cast<size_t> (std::max (0.0f, index));

        if (isSetUp)
            prepare (spec);
    }

    /** Clears all signal state: filters, delays, the algorithm, the mixer, the
        ducker and the chunk ring's contents. Settings, positions and the
        pre-delay glide are kept. */
    void reset()
    {
        hasSounded = false;
        dryBlock.clear();

        for (auto& delay : preDelay)
        {
            std::fill (delay.line->buffer.begin(), delay.line->buffer.end(), SampleType {});
            delay.lastOutput = SampleType {};
            static_cast<FractionalDelayLine<SampleType>&> (*delay.line).lastOutput = SampleType {};
        }

        for (auto& channel : ringChannels)
            std::fill (channel.begin(), channel.end(), SampleType {});

        algorithms[currentAlgorithm]->reset();
        highCutFilter.reset();
        lowCutFilter.reset();
        tiltFilter.reset();
        toneChain.reset();
        ducker.reset();

        mixer.reset();
    }

    /** Processes one host block in place. A block longer than the prepared
        maximum is processed in pieces of at most that size. */
    void process (const juce::dsp::ProcessContextReplacing<SampleType>& context) noexcept
    {
        if (maximumBlockSize == 0)
            return;

        juce::ScopedNoDenormals noDenormals;

        // a project restored while the engine runs: its room, from its seed
        if (const auto seed = requestedSeed.load (std::memory_order_relaxed); seed != appliedSeed)
        {
            appliedSeed = seed;
            hall().setRandomSeed (seed, ! hasSounded);
        }

        const auto& block = context.getOutputBlock();
        const auto channels = std::min<size_t> (block.getNumChannels(), spec.numChannels);
        const auto total = block.getNumSamples();

        for (size_t start = 0; start < total; start += maximumBlockSize)
        {
            auto piece = block.getSubsetChannelBlock (0, channels)
                              .getSubBlock (start, std::min (maximumBlockSize, total - start));
            processPiece (piece);
        }
    }

    /** The seed the diffusion patterns are drawn from, kept with the
        plug-in's state: the same seed and settings give the same room on
        every load. Any thread; the audio thread takes it at its next block
        (at once while nothing has sounded since prepare or reset, else
        where the rings' fades reach silence). */
    void setRandomSeed (juce::int64 seed) noexcept { requestedSeed.store (seed, std::memory_order_relaxed); }
    juce::int64 getRandomSeed() const noexcept { return requestedSeed.load (std::memory_order_relaxed); }

    /** What a new instance draws from: every instance of the same settings
        sounds alike, on every machine. */
    static constexpr juce::int64 defaultRandomSeed = 1;

    HallAlgorithm& hall() noexcept { return static_cast<HallAlgorithm&> (*algorithms[0]); }

    //==============================================================================
    size_t maximumBlockSize = 0;
    size_t ringSize = 0;
    std::array<std::vector<SampleType>, maximumChannels> ringChannels;
    juce::dsp::AudioBlock<SampleType> ringBlock;
    juce::dsp::AudioBlock<SampleType> chunkBlock;

    /** Read position and number of readable samples of the chunk ring. */
    struct ChunkFifo
    {
        size_t readPosition = 0;
        size_t numReadable = 0;
    } ringFifo;

    size_t chunkPosition = 0;
    juce::StringArray algorithmNames { "Hall", "Room", "Plate", "Air" };
    std::shared_ptr<MarluneParameterHandler> parameterHandler;
    std::array<FractionalDelay<SampleType>, maximumChannels> preDelay;
    bool isSetUp = false;
    size_t algorithmIndex = 0;
    std::array<std::unique_ptr<Algorithm>, 1> algorithms;
    FirstOrderFilter highCutFilter;
    FirstOrderFilter lowCutFilter;
    TiltFilter tiltFilter;
    ToneChain toneChain; // runs the tilt, high cut and low cut above, holding their memory

    /** The tone settings as played: each glides to a new setting (the
        frequencies by equal ratios), so that no filter steps in the sound. */
    struct ToneGlides
    {
        static constexpr double glideSeconds = 0.03;

        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> highCutHz { 20000.0f }, lowCutHz { 20.0f };
        juce::SmoothedValue<float> tilt { 0.5f };

        void prepare (double rate)
        {
            for (auto* glide : { &highCutHz, &lowCutHz })
                glide->reset (rate, glideSeconds);
            tilt.reset (rate, glideSeconds);
        }

        static void set (juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative>& glide, float hz, bool atOnce) noexcept
        {
            // a glide by ratios needs two positive ends
            if (atOnce || ! (hz > 0.0f) || ! (glide.getCurrentValue() > 0.0f))
                glide.setCurrentAndTargetValue (std::max (hz, 1.0f));
            else
                glide.setTargetValue (hz);
        }

        void setHighCut (float hz, bool atOnce) noexcept { set (highCutHz, hz, atOnce); }
        void setLowCut (float hz, bool atOnce) noexcept { set (lowCutHz, hz, atOnce); }

        void setTilt (float t, bool atOnce) noexcept
        {
            if (atOnce)
                tilt.setCurrentAndTargetValue (t);
            else
                tilt.setTargetValue (t);
        }

        bool isGliding() const noexcept { return highCutHz.isSmoothing() || lowCutHz.isSmoothing() || tilt.isSmoothing(); }

        void skip (int samples) noexcept
        {
            highCutHz.skip (samples);
            lowCutHz.skip (samples);
            tilt.skip (samples);
        }
    } toneGlides;
    SidechainCompressor ducker;
    juce::dsp::ProcessSpec spec { 44100.0, 0, 0 };
    float sampleRate = 0.0f;
    ParameterRangeValues rangeValues;
    std::array<std::vector<SampleType>, maximumChannels> dryChannels;
    juce::dsp::AudioBlock<SampleType> dryBlock;
    DryWetMix mixer; // sine law, no wet latency

    /** The pre-delay as played. A new setting is reached by cross-fading
        from the read at the old delay to one at the new, so that nothing
        steps and no pitch slides; a setting that comes while a cross-fade
        runs waits for it to end. */
    struct PreDelayMove
    {
        float targetMs = 0.0f, playedMs = 0.0f;
        DelayValue from;    // the old read, while a cross-fade runs
        int length = 1, left = 0;
    } preDelayMove;
    size_t currentAlgorithm = 0;

private:
    std::atomic<juce::int64> requestedSeed { defaultRandomSeed };
    juce::int64 appliedSeed = defaultRandomSeed;
    bool hasSounded = false; // since prepare or reset: the lines hold something

    static constexpr double preDelayCrossfadeSeconds = 0.05;

    std::array<SampleType*, maximumChannels> ringChannelPointers {};
    std::array<SampleType*, maximumChannels> dryChannelPointers {};

    void prepareChunkRing()
    {
        ringSize = static_cast<size_t> (juce::nextPowerOfTwo (static_cast<int> (maximumBlockSize + chunkSize)));

        for (auto& channel : ringChannels)
            channel.assign (ringSize, SampleType {});

        ringChannelPointers = { ringChannels[0].data(), ringChannels[1].data() };
        ringBlock = juce::dsp::AudioBlock<SampleType> (ringChannelPointers.data(), spec.numChannels, ringSize);

        // The first chunk handed out is silence from position 0 while the
        // input is written from position 32: the algorithm's output comes out
        // exactly 32 samples after its input.
        ringFifo.readPosition = ringSize == chunkSize ? 0 : chunkSize;
        ringFifo.numReadable = 0;
        chunkBlock = ringBlock.getSubBlock (0, chunkSize);
        chunkPosition = 0;
    }

    void attachUpdateFunctions()
    {
        auto& handler = *parameterHandler;

        handler.addUpdateFunction (ParameterId::predelayMs, [this] (float ms)
        {
            preDelayMove.targetMs = ms;
            if (! parameterHandler->isDeliveringStartingValues())
                return;

            preDelayMove.playedMs = ms;
            preDelayMove.left = 0;
            for (auto& delay : preDelay)
                delay.setDelay (ms * sampleRate / 1000.0f);
        });

        // the cuts at whole frequencies, gliding there
        handler.addUpdateFunction (ParameterId::highCut, [this] (float hz)
        {
            toneGlides.setHighCut (static_cast<float> (static_cast<int> (hz)), parameterHandler->isDeliveringStartingValues());
            if (! toneGlides.isGliding())
                designTone();
        });

        handler.addUpdateFunction (ParameterId::lowCut, [this] (float hz)
        {
            toneGlides.setLowCut (static_cast<float> (static_cast<int> (hz)), parameterHandler->isDeliveringStartingValues());
            if (! toneGlides.isGliding())
                designTone();
        });

        handler.addUpdateFunction (ParameterId::mix, [this] (float v)
        {
            mixer.setWetMixProportion (v);
            if (parameterHandler->isDeliveringStartingValues())
                mixer.reset();
        });

        // duckingAmount acts as a threshold: 1 means 0 dB, so only input above full scale ducks.
        handler.addUpdateFunction (ParameterId::duckingAmount, [this] (float v)
        {
            ducker.setCurve (-80.0f * (1.0f - v), 1.0f + 19.0f * v, parameterHandler->isDeliveringStartingValues());
        });

        handler.addUpdateFunction (ParameterId::duckingSpeed, [this] (float v)
        {
            const auto slowness = 0.1f + 0.9f * (1.0f - v);
            ducker.setAttack (200.0f * slowness);
            ducker.setRelease (1200.0f * slowness);
        });

        if (algorithmIndex > 3)
        {
            std::cout << "Unused algorithm selection index " << static_cast<float> (algorithmIndex) << std::endl;
            return;
        }

        // The tilt knob's middle gives the algorithm's own default tilt.
        const auto k = marlune::midTravelExponent (parameterHandler->getRangeValueSet (static_cast<float> (algorithmIndex))["tilt_default"]);
        handler.addUpdateFunction (ParameterId::tilt, [this, k] (float v)
        {
            toneGlides.setTilt (marlune::midTravelCurve (v, k), parameterHandler->isDeliveringStartingValues());
            tiltFilter.tilt = toneGlides.tilt.getTargetValue();
            if (! toneGlides.isGliding())
                designTone();
        });
    }

    /** The tone filters' coefficients at the glides' current values. */
    void designTone() noexcept
    {
        tiltFilter.designShelves (toneGlides.tilt.getCurrentValue());
        filterDesign::setFirstOrderLowPass (*highCutFilter.state, spec.sampleRate, toneGlides.highCutHz.getCurrentValue());
        filterDesign::setFirstOrderHighPass (*lowCutFilter.state, spec.sampleRate, toneGlides.lowCutHz.getCurrentValue());
    }

    /** The tone chain over a piece: its coefficients as they stand, or,
        while a setting glides, moved sample by sample toward designs made
        at most every chunk. */
    void applyTone (juce::dsp::AudioBlock<SampleType>& block) noexcept
    {
        auto& lowShelf = *tiltFilter.stages.template get<0>().state;
        auto& highShelf = *tiltFilter.stages.template get<1>().state;
        auto* left = block.getChannelPointer (0);
        auto* right = block.getNumChannels() > 1 ? block.getChannelPointer (1) : nullptr;
        const auto n = block.getNumSamples();

        for (size_t start = 0; start < n;)
        {
            if (! toneGlides.isGliding())
            {
                if (hall().wideFrames)
                    toneWithWideFrames (toneChain, left + start, right != nullptr ? right + start : nullptr, n - start,
                                        ToneChain::valuesOf (lowShelf, highShelf, *highCutFilter.state, *lowCutFilter.state));
                else
                    toneChain.process (left + start, right != nullptr ? right + start : nullptr, n - start,
                                       lowShelf, highShelf, *highCutFilter.state, *lowCutFilter.state);
                return;
            }

            const auto length = std::min (n - start, chunkSize);
            const auto from = ToneChain::valuesOf (lowShelf, highShelf, *highCutFilter.state, *lowCutFilter.state);
            toneGlides.skip (static_cast<int> (length));
            designTone();
            toneChain.process (left + start, right != nullptr ? right + start : nullptr, length,
                               from, ToneChain::valuesOf (lowShelf, highShelf, *highCutFilter.state, *lowCutFilter.state));
            start += length;
        }
    }

    void processPiece (juce::dsp::AudioBlock<SampleType>& block) noexcept
    {
        const auto numSamples = block.getNumSamples();
        const auto numChannels = block.getNumChannels();

        if (numSamples == 0)
            return;

        hasSounded = true;

        // dry copy
        dryBlock.getSubsetChannelBlock (0, numChannels).getSubBlock (0, numSamples).copyFrom (block);

        applyPreDelay (block);
        feedAlgorithm (block);

        // tone: tilt (low shelf, high shelf), high cut, low cut
        applyTone (block);

        // ducking and measurement
        if (hall().wideFrames)
            duckWithWideFrames (ducker, dryBlock, block, numSamples);
        else
            ducker.process (dryBlock, block, numSamples);

        // mix
        mixer.process (block.getChannelPointer (0), numChannels > 1 ? block.getChannelPointer (1) : nullptr,
                       dryBlock.getChannelPointer (0), numChannels > 1 ? dryBlock.getChannelPointer (1) : nullptr, numSamples);
    }

    void applyPreDelay (juce::dsp::AudioBlock<SampleType>& block) noexcept
    {
        const auto numSamples = block.getNumSamples();
        const auto numChannels = block.getNumChannels();
        auto& move = preDelayMove;

        for (size_t start = 0; start < numSamples;)
        {
            // a new setting: the reads cross-fade from the old delay to it
            if (move.left == 0 && ! marlune::approximatelyEqual (move.targetMs, move.playedMs))
            {
                move.from = preDelay[0].delay;
                move.playedMs = move.targetMs;
                move.left = move.length;
                for (auto& delay : preDelay)
                    delay.setDelay (move.playedMs * sampleRate / 1000.0f);
            }

            if (move.left == 0)
            {
                for (size_t c = 0; c < numChannels; ++c)
                    preDelay[c].process (block.getChannelPointer (c) + start, numSamples - start);
                return;
            }

            const auto length = std::min (numSamples - start, static_cast<size_t> (move.left));
            for (size_t c = 0; c < numChannels; ++c)
            {
                auto* samples = block.getChannelPointer (c) + start;
                for (size_t i = 0; i < length; ++i)
                {
                    const auto w = recirculation::crossfadeWeight (move.left - static_cast<int> (i), move.length);
                    samples[i] = preDelay[c].processSampleCrossfading (samples[i], move.from, w);
                }
            }

            move.left -= static_cast<int> (length);
            start += length;
        }
    }

    /** Writes the block into the chunk ring, then hands out the algorithm's
        output 32 samples at a time, reverberating each window as it is taken. */
    void feedAlgorithm (juce::dsp::AudioBlock<SampleType>& block) noexcept
    {
        const auto numSamples = block.getNumSamples();
        const auto numChannels = block.getNumChannels();

        // into the ring
        const auto toWrite = std::min (numSamples, ringSize - ringFifo.numReadable);
        auto writePosition = (ringFifo.readPosition + ringFifo.numReadable) % ringSize;

        for (size_t written = 0; written < toWrite;)
        {
            const auto length = std::min (toWrite - written, ringSize - writePosition);

            for (size_t c = 0; c < numChannels; ++c)
                std::copy_n (block.getChannelPointer (c) + written, length, ringChannels[c].data() + writePosition);

            written += length;
            writePosition = (writePosition + length) % ringSize;
        }

        ringFifo.numReadable += toWrite;

        // out of the ring
        for (size_t handedOut = 0; handedOut < numSamples;)
        {
            const auto length = std::min (numSamples - handedOut, chunkSize - chunkPosition);

            for (size_t c = 0; c < numChannels; ++c)
                std::copy_n (chunkBlock.getChannelPointer (c) + chunkPosition, length, block.getChannelPointer (c) + handedOut);

            chunkPosition += length;
            handedOut += length;

            if (chunkPosition == chunkSize)
            {
                if (ringFifo.numReadable < chunkSize)
                {
                    // Cannot happen while blocks fit the ring; never stall on it.
                    block.getSubBlock (handedOut).clear();
                    return;
                }

                chunkBlock = ringBlock.getSubBlock (ringFifo.readPosition, chunkSize);
                ringFifo.readPosition = (ringFifo.readPosition + chunkSize) % ringSize;
                ringFifo.numReadable -= chunkSize;
                algorithms[currentAlgorithm]->process (chunkBlock);
                chunkPosition = 0;
            }
        }
    }
};
