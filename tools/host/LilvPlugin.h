#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/** A plain LV2 host on lilv, without JUCE's LV2 hosting: it instantiates a
    plug-in with the features hosts commonly give (URID mapping, block-length
    options), connects its audio ports to the caller's buffers, its control
    ports to values set by symbol (or their defaults) and its atom ports to
    event sequences, and runs it. It talks to lv2:Parameters as hosts do, with
    patch:Get and patch:Set on the atom ports, and restores states and presets
    through lilv. Shared by the peer benchmark, marlune-lilv-render and the
    host-level tests. */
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

/** An LV2 preset of a plug-in, as a host's preset menu lists it. */
struct Preset
{
    std::string uri;
    std::string label;
    std::string bank; // the label of its pset:bank; empty when it has none
};

/** A parameter value the plug-in reported with patch:Set. */
struct ReportedValue
{
    std::string property; // the parameter's URI
    float value = 0.0f;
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
        pointer per audio port), with the messages queued since the last run
        on the atom input, and keeps what the plug-in wrote on its atom output. */
    void run (const float* const* inputs, float* const* outputs, int n) noexcept;

    /** Queues a patch:Get for the next run: for every parameter, or for the one with this URI. */
    void queuePatchGet (const std::string& parameterUri = {});

    /** Queues a patch:Set of a parameter (by URI) to a value in its own units, for the next run. */
    void queuePatchSet (const std::string& parameterUri, float value);

    /** The patch:Set messages the plug-in wrote in the last run, in their order. */
    const std::vector<ReportedValue>& reportedValues() const noexcept;

    /** The URIs of the parameters a host may set (patch:writable), as lilv lists them. */
    std::vector<std::string> parameterUris() const;

    /** The plug-in's LV2 presets, in the order lilv finds them. */
    std::vector<Preset> presets() const;

    /** Restores an LV2 preset the world knows, as a host does from its preset menu. */
    bool restorePreset (const std::string& presetUri, juce::String& error);

    /** Saves the plug-in's state through its state interface, as a host does
        with a session, and returns the property with this URI if it is a
        string (the type JUCE's plug-ins store their state as). */
    std::optional<std::string> savedStringProperty (const std::string& propertyUri);

    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace marlune::lilvhost
