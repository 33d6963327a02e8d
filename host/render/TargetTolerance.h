#pragma once

/** How far a written file's integrated loudness may lie from the target and
    still count as reaching it. */
constexpr double targetToleranceLu = 0.1;
