#include "HostTestSupport.h"

#include "audiofiles/AudioFiles.h"
#include <gtest/gtest.h>

#include <cstring>

// WAV and AIFF files made byte by byte with their chunks in an unusual order,
// left out, or sized as a streaming writer leaves them: each reads with every
// frame it holds, or is refused with one line that says why.
namespace
{
    constexpr int frames = 4800, channels = 2;
    constexpr uint32_t streamed = 0xffffffff;

    double sampleAt (int ch, int i) { return 0.5 * std::sin (0.01 * i + ch); }

    struct Chunk
    {
        const char* id;
        juce::MemoryBlock content;
        uint32_t statedSize = 0; // 0: the content's own size
    };

    juce::MemoryBlock wavFormat (int bits, bool isFloat)
    {
        juce::MemoryOutputStream out;
        out.writeShort (isFloat ? 3 : 1);
        out.writeShort (channels);
        out.writeInt (48000);
        out.writeInt (48000 * channels * bits / 8);
        out.writeShort ((short) (channels * bits / 8));
        out.writeShort ((short) bits);
        return out.getMemoryBlock();
    }

    juce::MemoryBlock wavSamples (int bits)
    {
        juce::MemoryOutputStream out;

        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < channels; ++ch)
                if (bits == 64)
                    out.writeDouble (sampleAt (ch, i));
                else
                    out.writeShort ((short) std::lround (sampleAt (ch, i) * 32767.0));

        return out.getMemoryBlock();
    }

    void bigEndian32 (juce::MemoryOutputStream& out, uint32_t value)
    {
        for (const auto shift : { 24, 16, 8, 0 })
            out.writeByte ((char) ((value >> shift) & 0xff));
    }

    juce::MemoryBlock aiffCommon()
    {
        juce::MemoryOutputStream out;
        out.writeShortBigEndian (channels);
        bigEndian32 (out, frames);
        out.writeShortBigEndian (16);
        const uint8_t rate48k[10] { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 }; // 48000 as an 80-bit float
        out.write (rate48k, sizeof (rate48k));
        return out.getMemoryBlock();
    }

    juce::MemoryBlock aiffSound()
    {
        juce::MemoryOutputStream out;
        bigEndian32 (out, 0); // offset
        bigEndian32 (out, 0); // block size

        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < channels; ++ch)
                out.writeShortBigEndian ((short) std::lround (sampleAt (ch, i) * 32767.0));

        return out.getMemoryBlock();
    }

    juce::MemoryBlock container (bool aiff, const std::vector<Chunk>& chunks, uint32_t statedFormSize = 0)
    {
        juce::MemoryOutputStream body;
        body.write (aiff ? "AIFF" : "WAVE", 4);

        for (const auto& chunk : chunks)
        {
            const auto size = chunk.statedSize != 0 ? chunk.statedSize : (uint32_t) chunk.content.getSize();
            body.write (chunk.id, 4);
            aiff ? bigEndian32 (body, size) : (void) body.writeInt ((int) size);
            body << chunk.content;

            if (chunk.content.getSize() % 2 != 0)
                body.writeByte (0);
        }

        juce::MemoryOutputStream file;
        file.write (aiff ? "FORM" : "RIFF", 4);
        const auto formSize = statedFormSize != 0 ? statedFormSize : (uint32_t) body.getDataSize();
        aiff ? bigEndian32 (file, formSize) : (void) file.writeInt ((int) formSize);
        file << body.getMemoryBlock();
        return file.getMemoryBlock();
    }

    juce::MemoryBlock note() { return juce::MemoryBlock ("a note", 6); }
}

TEST (ChunkLayout, ReadsChunksInAnyOrderAndRefusesFilesWithoutAudioData)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* refusal; // nullptr: reads every frame
    };

    const auto fmt16 = wavFormat (16, false), data16 = wavSamples (16);
    const Case cases[] {
        { "in order.wav", container (false, { { "fmt ", fmt16 }, { "LIST", note() }, { "data", data16 } }), nullptr },
        { "data first.wav", container (false, { { "data", data16 }, { "fmt ", fmt16 } }), nullptr },
        { "data first, note between.wav", container (false, { { "data", data16 }, { "LIST", note() }, { "fmt ", fmt16 } }), nullptr },
        { "streamed data.wav", container (false, { { "fmt ", fmt16 }, { "data", data16, streamed } }), nullptr },
        { "streamed riff.wav", container (false, { { "fmt ", fmt16 }, { "data", data16 } }, streamed), nullptr },
        { "streamed both.wav", container (false, { { "fmt ", fmt16 }, { "data", data16, streamed } }, streamed), nullptr },
        { "float64.wav", container (false, { { "fmt ", wavFormat (64, true) }, { "data", wavSamples (64) } }), nullptr },
        { "float64 data first.wav", container (false, { { "data", wavSamples (64) }, { "fmt ", wavFormat (64, true) } }), nullptr },
        { "no data.wav", container (false, { { "fmt ", fmt16 }, { "LIST", note() } }), "it has no audio data (no \"data\" chunk; a damaged file?)" },
        { "in order.aiff", container (true, { { "COMM", aiffCommon() }, { "SSND", aiffSound() } }), nullptr },
        { "sound first.aiff", container (true, { { "SSND", aiffSound() }, { "COMM", aiffCommon() } }), nullptr },
        { "no sound.aiff", container (true, { { "COMM", aiffCommon() }, { "NAME", note() } }), "it has no audio data (no \"SSND\" chunk; a damaged file?)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const TemporaryFolder folder;
        const auto input = folder.file (c.name), output = folder.file ("out.wav");
        ASSERT_TRUE (input.replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        const auto result = runHost ({ "render", input.getFullPathName(), "-o", output.getFullPathName() }, folder.get());

        if (c.refusal != nullptr)
        {
            EXPECT_EQ (result.exitCode, 1) << result.output;
            EXPECT_EQ (messageLines (result.output).joinIntoString ("\n"), "quorlin-host: cannot read " + input.getFullPathName() + ": " + c.refusal);
            EXPECT_FALSE (output.exists());
            continue;
        }

        EXPECT_EQ (result.exitCode, 0) << result.output;
        EXPECT_EQ (readWav (output).samples.getNumSamples(), frames) << result.output;

        // The samples themselves, as the reader hands them to the render.
        const auto read = readWav (input);
        ASSERT_EQ (read.samples.getNumSamples(), frames);
        ASSERT_EQ (read.samples.getNumChannels(), channels);

        for (int ch = 0; ch < channels; ++ch)
            for (const auto i : { 0, 1, frames / 2, frames - 1 })
                EXPECT_NEAR (read.samples.getSample (ch, i), sampleAt (ch, i), 1.0 / 32767.0) << ch << " " << i;
    }
}
