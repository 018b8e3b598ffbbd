// Every command-line tool and benchmark answers as command-line tools do:
// they all read their command line with the shared reader (tools/common).

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <stdexcept>

namespace
{
struct Run
{
    int exitCode = -1;
    juce::String standardOutput;
    juce::String standardError;
};

/** A program and the build folder it is made in. */
struct Program
{
    const char* name;
    const char* folder;
};

const Program programs[] = {
    { "marlune-inspect", MARLUNE_TOOLS_DIR },     { "marlune-render", MARLUNE_TOOLS_DIR },        { "marlune-snapshot", MARLUNE_TOOLS_DIR },
    { "marlune-factory-presets", MARLUNE_TOOLS_DIR }, { "marlune-artwork", MARLUNE_TOOLS_DIR }, { "marlune-lilv-render", MARLUNE_TOOLS_DIR },
    { "marlune-record-goldens", MARLUNE_RECORD_GOLDENS_DIR }, { "marlune-reference-soak", MARLUNE_RECORD_GOLDENS_DIR },
#ifdef MARLUNE_BENCH_DIR
    { "marlune_bench", MARLUNE_BENCH_DIR },       { "marlune-hosted-bench", MARLUNE_BENCH_DIR },  { "marlune-peer-bench", MARLUNE_BENCH_DIR },
#endif
};

const Program& program (const juce::String& name)
{
    for (const auto& p : programs)
        if (name == p.name)
            return p;
    throw std::invalid_argument (name.toStdString());
}

/** Runs a built program with its standard output and error kept apart. */
Run runTool (const Program& tool, const juce::StringArray& args, const juce::File& workingDirectory)
{
    const auto out = workingDirectory.getChildFile ("out.txt");
    const auto err = workingDirectory.getChildFile ("err.txt");

    juce::StringArray command { "/bin/sh", "-c", "cd \"$1\" && shift && \"$@\" >out.txt 2>err.txt", "sh",
                                workingDirectory.getFullPathName(),
                                juce::File (tool.folder).getChildFile (tool.name).getFullPathName() };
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

class TemporaryFolder
{
protected:
    TemporaryFolder() { folder.createDirectory(); }
    ~TemporaryFolder() { folder.deleteRecursively(); }

    /** What a run left in the folder besides the captured output. */
    int filesWritten() const { return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) - 2; }

    juce::File folder = juce::File::createTempFile ("marlune-tool-cli");
};

class ToolCommandLine : public TemporaryFolder, public testing::TestWithParam<Program> {};

void expectOneLineUsageError (const Run& run, const juce::String& what)
{
    EXPECT_EQ (run.exitCode, 2) << what << ": " << run.standardError;
    EXPECT_EQ (run.standardOutput, "") << what;
    EXPECT_EQ (juce::StringArray::fromLines (run.standardError.trimEnd()).size(), 1) << what << ": " << run.standardError;
}
} // namespace

TEST_P (ToolCommandLine, HelpPrintsTheUsageAndSucceeds)
{
    const auto run = runTool (GetParam(), { "--help" }, folder);

    EXPECT_EQ (run.exitCode, 0) << GetParam().name;
    EXPECT_TRUE (run.standardOutput.startsWith ("usage: " + juce::String (GetParam().name))) << run.standardOutput;
    EXPECT_EQ (run.standardError, "");
    EXPECT_EQ (filesWritten(), 0) << "--help is no output folder";
}

TEST_P (ToolCommandLine, AnUnknownOptionIsOneLineAndExitCodeTwo)
{
    const auto run = runTool (GetParam(), { "--frobnicate", "x" }, folder);

    expectOneLineUsageError (run, GetParam().name);
    EXPECT_TRUE (run.standardError.contains ("unknown option --frobnicate")) << run.standardError;
}

TEST_P (ToolCommandLine, DoubleDashEndsTheOptions)
{
    // After "--", "--frobnicate" is an argument, not an option; more
    // arguments than any program takes are then the one complaint.
    const auto run = runTool (GetParam(), { "--", "--frobnicate", "a", "b", "c" }, folder);

    expectOneLineUsageError (run, GetParam().name);
    EXPECT_FALSE (run.standardError.contains ("unknown option")) << run.standardError;
    EXPECT_EQ (filesWritten(), 0);
}

INSTANTIATE_TEST_SUITE_P (Programs, ToolCommandLine, testing::ValuesIn (programs),
    [] (const auto& p) { return juce::String (p.param.name).replaceCharacter ('-', '_').toStdString(); });

struct CappedRow
{
    const char* program;
    std::vector<const char*> args; // plain strings: Google Test keeps its parameters past the leak detector's count
    const char* message;           // part of the one line on standard error
};

class CappedCommandLine : public TemporaryFolder, public testing::TestWithParam<CappedRow> {};

TEST_P (CappedCommandLine, ANumberBeyondItsLimitOrAMissingOptionIsRefusedBeforeAnythingIsWritten)
{
    const auto& row = GetParam();
    juce::StringArray args;
    for (const auto* arg : row.args)
        args.add (arg);
    const auto run = runTool (program (row.program), args, folder);

    expectOneLineUsageError (run, row.program);
    EXPECT_TRUE (run.standardError.contains (row.message)) << run.standardError;
    EXPECT_EQ (filesWritten(), 0) << "no output file";
}

