#pragma once

#include <juce_core/juce_core.h>

namespace QuorlinHost
{
    /** The tags of a recording that an episode's output keeps: title, artist,
        album, comment, track and date under those names, and a front cover. */
    struct MediaTags
    {
        juce::StringPairArray text;
        juce::MemoryBlock cover;
        juce::String coverMimeType; // "image/jpeg" or "image/png"; other pictures are not kept
        int coverWidth = 0, coverHeight = 0;

        static const juce::StringArray& keptKeys();
    };

    /** The tags FFmpeg's demuxers find in the file (ID3v2, MP4 items, Vorbis
        comments, RIFF INFO); none for a file they cannot open. */
    MediaTags readMediaTags (const juce::File& file);
}
