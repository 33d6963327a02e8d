#pragma once

#include "KWeighting.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace QuorlinHost
{
    /** The K-weighted mean square of a stream, all channels summed, and its
        sample peak, frame by frame, in frames of the given length; the first
        samples given may be skipped (a latency), so frame k covers the same
        stretch of the file as the leveller's frame k. Samples that are not
        finite numbers count as silence. */
    class FrameLoudness
    {
    public:
        FrameLoudness (int numChannels, double sampleRate, int frameLength, juce::int64 samplesToSkip);

        void add (const juce::AudioBuffer<float>& block, int start, int numFrames);

        /** Makes room for this many frames at once. */
        void reserve (size_t numFrames);

        /** The frames' energies so far, the last frame even if it is short. */
        std::vector<float> finish();

        /** The frames' sample peaks (all channels), as far as finished. */
        const std::vector<float>& getPeaks() const noexcept { return peaks; }

    private:
        void finishFrame();

        const int frameLength;
        juce::int64 toSkip;
        std::vector<KWeighting> filters;
        std::vector<double> squares; // per channel, so the sums do not depend on the blocks
        std::vector<float> energies, peaks;
        float peakInFrame = 0.0f;
        int inFrame = 0;
    };
}
