// Every command-line tool and benchmark answers as command-line tools do:
// they all read their command line with the shared reader (tools/common).

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Outcome of one tool run. exitCode stays -1 when the process could not be started. The two
// strings are read back from the files the shell redirects into, not from pipes.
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

// Each program paired with the build folder macro that locates it. Benchmark entries exist only
// when MARLUNE_BENCH_DIR is defined, so the parameterized suites cover them only then.
const Program programs[] = {
    { "marlune-inspect", MARLUNE_TOOLS_DIR },     { "marlune-render", MARLUNE_TOOLS_DIR },        { "marlune-snapshot", MARLUNE_TOOLS_DIR },
    { "marlune-factory-presets", MARLUNE_TOOLS_DIR }, { "marlune-artwork", MARLUNE_TOOLS_DIR }, { "marlune-lilv-render", MARLUNE_TOOLS_DIR },
    { "marlune-record-goldens", MARLUNE_RECORD_GOLDENS_DIR }, { "marlune-reference-soak", MARLUNE_RECORD_GOLDENS_DIR },
#ifdef MARLUNE_BENCH_DIR
    { "marlune_bench", MARLUNE_BENCH_DIR },       { "marlune-hosted-bench", MARLUNE_BENCH_DIR },  { "marlune-peer-bench", MARLUNE_BENCH_DIR },
#endif
};

// Looks a row's program name up in the table. A name with no entry throws std::invalid_argument
// carrying that name, so a misspelt row fails its test instead of running something else.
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
    // Same names the shell line redirects into; runTool reads them back after the child finishes.
    const auto out = workingDirectory.getChildFile ("out.txt");
    const auto err = workingDirectory.getChildFile ("err.txt");

    // Shell arguments: $0 is "sh" and $1 is the working directory, so after cd and shift, "$@" is
    // the tool path followed by the test's own arguments. All are quoted, so paths with spaces
    // stay whole. For example, args {"--help"} runs as: sh -c '…' sh /tmp/x /build/marlune-render
    // --help. The redirections are relative to the new directory, so they land in the two files
    // named above.
    juce::StringArray command { "/bin/sh", "-c", "cd \"$1\" && shift && \"$@\" >out.txt 2>err.txt", "sh",
                                workingDirectory.getFullPathName(),
                                juce::File (tool.folder).getChildFile (tool.name).getFullPathName() };
    command.addArray (args);

    Run run;
    juce::ChildProcess process;
    // No stream flags are passed, so ChildProcess captures nothing itself and the files carry all
    // output. If start fails, exitCode keeps -1.
    if (process.start (command, 0))
    {
        // Waits at most 60 s. The wait's result is not checked before the exit code is read.
        process.waitForProcessToFinish (60000);
        run.exitCode = static_cast<int> (process.getExitCode());
    }

    // Read after the wait so the files hold everything the tool wrote. A file that was never
    // created reads as an empty string.
    run.standardOutput = out.loadFileAsString();
    run.standardError = err.loadFileAsString();
    return run;
}

// Fixture base giving every test object its own directory: made in the constructor, deleted with
// its contents in the destructor. The constructor is protected, so the class is only usable as a
// base.
class TemporaryFolder
{
protected:
    TemporaryFolder() { folder.createDirectory(); }
    ~TemporaryFolder() { folder.deleteRecursively(); }

    /** What a run left in the folder besides the captured output. */
    int filesWritten() const { return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) - 2; }

    // createTempFile yields a unique path without creating it. The member initializer runs before
    // the constructor body, so createDirectory sees this path. filesWritten subtracts 2 for
    // out.txt and err.txt: a run that also leaves out.wav gives 1.
    juce::File folder = juce::File::createTempFile ("marlune-tool-cli");
};

// One test instance per entry of programs, each with a fresh folder as working directory.
class ToolCommandLine : public TemporaryFolder, public testing::TestWithParam<Program> {};

// Contract for a bad command line: exit code 2, nothing on standard output, and exactly one line
// on standard error.
void expectOneLineUsageError (const Run& run, const juce::String& what)
{
    EXPECT_EQ (run.exitCode, 2) << what << ": " << run.standardError;
    EXPECT_EQ (run.standardOutput, "") << what;
    // trimEnd drops trailing newlines first, so the message's final newline does not count as a
    // second, empty line.
    EXPECT_EQ (juce::StringArray::fromLines (run.standardError.trimEnd()).size(), 1) << what << ": " << run.standardError;
}
} // namespace

