#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace QuorlinHost
{
    /** Loudness of a recording after EBU R 128; silence reads as minus infinity. */
    struct Loudness
    {
        double integratedLufs = 0.0;
        double rangeLu = 0.0;
        double truePeakDbtp = 0.0;
        double samplePeakDbfs = 0.0;
    };

    /** Measures a recording fed to it block by block, so a file of any length
        is measured in a few kilobytes. The true peak, the costly part, can be
        measured by a meter of its own, so two threads can share the work. */
    class LoudnessMeter
    {
    public:
        enum class Measures
        {
            everything,
            loudness, // integrated loudness, range and sample peak; true peak reads minus infinity
            integrated, // the integrated loudness alone, the cheapest: no range, no peaks
            truePeak // the true peak alone
        };

        LoudnessMeter (int numChannels, double sampleRate, Measures measures = Measures::everything);
        ~LoudnessMeter();

        void add (const juce::AudioBuffer<float>& block, int start, int numFrames);

        Loudness result() const;

    private:
        struct State;

        const int numChannels;
        const Measures measures;
        std::unique_ptr<State> state;
        std::vector<float> frames;
    };

    Loudness measureLoudness (const juce::AudioBuffer<float>& audio, double sampleRate);

    /** "-23.0 LUFS, range 4.2 LU, true peak -1.0 dBTP" */
    juce::String describe (const Loudness& loudness);
}
