#pragma once

#include "loudness/Loudness.h"

/** The range --pre-gain takes, in dB. */
constexpr double minimumPreGainDb = -24.0, maximumPreGainDb = 24.0;

/** The integrated loudness the plug-in's curve is made for, at the given
    sensitivity and input gain, for a mono or stereo input. */
double designLoudnessLufs (double sensitivity, double inputGainDb, int numChannels);

/** The constant gain that brings an input of the measured loudness to the
    design loudness, within the --pre-gain range and low enough that its
    sample peaks stay a decibel below full scale. 0 dB for silence. */
double automaticPreGainDb (const QuorlinHost::Loudness& input, double sensitivity, double inputGainDb, int numChannels);
