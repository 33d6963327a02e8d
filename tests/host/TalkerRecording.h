#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** A conversation made of synthetic voices (espeak-ng, resampled by sox), as
    a microphone in a quiet room would take it: talkers at levels of their
    own, breaths before some phrases, plosive pops, pink room noise throughout. */
struct TalkerRecording
{
    struct Phrase
    {
        int talker;
        double start, end; // seconds
    };

    juce::AudioBuffer<float> samples;
    double sampleRate = 48000.0;
    std::vector<Phrase> phrases;
    std::vector<juce::Range<double>> pauses; // room noise alone, seconds
};

/** One talker's voice and level. */
struct Talker
{
    const char* voice; // an espeak-ng voice
    int pitch; // espeak-ng's 0 to 99
    double levelDbfs; // RMS of the phrases
};

/** A turn: one talker says that many phrases. */
struct Turn
{
    int talker;
    int phrases;
};

/** Makes the recording in the folder (the voices' phrases are kept there
    for the next recording); fails the test with the reason if a tool fails. */
TalkerRecording makeTalkerRecording (const juce::File& folder, const std::vector<Talker>& talkers,
                                     const std::vector<Turn>& turns, int numChannels, double noiseDbfs);
