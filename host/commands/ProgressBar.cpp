/*
 * Redraws a 40-cell bar over itself on one terminal line, remembering the last whole percent so
 * that repeated calls print nothing until it changes.
 */
#include "ProgressBar.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>

ProgressBar::ProgressBar()
    : enabled (isatty (STDOUT_FILENO) != 0)
{
}

void ProgressBar::show (double fraction)
{
    const auto percent = (int) (100.0 * std::clamp (fraction, 0.0, 1.0));

    if (! enabled || percent == lastPercent)
        return;

    constexpr int width = 40;
    // Integer division rounds down: 99% fills 39 of the 40 cells, so a full bar means 100%.
    const auto filled = percent * width / 100;
    std::printf ("\r  [%s%s] %3d%%", std::string ((size_t) filled, '#').c_str(),
                 std::string ((size_t) (width - filled), '.').c_str(), percent);
    std::fflush (stdout);
    lastPercent = percent;
}

void ProgressBar::finish()
{
    if (enabled && lastPercent >= 0)
        std::printf ("\r%60s\r", "");

    lastPercent = -1;

    std::fflush (stdout);
}
