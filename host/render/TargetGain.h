#pragma once

#include "loudness/Loudness.h"

/** The most gain a loudness target applies after the plug-in: a quiet clip
    pushed further has its room noise and hiss brought up to the level of
    speech, which no one asks for by a target. */
constexpr double maxTargetGainDb = 30.0;

/** The most gain reduction the true-peak limiter is given to take: beyond
    it the limiter flattens every syllable into the ceiling, and what is
    written no longer sounds like the input. */
constexpr double maxLimiterTakeDb = 12.0;

/** The target gain stage's setting: the one constant gain after the plug-in
    that brings a render to its loudness target. */
struct TargetGain
{
    double gainDb = 0.0;

    /** Whether the true-peak ceiling stopped the gain short of the target:
        never, since the limiter after it takes what the ceiling would stop. */
    bool heldByCeiling = false;

    /** Whether the gain stopped at a bound short of the target: the most
        gain it applies, or what would leave the limiter more to take than it may. */
    bool heldByGainBound = false, heldByLimiterBound = false;
};

/** The gain that brings output of the measured loudness to the target; where
    its true peak would pass the ceiling, the true-peak limiter after the gain
    takes the rest, up to its bound; the gain goes no higher than its own
    bound. None for silence. */
TargetGain targetGainFor (const QuorlinHost::Loudness& measured, double targetLufs, double maxTruePeakDbtp);
