#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

// WAV (RIFF, RF64, BW64), AIFF, AIFF-C and FLAC files made byte by byte at
// the edges of their headers: every sample coding and depth, chunks of no
// bytes or an odd number before the audio, sizes that say too much or too
// little. Each is read as the ffmpeg program decodes the same bytes, every
// frame and sample, and renders to as many frames; or it is refused with one
// line that says what is wrong with it.
namespace
{
    constexpr int rate = 48000, frames = 9600;

    double sampleAt (int ch, int i) { return 0.7 * std::sin (0.013 * i * (ch + 1) + ch); }

    ProcessResult ffmpeg (const juce::StringArray& args)
    {
        juce::StringArray command { "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y" };
        command.addArray (args);
        return runProcess (command);
    }

    enum class Coding
    {
        signedInt,
        unsignedInt,
        floatingPoint
    };

    /** The test signal's samples, each of bits in bytes (left-justified), either way round. */
    juce::MemoryBlock samples (int channels, Coding coding, int bits, int bytes, bool bigEndian, int count = frames)
    {
        juce::MemoryOutputStream out;

        for (int i = 0; i < count; ++i)
            for (int ch = 0; ch < channels; ++ch)
            {
                const auto x = sampleAt (ch, i);
                uint64_t word = 0;

                if (coding == Coding::floatingPoint)
                {
                    if (bytes == 8)
                        std::memcpy (&word, &x, 8);
                    else
                    {
                        const auto f = (float) x;
                        uint32_t w = 0;
                        std::memcpy (&w, &f, 4);
                        word = w;
                    }
                }
                else
                {
                    const auto steps = (int64_t) std::llround (x * (double) ((int64_t) 1 << (bits - 1)));
                    const auto shifted = (uint64_t) (steps * ((int64_t) 1 << (8 * bytes - bits)));
                    word = coding == Coding::unsignedInt ? shifted + ((uint64_t) 1 << (8 * bytes - 1)) : shifted;
                }

                for (int b = 0; b < bytes; ++b)
                    out.writeByte ((char) ((word >> (8 * (bigEndian ? bytes - 1 - b : b))) & 0xff));
            }

        return out.getMemoryBlock();
    }

    void bigEndian32 (juce::MemoryOutputStream& out, uint32_t value)
    {
        for (const auto shift : { 24, 16, 8, 0 })
            out.writeByte ((char) ((value >> shift) & 0xff));
    }

    struct Chunk
    {
        juce::String id;
        juce::MemoryBlock content;
        int64_t statedSize = -1; // -1: the content's own size
    };

    juce::MemoryBlock bytesOf (std::initializer_list<uint8_t> list) { return { list.begin(), list.size() }; }

    /** A RIFF-style or AIFF-style form: its kind ("RIFF", "RF64", "BW64", "FORM"), type and chunks. */
    juce::MemoryBlock form (const char* kind, const char* type, const std::vector<Chunk>& chunks, int64_t statedFormSize = -1)
    {
        const auto bigEndian = std::strcmp (kind, "FORM") == 0;
        juce::MemoryOutputStream body;
        body.write (type, 4);

        for (const auto& chunk : chunks)
        {
            const auto size = (uint32_t) (chunk.statedSize >= 0 ? chunk.statedSize : (int64_t) chunk.content.getSize());
            body.write (chunk.id.toRawUTF8(), 4);
            bigEndian ? bigEndian32 (body, size) : (void) body.writeInt ((int) size);
            body << chunk.content;

            if (chunk.content.getSize() % 2 != 0)
                body.writeByte (0);
        }

        juce::MemoryOutputStream file;
        file.write (kind, 4);
        const auto formSize = (uint32_t) (statedFormSize >= 0 ? statedFormSize : (int64_t) body.getDataSize());
        bigEndian ? bigEndian32 (file, formSize) : (void) file.writeInt ((int) formSize);
        file << body.getMemoryBlock();
        return file.getMemoryBlock();
    }

