// Every command-line tool answers as command-line tools do.

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

namespace
{
struct Run
{
    int exitCode = -1;
    juce::String standardOutput;
    juce::String standardError;
};

/** Runs a built tool with its standard output and error kept apart. */
Run runTool (const juce::String& tool, const juce::StringArray& args, const juce::File& workingDirectory)
{
    const auto out = workingDirectory.getChildFile ("out.txt");
    const auto err = workingDirectory.getChildFile ("err.txt");

    juce::StringArray command { "/bin/sh", "-c", "cd \"$1\" && shift && \"$@\" >out.txt 2>err.txt", "sh",
                                workingDirectory.getFullPathName(),
                                juce::File (MARLUNE_TOOLS_DIR).getChildFile (tool).getFullPathName() };
    command.addArray (args);

    Run run;
    juce::ChildProcess process;
    if (process.start (command, 0))
    {
        process.waitForProcessToFinish (60000);
        run.exitCode = static_cast<int> (process.getExitCode());
    }

    run.standardOutput = out.loadFileAsString();
    run.standardError = err.loadFileAsString();
    return run;
}

class ToolCommandLine : public testing::TestWithParam<const char*>
{
protected:
    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder = juce::File::createTempFile ("marlune-tool-cli");
};
} // namespace

TEST_P (ToolCommandLine, HelpPrintsTheUsageAndSucceeds)
{
    const auto run = runTool (GetParam(), { "--help" }, folder);

    EXPECT_EQ (run.exitCode, 0) << GetParam();
    EXPECT_TRUE (run.standardOutput.startsWith ("usage: " + juce::String (GetParam()))) << run.standardOutput;
    EXPECT_EQ (run.standardError, "");

    juce::Array<juce::File> written;
    folder.findChildFiles (written, juce::File::findFilesAndDirectories, false);
    EXPECT_EQ (written.size(), 2) << "nothing but the captured output: --help is no output folder";
}

TEST_P (ToolCommandLine, AnUnknownOptionIsOneLineAndExitCodeTwo)
{
    const auto run = runTool (GetParam(), { "--frobnicate", "x" }, folder);

    EXPECT_EQ (run.exitCode, 2) << GetParam();
    EXPECT_EQ (run.standardOutput, "");
    EXPECT_TRUE (run.standardError.contains ("unknown option --frobnicate")) << run.standardError;
    EXPECT_EQ (juce::StringArray::fromLines (run.standardError.trimEnd()).size(), 1) << run.standardError;
}

INSTANTIATE_TEST_SUITE_P (Tools, ToolCommandLine,
    testing::Values ("marlune-inspect", "marlune-render", "marlune-snapshot", "marlune-factory-presets", "marlune-artwork",
                     "marlune-lilv-render"),
    [] (const auto& p) { return juce::String (p.param).replaceCharacter ('-', '_').toStdString(); });
