#include "SplitMeter.h"

SplitMeter::SplitMeter (int numChannels, double sampleRate, Measured measured)
    : loudness (numChannels, sampleRate,
                measured == Measured::everything ? QuorlinHost::LoudnessMeter::Measures::loudness
                                                 : QuorlinHost::LoudnessMeter::Measures::integrated)
{
    for (int ch = 0; measured != Measured::integratedOnly && ch < numChannels; ++ch)
        truePeaks.push_back (std::make_unique<QuorlinHost::LoudnessMeter> (1, sampleRate, QuorlinHost::LoudnessMeter::Measures::truePeak));
}

QuorlinHost::Loudness SplitMeter::result() const
{
    auto combined = loudness.result();

    for (const auto& peak : truePeaks)
        combined.truePeakDbtp = juce::jmax (combined.truePeakDbtp, peak->result().truePeakDbtp);

    return combined;
}

void addChannel (QuorlinHost::LoudnessMeter& meter, juce::AudioBuffer<float>& block, int channel, int numFrames)
{
    const juce::AudioBuffer<float> view (block.getArrayOfWritePointers() + channel, 1, numFrames);
    meter.add (view, 0, numFrames);
}
