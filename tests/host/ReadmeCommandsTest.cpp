// Every command line in the README's shell blocks, run as a reader would run
// it after the set-up, so that the README and the tools cannot drift apart.
// A few are too costly or change the machine; they are named below with the
// reason, and the test fails if the README no longer shows one of them.
//
// The commands run in a folder of their own where "build" is this build
// folder, with HOME a fresh folder into which the built bundles are
// "installed" (linked) as install.sh installs them, the machine-wide preset
// root replaced by a factory library written by marlune-factory-presets, and
// the input files the examples name (dry.wav, vocal.flac, in.wav) present.

#include "support/FactoryLibrary.h"
#include "support/HostedPlugin.h"
#include "support/Signals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <set>

namespace
{
const juce::String presetRoot = "/opt/Application Support/Quorvel Effects/Marlune Hall/Presets";

/** Commands not run here, by how they start, and why. */
const std::pair<const char*, const char*> notRunHere[] = {
    { "./scripts/install.sh", "sets the machine up: packages, /opt, the user's plug-in folders; run by hand and in review" },
    { "./scripts/test.sh", "runs this test among all the others" },
    { "bench/peers.sh", "installs the peers' packages, then times them for minutes" },
    { "bench/instructions.sh", "counts instructions under callgrind for minutes" },
    { "sudo ", "changes the machine-wide preset folder" },
};

/** The command lines of the README's ```sh blocks, continuation lines joined. */
juce::StringArray commandLinesOf (const juce::String& readme)
{
    juce::StringArray commands;
    bool inBlock = false;
    juce::String pending;

    for (const auto& line : juce::StringArray::fromLines (readme))
    {
        if (! inBlock)
        {
            inBlock = line.trim() == "```sh";
            continue;
        }

        if (line.trim() == "```")
        {
            inBlock = false;
            continue;
        }

        pending << line;
        if (pending.trimEnd().endsWithChar ('\\'))
        {
            pending = pending.trimEnd().dropLastCharacters (1) + " ";
            continue;
        }

        if (pending.trim().isNotEmpty() && ! pending.trim().startsWithChar ('#'))
            commands.add (pending.trim());
        pending.clear();
    }

    return commands;
}

void writeNoise (juce::AudioFormat& format, const juce::File& file)
{
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 48000.0, 2, 24, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    const auto left = signals::noise (48000, 1, 0.25f), right = signals::noise (48000, 2, 0.25f);
    const float* channels[] { left.data(), right.data() };
    ASSERT_TRUE (writer->writeFromFloatArrays (channels, 2, 48000));
}

struct Run
{
    int exitCode = -1;
    juce::String output;
};

Run runCommand (const juce::String& command, const juce::File& folder, const juce::File& home)
{
    const auto log = folder.getChildFile ("command.log");
    juce::ChildProcess process;
    Run run;
    if (! process.start (juce::StringArray { "/bin/sh", "-c", "cd \"$1\" && HOME=\"$2\" && export HOME && eval \"$3\" >command.log 2>&1", "sh",
                                             folder.getFullPathName(), home.getFullPathName(), command }, 0))
        return run;

    process.waitForProcessToFinish (120000);
    run.exitCode = static_cast<int> (process.getExitCode());
    run.output = log.loadFileAsString();
    return run;
}

bool link (const juce::File& target, const juce::File& linkFile)
{
    return linkFile.getParentDirectory().createDirectory().wasOk() && target.createSymbolicLink (linkFile, true);
}
} // namespace

TEST (ReadmeCommands, EveryCommandLineRunsAsTheReadmeShowsIt)
{
    const auto commands = commandLinesOf (juce::File (MARLUNE_README).loadFileAsString());
    ASSERT_GT (commands.size(), 10) << "the README's shell blocks were not found";

    const auto& library = factoryLibrary::get();
    ASSERT_FALSE (library.entries.empty()) << library.toolOutput;

    const auto folder = juce::File::createTempFile ("marlune-readme");
    const auto home = folder.getChildFile ("home");
    ASSERT_TRUE (home.createDirectory());

    // The set-up's results: the build, the installed bundles and presets.
    ASSERT_TRUE (link (juce::File (MARLUNE_BUILD_ROOT), folder.getChildFile ("build")));
    ASSERT_TRUE (link (builtBundle (Format::vst3), home.getChildFile (".vst3/Marlune Hall.vst3")));
    ASSERT_TRUE (link (builtBundle (Format::lv2), home.getChildFile (".lv2/Marlune Hall.lv2")));
    ASSERT_TRUE (library.root.getChildFile ("VST3 Presets").copyDirectoryTo (home.getChildFile (".vst3/presets/Quorvel Effects/Marlune Hall")));

    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    writeNoise (wav, folder.getChildFile ("dry.wav"));
    writeNoise (wav, folder.getChildFile ("in.wav"));
    writeNoise (flac, folder.getChildFile ("vocal.flac"));

    std::set<juce::String> skipped;
    int ran = 0;
    for (const auto& command : commands)
    {
        const auto reason = std::find_if (std::begin (notRunHere), std::end (notRunHere),
                                          [&command] (const auto& entry) { return command.startsWith (entry.first); });
        if (reason != std::end (notRunHere))
        {
            skipped.insert (reason->first);
            continue;
        }

        const auto run = runCommand (command.replace (presetRoot, library.root.getFullPathName()), folder, home);
        ++ran;
        EXPECT_EQ (run.exitCode, 0) << command << "\n" << run.output;
        EXPECT_FALSE (run.output.contains ("unknown option")) << command << "\n" << run.output;

        // A render names its output last: it must be there.
        const auto last = juce::StringArray::fromTokens (command, " ", "\"").strings.getLast().unquoted();
        if (last.endsWith (".wav") && command.contains ("render"))
        {
            EXPECT_TRUE (folder.getChildFile (last).existsAsFile()) << command;
        }
    }

    for (const auto& [start, why] : notRunHere)
        EXPECT_EQ (skipped.count (start), 1u) << "the README no longer shows \"" << start << "\" (" << why << "): drop it from the list";

    EXPECT_GE (ran, 10);

    // The uninstall lines ran last, in HOME, and removed what they name.
    EXPECT_FALSE (home.getChildFile (".vst3/Marlune Hall.vst3").exists());
    EXPECT_FALSE (home.getChildFile (".lv2/Marlune Hall.lv2").exists());
    EXPECT_FALSE (home.getChildFile (".vst3/presets/Quorvel Effects/Marlune Hall").exists());
    EXPECT_TRUE (builtBundle (Format::vst3).isDirectory()) << "the links went, not the build";

    folder.deleteRecursively (false); // the links go, never what they point to
}
