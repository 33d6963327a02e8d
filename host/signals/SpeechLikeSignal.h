#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace QuorlinHost
{
    /** A deterministic stand-in for speech: phrases of syllables (a buzz at a
        voice-like pitch through two moving resonances, mixed with a little
        noise, under a rounded envelope) separated by short pauses. Each phrase
        peaks at its own level in dBFS, so a recording can hold quiet and loud
        talkers one after another. */
    juce::AudioBuffer<float> makeSpeechLike (double sampleRate, int numChannels,
                                             const std::vector<float>& phrasePeaksDb,
                                             double phraseSeconds = 2.0, int seed = 1);
}
