#pragma once

#include "ChunkLayout.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace QuorlinHost
{
    /** Reads the samples of a WAV (RIFF, RF64, BW64), AIFF or AIFF-C file
        where its chunk walk (ChunkLayout) found them, in whatever coding it
        gives: integers of 1 to 32 bits in one to four bytes either way round,
        unsigned 8-bit, and 32- or 64-bit floating point, as float. The
        framework's readers take the data's place and size from their own walk
        and know only some depths; this one reads what the header states. */
    class PcmFileReader : public juce::AudioFormatReader
    {
    public:
        /** The layout must be one without a refusal. */
        PcmFileReader (juce::InputStream* stream, const ChunkLayout& layout);

        bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                          int numSamples) override;

    private:
        float sampleAt (const char* bytes) const noexcept;

        static constexpr int bytesPerRead = 65536;

        const ChunkLayout layout;
        const int framesPerRead;
        juce::HeapBlock<char> frames;
    };
}
