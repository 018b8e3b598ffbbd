#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

/** A plain LV2 host on lilv, without JUCE's LV2 hosting: it instantiates a
    plug-in with the features hosts commonly give (URID mapping, block-length
    options), connects its audio ports to the caller's buffers, its control
    ports to values set by symbol (or their defaults) and its atom ports to
    empty event sequences, and runs it. Shared by the peer benchmark and
    marlune-lilv-render. */
namespace marlune::lilvhost
{

class World
{
public:
    /** Every installed plug-in (the LV2_PATH folders). */
    World();

    /** Only the plug-ins of one bundle folder. */
    explicit World (const juce::File& bundle);

    ~World();

    /** The URIs of the plug-ins this world knows. */
    std::vector<std::string> pluginUris() const;

    struct Impl;
    std::unique_ptr<Impl> impl;
};

class Plugin
{
public:
    /** An instance of the plug-in with this URI at this rate, for blocks of
        at most maximumBlockSize samples; error says why when isValid is false. */
    Plugin (World& world, const std::string& uri, double sampleRate, int maximumBlockSize,
            const std::map<std::string, float>& controls, juce::String& error);
    ~Plugin();

    bool isValid() const noexcept;
    int getNumInputs() const noexcept;
    int getNumOutputs() const noexcept;

    /** Runs one block of n samples from the inputs into the outputs (one
        pointer per audio port). */
    void run (const float* const* inputs, float* const* outputs, int n) noexcept;

    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace marlune::lilvhost
