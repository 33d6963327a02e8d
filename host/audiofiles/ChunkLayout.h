#pragma once

#include <juce_core/juce_core.h>

namespace QuorlinHost
{
    /** What a WAV (RIFF, RF64 or BW64), AIFF or AIFF-C file's header says,
        found by walking its chunks in whatever order they come and taking each
        chunk's size as it is stated: where its format and audio data lie, and
        how its samples are coded. A header that cannot be read as it stands
        says why in refusal; nothing in it is guessed at. */
    struct ChunkLayout
    {
        enum class Kind
        {
            other,
            wav,
            rf64,
            aiff
        };

        enum class Coding
        {
            integer,
            unsignedInteger, // 8-bit WAV, and AIFF-C "raw "
            floatingPoint
        };

        Kind kind = Kind::other;
        bool hasFormat = false, hasData = false;

        // Where the audio data starts, and how many bytes of it there are: as
        // its chunk states (an RF64 file's ds64 chunk), or up to the file's end
        // for a WAV written as a stream, whose writer could not go back to fill
        // in the size.
        juce::int64 dataStart = 0, dataBytes = 0;
        bool streamed = false;

        // The format: bitsPerSample counts the bits that carry the sample, which
        // sit in bytesPerSample bytes (12 bits in two, say), and a frame is
        // blockAlign bytes.
        int numChannels = 0, bitsPerSample = 0, bytesPerSample = 0, blockAlign = 0;
        double sampleRate = 0.0;
        Coding coding = Coding::integer;
        bool bigEndian = false;

        // The frames an AIFF's COMM chunk states; a WAV's come from its data alone.
        juce::int64 statedFrames = -1;

        /** Why the header cannot be read, or nothing. */
        juce::String refusal;

        bool isWav() const noexcept { return kind == Kind::wav || kind == Kind::rf64; }
        bool isFloat64Wav() const noexcept { return isWav() && hasFormat && coding == Coding::floatingPoint && bitsPerSample == 64; }

        /** The frames the header claims: the COMM chunk's for an AIFF, the data's for a WAV. */
        juce::int64 claimedFrames() const noexcept;
    };

    ChunkLayout readChunkLayout (const juce::File& file);
    ChunkLayout readChunkLayout (juce::InputStream& in);
}
