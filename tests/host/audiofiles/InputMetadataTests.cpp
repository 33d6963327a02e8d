/*
 * Renders one short WAV recording through the host, then renders copies of it with an XML chunk
 * spliced in, and demands byte-identical output files. The helpers build the bytes by hand:
 * withChunk assembles a chunk and repairs the RIFF header through putLittleEndian, and repeated
 * makes the deeply nested text. The plain render comes first, since its output is the yardstick
 * for the later ones.
 */
#include "HostTestSupport.h"

#include "audiofiles/AudioFiles.h"
#include "signals/SpeechLikeSignal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A WAV input may carry "iXML" and "axml" chunks of XML metadata, which the
// framework's WAV reader parses as it reads the header. A recording from
// anywhere renders whatever text those chunks hold, exactly as it renders
// without them.

namespace
{
    // Overwrites four bytes that must already exist, as the string is not grown: 0x12345678 is
    // stored as 78 56 34 12.
    void putLittleEndian (std::string& bytes, size_t at, juce::uint32 value)
    {
        for (size_t i = 0; i < 4; ++i)
            bytes[at + i] = (char) ((value >> (8 * i)) & 0xff);
    }

    /** The WAV file with a chunk put in at the given offset (which must be a
        chunk boundary) and its RIFF size mended. */
    std::string withChunk (std::string wav, size_t at, const char* type, const std::string& content)
    {
        // The type must hold at least four characters. The size field starts as zeros so that
        // putLittleEndian has bytes to fill.
        std::string chunk (type, 4);
        chunk += std::string (4, '\0');
        putLittleEndian (chunk, 4, (juce::uint32) content.size());
        chunk += content;

        // RIFF chunks start at even offsets, so odd content gets a pad byte that its size field
        // does not count: 5 bytes of text add 4 + 4 + 5 + 1 = 14 bytes to the file.
        if (content.size() % 2 != 0)
            chunk += '\0';

        wav.insert (at, chunk);
        // The RIFF size leaves out its own field and the "RIFF" tag before it, hence the 8.
        putLittleEndian (wav, 4, (juce::uint32) (wav.size() - 8));
        return wav;
    }

    std::string repeated (const std::string& piece, int times)
    {
        std::string text;

        for (int i = 0; i < times; ++i)
            text += piece;

        return text;
    }

    TEST (InputMetadata, XmlChunksOfAnyTextRenderAsTheFileWithoutThem)
    {
        const TemporaryFolder folder;
        const auto speech = QuorlinHost::makeSpeechLike (48000.0, 2, { -30.0f, -12.0f }, 1.0, 3);
        juce::String error;
        ASSERT_TRUE (QuorlinHost::writeWavFile (folder.file ("plain.wav"), { speech, 48000.0, 24 }, error)) << error;

        // The lambda returns a value, so it can only use EXPECT, not ASSERT. --force is needed
        // because "hostile-out.wav" is written again for each case.
        const auto render = [&folder] (const juce::String& name) {
            const auto result = runHost ({ "render", folder.file (name + ".wav").getFullPathName(), "-o",
                                           folder.file (name + "-out.wav").getFullPathName(), "--force" },
                                         folder.get());
            EXPECT_EQ (result.exitCode, 0) << result.output;
            return bytesOf (folder.file (name + "-out.wav"));
        };

        const auto plain = render ("plain");
        // Keeps the later comparisons from passing on two empty outputs.
        ASSERT_GT (plain.getSize(), 1000u);

        const auto plainFile = bytesOf (folder.file ("plain.wav"));
        const std::string wav (static_cast<const char*> (plainFile.getData()), plainFile.getSize());
        const auto dataAt = wav.find ("data");
        ASSERT_NE (dataAt, std::string::npos);

        struct Case
        {
            const char* what;
            const char* type;
            std::string text;
        };

        const std::vector<Case> cases {
            { "200,000 nested levels", "iXML", repeated ("<a>", 200000) },
            { "a hex reference at the end", "axml", "<ebucore:ebuCoreMain a=\"&#x" },
            { "an ampersand between elements", "iXML", "<BWFXML><a/>&junk<b/></BWFXML>" },
            { "a comment never closed", "iXML", "<BWFXML><!-- \xf0" },
            { "a processing instruction never closed", "axml", "<a><?x" },
            { "eight megabytes of one attribute", "iXML", "<BWFXML a=\"" + std::string (8 << 20, 'x') },
            { "well-formed metadata", "iXML", "<?xml version=\"1.0\"?><BWFXML><IXML_VERSION>3.01</IXML_VERSION></BWFXML>" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);

            // Inserting at dataAt puts the chunk ahead of the audio, so the reader meets it first;
            // wav.size() appends it after the audio.
            for (const auto at : { dataAt, wav.size() })
            {
                const auto hostile = withChunk (wav, at, c.type, c.text);
                ASSERT_TRUE (folder.file ("hostile.wav").replaceWithData (hostile.data(), hostile.size()));
                EXPECT_TRUE (render ("hostile") == plain) << (at == dataAt ? "before" : "after") << " the audio data";
            }
        }
    }
}
