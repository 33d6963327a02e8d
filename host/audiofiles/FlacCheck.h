#pragma once

#include <juce_core/juce_core.h>

namespace QuorlinHost
{
    /** Decodes a whole FLAC file without keeping the audio and checks that it
        holds every frame its header claims, each decoding without error, and
        that the audio matches the header's checksum when the file has one.
        The framework's reader pads a damaged or cut FLAC stream with silence,
        so this is how such a file is told from a whole one. */
    bool flacDecodesWhole (const juce::File& file, juce::int64 expectedFrames, juce::String& why);
}
