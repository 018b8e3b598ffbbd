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
    event sequences, and runs it. It sets and reads the input control ports
    by symbol as hosts do, can send patch:Set on the atom ports,
    and restores states and presets through lilv, which sets the ports a
    preset holds. Shared by the peer benchmark, marlune-lilv-render and the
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

    /** Sets an input control port, by symbol, to a value the next run reads;
        false if the plug-in has no such input control port. */
    bool setControl (const std::string& symbol, float value);

    /** Sets an input control port by its index, as a host does with a
        value its UI wrote; false if the port is no input control port. */
    bool setControlAt (uint32_t portIndex, float value);

    /** The plug-in instance's LV2 handle, which hosts hand to a UI that
        asks for instance access. */
    void* instanceHandle() const noexcept;

    /** The value a control port holds, by symbol: what the host last set on an
        input (or a restored preset did), what the plug-in wrote on an output. */
    std::optional<float> controlValue (const std::string& symbol) const;

    /** Queues a patch:Set of a property (by URI) to a float value, for the next run. */
    void queuePatchSet (const std::string& parameterUri, float value);

    /** The patch:Set messages the plug-in wrote in the last run, in their order. */
    const std::vector<ReportedValue>& reportedValues() const noexcept;

    /** How many state:StateChanged messages the plug-in wrote in the last run. */
    int stateChangedMessages() const noexcept;

    /** The plug-in's LV2 presets, in the order lilv finds them. */
    std::vector<Preset> presets() const;

    /** Restores an LV2 preset the world knows, as a host does from its preset
        menu: the state, then the port values it holds. */
    bool restorePreset (const std::string& presetUri, juce::String& error);

    /** Restores a state saved as Turtle (a session's or a preset's, with the
        plug-in's URI as its subject) the same way. */
    bool restoreStateFromTurtle (const std::string& turtle, juce::String& error);

    /** Saves the plug-in's state through its state interface, as a host does
        with a session, and returns the property with this URI if it is a
        string (the type JUCE's plug-ins store their state as). */
    std::optional<std::string> savedStringProperty (const std::string& propertyUri);

    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace marlune::lilvhost
