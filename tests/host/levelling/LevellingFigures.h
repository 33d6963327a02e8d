#pragma once

#include "Conversation.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** The figures by which a levelled conversation is judged, all measured here
    from the input, the render with the plug-in alone and the render with
    the stage, each as a loudness (K-weighted, as loudness meters weigh it)
    over 100 ms blocks or 400 ms windows. Gains are output over input. */
struct LevellingFigures
{
    double inputGapDb = 0.0; // between the loudest and the quietest talker, in the input
    double aloneGapDb = 0.0, gapDb = 0.0; // the same after the plug-in alone, and after the stage and the plug-in
    double spreadDb = 0.0; // within a quiet talker's phrase: the gain's 90th less its 10th percentile (median over phrases)
    double loudSpreadDb = 0.0; // the same within the loud talker's phrases
    double onsetDb = 0.0; // a quiet phrase's first 300 ms against its median gain (the worst phrase but one)
    double wordGapRiseDb = 0.0; // how much the noise between a quiet talker's words rose
    double pauseRiseDb = 0.0; // how much the noise in pauses rose
    double bedStepDb = 0.0; // with a music bed: the gain's step where a quiet talker starts or stops (median)
    double shortWordsDb = 0.0; // the short words' level against the loud talker's
    double musicKeptDb = 0.0; // music or fan alone: the stage's output against the plug-in alone's (largest median difference)
    double evenDb = 0.0; // the stage's 100 ms loudness against the plug-in alone's, over speech (median difference)
    double roomBetweenWordsDb = 0.0; // a quiet talker's phrases: the 100 ms blocks whose input is within 3 dB of the pauses' (median gain)
    double wordStartDb = 0.0; // a quiet talker's words: the first 30 ms's gain against the next 270 ms's (the median difference)
    double loudOnsetDb = 0.0; // as onsetDb, for the loud talker's phrases
    double backchannelDb = 0.0; // the loud talker's short words inside another's turn: their gain against that talker's phrases' (median)
    double musicWorstBlockDb = 0.0; // music or fan alone: the largest difference from the plug-in alone of any 100 ms block
    bool hasBackchannels = false;
    bool hasShortWords = false, hasMusicOrFan = false, hasWordGaps = false;
};

/** The readings the figures are made of, for tests that measure recordings of their own. */
namespace LevellingReadings
{
    constexpr double blockSeconds = 0.1, momentarySeconds = 0.4;

    /** The median; NaN for none. */
    double median (std::vector<double> values);

    /** Loudness over windows of the given length, one ending every 100 ms: entry k ends at (k + 1) * 100 ms. */
    std::vector<double> loudnessEvery100ms (const juce::AudioBuffer<float>& audio, double sampleRate, double windowSeconds);

    /** The indices of the readings whose windows lie wholly within the stretch. */
    std::vector<size_t> within (size_t count, juce::Range<double> stretch, double windowSeconds);

    /** The readings at those indices. */
    std::vector<double> at (const std::vector<double>& values, const std::vector<size_t>& indices);
}

LevellingFigures measureLevelling (const Conversation& conversation, const juce::AudioBuffer<float>& alone,
                                   const juce::AudioBuffer<float>& staged);
