#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** An episode recorded on one microphone per talker, made from spoken clips
    (espeak-ng voices, or the recorded prompts of Debian's telephone prompts
    package), with its truth kept: each microphone takes its own talker at a
    level of its own, every other talker delayed, lower and coloured by a
    room (a few early reflections and a short diffuse tail), and room noise
    of its own. A remote microphone takes nobody else and starts late. */
struct Multitrack
{
    enum class Kind
    {
        phrase,
        backchannel, // a short word while another talks
        overlap // a phrase that starts before the other's ends
    };

    struct Span
    {
        int talker;
        double start, end; // seconds, in the episode's time
        Kind kind;
    };

    double sampleRate = 48000.0;
    std::vector<juce::AudioBuffer<float>> microphones; // as recorded, mono; a late one starts at its offset
    std::vector<juce::AudioBuffer<float>> voices; // each talker's voice alone as its own microphone takes it, in the episode's time
    std::vector<double> offsets; // seconds each microphone's file starts late
    std::vector<Span> spans;
    std::vector<juce::Range<double>> pauses; // nobody talks, 0.8 s and longer
    double episodeSeconds = 0.0;
};

struct MicTalker
{
    bool recorded; // the recorded prompts; else espeak-ng
    const char* voice;
    int pitch; // espeak-ng's 0 to 99, or a shift in cents for the recorded voice
    double levelDbfs; // RMS of the talker's words in their own microphone
    double noiseDbfs; // the room noise of this microphone
    bool remote = false; // in a room of its own: takes no spill and gives none
    double offsetSeconds = 0.0; // its file starts this late
};

struct Bleed
{
    double lossDb; // how much lower a talker is in the other microphones than in their own
    double delayMs;
};

/** The layout: so many turns, in order round the talkers, each with a few
    phrases; after every few turns a backchannel by the next talker and an
    overlap into the next turn. */
struct EpisodeLayout
{
    int turns = 6, phrasesPerTurn = 2;
    int backchannelEvery = 2, overlapEvery = 3;
    double leadSeconds = 1.0; // room noise before the first word
    double tailSeconds = 1.0;
    int seed = 1;
};

/** Makes the episode in the folder (the clips are kept there for the next one);
    bleed[i][j] is talker i's voice in microphone j. Fails the test if a tool fails. */
Multitrack makeMultitrack (const juce::File& folder, const std::vector<MicTalker>& talkers,
                           const std::vector<std::vector<Bleed>>& bleed, const EpisodeLayout& layout);
