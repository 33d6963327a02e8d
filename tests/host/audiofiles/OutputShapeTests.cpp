#include "HostTestSupport.h"

#include "audiofiles/AudioFiles.h"
#include "signals/SpeechLikeSignal.h"

#include <gtest/gtest.h>

#include <cmath>

// --bits for the lossless outputs, --vbr for MP3, and --mono and
// --sample-rate for every format on real renders, read back through the
// host's own reader and FFmpeg's programs, and the combinations refused
// before anything is written.

namespace
{
    void writeTalk (const juce::File& file)
    {
        juce::String error;
        const auto samples = QuorlinHost::makeSpeechLike (48000.0, 2, { -20.0f, -30.0f, -18.0f }, 2.0, 5);
        ASSERT_TRUE (QuorlinHost::writeWavFile (file, { samples, 48000.0, 24 }, error)) << error;
    }

    struct Opened
    {
        int bits = 0;
        juce::int64 length = 0;
    };

    Opened open (const juce::File& file)
    {
        QuorlinHost::AudioFileReader reader;
        juce::String error;
        EXPECT_TRUE (reader.open (file, error)) << error;
        return { reader.getBitsPerSample(), reader.getLength() };
    }

    /** What the ffprobe program finds in the file's audio stream: "sample_rate|channels". */
    juce::String probedShape (const juce::File& file)
    {
        const auto probe = runProcess ({ "ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=channels,sample_rate",
                                         "-of", "compact=p=0:nk=1", file.getFullPathName() },
                                       Capture::stdoutOnly);
        EXPECT_EQ (probe.exitCode, 0) << probe.output;
        return probe.output.trim();
    }

    struct Measured
    {
        double integratedLufs = 0.0, truePeakDbtp = 0.0;
    };

    /** The integrated loudness and the true peak, as the ffmpeg program's ebur128 filter measures the file. */
    Measured ffmpegLoudness (const juce::File& file)
    {
        const auto run = runProcess ({ "ffmpeg", "-hide_banner", "-nostats", "-i", file.getFullPathName(), "-af", "ebur128=peak=true", "-f", "null", "-" });
        EXPECT_EQ (run.exitCode, 0) << run.output;
        const auto summary = run.output.fromLastOccurrenceOf ("Summary:", false, false);
        return { summary.fromFirstOccurrenceOf ("I:", false, false).trim().getDoubleValue(),
                 summary.fromFirstOccurrenceOf ("Peak:", false, false).trim().getDoubleValue() };
    }

    /** A talk with peaks near full scale, at 44.1 kHz, whose two channels differ. */
    void writeLoudTalk (const juce::File& file)
    {
        juce::String error;
        auto samples = QuorlinHost::makeSpeechLike (44100.0, 2, { -3.0f, -12.0f, -1.0f, -20.0f }, 1.5, 7);
        samples.applyGain (1, 0, samples.getNumSamples(), 0.5f);
        ASSERT_TRUE (QuorlinHost::writeWavFile (file, { samples, 44100.0, 24 }, error)) << error;
    }

    /** The level (dB) of one frequency in the channel, by a Goertzel filter over the whole of it. */
    double levelAt (const juce::AudioBuffer<float>& audio, double sampleRate, double frequency)
    {
        const auto coefficient = 2.0 * std::cos (juce::MathConstants<double>::twoPi * frequency / sampleRate);
        double previous = 0.0, beforePrevious = 0.0;
        const auto n = audio.getNumSamples();

        for (int i = 0; i < n; ++i)
        {
            const auto next = audio.getSample (0, i) + coefficient * previous - beforePrevious;
            beforePrevious = previous;
            previous = next;
        }

        const auto power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
        return 10.0 * std::log10 (juce::jmax (power, 1.0e-30) / ((double) n * n / 4.0));
    }
}

