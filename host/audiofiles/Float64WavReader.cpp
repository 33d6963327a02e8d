/*
 * Turns 64-bit WAV samples into 32-bit floats, using the data position and size that a ChunkLayout
 * supplies. Reads go through one reused buffer of framesPerRead frames, so the object serves one
 * read at a time.
 */
#include "Float64WavReader.h"

#include <cstring>

namespace QuorlinHost
{
    Float64WavReader::Float64WavReader (juce::InputStream* stream, const ChunkLayout& layout)
        : juce::AudioFormatReader (stream, juce::WavAudioFormat().getFormatName()),
          dataStart (layout.dataStart),
          bytesPerFrame (8 * layout.numChannels)
    {
        sampleRate = layout.sampleRate;
        numChannels = (unsigned int) juce::jmax (0, layout.numChannels);
        bitsPerSample = 32;
        usesFloatingPointData = true;
        // Whole frames only: 100 data bytes in stereo, at 16 bytes a frame, give 6 frames and
        // leave 4 bytes unused.
        lengthInSamples = bytesPerFrame > 0 ? layout.dataBytes / bytesPerFrame : 0;
        frames.allocate ((size_t) juce::jmax (1, bytesPerFrame * framesPerRead), true);
    }

    bool Float64WavReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                        juce::int64 startSampleInFile, int numSamples)
    {
        // Silences what lies past the end and shortens numSamples to match, which may leave
        // nothing to read.
        clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples,
                                           lengthInSamples);

        if (numSamples <= 0)
            return true;

        if (! input->setPosition (dataStart + startSampleInFile * bytesPerFrame))
            return false;

        while (numSamples > 0)
        {
            const auto count = juce::jmin (framesPerRead, numSamples);
            const auto wanted = count * bytesPerFrame;
            const auto got = input->read (frames.get(), wanted);

            // A short read is filled up with silence and still converted before the method returns
            // false; a negative result counts as no bytes.
            if (got < wanted)
                std::memset (frames.get() + juce::jmax (0, got), 0, (size_t) (wanted - juce::jmax (0, got)));

            for (int ch = 0; ch < numDestChannels; ++ch)
            {
                if (destSamples[ch] == nullptr)
                    continue;

                auto* dest = reinterpret_cast<float*> (destSamples[ch]) + startOffsetInDestBuffer;

                for (int i = 0; i < count; ++i)
                {
                    // Destination channels beyond the file's repeat its last one, so a mono file
                    // fills both sides of a stereo buffer.
                    const auto* bytes = frames.get() + i * bytesPerFrame + 8 * juce::jmin (ch, (int) numChannels - 1);
                    const auto bits = juce::ByteOrder::littleEndianInt64 (bytes);
                    double value;
                    std::memcpy (&value, &bits, sizeof (value));
                    dest[i] = (float) value;
                }
            }

            if (got < wanted)
                return false;

            startOffsetInDestBuffer += count;
            numSamples -= count;
        }

        return true;
    }
}
