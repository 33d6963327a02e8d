#pragma once

#include "loudness/Loudness.h"

#include <memory>
#include <vector>

/** The meters stage: loudness measured by separate meters, the true peak of
    each channel apart, so each can run on a thread of its own. */
struct SplitMeter
{
    /** Without truePeaks, the loudness alone (the true peak reads as none). */
    SplitMeter (int numChannels, double sampleRate, bool truePeaks = true);

    QuorlinHost::Loudness result() const;

    QuorlinHost::LoudnessMeter loudness;
    std::vector<std::unique_ptr<QuorlinHost::LoudnessMeter>> truePeaks;
};

/** One channel of a block, as a block of its own. */
void addChannel (QuorlinHost::LoudnessMeter& meter, juce::AudioBuffer<float>& block, int channel, int numFrames);
