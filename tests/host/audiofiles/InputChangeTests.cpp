#include "HostTestSupport.h"

#include "audiofiles/AudioFiles.h"
#include "signals/SpeechLikeSignal.h"

#include <gtest/gtest.h>

#include <unistd.h>

// An input is read as the file that was opened: another file renamed over
// its path while it is read is never read, and the file changed in place
// (cut short, written over) fails the read that follows, for every format
// the host reads. Each step is taken between two reads of the real reader, so
// nothing depends on timing.
namespace
{
    ProcessResult ffmpeg (const juce::StringArray& args)
    {
        juce::StringArray command { "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y" };
        command.addArray (args);
        return runProcess (command);
    }

    constexpr int blockFrames = 4096;

    /** The whole file through one opened reader; after rewinding, the second pass. */
    bool readOn (QuorlinHost::AudioFileReader& reader, juce::AudioBuffer<float>& into, juce::int64 from, juce::String& error)
    {
        juce::AudioBuffer<float> block (reader.getNumChannels(), blockFrames);

        for (auto pos = from; pos < reader.getLength(); pos += blockFrames)
        {
            const auto n = (int) juce::jmin ((juce::int64) blockFrames, reader.getLength() - pos);

            if (! reader.read (block, n, error))
                return false;

            for (int ch = 0; ch < reader.getNumChannels(); ++ch)
                into.copyFrom (ch, (int) pos, block, ch, 0, n);
        }

        return true;
    }

    /** A reader opened and checked, with its first block read. */
    void openAndStart (QuorlinHost::AudioFileReader& reader, const juce::File& file, juce::AudioBuffer<float>& into)
    {
        juce::String error;
        ASSERT_TRUE (reader.open (file, error) && reader.checkWholeData (error)) << error;
        into.setSize (reader.getNumChannels(), (int) reader.getLength());
        juce::AudioBuffer<float> block (reader.getNumChannels(), blockFrames);
        ASSERT_TRUE (reader.read (block, blockFrames, error)) << error;

        for (int ch = 0; ch < reader.getNumChannels(); ++ch)
            into.copyFrom (ch, 0, block, ch, 0, blockFrames);
    }

    TEST (InputChange, AFileRenamedOverTheInputIsNotReadAndOneChangedInPlaceFailsTheRead)
    {
        const TemporaryFolder folder;
        juce::String error;
        const auto talk = QuorlinHost::makeSpeechLike (48000.0, 2, { -20.0f, -14.0f }, 1.5, 4);
        const auto other = QuorlinHost::makeSpeechLike (48000.0, 2, { -30.0f }, 0.5, 9);
        ASSERT_TRUE (QuorlinHost::writeWavFile (folder.file ("talk.wav"), { talk, 48000.0, 16 }, error)) << error;
        ASSERT_TRUE (QuorlinHost::writeWavFile (folder.file ("other.wav"), { other, 48000.0, 16 }, error)) << error;

        for (const auto* format : { "wav", "aiff", "flac", "mp3", "m4a", "opus", "ogg" })
        {
            SCOPED_TRACE (format);
            const auto kept = folder.file (juce::String ("kept.") + format), input = folder.file (juce::String ("input.") + format);
            const auto replacement = folder.file (juce::String ("replacement.") + format);
            ASSERT_EQ (ffmpeg ({ "-i", folder.file ("talk.wav").getFullPathName(), kept.getFullPathName() }).exitCode, 0);
            ASSERT_EQ (ffmpeg ({ "-i", folder.file ("other.wav").getFullPathName(), replacement.getFullPathName() }).exitCode, 0);

            QuorlinHost::AudioFile whole;
            ASSERT_TRUE (QuorlinHost::readAudioFile (kept, whole, error)) << error;

            // Renamed over: the opened file is read to its end, in both passes.
            {
                ASSERT_TRUE (kept.copyFileTo (input));
                QuorlinHost::AudioFileReader reader;
                juce::AudioBuffer<float> read;
                openAndStart (reader, input, read);
                ASSERT_TRUE (replacement.copyFileTo (folder.file ("next")));
                ASSERT_TRUE (folder.file ("next").moveFileTo (input));

                EXPECT_TRUE (readOn (reader, read, blockFrames, error)) << error;
                EXPECT_TRUE (identical (read, whole.samples)) << "the first pass is the opened file's";

                reader.rewind();
                read.clear();
                EXPECT_TRUE (readOn (reader, read, 0, error)) << error;
                EXPECT_TRUE (identical (read, whole.samples)) << "so is the second";
            }

            // Cut short in place, and written over in place at the same size.
            for (const auto cut : { true, false })
            {
                SCOPED_TRACE (cut ? "cut short" : "written over");
                ASSERT_TRUE (input.deleteFile() && kept.copyFileTo (input));
                QuorlinHost::AudioFileReader reader;
                juce::AudioBuffer<float> read;
                openAndStart (reader, input, read);

                if (cut)
                {
                    ASSERT_EQ (::truncate (input.getFullPathName().toRawUTF8(), (off_t) (input.getSize() / 2)), 0);
                }
                else
                {
                    juce::FileOutputStream out (input);
                    ASSERT_TRUE (out.openedOk() && out.setPosition (input.getSize() / 2));
                    out.writeRepeatedByte (0x5a, 64);
                }

                juce::String failure;
                EXPECT_FALSE (readOn (reader, read, blockFrames, failure));
                EXPECT_EQ (failure, "cannot read " + input.getFullPathName() + ": "
                                        + (cut ? "it was cut short while it was read (" + juce::String (kept.getSize() / 2) + " of "
                                                     + juce::String (kept.getSize()) + " bytes left)"
                                               : juce::String ("it was changed while it was read")));
            }

            input.deleteFile();
        }
    }
}
