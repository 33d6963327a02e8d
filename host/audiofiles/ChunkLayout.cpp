#include "ChunkLayout.h"

#include <cstring>

namespace QuorlinHost
{
    namespace
    {
        // More chunks than any recording has: the walk stops there.
        constexpr int maxChunks = 10000;

        // The size a WAV writer leaves when it streams and cannot seek back,
        // and the one an RF64 file gives where the real size is in its ds64 chunk.
        constexpr juce::int64 streamedSize = 0xffffffff;

        uint32_t littleEndian32 (const uint8_t* b) { return (uint32_t) juce::ByteOrder::littleEndianInt (b); }
        uint32_t bigEndian32 (const uint8_t* b) { return (uint32_t) juce::ByteOrder::bigEndianInt (b); }
        uint16_t littleEndian16 (const uint8_t* b) { return (uint16_t) juce::ByteOrder::littleEndianShort (b); }
        uint16_t bigEndian16 (const uint8_t* b) { return (uint16_t) juce::ByteOrder::bigEndianShort (b); }

        bool readExactly (juce::InputStream& in, void* into, int bytes) { return in.read (into, bytes) == bytes; }

        /** A WAV format tag's name, for a refusal. */
        juce::String wavCodingName (int tag)
        {
            switch (tag)
            {
                case 0x0002: return "Microsoft ADPCM";
                case 0x0006: return "A-law";
                case 0x0007: return "mu-law";
                case 0x0011: return "IMA ADPCM";
                case 0x0031: return "GSM 6.10";
                case 0x0055: return "MP3";
                default: return "format 0x" + juce::String::toHexString (tag).paddedLeft ('0', 4);
            }
        }

        /** The sample coding's bits in their bytes, or why they cannot be read. */
        juce::String checkSampleSize (ChunkLayout& layout)
        {
            const auto bits = layout.bitsPerSample;

            if (bits <= 0)
                return "its sample size is " + juce::String (bits) + " bits (a damaged file?)";

            if (layout.coding == ChunkLayout::Coding::floatingPoint)
                return bits == 32 || bits == 64 ? juce::String() : "its floating-point samples are " + juce::String (bits) + " bits, not 32 or 64";

            if (bits > 32)
                return "its samples are " + juce::String (bits) + "-bit integers, more than the 32 bits this program reads";

            return {};
        }

        void readWavFormat (juce::InputStream& in, juce::int64 size, ChunkLayout& layout)
        {
            uint8_t fmt[40] {};
            layout.hasFormat = true;

            if (size < 16 || ! readExactly (in, fmt, (int) juce::jmin ((juce::int64) sizeof (fmt), size)))
            {
                layout.refusal = "its format chunk is " + juce::String (size) + " bytes long, shorter than the 16 bytes of a format (a damaged file?)";
                return;
            }

            auto tag = (int) littleEndian16 (fmt);
            layout.numChannels = littleEndian16 (fmt + 2);
            layout.sampleRate = (double) littleEndian32 (fmt + 4);
            layout.blockAlign = littleEndian16 (fmt + 12);
            layout.bitsPerSample = littleEndian16 (fmt + 14);
            const auto containerBits = layout.bitsPerSample;

            // WAVE_FORMAT_EXTENSIBLE: the coding is the first two bytes of its
            // sub-format GUID, and the bits that carry the sample are given apart
            // from the container's.
            if (tag == 0xfffe)
            {
                if (size < 40)
                {
                    layout.refusal = "its extensible format chunk is " + juce::String (size) + " bytes long, shorter than the 40 bytes it needs (a damaged file?)";
                    return;
                }

                tag = littleEndian16 (fmt + 24);

                const auto valid = (int) littleEndian16 (fmt + 18);

                if (valid > containerBits)
                {
                    layout.refusal = "its samples' " + juce::String (valid) + " valid bits are more than their " + juce::String (containerBits)
                                     + "-bit container holds (a damaged file?)";
                    return;
                }

                if (valid > 0)
                    layout.bitsPerSample = valid;
            }

            if (tag != 1 && tag != 3)
            {
                layout.refusal = "its samples are coded as " + wavCodingName (tag) + ", which this program does not read";
                return;
            }

            layout.coding = tag == 3             ? ChunkLayout::Coding::floatingPoint
                            : containerBits <= 8 ? ChunkLayout::Coding::unsignedInteger
                                                 : ChunkLayout::Coding::integer;
            layout.bytesPerSample = (containerBits + 7) / 8;

            // A float fills its container whatever the valid bits say.
            if (layout.coding == ChunkLayout::Coding::floatingPoint)
                layout.bitsPerSample = containerBits;
        }

