#include "TrackReading.h"

#include <cmath>

namespace
{
    constexpr int fileBlockFrames = 8192;

    /** The file's channels folded into the wanted count: averaged into one,
        or a single channel into both of a pair. */
    void foldChannels (const juce::AudioBuffer<float>& block, int numFrames, juce::AudioBuffer<float>& folded, int at)
    {
        const auto from = block.getNumChannels(), to = folded.getNumChannels();

        for (int c = 0; c < to; ++c)
        {
            if (to == from)
            {
                folded.copyFrom (c, at, block, c, 0, numFrames);
                continue;
            }

            if (to == 1)
            {
                folded.clear (0, at, numFrames);

                for (int s = 0; s < from; ++s)
                    folded.addFrom (0, at, block, s, 0, numFrames, 1.0f / (float) from);

                continue;
            }

            folded.copyFrom (c, at, block, juce::jmin (c, from - 1), 0, numFrames);
        }
    }
}

namespace QuorlinHost
{
    bool PlacedTrackReader::open (const juce::File& input, double mixRate, int channels, double offsetSeconds, juce::String& error)
    {
        file = input;
        numChannels = channels;

        if (! reader.open (file, error) || ! reader.checkWholeData (error))
            return false;

        ratio = reader.getSampleRate() / mixRate;
        lead = std::llround (juce::jmax (0.0, offsetSeconds) * mixRate);
        placedFrames = reader.getSampleRate() == mixRate ? reader.getLength() : (juce::int64) std::floor ((double) reader.getLength() / ratio);
        fileBlock.setSize (reader.getNumChannels(), fileBlockFrames);
        interpolators.resize ((size_t) numChannels);
        rewind();
        return true;
    }

    void PlacedTrackReader::rewind()
    {
        reader.rewind();
        position = 0;
        sourceRead = 0;
        pendingFrames = 0;

        for (auto& interpolator : interpolators)
            interpolator.reset();
    }

    bool PlacedTrackReader::readSource (int wanted, juce::String& error)
    {
        // Past the file's end the interpolators read silence, as from a padded copy of the whole file.
        if (pending.getNumSamples() < wanted)
            pending.setSize (numChannels, wanted, true, true);

        while (pendingFrames < wanted)
        {
            const auto numFrames = (int) juce::jmin ((juce::int64) juce::jmin (fileBlockFrames, wanted - pendingFrames),
                                                     reader.getLength() - sourceRead);

            if (numFrames <= 0)
            {
                pending.clear (pendingFrames, wanted - pendingFrames);
                pendingFrames = wanted;
                break;
            }

            if (! reader.read (fileBlock, numFrames, error))
            {
                error = file.getFullPathName() + ": " + error;
                return false;
            }

            foldChannels (fileBlock, numFrames, pending, pendingFrames);
            pendingFrames += numFrames;
            sourceRead += numFrames;
        }

        return true;
    }

    bool PlacedTrackReader::readPlaced (juce::AudioBuffer<float>& block, int start, int numFrames, juce::String& error)
    {
        const auto sameRate = ratio == 1.0;
        const auto wanted = sameRate ? numFrames : (int) std::ceil (numFrames * ratio) + 4;

        if (! readSource (wanted, error))
            return false;

        auto used = numFrames;

        for (int c = 0; c < numChannels; ++c)
        {
            if (sameRate)
                block.copyFrom (c, start, pending, c, 0, numFrames);
            else
                used = interpolators[(size_t) c].process (ratio, pending.getReadPointer (c), block.getWritePointer (c, start), numFrames);
        }

        pendingFrames -= used;

        for (int c = 0; c < numChannels && pendingFrames > 0; ++c)
            std::memmove (pending.getWritePointer (c), pending.getReadPointer (c, used), sizeof (float) * (size_t) pendingFrames);

        return true;
    }

    bool PlacedTrackReader::read (juce::AudioBuffer<float>& block, int numFrames, juce::String& error)
    {
        const auto end = position + numFrames;
        const auto placedEnd = lead + placedFrames;
        const auto from = juce::jlimit (position, end, lead), to = juce::jlimit (position, end, placedEnd);

        for (int c = 0; c < numChannels; ++c)
            block.clear (c, 0, numFrames);

        if (to > from && ! readPlaced (block, (int) (from - position), (int) (to - from), error))
            return false;

        position = end;
        return true;
    }

    bool readInBlocks (PlacedTrackReader& track, juce::int64 length, juce::AudioBuffer<float>& block,
                       const std::function<void (juce::int64, int)>& use, juce::String& error)
    {
        track.rewind();

        for (juce::int64 pos = 0; pos < length; pos += block.getNumSamples())
        {
            const auto numFrames = (int) juce::jmin ((juce::int64) block.getNumSamples(), length - pos);

            if (! track.read (block, numFrames, error))
                return false;

            use (pos, numFrames);
        }

        return true;
    }

    bool readSampleRate (const juce::File& file, double& sampleRate, juce::String& error)
    {
        AudioFileReader reader;

        if (! reader.open (file, error))
            return false;

        sampleRate = reader.getSampleRate();
        return true;
    }
}
