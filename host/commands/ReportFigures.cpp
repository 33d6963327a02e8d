#include "ReportFigures.h"

#include "render/TargetGain.h"

#include <cmath>

juce::String signedFigure (double value)
{
    // A figure that rounds to nothing is shown as +0.0, never -0.0.
    const auto rounded = std::round (value * 10.0) / 10.0;
    return (rounded >= 0.0 ? "+" : "") + juce::String (rounded == 0.0 ? 0.0 : rounded, 1);
}

juce::String jsonFigure (double value, int decimals)
{
    if (! std::isfinite (value))
        return "null";

    const auto scale = std::pow (10.0, decimals);
    const auto rounded = std::round (value * scale) / scale;
    return juce::String (rounded == 0.0 ? 0.0 : rounded, decimals);
}

juce::String heldTargetLine (double targetLufs, double maxTruePeakDbtp, bool heldByGainBound, bool heldByLimiterBound, double gainDb,
                             double afterLufs)
{
    const auto target = juce::String (targetLufs, 1) + " LUFS";
    const auto giving = " dB, giving " + juce::String (afterLufs, 1) + " LUFS\n";

    if (heldByGainBound)
        return "  target: " + target + " not reached: the gain is held at its bound of " + signedFigure (maxTargetGainDb) + giving;

    if (heldByLimiterBound)
        return "  target: " + target + " not reached: the true-peak ceiling of " + juce::String (maxTruePeakDbtp, 1)
               + " dBTP held it, the limiter taking at most " + juce::String (maxLimiterTakeDb, 0) + " dB, at a gain of "
               + signedFigure (gainDb) + giving;

    return {};
}