        /** The rate an AIFF gives as an 80-bit extended float, rounded to whole
            hertz as players take it; 0 for a negative one or one past 2^63. */
        double aiffRate (const uint8_t* b)
        {
            const auto exponent = ((b[0] << 8) | b[1]) - 16383 - 63;
            uint64_t mantissa = 0;

            for (int i = 0; i < 8; ++i)
                mantissa = (mantissa << 8) | b[2 + i];

            if (exponent < -63 || exponent >= 0)
                return exponent == 0 ? (double) mantissa : 0.0;

            return (double) ((mantissa >> -exponent) + ((mantissa >> (-exponent - 1)) & 1));
        }

        /** An AIFF-C coding, which names its samples' size itself where it
            is not "NONE" or "twos": that, not the COMM chunk's, is their size. */
        void readAiffCoding (const uint8_t* type, ChunkLayout& layout)
        {
            const auto is = [type] (const char* name) { return std::memcmp (type, name, 4) == 0; };

            if (is ("NONE") || is ("twos"))
                return;

            struct Coding
            {
                const char* name;
                int bits;
                ChunkLayout::Coding coding;
                bool bigEndian;
            };

            constexpr Coding codings[] { { "sowt", 16, ChunkLayout::Coding::integer, false },
                                         { "in24", 24, ChunkLayout::Coding::integer, true },
                                         { "in32", 32, ChunkLayout::Coding::integer, true },
                                         { "raw ", 8, ChunkLayout::Coding::unsignedInteger, true },
                                         { "fl32", 32, ChunkLayout::Coding::floatingPoint, true },
                                         { "FL32", 32, ChunkLayout::Coding::floatingPoint, true },
                                         { "fl64", 64, ChunkLayout::Coding::floatingPoint, true },
                                         { "FL64", 64, ChunkLayout::Coding::floatingPoint, true } };

            for (const auto& c : codings)
                if (is (c.name))
                {
                    layout.bitsPerSample = c.bits;
                    layout.coding = c.coding;
                    layout.bigEndian = c.bigEndian;
                    return;
                }

            juce::String name;

            for (int i = 0; i < 4; ++i)
                name << (type[i] >= 32 && type[i] < 127 ? juce::String::charToString ((juce::juce_wchar) type[i]) : juce::String ("?"));

            layout.refusal = "its samples are compressed as \"" + name + "\", which this program does not read";
        }

        void readAiffCommon (juce::InputStream& in, juce::int64 size, bool compressedForm, ChunkLayout& layout)
        {
            uint8_t common[22] {};
            layout.hasFormat = true;
            const auto needed = compressedForm ? 22 : 18;

            if (size < needed || ! readExactly (in, common, needed))
            {
                layout.refusal = "its COMM chunk is " + juce::String (size) + " bytes long, shorter than the " + juce::String (needed)
                                 + " bytes it needs (a damaged file?)";
                return;
            }

            layout.numChannels = bigEndian16 (common);
            layout.statedFrames = (juce::int64) bigEndian32 (common + 2);
            layout.bitsPerSample = (int16_t) bigEndian16 (common + 6);
            layout.sampleRate = aiffRate (common + 8);
            layout.bigEndian = true;

            if (compressedForm)
                readAiffCoding (common + 18, layout);

            layout.bytesPerSample = (juce::jmax (0, layout.bitsPerSample) + 7) / 8;
            layout.blockAlign = layout.bytesPerSample * layout.numChannels;
        }

