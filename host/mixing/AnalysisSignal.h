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

    /** Makes the analysis signal of a track given block by block, holding
        no more of the track than the low-pass filter's span. */
    class AnalysisSignalMaker
    {
    public:
        explicit AnalysisSignalMaker (double mixRate);

        void add (const float* samples, int numSamples);

        /** The signal of everything added, once the track has ended. */
        AnalysisSignal finish();

    private:
        void makeUpTo (juce::int64 inputEnd, bool ended);

        const int factor, halfTaps;
        std::vector<float> taps, held; // held: the track from heldStart on
        juce::int64 heldStart = 0, received = 0, next = 0;
        AnalysisSignal signal;
    };

    AnalysisSignal makeAnalysisSignal (const float* samples, int numSamples, double mixRate);
}
