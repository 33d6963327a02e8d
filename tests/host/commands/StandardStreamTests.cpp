#include "HostTestSupport.h"
#include "TestBundle.h"

#include "signals/SpeechLikeSignal.h"

#include <gtest/gtest.h>

// "-" as render's input and output, through real pipes of a shell: the
// audio alone on standard output, decoded by the ffmpeg program and the
// host's reader; the reports on standard error; nothing sent by a render
// that is refused or fails; a reader that leaves ending it with nothing left
// behind.

namespace
{
    struct Piped
    {
        int exitCode = -1;
        juce::String errors;
    };

    /** quorlin-host render with the shell's redirections after it ("< in.wav > out.wav"), its
        temporary files in the folder's tmp, its standard error kept. */
    Piped renderPiped (const TemporaryFolder& folder, const juce::String& arguments, const juce::String& redirections)
    {
        folder.file ("tmp").createDirectory();
        const auto errors = folder.file ("errors.txt");
        const auto script = "cd " + folder.get().getFullPathName().quoted ('\'') + " || exit 1; TMPDIR=\"$PWD/tmp\" HOME=\"$PWD\" "
                            + juce::String (QUORLIN_HOST_EXE).quoted ('\'') + " render --plugin " + testBundle().getFullPathName().quoted ('\'')
                            + " " + arguments + " " + redirections + " 2> errors.txt";
        const auto run = runProcess ({ "bash", "-c", script });
        return { run.exitCode, errors.loadFileAsString() + run.output };
    }

    void writeTalk (const juce::File& file, int bits)
    {
        juce::String error;
        const auto samples = QuorlinHost::makeSpeechLike (48000.0, 2, { -20.0f, -32.0f, -16.0f }, 1.5, 3);
        ASSERT_TRUE (QuorlinHost::writeWavFile (file, { samples, 48000.0, bits }, error)) << error;
    }

    double ffmpegIntegratedLufs (const juce::File& file)
    {
        const auto run = runProcess ({ "ffmpeg", "-hide_banner", "-nostats", "-i", file.getFullPathName(), "-af", "ebur128", "-f", "null", "-" });
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return run.output.fromLastOccurrenceOf ("Summary:", false, false).fromFirstOccurrenceOf ("I:", false, false).trim().getDoubleValue();
    }

    juce::String probedFormat (const juce::File& file)
    {
        return runProcess ({ "ffprobe", "-v", "error", "-show_entries", "format=format_name", "-of", "default=nw=1:nk=1", file.getFullPathName() },
                           Capture::stdoutOnly)
            .output.trim();
    }

    bool isEmptyFolder (const juce::File& folder)
    {
        return folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no).isEmpty();
    }
}

TEST (StandardStreams, WavOrFlacInAndWavFlacOrMp3OutThroughPipesWithATarget)
{
    // The target takes two passes, so standard input is held in a file;
    // the output is sent once whole.
    const TemporaryFolder folder;
    writeTalk (folder.file ("talk.wav"), 16);
    ASSERT_EQ (runProcess ({ "ffmpeg", "-v", "error", "-i", folder.file ("talk.wav").getFullPathName(), folder.file ("talk.flac").getFullPathName() }).exitCode, 0);
    const auto inputLength = readWav (folder.file ("talk.wav")).samples.getNumSamples();

    const struct
    {
        const char* input;
        const char* format;
        const char* probed;
    } cases[] { { "talk.wav", "wav", "wav" }, { "talk.flac", "flac", "flac" }, { "talk.wav", "mp3", "mp3" }, { "talk.flac", "wav", "wav" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input + juce::String (" -> ") + c.format);
        const auto piped = folder.file (juce::String ("piped.") + c.format);
        piped.deleteFile();
        const auto run = renderPiped (folder, "- -o - --format " + juce::String (c.format) + " --target-lufs -16",
                                      "< " + juce::String (c.input) + " | cat > " + piped.getFileName());
        ASSERT_EQ (run.exitCode, 0) << run.errors;
        EXPECT_TRUE (run.errors.contains ("stdin -> /dev/stdout")) << run.errors;
        EXPECT_TRUE (run.errors.contains ("target: -16.0 LUFS reached")) << run.errors;
        EXPECT_EQ (probedFormat (piped), c.probed);
        EXPECT_NEAR (ffmpegIntegratedLufs (piped), -16.0, 0.3);

        if (juce::String (c.format) != "mp3")
        {
            EXPECT_EQ (readWav (piped).samples.getNumSamples(), inputLength);
        }

        EXPECT_TRUE (isEmptyFolder (folder.file ("tmp")));
    }

    // A file from standard input, and standard output from a file, with the shape options.
    const auto run = renderPiped (folder, "- -o fromPipe.wav --mono --sample-rate 44100", "< talk.flac");
    ASSERT_EQ (run.exitCode, 0) << run.errors;
    EXPECT_EQ (readWav (folder.file ("fromPipe.wav")).samples.getNumChannels(), 1);
    EXPECT_EQ (readWav (folder.file ("fromPipe.wav")).sampleRate, 44100.0);
    const auto toPipe = renderPiped (folder, "talk.wav -o - --format flac", "> toPipe.flac");
    ASSERT_EQ (toPipe.exitCode, 0) << toPipe.errors;
    EXPECT_EQ (readWav (folder.file ("toPipe.flac")).samples.getNumSamples(), inputLength);
}