// Every program must print a usage line naming itself, exit 0, stay silent on standard error and
// leave the working folder untouched.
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
    // The trailing "x" keeps the call from being a bare unknown flag; the message must still name
    // --frobnicate itself.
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
    // Proves "--frobnicate" was not taken as an option after "--"; the one complaint is about the
    // surplus arguments instead.
    EXPECT_FALSE (run.standardError.contains ("unknown option")) << run.standardError;
    EXPECT_EQ (filesWritten(), 0);
}

// Google Test names may hold only letters, digits and underscores, so hyphens become underscores:
// "marlune-render" becomes "marlune_render".
INSTANTIATE_TEST_SUITE_P (Programs, ToolCommandLine, testing::ValuesIn (programs),
    [] (const auto& p) { return juce::String (p.param.name).replaceCharacter ('-', '_').toStdString(); });

// One refused command line: which program, its arguments, and a fragment the single error line
// must contain.
struct CappedRow
{
    const char* program;
    std::vector<const char*> args; // plain strings: Google Test keeps its parameters past the leak detector's count
    const char* message;           // part of the one line on standard error
};

class CappedCommandLine : public TemporaryFolder, public testing::TestWithParam<CappedRow> {};

// Each row is a number out of its range or a missing required option. The tool must refuse it with
// the usage-error contract and create no output file.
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
// Same refusals for the benchmarks, compiled only when they are built. Rows are named by index
// because their programs repeat.
INSTANTIATE_TEST_SUITE_P (BenchmarkLimits, CappedCommandLine, testing::Values (
    CappedRow { "marlune-hosted-bench", { "--block", "64" }, "--plugin is missing" },
    CappedRow { "marlune-hosted-bench", { "--plugin", "x.vst3", "--seconds", "1e300" }, "--seconds needs a number from 0.01 to 600" },
    CappedRow { "marlune-hosted-bench", { "--plugin", "x.vst3", "--scale", "1000" }, "--scale needs a whole number from 1 to 256" },
    CappedRow { "marlune-peer-bench", { "--plugin", "x.vst3", "--seconds", "601" }, "--seconds needs a number from 1 to 600" },
    CappedRow { "marlune-peer-bench", { "--seconds", "60" }, "--plugin is missing" }),
    [] (const auto& p) { return std::to_string (p.index); });
#endif

// Snapshots both the timestamp and the contents of properties.txt. After five runs that must not
// record, both are compared again, so a rewrite with identical text is still caught.
TEST (RecordGoldensCommandLine, OnlyARunWithoutArgumentsRecords)
{
    // The reference renders live in the source tree; asking for help, or a
    // mistyped option, must leave every one of them as it is.
    const juce::File goldens (MARLUNE_GOLDEN_DIR);
    const auto properties = goldens.getChildFile ("properties.txt");
    ASSERT_TRUE (properties.existsAsFile());
    const auto before = properties.getLastModificationTime();
    const auto content = properties.loadFileAsString();

    // A plain TEST has no fixture, so it makes and removes its own working folder.
    const auto folder = juce::File::createTempFile ("marlune-goldens-cli");
    ASSERT_TRUE (folder.createDirectory());
    // Each argument list paired with its expected exit code: help in either spelling gives 0. An
    // unknown option, a positional after "--", and a stray word like "again" each give 2.
    const std::pair<juce::StringArray, int> runs[] = { { { "--help" }, 0 }, { { "-h" }, 0 }, { { "--frobnicate" }, 2 },
                                                       { { "--", "x" }, 2 }, { { "again" }, 2 } };
    for (const auto& [args, exitCode] : runs)
        EXPECT_EQ (runTool (program ("marlune-record-goldens"), args, folder).exitCode, exitCode) << args.joinIntoString (" ");
    folder.deleteRecursively();

    EXPECT_EQ (properties.getLastModificationTime(), before);
    EXPECT_EQ (properties.loadFileAsString(), content);
}

#ifdef MARLUNE_BENCH_DIR
// The engine benchmark must hand Google Benchmark's own flags through untouched. Listing with the
// filter prints only the matching benchmark names, and exactly the two sizes below are expected.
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

