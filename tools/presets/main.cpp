// marlune-factory-presets: turns the factory preset table into preset files,
// through the plug-in's own save path, and can report each preset's measured
// decay time. It also writes the library in the hosts' own preset formats:
// LV2 presets in the LV2 bundle (run at every build of the bundle) and
// .vstpreset files for VST3 preset browsers.

#include "CommandLine.h"
#include "ToolMain.h"
#include "FactoryPresetTable.h"
#include "PresetFormats.h"
#include "common/ParameterDocument.h"
#include "parameters/FiniteParameterFloat.h"

#include <iostream>

namespace
{
/** The processor's parameter values in the units of their LV2 control ports,
    which are the values the state holds (not the normalised values' round trip). */
std::vector<std::pair<juce::String, float>> portValuesOf (const juce::AudioProcessor& processor)
{
    // Only FiniteParameterFloat parameters are kept, in getParameters order, with each value as
    // get() returns it. Other parameter types are skipped.
    std::vector<std::pair<juce::String, float>> values;
    for (auto* parameter : processor.getParameters())
        if (auto* finite = dynamic_cast<const FiniteParameterFloat*> (parameter))
            values.emplace_back (finite->getParameterID(), finite->get());
    return values;
}

/** Every preset as the plug-in saves it after loading its file, the way a
    host restores a state: the file's document handed to setStateInformation,
    then getStateInformation. First the plug-in's defaults, as "Default". */
std::vector<factory::SavedPreset> savedStates (const std::vector<factory::Preset>& presets, const juce::File& root, juce::String& error)
{
    // Reads the files writeLibrary has just written, so it must run after it. One processor is
    // reused: the "Default" state is taken first, before any setStateInformation, so it holds a
    // fresh instance's values. On an unreadable file it stops early with error set and returns the
    // states gathered so far.
    const auto staging = juce::File::createTempFile ("marlune-factory-states");
    std::vector<factory::SavedPreset> saved;
    {
        MarluneAudioProcessor processor (staging);
        // Port values and state are read back to back, so both describe the same settings. The
        // state is written straight into the vector's element.
        saved.push_back ({ "Default", {}, {}, portValuesOf (processor) });
        processor.getStateInformation (saved.back().state);

        for (const auto& preset : presets)
        {
            const auto file = root.getChildFile ("Factory Presets").getChildFile (preset.category)
                                  .getChildFile (preset.name + "." + Service::PresetManager::extension);
            juce::MemoryBlock document;
            if (! file.loadFileAsData (document))
            {
                error = "cannot read " + file.getFullPathName();
                break;
            }

            // The file's bytes go through makeParameterState before setStateInformation, as a host
            // would hand over a restored state.
            const auto state = marlune::makeParameterState (document.getData(), document.getSize());
            processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            saved.push_back ({ preset.name, preset.category, {}, portValuesOf (processor) });
            processor.getStateInformation (saved.back().state);
        }
    }
    staging.deleteRecursively();
    return saved;
}

juce::String writeLv2Presets (const std::vector<factory::SavedPreset>& saved, const juce::File& bundle)
{
    const juce::String uri (MARLUNE_LV2_URI);
    // The bundle must already hold the manifest.ttl the LV2 build produced; it is read before
    // being replaced.
    const auto manifest = bundle.getChildFile ("manifest.ttl");

    if (! manifest.existsAsFile())
        return "no manifest.ttl in " + bundle.getFullPathName() + " (build the LV2 bundle first)";

    juce::StringArray uris;
    for (const auto& preset : saved)
        uris.addIfNotAlreadyThere (factory::lv2PresetUri (uri, preset));
    // addIfNotAlreadyThere drops a repeated URI, so a smaller count means a collision. Example:
    // "Hall A" and "Hall-A" both become ":preset-hall-a".
    if (uris.size() != static_cast<int> (saved.size()))
        return "two presets' names give the same LV2 preset URI";

    // presets.ttl is written first. If the manifest write then fails, presets.ttl is already
    // replaced.
    if (! bundle.getChildFile ("presets.ttl").replaceWithText (factory::lv2PresetsTurtle (uri, saved))
        || ! manifest.replaceWithText (factory::lv2ManifestWithPresets (manifest.loadFileAsString(), uri, saved)))
        return "cannot write the presets into " + bundle.getFullPathName();

    return {};
}

juce::String writeVst3Presets (const std::vector<factory::SavedPreset>& saved, const juce::File& folder)
{
    const auto classId = factory::vst3ComponentClassId (JucePlugin_ManufacturerCode, JucePlugin_PluginCode);
    // Everything under the given folder is removed first, so presets renamed or dropped from the
    // table leave no stale files.
    folder.deleteRecursively();

    for (const auto& preset : saved)
    {
        if (preset.category.isEmpty())
            continue; // the defaults are the plug-in's own, a VST3 host's "Default"

        const auto file = folder.getChildFile (preset.category).getChildFile (preset.name + ".vstpreset");
        const auto bytes = factory::vst3PresetFile (classId, preset.state);
        if (! file.getParentDirectory().createDirectory().wasOk() || ! file.replaceWithData (bytes.getData(), bytes.getSize()))
            return "cannot write " + file.getFullPathName();
    }

    return {};
}

// Steps run in a fixed order: read the table, write the .vexpreset library, then optionally read
// those files back for the LV2 and VST3 formats, then optionally measure the report. Exactly two
// positional arguments are required.
int run (const juce::StringArray& args)
{
    commandLine::Arguments arguments;
    if (const auto exitCode = commandLine::read (args, "marlune-factory-presets",
                                                 "usage: marlune-factory-presets TABLE.md PRESET_ROOT [--report REPORT.md]\n"
                                                 "                               [--lv2-bundle BUNDLE.lv2] [--vst3-presets FOLDER]\n"
                                                 "Writes PRESET_ROOT/Factory Presets/<Category>/<Name>.vexpreset for every row of the table.\n"
                                                 "  --report REPORT.md       also measure every preset's decay time into REPORT.md\n"
                                                 "  --lv2-bundle BUNDLE.lv2  also write the presets, and the defaults as \"Default\", as LV2\n"
                                                 "                           presets into the built bundle (presets.ttl, listed in manifest.ttl)\n"
                                                 "  --vst3-presets FOLDER    also write FOLDER/<Category>/<Name>.vstpreset for VST3 hosts\n",
                                                 { commandLine::valued ("--report"), commandLine::valued ("--lv2-bundle"), commandLine::valued ("--vst3-presets") },
                                                 2, 2, arguments))
        return *exitCode;

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto table = cwd.getChildFile (arguments.positional[0]);
    const auto root = cwd.getChildFile (arguments.positional[1]);

    if (! table.existsAsFile())
    {
        std::cerr << "marlune-factory-presets: table not found: " << table.getFullPathName() << "\n";
        return 1;
    }

    juce::String error;
    const auto presets = factory::readTable (table.loadFileAsString(), error);
    // An empty result always comes with a message: either a parse error or "the table has no
    // presets".
    if (presets.empty())
    {
        std::cerr << "marlune-factory-presets: " << error << "\n";
        return 1;
    }

    // The old library is cleared first so that a preset renamed or removed in the table does not
    // linger.
    root.getChildFile ("Factory Presets").deleteRecursively();
    error = factory::writeLibrary (presets, root);
    if (error.isNotEmpty())
    {
        std::cerr << "marlune-factory-presets: " << error << "\n";
        return 1;
    }

    std::cout << "Wrote " << presets.size() << " factory presets into " << root.getChildFile ("Factory Presets").getFullPathName() << "\n";

    if (arguments.has ("--lv2-bundle") || arguments.has ("--vst3-presets"))
    {
        // This needs the files just written above.
        const auto saved = savedStates (presets, root, error);
        // An error from savedStates skips both formats, and an LV2 error skips VST3.
        if (error.isEmpty() && arguments.has ("--lv2-bundle"))
        {
            const auto bundle = cwd.getChildFile (arguments.valueOf ("--lv2-bundle"));
            error = writeLv2Presets (saved, bundle);
            if (error.isEmpty())
                std::cout << "Wrote " << saved.size() << " LV2 presets into " << bundle.getFullPathName() << "\n";
        }

        if (error.isEmpty() && arguments.has ("--vst3-presets"))
        {
            const auto folder = cwd.getChildFile (arguments.valueOf ("--vst3-presets"));
            error = writeVst3Presets (saved, folder);
            // This counts the table rows. The "Default" entry in saved is not written as a VST3
            // preset.
            if (error.isEmpty())
                std::cout << "Wrote " << presets.size() << " VST3 presets into " << folder.getFullPathName() << "\n";
        }

        if (error.isNotEmpty())
        {
            std::cerr << "marlune-factory-presets: " << error << "\n";
            return 1;
        }
    }

    if (arguments.has ("--report"))
    {
        // The measurement uses a processor of its own and the table's values, not the files
        // written above.
        const auto report = factory::measuredReport (factory::measurePresets (presets));
        const auto reportFile = cwd.getChildFile (arguments.valueOf ("--report"));
        if (! reportFile.replaceWithText (report))
        {
            std::cerr << "marlune-factory-presets: cannot write " << reportFile.getFullPathName() << "\n";
            return 1;
        }
        std::cout << "Wrote the report to " << reportFile.getFullPathName() << "\n";
    }

    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    return runTool (argc, argv, run);
}
