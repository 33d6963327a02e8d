#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** Where a spoken clip comes from: espeak-ng saying the text in a voice, or
    one of the recorded prompts of Debian's telephone prompts package (the
    text names it), shifted by pitch cents. */
struct ClipSource
{
    bool recorded;
    juce::String voice; // espeak-ng's; unused for the recorded one
    int pitch; // espeak-ng's 0 to 99, or a shift in cents for the recorded voice
    juce::String text; // what is said, or the prompt's name
    int wordsPerMinute = 170;
    double tempo = 1.0; // sped up by sox's tempo, for short words
};

/** The clip at 48 kHz, made once into the folder as name.wav and read from
    there afterwards: high-passed at 70 Hz (as a microphone's low cut), its
    leading and trailing quiet (under 2% of its peak) cut, with 5 ms fades so
    the cut makes no click. Fails the test with the reason if a tool fails. */
juce::AudioBuffer<float> spokenClip (const juce::File& folder, const juce::String& name, const ClipSource& source);

/** The clip without its leading and trailing samples under edge. */
juce::AudioBuffer<float> withoutQuietEnds (const juce::AudioBuffer<float>& clip, float edge);

/** Pink noise by Paul Kellet's filter of white noise, of the given RMS. */
std::vector<float> pinkNoise (size_t numSamples, double rmsDbfs, int seed);
