#include "InputStaging.h"

#include <juce_core/juce_core.h>

#include <cmath>

double designLoudnessLufs (double sensitivity, double inputGainDb, int numChannels)
{
    // The boost works between the gate, fully open from a side-chain level of
    // -30 dBFS (closed at -50), and the threshold set by the sensitivity: the
    // curve is made for a detector level halfway between the two. Loudness
    // reads about that level for one channel (the K-weighting and the RMS
    // against rectified average roughly cancel on speech), plus 3 dB for two
    // channels that sum. The plug-in's own input gain comes before its detector.
    constexpr auto gateOpenDbfs = -30.0;
    const auto d = (sensitivity - 1.0) / 9.0;
    const auto thresholdDb = 12.0 * d - 24.0;
    const auto detectorDb = 0.5 * (thresholdDb + gateOpenDbfs);
    return detectorDb + 10.0 * std::log10 ((double) juce::jmax (1, numChannels)) - inputGainDb;
}

double automaticPreGainDb (const QuorlinHost::Loudness& input, double sensitivity, double inputGainDb, int numChannels)
{
    if (! std::isfinite (input.integratedLufs))
        return 0.0;

    auto gain = designLoudnessLufs (sensitivity, inputGainDb, numChannels) - input.integratedLufs;

    if (std::isfinite (input.samplePeakDbfs))
        gain = juce::jmin (gain, -1.0 - input.samplePeakDbfs);

    return juce::jlimit (minimumPreGainDb, maximumPreGainDb, gain);
}
