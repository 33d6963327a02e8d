#include "FrameLoudness.h"

#include <cmath>

namespace QuorlinHost
{
    FrameLoudness::FrameLoudness (int numChannels, double sampleRate, int length, juce::int64 samplesToSkip)
        : frameLength (juce::jmax (1, length)), toSkip (juce::jmax ((juce::int64) 0, samplesToSkip))
    {
        for (int ch = 0; ch < numChannels; ++ch)
            filters.emplace_back (sampleRate);

        squares.assign ((size_t) juce::jmax (0, numChannels), 0.0);
    }

    void FrameLoudness::add (const juce::AudioBuffer<float>& block, int start, int numFrames)
    {
        const auto skip = (int) juce::jmin ((juce::int64) numFrames, toSkip);
        toSkip -= skip;
        const auto channels = juce::jmin ((int) filters.size(), block.getNumChannels());

        for (int pos = skip; pos < numFrames;)
        {
            const auto count = juce::jmin (numFrames - pos, frameLength - inFrame);

            for (int ch = 0; ch < channels; ++ch)
                filters[(size_t) ch].process (block.getReadPointer (ch, start + pos), count, squares[(size_t) ch], peakInFrame);

            inFrame += count;
            pos += count;

            if (inFrame == frameLength)
                finishFrame();
        }
    }

    void FrameLoudness::reserve (size_t numFrames)
    {
        energies.reserve (numFrames);
        peaks.reserve (numFrames);
    }

    std::vector<float> FrameLoudness::finish()
    {
        if (inFrame > 0)
            finishFrame();

        return energies;
    }

    void FrameLoudness::finishFrame()
    {
        auto sum = 0.0;

        for (auto& channel : squares)
        {
            sum += channel;
            channel = 0.0;
        }

        const auto meanSquare = sum / (double) juce::jmax (1, inFrame);
        energies.push_back (std::isfinite (meanSquare) ? (float) meanSquare : 0.0f);
        peaks.push_back (peakInFrame);
        peakInFrame = 0.0f;
        inFrame = 0;
    }
}