// The shell scripts in the bench scripts folder must follow the same conventions as the compiled
// programs: usage on --help with exit 0, one-line refusal with exit 2.
TEST (BenchScriptsCommandLine, HelpAndAWrongArgumentAnswerAsTheProgramsDo)
{
    const auto folder = juce::File::createTempFile ("marlune-bench-scripts");
    ASSERT_TRUE (folder.createDirectory());

    for (const auto* script : { "instructions.sh", "peers.sh" })
    {
        // Built on the spot, since the scripts are not in programs. runTool resolves the path as
        // folder/script.
        const Program tool { script, MARLUNE_BENCH_SCRIPTS_DIR };
        const auto help = runTool (tool, { "--help" }, folder);
        EXPECT_EQ (help.exitCode, 0) << script;
        EXPECT_TRUE (help.standardOutput.startsWith (juce::String ("usage: bench/") + script)) << help.standardOutput;

        // Refused before anything is installed, built or timed.
        const auto wrong = runTool (tool, { "lots" }, folder);
        expectOneLineUsageError (wrong, script);
        // The refusal must echo the offending word so the user sees what was rejected.
        EXPECT_TRUE (wrong.standardError.contains ("lots")) << wrong.standardError;
    }

    folder.deleteRecursively();
}

// One well-formed command line that must still fail, because a file or bundle it names is absent
// or unusable.
struct FailedRunRow
{
    const char* program;
    std::vector<const char*> args; // {missing} a path that is not there, {blocked} a path below a plain file,
                                   // {bundle} the built VST3 bundle
    const char* message;           // part of the one line on standard error
};

class FailedRuns : public TemporaryFolder, public testing::TestWithParam<FailedRunRow> {};

// Failures of the work itself use exit code 1, unlike usage errors' 2, and must name the cause on
// standard error.
TEST_P (FailedRuns, ARunThatCannotBeDoneIsOneLineAndExitCodeOne)
{
    const auto& row = GetParam();
    // A regular file, so any path below it such as plain-file/below can never be created. That is
    // how the {blocked} rows force a write to fail.
    const auto blocker = folder.getChildFile ("plain-file");
    ASSERT_TRUE (blocker.replaceWithText ("in the way"));

    juce::StringArray args;
    // Placeholders are expanded per row. For example, "{missing}.vst3" becomes
    // "<folder>/not-there.vst3", and "{blocked}.wav" becomes "<folder>/plain-file/below.wav".
    // Relative names like "plain-file" resolve because the shell changes into folder first.
    for (const auto* arg : row.args)
        args.add (juce::String (arg).replace ("{missing}", folder.getChildFile ("not-there").getFullPathName())
                                    .replace ("{blocked}", blocker.getChildFile ("below").getFullPathName())
                                    .replace ("{bundle}", MARLUNE_BUILT_BUNDLE));
    const auto run = runTool (program (row.program), args, folder);

    EXPECT_EQ (run.exitCode, 1) << row.program << ": " << run.standardError;
    EXPECT_TRUE (run.standardError.contains (row.message)) << row.program << ": " << run.standardError;
    // Expecting 1 counts plain-file itself. The two capture files are already excluded, so any
    // file a failed run leaves behind raises the count.
    EXPECT_EQ (filesWritten(), 1) << "nothing written but the captured output, beside the plain file";
}

// The command line is right; a file or bundle it names is not there or not usable.
INSTANTIATE_TEST_SUITE_P (Tools, FailedRuns, testing::Values (
    FailedRunRow { "marlune-inspect", { "{missing}.vst3" }, "not-there.vst3" },
    FailedRunRow { "marlune-render", { "--plugin", "{missing}.vst3", "--impulse", "1", "out.wav" }, "not-there.vst3" },
    FailedRunRow { "marlune-render", { "--plugin", "{bundle}", "{missing}.wav", "out.wav" }, "input file not found" },
    FailedRunRow { "marlune-render", { "--plugin", "{bundle}", "--preset", "{missing}.vexpreset", "--impulse", "1", "out.wav" }, "preset file not found" },
    FailedRunRow { "marlune-render", { "--plugin", "{bundle}", "--preset", "plain-file", "--impulse", "1", "out.wav" }, "not a preset file" },
    FailedRunRow { "marlune-render", { "--plugin", "{bundle}", "--impulse", "1", "{blocked}.wav" }, "cannot write" },
    FailedRunRow { "marlune-snapshot", { "{blocked}" }, "cannot create" },
    FailedRunRow { "marlune-factory-presets", { "{missing}.md", "root" }, "table not found" },
    FailedRunRow { "marlune-artwork", { "--fonts", "{missing}", "resources" }, "not both in" },
    FailedRunRow { "marlune-lilv-render", { "--bundle", "{missing}.lv2", "out.wav" }, "not-there.lv2" }),
    [] (const auto& p) { return std::to_string (p.index); });

