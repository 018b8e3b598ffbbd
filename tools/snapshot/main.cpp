// marlune-snapshot: renders the plug-in's editor to PNG files at its default,
// smallest and largest sizes, with a signal running through the processor so
// that the meters show something, for a person to look at.
//
//     marlune-snapshot OUTPUT_DIR

#include "CommandLine.h"
#include "ToolMain.h"
#include "core/PluginProcessor.h"
#include "gui/PluginEditor.h"

#include <cmath>
#include <iostream>

namespace
{
/** Runs a loud, ducked signal through the processor so every meter moves. */
void driveMeters (MarluneAudioProcessor& processor)
{
    auto& state = processor.getValueTreeState();
    // Parameters take normalised values, so the ducking amount of 0.45 is converted to the 0-to-1
    // range first, while the mix of 0.5 is passed as a normalised value directly.
    state.getParameter ("duckingAmount")->setValueNotifyingHost (state.getParameter ("duckingAmount")->convertTo0to1 (0.45f));
    state.getParameter ("mix")->setValueNotifyingHost (0.5f);

    constexpr double rate = 48000.0;
    constexpr int block = 512;
    // The processor must be prepared with this rate and block size before any processBlock call.
    processor.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    double phase = 0.0;
    // Sixty blocks of 512 samples at 48 kHz make 30720 samples, about 0.64 seconds of signal.
    for (int n = 0; n < 60; ++n)
    {
        // The phase advances by one sample's step of a 220 Hz sine, and it carries over between
        // blocks so the wave stays continuous.
        for (int i = 0; i < block; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 220.0 / rate)
        {
            // The envelope swings between 0.2 and 0.8; at phase / 200 it takes 200 cycles of the
            // 220 Hz tone, about 0.91 seconds, to go round once.
            const auto envelope = 0.5f + 0.3f * static_cast<float> (std::sin (phase / 200.0));
            buffer.setSample (0, i, envelope * static_cast<float> (std::sin (phase)));
            // The right channel is quieter and at 1.5 times the frequency (330 Hz), so the two
            // channels differ on the meters.
            buffer.setSample (1, i, 0.8f * envelope * static_cast<float> (std::sin (phase * 1.5)));
        }
        // The buffer is refilled on every pass because processBlock works in place on it.
        processor.processBlock (buffer, midi);
    }
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // The old file is deleted first because a JUCE FileOutputStream writes onto the end of an
    // existing file.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

int run (const juce::StringArray& args)
{
    commandLine::Arguments arguments;
    if (const auto exitCode = commandLine::read (args, "marlune-snapshot",
                                                 "usage: marlune-snapshot OUTPUT_DIR\n"
                                                 "Draws the editor at its default, smallest and largest sizes, and with the\n"
                                                 "deletion question shown, into PNG files in OUTPUT_DIR.\n",
                                                 {}, 1, 1, arguments))
        return *exitCode;

    // A relative OUTPUT_DIR is resolved against the working directory, and createDirectory also
    // succeeds if the folder already exists.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (arguments.positional[0]);
    if (! folder.createDirectory())
    {
        std::cerr << "marlune-snapshot: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    // The processor lives in the inner block so it is destroyed before its presets file is removed
    // at the end.
    const auto presets = juce::File::createTempFile ("marlune-snapshot-presets");
    {
        MarluneAudioProcessor processor (presets);

        // a few presets of our own, so the strip has something to show
        auto& manager = processor.getPresetManager();
        for (const auto* name : { "Evening Hall", "Wide Strings", "Vocal Plate Space" })
            manager.savePreset (name);
        manager.loadPreset ("Evening Hall");

        driveMeters (processor);

        // The editor is declared after the processor, so it is destroyed first.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        auto& marluneEditor = dynamic_cast<MarluneAudioProcessorEditor&> (*editor);

        const std::pair<int, const char*> sizes[] = { { 920, "default" }, { 694, "smallest" }, { 1500, "largest" } };
        for (const auto& [width, label] : sizes)
        {
            // The height keeps the 920:420 ratio in integer maths, for example 694 gives 316 and
            // 1500 gives 684. Because the constrainer may still adjust the bounds, the size
            // actually printed is read back from the editor.
            editor->setBoundsConstrained ({ 0, 0, width, width * 420 / 920 });
            // The timer callback is called by hand so the meters update without a running message
            // loop.
            marluneEditor.mainComponent.timerCallback();

            const auto file = folder.getChildFile (juce::String ("marlune-hall-editor-") + label + ".png");
            if (! writePng (editor->createComponentSnapshot (editor->getLocalBounds()), file))
            {
                std::cerr << "marlune-snapshot: cannot write " << file.getFullPathName() << "\n";
                return 1;
            }

            std::cout << "Editor at " << editor->getWidth() << " x " << editor->getHeight() << " -> " << file.getFullPathName() << "\n";
        }

        // the deletion question over the editor
        editor->setBoundsConstrained ({ 0, 0, 920, 420 });
        // A click on the delete button is simulated to bring up the deletion question.
        marluneEditor.presetPanel.buttonClicked (&marluneEditor.presetPanel.deleteButton);
        const auto overlayFile = folder.getChildFile ("marlune-hall-editor-delete-preset.png");
        if (! writePng (editor->createComponentSnapshot (editor->getLocalBounds()), overlayFile))
        {
            std::cerr << "marlune-snapshot: cannot write " << overlayFile.getFullPathName() << "\n";
            return 1;
        }
        std::cout << "Deletion question -> " << overlayFile.getFullPathName() << "\n";
    }
    presets.deleteRecursively();
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    return runTool (argc, argv, run);
}
