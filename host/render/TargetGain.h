#pragma once

#include "loudness/Loudness.h"

/** The target gain stage's setting: the one constant gain after the plug-in
    that brings a render to its loudness target. */
struct TargetGain
{
    double gainDb = 0.0;

    /** Whether the true-peak ceiling stopped the gain short of the target:
        never, since the limiter after it takes what the ceiling would stop. */
    bool heldByCeiling = false;
};

/** The gain that brings output of the measured loudness to the target; where
    its true peak would pass the ceiling, the true-peak limiter after the gain
    takes the rest. None for silence. */
TargetGain targetGainFor (const QuorlinHost::Loudness& measured, double targetLufs, double maxTruePeakDbtp);
