#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/** Reading and replacing small files that a user or another program may have
    put in our place: nothing here blocks on a FIFO, reads a device, or
    leaves a half-written file behind. */
namespace RegularFile
{
    /** Reads a regular file (after following links) of at most cap bytes into
        data. Returns why there is no content ("does not exist", "is not a
        regular file", ...), or an empty string when it was read. The open
        does not wait for a FIFO's writer, the type is checked on the open
        file, and no more than the cap and one byte is ever read. */
    juce::String read (const juce::File& file, size_t cap, juce::MemoryBlock& data);

    /** Replaces target with content through a hidden temporary file in the
        same folder, moved over it only once every byte is written and
        flushed; on any failure the temporary file is removed and the old
        file stays as it was. */
    bool writeReplacing (const juce::File& target, const juce::MemoryBlock& content);
}
