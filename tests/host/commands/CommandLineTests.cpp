#include "HostTestSupport.h"
#include "TestBundle.h"

#include "audiofiles/AudioFiles.h"
#include "signals/SpeechLikeSignal.h"

#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace
{
    void writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, int bits = 24, double rate = 48000.0)
    {
        juce::String error;
        ASSERT_TRUE (QuorlinHost::writeWavFile (file, { samples, rate, bits }, error)) << error;
    }

    void writeAs (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& samples, int bits, double rate)
    {
        auto stream = file.createOutputStream();
        ASSERT_NE (stream, nullptr);
        const std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream.get(), rate, (unsigned int) samples.getNumChannels(), bits, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()));
    }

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
        const auto result = runHost ({ "info", "--json" }, home.get(), Capture::stdoutOnly);
        ASSERT_EQ (result.exitCode, 0) << result.output;

        EXPECT_FALSE (result.output.containsChar ('\r')) << "lines end in LF alone";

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
        EXPECT_EQ ((int) info["latencySamples"]["44100"], 441);
        EXPECT_EQ ((int) info["latencySamples"]["48000"], 480);
        EXPECT_EQ ((int) info["latencySamples"]["96000"], 960);

        // The values are JSON numbers, their units apart.
        struct Case
        {
            const char* id;
            const char* unit;
            double minimum, maximum, defaultValue;
        };
        const Case cases[] { { "lookahead", " ms", 5.0, 10.0, 10.0 },
                             { "sensitivity", "", 1.0, 10.0, 5.0 },
                             { "inputGain", " dB", -18.0, 0.0, 0.0 },
                             { "outputVolume", " dB", -24.0, 12.0, 0.0 } };

        const auto* parameters = info["parameters"].getArray();
        ASSERT_NE (parameters, nullptr);
        ASSERT_GE (parameters->size(), 4);

        for (int i = 0; i < 4; ++i)
        {
            const auto& p = parameters->getReference (i);
            SCOPED_TRACE (cases[i].id);
            EXPECT_EQ (p["id"].toString(), cases[i].id);
            EXPECT_EQ (p["unit"].toString(), cases[i].unit);

            for (const auto& [key, expected] : { std::pair { "minimum", cases[i].minimum },
                                                 std::pair { "maximum", cases[i].maximum },
                                                 std::pair { "default", cases[i].defaultValue },
                                                 std::pair { "current", cases[i].defaultValue } })
            {
                EXPECT_TRUE (p[key].isDouble() || p[key].isInt()) << key << " is " << p[key].toString();
                EXPECT_EQ ((double) p[key], expected) << key;
            }
        }

        // The bundle it loaded, by its full path.
        EXPECT_TRUE (juce::File (info["bundle"].toString()).getChildFile ("Contents/x86_64-linux/Quorlin.so").existsAsFile())
            << info["bundle"].toString();
        EXPECT_TRUE (result.output.contains ("\"minimum\": 5.0") || result.output.contains ("\"minimum\": 5,"))
            << "numbers are written without quotes:\n"
            << result.output;
    }

    TEST (HostCommandLine, HelpPrintsTheUsageAndSucceeds)
    {
        const TemporaryFolder home;

        for (const auto& args : { juce::StringArray { "--help" }, juce::StringArray { "-h" }, juce::StringArray { "help" },
                                  juce::StringArray { "render", "--help" }, juce::StringArray { "editor", "-h" } })
        {
            SCOPED_TRACE (args.joinIntoString (" "));
            const auto result = runHost (args, home.get(), Capture::stdoutOnly);
            EXPECT_EQ (result.exitCode, 0) << result.output;
            EXPECT_TRUE (result.output.startsWith ("usage: quorlin-host")) << result.output;
            EXPECT_TRUE (result.output.contains ("render IN...")) << result.output;
        }
    }

    TEST (HostCommandLine, InfoAsTextListsParametersWithUnitsAndTheLatencies)
    {
        const TemporaryFolder home;
        const auto result = runHost ({ "info" }, home.get(), Capture::stdoutOnly);
        ASSERT_EQ (result.exitCode, 0) << result.output;

        for (const auto* expected : { "Bundle:     /", "Name:       Quorlin", "Vendor:     Ostravel", "Version:    1.9.0", "Channels:   2 in, 2 out",
                                      "MIDI:       in no, out no", "5.0 to 10.0 ms", "default 10.0 ms", "now 10.0 ms",
                                      "-24.0 to 12.0 dB", "now 0.0 dB", "44100 Hz: 441 samples", "48000 Hz: 480 samples",
                                      "96000 Hz: 960 samples" })
            EXPECT_TRUE (result.output.contains (expected)) << expected << " in\n"
                                                            << result.output;

        // The four parameters are listed in their order, each on its own line.
        const auto lines = juce::StringArray::fromLines (result.output);
        juce::Array<int> positions;

        for (const auto& id : { "lookahead", "sensitivity", "inputGain", "outputVolume" })
            for (int i = 0; i < lines.size(); ++i)
                if (lines[i].startsWith ("  " + juce::String (id) + " "))
                    positions.add (i);

        ASSERT_EQ (positions.size(), 4) << result.output;
        EXPECT_TRUE (positions[0] < positions[1] && positions[1] < positions[2] && positions[2] < positions[3]) << result.output;
    }

    TEST (HostCommandLine, RenderAlignsByDefaultAndKeepsTheLatencyOnRequest)
    {
        const TemporaryFolder folder;
        writeWav (folder.file ("click.wav"), impulseAt (1000));

        const auto aligned = runHost ({ "render", folder.file ("click.wav").getFullPathName(),
                                        "-o", folder.file ("aligned.wav").getFullPathName() },
                                      folder.get());
        const auto raw = runHost ({ "render", folder.file ("click.wav").getFullPathName(), "--keep-latency", "--float",
                                    "--set", "lookahead=5", "-o", folder.file ("raw.wav").getFullPathName() },
                                  folder.get());
        ASSERT_EQ (aligned.exitCode, 0) << aligned.output;
        ASSERT_EQ (raw.exitCode, 0) << raw.output;

        const auto alignedAudio = readWav (folder.file ("aligned.wav"));
        EXPECT_EQ (alignedAudio.bitsPerSample, 24);
        EXPECT_EQ (alignedAudio.samples.getNumSamples(), 4800);
        EXPECT_EQ (peakIndex (alignedAudio.samples), 1000);

        const auto rawAudio = readWav (folder.file ("raw.wav"));
        EXPECT_EQ (rawAudio.bitsPerSample, 32);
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
        const auto command = juce::StringArray { "env", quoted ("HOME=" + folder.get().getFullPathName()), quoted (QUORLIN_HOST_EXE),
                                                 "render", quoted (folder.file ("talk.wav").getFullPathName()),
                                                 "-o", quoted (folder.file ("out.wav").getFullPathName()),
                                                 "--plugin", quoted (testBundle().getFullPathName()) }
                                 .joinIntoString (" ");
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

        const auto result = runHost ({ "render", folder.file ("quiet.wav").getFullPathName(),
                                       "-o", folder.file ("levelled").getFullPathName() + "/" },
                                     folder.get());
        ASSERT_EQ (result.exitCode, 0) << result.output;
        ASSERT_TRUE (folder.file ("levelled/quiet.wav").existsAsFile());

        const auto lufsAfter = [&] (const char* label) {
            return result.output.fromFirstOccurrenceOf (label, false, false).trim().getDoubleValue();
        };

        EXPECT_GT (lufsAfter ("after:"), lufsAfter ("before:") + 3.0) << result.output;
    }

    TEST (HostCommandLine, PresetSavedByThePanelSoundsLikeTheSameSettings)
    {
        const TemporaryFolder home;
        const auto saved = runProcess ({ "env", "HOME=" + home.get().getFullPathName(), QUORLIN_WRITE_PRESET,
                                         "Warm", "lookahead=5", "sensitivity=9", "inputGain=-3", "outputVolume=-6" });
        ASSERT_EQ (saved.exitCode, 0) << saved.output;
        ASSERT_TRUE (home.file (".vst3/presets/Ostravel/Quorlin/Warm.preset").existsAsFile());

        writeWav (home.file ("talk.wav"), QuorlinHost::makeSpeechLike (48000.0, 2, { -30.0f, -12.0f }, 1.5, 8));
        const auto talk = home.file ("talk.wav").getFullPathName();

        const auto byName = runHost ({ "render", talk, "--preset", "Warm", "--float", "-o",
                                       home.file ("by-name.wav").getFullPathName() },
                                     home.get());
        const auto byPath = runHost ({ "render", talk, "--float", "--preset",
                                       home.file (".vst3/presets/Ostravel/Quorlin/Warm.preset").getFullPathName(),
                                       "-o", home.file ("by-path.wav").getFullPathName() },
                                     home.get());
        const auto bySet = runHost ({ "render", talk, "--float", "--set", "lookahead=5", "--set", "sensitivity=9",
                                      "--set", "inputGain=-3", "--set", "outputVolume=-6",
                                      "-o", home.file ("by-set.wav").getFullPathName() },
                                    home.get());
        const auto plain = runHost ({ "render", talk, "--float", "-o", home.file ("plain.wav").getFullPathName() }, home.get());

        for (const auto* result : { &byName, &byPath, &bySet, &plain })
            ASSERT_EQ (result->exitCode, 0) << result->output;

        const auto reference = readWav (home.file ("by-set.wav")).samples;
        EXPECT_TRUE (identical (readWav (home.file ("by-name.wav")).samples, reference));
        EXPECT_TRUE (identical (readWav (home.file ("by-path.wav")).samples, reference));
        EXPECT_FALSE (identical (readWav (home.file ("plain.wav")).samples, reference));
    }

    TEST (HostCommandLine, RendersAiffAndFlacMonoAndStereoIntoAFolderOfWavs)
    {
        const TemporaryFolder folder;
        juce::AiffAudioFormat aiff;
        juce::FlacAudioFormat flac;
        writeAs (aiff, folder.file ("mono.aiff"), impulseAt (700, 1), 16, 48000.0);
        writeAs (flac, folder.file ("stereo.flac"), impulseAt (900, 2), 24, 44100.0);
        folder.file ("out").createDirectory();

        const auto result = runHost ({ "render", folder.file ("mono.aiff").getFullPathName(),
                                       folder.file ("stereo.flac").getFullPathName(),
                                       "-o", folder.file ("out").getFullPathName() },
                                     folder.get());
        ASSERT_EQ (result.exitCode, 0) << result.output;

        const auto mono = readWav (folder.file ("out/mono.wav"));
        EXPECT_EQ (mono.samples.getNumChannels(), 1);
        EXPECT_EQ (mono.bitsPerSample, 16);
        EXPECT_EQ (peakIndex (mono.samples), 700);

        const auto stereo = readWav (folder.file ("out/stereo.wav"));
        EXPECT_EQ (stereo.samples.getNumChannels(), 2);
        EXPECT_EQ (stereo.sampleRate, 44100.0);
        EXPECT_EQ (peakIndex (stereo.samples), 900);
    }

    TEST (HostCommandLine, ReadsAudioFilesByTheirContentWhateverTheirName)
    {
        const TemporaryFolder folder;
        juce::WavAudioFormat wav;
        juce::AiffAudioFormat aiff;
        juce::FlacAudioFormat flac;

        struct Case
        {
            juce::AudioFormat& format;
            const char* name;
        };

        for (const auto& c : { Case { wav, "take1" }, Case { aiff, "voice.wav" }, Case { flac, "stereo.aiff" },
                               Case { wav, "talk.flac" }, Case { flac, "mix.dat" } })
        {
            SCOPED_TRACE (c.format.getFormatName() + " named " + c.name);
            writeAs (c.format, folder.file (c.name), impulseAt (800, 2), 16, 48000.0);

            QuorlinHost::AudioFileReader reader;
            juce::String error;
            ASSERT_TRUE (reader.open (folder.file (c.name), error)) << error;
            EXPECT_TRUE (reader.checkWholeData (error)) << error;
            EXPECT_EQ (reader.getNumChannels(), 2);
            EXPECT_EQ (reader.getLength(), 4800);

            juce::AudioBuffer<float> samples (2, 4800);
            ASSERT_TRUE (reader.read (samples, 4800, error)) << error;
            EXPECT_EQ (peakIndex (samples), 800);
        }
    }

    // Writes a 32-bit little-endian field of a WAV's chunk, at that offset from the chunk's ID.
    void patchChunk (const juce::File& wav, const char* chunkId, size_t offset, juce::uint32 value)
    {
        juce::MemoryBlock data;
        ASSERT_TRUE (wav.loadFileAsData (data));
        auto* bytes = static_cast<char*> (data.getData());

        for (size_t i = 12; i + offset + 4 <= data.getSize(); ++i)
            if (std::memcmp (bytes + i, chunkId, 4) == 0)
            {
                for (int b = 0; b < 4; ++b)
                    bytes[i + offset + (size_t) b] = (char) ((value >> (8 * b)) & 0xff);

                ASSERT_TRUE (wav.replaceWithData (data.getData(), data.getSize()));
                return;
            }

        FAIL() << "no " << chunkId << " chunk in " << wav.getFullPathName();
    }

    // A WAV whose data chunk claims the given number of frames, whatever it holds.
    void claimFrames (const juce::File& wav, juce::int64 frames, int bytesPerFrame)
    {
        patchChunk (wav, "data", 4, (juce::uint32) juce::jmin ((juce::int64) 0xfffffff0, frames * bytesPerFrame));
    }

    // A WAV whose format chunk gives the sample rate as the given figure.
    void claimRate (const juce::File& wav, juce::uint32 rate)
    {
        patchChunk (wav, "fmt ", 12, rate);
    }

    void cutEnd (const juce::File& file, juce::int64 bytes)
    {
        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data));
        ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize() - (size_t) bytes));
    }

    TEST (HostCommandLine, BadInputFailsWithAMessageAndLeavesTheOutputAlone)
    {
        const TemporaryFolder folder;
        const auto talk = folder.file ("talk.wav");
        writeWav (talk, QuorlinHost::makeSpeechLike (48000.0, 2, { -20.0f }, 0.5, 2));
        writeWav (folder.file ("surround.wav"), juce::AudioBuffer<float> (3, 4800));
        folder.file ("notes.wav").replaceWithText ("not audio at all");

        // Damaged files: a header claiming a billion frames, data cut in half,
        // data a few bytes short of what the header claims.
        for (const auto* name : { "billion.wav", "half.wav", "short.wav", "rate.wav" })
            writeWav (folder.file (name), QuorlinHost::makeSpeechLike (48000.0, 2, { -20.0f }, 0.5, 2));

        writeWav (folder.file ("billion.wav"), QuorlinHost::makeSpeechLike (48000.0, 2, { -20.0f }, 0.5, 2), 16);
        claimFrames (folder.file ("billion.wav"), 1000000000, 4);

        // Compressed ones, which the framework's reader pads with silence: cut, and with a byte changed.
        juce::FlacAudioFormat flac;
        juce::AiffAudioFormat aiff;

        for (const auto* name : { "cut.flac", "changed.flac" })
            writeAs (flac, folder.file (name), QuorlinHost::makeSpeechLike (48000.0, 2, { -20.0f }, 1.0, 2), 24, 48000.0);

        writeAs (aiff, folder.file ("short.aiff"), QuorlinHost::makeSpeechLike (48000.0, 1, { -20.0f }, 0.5, 2), 16, 48000.0);
        cutEnd (folder.file ("cut.flac"), folder.file ("cut.flac").getSize() / 2);
        cutEnd (folder.file ("short.aiff"), 3);

        {
            juce::MemoryBlock changed;
            folder.file ("changed.flac").loadFileAsData (changed);
            static_cast<char*> (changed.getData())[changed.getSize() / 2] ^= 0x55;
            folder.file ("changed.flac").replaceWithData (changed.getData(), changed.getSize());
        }
        cutEnd (folder.file ("half.wav"), folder.file ("half.wav").getSize() / 2);
        cutEnd (folder.file ("short.wav"), 10);
        claimRate (folder.file ("rate.wav"), 0x7fffffff);

        // The input reached through a linked folder, and under a second name.
        const auto linked = folder.file ("linked");
        ASSERT_TRUE (folder.get().createSymbolicLink (linked, true));
        ASSERT_EQ (link (talk.getFullPathName().toRawUTF8(), folder.file ("second-name.wav").getFullPathName().toRawUTF8()), 0);

        // Paths that are not files: a pipe, a link to one, a link to nowhere, a
        // folder holding pipes under the names a render would write and, when
        // the test may make one, a device (the same as the null device).
        const auto pipe = folder.file ("pipe");
        const auto pipePath = pipe.getFullPathName();
        const auto pipes = folder.file ("pipes");
        ASSERT_TRUE (pipes.createDirectory());

        for (const auto& path : { pipe, pipes.getChildFile ("talk.wav"), pipes.getChildFile ("talk.png") })
            ASSERT_EQ (mkfifo (path.getFullPathName().toRawUTF8(), 0644), 0);

        ASSERT_TRUE (pipe.createSymbolicLink (folder.file ("pipe-link.wav"), true));
        ASSERT_TRUE (folder.file ("nowhere.wav").createSymbolicLink (folder.file ("dangling.wav"), true));
        const auto device = folder.file ("device");
        const auto mayMakeDevices = geteuid() == 0;

        if (mayMakeDevices)
        {
            ASSERT_EQ (mknod (device.getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (1, 3)), 0);
        }

        const auto isPipe = [] (const juce::File& file) {
            struct stat info
            {
            };
            return lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode);
        };

        const auto out = folder.file ("existing.wav");
        const auto outPath = out.getFullPathName();
        const juce::String before = "an output that must survive";
        const auto screenshot = folder.file ("editor.png");
        const juce::String earlierShot = "an earlier screenshot";
        juce::MemoryBlock talkBytes;
        talk.loadFileAsData (talkBytes);

        struct Case
        {
            const char* what;
            juce::StringArray args;
            juce::String message;
            bool withTestBundle = true;
        };

        const auto in = talk.getFullPathName();
        const auto render = [&] (juce::StringArray more) {
            more.insert (0, in);
            more.insert (0, "render");
            more.addArray ({ "-o", outPath, "--force" });
            return more;
        };

        std::vector<Case> cases {
            { "existing output without --force", { "render", in, "-o", outPath }, "--force" },
            { "missing input", { "render", folder.file ("nothing.wav").getFullPathName(), "-o", outPath, "--force" }, "No such file or directory" },
            { "unsupported input", { "render", folder.file ("notes.wav").getFullPathName(), "-o", outPath, "--force" }, "not a WAV" },
            { "too many channels", { "render", folder.file ("surround.wav").getFullPathName(), "-o", outPath, "--force" }, "3 channels" },
            { "header claiming a billion frames", { "render", folder.file ("billion.wav").getFullPathName(), "-o", outPath, "--force" }, "claims 1000000000 frames" },
            { "absurd sample rate", { "render", folder.file ("rate.wav").getFullPathName(), "-o", outPath, "--force" }, "sample rate" },
            { "data cut in half", { "render", folder.file ("half.wav").getFullPathName(), "-o", outPath, "--force" }, "more than the file holds" },
            { "data a few bytes short", { "render", folder.file ("short.wav").getFullPathName(), "-o", outPath, "--force" }, "ends early" },
            { "AIFF data a few bytes short", { "render", folder.file ("short.aiff").getFullPathName(), "-o", outPath, "--force" }, "ends early" },
            { "FLAC cut in half", { "render", folder.file ("cut.flac").getFullPathName(), "-o", outPath, "--force" }, "damaged" },
            { "FLAC with a byte changed", { "render", folder.file ("changed.flac").getFullPathName(), "-o", outPath, "--force" }, "damaged" },
            { "unknown parameter", render ({ "--set", "loudness=3" }), "unknown parameter ID" },
            { "value above range", render ({ "--set", "sensitivity=11" }), "outside the range" },
            { "value below range", render ({ "--set", "outputVolume=-30" }), "outside the range" },
            { "value not a number", render ({ "--set", "lookahead=fast" }), "not a number" },
            { "value in hexadecimal", render ({ "--set", "lookahead=0x7" }), "not a number" },
            { "value in exponent notation", render ({ "--set", "sensitivity=1e1" }), "not a number" },
            { "value too small in exponent notation", render ({ "--set", "lookahead=7e-3" }), "not a number" },
            { "value not finite", render ({ "--set", "lookahead=inf" }), "not a number" },
            { "setting without value", render ({ "--set", "lookahead" }), "ID=VALUE" },
            { "missing preset", render ({ "--preset", "Nope" }), "no preset file" },
            { "preset that is no preset", render ({ "--preset", folder.file ("notes.wav").getFullPathName() }), "not a preset" },
            { "bad block size", render ({ "--block", "0" }), "--block" },
            { "block size past 32 bits", render ({ "--block", "4294967297" }), "--block" },
            { "block size in exponent notation", render ({ "--block", "5e2" }), "--block" },
            { "block size with a fraction", render ({ "--block", "512.5" }), "--block" },
            { "no files at once", render ({ "-j", "0" }), "-j" },
            { "files at once not a number", render ({ "-j", "all" }), "-j" },
            { "target without a number", { "render", in, "-o", outPath, "--force", "--target-lufs" }, "--target-lufs" },
            { "target not a number", render ({ "--target-lufs", "loud" }), "--target-lufs" },
            { "target above 0", render ({ "--target-lufs", "3" }), "--target-lufs" },
            { "target below -70", render ({ "--target-lufs", "-71" }), "--target-lufs" },
            { "ceiling above 0", render ({ "--target-lufs", "-16", "--max-true-peak", "0.5" }), "--max-true-peak" },
            { "output to standard output", { "render", in, "-o", "/dev/stdout" }, "/dev/stdout names a device or stream, not a file" },
            { "output to standard output, forced", { "render", in, "-o", "/dev/stdout", "--force" }, "/dev/stdout names a device or stream, not a file" },
            { "output to a process's stream", { "render", in, "-o", "/proc/self/fd/1", "--force" }, "names a device or stream, not a file" },
            { "output into the devices", { "render", in, "-o", "/proc/talk.wav", "--force" }, "names a device or stream, not a file" },
            { "plot to standard output", render ({ "--plot", "/dev/stdout" }), "names a device or stream, not a file" },
            { "plot named as a JPEG", render ({ "--plot", folder.file ("talk.jpg").getFullPathName() }), "must end in .png, not .jpg" },
            { "screenshot named as a JPEG", { "editor", "--screenshot", folder.file ("shot.jpg").getFullPathName() }, "must end in .png, not .jpg" },
            { "options after the end of options", { "render", "--", in, "-o", outPath }, "render needs input files and -o" },
            { "ceiling below -20", render ({ "--target-lufs", "-16", "--max-true-peak", "-20.5" }), "--max-true-peak" },
            { "ceiling that silences", render ({ "--target-lufs", "-16", "--max-true-peak", "-200" }), "--max-true-peak" },
            { "ceiling without target", render ({ "--max-true-peak", "-2" }), "--max-true-peak" },
            { "pre-gain above range", render ({ "--pre-gain", "25" }), "--pre-gain" },
            { "pre-gain below range", render ({ "--pre-gain", "-24.5" }), "--pre-gain" },
            { "pre-gain not a number", render ({ "--pre-gain", "loud" }), "--pre-gain" },
            { "plot in a missing folder", render ({ "--plot", folder.file ("missing/talk.png").getFullPathName() }), "--plot" },
            { "plots into a folder beneath a file", { "render", in, folder.file ("short.wav").getFullPathName(), "-o", folder.file ("out").getFullPathName(), "--plot", folder.file ("notes.wav/plots").getFullPathName() }, "--plot " + folder.file ("notes.wav/plots").getFullPathName() + ": Not a directory" },
            { "existing plot without --force", { "render", in, "-o", folder.file ("new.wav").getFullPathName(), "--plot", screenshot.getFullPathName() }, "--force" },
            { "plot onto its input", render ({ "--plot", in }), "--plot" },
            { "unknown option", render ({ "--loud" }), "unknown option" },
            { "no output given", { "render", in }, "-o" },
            { "output onto its input", { "render", in, "-o", in, "--force" }, "replace its input" },
            { "output onto its input through a linked folder", { "render", in, "-o", linked.getChildFile ("talk.wav").getFullPathName(), "--force" }, "replace its input" },
            { "output onto its input under a second name", { "render", in, "-o", folder.file ("second-name.wav").getFullPathName(), "--force" }, "replace its input" },
            { "output into a missing folder", { "render", in, "-o", folder.file ("missing/out.wav").getFullPathName() }, "cannot write" },
            { "info without a bundle", { "info", "--plugin", folder.file ("None.vst3").getFullPathName() }, "no plug-in bundle", false },
            { "render without a bundle", { "render", in, "-o", outPath, "--force" }, "no plug-in bundle", false },
            { "existing screenshot without --force", { "editor", "--screenshot", screenshot.getFullPathName() }, "--force" },
            { "editor for a bad time", { "editor", "--seconds", "1..5" }, "--seconds" },
            { "output onto a pipe", { "render", in, "-o", pipePath, "--force" }, "not a regular file" },
            { "output onto a link to nowhere", { "render", in, "-o", folder.file ("dangling.wav").getFullPathName(), "--force" }, "not a regular file" },
            { "output into a folder where a pipe has its name", { "render", in, "-o", pipes.getFullPathName(), "--force" }, "not a regular file" },
            { "plot onto a pipe", render ({ "--plot", pipePath }), "not a regular file" },
            { "plot into a folder where a pipe has its name", render ({ "--plot", pipes.getFullPathName() }), "not a regular file" },
            { "screenshot onto a pipe", { "editor", "--screenshot", pipePath, "--force" }, "not a regular file" },
            { "input that is a pipe", { "render", pipePath, "-o", outPath, "--force" }, "not a regular file" },
            { "input linked to a pipe", { "render", folder.file ("pipe-link.wav").getFullPathName(), "-o", outPath, "--force" }, "not a regular file" },
            { "input that is a folder", { "render", pipes.getFullPathName(), "-o", outPath, "--force" }, "is a folder, not an audio file: to render the files in it, give them, such as " + pipes.getFullPathName() + "/*.wav" },
            { "input linked to nowhere", { "render", folder.file ("dangling.wav").getFullPathName(), "-o", outPath, "--force" }, "No such file or directory" },
            { "preset that is a pipe", render ({ "--preset", pipePath }), "preset" },
            { "several inputs and one picture", { "render", in, folder.file ("short.wav").getFullPathName(), "-o", folder.file ("out").getFullPathName(), "--plot", folder.file ("talk.png").getFullPathName() }, "several inputs need a folder for their pictures" },
            { "several inputs and one output file", { "render", in, folder.file ("short.wav").getFullPathName(), "-o", outPath, "--force" }, "several inputs need a folder for their outputs" },
            { "setting with a space after the number", render ({ "--set", "inputGain=-5 " }), "not a number" },
            { "setting with a space before the number", render ({ "--set", "inputGain= -5" }), "not a number" },
            { "setting with a space before the ID", render ({ "--set", " inputGain=-5" }), "unknown parameter ID" },
            { "pre-gain with a space", render ({ "--pre-gain", " 3" }), "--pre-gain" },
            { "target with a space", render ({ "--target-lufs", "-16 " }), "--target-lufs" },
            { "ceiling with a space", render ({ "--target-lufs", "-16", "--max-true-peak", " -2" }), "--max-true-peak" },
            { "block size with a space", render ({ "--block", " 5" }), "--block" },
            { "files at once with a space", render ({ "-j", "2 " }), "-j" },
            { "editor time with a space", { "editor", "--seconds", " 2" }, "--seconds" },
        };

        // An empty value is no value, for every option that takes one.
        for (const auto* option : { "-o", "--plot", "--set", "--preset", "--pre-gain", "--target-lufs", "--max-true-peak",
                                    "--block", "-j", "--plugin" })
            cases.push_back ({ "empty value", render ({ option, "" }), "needs a value" });

        for (const auto* option : { "--screenshot", "--seconds", "--plugin" })
            cases.push_back ({ "empty value for the editor", { "editor", option, "" }, "needs a value" });

        cases.push_back ({ "empty value for info", { "info", "--plugin", "" }, "needs a value" });

        if (mayMakeDevices)
        {
            cases.push_back ({ "output onto a device", { "render", in, "-o", device.getFullPathName(), "--force" }, "not a regular file" });
            cases.push_back ({ "plot onto a device", render ({ "--plot", device.getFullPathName() }), "not a regular file" });
            cases.push_back ({ "screenshot onto a device", { "editor", "--screenshot", device.getFullPathName(), "--force" }, "not a regular file" });
            cases.push_back ({ "input that is a device", { "render", device.getFullPathName(), "-o", outPath, "--force" }, "not a regular file" });
        }

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            out.replaceWithText (before);
            screenshot.replaceWithText (earlierShot);
            const auto filesBefore = folder.get().findChildFiles (juce::File::findFilesAndDirectories, false).size();

            // Without the test bundle the home folder holds none, and the search
            // stays in it, so the default is missing too, whatever is installed.
            juce::StringArray withoutBundle { "env", "HOME=" + folder.get().getFullPathName(),
                                              "QUORLIN_VST3_PATH=" + folder.get().getFullPathName(), QUORLIN_HOST_EXE };
            withoutBundle.addArray (c.args);
            const auto result = c.withTestBundle ? runHost (c.args, folder.get()) : runProcess (withoutBundle);

            EXPECT_NE (result.exitCode, 0);
            EXPECT_TRUE (result.output.contains (c.message)) << result.output;
            EXPECT_EQ (messageLines (result.output).size(), 1) << "one message line and nothing on stdout: " << result.output;
            EXPECT_EQ (out.loadFileAsString(), before);
            EXPECT_EQ (screenshot.loadFileAsString(), earlierShot);
            juce::MemoryBlock input;
            talk.loadFileAsData (input);
            EXPECT_TRUE (input == talkBytes) << "the input is untouched";
            EXPECT_EQ (folder.get().findChildFiles (juce::File::findFilesAndDirectories, false).size(), filesBefore)
                << "no file or folder made";
            EXPECT_TRUE (isPipe (pipe) && isPipe (pipes.getChildFile ("talk.wav")) && isPipe (pipes.getChildFile ("talk.png")))
                << "the pipes are still pipes";

            if (mayMakeDevices)
            {
                struct stat info
                {
                };
                EXPECT_TRUE (lstat (device.getFullPathName().toRawUTF8(), &info) == 0 && S_ISCHR (info.st_mode)) << "the device is still one";
            }
        }
    }

    TEST (HostCommandLine, DoubleDashEndsTheOptionsSoAFileMayStartWithADash)
    {
        const TemporaryFolder folder;
        juce::String error;
        const auto input = folder.file ("-dash.wav");
        ASSERT_TRUE (QuorlinHost::writeWavFile (input, { QuorlinHost::makeSpeechLike (48000.0, 2, { -20.0f }, 0.3, 1), 48000.0, 24 }, error));

        struct Case
        {
            juce::StringArray args;
            bool renders;
        };

        const auto out = folder.file ("out.wav").getFullPathName();
        const Case cases[] {
            { { "render", "-o", out, "--", input.getFullPathName() }, true },
            { { "render", "-o", out, "--force", "--", "-dash.wav" }, true },
            { { "render", "-o", out, "--force", "-dash.wav" }, false },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.args.joinIntoString (" "));
            // Run in the folder, so that the bare name is the file there.
            juce::StringArray command { "sh", "-c", "cd \"$0\" && exec \"$@\"", folder.get().getFullPathName(), "env",
                                        "HOME=" + folder.get().getFullPathName(), QUORLIN_HOST_EXE, c.args[0], "--plugin", testBundle().getFullPathName() };
            command.addArray (c.args, 1);
            const auto result = runProcess (command);

            EXPECT_EQ (result.exitCode == 0, c.renders) << result.output;

            if (! c.renders)
            {
                EXPECT_TRUE (result.output.contains ("unknown option -dash.wav")) << result.output;
            }
        }

        EXPECT_TRUE (folder.file ("out.wav").existsAsFile());
    }

    TEST (HostCommandLine, StandardOutputLeadingToAFileIsNoOutputPath)
    {
        // /dev/stdout leads to a regular file when the shell sends the output
        // there, but is still no place to put a file.
        const TemporaryFolder folder;
        juce::String error;
        const auto input = folder.file ("talk.wav"), printed = folder.file ("printed.txt");
        ASSERT_TRUE (QuorlinHost::writeWavFile (input, { QuorlinHost::makeSpeechLike (48000.0, 2, { -20.0f }, 0.3, 1), 48000.0, 24 }, error));

        for (const auto* force : { "", " --force" })
        {
            SCOPED_TRACE (force);
            const auto result = runProcess ({ "sh", "-c", "exec \"$@\" " + juce::String (force) + " > \"$0\"", printed.getFullPathName(),
                                              "env", "HOME=" + folder.get().getFullPathName(), QUORLIN_HOST_EXE, "render", "--plugin", testBundle().getFullPathName(), input.getFullPathName(), "-o", "/dev/stdout" });
            EXPECT_EQ (result.exitCode, 1);
            EXPECT_EQ (messageLines (result.output).joinIntoString ("\n"),
                       "quorlin-host: /dev/stdout names a device or stream, not a file: the host writes its files whole beside their place "
                       "and moves them there, so it must be the path of a regular file");
            EXPECT_EQ (printed.getSize(), 0);
        }
    }

    TEST (HostCommandLine, ABadInputAmongSeveralStopsTheRenderBeforeAnyOutputIsWritten)
    {
        const TemporaryFolder folder;
        writeWav (folder.file ("talk.wav"), QuorlinHost::makeSpeechLike (48000.0, 2, { -20.0f }, 0.5, 2));
        writeWav (folder.file ("surround.wav"), juce::AudioBuffer<float> (3, 4800));
        folder.file ("notes.wav").replaceWithText ("not audio at all");

        struct Case
        {
            const char* second;
            const char* message;
        };
        const Case cases[] { { "surround.wav", "3 channels" }, { "notes.wav", "not a WAV" }, { "nothing.wav", "No such file or directory" } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.second);
            const auto out = folder.file ("out");
            const auto result = runHost ({ "render", folder.file ("talk.wav").getFullPathName(),
                                           folder.file (c.second).getFullPathName(), "-o", out.getFullPathName() },
                                         folder.get());
            EXPECT_NE (result.exitCode, 0);
            EXPECT_TRUE (result.output.contains (c.message)) << result.output;
            EXPECT_FALSE (out.exists()) << "nothing written for the first input";
        }
    }

}
