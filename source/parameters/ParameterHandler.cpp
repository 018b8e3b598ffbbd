/*
 * Collects float parameters under sequential integer keys and moves them into one
 * AudioProcessorValueTreeState. It binds each key to the address of its value and, once per block,
 * delivers changed values to the attached functions. The calls run in this order: addFloatParam
 * and addUpdateFunction, then createParameterTree, bindRawValues, callAllUpdateFunctions while
 * preparing, and updateParameters before each block. Each structural change rebuilds the poll
 * table from the key-indexed maps, and the table stays empty until bindRawValues has filled
 * rawValues and lastValues.
 */
#include "ParameterHandler.h"

#include "FiniteParameterFloat.h"
#include "common/ApproximatelyEqual.h"

#include <cmath>
#include <limits>

ParameterHandler::ParameterHandler (juce::AudioProcessor& processorToUse)
    : processor (processorToUse)
{
}

void ParameterHandler::addFloatParam (std::string id,
                                      const std::vector<UpdateFunction>& updateFunctionsToAttach,
                                      juce::NormalisableRange<float> range,
                                      float defaultValue,
                                      std::shared_ptr<Smoother> smoother,
                                      ValueToText valueToText,
                                      TextToValue textToValue)
{
    const juce::String idText (id);

    auto attributes = juce::AudioParameterFloatAttributes()
                          .withStringFromValueFunction (std::move (valueToText))
                          .withValueFromStringFunction (std::move (textToValue));

    // The parameter waits in parameters until createParameterTree moves it into the tree; the ID
    // text is also its display name.
    parameters.push_back (std::make_unique<FiniteParameterFloat> (juce::ParameterID { idText, 1 },
                                                                       idText,
                                                                       range,
                                                                       defaultValue,
                                                                       attributes));

    // Keys count up from 0 in registration order, and keys keeps that order, which is the order
    // the poll visits.
    const auto key = nextKey++;
    idToKey[id] = key;
    keys.push_back (key);

    for (const auto& function : updateFunctionsToAttach)
        addUpdateFunction (id, function);

    // Without a smoother, the poll hands the raw value straight to the functions.
    if (smoother != nullptr)
        smoothers[key] = std::move (smoother);

    refreshPollTable();
}

void ParameterHandler::addUpdateFunction (std::string id, const UpdateFunction& function)
{
    updateFunctions[idToKey[id]].push_back (function);
    refreshPollTable();
}

void ParameterHandler::createParameterTree (const juce::Identifier& treeType)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (auto& parameter : parameters)
        layout.add (std::move (parameter));

    // The moved-from pointers are dropped, so a second call would find none and build an empty
    // layout.
    parameters.clear();
    apvts = std::make_shared<juce::AudioProcessorValueTreeState> (processor, nullptr, treeType, std::move (layout));
}

void ParameterHandler::bindRawValues()
{
    for (const auto& [id, key] : idToKey)
    {
        // The registry's own parameters keep their last finite value; the
        // tree's raw value would follow a host's NaN.
        auto* parameter = dynamic_cast<FiniteParameterFloat*> (apvts->getParameter (juce::String (id)));
        rawValues[key] = parameter != nullptr ? parameter->getFiniteValueAddress()
                                              : apvts->getRawParameterValue (juce::String (id));

        // Entries exist before the first poll so that polling never inserts
        // (and never allocates) on the audio thread. They start as "nothing
        // delivered yet", which equals no value: the first poll delivers every
        // parameter, 0 included, so a value set to 0 between prepare and the
        // first block still reaches the DSP.
        lastValues.try_emplace (key, std::numeric_limits<float>::quiet_NaN());
    }

    refreshPollTable();
}

void ParameterHandler::clearUpdateFunctions()
{
    updateFunctions.clear();
    refreshPollTable();
}

void ParameterHandler::refreshPollTable()
{
    pollTable.clear();

    for (const auto key : keys)
    {
        const auto raw = rawValues.find (key);
        const auto functions = updateFunctions.find (key);
        const auto last = lastValues.find (key);

        // A parameter is polled only once it has a bound value, at least one function and a
        // last-value entry.
        if (raw == rawValues.end() || functions == updateFunctions.end() || functions->second.empty() || last == lastValues.end())
            continue;

        const auto smoother = smoothers.find (key);
        // These pointers reach into map elements, which stay in place when an unordered_map
        // rehashes; erasing elements, as clearUpdateFunctions does, is why every such change
        // rebuilds this table.
        pollTable.push_back ({ raw->second,
                               &functions->second,
                               smoother != smoothers.end() ? smoother->second.get() : nullptr,
                               &last->second });
    }
}

void ParameterHandler::callAllUpdateFunctions()
{
    awaitingFirstBlock = true;

    std::vector<std::string> ids;
    ids.reserve (idToKey.size());

    for (const auto& entry : idToKey)
        ids.push_back (entry.first);

    for (const auto& id : ids)
    {
        const auto key = idToKey[id];
        const auto functions = updateFunctions.find (key);

        if (functions == updateFunctions.end())
            continue;

        // rawValues must already have been filled by bindRawValues; before that, operator[]
        // inserts a null pointer here.
        const auto value = rawValues[key]->load();

        if (const auto smoother = smoothers.find (key); smoother != smoothers.end())
            smoother->second->setCurrentAndTargetValue (value);

        // Recording the delivered value makes the first poll skip every parameter that has not
        // moved since.
        lastValues[key] = value;

        for (const auto& function : functions->second)
            function (value);
    }
}

std::atomic<float>* ParameterHandler::getValueAddress (const std::string& id)
{
    // at throws std::out_of_range for an unregistered ID or for one not yet bound.
    return rawValues.at (idToKey.at (id));
}

void ParameterHandler::updateParameters (int numSamples)
{
    for (const auto& entry : pollTable)
    {
        auto value = entry.value->load (std::memory_order_relaxed);
        auto& lastValue = *entry.lastValue;

        // Most values are exactly as they were: the tolerant comparison is
        // only needed when they are not.
        if (value == lastValue || marlune::approximatelyEqual (value, lastValue))
            continue;

        if (auto* s = entry.smoother)
        {
            if (awaitingFirstBlock)
            {
                s->setCurrentAndTargetValue (value);
            }
            else
            {
                // A running ramp is never redirected; the newest raw value is
                // picked up once it has ended.
                if (! s->isSmoothing())
                    s->setTargetValue (value);

                // Example: with a ramp length of 1000 samples and the raw value moving from 0 to
                // 1, a 250-sample block delivers 0.25. lastValue then holds 0.25, so later polls
                // keep finding a difference and deliver 0.5, 0.75 and 1 before the parameter
                // rests.
                value = s->skip (numSamples);
            }
        }

        lastValue = value;

        for (const auto& function : *entry.functions)
            function (value);
    }

    // Cleared after the first poll whether or not anything changed, so every later change ramps.
    awaitingFirstBlock = false;
}
