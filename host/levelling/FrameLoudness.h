#pragma once

#include "KWeighting.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace QuorlinHost
{
    /** The K-weighted mean square of a stream, all channels summed, frame by
        frame, in frames of the given length; the first samples given may be
        skipped (a latency), so frame k covers the same stretch of the file as
        the leveller's frame k. */
    class FrameLoudness
    {
    public:
        FrameLoudness (int numChannels, double sampleRate, int frameLength, juce::int64 samplesToSkip);

        void add (const juce::AudioBuffer<float>& block, int start, int numFrames);

        /** The frames so far, the last one even if it is short. */
        std::vector<float> finish();

    private:
        void finishFrame();

        const int frameLength;
        juce::int64 toSkip;
        std::vector<KWeighting> filters;
        std::vector<double> squares; // per channel, so the sums do not depend on the blocks
        std::vector<float> energies;
        int inFrame = 0;
    };
}
