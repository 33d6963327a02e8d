#include "TargetGain.h"

#include <cmath>

namespace
{
    // The true peak is measured before the output is rounded to its bit depth;
    // this much headroom keeps the written file at or below the ceiling too.
    constexpr auto ceilingMarginDb = 0.01;
}

TargetGain targetGainFor (const QuorlinHost::Loudness& measured, double targetLufs, double maxTruePeakDbtp)
{
    TargetGain target;

    if (! std::isfinite (measured.integratedLufs))
        return target;

    target.gainDb = targetLufs - measured.integratedLufs;
    const auto ceiling = maxTruePeakDbtp - ceilingMarginDb;

    if (std::isfinite (measured.truePeakDbtp) && measured.truePeakDbtp + target.gainDb > ceiling)
    {
        target.gainDb = ceiling - measured.truePeakDbtp;
        target.heldByCeiling = true;
    }

    return target;
}
