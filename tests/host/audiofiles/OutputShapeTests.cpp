#include "HostTestSupport.h"

#include "audiofiles/AudioFiles.h"
#include "signals/SpeechLikeSignal.h"

#include <gtest/gtest.h>

// --bits for the lossless outputs and --vbr for MP3 on real renders, read
// back through the host's own reader, and the combinations refused before
// anything is written.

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
