#pragma once

#include "audiofiles/AudioFiles.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>

namespace QuorlinHost
{
    /** One input of a mix as it lines up in the mix, read block by block at
        the mix's rate: silence for offsetSeconds, then the file, then silence
        again for as long as it is asked for. A speech track is taken as mono
        (its channels averaged), music as stereo (a mono file in both). Every
        pass reads the file again from its start (rewind()), so no pass holds
        more of it than a block. */
    class PlacedTrackReader
    {
    public:
        PlacedTrackReader() = default;
        PlacedTrackReader (const PlacedTrackReader&) = delete;
        PlacedTrackReader& operator= (const PlacedTrackReader&) = delete;

        /** Opens the file and checks its data whole; false with the file named in the error otherwise. */
        bool open (const juce::File& file, double mixRate, int numChannels, double offsetSeconds, juce::String& error);

        /** The next numFrames into the start of the block's first getNumChannels() channels. */
        bool read (juce::AudioBuffer<float>& block, int numFrames, juce::String& error);

        /** Back to the mix's first frame, for another pass. */
        void rewind();

        int getNumChannels() const noexcept { return numChannels; }

        /** The frames from the mix's start to the track's end. */
        juce::int64 getPlacedLength() const noexcept { return lead + placedFrames; }

        double getSourceRate() const noexcept { return reader.getSampleRate(); }
        int getSourceChannels() const noexcept { return reader.getNumChannels(); }
        double getSourceSeconds() const noexcept { return (double) reader.getLength() / reader.getSampleRate(); }

    private:
        bool readSource (int numFrames, juce::String& error);
        bool readPlaced (juce::AudioBuffer<float>& block, int start, int numFrames, juce::String& error);

        AudioFileReader reader;
        juce::File file;
        int numChannels = 1;
        double ratio = 1.0; // source frames per mix frame
        juce::int64 lead = 0, placedFrames = 0, position = 0, sourceRead = 0;

        // The file's frames, folded, not yet taken by the interpolators.
        juce::AudioBuffer<float> pending, fileBlock;
        int pendingFrames = 0;
        std::vector<juce::WindowedSincInterpolator> interpolators;
    };

    /** One pass over the track from the mix's start: length frames, block by
        block into the block (of blockFrames), each handed to use with its
        position in the mix. */
    bool readInBlocks (PlacedTrackReader& track, juce::int64 length, juce::AudioBuffer<float>& block,
                       const std::function<void (juce::int64, int)>& use, juce::String& error);

    /** The file's sample rate, for a mix that takes the first track's. */
    bool readSampleRate (const juce::File& file, double& sampleRate, juce::String& error);
}
