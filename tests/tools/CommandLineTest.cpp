// The command-line reader every tool and benchmark shares, and its number options.

#include "NumberOptions.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
using namespace commandLine;

// The option kinds the rows rely on: --block and --set take a value, and --float is a bare flag.
// --impulse takes a value only when the next word reads as a number, and --plugin must be given.
const std::vector<Option> known { valued ("--block"), flag ("--float"), flagOrNumber ("--impulse"), valued ("--set"), requiredValued ("--plugin") };

struct Reading
{
    // Set when the tool should stop with that code: 0 after help, 2 after a usage error.
    std::optional<int> exitCode;
    Arguments arguments;
    std::string out, err;
};

/** Reads a command line of the test tool "t", which takes 0 to 2 arguments. */
Reading readLine (const juce::StringArray& args)
{
    Reading r;
    std::ostringstream out, err;
    // Both streams are sent into strings for the call and put back before the texts are read, so
    // the reader's messages can be compared whole.
    auto* oldOut = std::cout.rdbuf (out.rdbuf());
    auto* oldErr = std::cerr.rdbuf (err.rdbuf());
    // Zero to two positional arguments are allowed, and the usage text is what help prints.
    r.exitCode = read (args, "t", "usage: t\n", known, 0, 2, r.arguments);
    std::cout.rdbuf (oldOut);
    std::cerr.rdbuf (oldErr);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// Plain strings in the rows: Google Test keeps parameters past the end of
// main, where JUCE's leak detector would count juce::StringArrays as leaked.
struct Row
{
    const char* label;
    std::vector<const char*> args;
    std::optional<int> exitCode;
    const char* error;                   // part of the one line on standard error; "" for none
    std::vector<const char*> positional;
    std::vector<std::pair<const char*, const char*>> given;
};

juce::StringArray stringsOf (const std::vector<const char*>& texts)
{
    juce::StringArray strings;
    for (const auto* text : texts)
        strings.add (text);
    return strings;
}

class CommandLineRows : public testing::TestWithParam<Row> {};
} // namespace

TEST_P (CommandLineRows, ReadsAsCommandLineToolsDo)
{
    const auto& row = GetParam();
    const auto r = readLine (stringsOf (row.args));

    EXPECT_EQ (r.exitCode, row.exitCode) << row.label;
    // An empty expected error means standard error must stay empty. Otherwise it must be one line
    // that holds the expected text and the pointer to --help.
    if (juce::String (row.error).isEmpty())
    {
        EXPECT_EQ (r.err, "") << row.label;
    }
    else
    {
        EXPECT_NE (r.err.find (row.error), std::string::npos) << row.label << ": " << r.err;
        // trimEnd drops the final newline so that fromLines does not count an empty last line.
        EXPECT_EQ (juce::StringArray::fromLines (juce::String (r.err).trimEnd()).size(), 1) << row.label;
        EXPECT_NE (r.err.find ("(see t --help)"), std::string::npos) << row.label;
    }

    // Arguments are checked only when reading goes on. given keeps every option in command-line
    // order, repeats included, and a flag's value is empty.
    if (! row.exitCode.has_value())
    {
        EXPECT_EQ (r.arguments.positional, stringsOf (row.positional)) << row.label;
        std::vector<std::pair<juce::String, juce::String>> given;
        for (const auto& [name, value] : row.given)
            given.emplace_back (name, value);
        EXPECT_EQ (r.arguments.given, given) << row.label;
    }
}

// Labels hold spaces, which test names cannot, so each row is named by its index and its label
// goes into the failure messages. A valued option takes the next word even when it reads as
// --help. --help anywhere else ends reading with 0 before later unknown options are reported.
// --impulse keeps 1e300 because ranges are checked later, by the number readers.
INSTANTIATE_TEST_SUITE_P (Table, CommandLineRows, testing::Values (
    Row { "value after the option", { "--plugin", "p", "--block", "64", "in" }, std::nullopt, "", { "in" }, { { "--plugin", "p" }, { "--block", "64" } } },
    Row { "value joined with =", { "--plugin=p", "--block=64" }, std::nullopt, "", {}, { { "--plugin", "p" }, { "--block", "64" } } },
    Row { "a value may start with -", { "--plugin", "p", "--block", "-3" }, std::nullopt, "", {}, { { "--plugin", "p" }, { "--block", "-3" } } },
    Row { "repeated options keep every value in order", { "--plugin", "p", "--set", "a=1", "--float", "--set", "b=2" }, std::nullopt, "", {},
          { { "--plugin", "p" }, { "--set", "a=1" }, { "--float", "" }, { "--set", "b=2" } } },
    Row { "-- ends the options", { "--plugin", "p", "--", "--float", "-x.wav" }, std::nullopt, "", { "--float", "-x.wav" }, { { "--plugin", "p" } } },
    Row { "a lone - is an argument (standard input, by custom)", { "--plugin", "p", "-" }, std::nullopt, "", { "-" }, { { "--plugin", "p" } } },
    Row { "an optional number taken", { "--plugin", "p", "--impulse", "6", "out" }, std::nullopt, "", { "out" }, { { "--plugin", "p" }, { "--impulse", "6" } } },
    Row { "an optional number, a point first", { "--plugin", "p", "--impulse", ".5", "out" }, std::nullopt, "", { "out" }, { { "--plugin", "p" }, { "--impulse", ".5" } } },
    Row { "an optional number left out", { "--plugin", "p", "--impulse", "out.wav" }, std::nullopt, "", { "out.wav" }, { { "--plugin", "p" }, { "--impulse", "" } } },
    Row { "an optional number, huge, is still its value", { "--plugin", "p", "--impulse", "1e300", "o" }, std::nullopt, "", { "o" }, { { "--plugin", "p" }, { "--impulse", "1e300" } } },
    Row { "help, wherever it stands", { "--float", "--help", "--frobnicate" }, 0, "", {}, {} },
    Row { "an option's value, even when it reads as --help", { "--plugin", "--help" }, std::nullopt, "", {}, { { "--plugin", "--help" } } },
    Row { "help after --, an argument", { "--plugin", "p", "--", "--help" }, std::nullopt, "", { "--help" }, { { "--plugin", "p" } } },
    Row { "unknown option", { "--plugin", "p", "--frobnicate" }, 2, "unknown option --frobnicate", {}, {} },
    Row { "unknown option with a value joined", { "--plugin", "p", "--frobnicate=3" }, 2, "unknown option --frobnicate", {}, {} },
    Row { "a single dash option is unknown", { "--plugin", "p", "-x" }, 2, "unknown option -x", {}, {} },
    Row { "missing value", { "--plugin", "p", "--block" }, 2, "--block needs a value", {}, {} },
    Row { "a flag takes no value", { "--plugin", "p", "--float=yes" }, 2, "--float takes no value", {}, {} },
    Row { "required option missing", { "--block", "64" }, 2, "--plugin is missing", {}, {} },
    Row { "too many arguments", { "--plugin", "p", "a", "b", "c" }, 2, "expected 0 to 2 arguments", {}, {} }),
    [] (const auto& p) { return std::to_string (p.index); });

