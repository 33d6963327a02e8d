#pragma once

#include <juce_core/juce_core.h>

namespace QuorlinHost
{
    /** Where a WAV's or AIFF's format and audio data chunks lie, found by
        walking its chunks in whatever order they come. The framework's
        readers take the data's length from the format chunk read before it,
        so a file that names its audio data first reads as empty; this walk
        lets the reader set the length from the chunks as they are. */
    struct ChunkLayout
    {
        enum class Kind
        {
            other,
            wav,
            rf64,
            aiff
        };

        Kind kind = Kind::other;
        bool hasFormat = false, hasData = false;

        // Where the audio data starts, and how many bytes of it there are: as
        // its chunk states, or up to the file's end for a WAV written as a
        // stream, whose writer could not go back to fill in the size.
        juce::int64 dataStart = 0, dataBytes = 0;
        bool streamed = false;

        // From a WAV's format chunk.
        int numChannels = 0, bitsPerSample = 0, blockAlign = 0;
        double sampleRate = 0.0;
        bool floatingPoint = false;

        bool isFloat64Wav() const noexcept { return kind == Kind::wav && hasFormat && floatingPoint && bitsPerSample == 64; }
    };

    ChunkLayout readChunkLayout (const juce::File& file);
}
