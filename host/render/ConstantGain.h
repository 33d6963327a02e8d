#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

/** A gain in decibels as a factor for the samples. */
inline float gainFactor (double decibels)
{
    return (float) std::pow (10.0, decibels * 0.05);
}

/** One constant gain on every block: the pre-gain before the plug-in, and the
    gain after it that meets a loudness target. A gain of 0 dB leaves the
    samples untouched. */
class ConstantGain
{
public:
    explicit ConstantGain (double decibels) : gainDb (decibels), factor (gainFactor (decibels)) {}

    void apply (juce::AudioBuffer<float>& block, int numFrames) const
    {
        if (gainDb != 0.0)
            block.applyGain (0, numFrames, factor);
    }

private:
    const double gainDb;
    const float factor;
};