// -h works as --help does: the usage goes to standard output, nothing goes to standard error, and
// the exit code is 0.
TEST (CommandLine, HelpPrintsTheUsageOnStandardOutput)
{
    const auto r = readLine ({ "-h" });
    EXPECT_EQ (r.exitCode, 0);
    EXPECT_EQ (r.out, "usage: t\n");
    EXPECT_EQ (r.err, "");
}

TEST (CommandLine, NumbersAreWholeTextsWithinTheirRange)
{
    struct Case
    {
        const char* text;
        double lowest, highest;
        bool accepted;
        double value;
    };

    // Bounds are inclusive, and the whole text must be a finite number. Surrounding spaces are
    // allowed, and a comma decimal is refused. 1e999 fails even under a 1e308 limit, since it does
    // not fit in a double.
    const Case cases[] = {
        { "6", 0.001, 120.0, true, 6.0 },        { "120", 0.001, 120.0, true, 120.0 },   { "0.001", 0.001, 120.0, true, 0.001 },
        { "120.0001", 0.001, 120.0, false, 0 },  { "1e6", 0.001, 120.0, false, 0 },      { "1e300", 0.001, 120.0, false, 0 },
        { "1e999", 0.0, 1e308, false, 0 },       { "0", 0.001, 120.0, false, 0 },        { "-1", 0.0, 120.0, false, 0 },
        { "inf", 0.0, 120.0, false, 0 },         { "nan", 0.0, 120.0, false, 0 },        { "6s", 0.0, 120.0, false, 0 },
        { "", 0.0, 120.0, false, 0 },            { " 2.5 ", 0.0, 120.0, true, 2.5 },     { "1,5", 0.0, 120.0, false, 0 },
    };

    for (const auto& c : cases)
    {
        // -7 is a marker: a refused text must leave the output as it was.
        double value = -7.0;
        EXPECT_EQ (parseNumber (c.text, c.lowest, c.highest, value), c.accepted) << "\"" << c.text << "\"";
        EXPECT_EQ (value, c.accepted ? c.value : -7.0) << "\"" << c.text << "\": unchanged unless accepted";
    }

    int whole = -7;
    EXPECT_TRUE (parseWholeNumber ("64", 1, 65536, whole));
    EXPECT_EQ (whole, 64);
    // Fractions, exponents, negatives and numbers past int are refused, even 1e3, whose value of
    // 1000 lies in range; whole keeps the 64 from the accepted call.
    for (const auto* text : { "0", "65537", "6.5", "1e3", "-2", "99999999999999999999" })
        EXPECT_FALSE (parseWholeNumber (text, 1, 65536, whole)) << text;
    EXPECT_EQ (whole, 64);
}

TEST (CommandLine, ANumberOptionOutOfRangeIsAUsageErrorThatStatesTheRange)
{
    // The reader takes 100000 for --block without complaint, because only readWholeNumber checks
    // the range.
    auto r = readLine ({ "--plugin", "p", "--block", "100000" });
    ASSERT_FALSE (r.exitCode.has_value());

    std::ostringstream err;
    auto* old = std::cerr.rdbuf (err.rdbuf());
    int block = 512;
    const auto wholeOk = readWholeNumber (r.arguments, "t", "--block", 1, 65536, block);
    double seconds = 5.0;
    const auto absentOk = readNumber (r.arguments, "t", "--seconds", 0.01, longestBenchmarkSeconds, seconds);
    std::cerr.rdbuf (old);

    EXPECT_FALSE (wholeOk);
    EXPECT_EQ (block, 512);
    // The message names the tool, the option, the inclusive range and the text as given, followed
    // by the help hint.
    EXPECT_EQ (err.str(), "t: --block needs a whole number from 1 to 65536, got \"100000\" (see t --help)\n");
    EXPECT_TRUE (absentOk) << "an absent option keeps its default";
    EXPECT_EQ (seconds, 5.0);
}
