#pragma once

#include <juce_core/juce_core.h>

/**
    Points HOME at a fresh empty folder for as long as it lives, so tests read
    and write real files without touching the real home folder. The framework
    looks HOME up each time it is asked for the home folder on Linux.

    The destructor puts the previous HOME back (or unsets it if there was
    none) and removes the folder with everything in it.
*/
class TempHome
{
public:
    TempHome();
    ~TempHome();

    /** The temporary home folder. */
    const juce::File& getFolder() const noexcept { return folder; }

private:
    juce::File folder;
    bool hadHome = false;
    juce::String previousHome;

    JUCE_DECLARE_NON_COPYABLE (TempHome)
};
