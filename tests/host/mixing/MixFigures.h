#pragma once

#include "Multitrack.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** Music for a mix: held chords over a beat, its level moving by a few dB
    between sections so it has a loudness range of its own. */
juce::AudioBuffer<float> makeMusic (double seconds, double rmsDbfs, int seed);

/** A music file of the episode and where it is placed. */
struct PlacedMusic
{
    juce::String name; // its file name, whose extension chooses the format
    double startSeconds, seconds, rmsDbfs; // a start below zero counts from the episode's end
    bool bed; // under speech, to be ducked; else alone before or after the episode
};

/** One mix of an episode and the figures of the aims, measured against the episode's truth. */
struct MixFigures
{
    bool ran = false;
    juce::String output; // what the host printed
    double talkerGapDb = 0.0; // the talkers' levels in the mix, loudest less quietest
    double spillUnderDb = 0.0; // the least, over the tracks, of how far a track's share of the mix lies under its talker's level while its talker is silent
    double worstOnsetDb = 0.0; // the largest shortfall of a phrase's first 50 ms against its level, in the track's gain
    double worstOverlapDb = 0.0; // the largest difference of a backchannel or overlap from the talker it overlaps
    double pauseNoiseDb = 0.0; // the largest excess, in a pause, of the mix over the last talker's track alone
    double musicRangeDiffLu = 0.0, musicLevelErrorLu = 0.0; // music alone: its range against the file's, its level against --music-level
    double duckErrorDb = 0.0, duckStepDb = 0.0; // music under speech: against --duck, and its steepest 100 ms
    double integratedLufs = 0.0, truePeakDbtp = 0.0; // the output as written, decoded
};

struct MixCase
{
    const char* name;
    std::vector<MicTalker> talkers;
    std::vector<std::vector<Bleed>> bleed;
    EpisodeLayout layout;
    std::vector<PlacedMusic> music;
    juce::String outputName = "episode.wav";
    juce::StringArray extraArgs;
    double musicLevelLu = -2.0, duckDb = 12.0;
};

/** Makes the case's episode and music in the folder, mixes it through the host (with stems), and measures it. */
MixFigures mixAndMeasure (const juce::File& folder, const MixCase& mixCase);

/** The largest difference, over the 100 ms stretches of the first file louder than -50 LUFS, between the
    loudness of the second file and the first's raised by offsetDb. */
double largestStretchDifferenceDb (const juce::File& a, const juce::File& b, double offsetDb);
