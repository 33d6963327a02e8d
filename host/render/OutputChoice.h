#pragma once

#include "RenderJob.h"
#include "audiofiles/AudioFiles.h"

/** The bit rate (kb/s) a lossy output gets when none is asked: the format's
    standard one, or less where the format holds no more at the input's rate. */
int standardBitrateKbps (QuorlinHost::OutputFormat format, double sampleRate);

/** The write stage's settings: the format the output's extension names, the
    reader's rate and channels (the input's, or as --mono and --sample-rate
    shaped it), the bit depth nearest the input's (inputBits) that the format
    takes, the bit rate, and for a lossy output the input's tags. False, with
    the error, for a lossy output of no audio, which cannot be encoded. */
bool chooseOutputSettings (const RenderPlan& plan, const QuorlinHost::AudioFileReader& reader, int inputBits, const juce::File& input,
                           const juce::File& output, QuorlinHost::OutputSettings& settings, juce::String& error);
