#include "TargetGain.h"

#include <cmath>

TargetGain targetGainFor (const QuorlinHost::Loudness& measured, double targetLufs, double)
{
    TargetGain target;

    if (std::isfinite (measured.integratedLufs))
        target.gainDb = targetLufs - measured.integratedLufs;

    return target;
}