// The lengths of audio the programs make: at most 120 s written into a file
// by a tool, at most 600 s processed by a benchmark.
INSTANTIATE_TEST_SUITE_P (Limits, CappedCommandLine, testing::Values (
    CappedRow { "marlune-render", { "--impulse", "1e300", "out.wav" }, "--impulse needs a number of seconds from 0.001 to 120, got \"1e300\"" },
    CappedRow { "marlune-render", { "--impulse", "1e6", "out.wav" }, "--impulse needs a number of seconds from 0.001 to 120" },
    CappedRow { "marlune-render", { "--impulse", "120.5", "out.wav" }, "--impulse needs a number of seconds from 0.001 to 120" },
    CappedRow { "marlune-render", { "--tail", "1e6", "in.wav", "out.wav" }, "--tail needs a number from 0 to 120" },
    CappedRow { "marlune-render", { "--block", "0", "in.wav", "out.wav" }, "--block needs a whole number from 1 to 65536" },
    CappedRow { "marlune-render", { "--rate", "1e300", "--impulse", "out.wav" }, "--rate needs a number from 8000 to 384000" },
    CappedRow { "marlune-lilv-render", { "out.wav" }, "--bundle is missing" },
    CappedRow { "marlune-lilv-render", { "--bundle", "x.lv2", "--seconds", "1e6", "out.wav" }, "--seconds needs a number from 0.4 to 120" },
    CappedRow { "marlune-lilv-render", { "--bundle", "x.lv2", "--block", "10000", "out.wav" }, "--block needs a whole number from 1 to 8192" },
    CappedRow { "marlune-reference-soak", { "--seconds", "1e6" }, "--seconds needs a number from 0.01 to 120" }),
    [] (const auto& p) { return std::to_string (p.index); });

#ifdef MARLUNE_BENCH_DIR
INSTANTIATE_TEST_SUITE_P (BenchmarkLimits, CappedCommandLine, testing::Values (
    CappedRow { "marlune-hosted-bench", { "--block", "64" }, "--plugin is missing" },
    CappedRow { "marlune-hosted-bench", { "--plugin", "x.vst3", "--seconds", "1e300" }, "--seconds needs a number from 0.01 to 600" },
    CappedRow { "marlune-hosted-bench", { "--plugin", "x.vst3", "--scale", "1000" }, "--scale needs a whole number from 1 to 256" },
    CappedRow { "marlune-peer-bench", { "--plugin", "x.vst3", "--seconds", "601" }, "--seconds needs a number from 1 to 600" },
    CappedRow { "marlune-peer-bench", { "--seconds", "60" }, "--plugin is missing" }),
    [] (const auto& p) { return std::to_string (p.index); });
#endif

TEST (RecordGoldensCommandLine, OnlyARunWithoutArgumentsRecords)
{
    // The reference renders live in the source tree; asking for help, or a
    // mistyped option, must leave every one of them as it is.
    const juce::File goldens (MARLUNE_GOLDEN_DIR);
    const auto properties = goldens.getChildFile ("properties.txt");
    ASSERT_TRUE (properties.existsAsFile());
    const auto before = properties.getLastModificationTime();
    const auto content = properties.loadFileAsString();

    const auto folder = juce::File::createTempFile ("marlune-goldens-cli");
    ASSERT_TRUE (folder.createDirectory());
    const std::pair<juce::StringArray, int> runs[] = { { { "--help" }, 0 }, { { "-h" }, 0 }, { { "--frobnicate" }, 2 },
                                                       { { "--", "x" }, 2 }, { { "again" }, 2 } };
    for (const auto& [args, exitCode] : runs)
        EXPECT_EQ (runTool (program ("marlune-record-goldens"), args, folder).exitCode, exitCode) << args.joinIntoString (" ");
    folder.deleteRecursively();

    EXPECT_EQ (properties.getLastModificationTime(), before);
    EXPECT_EQ (properties.loadFileAsString(), content);
}

#ifdef MARLUNE_BENCH_DIR
TEST (EngineBenchCommandLine, GoogleBenchmarksOwnOptionsArePassedOn)
{
    const auto folder = juce::File::createTempFile ("marlune-bench-cli");
    ASSERT_TRUE (folder.createDirectory());
    const auto run = runTool (program ("marlune_bench"), { "--benchmark_list_tests", "--benchmark_filter=Automation" }, folder);
    folder.deleteRecursively();

    EXPECT_EQ (run.exitCode, 0) << run.standardError;
    EXPECT_EQ (juce::StringArray::fromLines (run.standardOutput.trim()),
               juce::StringArray ({ "BM_ProcessBlockUnderAutomation/128", "BM_ProcessBlockUnderAutomation/512" }));
}
#endif

TEST (BenchScriptsCommandLine, HelpAndAWrongArgumentAnswerAsTheProgramsDo)
{
    const auto folder = juce::File::createTempFile ("marlune-bench-scripts");
    ASSERT_TRUE (folder.createDirectory());

    for (const auto* script : { "instructions.sh", "peers.sh" })
    {
        const Program tool { script, MARLUNE_BENCH_SCRIPTS_DIR };
        const auto help = runTool (tool, { "--help" }, folder);
        EXPECT_EQ (help.exitCode, 0) << script;
        EXPECT_TRUE (help.standardOutput.startsWith (juce::String ("usage: bench/") + script)) << help.standardOutput;

        // Refused before anything is installed, built or timed.
        const auto wrong = runTool (tool, { "lots" }, folder);
        expectOneLineUsageError (wrong, script);
        EXPECT_TRUE (wrong.standardError.contains ("lots")) << wrong.standardError;
    }

    folder.deleteRecursively();
}