#ifdef MARLUNE_BENCH_DIR
// Benchmark programs must report a missing plug-in the same way, compiled only when they are
// built.
INSTANTIATE_TEST_SUITE_P (Benchmarks, FailedRuns, testing::Values (
    FailedRunRow { "marlune-hosted-bench", { "--plugin", "{missing}.vst3", "--seconds", "1" }, "not-there.vst3" },
    FailedRunRow { "marlune-peer-bench", { "--plugin", "{missing}.vst3", "--seconds", "1" }, "not-there.vst3" }),
    [] (const auto& p) { return std::to_string (p.index); });
#endif

namespace
{
/** A child process started with a DISPLAY of the test's choosing (nullptr:
    none at all), in a folder, its output kept in files there. */
class Started
{
public:
    // The parent returns as soon as fork does. If fork fails, pid stays -1 and no child exists.
    Started (const juce::StringArray& command, const char* display, const juce::File& folder)
    {
        // Everything the child needs is made before the fork: between fork
        // and exec it makes only system calls.
        std::vector<std::string> words, environment;
        for (const auto& word : command)
            words.push_back (word.toStdString());
        // Copies the test process's environment, dropping every entry that starts with the 8
        // characters "DISPLAY=". The child therefore sees either no DISPLAY or exactly the one
        // passed in.
        for (auto** variable = environ; *variable != nullptr; ++variable)
            if (std::strncmp (*variable, "DISPLAY=", 8) != 0)
                environment.emplace_back (*variable);
        if (display != nullptr)
            environment.push_back (std::string ("DISPLAY=") + display);

        // These pointers point into words and environment, which live until the constructor
        // returns. The child calls execve before that, so they stay valid.
        std::vector<char*> argv, envp;
        for (auto& word : words)
            argv.push_back (word.data());
        argv.push_back (nullptr);
        for (auto& variable : environment)
            envp.push_back (variable.data());
        envp.push_back (nullptr);

        const auto directory = folder.getFullPathName().toStdString();

        pid = fork();
        if (pid == 0)
        {
            // Distinct exit codes let exitCode tell setup failures apart: 126 when the folder
            // cannot be entered, 127 when execve fails.
            if (chdir (directory.c_str()) != 0)
                _exit (126);

            // Opened after chdir, so the files are created in folder, where the tests read
            // err.txt.
            const auto out = open ("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const auto err = open ("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2 (out, STDOUT_FILENO);
            dup2 (err, STDERR_FILENO);
            // execve does no PATH search, so command[0] must be a full path, as toolPath supplies.
            execve (argv[0], argv.data(), envp.data());
            _exit (127);
        }
    }

    // Kills and reaps a child still running when the test ends early, so no tool outlives its
    // test.
    ~Started()
    {
        if (pid > 0 && ! finished)
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    }

    // waitpid with WNOHANG returns 0 while the child runs. Any other result marks it finished and
    // keeps the status. Once finished, waitpid is never called again on the reaped pid.
    bool isRunning()
    {
        int status = 0;
        if (finished || waitpid (pid, &status, WNOHANG) == 0)
            return ! finished;
        finished = true;
        exitStatus = status;
        return false;
    }

    /** The exit code, or -1 for a signal or a run past the limit. */
    int exitCode (int seconds = 120)
    {
        // Polls every 10 ms for seconds × 100 rounds. The default 120 gives 12000 polls, about two
        // minutes. A child still running then, or one ended by a signal, yields -1.
        for (int waited = 0; waited < seconds * 100 && isRunning(); ++waited)
            usleep (10000);
        return finished && WIFEXITED (exitStatus) ? WEXITSTATUS (exitStatus) : -1;
    }

    /** Whether the process has mapped a file whose path holds this text. */
    bool hasMapped (const juce::String& text) const
    {
        // Reads the Linux /proc map list and matches any mapped path containing the text, for
        // example the plug-in's shared library.
        return juce::File ("/proc/" + juce::String (pid) + "/maps").loadFileAsString().contains (text);
    }

    pid_t pid = -1;

private:
    // Set once the child has been reaped; the destructor then leaves the pid alone.
    bool finished = false;
    int exitStatus = 0;
};

/** An Xvfb that the test starts and stops; it picks its own free number. */
class ShortLivedDisplay
{
public:
    // Xvfb is told, through -displayfd, to write the display number it chose into the pipe. If
    // pipe fails, the constructor returns early, leaving name empty and server at -1.
    ShortLivedDisplay()
    {
        int channel[2];
        if (pipe (channel) != 0)
            return;

        server = fork();
        if (server == 0)
        {
            // The child keeps only the write end, whose number it passes to Xvfb on the command
            // line.
            close (channel[0]);
            const auto fd = std::to_string (channel[1]);
            execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset",
                    static_cast<char*> (nullptr));
            _exit (127);
        }

