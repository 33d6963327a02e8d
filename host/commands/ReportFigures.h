#pragma once

#include <juce_core/juce_core.h>

/** A gain or a change in dB with its sign and one decimal: "+3.0", "-1.5". */
juce::String signedFigure (double value);

/** A figure for a JSON report, rounded to the decimals; null when not a finite number. */
juce::String jsonFigure (double value, int decimals = 2);

/** The report's target line where the target gain stopped at a bound short
    of the target (its own, or the limiter's), as render and mix report it;
    empty when no bound held it. */
juce::String heldTargetLine (double targetLufs, double maxTruePeakDbtp, bool heldByGainBound, bool heldByLimiterBound, double gainDb,
                             double afterLufs);
