#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

/** Bridge between the host-visible parameters and the DSP objects.

    Parameters are registered once, moved into one AudioProcessorValueTreeState,
    and polled once per block on the audio thread. DSP objects attach update
    functions to a parameter ID; a function is called only when its parameter's
    raw value has changed since the last poll, optionally one step of a shared
    linear smoother whose ramp advances by the length of the block, so a ramp
    takes its stated time whatever the host's block size.

    Values are read as the last finite value each parameter held: a host
    that sends NaN never reaches the DSP with it.

    Registration and attaching happen off the audio thread while no block runs;
    the maps do not change structure while blocks are processed.
*/
class ParameterHandler
{
public:
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    using UpdateFunction = std::function<void (float)>;
    using ValueToText = std::function<juce::String (float, int)>;
    using TextToValue = std::function<float (const juce::String&)>;

    explicit ParameterHandler (juce::AudioProcessor& processorToUse);

    /** Creates one float parameter, hands it a key and attaches its update
        functions. Empty text functions select JUCE's default texts; an empty
        smoother means the parameter is not smoothed. */
    void addFloatParam (std::string id,
                        const std::vector<UpdateFunction>& updateFunctionsToAttach,
                        juce::NormalisableRange<float> range,
                        float defaultValue,
                        std::shared_ptr<Smoother> smoother,
                        ValueToText valueToText,
                        TextToValue textToValue);

    /** Appends a copy of the function; attaching the same function twice makes it run twice. */
    void addUpdateFunction (std::string id, const UpdateFunction& function);

    void createParameterTree (const juce::Identifier& treeType);
    void bindRawValues();
    void clearUpdateFunctions();

    /** Hands every parameter's current value to all of its update functions,
        and makes it the polling's starting point: smoothers stand at it and
        the first block after this delivers only what changed since, without
        a ramp. Called while the DSP is prepared. */
    void callAllUpdateFunctions();

    /** The poll before a block of numSamples samples: calls the update
        functions of the parameters that changed; a smoothed parameter's ramp
        advances by numSamples. */
    void updateParameters (int numSamples);

    /** True from prepare until the first block's poll is over: values
        delivered now are where the sound starts, so DSP that glides on its
        own jumps to them as the smoothers here do. */
    bool isDeliveringStartingValues() const noexcept { return awaitingFirstBlock; }

    /** Where a parameter's current value lives (its last finite value), for
        DSP that reads one during prepare or keeps the address for the audio
        thread. The ID must have been registered; call off the audio thread. */
    std::atomic<float>* getValueAddress (const std::string& id);
    float getCurrentValue (const std::string& id) { return getValueAddress (id)->load (std::memory_order_relaxed); }

    int nextKey = 0;
    std::shared_ptr<juce::AudioProcessorValueTreeState> apvts;
    std::vector<int> keys;
    std::unordered_map<std::string, int> idToKey;
    std::unordered_map<int, float> lastValues;
    std::unordered_map<int, std::atomic<float>*> rawValues;
    std::unordered_map<int, std::vector<UpdateFunction>> updateFunctions;
    juce::AudioProcessor& processor;
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;
    std::unordered_map<int, std::shared_ptr<Smoother>> smoothers;

private:
    /** What the poll visits, in key order: only parameters with update
        functions, with their value, functions, smoother and last delivered
        value at hand, so a block's poll does no hash-map work. Rebuilt
        whenever registration or attachment changes, never while blocks run. */
    struct PollEntry
    {
        std::atomic<float>* value;
        const std::vector<UpdateFunction>* functions;
        Smoother* smoother;
        float* lastValue;
    };

    void refreshPollTable();

    std::vector<PollEntry> pollTable;

    /** Until the first block after the DSP was prepared, smoothed values jump:
        what a host sets before playback is where the sound starts. */
    bool awaitingFirstBlock = true;
};
