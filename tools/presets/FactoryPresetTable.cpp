/*
 * Turns a Markdown preset table into preset files and measured decay times. Rows are parsed into a
 * name, a category and parameter texts. Each row is then applied to a processor built on a
 * temporary staging file and saved through that processor's preset manager, and the saved file is
 * moved into a per-category folder. For the report, every row is applied in turn, an impulse is
 * rendered through the processor and its T30 is measured over the whole band and a band-passed
 * copy. The results table is written and read back with the same cell format, so the two stay in
 * step.
 */
#include "FactoryPresetTable.h"

#include "DecayMeasurement.h"
#include "parameters/ParameterIds.h"

#include <cmath>

namespace factory
{
namespace
{
juce::StringArray cellsOf (const juce::String& line)
{
    // Stripping the outer pipes before splitting turns "| a | b |" into the two cells a and b,
    // with no empty first or last cell. The empty quote set gives quotes no special meaning.
    auto cells = juce::StringArray::fromTokens (line.trim().trimCharactersAtStart ("|").trimCharactersAtEnd ("|"), "|", "");
    cells.trim();
    return cells;
}

bool isNumberOrInfinity (const juce::String& text)
{
    const auto t = text.trim();
    // Accepts one fixed non-numeric token, or text made only of digits, dots and minus signs that
    // holds at least one digit. The check is loose: "1.2.3" passes, and the parameter's own text
    // parse in apply decides the value.
    return t == juce::String::fromUTF8 ("\xe2\x88\x9e")
        || (t.isNotEmpty() && t.containsOnly ("0123456789.-") && t.containsAnyOf ("0123456789"));
}

} // namespace

// Only lines that start with a pipe are read, so prose around the table is ignored. The first such
// line is the header: it must start with Name and Category and hold a column for every ID in
// ParameterId::all, in any order. On the first failure it sets error and returns an empty vector.
std::vector<Preset> readTable (const juce::String& markdown, juce::String& error)
{
    std::vector<Preset> presets;
    juce::StringArray header;

    for (const auto& line : juce::StringArray::fromLines (markdown))
    {
        if (! line.trim().startsWithChar ('|'))
            continue;

        const auto cells = cellsOf (line);

        if (header.isEmpty())
        {
            header = cells;
            if (header.size() < 2 || header[0] != "Name" || header[1] != "Category")
            {
                error = "the table must start with the columns Name and Category";
                return {};
            }

            for (const auto* id : ParameterId::all)
                if (! header.contains (id))
                {
                    error = "the table has no column for " + juce::String (id);
                    return {};
                }
            continue;
        }

        // A separator such as "---" or ":--:" is recognised by its first cell alone. An empty
        // first cell passes this test too, so such a row is skipped.
        if (cells[0].containsOnly ("-: "))
            continue; // the separator row

        if (cells.size() != header.size())
        {
            error = "row \"" + cells[0] + "\" has " + juce::String (cells.size()) + " cells, the header " + juce::String (header.size());
            return {};
        }

        Preset preset { cells[0], cells[1], {} };
        for (int c = 2; c < header.size(); ++c)
        {
            if (! isNumberOrInfinity (cells[c]))
            {
                error = "row \"" + preset.name + "\": " + header[c] + " is not a number: \"" + cells[c] + "\"";
                return {};
            }
            // Values stay as text, paired with their column header. Columns that name no parameter
            // are carried along, and apply skips them.
            preset.values.emplace_back (header[c], cells[c]);
        }
        presets.push_back (preset);
    }

    // An error already set is kept. This message covers a table with a header but no rows.
    if (presets.empty() && error.isEmpty())
        error = "the table has no presets";

    return presets;
}

void apply (MarluneAudioProcessor& processor, const Preset& preset)
{
    auto& state = processor.getValueTreeState();

    for (const auto& [id, text] : preset.values)
        if (auto* parameter = state.getParameter (id))
            parameter->setValueNotifyingHost (parameter->getValueForText (text));
}

// One processor is reused for every row. Each row is applied, saved under its name, and the file
// is moved to root/Factory Presets/<category>/<name>. The first failure stops the loop, and the
// staging path is removed in every case.
juce::String writeLibrary (const std::vector<Preset>& presets, const juce::File& root)
{
    const auto staging = juce::File::createTempFile ("marlune-factory-staging");
    MarluneAudioProcessor processor (staging);
    auto& manager = processor.getPresetManager();
    juce::String error;

    for (const auto& preset : presets)
    {
        apply (processor, preset);
        manager.savePreset (preset.name);

        const auto saved = manager.getUserPresetFolder().getChildFile (preset.name + "." + Service::PresetManager::extension);
        const auto target = root.getChildFile ("Factory Presets").getChildFile (preset.category)
                                .getChildFile (preset.name + "." + Service::PresetManager::extension);

        // Thanks to short-circuiting, no directory is created when the save produced no file.
        if (! saved.existsAsFile() || ! target.getParentDirectory().createDirectory().wasOk() || ! saved.moveFileTo (target))
        {
            error = "cannot write " + target.getFullPathName();
            break;
        }
    }

    staging.deleteRecursively();
    return error;
}

// Renders a stereo unit impulse in place through the processor in 512-sample blocks, then measures
// T30 per channel. Example: 10 s at 48 kHz is 480000 samples, which is 937 full blocks and a last
// one of 256.
DecayTimes measureT30 (MarluneAudioProcessor& processor, double sampleRate, double seconds)
{
    constexpr int blockSize = 512;
    const auto length = static_cast<int> (seconds * sampleRate);
    juce::AudioBuffer<float> response (2, length);
    response.clear();
    response.setSample (0, 0, 1.0f);
    response.setSample (1, 0, 1.0f);

    processor.prepareToPlay (sampleRate, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += blockSize)
    {
        // This block is a view onto response's memory at offset start, so processBlock writes its
        // output straight into response.
        juce::AudioBuffer<float> block (response.getArrayOfWritePointers(), 2, start, std::min (blockSize, length - start));
        processor.processBlock (block, midi);
    }
    processor.releaseResources();

    const auto meanOf = [&] (const juce::AudioBuffer<float>& ir)
    {
        const auto left = decay::t30Seconds (ir.getReadPointer (0), static_cast<size_t> (length), sampleRate);
        const auto right = decay::t30Seconds (ir.getReadPointer (1), static_cast<size_t> (length), sampleRate);
        // If either channel fails to decay (a value of zero or less), the mean is -1, which the
        // report prints as not decaying.
        return left > 0 && right > 0 ? (left + right) / 2.0 : -1.0;
    };

    // the octave band around 500 Hz
    constexpr double octaveQ = 1.414;
    // The band is a copy, so response keeps the broadband output for the first measurement.
    auto band = response;
    for (int c = 0; c < 2; ++c)
    {
        // Each channel gets a fresh filter, so no filter state carries from left into right. A Q
        // of 1.414 gives a bandwidth of about one octave.
        juce::dsp::IIR::Filter<float> filter (juce::dsp::IIR::Coefficients<float>::makeBandPass (sampleRate, 500.0f, static_cast<float> (octaveQ)));
        auto* x = band.getWritePointer (c);
        for (int i = 0; i < length; ++i)
            x[i] = filter.processSample (x[i]);
    }

    // The order follows DecayTimes: broadband first, then midBand.
    return { meanOf (response), meanOf (band) };
}

// One processor serves every preset, each measured just after apply. The render length follows the
// shown decay: min(40, 4 + 1.2 × value). For example "3.0 s" gives 7.6 s, and anything above 30 s
// is capped at 40 s.
std::vector<MeasuredPreset> measurePresets (const std::vector<Preset>& presets)
{
    std::vector<MeasuredPreset> rows;
    const auto staging = juce::File::createTempFile ("marlune-report");
    {
        // The inner scope destroys the processor before its staging path is deleted.
        MarluneAudioProcessor processor (staging);
        auto* decay = processor.getValueTreeState().getParameter ("decay");

        for (const auto& preset : presets)
        {
            apply (processor, preset);
            const auto shown = decay->getCurrentValueAsText();
            const auto infinite = decay->getValue() >= 1.0f;
            // A decay at the top of its normalised range skips the render. DecayTimes{} then gives
            // -1 for both times.
            const auto t30 = infinite ? DecayTimes {} : measureT30 (processor, 48000.0, std::min (40.0, 4.0 + 1.2 * shown.getDoubleValue()));
            rows.push_back ({ preset.name, preset.category, shown, t30 });
        }
    }
    staging.deleteRecursively();
    return rows;
}

namespace
{
const juce::String doesNotDecay { "does not decay" };

juce::String secondsText (double seconds)
{
    // Times above zero are written with two decimals and " s". Zero or negative times become the
    // fixed phrase that readMeasuredReport recognises.
    return seconds > 0 ? juce::String (seconds, 2) + " s" : doesNotDecay;
}
} // namespace

juce::String measuredReport (const std::vector<MeasuredPreset>& rows)
{
    juce::String report;
    report << "# Factory presets, measured\n\n"
           << "Generated from `presets/factory-presets.md` by\n"
           << "`build/tools/marlune-factory-presets presets/factory-presets.md build/measured-presets --report docs/factory-presets-measured.md`:\n"
           << "each preset's decay as the plug-in shows it, and the T30 of its impulse response at 48 kHz (Schroeder\n"
           << "integration, -5 to -35 dB, mean of both channels), in the octave around 500 Hz, where the\n"
           << "damping barely acts, and over the whole band, which the damping shortens on purpose:\n"
           << "the more damping and the smaller the size, the sooner the highs die away. A new instance\n"
           << "draws its diffusion delays from the same seed, so every run gives these numbers;\n"
           << "`FactoryLibrary.TheMeasuredTableIsWhatThePluginMeasures` fails when the table is not\n"
           << "what the plug-in measures, to the hundredth of a second it is written with.\n\n"
           << "| Name | Category | Decay shown | T30 at 500 Hz | T30 broadband |\n|---|---|---|---|---|\n";

    for (const auto& row : rows)
        report << "| " << row.name << " | " << row.category << " | " << row.decayShown << " | "
               << secondsText (row.t30.midBand) << " | " << secondsText (row.t30.broadband) << " |\n";

    return report;
}

// Reads back what measuredReport writes. The fixed phrase becomes -1; any other cell becomes the
// number before its first space, so "2.35 s" gives 2.35.
std::vector<MeasuredPreset> readMeasuredReport (const juce::String& markdown)
{
    std::vector<MeasuredPreset> rows;
    const auto seconds = [] (const juce::String& cell) { return cell == doesNotDecay ? -1.0 : cell.upToFirstOccurrenceOf (" ", false, false).getDoubleValue(); };

    for (const auto& line : juce::StringArray::fromLines (markdown))
    {
        const auto cells = cellsOf (line);
        // Header, separator and any row without exactly five cells are skipped.
        if (! line.trim().startsWithChar ('|') || cells.size() != 5 || cells[0] == "Name" || cells[0].startsWith ("---"))
            continue;

        // DecayTimes is {broadband, midBand}, so cell 4 comes first and cell 3 second, the reverse
        // of the column order.
        rows.push_back ({ cells[0], cells[1], cells[2], { seconds (cells[4]), seconds (cells[3]) } });
    }

    return rows;
}

} // namespace factory
