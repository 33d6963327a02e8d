#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace QuorlinHost
{
    /** A speech track as the judgement of who talks reads it: band-limited to
        the voice's core (100 Hz to about 3.6 kHz) and taken down to about 8 kHz,
        a whole-number fraction of the mix's rate, so the spill's filter is fitted
        and run on a sixth of the samples at 48 kHz. */
    struct AnalysisSignal
    {
        std::vector<float> samples;
        double sampleRate = 0.0;
    };

    /** How many mix samples make one analysis sample. */
    int analysisFactorFor (double mixRate);

    AnalysisSignal makeAnalysisSignal (const float* samples, int numSamples, double mixRate);
}
