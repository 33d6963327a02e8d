#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace QuorlinHost
{
    /** Loudness of a recording after EBU R 128; silence reads as minus infinity. */
    struct Loudness
    {
        double integratedLufs = 0.0;
        double rangeLu = 0.0;
        double truePeakDbtp = 0.0;
    };

    Loudness measureLoudness (const juce::AudioBuffer<float>& audio, double sampleRate);

    /** "-23.0 LUFS, range 4.2 LU, true peak -1.0 dBTP" */
    juce::String describe (const Loudness& loudness);
}
