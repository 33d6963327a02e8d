#include "ProgressBar.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace
{
    std::string clockText (double seconds)
    {
        const auto whole = (long) std::max (0.0, seconds + 0.5);
        char text[32];

        if (whole >= 3600)
            std::snprintf (text, sizeof (text), "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
        else
            std::snprintf (text, sizeof (text), "%ld:%02ld", whole / 60, whole % 60);

        return text;
    }

    // Before this share and this time, the rate says too little for an estimate.
    constexpr double leastShareForEstimate = 0.05, leastSecondsForEstimate = 0.5;

    // The clock is redrawn at most this often; a new percentage at once.
    constexpr double redrawSeconds = 0.25;
}

ProgressBar::ProgressBar (bool quiet)
    : enabled (! quiet && isatty (STDERR_FILENO) != 0),
      started (juce::Time::getMillisecondCounterHiRes() / 1000.0)
{
}

void ProgressBar::show (double fraction, const std::string& note)
{
    if (! enabled)
        return;

    shown = std::max (shown, std::clamp (fraction, 0.0, 1.0));
    const auto now = juce::Time::getMillisecondCounterHiRes() / 1000.0;
    const auto elapsed = now - started;
    const auto percent = (int) (100.0 * shown);

    // The estimate is the time so far at the rate so far: each file's passes
    // are counted in frames, so the share moves evenly with the work.
    std::string estimate;

    if (shown >= 1.0)
        estimate = ", done";
    else if (shown >= leastShareForEstimate && elapsed >= leastSecondsForEstimate)
        estimate = ", about " + clockText (elapsed * (1.0 - shown) / shown) + " left";

    // Narrow enough that the line, with an hour's clocks and a batch's count, fits 80 columns:
    // a line that wraps would be drawn anew on a line of its own each time.
    constexpr int width = 24;
    const auto filled = percent * width / 100;
    char percentText[32];
    std::snprintf (percentText, sizeof (percentText), "] %3d%%", percent);
    const auto head = "\r  [" + std::string ((size_t) filled, '#') + std::string ((size_t) (width - filled), '.') + percentText;
    const auto line = head + "  " + clockText (elapsed) + estimate + (note.empty() ? "" : "  " + note);

    if (line == lastLine || (lastLine.compare (0, head.size(), head) == 0 && now - lastDrawn < redrawSeconds))
        return;

    // Spaces over what a longer line before left.
    const auto padding = lastLine.size() > line.size() ? lastLine.size() - line.size() : 0;
    std::fputs ((line + std::string (padding, ' ')).c_str(), stderr);
    std::fflush (stderr);
    lastLine = line;
    lastDrawn = now;
}

void ProgressBar::finish()
{
    if (enabled && ! lastLine.empty())
    {
        std::fprintf (stderr, "\r%*s\r", (int) lastLine.size(), "");
        std::fflush (stderr);
    }

    lastLine.clear();
}
