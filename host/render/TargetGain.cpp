#include "TargetGain.h"

#include <cmath>

TargetGain targetGainFor (const QuorlinHost::Loudness& measured, double targetLufs, double maxTruePeakDbtp)
{
    TargetGain target;

    if (! std::isfinite (measured.integratedLufs))
        return target;

    const auto wanted = targetLufs - measured.integratedLufs;
    const auto limiterBound = std::isfinite (measured.truePeakDbtp) ? maxTruePeakDbtp + maxLimiterTakeDb - measured.truePeakDbtp
                                                                    : wanted;
    target.gainDb = std::fmin (wanted, std::fmin (maxTargetGainDb, limiterBound));
    target.heldByLimiterBound = wanted > limiterBound && limiterBound <= maxTargetGainDb;
    target.heldByGainBound = wanted > maxTargetGainDb && ! target.heldByLimiterBound;
    return target;
}