        // Closing the parent's write end lets read see end-of-file when Xvfb dies or exec fails,
        // instead of blocking forever.
        close (channel[1]);
        std::string number;
        char c = 0;
        // Reads one byte at a time up to the newline, so a reply of "5\n" gives the name ":5". No
        // digits means an empty name, which the test treats as "Xvfb did not start".
        while (server > 0 && read (channel[0], &c, 1) == 1 && c != '\n')
            number += c;
        close (channel[0]);
        name = number.empty() ? std::string() : ":" + number;
    }

    ~ShortLivedDisplay() { stop(); }

    // Sends SIGTERM and reaps the server. Resetting server to -1 makes a later stop, including the
    // destructor's, do nothing.
    void stop()
    {
        if (server > 0)
        {
            kill (server, SIGTERM);
            waitpid (server, nullptr, 0);
            server = -1;
        }
    }

    std::string name;

private:
    pid_t server = -1;
};

/** A display number nothing serves: below the numbers Xvfb picks from,
    with no socket for it. */
std::string goneDisplay()
{
    for (int n = 40; n < 90; ++n)
        if (! juce::File ("/tmp/.X11-unix/X" + juce::String (n)).exists() && ! juce::File ("/tmp/.X" + juce::String (n) + "-lock").exists())
            return ":" + std::to_string (n);
    return ":89";
}

// Full path to a built tool, so Started can pass it straight to execve.
juce::String toolPath (const char* name, const char* folder = MARLUNE_TOOLS_DIR)
{
    return juce::File (folder).getChildFile (name).getFullPathName();
}

// A tool run that must finish without an X server. The command is a function, built only when the
// test calls it.
struct HeadlessRow
{
    const char* label;
    std::function<juce::StringArray()> command;
};

// Covers rendering through both plug-in formats, listing, inspection and an editor picture. A
// benchmark is added when it is built.
const HeadlessRow headlessRuns[] = {
    { "a render", [] { return juce::StringArray { toolPath ("marlune-render"), "--plugin", MARLUNE_BUILT_BUNDLE, "--impulse", "1", "--quiet", "ir.wav" }; } },
    { "a render through LV2", [] { return juce::StringArray { toolPath ("marlune-render"), "--plugin", MARLUNE_BUILT_LV2_BUNDLE, "--impulse", "1", "--quiet", "ir.wav" }; } },
    { "a listing", [] { return juce::StringArray { toolPath ("marlune-render"), "--plugin", MARLUNE_BUILT_BUNDLE, "--list" }; } },
    { "an inspection", [] { return juce::StringArray { toolPath ("marlune-inspect"), MARLUNE_BUILT_LV2_BUNDLE }; } },
    { "a picture of the editor", [] { return juce::StringArray { toolPath ("marlune-snapshot"), "pictures" }; } },
#ifdef MARLUNE_BENCH_DIR
    { "a benchmark", [] { return juce::StringArray { toolPath ("marlune-hosted-bench", MARLUNE_BENCH_DIR), "--plugin", MARLUNE_BUILT_BUNDLE, "--seconds", "1" }; } },
#endif
};

// The parameter picks the display case: false leaves DISPLAY unset, true names a display nobody
// serves.
class ToolsWithoutAnXServer : public TemporaryFolder, public testing::TestWithParam<bool> {};
} // namespace

