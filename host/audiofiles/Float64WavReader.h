#pragma once

#include "ChunkLayout.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace QuorlinHost
{
    /** Reads a WAV of 64-bit floating-point samples, which the framework's
        reader refuses, as 32-bit float: the deepest the host writes, and more
        than any recording's noise floor needs. */
    class Float64WavReader : public juce::AudioFormatReader
    {
    public:
        Float64WavReader (juce::InputStream* stream, const ChunkLayout& layout);

        bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                          int numSamples) override;

    private:
        static constexpr int framesPerRead = 1024;

        juce::int64 dataStart = 0;
        int bytesPerFrame = 0;
        juce::HeapBlock<char> frames;
    };
}
