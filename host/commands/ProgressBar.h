#pragma once

#include <string>

/** A one-line progress bar on stderr, drawn only when stderr is a terminal
    and the user did not ask for quiet: the share done, the time since it
    started and an estimate of the time left. */
class ProgressBar
{
public:
    explicit ProgressBar (bool quiet);

    /** Draws the share done (0 to 1) and, when given, a note such as "3 of 8 files";
        the share shown never goes back. */
    void show (double fraction, const std::string& note = {});

    /** Clears the bar's line, for text to be printed there; show() draws it again. */
    void finish();

private:
    bool enabled = false;
    double shown = 0.0, started = 0.0, lastDrawn = -1.0;
    std::string lastLine;
};
