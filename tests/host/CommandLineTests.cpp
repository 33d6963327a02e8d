/*
 * Runs the host as a separate process and checks what its user would see: the exit code, the
 * printed text or JSON, and the files it leaves behind. The helpers at the top make input files
 * and read rendered ones back, and the tests compare sample positions, bit depths and whole
 * buffers. A single click placed at a known sample shows how far a render has shifted the audio.
 * Every test works in a TemporaryFolder of its own, so none depends on files from another and they
 * can run in any order.
 */
#include "HostTestSupport.h"
#include "TestBundle.h"

#include "hosting/AudioFiles.h"
#include "hosting/SpeechLikeSignal.h"

namespace
{
    // Fatal assertions need a function returning void. A failure here ends just this helper: it is
    // recorded, and the calling test goes on. The default of 24 bits matters to the tests that
    // check the bit depth of a render.
    void writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, int bits = 24, double rate = 48000.0)
    {
        juce::String error;
        ASSERT_TRUE (QuorlinHost::writeWavFile (file, { samples, rate, bits }, error)) << error;
    }

    // Writes through a given JUCE format, for inputs that are not WAV files. The format has to
    // support the bit depth and rate asked for, or no writer is made and the assertion fails.
    void writeAs (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& samples, int bits, double rate)
    {
        auto stream = file.createOutputStream();
        ASSERT_NE (stream, nullptr);
        const std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream.get(), rate, (unsigned int) samples.getNumChannels(), bits, {}, 0));
        ASSERT_NE (writer, nullptr);
        // The writer now owns the stream and deletes it. The release has to wait until the writer
        // is known to exist, since without one the stream still belongs to the unique_ptr.
        stream.release();
        // The file is complete once the writer is destroyed on return, so callers can hand the
        // path to the host straight away.
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()));
    }

    // Uses EXPECT because a fatal assertion cannot be used in a function that returns a value.
    // After a failed read the caller still gets an AudioFile, and its own checks run on that.
    QuorlinHost::AudioFile readWav (const juce::File& file)
    {
        QuorlinHost::AudioFile audio;
        juce::String error;
        EXPECT_TRUE (QuorlinHost::readAudioFile (file, audio, error)) << error;
        return audio;
    }

    // Gives 4800 samples, 0.1 s at 48 kHz, silent but for one sample of 0.5 at the same place in
    // every channel. The position must lie between 0 and 4799.
    juce::AudioBuffer<float> impulseAt (int at, int numChannels = 2)
    {
        juce::AudioBuffer<float> audio (numChannels, 4800);
        audio.clear();

        for (int ch = 0; ch < numChannels; ++ch)
            audio.setSample (ch, at, 0.5f);

        return audio;
    }

    TEST (HostCommandLine, InfoShowsWhatAHostSeesAsJson)
    {
        const TemporaryFolder home;
        // Just stdout is captured, because anything printed to stderr would be mixed into the JSON
        // and break the parsing below.
        const auto result = runHost ({ "info", "--json" }, home.get(), Capture::stdoutOnly);
        ASSERT_EQ (result.exitCode, 0) << result.output;

        EXPECT_FALSE (result.output.containsChar ('\r')) << "lines end in LF alone";

        // Invalid JSON gives a void value, whose properties read as empty, so the checks below
        // would then fail one by one rather than crash.
        const auto info = juce::JSON::parse (result.output);
        EXPECT_EQ (info["name"].toString(), "Quorlin");
        EXPECT_EQ (info["vendor"].toString(), "Ostravel");
        EXPECT_EQ (info["version"].toString(), "1.9.0");
        EXPECT_TRUE (info["category"].toString().contains ("Fx"));
        EXPECT_FALSE ((bool) info["isInstrument"]);
        EXPECT_FALSE ((bool) info["acceptsMidi"]);
        EXPECT_FALSE ((bool) info["producesMidi"]);
        EXPECT_EQ ((int) info["inputs"], 2);
        EXPECT_EQ ((int) info["outputs"], 2);
        // The latency is the default lookahead of 10 ms counted in samples, so it grows with the
        // rate: 0.010 * 44100 = 441 and 0.010 * 96000 = 960.
        EXPECT_EQ ((int) info["latencySamples"]["44100"], 441);
        EXPECT_EQ ((int) info["latencySamples"]["48000"], 480);
        EXPECT_EQ ((int) info["latencySamples"]["96000"], 960);

        // The values are compared as text, so the number of decimals counts too: "5.0" and "5" are
        // different results. The units include their leading space.
        struct Case { const char* id; const char* unit; const char* minimum; const char* maximum; const char* defaultText; };
        const Case cases[] { { "lookahead", " ms", "5.0", "10.0", "10.0" },
                             { "sensitivity", "", "1", "10", "5" },
                             { "inputGain", " dB", "-18.0", "0.0", "0.0" },
                             { "outputVolume", " dB", "-24.0", "12.0", "0.0" } };

        const auto* parameters = info["parameters"].getArray();
        ASSERT_NE (parameters, nullptr);
        // Further parameters may follow these four without failing the test, but the four must
        // come first and in this order. The assertion also keeps the indexing below inside the
        // array.
        ASSERT_GE (parameters->size(), 4);

        for (int i = 0; i < 4; ++i)
        {
            const auto& p = parameters->getReference (i);
            SCOPED_TRACE (cases[i].id);
            EXPECT_EQ (p["id"].toString(), cases[i].id);
            EXPECT_EQ (p["unit"].toString(), cases[i].unit);
            EXPECT_EQ (p["minimum"].toString(), cases[i].minimum);
            EXPECT_EQ (p["maximum"].toString(), cases[i].maximum);
            EXPECT_EQ (p["default"].toString(), cases[i].defaultText);
        }
    }

    TEST (HostCommandLine, InfoAsTextListsParametersWithUnitsAndTheLatencies)
    {
        const TemporaryFolder home;
        const auto result = runHost ({ "info" }, home.get(), Capture::stdoutOnly);
        ASSERT_EQ (result.exitCode, 0) << result.output;

        // Looks for fragments, so the layout between them may change. The "now" values equal the
        // defaults because the command sets nothing.
        for (const auto* expected : { "Name:       Quorlin", "Vendor:     Ostravel", "Version:    1.9.0", "Channels:   2 in, 2 out",
                                      "MIDI:       in no, out no", "5.0 to 10.0 ms", "default 10.0 ms", "now 10.0 ms",
                                      "-24.0 to 12.0 dB", "now 0.0 dB", "44100 Hz: 441 samples", "48000 Hz: 480 samples",
                                      "96000 Hz: 960 samples" })
            EXPECT_TRUE (result.output.contains (expected)) << expected << " in\n" << result.output;

        // The four parameters are listed in their order, each on its own line.
        const auto lines = juce::StringArray::fromLines (result.output);
        // The outer loop goes through the IDs in the expected order and stores the line numbers
        // found, so the numbers rise only if the output has the same order. The space after the ID
        // keeps a longer ID with the same beginning from matching.
        juce::Array<int> positions;

        for (const auto& id : { "lookahead", "sensitivity", "inputGain", "outputVolume" })
            for (int i = 0; i < lines.size(); ++i)
                if (lines[i].startsWith ("  " + juce::String (id) + " "))
                    positions.add (i);

        // Has to stop the test on a wrong count, since a JUCE Array returns 0 for an index it does
        // not hold and the comparison below would then work on made-up positions.
        ASSERT_EQ (positions.size(), 4) << result.output;
        EXPECT_TRUE (positions[0] < positions[1] && positions[1] < positions[2] && positions[2] < positions[3]) << result.output;
    }

    TEST (HostCommandLine, RenderAlignsByDefaultAndKeepsTheLatencyOnRequest)
    {
        const TemporaryFolder folder;
        writeWav (folder.file ("click.wav"), impulseAt (1000));

        const auto aligned = runHost ({ "render", folder.file ("click.wav").getFullPathName(),
                                        "-o", folder.file ("aligned.wav").getFullPathName() }, folder.get());
        // The second render differs in three ways: it keeps the latency, writes floating point and
        // halves the lookahead to 5 ms. The changed lookahead shows that the delay follows the
        // setting and is not a fixed number.
        const auto raw = runHost ({ "render", folder.file ("click.wav").getFullPathName(), "--keep-latency", "--float",
                                    "--set", "lookahead=5", "-o", folder.file ("raw.wav").getFullPathName() }, folder.get());
        ASSERT_EQ (aligned.exitCode, 0) << aligned.output;
        ASSERT_EQ (raw.exitCode, 0) << raw.output;

        const auto alignedAudio = readWav (folder.file ("aligned.wav"));
        EXPECT_EQ (alignedAudio.bitsPerSample, 24);
        // Alignment must not change the length: the output has as many samples as the input,
        // although the processing delays the audio by 480 samples.
        EXPECT_EQ (alignedAudio.samples.getNumSamples(), 4800);
        EXPECT_EQ (peakIndex (alignedAudio.samples), 1000);

        const auto rawAudio = readWav (folder.file ("raw.wav"));
        // Without --float the output keeps the 24 bits of the input, as checked above; with it the
        // samples are 32-bit.
        EXPECT_EQ (rawAudio.bitsPerSample, 32);
        // 5 ms at 48 kHz is 0.005 * 48000 = 240 samples, so the click moves from 1000 to 1240.
        EXPECT_EQ (peakIndex (rawAudio.samples), 1000 + 240);

        EXPECT_TRUE (aligned.output.contains ("before:")) << aligned.output;
        EXPECT_TRUE (aligned.output.contains ("after:")) << aligned.output;
        EXPECT_TRUE (aligned.output.contains ("LUFS")) << aligned.output;
        EXPECT_FALSE (aligned.output.contains ("%")) << "no progress bar when stdout is not a terminal";
    }

    TEST (HostCommandLine, RenderDrawsAProgressBarOnATerminal)
    {
        const TemporaryFolder folder;
        writeWav (folder.file ("talk.wav"), QuorlinHost::makeSpeechLike (48000.0, 2, { -20.0f }, 1.0, 2));

        // script(1) runs the command with its stdout on a pseudo-terminal.
        const auto quoted = [] (const juce::String& text) { return "'" + text + "'"; };
        // The command is a single string that script hands to a shell, so each path is put in
        // single quotes to survive spaces. A path that itself holds a single quote would end the
        // quoting early. HOME and the bundle are spelled out because this run does not go through
        // runHost.
        const auto command = juce::StringArray { "env", quoted ("HOME=" + folder.get().getFullPathName()), quoted (QUORLIN_HOST_EXE),
                                                 "render", quoted (folder.file ("talk.wav").getFullPathName()),
                                                 "-o", quoted (folder.file ("out.wav").getFullPathName()),
                                                 "--plugin", quoted (testBundle().getFullPathName()) }.joinIntoString (" ");
        // The option e makes script return the exit code of the command instead of its own, which
        // the assertion below relies on. The option q leaves out script's own start and end
        // messages, and /dev/null takes the transcript.
        const auto result = runProcess ({ "script", "-qec", command, "/dev/null" });

        ASSERT_EQ (result.exitCode, 0) << result.output;
        EXPECT_TRUE (result.output.contains ("] 100%")) << result.output;
        EXPECT_TRUE (result.output.contains ("[####")) << result.output;
        EXPECT_TRUE (result.output.contains ("after:")) << result.output;
        EXPECT_TRUE (folder.file ("out.wav").existsAsFile());
    }

    TEST (HostCommandLine, RenderPrintsLoudnessThatRisesForQuietSpeech)
    {
        const TemporaryFolder folder;
        writeWav (folder.file ("quiet.wav"), QuorlinHost::makeSpeechLike (48000.0, 2, { -30.0f, -30.0f }, 2.0, 4));

        // The trailing slash marks the output as a folder although it does not exist yet. It is
        // added by hand because a juce::File path carries none. The render then has to create the
        // folder and keep the file name of the input.
        const auto result = runHost ({ "render", folder.file ("quiet.wav").getFullPathName(),
                                       "-o", folder.file ("levelled").getFullPathName() + "/" }, folder.get());
        ASSERT_EQ (result.exitCode, 0) << result.output;
        ASSERT_TRUE (folder.file ("levelled/quiet.wav").existsAsFile());

        // Takes the text behind the label and reads the number at its start, ignoring whatever
        // follows, so "before: -30.5 LUFS" would give -30.5.
        const auto lufsAfter = [&] (const char* label)
        {
            return result.output.fromFirstOccurrenceOf (label, false, false).trim().getDoubleValue();
        };

        // Asks for a clear rise and not an exact level: from -30 LUFS, for instance, the result
        // must be above -27.
        EXPECT_GT (lufsAfter ("after:"), lufsAfter ("before:") + 3.0) << result.output;
    }

    TEST (HostCommandLine, PresetSavedByThePanelSoundsLikeTheSameSettings)
    {
        const TemporaryFolder home;
        // The preset is written by a separate program with HOME pointing to the temporary folder.
        // The host gets the same folder below, so a lookup by name can find the file.
        const auto saved = runProcess ({ "env", "HOME=" + home.get().getFullPathName(), QUORLIN_WRITE_PRESET,
                                         "Warm", "lookahead=5", "sensitivity=9", "inputGain=-3", "outputVolume=-6" });
        ASSERT_EQ (saved.exitCode, 0) << saved.output;
        // The path is part of the check: the folders are named after the vendor and the plug-in,
        // and the file after the preset.
        ASSERT_TRUE (home.file (".vst3/presets/Ostravel/Quorlin/Warm.preset").existsAsFile());

        writeWav (home.file ("talk.wav"), QuorlinHost::makeSpeechLike (48000.0, 2, { -30.0f, -12.0f }, 1.5, 8));
        const auto talk = home.file ("talk.wav").getFullPathName();

        // The same speech is rendered with the preset found by name, with the preset given as a
        // path, with the four settings typed out, and with none. Floating-point output keeps small
        // differences from being rounded away.
        const auto byName = runHost ({ "render", talk, "--preset", "Warm", "--float", "-o",
                                       home.file ("by-name.wav").getFullPathName() }, home.get());
        const auto byPath = runHost ({ "render", talk, "--float", "--preset",
                                       home.file (".vst3/presets/Ostravel/Quorlin/Warm.preset").getFullPathName(),
                                       "-o", home.file ("by-path.wav").getFullPathName() }, home.get());
        const auto bySet = runHost ({ "render", talk, "--float", "--set", "lookahead=5", "--set", "sensitivity=9",
                                      "--set", "inputGain=-3", "--set", "outputVolume=-6",
                                      "-o", home.file ("by-set.wav").getFullPathName() }, home.get());
        const auto plain = runHost ({ "render", talk, "--float", "-o", home.file ("plain.wav").getFullPathName() }, home.get());

        // All four runs must have succeeded before any output is read, so a failed run shows its
        // own message and not a confusing difference in samples.
        for (const auto* result : { &byName, &byPath, &bySet, &plain })
            ASSERT_EQ (result->exitCode, 0) << result->output;

        const auto reference = readWav (home.file ("by-set.wav")).samples;
        EXPECT_TRUE (identical (readWav (home.file ("by-name.wav")).samples, reference));
        EXPECT_TRUE (identical (readWav (home.file ("by-path.wav")).samples, reference));
        // The render with default settings must differ. Otherwise the two checks above would pass
        // even if presets and --set had no effect at all.
        EXPECT_FALSE (identical (readWav (home.file ("plain.wav")).samples, reference));
    }

    TEST (HostCommandLine, RendersAiffAndFlacMonoAndStereoIntoAFolderOfWavs)
    {
        const TemporaryFolder folder;
        juce::AiffAudioFormat aiff;
        juce::FlacAudioFormat flac;
        // The two inputs differ in format, channels, bit depth, sample rate and click position, so
        // settings carried over from the first file to the second would show up.
        writeAs (aiff, folder.file ("mono.aiff"), impulseAt (700, 1), 16, 48000.0);
        writeAs (flac, folder.file ("stereo.flac"), impulseAt (900, 2), 24, 44100.0);
        // The folder exists here, so it is taken as a folder without a trailing slash.
        folder.file ("out").createDirectory();

        const auto result = runHost ({ "render", folder.file ("mono.aiff").getFullPathName(),
                                       folder.file ("stereo.flac").getFullPathName(),
                                       "-o", folder.file ("out").getFullPathName() }, folder.get());
        ASSERT_EQ (result.exitCode, 0) << result.output;

        // The name of the input is kept and its extension replaced, so mono.aiff becomes mono.wav.
        const auto mono = readWav (folder.file ("out/mono.wav"));
        EXPECT_EQ (mono.samples.getNumChannels(), 1);
        EXPECT_EQ (mono.bitsPerSample, 16);
        EXPECT_EQ (peakIndex (mono.samples), 700);

        const auto stereo = readWav (folder.file ("out/stereo.wav"));
        EXPECT_EQ (stereo.samples.getNumChannels(), 2);
        EXPECT_EQ (stereo.sampleRate, 44100.0);
        // The shift is removed at this file's own rate. The latency at 44.1 kHz is 441 samples, so
        // an unaligned render would have its click at 1341.
        EXPECT_EQ (peakIndex (stereo.samples), 900);
    }

    TEST (HostCommandLine, BadInputFailsWithAMessageAndLeavesTheOutputAlone)
    {
        const TemporaryFolder folder;
        const auto talk = folder.file ("talk.wav");
        writeWav (talk, QuorlinHost::makeSpeechLike (48000.0, 2, { -20.0f }, 0.5, 2));
        // The channel count alone should get this file refused, so its samples are not set.
        writeWav (folder.file ("surround.wav"), juce::AudioBuffer<float> (3, 4800));
        // The name ends in .wav, so the refusal has to come from the content and not from the
        // extension. The same file later serves as a preset that is none.
        folder.file ("notes.wav").replaceWithText ("not audio at all");

        const auto out = folder.file ("existing.wav");
        const auto outPath = out.getFullPathName();
        const juce::String before = "an output that must survive";

        // One bad command line, with a name for the failure trace and a fragment that the error
        // message must contain.
        struct Case
        {
            const char* what;
            juce::StringArray args;
            const char* message;
        };

        // Apart from the first and the last case, all pass --force, so the existing output is
        // protected by the error itself and not by the refusal to overwrite. The numbers lie just
        // where a check should catch them: sensitivity ends at 10, the output volume at -24 dB.
        // The hexadecimal 0x7 would be 7, inside the lookahead range of 5 to 10, so it must fail
        // as a number and not as a value out of range.
        const Case cases[] {
            { "existing output without --force", { "render", talk.getFullPathName(), "-o", outPath }, "--force" },
            { "missing input", { "render", folder.file ("nothing.wav").getFullPathName(), "-o", outPath, "--force" }, "no such file" },
            { "unsupported input", { "render", folder.file ("notes.wav").getFullPathName(), "-o", outPath, "--force" }, "not a WAV" },
            { "too many channels", { "render", folder.file ("surround.wav").getFullPathName(), "-o", outPath, "--force" }, "3 channels" },
            { "unknown parameter", { "render", talk.getFullPathName(), "--set", "loudness=3", "-o", outPath, "--force" }, "unknown parameter ID" },
            { "value above range", { "render", talk.getFullPathName(), "--set", "sensitivity=11", "-o", outPath, "--force" }, "outside the range" },
            { "value below range", { "render", talk.getFullPathName(), "--set", "outputVolume=-30", "-o", outPath, "--force" }, "outside the range" },
            { "value not a number", { "render", talk.getFullPathName(), "--set", "lookahead=fast", "-o", outPath, "--force" }, "not a number" },
            { "value in hexadecimal", { "render", talk.getFullPathName(), "--set", "lookahead=0x7", "-o", outPath, "--force" }, "not a number" },
            { "setting without value", { "render", talk.getFullPathName(), "--set", "lookahead", "-o", outPath, "--force" }, "ID=VALUE" },
            { "missing preset", { "render", talk.getFullPathName(), "--preset", "Nope", "-o", outPath, "--force" }, "no preset file" },
            { "preset that is no preset", { "render", talk.getFullPathName(), "--preset", folder.file ("notes.wav").getFullPathName(), "-o", outPath, "--force" }, "not a preset" },
            { "bad block size", { "render", talk.getFullPathName(), "--block", "0", "-o", outPath, "--force" }, "--block" },
            { "unknown option", { "render", talk.getFullPathName(), "--loud", "-o", outPath, "--force" }, "unknown option" },
            { "no output given", { "render", talk.getFullPathName() }, "-o" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            // Written anew for each case, so a case that damages the file does not make the later
            // ones fail as well.
            out.replaceWithText (before);
            // With just stderr captured, a message printed to stdout would not be found, so this
            // also checks where errors go.
            const auto result = runHost (c.args, folder.get(), Capture::stderrOnly);
            EXPECT_NE (result.exitCode, 0);
            EXPECT_TRUE (result.output.contains (c.message)) << result.output;
            EXPECT_EQ (messageLines (result.output).size(), 1) << "one message line: " << result.output;
            EXPECT_EQ (out.loadFileAsString(), before);
        }
    }

    TEST (HostCommandLine, ABadInputAmongSeveralStopsTheRenderBeforeAnyOutputIsWritten)
    {
        const TemporaryFolder folder;
        writeWav (folder.file ("talk.wav"), QuorlinHost::makeSpeechLike (48000.0, 2, { -20.0f }, 0.5, 2));
        writeWav (folder.file ("surround.wav"), juce::AudioBuffer<float> (3, 4800));
        folder.file ("notes.wav").replaceWithText ("not audio at all");

        // The first input is good in every case; the second is the one at fault, and for a
        // different reason each time.
        struct Case { const char* second; const char* message; };
        const Case cases[] { { "surround.wav", "3 channels" }, { "notes.wav", "not a WAV" }, { "nothing.wav", "no such file" } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.second);
            // The folder is not created here, and the cases share the path. That works as long as
            // no case writes anything, which the last check confirms each time.
            const auto out = folder.file ("out");
            const auto result = runHost ({ "render", folder.file ("talk.wav").getFullPathName(),
                                           folder.file (c.second).getFullPathName(), "-o", out.getFullPathName() },
                                         folder.get());
            EXPECT_NE (result.exitCode, 0);
            EXPECT_TRUE (result.output.contains (c.message)) << result.output;
            EXPECT_FALSE (out.exists()) << "nothing written for the first input";
        }
    }

    TEST (HostCommandLine, MissingBundleAndUnwritableOutputFailWithAMessage)
    {
        const TemporaryFolder folder;
        const auto talk = folder.file ("talk.wav");
        writeWav (talk, QuorlinHost::makeSpeechLike (48000.0, 2, { -20.0f }, 0.5, 2));

        // Called through runProcess so that the test decides about --plugin itself; here it names
        // a bundle that does not exist.
        const auto noBundle = runProcess ({ QUORLIN_HOST_EXE, "info", "--plugin", folder.file ("None.vst3").getFullPathName() },
                                          Capture::stderrOnly);
        EXPECT_NE (noBundle.exitCode, 0);
        EXPECT_TRUE (noBundle.output.contains ("no plug-in bundle")) << noBundle.output;

        const auto existing = folder.file ("existing.wav");
        existing.replaceWithText ("an output that must survive");
        // No bundle is named at all, and HOME has none in it. With --force given, the existing
        // file is spared only if the bundle is looked for before the output is touched.
        const auto renderWithout = runProcess ({ "env", "HOME=" + folder.get().getFullPathName(), QUORLIN_HOST_EXE, "render",
                                                 talk.getFullPathName(), "-o", existing.getFullPathName(), "--force" }, Capture::stderrOnly);
        EXPECT_NE (renderWithout.exitCode, 0);
        EXPECT_TRUE (renderWithout.output.contains ("no plug-in bundle")) << renderWithout.output;
        EXPECT_EQ (existing.loadFileAsString(), "an output that must survive");

        // Found before any audio is rendered: no "IN -> OUT" line is printed.
        const auto noFolder = runHost ({ "render", talk.getFullPathName(), "-o", folder.file ("missing/out.wav").getFullPathName() },
                                       folder.get());
        EXPECT_NE (noFolder.exitCode, 0);
        EXPECT_TRUE (noFolder.output.contains ("cannot write")) << noFolder.output;
        EXPECT_FALSE (noFolder.output.contains ("->")) << noFolder.output;
        // A missing parent folder is an error and is not created. This differs from an output path
        // with a trailing slash, where the folder itself is what was asked for.
        EXPECT_FALSE (folder.file ("missing").exists());

        // Checked before a window is opened, so no display is needed here.
        const auto screenshot = folder.file ("editor.png");
        screenshot.replaceWithText ("an earlier screenshot");
        const auto existingShot = runHost ({ "editor", "--screenshot", screenshot.getFullPathName() }, folder.get(),
                                           Capture::stderrOnly);
        EXPECT_NE (existingShot.exitCode, 0);
        EXPECT_TRUE (existingShot.output.contains ("--force")) << existingShot.output;
        EXPECT_EQ (screenshot.loadFileAsString(), "an earlier screenshot");

        // --force allows an existing file to be replaced, but not the file being read.
        const auto ontoInput = runHost ({ "render", talk.getFullPathName(), "-o", talk.getFullPathName(), "--force" },
                                        folder.get(), Capture::stderrOnly);
        EXPECT_NE (ontoInput.exitCode, 0);
        EXPECT_TRUE (ontoInput.output.contains ("replace its input")) << ontoInput.output;
    }
}
