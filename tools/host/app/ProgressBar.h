#pragma once

/** A one-line progress bar on stdout, drawn only when stdout is a terminal. */
class ProgressBar
{
public:
    ProgressBar();

    void show (double fraction);
    void finish();

private:
    bool enabled = false;
    int lastPercent = -1;
};