        ChunkLayout::Kind kindOf (const uint8_t* form)
        {
            if (std::memcmp (form + 8, "WAVE", 4) == 0)
                return std::memcmp (form, "RIFF", 4) == 0                                         ? ChunkLayout::Kind::wav
                       : std::memcmp (form, "RF64", 4) == 0 || std::memcmp (form, "BW64", 4) == 0 ? ChunkLayout::Kind::rf64
                                                                                                  : ChunkLayout::Kind::other;

            if (std::memcmp (form, "FORM", 4) == 0 && (std::memcmp (form + 8, "AIFF", 4) == 0 || std::memcmp (form + 8, "AIFC", 4) == 0))
                return ChunkLayout::Kind::aiff;

            return ChunkLayout::Kind::other;
        }

        /** A WAV chunk whose content starts at content and runs size bytes, or
            to the file's end when streamed. */
        void readWavChunk (juce::InputStream& in, const uint8_t* header, juce::int64 size, juce::int64 content, juce::int64 fileSize,
                           juce::int64 ds64DataBytes, ChunkLayout& layout)
        {
            if (std::memcmp (header, "fmt ", 4) == 0 && ! layout.hasFormat)
            {
                readWavFormat (in, size, layout);
            }
            else if (std::memcmp (header, "data", 4) == 0)
            {
                // Which of two would be the audio is anyone's guess.
                if (layout.hasData)
                {
                    layout.refusal = "it has more than one audio data chunk (\"data\"; a damaged file?)";
                    return;
                }

                // An RF64 file's data size is its ds64 chunk's; a WAV whose
                // writer left it at none (0) or the largest runs to the end.
                layout.hasData = true;
                layout.dataStart = content;
                layout.streamed = ds64DataBytes < 0 && (size == streamedSize || size == 0);
                layout.dataBytes = ds64DataBytes >= 0 ? ds64DataBytes : layout.streamed ? fileSize - content
                                                                                        : size;
            }
        }

        /** An AIFF chunk; false when the walk cannot go on. */
        bool readAiffChunk (juce::InputStream& in, const uint8_t* header, juce::int64 size, juce::int64 content, bool compressedForm,
                            ChunkLayout& layout)
        {
            if (std::memcmp (header, "COMM", 4) == 0 && ! layout.hasFormat)
            {
                readAiffCommon (in, size, compressedForm, layout);
            }
            else if (std::memcmp (header, "FVER", 4) == 0)
            {
                // The version says how the COMM chunk reads: readers go by it
                // rather than by the form's type, so the two must agree.
                uint8_t version[4] {};
                constexpr uint32_t aiffCVersion1 = 0xa2805140;

                if (! compressedForm)
                    layout.refusal = "it has an AIFF-C version chunk (FVER) in a plain AIFF file (a damaged file?)";
                else if (size < 4 || ! readExactly (in, version, 4) || bigEndian32 (version) != aiffCVersion1)
                    layout.refusal = "its AIFF-C version (FVER) is not the one this program reads (a damaged file?)";
            }
            else if (std::memcmp (header, "SSND", 4) == 0 && ! layout.hasData)
            {
                uint8_t offset[4] {};

                if (size < 8 || ! readExactly (in, offset, 4))
                    return false;

                layout.hasData = true;
                layout.dataStart = content + 8 + (juce::int64) bigEndian32 (offset);
                layout.dataBytes = juce::jmax ((juce::int64) 0, size - 8 - (juce::int64) bigEndian32 (offset));
            }

            return true;
        }

