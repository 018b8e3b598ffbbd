// marlune-render, run as a user runs it, against the built bundle.

#include "support/HostedPlugin.h"
#include "support/Signals.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
struct Result
{
    int exitCode = -1;
    juce::String output;
};

// Puts the tool, "--plugin" and the bundle path ahead of the caller's arguments and appends
// --quiet. The Result keeps exit code -1 when the process cannot be started.
Result runRender (juce::StringArray args, Format format = Format::vst3)
{
    args.insert (0, MARLUNE_RENDER_TOOL);
    args.insert (1, "--plugin");
    args.insert (2, builtBundle (format).getFullPathName());
    args.add ("--quiet");

    juce::ChildProcess process;
    Result result;
    // stdout and stderr are both captured, so messages and the exit report end up in the same
    // output string.
    if (! process.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;

    // Reads until the child closes its output before waiting for it, so a full pipe cannot stall
    // the child until the timeout.
    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (120000);
    result.exitCode = static_cast<int> (process.getExitCode());
    return result;
}

struct Audio
{
    double sampleRate = 0.0;
    unsigned bits = 0;
    bool isFloat = false;
    std::vector<std::vector<float>> channels;
};

// Reads any file the basic formats open, fully, into per-channel vectors. On failure it returns a
// rate of 0 and no channels, so the channel-count assertions that follow fail.
Audio readWav (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    Audio audio;
    if (reader == nullptr)
        return audio;

    audio.sampleRate = reader->sampleRate;
    audio.bits = reader->bitsPerSample;
    audio.isFloat = reader->usesFloatingPointData;
    // One buffer holds the whole file, so very long files cost their full length in memory.
    juce::AudioBuffer<float> buffer (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        audio.channels.emplace_back (buffer.getReadPointer (c), buffer.getReadPointer (c) + buffer.getNumSamples());
    return audio;
}

void writeAudio (juce::AudioFormat& format, const juce::File& file, const std::vector<std::vector<float>>& channels, double rate, int bits = 24)
{
    // A JUCE FileOutputStream writes on after an existing file's end, so the old file goes first.
    // Otherwise rewriting an input, as the clipping test does, would append to it.
    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    // The channel count comes from the vector. The length comes from the first channel, so every
    // channel must be at least that long.
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, static_cast<unsigned> (channels.size()), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    // The writer now owns the stream. If creating the writer failed, the unique_ptr still owns the
    // stream and closes it.
    stream.release();

    std::vector<const float*> pointers;
    for (const auto& c : channels)
        pointers.push_back (c.data());
    writer->writeFromFloatArrays (pointers.data(), static_cast<int> (pointers.size()), static_cast<int> (channels.front().size()));
}

// Each test gets a fresh directory at a temporary file's unique path, created in SetUp and deleted
// with its contents in TearDown.
class RenderTool : public testing::Test
{
protected:
    juce::TemporaryFile folder;
    juce::File dir;

    void SetUp() override
    {
        dir = folder.getFile();
        ASSERT_TRUE (dir.createDirectory());
    }

    void TearDown() override { dir.deleteRecursively(); }
};
} // namespace

TEST_F (RenderTool, ImpulseResponseFollowsTheDecaySetting)
{
    const auto shortFile = dir.getChildFile ("short.wav"), longFile = dir.getChildFile ("long.wav");

    // Six seconds of output at 48 kHz with only the wet signal, in float so the decay is not
    // limited by 24-bit resolution.
    auto r = runRender ({ "--impulse", "6", "--set", "decay=1.5", "--set", "mix=100", "--float", shortFile.getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    r = runRender ({ "--impulse", "6", "--set", "decay=4", "--set", "mix=100", "--float", longFile.getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;

    const auto a = readWav (shortFile), b = readWav (longFile);
    ASSERT_EQ (a.channels.size(), 2u);
    EXPECT_EQ (a.channels[0].size(), 6u * 48000u);
    EXPECT_TRUE (a.isFloat);
    EXPECT_EQ (a.sampleRate, 48000.0);

    const auto shortT30 = signals::t30Seconds (a.channels[0], 48000.0);
    const auto longT30 = signals::t30Seconds (b.channels[0], 48000.0);
    EXPECT_GT (shortT30, 0.8);
    // The nominal ratio is 4 / 1.5 ≈ 2.67. Requiring 1.8 shows the typed seconds change the decay
    // without needing an exact law.
    EXPECT_GT (longT30, shortT30 * 1.8) << "typed seconds reach the decay law";
    // mix 100 leaves no dry impulse, so the first nonzero sample is wet. 960 samples is the 20 ms
    // default pre-delay at 48 kHz.
    EXPECT_EQ (signals::firstAbove (a.channels[0], 0.0f) >= 32 + 960, true) << "chunk plus the default pre-delay";
}

class RenderToolFormats : public RenderTool, public testing::WithParamInterface<Format> {};

TEST_P (RenderToolFormats, APresetFileIsReadExactlyAsThePluginReadsIt)
{
    // Written by another tool: a byte-order mark, CR LF line ends, a comment
    // after the root. The plug-in accepts it, so the renderer must too, and
    // its settings must apply (mix 0: only the dry impulse comes out).
    const auto preset = dir.getChildFile ("dry.vexpreset");
    const std::string bytes = "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                              "<Parameters presetName=\"Dry\">\r\n  <PARAM id=\"mix\" value=\"0\"/>\r\n</Parameters>\r\n"
                              "<!-- exported -->\r\n";
    // The bytes are written exactly as given, so the byte-order mark and CR LF line ends reach the
    // tool unchanged.
    ASSERT_TRUE (preset.replaceWithData (bytes.data(), bytes.size()));
    const auto output = dir.getChildFile ("dry.wav");

    // JUCE's LV2 wrapper prepares the plug-in when the host instantiates it,
    // and an LV2 host restores a state after that: the preset's mix must
    // still hold from the first sample, as through VST3, where the state
    // comes before prepare.
    const auto r = runRender ({ "--float", "--preset", preset.getFullPathName(), "--impulse", "1", output.getFullPathName() }, GetParam());
    ASSERT_EQ (r.exitCode, 0) << r.output;

    const auto audio = readWav (output);
    ASSERT_EQ (audio.channels.size(), 2u);
    // --impulse 1 gives one second, 48000 samples, as in the six-second render above.
    ASSERT_EQ (audio.channels[0].size(), 48000u);
    EXPECT_FLOAT_EQ (audio.channels[0][0], 1.0f) << "the dry impulse at full level";
    // The peak from sample 1 onward, leaving out the dry impulse at sample 0.
    EXPECT_LT (signals::peak (audio.channels[0], 1), 1e-6f) << "and nothing wet";
}

TEST_F (RenderTool, StatsReportTheTimeSpentInsideThePlugin)
{
    const auto output = dir.getChildFile ("stats.wav");
    const auto r = runRender ({ "--impulse", "1", "--stats", output.getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;

    const auto line = r.output.fromFirstOccurrenceOf ("Inside the plug-in: ", false, false).upToFirstOccurrenceOf ("\n", false, false);
    ASSERT_TRUE (line.isNotEmpty()) << r.output;
    EXPECT_GT (line.getDoubleValue(), 0.0) << "seconds inside: " << line;
    EXPECT_TRUE (line.contains ("s for 1.00 s of audio")) << line;
    EXPECT_GT (line.fromFirstOccurrenceOf ("audio, ", false, false).getDoubleValue(), 0.0) << "a real-time factor: " << line;
}

TEST_P (RenderToolFormats, ThePresetFileGivesTheSameImpulseResponseAsThroughVst3)
{
    // The same preset file, rendered through the format under test and
    // through VST3. The diffusion is time-seeded in the product, and no host
    // interface can fix the seed, so the two renders agree in the response's
    // properties, not sample for sample: nothing before the chunk and the
    // pre-delay, the first reflection within the early ring's random first
    // delay (at most 18 ms / 8), the right side 8 ms later, and the decay of
    // 3.0 s that decay 0.5 shows, 5.5 to 14 % longer as the engine's own
    // tests measure it.
    const auto preset = dir.getChildFile ("wide.vexpreset");
    ASSERT_TRUE (preset.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                         "<Parameters presetName=\"Wide\" version=\"1.1.9\">\n"
                                         "  <PARAM id=\"mix\" value=\"1.0\"/>\n  <PARAM id=\"predelayMs\" value=\"50.0\"/>\n"
                                         "  <PARAM id=\"decay\" value=\"0.5\"/>\n  <PARAM id=\"dampingIntensity\" value=\"0.0\"/>\n"
                                         "</Parameters>\n"));

    const auto input = dir.getChildFile ("click.wav");
    constexpr int impulseAt = 0; // the first hit sounds as every later one
    juce::WavAudioFormat wav;
    const auto click = signals::impulse (48000 * 5, impulseAt);
    writeAudio (wav, input, { click, click }, 48000.0);

    std::vector<Audio> renders;
    // The format under test is compared with VST3. When it is VST3 itself, two draws of the
    // diffusion are compared.
    for (const auto format : { Format::vst3, GetParam() })
    {
        const auto output = dir.getChildFile ("ir-" + marlune::host::nameOf (format) + ".wav");
        const auto r = runRender ({ "--float", "--tail", "0", "--preset", preset.getFullPathName(), input.getFullPathName(), output.getFullPathName() }, format);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        renders.push_back (readWav (output));
        ASSERT_EQ (renders.back().channels.size(), 2u);
    }

    for (const auto& audio : renders)
    {
        const auto left = signals::firstAbove (audio.channels[0], 0.0f) - impulseAt;
        const auto right = signals::firstAbove (audio.channels[1], 0.0f) - impulseAt;
        // 2400 samples is the preset's 50 ms pre-delay at 48 kHz, plus the 32-sample chunk.
        EXPECT_GE (left, 32 + 2400);
        // 108 samples is 18 ms / 8 = 2.25 ms at 48 kHz, the widest random first delay of the early
        // ring.
        EXPECT_LE (left, 32 + 2400 + 108);
        // 384 samples is 8 ms at 48 kHz, the fixed lead of the left side over the right.
        EXPECT_EQ (right - left, 384);

        for (const auto& channel : audio.channels)
        {
            const std::vector<float> response (channel.begin() + impulseAt, channel.end());
            // The decay's excess over the preset's 3.0 s in percent. For example, a T30 of 3.3 s
            // gives (3.3 / 3.0 - 1) × 100 = 10 %.
            const auto percent = (signals::t30Seconds (response, 48000.0) / 3.0 - 1.0) * 100.0;
            EXPECT_GE (percent, 5.5);
            EXPECT_LE (percent, 14.0);
        }
    }
}

// Instantiates the RenderToolFormats tests once for each format.
MARLUNE_FOR_EACH_FORMAT (RenderToolFormats);

TEST_F (RenderTool, APlainLilvHostHearsTheSameReverbAsAVst3Host)
{
    // The LV2 bundle through lilv alone (not JUCE's LV2 hosting), next to the
    // VST3 bundle through marlune-render: default settings, a unit impulse at
    // the first sample. The diffusion is time-seeded
    // and no host interface can fix the seed, so the renders agree in their
    // properties: the dry impulse at once, the wet one after the chunk and
    // the 20 ms pre-delay within the early ring's random first delay (at most
    // 18 ms / 8 more), the right side 8 ms after the left, and the same decay.
    constexpr int impulseAt = 0;
    const auto lilvOutput = dir.getChildFile ("lilv.wav");
    {
        juce::ChildProcess process;
        // The LV2 bundle at its default settings through the lilv-only host, five seconds long.
        ASSERT_TRUE (process.start (juce::StringArray { juce::File (MARLUNE_TOOLS_DIR).getChildFile ("marlune-lilv-render").getFullPathName(),
                                                        "--bundle", builtBundle (Format::lv2).getFullPathName(), "--seconds", "5",
                                                        lilvOutput.getFullPathName() }));
        const auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        ASSERT_EQ (process.getExitCode(), 0u) << output;
    }

    const auto input = dir.getChildFile ("click.wav");
    juce::WavAudioFormat wav;
    const auto click = signals::impulse (48000 * 5, impulseAt);
    writeAudio (wav, input, { click, click }, 48000.0);
    const auto vst3Output = dir.getChildFile ("vst3.wav");
    // The same impulse through VST3 with no --set, so both renders use the defaults.
    const auto r = runRender ({ "--float", "--tail", "0", input.getFullPathName(), vst3Output.getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;

    std::vector<double> t30s;
    for (const auto& file : { lilvOutput, vst3Output })
    {
        const auto audio = readWav (file);
        ASSERT_EQ (audio.channels.size(), 2u) << file.getFileName();
        ASSERT_EQ (audio.channels[0].size(), 48000u * 5) << file.getFileName();

        EXPECT_NEAR (audio.channels[0][static_cast<size_t> (impulseAt)], 0.866f, 1e-3f) << file.getFileName() << ": the dry impulse, mix 0.333";
        // Starting one past the impulse means firstAbove finds the wet onset, not the dry sample.
        // The + 1 below turns its index back into a position in the whole channel.
        const std::vector<float> left (audio.channels[0].begin() + impulseAt + 1, audio.channels[0].end());
        const std::vector<float> right (audio.channels[1].begin() + impulseAt + 1, audio.channels[1].end());
        const auto wetLeft = signals::firstAbove (left, 0.0f) + 1;
        const auto wetRight = signals::firstAbove (right, 0.0f) + 1;
        // 960 samples is the 20 ms default pre-delay at 48 kHz; 108 and 384 are as in the preset
        // test above.
        EXPECT_GE (wetLeft, 32 + 960) << file.getFileName();
        EXPECT_LE (wetLeft, 32 + 960 + 108) << file.getFileName();
        EXPECT_EQ (wetRight - wetLeft, 384) << file.getFileName();
        t30s.push_back (signals::t30Seconds (left, 48000.0));
        EXPECT_GT (t30s.back(), 1.0) << file.getFileName();
    }

    // Two random draws of the diffusion differ by a few percent in decay
    // (the decay tests measure 8 to 14 % above the shown time across seeds).
    EXPECT_NEAR (t30s[0], t30s[1], 0.08 * t30s[1]) << "lilv " << t30s[0] << " s, VST3 " << t30s[1] << " s";
}

TEST_F (RenderTool, SameResultFromWavAiffAndFlac)
{
    // Half a second of noise at 48 kHz, but it is written at 44.1 kHz, so it is 24000 samples
    // long.
    const std::vector<std::vector<float>> dry { signals::noise (24000, 1, 0.5f), signals::noise (24000, 2, 0.5f) };
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;

    std::vector<Audio> results;
    for (auto* format : std::initializer_list<juce::AudioFormat*> { &wav, &aiff, &flac })
    {
        // JUCE's extensions include the dot, so this gives "in.wav", "in.aiff" and so on.
        const auto input = dir.getChildFile ("in" + format->getFileExtensions()[0]);
        writeAudio (*format, input, dry, 44100.0);
        // Removing spaces keeps the output name to one word, whatever spaces the format name has.
        const auto output = dir.getChildFile ("out-" + format->getFormatName().removeCharacters (" ") + ".wav");

        // decay at its top never fades out: the tail is given, so every render has the same length
        const auto r = runRender ({ "--set-normalised", "decay=0.4", "--tail", "1", "--set", "mix=50", input.getFullPathName(), output.getFullPathName() });
        ASSERT_EQ (r.exitCode, 0) << format->getFormatName() << ": " << r.output;
        results.push_back (readWav (output));
    }

    for (const auto& audio : results)
    {
        EXPECT_EQ (audio.sampleRate, 44100.0);
        // Without --float, the output is 24-bit.
        EXPECT_EQ (audio.bits, 24u);
        ASSERT_EQ (audio.channels.size(), 2u);
        EXPECT_EQ (audio.channels[0].size(), 24000u + 44100u);
    }

    // The diffusion is time-seeded, so renders differ in their detail; the dry
    // part at the start is the same in all three.
    for (size_t i = 0; i < 32; ++i)
    {
        EXPECT_NEAR (results[1].channels[0][i], results[0].channels[0][i], 1e-6f);
        EXPECT_NEAR (results[2].channels[1][i], results[0].channels[1][i], 1e-6f);
    }
}

struct TailRow
{
    Format format;
    size_t channels;    // through LV2 the ports are stereo, so the input is too
    const char* decay;  // the shortest decay, 1.2 s, as each format takes it
};

class RenderTail : public RenderTool, public testing::WithParamInterface<TailRow> {};

TEST_P (RenderTail, TailIsAppendedUntilItFallsBelowMinus90Decibels)
{
    // Through LV2 the plug-in cannot say its tail (JUCE's LV2 hosting reports
    // 0 s): the render falls back to the 40 s the plug-in reports through VST3.
    const auto row = GetParam();
    const auto input = dir.getChildFile ("click.wav");
    juce::WavAudioFormat wav;
    // A 0.1 s input at 48 kHz holding an impulse of 0.5 at sample 100, in every channel the row
    // names.
    writeAudio (wav, input, std::vector<std::vector<float>> (row.channels, signals::impulse (4800, 100, 0.5f)), 48000.0);

    const auto output = dir.getChildFile ("tail.wav");
    const auto r = runRender ({ "--set", juce::String ("decay=") + row.decay, input.getFullPathName(), output.getFullPathName() }, row.format);
    ASSERT_EQ (r.exitCode, 0) << r.output;

    const auto audio = readWav (output);
    ASSERT_EQ (audio.channels.size(), row.channels) << "as many channels out as in";
    for (const auto& out : audio.channels)
    {
        EXPECT_GT (out.size(), 24000u) << "a tail well past the 0.1 s input";
        // Under 8 s, far short of the 40 s fallback, so the tail ended where it fell below the
        // threshold.
        EXPECT_LT (out.size(), 48000u * 8u);
        // The last 4800 samples (0.1 s) of each channel are below -90 dB, about 3.2e-5.
        EXPECT_LT (signals::peak (out, static_cast<int> (out.size()) - 4800), juce::Decibels::decibelsToGain (-90.0f));
        // Between samples 4800 and 9600, just past the input, the tail must still be loud, so a
        // silent output cannot pass.
        EXPECT_GT (signals::peak (out, 4800, 9600), juce::Decibels::decibelsToGain (-60.0f));
    }
    EXPECT_FALSE (r.output.contains ("was cut there")) << r.output;
}

// One row per format, named by the format so the test names read "vst3" or "lv2".
INSTANTIATE_TEST_SUITE_P (Formats, RenderTail,
    testing::Values (TailRow { Format::vst3, 1, "1.2" }, TailRow { Format::lv2, 2, "0" }),
    [] (const auto& p) { return marlune::host::nameOf (p.param.format).toStdString(); });

TEST_P (RenderToolFormats, AnInfiniteDecayIsCutAtThePluginsTail)
{
    const auto input = dir.getChildFile ("click.wav");
    juce::WavAudioFormat wav;
    writeAudio (wav, input, std::vector<std::vector<float>> (2, signals::impulse (4800, 100, 0.5f)), 48000.0);

    const auto output = dir.getChildFile ("endless.wav");
    // Each format gets the value it takes for an endless decay.
    const auto r = runRender ({ "--set", GetParam() == Format::lv2 ? "decay=1" : "decay=inf", input.getFullPathName(), output.getFullPathName() }, GetParam());
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("The tail was still above -90 dB after 40.0 s (infinite decay?) and was cut there.")) << r.output;
    const auto length = readWav (output).channels[0].size();
    // The 4800-sample input plus 40 s at 48 kHz: 4800 + 1 920 000 = 1 924 800 samples.
    EXPECT_GE (length, 4800u + 40u * 48000u) << "the input and the 40 s tail";
    // The limit allows under 512 extra samples, so the render ends within the block that crosses
    // 40 s.
    EXPECT_LT (length, 4800u + 40u * 48000u + 512u) << "to the end of the block that passes it";
}

TEST_P (RenderToolFormats, AValueBeyondItsRangeIsSetToTheEndAndSaysSo)
{
    const auto isLv2 = GetParam() == Format::lv2;

    // --list shows what the render would start from.
    auto r = runRender ({ "--list", "--set", isLv2 ? "mix=30" : "mix=300", "--set", "predelayMs=40" }, GetParam());
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains (isLv2 ? "mix=30 is outside mix's range, 0 to 1 (through LV2, in its LV2 units): it is set to 1"
                                          : "mix=300 is outside mix's range, 0.0 to 100.0: it is set to 100.0")) << r.output;
    EXPECT_FALSE (r.output.contains ("predelayMs=40 is outside")) << r.output;
    // The clamped value is what the list then shows for mix.
    EXPECT_TRUE (r.output.contains (isLv2 ? "\nmix                   1\n" : "\nmix                   100.0\n")) << r.output;

    r = runRender ({ "--list", "--set", isLv2 ? "lowCut=10" : "lowCut=10" }, GetParam());
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("lowCut=10 is outside lowCut's range, 20 to 2000")) << r.output;

    // A value inside the range, at its end, says nothing.
    r = runRender ({ "--list", "--set", isLv2 ? "mix=1" : "mix=100" }, GetParam());
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_FALSE (r.output.contains ("outside")) << r.output;
}

TEST_P (RenderToolFormats, ListShowsTheValuesAfterTheStatePresetAndSettings)
{
    const auto isLv2 = GetParam() == Format::lv2;
    const auto preset = dir.getChildFile ("dry.vexpreset");
    ASSERT_TRUE (preset.replaceWithText ("<Parameters presetName=\"Dry\"><PARAM id=\"mix\" value=\"0\"/>"
                                         "<PARAM id=\"highCut\" value=\"5000\"/></Parameters>"));

    // The preset sets mix and highCut, and the --set options follow it, so each value shows where
    // it came from in the list.
    const auto r = runRender ({ "--list", "--preset", preset.getFullPathName(), "--set", "predelayMs=40", "--set", "highCut=6000" }, GetParam());
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains (isLv2 ? "\nmix                   0\n" : "\nmix                   0.0\n")) << "the preset's mix: " << r.output;
    EXPECT_TRUE (r.output.contains ("\npredelayMs            40\n")) << "the setting: " << r.output;
    // highCut=6000 from --set wins over the preset's 5000.
    EXPECT_TRUE (r.output.contains ("\nhighCut               6000\n")) << "the setting after the preset: " << r.output;
    EXPECT_TRUE (r.output.contains ("\nlowCut                20\n")) << "a default the preset leaves: " << r.output;
}

TEST_F (RenderTool, ClippingInA24BitFileIsReportedWithThePeakAndTheCount)
{
    // Ten samples at 1.5 (+3.5 dBFS) in both channels of a float input, passed dry.
    std::vector<float> loud (4800, 0.0f);
    // Ten samples of 1.5, at 100, 110, …, 190.
    for (int i = 0; i < 10; ++i)
        loud[static_cast<size_t> (100 + 10 * i)] = 1.5f;
    const auto input = dir.getChildFile ("loud.wav");
    juce::WavAudioFormat wav;
    // 32 bits, so the input keeps the values above full scale.
    writeAudio (wav, input, { loud, loud }, 48000.0, 32);

    const auto output = dir.getChildFile ("loud-out.wav");
    auto r = runRender ({ "--set", "mix=0", input.getFullPathName(), output.getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    // 10 samples × 2 channels = 20. 20 log10 1.5 ≈ 3.52, shown as +3.5 dBFS.
    EXPECT_TRUE (r.output.contains ("marlune-render: 20 samples clipped in the 24-bit file (peak +3.5 dBFS); --float keeps them")) << r.output;
    EXPECT_LE (signals::peak (readWav (output).channels[0]), 1.0f);

    r = runRender ({ "--float", "--set", "mix=0", input.getFullPathName(), output.getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_FALSE (r.output.contains ("clipped")) << r.output;
    // In float output the dry samples keep their 1.5.
    EXPECT_FLOAT_EQ (signals::peak (readWav (output).channels[0]), 1.5f);

    // Full scale itself fits.
    std::fill (loud.begin(), loud.end(), 0.0f);
    // One sample of exactly 1.0 is full scale and is not counted as clipped.
    loud[100] = 1.0f;
    writeAudio (wav, input, { loud, loud }, 48000.0, 32);
    r = runRender ({ "--set", "mix=0", input.getFullPathName(), output.getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_FALSE (r.output.contains ("clipped")) << r.output;
}

TEST_P (RenderToolFormats, InspectShowsTheVersion)
{
    juce::ChildProcess process;
    ASSERT_TRUE (process.start (juce::StringArray { juce::File (MARLUNE_TOOLS_DIR).getChildFile ("marlune-inspect").getFullPathName(),
                                                    builtBundle (GetParam()).getFullPathName() }));
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    EXPECT_EQ (process.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("\nVersion:    1.1.9\n")) << output;
}

TEST_F (RenderTool, ThePlainLilvHostRendersTheBundlesPresets)
{
    const auto tool = juce::File (MARLUNE_TOOLS_DIR).getChildFile ("marlune-lilv-render").getFullPathName();
    // Returns -1 when the process cannot start; otherwise it fills output and returns the exit
    // code.
    const auto run = [] (const juce::StringArray& args, juce::String& output)
    {
        juce::ChildProcess process;
        if (! process.start (args))
            return -1;
        output = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        return static_cast<int> (process.getExitCode());
    };

    juce::String output;
    ASSERT_EQ (run ({ tool, "--bundle", builtBundle (Format::lv2).getFullPathName(), "--list-presets" }, output), 0) << output;
    // The preset labels are the lines after the "Presets" heading; trim drops the final newline so
    // no empty label is counted.
    const auto labels = juce::StringArray::fromLines (output.fromFirstOccurrenceOf ("Presets\n", false, false).trim());
    EXPECT_EQ (labels.size(), 34) << output;
    EXPECT_TRUE (labels.contains ("Default")) << output;
    EXPECT_TRUE (labels.contains (juce::String::fromUTF8 ("Vocal Halls \xe2\x80\x94 Lead Vocal Hall"))) << output;

    // The preset's mix (22 %) sets the dry impulse, from the first sample: not the default's 33.3 %.
    const auto rendered = dir.getChildFile ("lead.wav");
    ASSERT_EQ (run ({ tool, "--bundle", builtBundle (Format::lv2).getFullPathName(), "--seconds", "1",
                      "--preset", juce::String::fromUTF8 ("Vocal Halls \xe2\x80\x94 Lead Vocal Hall"), rendered.getFullPathName() }, output), 0) << output;
    const auto audio = readWav (rendered);
    ASSERT_EQ (audio.channels.size(), 2u);
    // A dry level above the default's 0.866, as set by the preset's mix, already at sample 0.
    EXPECT_NEAR (audio.channels[0][0], 0.9409f, 1e-3f);

    // An unknown preset name ends with exit code 1 and the one-line message checked next.
    EXPECT_EQ (run ({ tool, "--bundle", builtBundle (Format::lv2).getFullPathName(), "--preset", "No Such Preset", rendered.getFullPathName() }, output), 1);
    EXPECT_TRUE (output.contains ("the bundle has no preset \"No Such Preset\" (see --list-presets)")) << output;
}

struct ErrorRow
{
    const char* label;
    std::vector<const char*> args; // {out} stands for the output file, {missing} for a missing input
    int exitCode;
    const char* messagePart;
};

class RenderErrors : public RenderTool, public testing::WithParamInterface<ErrorRow> {};

TEST_P (RenderErrors, OneLineNonZeroExitAndTheOldOutputSurvives)
{
    const auto row = GetParam();
    const auto output = dir.getChildFile ("existing.wav");
    // An output file already in place, whose content must survive every failure.
    ASSERT_TRUE (output.replaceWithText ("keep me"));

    juce::StringArray args;
    for (const auto* a : row.args)
    {
        juce::String arg (a);
        // Each placeholder becomes a path inside the test directory, so the rows stay independent
        // of where the directory is.
        arg = arg.replace ("{out}", output.getFullPathName())
                 .replace ("{missing}", dir.getChildFile ("nope.wav").getFullPathName())
                 .replace ("{text}", output.getSiblingFile ("notes.txt").getFullPathName())
                 .replace ("{nodir}", dir.getChildFile ("no/such/dir/x.wav").getFullPathName())
                 .replace ("{otherroot}", dir.getChildFile ("other.vexpreset").getFullPathName())
                 .replace ("{cutpreset}", dir.getChildFile ("cut.vexpreset").getFullPathName())
                 .replace ("{badstate}", dir.getChildFile ("bad.state").getFullPathName());
        args.add (arg);
    }
    // These files are written after the arguments are built and before the run; rows that do not
    // name them ignore them.
    output.getSiblingFile ("notes.txt").replaceWithText ("not audio");
    dir.getChildFile ("other.vexpreset").replaceWithText ("<Preset><PARAM id=\"mix\" value=\"0\"/></Preset>");
    dir.getChildFile ("cut.vexpreset").replaceWithText ("<Parameters presetName=\"x\"><PARAM id=\"mix\" value=\"0\"/>");
    dir.getChildFile ("bad.state").replaceWithText ("this is no saved state");

    const auto r = runRender (args);
    EXPECT_EQ (r.exitCode, row.exitCode) << row.label << ": " << r.output;
    EXPECT_TRUE (r.output.contains (row.messagePart)) << r.output;
    // The trimmed output must start with a non-empty line, so the error is on that first line.
    EXPECT_EQ (r.output.trim().upToFirstOccurrenceOf ("\n", false, false).isNotEmpty(), true);
    EXPECT_EQ (output.loadFileAsString(), "keep me") << "an existing output is never clobbered by a failure";

    juce::Array<juce::File> leftovers;
    // The pattern also matches names that only start with ".wav", so a temporary file named after
    // the output would be counted. Only existing.wav may remain.
    dir.findChildFiles (leftovers, juce::File::findFiles, false, "*.wav*");
    EXPECT_EQ (leftovers.size(), 1) << "no half-written temporary file";
}

// The rows expect 2 where the command line itself is wrong and 1 where a file cannot be read,
// parsed or written. Each test is named by its row's index.
INSTANTIATE_TEST_SUITE_P (Cases, RenderErrors, testing::Values (
    ErrorRow { "missing input", { "{missing}", "{out}" }, 1, "input file not found" },
    ErrorRow { "input that is not audio", { "{text}", "{out}" }, 1, "not a readable WAV, AIFF or FLAC file" },
    ErrorRow { "unknown parameter", { "--impulse", "1", "--set", "reverbiness=3", "{out}" }, 2, "unknown parameter ID \"reverbiness\"" },
    ErrorRow { "value that does not parse", { "--impulse", "1", "--set", "decay=long", "{out}" }, 2, "is not a number" },
    ErrorRow { "normalised value out of range", { "--impulse", "1", "--set-normalised", "mix=2", "{out}" }, 2, "from 0 to 1" },
    ErrorRow { "unwritable output", { "--impulse", "1", "{nodir}" }, 1, "cannot write" },
    ErrorRow { "no output given", { "--impulse", "1" }, 2, "expected one output file" },
    ErrorRow { "preset of another kind", { "--impulse", "1", "--preset", "{otherroot}", "{out}" }, 1, "its root element is <Preset>" },
    ErrorRow { "preset cut short", { "--impulse", "1", "--preset", "{cutpreset}", "{out}" }, 1, "not one whole XML document" },
    ErrorRow { "state file that is no state", { "--impulse", "1", "--state", "{badstate}", "{out}" }, 1, "not a saved plug-in state" },
    ErrorRow { "unknown option", { "--impulse", "1", "--reverse", "{out}" }, 2, "unknown option --reverse" }),
    [] (const auto& p) { return std::to_string (p.index); });

TEST_F (RenderTool, PipedProgressIsALineAtEveryTenthThroughAHundred)
{
    // Blocks of one sample: a render of many seconds.
    const auto out = dir.getChildFile ("long.wav");
    juce::ChildProcess process;
    // Sixty seconds of output at one sample per block gives a long render. Only stderr, where
    // progress goes, is captured.
    ASSERT_TRUE (process.start (juce::StringArray { MARLUNE_RENDER_TOOL, "--plugin", builtBundle (Format::vst3).getFullPathName(),
                                                    "--impulse", "60", "--block", "1", out.getFullPathName() },
                                juce::ChildProcess::wantStdErr));
    const auto progress = process.readAllProcessOutput();
    process.waitForProcessToFinish (300000);
    ASSERT_EQ (process.getExitCode(), 0u) << progress;

    std::vector<int> percents;
    for (const auto& line : juce::StringArray::fromLines (progress.trim()))
        if (line.endsWithChar ('%'))
            percents.push_back (line.fromLastOccurrenceOf ("]", false, false).trim().dropLastCharacters (1).getIntValue());

    // Fewer than two lines would leave no step between them to check.
    ASSERT_GE (percents.size(), 2u) << "a render this long shows its progress:\n" << progress;
    for (size_t i = 0; i < percents.size(); ++i)
    {
        EXPECT_EQ (percents[i] % 10, 0) << progress;
        if (i > 0)
        {
            // Each line is exactly ten more than the one before, so no tenth is skipped or
            // repeated.
            EXPECT_EQ (percents[i], percents[i - 1] + 10) << "no tenth skipped:\n" << progress;
        }
    }
    EXPECT_EQ (percents.back(), 100) << progress;
}

struct SameFileRow
{
    const char* label;
    // {link} is a symbolic link and {hard} a second name of the same file. Both resolve to the
    // input, though their paths differ.
    std::vector<const char*> args; // {in} an audio file, {link} a link to it, {hard} a hard link of it, {preset} a preset file
    const char* message;
};

class OutputsOverInputs : public RenderTool, public testing::WithParamInterface<SameFileRow> {};

TEST_P (OutputsOverInputs, AreRefusedBeforeAnythingIsWritten)
{
    const auto input = dir.getChildFile ("dry.wav");
    juce::WavAudioFormat wav;
    writeAudio (wav, input, { signals::noise (4800, 3, 0.3f), signals::noise (4800, 4, 0.3f) }, 48000.0);
    const auto preset = dir.getChildFile ("p.vexpreset");
    ASSERT_TRUE (preset.replaceWithText ("<Parameters><PARAM id=\"mix\" value=\"0.5\"/></Parameters>"));
    const auto link = dir.getChildFile ("link.wav"), hard = dir.getChildFile ("hard.wav");
    ASSERT_TRUE (input.createSymbolicLink (link, true));
    // POSIX link makes the hard link; the global ::link is used because the local File named link
    // hides it.
    ASSERT_EQ (::link (input.getFullPathName().toRawUTF8(), hard.getFullPathName().toRawUTF8()), 0);

    juce::MemoryBlock inputBefore, presetBefore;
    // Byte copies taken before the run, so any change to the input or the preset is detected.
    ASSERT_TRUE (input.loadFileAsData (inputBefore));
    ASSERT_TRUE (preset.loadFileAsData (presetBefore));

    juce::StringArray args;
    for (const auto* a : GetParam().args)
        args.add (juce::String (a).replace ("{in}", input.getFullPathName()).replace ("{link}", link.getFullPathName())
                                  .replace ("{hard}", hard.getFullPathName()).replace ("{preset}", preset.getFullPathName()));

    const auto r = runRender (args);
    EXPECT_EQ (r.exitCode, 1) << GetParam().label << ": " << r.output;
    EXPECT_TRUE (r.output.contains (GetParam().message)) << r.output;

    juce::MemoryBlock inputAfter, presetAfter;
    ASSERT_TRUE (input.loadFileAsData (inputAfter));
    ASSERT_TRUE (preset.loadFileAsData (presetAfter));
    EXPECT_EQ (inputAfter, inputBefore) << GetParam().label;
    EXPECT_EQ (presetAfter, presetBefore) << GetParam().label;
    EXPECT_TRUE (link.isSymbolicLink()) << "the link stays a link";
    // dry.wav, p.vexpreset, link.wav and hard.wav, and nothing else, so the refusal came before
    // any output or temporary file was created.
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles), 4) << "no temporary file";
}

// Each row makes the output the same file as an input, reached directly, through either kind of
// link, or as the preset or state file. Each test is named by its row's index.
INSTANTIATE_TEST_SUITE_P (Cases, OutputsOverInputs, testing::Values (
    SameFileRow { "the input itself", { "{in}", "{in}" }, "is the input file" },
    SameFileRow { "a link to the input", { "{in}", "{link}" }, "is the input file" },
    SameFileRow { "the input through a link", { "{link}", "{in}" }, "is the input file" },
    SameFileRow { "a hard link of the input", { "{in}", "{hard}" }, "is the input file" },
    SameFileRow { "the preset file", { "--preset", "{preset}", "{in}", "{preset}" }, "is the preset file" },
    SameFileRow { "the state file", { "--state", "{in}", "--impulse", "1", "{in}" }, "is the state file" }),
    [] (const auto& p) { return std::to_string (p.index); });