// All rows share one folder; each run truncates err.txt, so a failure message shows that row's
// standard error.
TEST_P (ToolsWithoutAnXServer, RunToTheEnd)
{
    const auto gone = goneDisplay();
    const auto* display = GetParam() ? gone.c_str() : nullptr;

    for (const auto& row : headlessRuns)
    {
        Started tool (row.command(), display, folder);
        EXPECT_EQ (tool.exitCode(), 0) << row.label << " with DISPLAY " << (display != nullptr ? display : "unset") << ": "
                                       << folder.getChildFile ("err.txt").loadFileAsString();
    }
}

INSTANTIATE_TEST_SUITE_P (Displays, ToolsWithoutAnXServer, testing::Values (false, true),
    [] (const auto& p) { return p.param ? "NamingAGoneDisplay" : "Unset"; });

// Starts a real Xvfb and a long render on it with one-sample blocks. Once the plug-in is loaded,
// the server is removed mid-render, and the render must still finish successfully and produce its
// file.
TEST (ToolsAndAnXServer, ARenderOutlivesADisplayThatGoesAwayWhileItRuns)
{
    const auto folder = juce::File::createTempFile ("marlune-display-gone");
    ASSERT_TRUE (folder.createDirectory());

    ShortLivedDisplay server;
    ASSERT_FALSE (server.name.empty()) << "Xvfb did not start";

    // Blocks of one sample: long enough to take the display away in the middle.
    Started render ({ toolPath ("marlune-render"), "--plugin", MARLUNE_BUILT_BUNDLE, "--impulse", "60", "--block", "1", "--quiet", "ir.wav" },
                    server.name.c_str(), folder);

    bool loaded = false;
    // Waits up to 3000 × 10 ms, about 30 s, for the plug-in library to show up in the render's
    // memory map. It stops early if the render exits.
    for (int waited = 0; waited < 3000 && ! loaded && render.isRunning(); ++waited)
    {
        loaded = render.hasMapped ("Marlune Hall.so");
        usleep (10000);
    }
    ASSERT_TRUE (loaded) << "the plug-in was never loaded: " << folder.getChildFile ("err.txt").loadFileAsString();
    usleep (300000); // into the render

    // Sampled before the server stops, so a render that had already finished is reported as
    // proving nothing rather than passing.
    const auto wasRunning = render.isRunning();
    server.stop();

    EXPECT_TRUE (wasRunning) << "the render ended before the display went away; it proves nothing";
    // Allows up to 300 s, since a 60 s impulse in one-sample blocks is slow.
    EXPECT_EQ (render.exitCode (300), 0) << folder.getChildFile ("err.txt").loadFileAsString();
    EXPECT_TRUE (folder.getChildFile ("ir.wav").existsAsFile());
    folder.deleteRecursively();
}

// Draws the artwork into a fresh folder with no fonts there. Four of the drawn files are then
// compared byte for byte with the copies beside the README.
TEST (ArtworkCommandLine, DrawsIntoAnEmptyFolderWithTheFontsBuiltIntoIt)
{
    // No fonts/ in the target folder: the tool brings its own, and draws
    // the artwork the plug-in is built with.
    const auto folder = juce::File::createTempFile ("marlune-artwork");
    ASSERT_TRUE (folder.createDirectory());
    const auto run = runTool (program ("marlune-artwork"), { "resources" }, folder);
    EXPECT_EQ (run.exitCode, 0) << run.standardError;

    // The committed resources folder sits next to the README file.
    const auto committed = juce::File (MARLUNE_README).getSiblingFile ("resources");
    for (const auto* drawn : { "images/marluneHallLogo.png", "images/KnobShine.png", "icons/helpmode.svg", "icons/delePres.svg" })
    {
        juce::MemoryBlock ours, theirs;
        EXPECT_TRUE (folder.getChildFile ("resources").getChildFile (drawn).loadFileAsData (ours)) << drawn;
        ASSERT_TRUE (committed.getChildFile (drawn).loadFileAsData (theirs)) << drawn;
        EXPECT_TRUE (ours == theirs) << drawn << " differs from the one the plug-in is built with";
    }

    // The usage text must document --fonts, the option for supplying fonts from outside.
    const auto help = runTool (program ("marlune-artwork"), { "--help" }, folder);
    EXPECT_TRUE (help.standardOutput.contains ("--fonts")) << help.standardOutput;
    folder.deleteRecursively();
}
