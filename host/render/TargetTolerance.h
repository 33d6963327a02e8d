#pragma once

/** How far a written file's integrated loudness may lie from the target and
    still count as reaching it. */
constexpr double targetToleranceLu = 0.1;

/** Below this target the meter's absolute gate at -70 LUFS takes quiet
    stretches out of the measure as the gain lowers them, so a file measures
    louder than its gain alone would make it. */
constexpr double lowestExactTargetLufs = -60.0;

/** Whether a file that measures louder than its target does so because of
    that gate: turning it down would only drop more of it out of the measure. */
constexpr bool surplusIsTheGates (double targetLufs, double missingLu)
{
    return targetLufs < lowestExactTargetLufs && missingLu < 0.0;
}
