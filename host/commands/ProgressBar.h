#pragma once

/** A one-line progress bar on stdout, drawn only when stdout is a terminal. */
class ProgressBar
{
public:
    ProgressBar();

    void show (double fraction);

    /** Clears the bar's line, for text to be printed there; show() draws it again. */
    void finish();

private:
    bool enabled = false;
    int lastPercent = -1;
};
