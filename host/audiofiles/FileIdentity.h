#pragma once

#include <juce_core/juce_core.h>

namespace QuorlinHost
{
    /** Whether the two paths name one file on disk, whatever symbolic links or
        hard links lead to it: compared by device and inode, not by name. False
        when either does not exist. */
    bool isSameFile (const juce::File& a, const juce::File& b);

    /** Whether the path leads, after following links, to a plain file: not a
        folder, pipe, socket or device, nor a link to nowhere. */
    bool isRegularFile (const juce::File& file);

    /** Whether something is at the path (a dangling link counts) that is not a
        plain file, so writing there must not replace it. */
    bool existsAsNonFile (const juce::File& file);
}