    /** A WAV format chunk: the tag, channels, bits, and the block size (0: as the bits say). */
    juce::MemoryBlock wavFormat (int tag, int channels, int bits, int blockAlign = 0, int size = 16)
    {
        juce::MemoryOutputStream out;
        const auto align = blockAlign != 0 ? blockAlign : channels * ((bits + 7) / 8);
        out.writeShort ((short) tag);
        out.writeShort ((short) channels);
        out.writeInt (rate);
        out.writeInt (rate * align);
        out.writeShort ((short) align);
        out.writeShort ((short) bits);

        if (size > 16)
            out.writeShort (0);

        auto block = out.getMemoryBlock();
        block.setSize ((size_t) size, true);
        return block;
    }

    /** WAVE_FORMAT_EXTENSIBLE: a container of bits with validBits in it, of the sub-format given. */
    juce::MemoryBlock wavExtensible (int subFormat, int channels, int bits, int validBits)
    {
        juce::MemoryOutputStream out;
        out.writeShort ((short) 0xfffe);
        out.writeShort ((short) channels);
        out.writeInt (rate);
        out.writeInt (rate * channels * bits / 8);
        out.writeShort ((short) (channels * bits / 8));
        out.writeShort ((short) bits);
        out.writeShort (22);
        out.writeShort ((short) validBits);
        out.writeInt (channels == 1 ? 0x4 : 0x3);
        out.writeShort ((short) subFormat);
        out.write ("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 14);
        return out.getMemoryBlock();
    }

    juce::MemoryBlock ds64 (uint64_t dataBytes)
    {
        juce::MemoryOutputStream out;
        out.writeInt64 ((juce::int64) (dataBytes + 100)); // the form's size, not read
        out.writeInt64 ((juce::int64) dataBytes);
        out.writeInt64 ((juce::int64) frames);
        out.writeInt (0);
        return out.getMemoryBlock();
    }

    /** An AIFF COMM chunk; with a compression type, an AIFF-C one. */
    juce::MemoryBlock aiffCommon (int channels, uint32_t statedFrames, int bits, const char* compression = nullptr,
                                  const char* name = "")
    {
        juce::MemoryOutputStream out;
        out.writeShortBigEndian ((short) channels);
        bigEndian32 (out, statedFrames);
        out.writeShortBigEndian ((short) bits);
        out.write ("\x40\x0e\xbb\x80\x00\x00\x00\x00\x00\x00", 10); // 48000 as an 80-bit float

        if (compression != nullptr)
        {
            out.write (compression, 4);
            out.writeByte ((char) std::strlen (name));
            out.write (name, std::strlen (name));

            if (std::strlen (name) % 2 == 0)
                out.writeByte (0);
        }

        return out.getMemoryBlock();
    }

    /** The COMM chunk with its rate's first five bytes replaced (the exponent and the top of the mantissa). */
    juce::MemoryBlock aiffRate (const juce::MemoryBlock& common, uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e)
    {
        auto changed = common;
        const uint8_t figures[] { a, b, c, d, e };
        std::memcpy (static_cast<uint8_t*> (changed.getData()) + 8, figures, sizeof (figures));
        return changed;
    }

    juce::MemoryBlock aiffSound (const juce::MemoryBlock& data, uint32_t offset = 0)
    {
        juce::MemoryOutputStream out;
        bigEndian32 (out, offset);
        bigEndian32 (out, 0);
        out.writeRepeatedByte (0x55, offset);
        out << data;
        return out.getMemoryBlock();
    }

    juce::MemoryBlock aiff (const std::vector<Chunk>& chunks) { return form ("FORM", "AIFF", chunks); }
    juce::MemoryBlock aifc (const std::vector<Chunk>& chunks)
    {
        auto all = chunks;
        all.insert (all.begin(), { "FVER", bytesOf ({ 0xa2, 0x80, 0x51, 0x40 }) });
        return form ("FORM", "AIFC", all);
    }

    juce::MemoryBlock wav (const std::vector<Chunk>& chunks, int64_t statedFormSize = -1) { return form ("RIFF", "WAVE", chunks, statedFormSize); }

    struct Case
    {
        juce::String name;
        juce::MemoryBlock bytes;
        int channels;
        juce::String refusal; // empty: read as FFmpeg decodes it
        juce::MemoryBlock judgedAs = {}; // where FFmpeg misreads the bytes: what it decodes instead, the same audio
    };

    /** The audio as FFmpeg decodes these bytes, in 32-bit float, channels interleaved. */
    std::vector<float> ffmpegDecoding (const juce::File& file, int channels, juce::String& failure)
    {
        const auto raw = file.getSiblingFile (file.getFileName() + ".f32");
        const auto result = ffmpeg ({ "-i", file.getFullPathName(), "-map", "0:a", "-ac", juce::String (channels), "-f", "f32le", "-c:a", "pcm_f32le",
                                      raw.getFullPathName() });
        juce::MemoryBlock data;

        if (result.exitCode != 0 || ! raw.loadFileAsData (data))
            failure = result.output;

        raw.deleteFile();
        std::vector<float> samples (data.getSize() / 4);
        std::memcpy (samples.data(), data.getData(), samples.size() * 4);
        return samples;
    }

    void checkCase (const Case& c)
    {
        SCOPED_TRACE (c.name.toStdString());
        const TemporaryFolder folder;
        const auto input = folder.file (c.name), output = folder.file ("out.wav");
        ASSERT_TRUE (input.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        const auto rendered = runHost ({ "render", input.getFullPathName(), "-o", output.getFullPathName() }, folder.get());

        if (c.refusal.isNotEmpty())
        {
            EXPECT_EQ (rendered.exitCode, 1) << rendered.output;
            EXPECT_EQ (messageLines (rendered.output).joinIntoString ("\n"), "quorlin-host: cannot read " + input.getFullPathName() + ": " + c.refusal);
            EXPECT_FALSE (output.exists());
            return;
        }

        juce::String failure;
        const auto judged = folder.file ("judged-" + c.name);

        if (! c.judgedAs.isEmpty())
        {
            ASSERT_TRUE (judged.replaceWithData (c.judgedAs.getData(), c.judgedAs.getSize()));
        }

        const auto decoded = ffmpegDecoding (c.judgedAs.isEmpty() ? input : judged, c.channels, failure);
        ASSERT_TRUE (failure.isEmpty()) << "FFmpeg cannot decode it: " << failure;
        const auto ffmpegRate = runProcess ({ "ffprobe", "-v", "error", "-show_entries", "stream=sample_rate", "-of", "csv=p=0", input.getFullPathName() },
                                            Capture::stdoutOnly)
                                    .output.trim();

        EXPECT_EQ (rendered.exitCode, 0) << rendered.output;
        QuorlinHost::AudioFile read;
        juce::String error;
        ASSERT_TRUE (QuorlinHost::readAudioFile (input, read, error)) << error;
        ASSERT_EQ (read.samples.getNumChannels(), c.channels);
        EXPECT_EQ (juce::String (read.sampleRate, 0), ffmpegRate);
        ASSERT_EQ ((size_t) read.samples.getNumSamples() * (size_t) c.channels, decoded.size()) << "FFmpeg decodes another length";
        EXPECT_EQ (readWav (output).samples.getNumSamples(), read.samples.getNumSamples());

        auto worst = 0.0f;

        for (int i = 0; i < read.samples.getNumSamples(); ++i)
            for (int ch = 0; ch < c.channels; ++ch)
                worst = juce::jmax (worst, std::abs (read.samples.getSample (ch, i) - decoded[(size_t) (i * c.channels + ch)]));

        EXPECT_LE (worst, 1.0e-6f) << "the samples differ from FFmpeg's";
    }

    TEST (HeaderEdges, WavFilesReadAsFfmpegDecodesThemOrAreRefusedForWhatIsWrong)
    {
        const auto s16 = samples (2, Coding::signedInt, 16, 2, false);
        const auto f32 = samples (2, Coding::floatingPoint, 32, 4, false);
        const auto fmt16 = wavFormat (1, 2, 16);
        const auto empty = juce::MemoryBlock();

        const Case cases[] {
            { "16-bit.wav", wav ({ { "fmt ", fmt16 }, { "data", s16 } }), 2, {} },
            { "mono 16-bit.wav", wav ({ { "fmt ", wavFormat (1, 1, 16) }, { "data", samples (1, Coding::signedInt, 16, 2, false) } }), 1, {} },
            { "8-bit.wav", wav ({ { "fmt ", wavFormat (1, 2, 8) }, { "data", samples (2, Coding::unsignedInt, 8, 1, false) } }), 2, {} },
            { "12-bit.wav", wav ({ { "fmt ", wavFormat (1, 2, 12) }, { "data", samples (2, Coding::signedInt, 12, 2, false) } }), 2, {} },
            { "20-bit.wav", wav ({ { "fmt ", wavFormat (1, 2, 20) }, { "data", samples (2, Coding::signedInt, 20, 3, false) } }), 2, {} },
            { "24-bit.wav", wav ({ { "fmt ", wavFormat (1, 2, 24) }, { "data", samples (2, Coding::signedInt, 24, 3, false) } }), 2, {} },
            { "32-bit.wav", wav ({ { "fmt ", wavFormat (1, 2, 32) }, { "data", samples (2, Coding::signedInt, 32, 4, false) } }), 2, {} },
            { "float.wav", wav ({ { "fmt ", wavFormat (3, 2, 32) }, { "data", f32 } }), 2, {} },
            { "double.wav", wav ({ { "fmt ", wavFormat (3, 2, 64) }, { "data", samples (2, Coding::floatingPoint, 64, 8, false) } }), 2, {} },
            { "extensible 20 in 24.wav", wav ({ { "fmt ", wavExtensible (1, 2, 24, 20) }, { "data", samples (2, Coding::signedInt, 20, 3, false) } }), 2, {} },
            // 16 valid bits still sit in 24-bit containers; FFmpeg takes them
            // for 16-bit samples one after another, so the same data under a
            // plain 24-bit header is the judge.
            { "extensible 16 in 24.wav", wav ({ { "fmt ", wavExtensible (1, 2, 24, 16) }, { "data", samples (2, Coding::signedInt, 16, 3, false) } }), 2, {}, wav ({ { "fmt ", wavFormat (1, 2, 24) }, { "data", samples (2, Coding::signedInt, 16, 3, false) } }) },
            { "extensible 8 in 16.wav", wav ({ { "fmt ", wavExtensible (1, 2, 16, 8) }, { "data", samples (2, Coding::signedInt, 8, 2, false) } }), 2, {}, wav ({ { "fmt ", wavFormat (1, 2, 16) }, { "data", samples (2, Coding::signedInt, 8, 2, false) } }) },
            { "extensible float.wav", wav ({ { "fmt ", wavExtensible (3, 2, 32, 32) }, { "data", f32 } }), 2, {} },
            { "format of 18 bytes.wav", wav ({ { "fmt ", wavFormat (1, 2, 16, 0, 18) }, { "data", s16 } }), 2, {} },
            { "empty fact.wav", wav ({ { "fmt ", fmt16 }, { "fact", empty }, { "data", s16 } }), 2, {} },
            { "empty JUNK.wav", wav ({ { "fmt ", fmt16 }, { "JUNK", empty }, { "data", s16 } }), 2, {} },
            { "empty id3.wav", wav ({ { "fmt ", fmt16 }, { "id3 ", empty }, { "data", s16 } }), 2, {} },
            { "empty fact, float.wav", wav ({ { "fmt ", wavFormat (3, 2, 32) }, { "fact", empty }, { "data", f32 } }), 2, {} },
            { "empty JUNK, float.wav", wav ({ { "JUNK", empty }, { "fmt ", wavFormat (3, 2, 32) }, { "data", f32 } }), 2, {} },
            { "odd LIST before data.wav", wav ({ { "fmt ", fmt16 }, { "LIST", juce::MemoryBlock ("INFOx", 5) }, { "data", s16 } }), 2, {} },
            { "data before format.wav", wav ({ { "data", s16 }, { "fmt ", fmt16 } }), 2, {} },
            { "form size too small.wav", wav ({ { "fmt ", fmt16 }, { "data", s16 } }, 20), 2, {} },
            { "streamed data.wav", wav ({ { "fmt ", fmt16 }, { "data", s16, 0xffffffff } }), 2, {} },
            { "data of no stated size.wav", wav ({ { "fmt ", fmt16 }, { "data", s16, 0 } }), 2, {} },
            { "RF64 of a data size apart.wav", form ("RF64", "WAVE", { { "ds64", ds64 (s16.getSize()) }, { "fmt ", fmt16 }, { "data", s16, 255 } }, 0xffffffff), 2, {} },
            { "two data chunks.wav", wav ({ { "fmt ", fmt16 }, { "data", s16 }, { "data", s16 } }), 2,
              "it has more than one audio data chunk (\"data\"; a damaged file?)" },
            { "valid bits past the container.wav", wav ({ { "fmt ", wavExtensible (1, 2, 24, 63) }, { "data", samples (2, Coding::signedInt, 24, 3, false) } }), 2,
              "its samples' 63 valid bits are more than their 24-bit container holds (a damaged file?)" },
            { "RF64.wav", form ("RF64", "WAVE", { { "ds64", ds64 (s16.getSize()) }, { "fmt ", fmt16 }, { "data", s16, 0xffffffff } }, 0xffffffff), 2, {} },
            { "BW64.wav", form ("BW64", "WAVE", { { "ds64", ds64 (s16.getSize()) }, { "fmt ", fmt16 }, { "data", s16, 0xffffffff } }, 0xffffffff), 2, {} },
            { "format of 8 bytes.wav", wav ({ { "fmt ", wavFormat (1, 2, 16, 0, 8) }, { "data", s16 } }), 2,
              "its format chunk is 8 bytes long, shorter than the 16 bytes of a format (a damaged file?)" },
            { "format of 0 bytes.wav", wav ({ { "fmt ", empty }, { "data", s16 } }), 2,
              "its format chunk is 0 bytes long, shorter than the 16 bytes of a format (a damaged file?)" },
            { "no format.wav", wav ({ { "data", s16 } }), 2, "it has no format (no \"fmt \" chunk; a damaged file?)" },
            { "no channels.wav", wav ({ { "fmt ", wavFormat (1, 0, 16, 4) }, { "data", s16 } }), 2, "its header gives it no channels (a damaged file?)" },
            { "0-bit.wav", wav ({ { "fmt ", wavFormat (1, 2, 0, 4) }, { "data", s16 } }), 2, "its sample size is 0 bits (a damaged file?)" },
            { "40-bit.wav", wav ({ { "fmt ", wavFormat (1, 2, 40) }, { "data", s16 } }), 2, "its samples are 40-bit integers, more than the 32 bits this program reads" },
            { "24-bit float.wav", wav ({ { "fmt ", wavFormat (3, 2, 24) }, { "data", s16 } }), 2, "its floating-point samples are 24 bits, not 32 or 64" },
            { "wrong block size.wav", wav ({ { "fmt ", wavFormat (1, 2, 16, 3) }, { "data", s16 } }), 2,
              "its frames of 3 bytes do not hold 2 channels of 2-byte samples (a damaged file?)" },
            { "A-law.wav", wav ({ { "fmt ", wavFormat (6, 2, 8) }, { "data", s16 } }), 2, "its samples are coded as A-law, which this program does not read" },
            { "short extensible.wav", wav ({ { "fmt ", wavFormat (0xfffe, 2, 16, 0, 18) }, { "data", s16 } }), 2,
              "its extensible format chunk is 18 bytes long, shorter than the 40 bytes it needs (a damaged file?)" },
            { "data past the end.wav", wav ({ { "fmt ", fmt16 }, { "data", s16, 1000000000 } }), 2,
              "its header claims 250000000 frames, more than the file holds (a damaged file?)" },
            { "65535 channels.wav", wav ({ { "fmt ", wavFormat (1, 65535, 8) }, { "data", samples (1, Coding::unsignedInt, 8, 1, false, 65535 * 2) } }), 2, {} },
        };

        for (const auto& c : cases)
        {
            if (c.name.startsWith ("65535"))
                continue; // below, with the render's own refusal

            checkCase (c);
        }

        // A file of more channels than the render takes says how many it has, whatever the count.
        const TemporaryFolder folder;
        const auto wide = folder.file ("65535 channels.wav");
        const auto& bytes = cases[std::size (cases) - 1].bytes;
        ASSERT_TRUE (wide.replaceWithData (bytes.getData(), bytes.getSize()));
        const auto result = runHost ({ "render", wide.getFullPathName(), "-o", folder.file ("out.wav").getFullPathName() }, folder.get());
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_EQ (messageLines (result.output).joinIntoString ("\n"),
                   "quorlin-host: " + wide.getFullPathName() + " has 65535 channels; only mono and stereo files can be rendered");
    }

    TEST (HeaderEdges, AiffFilesReadAsFfmpegDecodesThemOrAreRefusedForWhatIsWrong)
    {
        const auto be16 = samples (2, Coding::signedInt, 16, 2, true);
        const auto common16 = aiffCommon (2, frames, 16);

        const Case cases[] {
            { "16-bit.aiff", aiff ({ { "COMM", common16 }, { "SSND", aiffSound (be16) } }), 2, {} },
            { "8-bit.aiff", aiff ({ { "COMM", aiffCommon (2, frames, 8) }, { "SSND", aiffSound (samples (2, Coding::signedInt, 8, 1, true)) } }), 2, {} },
            { "12-bit.aiff", aiff ({ { "COMM", aiffCommon (2, frames, 12) }, { "SSND", aiffSound (samples (2, Coding::signedInt, 12, 2, true)) } }), 2, {} },
            { "20-bit.aiff", aiff ({ { "COMM", aiffCommon (2, frames, 20) }, { "SSND", aiffSound (samples (2, Coding::signedInt, 20, 3, true)) } }), 2, {} },
            { "24-bit.aiff", aiff ({ { "COMM", aiffCommon (2, frames, 24) }, { "SSND", aiffSound (samples (2, Coding::signedInt, 24, 3, true)) } }), 2, {} },
            { "32-bit.aiff", aiff ({ { "COMM", aiffCommon (2, frames, 32) }, { "SSND", aiffSound (samples (2, Coding::signedInt, 32, 4, true)) } }), 2, {} },
            { "mono.aiff", aiff ({ { "COMM", aiffCommon (1, frames, 16) }, { "SSND", aiffSound (samples (1, Coding::signedInt, 16, 2, true)) } }), 1, {} },
            { "sound offset.aiff", aiff ({ { "COMM", common16 }, { "SSND", aiffSound (be16, 6) } }), 2, {} },
            { "empty chunk before sound.aiff", aiff ({ { "COMM", common16 }, { "NAME", {} }, { "SSND", aiffSound (be16) } }), 2, {} },
            { "odd chunk before sound.aiff", aiff ({ { "COMM", common16 }, { "ANNO", juce::MemoryBlock ("odd", 3) }, { "SSND", aiffSound (be16) } }), 2, {} },
            { "sound before common.aiff", aiff ({ { "SSND", aiffSound (be16) }, { "COMM", common16 } }), 2, {} },
            { "NONE.aifc", aifc ({ { "COMM", aiffCommon (2, frames, 16, "NONE", "not compressed") }, { "SSND", aiffSound (be16) } }), 2, {} },
            { "twos.aifc", aifc ({ { "COMM", aiffCommon (2, frames, 16, "twos", "odd") }, { "SSND", aiffSound (be16) } }), 2, {} },
            { "sowt.aifc", aifc ({ { "COMM", aiffCommon (2, frames, 16, "sowt") }, { "SSND", aiffSound (samples (2, Coding::signedInt, 16, 2, false)) } }), 2, {} },
            { "fl32.aifc", aifc ({ { "COMM", aiffCommon (2, frames, 32, "fl32") }, { "SSND", aiffSound (samples (2, Coding::floatingPoint, 32, 4, true)) } }), 2, {} },
            { "fl64.aifc", aifc ({ { "COMM", aiffCommon (2, frames, 64, "fl64") }, { "SSND", aiffSound (samples (2, Coding::floatingPoint, 64, 8, true)) } }), 2, {} },
            { "raw, its size said as 32.aifc", aifc ({ { "COMM", aiffCommon (2, frames, 32, "raw ") }, { "SSND", aiffSound (samples (2, Coding::unsignedInt, 8, 1, true)) } }), 2, {} },
            { "0-bit.aiff", aiff ({ { "COMM", aiffCommon (2, frames, 0) }, { "SSND", aiffSound (be16) } }), 2, "its sample size is 0 bits (a damaged file?)" },
            { "billion frames.aiff", aiff ({ { "COMM", aiffCommon (2, 1000000000, 16) }, { "SSND", aiffSound (be16) } }), 2,
              "its COMM chunk claims 1000000000 frames, its SSND chunk holds 9600 (a damaged file?)" },
            { "fewer frames.aiff", aiff ({ { "COMM", aiffCommon (2, frames - 1, 16) }, { "SSND", aiffSound (be16) } }), 2,
              "its COMM chunk claims 9599 frames, its SSND chunk holds 9600 (a damaged file?)" },
            { "odd rate.aiff", aiff ({ { "COMM", aiffRate (common16, 0x40, 0x0e, 0xbb, 0x80, 0xcc) }, { "SSND", aiffSound (be16) } }), 2, {} },
            { "no channels.aiff", aiff ({ { "COMM", aiffCommon (0, frames, 16) }, { "SSND", aiffSound (be16) } }), 2, "its header gives it no channels (a damaged file?)" },
            { "short common.aiff", aiff ({ { "COMM", juce::MemoryBlock (common16.getData(), 10) }, { "SSND", aiffSound (be16) } }), 2,
              "its COMM chunk is 10 bytes long, shorter than the 18 bytes it needs (a damaged file?)" },
            { "no common.aiff", aiff ({ { "SSND", aiffSound (be16) } }), 2, "it has no format (no \"COMM\" chunk; a damaged file?)" },
            { "unknown version.aifc", form ("FORM", "AIFC", { { "FVER", bytesOf ({ 0, 0, 0, 1 }) }, { "COMM", aiffCommon (2, frames, 16, "NONE") }, { "SSND", aiffSound (be16) } }), 2,
              "its AIFF-C version (FVER) is not the one this program reads (a damaged file?)" },
            { "version in plain.aiff", aiff ({ { "FVER", bytesOf ({ 0xa2, 0x80, 0x51, 0x40 }) }, { "COMM", common16 }, { "SSND", aiffSound (be16) } }), 2,
              "it has an AIFF-C version chunk (FVER) in a plain AIFF file (a damaged file?)" },
            { "ulaw.aifc", aifc ({ { "COMM", aiffCommon (2, frames, 16, "ulaw") }, { "SSND", aiffSound (be16) } }), 2,
              "its samples are compressed as \"ulaw\", which this program does not read" },
        };

        for (const auto& c : cases)
            checkCase (c);
    }

    /** A FLAC file's STREAMINFO, which FFmpeg's encoder writes first: its
        36-bit count of frames, and the checksum of its audio after it. */
    void setFlacFrames (juce::MemoryBlock& flac, uint64_t count)
    {
        auto* info = static_cast<uint8_t*> (flac.getData()) + 8;
        info[13] = (uint8_t) ((info[13] & 0xf0) | ((count >> 32) & 0x0f));

        for (int i = 0; i < 4; ++i)
            info[14 + i] = (uint8_t) ((count >> (24 - 8 * i)) & 0xff);
    }

    void setFlacChecksum (juce::MemoryBlock& flac, uint8_t value)
    {
        std::memset (static_cast<uint8_t*> (flac.getData()) + 8 + 18, value, 16);
    }

    TEST (HeaderEdges, FlacFilesReadAsFfmpegDecodesThemOrAreRefusedForWhatIsWrong)
    {
        const TemporaryFolder folder;
        const auto source = folder.file ("source.wav");
        const auto s16 = samples (2, Coding::signedInt, 16, 2, false);
        const auto bytes = wav ({ { "fmt ", wavFormat (1, 2, 16) }, { "data", s16 } });
        ASSERT_TRUE (source.replaceWithData (bytes.getData(), bytes.getSize()));

        const auto encoded = [&] (const juce::StringArray& options) {
            const auto flac = folder.file ("encoded.flac");
            auto args = juce::StringArray { "-i", source.getFullPathName(), "-c:a", "flac" };
            args.addArray (options);
            args.add (flac.getFullPathName());
            EXPECT_EQ (ffmpeg (args).exitCode, 0);
            juce::MemoryBlock data;
            EXPECT_TRUE (flac.loadFileAsData (data));
            EXPECT_EQ (std::memcmp (data.getData(), "fLaC\x00", 5), 0) << "STREAMINFO first";
            return data;
        };

        const auto whole = encoded ({});
        const auto changed = [&whole] (auto&& change) {
            auto copy = whole;
            change (copy);
            return copy;
        };

        juce::MemoryOutputStream tagged;
        tagged.write ("ID3\x03\x00\x00\x00\x00\x00\x0a", 10);
        tagged.write ("TIT2\x00\x00\x00\x00\x00\x00", 10); // one empty frame, as padding reads
        tagged << whole;

        const Case cases[] {
            { "16-bit.flac", whole, 2, {} },
            { "24-bit.flac", encoded ({ "-sample_fmt", "s32" }), 2, {} },
            { "claims one frame.flac", changed ([] (auto& f) { setFlacFrames (f, 1); }), 2, {} },
            { "claims no length.flac", changed ([] (auto& f) { setFlacFrames (f, 0); }), 2, {} },
            { "no checksum.flac", changed ([] (auto& f) { setFlacChecksum (f, 0); }), 2, {} },
            { "ID3 in front.flac", tagged.getMemoryBlock(), 2, {} },
            { "claims more frames.flac", changed ([] (auto& f) { setFlacFrames (f, frames + 1); }), 2,
              "its audio data ends early (" + juce::String (frames) + " of " + juce::String (frames + 1) + " frames; a truncated file?)" },
            { "claims a day and more.flac", changed ([] (auto& f) { setFlacFrames (f, (uint64_t) rate * 90000); }), 2,
              "it holds more than 24 hours of audio, the longest this program renders" },
            { "wrong checksum.flac", changed ([] (auto& f) { setFlacChecksum (f, 0x5a); }), 2,
              "its audio data is damaged (it does not match the checksum in its header)" },
            { "cut short.flac", juce::MemoryBlock (whole.getData(), whole.getSize() * 2 / 3), 2,
              "its audio data is damaged or ends part way through a frame" },
        };

        for (const auto& c : cases)
            checkCase (c);
    }
}
