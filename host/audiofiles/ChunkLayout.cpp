#include "ChunkLayout.h"

#include <cstring>

namespace QuorlinHost
{
    namespace
    {
        // More chunks than any recording has: the walk stops there.
        constexpr int maxChunks = 10000;

        // The size a WAV writer leaves when it streams and cannot seek back.
        constexpr juce::int64 streamedSize = 0xffffffff;

        uint32_t littleEndian32 (const uint8_t* b) { return (uint32_t) juce::ByteOrder::littleEndianInt (b); }
        uint32_t bigEndian32 (const uint8_t* b) { return (uint32_t) juce::ByteOrder::bigEndianInt (b); }

        bool readExactly (juce::InputStream& in, void* into, int bytes) { return in.read (into, bytes) == bytes; }

        void readWavFormat (juce::InputStream& in, juce::int64 size, ChunkLayout& layout)
        {
            uint8_t fmt[40] {};

            if (size < 16 || ! readExactly (in, fmt, (int) juce::jmin ((juce::int64) sizeof (fmt), size)))
                return;

            const auto tag = juce::ByteOrder::littleEndianShort (fmt);
            layout.hasFormat = true;
            layout.numChannels = juce::ByteOrder::littleEndianShort (fmt + 2);
            layout.sampleRate = (double) littleEndian32 (fmt + 4);
            layout.blockAlign = juce::ByteOrder::littleEndianShort (fmt + 12);
            layout.bitsPerSample = juce::ByteOrder::littleEndianShort (fmt + 14);

            // WAVE_FORMAT_IEEE_FLOAT, or WAVE_FORMAT_EXTENSIBLE whose sub-format GUID starts with it.
            layout.floatingPoint = tag == 3 || (tag == 0xfffe && size >= 40 && juce::ByteOrder::littleEndianShort (fmt + 24) == 3);
        }
        ChunkLayout::Kind kindOf (const uint8_t* form)
        {
            if (std::memcmp (form + 8, "WAVE", 4) == 0)
                return std::memcmp (form, "RIFF", 4) == 0   ? ChunkLayout::Kind::wav
                       : std::memcmp (form, "RF64", 4) == 0 ? ChunkLayout::Kind::rf64
                                                            : ChunkLayout::Kind::other;

            if (std::memcmp (form, "FORM", 4) == 0 && (std::memcmp (form + 8, "AIFF", 4) == 0 || std::memcmp (form + 8, "AIFC", 4) == 0))
                return ChunkLayout::Kind::aiff;

            return ChunkLayout::Kind::other;
        }

        /** A WAV chunk whose content starts at content and runs size bytes, or
            to the file's end when streamed. */
        void readWavChunk (juce::InputStream& in, const uint8_t* header, juce::int64 size, juce::int64 content, juce::int64 fileSize, ChunkLayout& layout)
        {
            if (std::memcmp (header, "fmt ", 4) == 0)
            {
                readWavFormat (in, size, layout);
            }
            else if (std::memcmp (header, "data", 4) == 0)
            {
                layout.hasData = true;
                layout.dataStart = content;
                layout.streamed = size == streamedSize;
                layout.dataBytes = layout.streamed ? fileSize - content : size;
            }
        }

        /** An AIFF chunk; false when the walk cannot go on. */
        bool readAiffChunk (juce::InputStream& in, const uint8_t* header, juce::int64 size, juce::int64 content, ChunkLayout& layout)
        {
            if (std::memcmp (header, "COMM", 4) == 0)
            {
                layout.hasFormat = true;
            }
            else if (std::memcmp (header, "SSND", 4) == 0)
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
    }

    ChunkLayout readChunkLayout (const juce::File& file)
    {
        ChunkLayout layout;
        juce::FileInputStream in (file);
        uint8_t form[12] {};

        if (! in.openedOk() || ! readExactly (in, form, 12))
            return layout;

        layout.kind = kindOf (form);

        // An RF64 file's sizes are in its ds64 chunk, which the framework reads.
        if (layout.kind != ChunkLayout::Kind::wav && layout.kind != ChunkLayout::Kind::aiff)
            return layout;

        const auto aiff = layout.kind == ChunkLayout::Kind::aiff;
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
                readWavChunk (in, header, size, content, fileSize, layout);
            else if (! readAiffChunk (in, header, size, content, layout))
                break;

            if (layout.hasFormat && layout.hasData && layout.streamed)
                break;

            at = content + size + (size & 1);
        }

        return layout;
    }
}
