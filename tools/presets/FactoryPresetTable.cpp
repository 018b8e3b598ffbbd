#include "FactoryPresetTable.h"

#include "parameters/ParameterIds.h"

#include <cmath>

namespace factory
{
namespace
{
juce::StringArray cellsOf (const juce::String& line)
{
    auto cells = juce::StringArray::fromTokens (line.trim().trimCharactersAtStart ("|").trimCharactersAtEnd ("|"), "|", "");
    cells.trim();
    return cells;
}

bool isNumberOrInfinity (const juce::String& text)
{
    const auto t = text.trim();
    return t == juce::String::fromUTF8 ("\xe2\x88\x9e")
        || (t.isNotEmpty() && t.containsOnly ("0123456789.-") && t.containsAnyOf ("0123456789"));
}

/** The energy decay of one impulse response, fitted between -5 and -35 dB. */
double t30Of (const float* x, int length, double sampleRate)
{
    std::vector<double> remaining (static_cast<size_t> (length));
    double sum = 0.0;
    for (int i = length; i-- > 0;)
        remaining[static_cast<size_t> (i)] = (sum += static_cast<double> (x[i]) * x[i]);

    if (sum <= 0.0)
        return -1.0;

    double n = 0, st = 0, sl = 0, stt = 0, stl = 0;
    for (int i = 0; i < length; ++i)
    {
        const auto level = 10.0 * std::log10 (std::max (remaining[static_cast<size_t> (i)], 1e-300) / sum);
        if (level > -5.0)
            continue;
        if (level < -35.0)
        {
            const auto slope = (n * stl - st * sl) / (n * stt - st * st);
            return n > 1 && slope < 0 ? -60.0 / slope : -1.0;
        }
        const auto t = i / sampleRate;
        n += 1; st += t; sl += level; stt += t * t; stl += t * level;
    }
    return -1.0;
}
} // namespace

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
            preset.values.emplace_back (header[c], cells[c]);
        }
        presets.push_back (preset);
    }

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

        if (! saved.existsAsFile() || ! target.getParentDirectory().createDirectory().wasOk() || ! saved.moveFileTo (target))
        {
            error = "cannot write " + target.getFullPathName();
            break;
        }
    }

    staging.deleteRecursively();
    return error;
}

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
        juce::AudioBuffer<float> block (response.getArrayOfWritePointers(), 2, start, std::min (blockSize, length - start));
        processor.processBlock (block, midi);
    }
    processor.releaseResources();

    const auto meanOf = [&] (const juce::AudioBuffer<float>& ir)
    {
        const auto left = t30Of (ir.getReadPointer (0), length, sampleRate);
        const auto right = t30Of (ir.getReadPointer (1), length, sampleRate);
        return left > 0 && right > 0 ? (left + right) / 2.0 : -1.0;
    };

    // the octave band around 500 Hz
    constexpr double octaveQ = 1.414;
    auto band = response;
    for (int c = 0; c < 2; ++c)
    {
        juce::dsp::IIR::Filter<float> filter (juce::dsp::IIR::Coefficients<float>::makeBandPass (sampleRate, 500.0f, static_cast<float> (octaveQ)));
        auto* x = band.getWritePointer (c);
        for (int i = 0; i < length; ++i)
            x[i] = filter.processSample (x[i]);
    }

    return { meanOf (response), meanOf (band) };
}

} // namespace factory
