/*
 * Swaps HOME for the whole process, so overlapping instances must be destroyed in reverse order of
 * creation.
 */
#include "TempHome.h"

#include <cstdlib>

TempHome::TempHome()
{
    if (const auto* home = std::getenv ("HOME"))
    {
        // Kept apart from the text, because a HOME set to nothing must come back as set, not
        // unset.
        hadHome = true;
        previousHome = juce::String::fromUTF8 (home);
    }

    // A random name, since ctest runs many test processes side by side.
    folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getChildFile ("quorlin-home-" + juce::Uuid().toString());
    folder.createDirectory();

    setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
}

TempHome::~TempHome()
{
    if (hadHome)
        setenv ("HOME", previousHome.toRawUTF8(), 1);
    else
        unsetenv ("HOME");

    folder.deleteRecursively();
}
