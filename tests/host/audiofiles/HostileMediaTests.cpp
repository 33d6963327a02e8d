#include "HostTestSupport.h"

#include "audiofiles/AudioFiles.h"
#include "audiofiles/MediaLimits.h"
#include <gtest/gtest.h>

#include <cstring>

// Files that declare more than any recording needs, made here byte by byte or
// with the ffmpeg program: rates outside the range, covers and tags past their
// limits, headers that inflate, chained Ogg streams. Each is refused with one
// line that says why, or rendered with what passes the limits left out and
// noted; none leaves an output or a part file behind when refused.
namespace
{
    ProcessResult ffmpeg (const juce::StringArray& args)
    {
        juce::StringArray command { "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y" };
        command.addArray (args);
        return runProcess (command);
    }

    void writeWav (const juce::File& file, double rate, int channels, double seconds)
    {
        juce::AudioBuffer<float> samples (channels, juce::jmax (1, (int) (rate * seconds)));

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples.getNumSamples(); ++i)
                samples.setSample (ch, i, 0.25f * (float) std::sin (0.3 * i + ch));

        juce::String error;
        ASSERT_TRUE (QuorlinHost::writeWavFile (file, { samples, rate, 16 }, error)) << error;
    }

    void bigEndian (juce::MemoryOutputStream& out, uint32_t value)
    {
        for (const auto shift : { 24, 16, 8, 0 })
            out.writeByte ((char) ((value >> shift) & 0xff));
    }

    /** An ID3v2.3 frame: its four-letter name, its size and no flags, then its payload. */
    void id3Frame (juce::MemoryOutputStream& tag, const char* id, const juce::MemoryBlock& payload)
    {
        tag.write (id, 4);
        bigEndian (tag, (uint32_t) payload.getSize());
        tag.writeShort (0);
        tag << payload;
    }

    juce::MemoryBlock textPayload (const juce::String& text, bool comment = false)
    {
        juce::MemoryOutputStream payload;
        payload.writeByte (3); // UTF-8

        if (comment)
            payload.write ("eng\0", 4); // the language, then an empty description

        payload << text;
        return payload.getMemoryBlock();
    }

    juce::MemoryBlock picturePayload (const char* mimeType, const juce::MemoryBlock& picture)
    {
        juce::MemoryOutputStream payload;
        payload.writeByte (0);
        payload.write (mimeType, std::strlen (mimeType) + 1);
        payload.writeByte (3); // front cover
        payload.writeByte (0); // no description
        payload << picture;
        return payload.getMemoryBlock();
    }

    /** The frames under an ID3v2.3 header, whose size is four 7-bit bytes. */
    juce::MemoryBlock id3Tag (const juce::MemoryBlock& frames)
    {
        juce::MemoryOutputStream tag;
        tag.write ("ID3\x03\x00\x00", 6);
        const auto size = (uint32_t) frames.getSize();

        for (const auto shift : { 21, 14, 7, 0 })
            tag.writeByte ((char) ((size >> shift) & 0x7f));

        tag << frames;
        return tag.getMemoryBlock();
    }

    /** A PNG of nothing but its signature and header, declaring its size. */
    juce::MemoryBlock pngDeclaring (uint32_t width, uint32_t height)
    {
        juce::MemoryOutputStream png;
        png.write ("\x89PNG\r\n\x1a\n", 8);
        bigEndian (png, 13);
        png.write ("IHDR", 4);
        bigEndian (png, width);
        bigEndian (png, height);
        png.write ("\x10\x06\x00\x00\x00", 5); // 16 bits, RGBA
        bigEndian (png, 0);
        png.write ("\x00\x00\x00\x00IEND\xae\x42\x60\x82", 12);
        return png.getMemoryBlock();
    }

    /** A JPEG's start and frame header, followed by filler up to the given size. */
    juce::MemoryBlock jpegOfBytes (size_t bytes)
    {
        juce::MemoryOutputStream jpeg;
        jpeg.write ("\xff\xd8\xff\xc0\x00\x11\x08\x00\x40\x00\x40\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 21);
        jpeg.writeRepeatedByte (0, bytes - 23);
        jpeg.write ("\xff\xd9", 2);
        return jpeg.getMemoryBlock();
    }

    /** An MP3 of a second of sound with the given tag in front. */
    void writeTaggedMp3 (const juce::File& target, const juce::File& folder, const juce::MemoryBlock& tag)
    {
        const auto wav = folder.getChildFile ("tone.wav"), bare = folder.getChildFile ("bare.mp3");
        writeWav (wav, 44100.0, 2, 1.0);
        ASSERT_EQ (ffmpeg ({ "-i", wav.getFullPathName(), "-c:a", "libmp3lame", "-id3v2_version", "0", bare.getFullPathName() }).exitCode, 0);
        juce::MemoryBlock audio;
        ASSERT_TRUE (bare.loadFileAsData (audio));
        juce::MemoryBlock whole (tag);
        whole.append (audio.getData(), audio.getSize());
        ASSERT_TRUE (target.replaceWithData (whole.getData(), whole.getSize()));
    }

    juce::String probed (const juce::File& file, const char* entries)
    {
        return runProcess ({ "ffprobe", "-v", "error", "-show_entries", entries, "-of", "default=nw=1", file.getFullPathName() },
                           Capture::stdoutOnly)
            .output;
    }

    bool leavesOnly (const juce::File& folder, int numFiles)
    {
        return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*") == numFiles
               && folder.findChildFiles (juce::File::findFiles, false, ".*").isEmpty();
    }

    TEST (HostileMedia, RefusesSampleRatesOutsideTheRangeBeforeWritingAnything)
    {
        struct Case
        {
            double rate;
            const char* output;
            bool refused;
        };

        const Case cases[] { { 1.0, "out.wav", true }, { 16.0, "out.mp3", true }, { 16.0, "out.opus", true }, { 17.0, "out.m4a", true }, { 17.0, "out.wav", true }, { 7999.0, "out.mp3", true }, { 384001.0, "out.wav", true }, { 8000.0, "out.mp3", false }, { 8000.0, "out.opus", false }, { 8000.0, "out.m4a", false }, { 384000.0, "out.wav", false } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.rate) + " Hz -> " + c.output);
            const TemporaryFolder folder;
            const auto input = folder.file ("in.wav"), out = folder.file (c.output);
            writeWav (input, c.rate, 1, c.rate < 100.0 ? 20.0 : 0.5);
            const auto result = runHost ({ "render", input.getFullPathName(), "-o", out.getFullPathName() }, folder.get());

            if (! c.refused)
            {
                EXPECT_EQ (result.exitCode, 0) << result.output;
                EXPECT_TRUE (out.existsAsFile());
                continue;
            }

            EXPECT_EQ (result.exitCode, 1);
            const auto lines = messageLines (result.output);
            ASSERT_EQ (lines.size(), 1) << result.output;
            EXPECT_TRUE (lines[0].contains ("is outside the 8000 to 384000 Hz this program reads")) << lines[0];
            EXPECT_TRUE (leavesOnly (folder.get(), 1));
        }
    }

    TEST (HostileMedia, RefusesAnAlacFileAtSixteenHertz)
    {
        const TemporaryFolder folder;
        writeWav (folder.file ("in.wav"), 16.0, 1, 20.0);
        const auto input = folder.file ("in.m4a");
        ASSERT_EQ (ffmpeg ({ "-i", folder.file ("in.wav").getFullPathName(), "-c:a", "alac", input.getFullPathName() }).exitCode, 0);

        for (const auto* output : { "out.wav", "out.opus" })
        {
            const auto result = runHost ({ "render", input.getFullPathName(), "-o", folder.file (output).getFullPathName() }, folder.get());
            EXPECT_EQ (result.exitCode, 1) << output;
            EXPECT_TRUE (result.output.contains ("its sample rate of 16 Hz is outside")) << result.output;
            EXPECT_TRUE (leavesOnly (folder.get(), 2));
        }
    }

    TEST (HostileMedia, RefusesRecordingsThatDeclareMoreThanADay)
    {
        const TemporaryFolder folder;
        const auto input = folder.file ("long.mp3");
        writeTaggedMp3 (input, folder.get(), {});

        // The encoder's header in the first frame counts the frames that follow.
        juce::MemoryBlock bytes;
        ASSERT_TRUE (input.loadFileAsData (bytes));
        auto* data = static_cast<uint8_t*> (bytes.getData());
        size_t at = 0;

        while (at + 12 < bytes.getSize() && std::memcmp (data + at, "Xing", 4) != 0 && std::memcmp (data + at, "Info", 4) != 0)
            ++at;

        ASSERT_LT (at + 12, bytes.getSize());
        ASSERT_NE (data[at + 7] & 1, 0); // it holds a frame count
        const uint8_t frames[] { 0x7f, 0xff, 0xff, 0xff };
        std::memcpy (data + at + 8, frames, 4);
        ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));

        const auto out = folder.file ("out.wav");
        const auto result = runHost ({ "render", input.getFullPathName(), "-o", out.getFullPathName() }, folder.get());
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_TRUE (result.output.contains ("it holds more than 24 hours of audio")) << result.output;
        EXPECT_FALSE (out.exists());
    }

    TEST (HostileMedia, LeavesOutTagsAndCoversPastTheirLimits)
    {
        juce::MemoryOutputStream manyFrames;

        for (int i = 0; i < 100000; ++i)
        {
            juce::MemoryOutputStream payload;
            payload.writeByte (3);
            payload << "k" << juce::String (i);
            payload.writeByte (0);
            payload << "v";
            id3Frame (manyFrames, "TXXX", payload.getMemoryBlock());
        }

        struct Case
        {
            const char* name;
            juce::MemoryBlock frames;
            const char* note; // empty where nothing passes a limit
            bool keepsTitle, keepsComment, keepsCover;
        };

        const auto title = textPayload ("Episode 9");
        const auto framesWith = [&title] (const char* id, const juce::MemoryBlock& payload) {
            juce::MemoryOutputStream frames;
            id3Frame (frames, "TIT2", title);
            id3Frame (frames, id, payload);
            return frames.getMemoryBlock();
        };

        const Case cases[] {
            { "small cover", framesWith ("APIC", picturePayload ("image/png", pngDeclaring (600, 600))), "", true, false, true },
            { "huge declared cover", framesWith ("APIC", picturePayload ("image/png", pngDeclaring (16000, 16000))), "16000 x 16000 pixels", true, false, false },
            { "damaged cover", framesWith ("APIC", picturePayload ("image/png", juce::MemoryBlock ("\x89PNG", 4))), "size cannot be read", true, false, false },
            { "9 MB cover", framesWith ("APIC", picturePayload ("image/jpeg", jpegOfBytes (9 * 1024 * 1024))), "larger than 8 MiB", true, false, false },
            { "long comment", framesWith ("COMM", textPayload (juce::String::repeatedString ("x", 70000), true)), "comment tag (70000 bytes)", true, false, false },
            { "short comment", framesWith ("COMM", textPayload ("fine", true)), "", true, true, false },
            { "100,000 frames", manyFrames.getMemoryBlock(), "more than 4096 frames", false, false, false },
            { "20 MB tag", framesWith ("PRIV", juce::MemoryBlock (20 * 1024 * 1024, true)), "is left out", false, false, false },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            const TemporaryFolder folder;
            const auto input = folder.file ("in.mp3"), out = folder.file ("out.mp3");
            writeTaggedMp3 (input, folder.get(), id3Tag (c.frames));
            const auto result = runHost ({ "render", input.getFullPathName(), "-o", out.getFullPathName() }, folder.get());
            ASSERT_EQ (result.exitCode, 0) << result.output;

            const auto notes = result.output.contains ("quorlin-host: note: ");
            EXPECT_EQ (notes, juce::String (c.note).isNotEmpty()) << result.output;
            EXPECT_TRUE (result.output.contains (c.note)) << result.output;

            const auto tags = probed (out, "format_tags=title,comment:stream_disposition=attached_pic");
            EXPECT_EQ (tags.contains ("TAG:title=Episode 9"), c.keepsTitle) << tags;
            EXPECT_EQ (tags.contains ("TAG:comment="), c.keepsComment) << tags;
            EXPECT_EQ (tags.contains ("attached_pic=1"), c.keepsCover) << tags;
        }
    }

    TEST (HostileMedia, RefusesOggCommentsAndMp4ItemsPastTheirCount)
    {
        const TemporaryFolder folder;
        writeWav (folder.file ("tone.wav"), 48000.0, 2, 1.0);

        struct Case
        {
            const char* name;
            int entries;
            juce::StringArray codec;
            const char* refusal; // empty where it renders
        };

        const Case cases[] {
            { "few.opus", 100, { "-c:a", "libopus" }, "" },
            { "few.m4a", 100, { "-c:a", "aac", "-movflags", "use_metadata_tags" }, "" },
            { "many.opus", 5000, { "-c:a", "libopus" }, "comments, more than the 4096 this program reads" },
            { "many.ogg", 5000, { "-c:a", "libvorbis" }, "comments, more than the 4096 this program reads" },
            { "many.m4a", 5000, { "-c:a", "aac", "-movflags", "use_metadata_tags" }, "its MP4 tags hold more than the 4096 items" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            juce::String metadata (";FFMETADATA1\n");

            for (int i = 0; i < c.entries; ++i)
                metadata << "key" << i << "=value\n";

            const auto text = folder.file (juce::String (c.name) + ".txt"), input = folder.file (c.name);
            ASSERT_TRUE (text.replaceWithText (metadata));
            juce::StringArray make { "-i", folder.file ("tone.wav").getFullPathName(), "-i", text.getFullPathName(), "-map", "0:a", "-map_metadata", "1" };
            make.addArray (c.codec);
            make.add (input.getFullPathName());
            ASSERT_EQ (ffmpeg (make).exitCode, 0);

            const auto out = folder.file (juce::String (c.name) + ".wav");
            const auto result = runHost ({ "render", input.getFullPathName(), "-o", out.getFullPathName() }, folder.get());
            EXPECT_EQ (result.exitCode, juce::String (c.refusal).isEmpty() ? 0 : 1) << result.output;
            EXPECT_TRUE (result.output.contains (c.refusal)) << result.output;
            EXPECT_EQ (out.exists(), juce::String (c.refusal).isEmpty());
        }
    }

    TEST (HostileMedia, LeavesOutTheTagsOfAWavWhoseId3ChunkPassesItsLimit)
    {
        juce::MemoryOutputStream frames;

        for (int i = 0; i < 5000; ++i)
            id3Frame (frames, "TIT2", textPayload ("Episode " + juce::String (i)));

        for (const auto& [count, limited] : { std::pair<int, bool> { 10, false }, std::pair<int, bool> { 5000, true } })
        {
            SCOPED_TRACE (count);
            const TemporaryFolder folder;
            const auto input = folder.file ("in.wav"), out = folder.file ("out.mp3");
            writeWav (input, 44100.0, 2, 1.0);

            // The tag as a chunk after the audio, the RIFF size grown to hold it.
            juce::MemoryOutputStream some;
            some.write (frames.getData(), limited ? frames.getDataSize() : (size_t) count * (10 + 1 + 9));
            auto tag = id3Tag (some.getMemoryBlock());

            if (tag.getSize() % 2 != 0)
                tag.append ("", 1);

            juce::MemoryBlock wav;
            ASSERT_TRUE (input.loadFileAsData (wav));
            juce::MemoryOutputStream chunk;
            chunk.write ("id3 ", 4);
            chunk.writeInt ((int) tag.getSize());
            chunk << tag;
            wav.append (chunk.getData(), chunk.getDataSize());
            const auto riffSize = (uint32_t) wav.getSize() - 8;
            wav.copyFrom (&riffSize, 4, 4);
            ASSERT_TRUE (input.replaceWithData (wav.getData(), wav.getSize()));

            const auto result = runHost ({ "render", input.getFullPathName(), "-o", out.getFullPathName() }, folder.get());
            ASSERT_EQ (result.exitCode, 0) << result.output;
            EXPECT_EQ (result.output.contains ("its ID3v2 chunk"), limited) << result.output;
            EXPECT_EQ (probed (out, "format_tags=title").contains ("TAG:title=Episode"), ! limited);
        }
    }

    /** An MP4 header compressed with zlib that declares its inflated size. */
    juce::MemoryBlock compressedHeaderDeclaring (uint32_t inflatedBytes)
    {
        juce::MemoryOutputStream file;
        bigEndian (file, 20);
        file.write ("ftypM4A \x00\x00\x00\x00M4A ", 16);
        const juce::MemoryBlock deflated (64, true);
        const auto cmvd = 8 + 4 + (uint32_t) deflated.getSize(), dcom = 12u, cmov = 8 + dcom + cmvd;
        bigEndian (file, 8 + cmov);
        file.write ("moov", 4);
        bigEndian (file, cmov);
        file.write ("cmov", 4);
        bigEndian (file, dcom);
        file.write ("dcomzlib", 8);
        bigEndian (file, cmvd);
        file.write ("cmvd", 4);
        bigEndian (file, inflatedBytes);
        file << deflated;
        return file.getMemoryBlock();
    }

    TEST (HostileMedia, RefusesACompressedHeaderThatInflatesPastItsLimit)
    {
        const uint32_t cap = (uint32_t) QuorlinHost::MediaLimits::maxCompressedHeaderBytes;

        for (const auto declared : { cap + 1, 0x80000000u, 0xffffffffu })
        {
            SCOPED_TRACE (juce::String ((juce::int64) declared));
            const TemporaryFolder folder;
            const auto input = folder.file ("in.m4a");
            const auto bytes = compressedHeaderDeclaring (declared);
            ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));
            const auto result = runHost ({ "render", input.getFullPathName(), "-o", folder.file ("out.wav").getFullPathName() }, folder.get());
            EXPECT_EQ (result.exitCode, 1);
            EXPECT_TRUE (result.output.contains ("its compressed MP4 header would inflate to " + juce::String ((juce::int64) declared) + " bytes"))
                << result.output;
            EXPECT_TRUE (leavesOnly (folder.get(), 1));
        }

        // Within the limit, the header is FFmpeg's to inflate: this one is not zlib data.
        const TemporaryFolder folder;
        const auto input = folder.file ("in.m4a");
        const auto bytes = compressedHeaderDeclaring (1000);
        ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));
        const auto result = runHost ({ "render", input.getFullPathName(), "-o", folder.file ("out.wav").getFullPathName() }, folder.get());
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_TRUE (result.output.contains ("cannot read")) << result.output;
    }

    TEST (HostileMedia, DecodesChainsOfOneKindAndRefusesChainsThatChange)
    {
        const TemporaryFolder folder;
        const auto make = [&] (const char* name, const char* channels, const char* codec, double seconds) {
            const auto file = folder.file (name);
            EXPECT_EQ (ffmpeg ({ "-f", "lavfi", "-i", "sine=f=440:d=" + juce::String (seconds), "-ac", channels, "-c:a", codec,
                                 file.getFullPathName() })
                           .exitCode,
                       0);
            juce::MemoryBlock bytes;
            file.loadFileAsData (bytes);
            return bytes;
        };

        const auto stereoOpus = make ("a.opus", "2", "libopus", 2.0), otherOpus = make ("b.opus", "2", "libopus", 1.0);
        const auto surroundOpus = make ("c.opus", "6", "libopus", 2.0), monoOpus = make ("d.opus", "1", "libopus", 2.0);
        const auto stereoVorbis = make ("a.ogg", "2", "libvorbis", 2.0);

        struct Case
        {
            const char* name;
            std::vector<const juce::MemoryBlock*> links;
            double seconds; // 0 where refused
        };

        const Case cases[] {
            { "two-stereo.opus", { &stereoOpus, &stereoOpus }, 4.0 },
            { "three-stereo.opus", { &stereoOpus, &otherOpus, &stereoOpus }, 5.0 },
            { "two-stereo.ogg", { &stereoVorbis, &stereoVorbis }, 4.0 },
            { "stereo-then-surround.opus", { &stereoOpus, &surroundOpus }, 0.0 },
            { "stereo-then-mono.opus", { &stereoOpus, &monoOpus }, 0.0 },
            { "opus-then-vorbis.ogg", { &stereoOpus, &stereoVorbis }, 0.0 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            juce::MemoryBlock chained;

            for (const auto* link : c.links)
                chained.append (link->getData(), link->getSize());

            const auto input = folder.file (c.name), out = folder.file (juce::String (c.name) + ".wav");
            ASSERT_TRUE (input.replaceWithData (chained.getData(), chained.getSize()));
            const auto result = runHost ({ "render", input.getFullPathName(), "-o", out.getFullPathName() }, folder.get());

            if (c.seconds == 0.0)
            {
                EXPECT_EQ (result.exitCode, 1);
                EXPECT_TRUE (result.output.contains ("its chained Ogg streams change part way through")) << result.output;
                EXPECT_FALSE (out.exists());
                continue;
            }

            ASSERT_EQ (result.exitCode, 0) << result.output;
            QuorlinHost::AudioFile rendered;
            juce::String error;
            ASSERT_TRUE (QuorlinHost::readAudioFile (out, rendered, error)) << error;
            EXPECT_NEAR (rendered.samples.getNumSamples() / rendered.sampleRate, c.seconds, 0.01);

            // Each link's sine goes on as loud as the first: no link is decoded as noise or left out.
            const auto second = (int) rendered.sampleRate;

            for (int start = 0; start + second <= rendered.samples.getNumSamples(); start += second)
                EXPECT_GT (rendered.samples.getRMSLevel (0, start, second), 0.01f) << start;
        }
    }
}