TEST (OutputShape, BitsSetTheDepthOfEachLosslessOutputAndVbrAnMp3sQuality)
{
    const TemporaryFolder folder;
    writeTalk (folder.file ("talk.wav"));
    const auto inputLength = open (folder.file ("talk.wav")).length;

    const struct
    {
        const char* output;
        const char* bits;
    } cases[] { { "talk-8.wav", "8" }, { "talk-16.wav", "16" }, { "talk-16.flac", "16" }, { "talk-24.flac", "24" }, { "talk-8.aiff", "8" }, { "talk-16.aiff", "16" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.output);
        const auto run = runHost ({ "render", folder.file ("talk.wav").getFullPathName(), "-o", folder.file (c.output).getFullPathName(), "--bits", c.bits },
                                  folder.get());
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto written = open (folder.file (c.output));
        EXPECT_EQ (written.bits, juce::String (c.bits).getIntValue());
        EXPECT_EQ (written.length, inputLength);
    }

    // LAME's quality 0 is the largest file and 9 the smallest; FFmpeg's
    // ffmpeg program decodes both to the input's length, their delay and
    // padding in the LAME header.
    juce::int64 sizes[2] {};

    for (const auto quality : { 0, 9 })
    {
        SCOPED_TRACE (quality);
        const auto output = folder.file ("talk-v" + juce::String (quality) + ".mp3");
        const auto run = runHost ({ "render", folder.file ("talk.wav").getFullPathName(), "-o", output.getFullPathName(), "--vbr", juce::String (quality) },
                                  folder.get());
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto decoded = folder.file ("decoded.wav");
        decoded.deleteFile();
        const auto decoding = runProcess ({ "ffmpeg", "-v", "error", "-i", output.getFullPathName(), "-c:a", "pcm_s16le", decoded.getFullPathName() });
        ASSERT_EQ (decoding.exitCode, 0) << decoding.output;
        EXPECT_EQ (open (decoded).length, inputLength);
        sizes[quality == 0 ? 0 : 1] = output.getSize();
    }

    EXPECT_GT (sizes[0], sizes[1] * 2) << "quality 0: " << sizes[0] << " bytes, quality 9: " << sizes[1];
}

TEST (OutputShape, RefusesADepthOrAVbrTheOutputCannotHold)
{
    const TemporaryFolder folder;
    writeTalk (folder.file ("talk.wav"));

    const struct
    {
        const char* output;
        juce::StringArray options;
        const char* why;
    } cases[] {
        { "out.flac", { "--bits", "8" }, "FLAC is written at 16 or 24 bits" },
        { "out.wav", { "--bits", "32" }, "32-bit float: --float" },
        { "out.wav", { "--bits", "16", "--float" }, "--float sets 32 bits" },
        { "out.mp3", { "--bits", "16" }, "a lossy output has no sample depth" },
        { "out.wav", { "--bits", "12" }, "WAV is written at 8, 16 or 24 bits" },
        { "out.wav", { "--bits", "sixteen" }, "--bits must be a whole number" },
        { "out.m4a", { "--vbr", "2" }, "--vbr is for MP3 outputs" },
        { "out.mp3", { "--vbr", "2", "--bitrate", "128" }, "instead of --bitrate" },
        { "out.mp3", { "--vbr", "10" }, "--vbr must be a whole number from 0 to 9" },
        { "out.opus", { "--sample-rate", "44100" }, "Opus is written at 48000 Hz" },
        { "out.mp3", { "--sample-rate", "96000" }, "MP3 is written at 8000, 11025" },
        { "out.wav", { "--sample-rate", "4000" }, "--sample-rate must be a whole number from 8000 to 384000" },
        { "out.wav", { "--sample-rate", "48k" }, "--sample-rate must be a whole number" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.output + juce::String (" ") + c.options.joinIntoString (" "));
        juce::StringArray args { "render", folder.file ("talk.wav").getFullPathName(), "-o", folder.file (c.output).getFullPathName() };
        args.addArray (c.options);
        const auto run = runHost (args, folder.get());
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (run.output.contains (c.why)) << run.output;
        EXPECT_FALSE (folder.file (c.output).exists());
    }
}

