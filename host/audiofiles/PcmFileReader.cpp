#include "PcmFileReader.h"

#include <cstring>

namespace QuorlinHost
{
    PcmFileReader::PcmFileReader (juce::InputStream* stream, const ChunkLayout& l)
        : juce::AudioFormatReader (stream, l.isWav() ? juce::WavAudioFormat().getFormatName() : juce::AiffAudioFormat().getFormatName()),
          layout (l),
          framesPerRead (juce::jmax (1, bytesPerRead / juce::jmax (1, l.blockAlign)))
    {
        sampleRate = layout.sampleRate;
        numChannels = (unsigned int) juce::jmax (0, layout.numChannels);

        // 64-bit floats are read as 32-bit ones: the deepest the host writes,
        // and more than any recording's noise floor needs.
        bitsPerSample = (unsigned int) juce::jmin (32, layout.bitsPerSample);
        usesFloatingPointData = true;
        lengthInSamples = juce::jmax ((juce::int64) 0, layout.claimedFrames());
        frames.allocate ((size_t) framesPerRead * (size_t) juce::jmax (1, layout.blockAlign), true);
    }

    float PcmFileReader::sampleAt (const char* bytes) const noexcept
    {
        const auto* b = reinterpret_cast<const uint8_t*> (bytes);
        const auto count = layout.bytesPerSample;

        if (layout.coding == ChunkLayout::Coding::floatingPoint)
        {
            if (count == 8)
            {
                const auto bits = layout.bigEndian ? juce::ByteOrder::bigEndianInt64 (b) : juce::ByteOrder::littleEndianInt64 (b);
                double value;
                std::memcpy (&value, &bits, sizeof (value));
                return (float) value;
            }

            const auto bits = layout.bigEndian ? juce::ByteOrder::bigEndianInt (b) : juce::ByteOrder::littleEndianInt (b);
            float value;
            std::memcpy (&value, &bits, sizeof (value));
            return value;
        }

        // The bytes as one unsigned word, the most significant first; the
        // sample fills the word from its top bit, so the word's own full scale
        // is the sample's.
        uint32_t word = 0;

        for (int i = 0; i < count; ++i)
            word = (word << 8) | b[layout.bigEndian ? i : count - 1 - i];

        const auto bits = 8 * count;
        const auto half = (double) ((juce::int64) 1 << (bits - 1));
        const auto value = layout.coding == ChunkLayout::Coding::unsignedInteger      ? (double) word - half
                           : (word & (uint32_t) ((juce::int64) 1 << (bits - 1))) != 0 ? (double) word - 2.0 * half
                                                                                      : (double) word;
        return (float) (value / half);
    }

    bool PcmFileReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                     juce::int64 startSampleInFile, int numSamples)
    {
        clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples,
                                           lengthInSamples);

        if (numSamples <= 0)
            return true;

        const auto frameBytes = layout.blockAlign;

        if (! input->setPosition (layout.dataStart + startSampleInFile * frameBytes))
            return false;

        while (numSamples > 0)
        {
            const auto count = juce::jmin (framesPerRead, numSamples);
            const auto wanted = count * frameBytes;
            const auto got = input->read (frames.get(), wanted);

            if (got < wanted)
                std::memset (frames.get() + juce::jmax (0, got), 0, (size_t) (wanted - juce::jmax (0, got)));

            for (int ch = 0; ch < numDestChannels; ++ch)
            {
                if (destSamples[ch] == nullptr)
                    continue;

                auto* dest = reinterpret_cast<float*> (destSamples[ch]) + startOffsetInDestBuffer;
                const auto offset = layout.bytesPerSample * juce::jmin (ch, (int) numChannels - 1);

                for (int i = 0; i < count; ++i)
                    dest[i] = sampleAt (frames.get() + i * frameBytes + offset);
            }

            if (got < wanted)
                return false;

            startOffsetInDestBuffer += count;
            numSamples -= count;
        }

        return true;
    }
}
