#pragma once

#include "loudness/Loudness.h"

#include <memory>
#include <vector>

/** The meters stage: loudness measured by separate meters, the true peak of
    each channel apart, so each can run on a thread of its own. */
struct SplitMeter
{
    enum class Measured
    {
        everything, // loudness, range, sample and true peak
        integratedOnly, // the integrated loudness alone; the rest reads as none
        integratedAndTruePeak // the integrated loudness and the true peak
    };

    SplitMeter (int numChannels, double sampleRate, Measured measured = Measured::everything);

    QuorlinHost::Loudness result() const;

    QuorlinHost::LoudnessMeter loudness;
    std::vector<std::unique_ptr<QuorlinHost::LoudnessMeter>> truePeaks;
};

/** One channel of a block, as a block of its own. */
void addChannel (QuorlinHost::LoudnessMeter& meter, juce::AudioBuffer<float>& block, int channel, int numFrames);
