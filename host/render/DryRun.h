#pragma once

#include "RenderJob.h"
#include "levelling/VoiceLeveller.h"

#include <vector>

/** What a render of one file with this plan would do, to a lossless output:
    the passes render runs (the voice levelling's curve fitted to the
    plug-in's answer, the target gain, the limiter and the gain's correction),
    with nothing written. */
struct DryRun
{
    FileOutcome outcome;

    /** With the voice levelling, every turn of speech it found, with the fitted curve's gain over it. */
    std::vector<QuorlinHost::VoiceLeveller::TurnLevel> turns;
};

/** Runs on any thread, as renderFile() does; a limit of the system fails the file with a message. */
DryRun dryRunFile (const RenderPlan& plan, const juce::File& input, std::atomic<juce::int64>& framesRead);
