// marlune-record-goldens: records the reference renders that the unit tests
// compare the engine against (tests/goldens). Run it only when the sound is
// meant to change, and say so in the commit.

#include "CommandLine.h"
#include "GoldenRenders.h"
#include "ToolMain.h"

#include <iostream>

namespace
{
int record (const juce::StringArray& args)
{
    commandLine::Arguments arguments;
    // A value from read means the tool stops there with that exit code; only an empty result goes
    // on to record.
    if (const auto exitCode = commandLine::read (args, "marlune-record-goldens",
                                                 "usage: marlune-record-goldens\n"
                                                 "Renders every golden case through the engine and writes the samples and their\n"
                                                 "properties over the reference files in " + golden::folder().getFullPathName() + "\n"
                                                 "(the source tree), which the unit tests compare the engine against. Run it only\n"
                                                 "when the sound is meant to change, and say so in the commit.\n",
                                                 {}, 0, 0, arguments))
        return *exitCode;

    const auto folder = golden::folder();

    // createDirectory also succeeds on a folder that already exists, so only a real failure to
    // make it stops the tool.
    if (! folder.createDirectory())
    {
        std::cerr << "marlune-record-goldens: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    juce::String properties;
    properties << "# case onset t30 correlation (recorded by marlune-record-goldens)\n";
    size_t bytes = 0;

    for (const auto& c : golden::cases())
    {
        // Each case is rendered for propertiesSeconds; its properties come from that whole render,
        // while only the kept samples are stored.
        const auto r = golden::render (c, golden::propertiesSeconds);
        const auto kept = golden::keptSamples (c, r);
        const auto p = golden::propertiesOf (c, r);

        juce::MemoryOutputStream data;
        for (const auto sample : kept)
            data.writeFloat (sample); // little-endian

        // Stopping at the first failed write leaves the earlier cases' sample files already
        // replaced and the properties file not yet written.
        if (! golden::samplesFile (c).replaceWithData (data.getData(), data.getDataSize()))
        {
            std::cerr << "marlune-record-goldens: cannot write " << golden::samplesFile (c).getFullPathName() << "\n";
            return 1;
        }

        bytes += data.getDataSize();
        // T30 and correlation go to the file with nine decimals, more precise than the figures
        // printed on the console below.
        properties << c.name << " " << p.onset << " " << juce::String (p.t30, 9) << " " << juce::String (p.correlation, 9) << "\n";
        std::cout << c.name << ": onset " << p.onset << ", T30 " << p.t30 << " s, correlation " << p.correlation << "\n";
    }

    if (! golden::propertiesFile().replaceWithText (properties))
    {
        std::cerr << "marlune-record-goldens: cannot write " << golden::propertiesFile().getFullPathName() << "\n";
        return 1;
    }

    // The total is shown in whole KiB, rounded down by integer division.
    std::cout << golden::cases().size() << " cases, " << bytes / 1024 << " KiB of samples in " << folder.getFullPathName() << "\n";
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    return runTool (argc, argv, record);
}
