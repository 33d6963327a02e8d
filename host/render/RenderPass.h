#pragma once

#include "KeptPluginOutput.h"
#include "PreparedPlugin.h"
#include "SplitMeter.h"
#include "audiofiles/AudioFiles.h"
#include "levelling/FrameLoudness.h"
#include "levelling/VoiceLeveller.h"
#include "loudness/LoudnessTrace.h"
#include "loudness/TruePeakLimiter.h"

#include <atomic>

/** One pass over the input, block by block, through the stages in the order
    the audio flows: read, pre-gain, voice levelling, plug-in, target gain,
    meters, write. What comes in is measured as read (before any pre-gain),
    what goes out after the target gain; the writer, when given, gets the
    output. Measuring and writing run on threads of their own beside the
    plug-in's processing when threaded, each on its own copy of the blocks, in
    order. A stage that is not given is left out. */
struct RenderPass
{
    QuorlinHost::AudioFileReader& reader;
    PreparedPlugin& plugin;
    std::atomic<juce::int64>& framesRead;
    double preGainDb = 0.0, gainDb = 0.0;
    SplitMeter* inputMeter = nullptr;
    SplitMeter* outputMeter = nullptr;
    QuorlinHost::AudioFileWriter* writer = nullptr;
    QuorlinHost::LoudnessTrace* trace = nullptr;
    const QuorlinHost::VoiceLeveller* leveller = nullptr;
    bool threaded = false;

    /** With a loudness target: the true-peak limiter after the target gain.
        Then the gain and the limiter run once, on the plug-in's output, before
        the meters and the writer; the trace takes the plug-in's output before them. */
    QuorlinHost::TruePeakLimiter* limiter = nullptr;

    /** The plug-in's output, before the target gain, frame by frame, for the voice levelling. */
    QuorlinHost::FrameLoudness* pluginFrames = nullptr;

    /** The plug-in's output, before the target gain, into a file, for a later
        pass to read back. */
    KeptPluginOutput* keep = nullptr;

    /** The plug-in's output as an earlier pass kept it: the pass reads it
        instead of running the plug-in (and the pre-gain and the voice
        levelling before it), and the input only for what measures it as read. */
    KeptPluginOutput* replay = nullptr;

    bool run (juce::String& error);
};
