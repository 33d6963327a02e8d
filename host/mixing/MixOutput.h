#pragma once

#include "MixPlan.h"
#include "SpoolFile.h"
#include "audiofiles/AudioFiles.h"

namespace QuorlinHost
{
    /** The write stage of a mix: the target gain and the true-peak limiter
        on the summed mix, as render puts them after the plug-in, and the
        output in the format its extension names. With a target the file is
        measured as written (a lossy one as decoded) and written again, the
        gain corrected by what it missed and the limiter's ceiling lowered by
        what the peaks passed, until it lands. The outcome takes the gain, the
        limiter's figures and the loudness as written. The mix is read from
        its spool file, length frames of it, once per writing; measured is its
        loudness and true peak, measured as it was made. The gain stops at
        render's bounds (TargetGain), and a mix held there is written once. */
    bool writeMix (SpoolFile& mix, juce::int64 length, const Loudness& measured, const MixPlan& plan, const OutputSettings& settings,
                   MixOutcome& outcome);
}