TEST (StandardStreams, ARefusedOrFailedRenderSendsNothing)
{
    const TemporaryFolder folder;
    writeTalk (folder.file ("talk.wav"), 24);
    folder.file ("notes.txt").replaceWithText ("not audio at all\n");

    // A WAV header that claims more audio than follows: found only once standard input is held.
    auto cut = bytesOf (folder.file ("talk.wav"));
    cut.setSize (cut.getSize() / 2);
    folder.file ("cut.wav").replaceWithData (cut.getData(), cut.getSize());

    const struct
    {
        const char* arguments;
        const char* redirections;
        const char* why;
    } cases[] {
        { "- -o -", "< notes.txt", "neither a WAV nor a FLAC file" },
        { "- -o -", "< /dev/null", "holds nothing" },
        { "- -o - --format opus", "< talk.wav", "-o - writes --format wav, flac or mp3" },
        { "- -o - --bits 12", "< talk.wav", "WAV is written at 8, 16 or 24 bits" },
        { "- talk.wav -o -", "< talk.wav", "-o - (standard output) takes one input" },
        { "- - -o out.wav", "< talk.wav", "standard input (-) can be given once" },
        { "- -o folder/", "< talk.wav", "standard input (-) is rendered alone" },
        { "- -o -", "< cut.wav", "more than the file holds" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments + juce::String (" ") + c.redirections);
        folder.file ("sent").deleteFile();
        const auto run = renderPiped (folder, c.arguments, juce::String (c.redirections) + " > sent");
        EXPECT_NE (run.exitCode, 0);
        EXPECT_TRUE (run.errors.contains (c.why)) << run.errors;
        EXPECT_EQ (folder.file ("sent").getSize(), 0);
        EXPECT_TRUE (isEmptyFolder (folder.file ("tmp")));
    }
}

TEST (StandardStreams, AReaderThatLeavesEndsTheRenderCleanly)
{
    // head takes 100 bytes and goes: the next write meets a closed pipe,
    // which ends the render with a message and status 1, nothing left behind.
    const TemporaryFolder folder;
    writeTalk (folder.file ("talk.wav"), 24);
    const auto run = renderPiped (folder, "- -o - --target-lufs -16", "< talk.wav | head -c 100 > head.bin; exit ${PIPESTATUS[0]}");
    EXPECT_EQ (run.exitCode, 1) << run.errors;
    EXPECT_TRUE (run.errors.contains ("cannot write the output to standard output: Broken pipe")) << run.errors;
    EXPECT_EQ (folder.file ("head.bin").getSize(), 100);
    EXPECT_TRUE (isEmptyFolder (folder.file ("tmp")));
}

TEST (StandardStreams, ASignalMidwayLeavesNoTemporaryFileAndSendsNothing)
{
    // SIGTERM once the shaped staging file is being written, standard input
    // already held: every temporary file goes, and nothing was sent. (The
    // closing ":" takes the "2> errors.txt" that renderPiped appends; the
    // program's messages come in the shell's own output.)
    const TemporaryFolder folder;
    juce::String error;
    const auto samples = QuorlinHost::makeSpeechLike (48000.0, 2, { -20.0f, -30.0f }, 60.0, 4);
    ASSERT_TRUE (QuorlinHost::writeWavFile (folder.file ("long.wav"), { samples, 48000.0, 24 }, error)) << error;
    const auto run = renderPiped (folder, "- -o - --mono --sample-rate 44100 --level-voices --target-lufs -16",
                                  "< long.wav > sent & pid=$!; for i in $(seq 200); do ls -A tmp | grep -q shaped && break; sleep 0.05; done; "
                                  "kill -TERM $pid; wait $pid; echo status $? >&2; exit 0; :");
    EXPECT_TRUE (run.errors.contains ("status 143")) << run.errors;
    EXPECT_EQ (folder.file ("sent").getSize(), 0);
    EXPECT_TRUE (isEmptyFolder (folder.file ("tmp")));
}
