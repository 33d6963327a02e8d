#include "TrackReading.h"

#include "audiofiles/AudioFiles.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    /** The file's channels folded into the wanted count: averaged into one,
        or a single channel into both of a pair. */
    void foldChannels (const juce::AudioBuffer<float>& block, int numFrames, juce::AudioBuffer<float>& folded)
    {
        const auto from = block.getNumChannels(), to = folded.getNumChannels();

        for (int c = 0; c < to; ++c)
        {
            if (to == from)
            {
                folded.copyFrom (c, 0, block, c, 0, numFrames);
                continue;
            }

            if (to == 1)
            {
                folded.clear (0, 0, numFrames);

                for (int s = 0; s < from; ++s)
                    folded.addFrom (0, 0, block, s, 0, numFrames, 1.0f / (float) from);

                continue;
            }

            folded.copyFrom (c, 0, block, juce::jmin (c, from - 1), 0, numFrames);
        }
    }

    /** The whole file, folded, at its own rate. */
    bool readWhole (QuorlinHost::AudioFileReader& reader, int numChannels, juce::AudioBuffer<float>& audio, juce::String& error)
    {
        const auto length = reader.getLength();

        if (length > (juce::int64) std::numeric_limits<int>::max())
        {
            error = "it is too long to mix";
            return false;
        }

        audio.setSize (numChannels, (int) length);
        juce::AudioBuffer<float> block (reader.getNumChannels(), 8192), folded (numChannels, 8192);

        for (juce::int64 pos = 0; pos < length; pos += block.getNumSamples())
        {
            const auto numFrames = (int) juce::jmin ((juce::int64) block.getNumSamples(), length - pos);

            if (! reader.read (block, numFrames, error))
                return false;

            foldChannels (block, numFrames, folded);

            for (int c = 0; c < numChannels; ++c)
                audio.copyFrom (c, (int) pos, folded, c, 0, numFrames);
        }

        return true;
    }

    /** The audio at another rate, by the framework's windowed-sinc interpolator. */
    juce::AudioBuffer<float> resampled (const juce::AudioBuffer<float>& audio, double fromRate, double toRate)
    {
        if (fromRate == toRate)
            return audio;

        const auto ratio = fromRate / toRate;
        const auto length = (int) std::floor (audio.getNumSamples() / ratio);
        juce::AudioBuffer<float> out (audio.getNumChannels(), juce::jmax (0, length));

        for (int c = 0; c < audio.getNumChannels(); ++c)
        {
            // The source is padded with silence, so the interpolator's last outputs read no further than it holds.
            std::vector<float> padded ((size_t) audio.getNumSamples() + 64, 0.0f);
            std::copy (audio.getReadPointer (c), audio.getReadPointer (c) + audio.getNumSamples(), padded.begin());
            juce::WindowedSincInterpolator interpolator;
            interpolator.process (ratio, padded.data(), out.getWritePointer (c), out.getNumSamples());
        }

        return out;
    }
}

namespace QuorlinHost
{
    bool readPlacedTrack (const juce::File& file, double mixRate, int numChannels, double offsetSeconds, PlacedTrack& track,
                          juce::String& error)
    {
        AudioFileReader reader;
        juce::AudioBuffer<float> audio;

        if (! reader.open (file, error) || ! reader.checkWholeData (error))
            return false;

        // The placed track is one buffer, whose length the framework counts in an int.
        const auto placedLength = std::max (0.0, offsetSeconds) * mixRate + (double) reader.getLength() * mixRate / reader.getSampleRate();

        if (placedLength >= (double) std::numeric_limits<int>::max())
        {
            error = file.getFullPathName() + ": placed at " + juce::String (offsetSeconds, 1) + " s it would make the mix longer than it can hold ("
                    + juce::String (std::numeric_limits<int>::max() / mixRate / 3600.0, 1) + " hours at its rate)";
            return false;
        }

        if (! readWhole (reader, numChannels, audio, error))
        {
            error = file.getFullPathName() + ": " + error;
            return false;
        }

        track.sourceRate = reader.getSampleRate();
        track.sourceChannels = reader.getNumChannels();
        track.sourceSeconds = (double) reader.getLength() / reader.getSampleRate();

        const auto atRate = resampled (audio, reader.getSampleRate(), mixRate);
        const auto lead = (int) std::llround (juce::jmax (0.0, offsetSeconds) * mixRate);
        track.samples.setSize (numChannels, lead + atRate.getNumSamples());
        track.samples.clear();

        for (int c = 0; c < numChannels; ++c)
            track.samples.copyFrom (c, lead, atRate, c, 0, atRate.getNumSamples());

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
