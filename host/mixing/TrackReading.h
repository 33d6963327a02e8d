#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace QuorlinHost
{
    /** One input of a mix as it lines up in the mix: the whole file at the
        mix's rate, started offsetSeconds late (silence before it), with
        numChannels channels (a speech track is taken as mono, its channels
        averaged; music as stereo, a mono file in both). */
    struct PlacedTrack
    {
        juce::AudioBuffer<float> samples;
        double sourceRate = 0.0;
        int sourceChannels = 0;
        double sourceSeconds = 0.0;
    };

    /** Reads the file and places it; false with the file named in the error
        when it cannot be read whole. */
    bool readPlacedTrack (const juce::File& file, double mixRate, int numChannels, double offsetSeconds, PlacedTrack& track,
                          juce::String& error);

    /** The file's sample rate, for a mix that takes the first track's. */
    bool readSampleRate (const juce::File& file, double& sampleRate, juce::String& error);
}