TEST (OutputShape, MonoAndSampleRateShapeEveryFormatAndTheTargetHoldsInTheFileAsWritten)
{
    // The shape comes before the plug-in and the target: the loudness and
    // the true-peak ceiling are met by the down-mixed, resampled audio, as
    // FFmpeg measures the file (a lossy one as decoded).
    const TemporaryFolder folder;
    const auto input = folder.file ("talk.wav");
    writeLoudTalk (input);
    const auto inputLength = open (input).length;

    const struct
    {
        const char* output;
        const char* rate;
        bool mono;
        double toleranceLu, peakMarginDb;
    } cases[] {
        { "out.wav", "48000", true, 0.2, 0.1 },
        { "out.flac", "22050", true, 0.2, 0.1 },
        { "out.aiff", "96000", false, 0.2, 0.1 },
        { "out.mp3", "24000", true, 0.5, 0.3 },
        { "out.m4a", "48000", true, 0.5, 0.3 },
        { "out.opus", "48000", true, 0.5, 0.3 },
        { "stereo.wav", "32000", false, 0.2, 0.1 },
        { "mono.wav", "44100", true, 0.2, 0.1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.output);
        const auto output = folder.file (c.output);
        juce::StringArray args { "render", input.getFullPathName(), "-o", output.getFullPathName(), "--sample-rate", c.rate,
                                 "--target-lufs", "-16", "--max-true-peak", "-1" };

        if (c.mono)
            args.add ("--mono");

        const auto run = runHost (args, folder.get());
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (probedShape (output), juce::String (c.rate) + "|" + (c.mono ? "1" : "2"));

        const auto measured = ffmpegLoudness (output);
        EXPECT_NEAR (measured.integratedLufs, -16.0, c.toleranceLu) << run.output;
        EXPECT_LE (measured.truePeakDbtp, -1.0 + c.peakMarginDb) << run.output;

        // A lossless output holds the input's duration to the frame at its own rate.
        if (! juce::String (c.output).endsWith ("wav") && ! juce::String (c.output).endsWith ("flac") && ! juce::String (c.output).endsWith ("aiff"))
            continue;

        const auto written = open (output);
        EXPECT_EQ (written.length, (juce::int64) std::llround ((double) inputLength * juce::String (c.rate).getDoubleValue() / 44100.0));
        EXPECT_EQ (written.bits, 24);
    }

    // Beside the outputs, nothing is left of the staging files.
    for (const auto& file : folder.get().findChildFiles (juce::File::findFiles, false))
        EXPECT_FALSE (file.getFileName().startsWithChar ('.')) << file.getFullPathName();
}

TEST (OutputShape, ResamplingIsBandLimited)
{
    // 1 kHz, which 16 kHz holds, and 13.7 kHz, which it cannot: a resampler
    // that is not band-limited folds 13.7 kHz onto 2.3 kHz.
    const TemporaryFolder folder;
    constexpr double inputRate = 48000.0, outputRate = 16000.0;
    juce::AudioBuffer<float> tones (1, (int) inputRate * 3);

    for (int i = 0; i < tones.getNumSamples(); ++i)
    {
        const auto t = i / inputRate;
        tones.setSample (0, i, (float) (0.25 * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * t) + 0.25 * std::sin (juce::MathConstants<double>::twoPi * 13700.0 * t)));
    }

    juce::String error;
    ASSERT_TRUE (QuorlinHost::writeWavFile (folder.file ("tones.wav"), { tones, inputRate, 24 }, error)) << error;
    const auto run = runHost ({ "render", folder.file ("tones.wav").getFullPathName(), "-o", folder.file ("low.wav").getFullPathName(), "--sample-rate", "16000" },
                              folder.get());
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto low = readWav (folder.file ("low.wav"));
    ASSERT_EQ (low.sampleRate, outputRate);
    ASSERT_EQ (low.samples.getNumSamples(), (int) outputRate * 3);
    const auto kept = levelAt (low.samples, outputRate, 1000.0);
    const auto folded = levelAt (low.samples, outputRate, 2300.0);
    EXPECT_GT (kept, -20.0);
    EXPECT_LT (folded, kept - 70.0) << "1 kHz at " << kept << " dB, 2.3 kHz at " << folded << " dB";
}

TEST (OutputShape, SkipExistingKeepsAWholeOutputOfTheShapeAsked)
{
    // A mono output at another rate is whole for the render that asks for
    // that shape, and not for one that asks for the input's channels.
    const TemporaryFolder folder;
    writeTalk (folder.file ("talk.wav"));
    const juce::StringArray render { "render", folder.file ("talk.wav").getFullPathName(), "-o", folder.file ("out.wav").getFullPathName(),
                                     "--sample-rate", "22050" };
    auto mono = render;
    mono.addArray ({ "--mono" });
    ASSERT_EQ (runHost (mono, folder.get()).exitCode, 0);

    auto again = mono;
    again.add ("--skip-existing");
    const auto kept = runHost (again, folder.get());
    EXPECT_EQ (kept.exitCode, 0);
    EXPECT_TRUE (kept.output.contains ("skipped: the output exists")) << kept.output;

    auto stereo = render;
    stereo.add ("--skip-existing");
    const auto renderedAgain = runHost (stereo, folder.get());
    EXPECT_EQ (renderedAgain.exitCode, 0);
    EXPECT_TRUE (renderedAgain.output.contains ("it has 1 channels, the render writes 2")) << renderedAgain.output;
    EXPECT_EQ (readWav (folder.file ("out.wav")).samples.getNumChannels(), 2);
}
