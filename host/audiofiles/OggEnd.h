#pragma once

#include <juce_core/juce_core.h>

namespace QuorlinHost
{
    /** Whether an Ogg file ends as a whole one does: with a complete page that
        marks the end of its stream. Ogg states no length up front, so a file
        cut short would otherwise decode as a shorter recording. */
    bool oggEndsWhole (const juce::File& file, juce::String& why);
}