        /** The data's size from an RF64 file's ds64 chunk, which comes first; -1 for none. */
        juce::int64 readDs64DataBytes (juce::InputStream& in)
        {
            uint8_t chunk[24] {};

            if (! in.setPosition (12) || ! readExactly (in, chunk, 24) || std::memcmp (chunk, "ds64", 4) != 0 || littleEndian32 (chunk + 4) < 16)
                return -1;

            const auto bytes = (juce::int64) juce::ByteOrder::littleEndianInt64 (chunk + 16);
            return bytes >= 0 ? bytes : -1;
        }

        /** The format's figures checked against each other, once the walk is done. */
        void checkFormat (ChunkLayout& layout)
        {
            if (layout.refusal.isNotEmpty() || ! layout.hasFormat)
                return;

            if (layout.numChannels <= 0)
            {
                layout.refusal = "its header gives it no channels (a damaged file?)";
                return;
            }

            if (const auto why = checkSampleSize (layout); why.isNotEmpty())
            {
                layout.refusal = why;
                return;
            }

            layout.bytesPerSample = layout.coding == ChunkLayout::Coding::floatingPoint ? layout.bitsPerSample / 8 : layout.bytesPerSample;

            if (layout.isWav() && layout.blockAlign != layout.bytesPerSample * layout.numChannels)
            {
                layout.refusal = "its frames of " + juce::String (layout.blockAlign) + " bytes do not hold " + juce::String (layout.numChannels)
                                 + " channels of " + juce::String (layout.bytesPerSample) + "-byte samples (a damaged file?)";
                return;
            }

            layout.blockAlign = layout.bytesPerSample * layout.numChannels;
        }
    }

    juce::int64 ChunkLayout::claimedFrames() const noexcept
    {
        if (blockAlign <= 0)
            return 0;

        return kind == Kind::aiff ? statedFrames : dataBytes / blockAlign;
    }

    ChunkLayout readChunkLayout (const juce::File& file)
    {
        juce::FileInputStream in (file);

        if (! in.openedOk())
            return {};

        return readChunkLayout (in);
    }

    ChunkLayout readChunkLayout (juce::InputStream& in)
    {
        ChunkLayout layout;
        uint8_t form[12] {};

        if (! in.setPosition (0) || ! readExactly (in, form, 12))
            return layout;

        layout.kind = kindOf (form);

        if (layout.kind == ChunkLayout::Kind::other)
            return layout;

        const auto aiff = layout.kind == ChunkLayout::Kind::aiff;
        const auto compressedForm = aiff && std::memcmp (form + 8, "AIFC", 4) == 0;
        const auto ds64DataBytes = layout.kind == ChunkLayout::Kind::rf64 ? readDs64DataBytes (in) : (juce::int64) -1;
        const auto fileSize = in.getTotalLength();
        juce::int64 at = 12;

        // The whole file is walked, not just the form's stated size: a streamed
        // WAV states none.
        for (int chunks = 0; chunks < maxChunks && at + 8 <= fileSize; ++chunks)
        {
            uint8_t header[8] {};

            if (! in.setPosition (at) || ! readExactly (in, header, 8))
                break;

            const auto size = (juce::int64) (aiff ? bigEndian32 (header + 4) : littleEndian32 (header + 4));
            const auto content = at + 8;

            if (! aiff)
                readWavChunk (in, header, size, content, fileSize, ds64DataBytes, layout);
            else if (! readAiffChunk (in, header, size, content, compressedForm, layout))
                break;

            if (layout.hasFormat && layout.hasData && (layout.streamed || layout.refusal.isNotEmpty()))
                break;

            // The data chunk of an RF64 file states its size in ds64 alone.
            const auto skipped = ! aiff && std::memcmp (header, "data", 4) == 0 && ds64DataBytes >= 0 ? ds64DataBytes : size;
            at = content + skipped + (skipped & 1);
        }

        checkFormat (layout);
        return layout;
    }
}
