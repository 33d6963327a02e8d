#pragma once

#include "ladspa/LadspaTestHost.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** What came out of a chain in the private sound server, and the script's
    messages when it failed. */
struct ChainRecording
{
    bool ok = false;
    std::string messages;
    Planar audio;
};

/** Runs the program with its output and messages into the file; true when
    it exits with 0. */
bool runProgram (const std::vector<std::string>& arguments, const juce::File& output);

/** Plays the input (48 kHz stereo) through the chain that the configuration
    fragment loads, with the given stream nodes, and records what comes out
    (play-through-chain.sh). `during` is a delay in seconds and the
    arguments of a pw-cli command run that long after playing starts. */
ChainRecording playThroughChain (const juce::File& chain, const std::string& capture, const std::string& playback,
                                 const Planar& input, const std::vector<std::string>& during = {});

/** The recording lined up with an offline render and compared. */
struct Comparison
{
    long lag = 0; // frames of the recording before the render's first
    size_t frames = 0; // frames compared
    double maxError = 1.0; // the largest difference of a sample
    double residualDb = 0.0; // the difference's level against the render's, in dB
    long firstDifference = -1;
    size_t leadIn = 0; // frames of silence the render began with

    std::string describe() const;
};

/** Finds where the render starts in the recording by cross-correlation
    (around the first sound of each), then compares every frame of the
    render with the recording there; `tolerance` sets what counts as the
    first difference. */
Comparison compareAligned (const Planar& recording, const Planar& render, double tolerance, size_t frames);

/** The same comparison of the render's first frames at a lag already found. */
Comparison compareAt (const Planar& recording, const Planar& render, long lag, double tolerance, size_t frames);
