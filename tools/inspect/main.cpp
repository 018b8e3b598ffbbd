// marlune-inspect: loads "Marlune Hall.vst3" or "Marlune Hall.lv2" as a host
// does and prints what a host sees: identity, buses and layouts, and every
// parameter with its default text.

#include "CommandLine.h"
#include "ToolMain.h"
#include "PluginHost.h"

#include <iostream>

namespace
{
// Turns a bus layout into the text printed for it: "disabled" for a disabled bus, otherwise the
// channel set's own description.
juce::String describeLayout (const juce::AudioChannelSet& set)
{
    return set.isDisabled() ? juce::String ("disabled") : set.getDescription();
}

int run (const juce::StringArray& args)
{
    commandLine::Arguments arguments;
    // When commandLine::read returns an exit code, the tool stops with that code; otherwise
    // arguments holds what was parsed.
    if (const auto exitCode = commandLine::read (args, "marlune-inspect",
                                                 "usage: marlune-inspect [path/to/Marlune Hall.vst3 | path/to/Marlune Hall.lv2]\n"
                                                 "Prints what a VST3 or LV2 host sees of the plug-in (default: the installed VST3 bundle).\n",
                                                 {}, 0, 1, arguments))
        return *exitCode;

    // A relative path is resolved against the working directory. With no argument,
    // installedBundle's default means the user's installed VST3 bundle is inspected.
    const auto bundle = arguments.positional.isEmpty() ? marlune::host::installedBundle()
                                                       : juce::File::getCurrentWorkingDirectory().getChildFile (arguments.positional[0]);

    juce::PluginDescription description;
    juce::String error;

    // The bundle is described before it is loaded, and this description supplies the identity
    // lines printed below. For LV2 it carries the bundle's doap revision when JUCE reports no
    // version.
    if (! marlune::host::describeBundle (bundle, description, error))
    {
        std::cerr << "marlune-inspect: " << error << "\n";
        return 1;
    }

    // The instance is made at 48 kHz with blocks of at most 512 samples. The bus, MIDI, tail and
    // parameter lines come from this instance.
    auto plugin = marlune::host::loadPlugin (bundle, 48000.0, 512, error);

    if (plugin == nullptr)
    {
        std::cerr << "marlune-inspect: " << error << "\n";
        return 1;
    }

    std::cout << "Bundle:     " << bundle.getFullPathName() << "\n"
              << "Name:       " << description.name << "\n"
              << "Vendor:     " << description.manufacturerName << "\n"
              << "Version:    " << description.version << "\n"
              << "Category:   " << description.category << "\n"
              << "Format:     " << description.pluginFormatName << "\n"
              << "MIDI in:    " << (plugin->acceptsMidi() ? "yes" : "no") << "\n"
              << "Tail:       " << plugin->getTailLengthSeconds() << " s\n";

    // Input buses are printed first, then output buses, each with its current layout.
    for (const auto isInput : { true, false })
        for (int i = 0; i < plugin->getBusCount (isInput); ++i)
            if (const auto* bus = plugin->getBus (isInput, i))
                std::cout << (isInput ? "Input bus:  " : "Output bus: ") << bus->getName()
                          << " (" << describeLayout (bus->getCurrentLayout()) << ")\n";

    // Asks whether the plug-in accepts exactly one input bus and one output bus with these channel
    // sets. The check changes nothing on the instance.
    const auto supports = [&plugin] (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        return plugin->checkBusesLayoutSupported (layout) ? "accepted" : "refused";
    };

    using Set = juce::AudioChannelSet;
    std::cout << "Layouts:    mono->mono " << supports (Set::mono(), Set::mono())
              << ", stereo->stereo " << supports (Set::stereo(), Set::stereo())
              << ", mono->stereo " << supports (Set::mono(), Set::stereo())
              << ", stereo->mono " << supports (Set::stereo(), Set::mono()) << "\n";

    const auto& parameters = plugin->getParameters();
    std::cout << "Parameters: " << parameters.size() << "\n";

    for (auto* parameter : parameters)
    {
        // Indices start at 1 and are padded to two columns. Names are cut at 64 characters and
        // padded to 22, so a longer name pushes its default text right.
        std::cout << "  " << juce::String (parameter->getParameterIndex() + 1).paddedLeft (' ', 2) << "  "
                  << parameter->getName (64).paddedRight (' ', 22)
                  << parameter->getText (parameter->getDefaultValue(), 64) << "\n";
    }

    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    return runTool (argc, argv, run);
}
