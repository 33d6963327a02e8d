#pragma once

#include <juce_core/juce_core.h>

namespace QuorlinHost
{
    /** Whether the two paths name one file on disk, whatever symbolic links or
        hard links lead to it: compared by device and inode, not by name. False
        when either does not exist. */
    bool isSameFile (const juce::File& a, const juce::File& b);
}
