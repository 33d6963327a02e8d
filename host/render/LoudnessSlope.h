#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

/** How far the loudness of a render follows the gain before the limiter,
    learnt from one pass to the next: less than one to one where the limiter
    takes more as the gain rises, so the next gain goes further than the miss
    alone says. */
class LoudnessSlope
{
public:
    /** The change of gain that should close the miss, after a pass at gainDb that gave lufs. */
    double stepFor (double gainDb, double lufs, double missingLu)
    {
        if (std::isfinite (lastGainDb) && std::abs (gainDb - lastGainDb) > 0.01 && std::isfinite (lufs - lastLufs))
            slope = juce::jlimit (0.2, 1.0, (lufs - lastLufs) / (gainDb - lastGainDb));

        lastGainDb = gainDb;
        lastLufs = lufs;
        return missingLu / slope;
    }

private:
    double lastGainDb = std::nan (""), lastLufs = std::nan (""), slope = 1.0;
};
