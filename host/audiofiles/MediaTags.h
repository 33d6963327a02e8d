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

        /** What of the file's tags was left out for passing the limits, one line each. */
        juce::StringArray notes;

        static const juce::StringArray& keptKeys();
    };

    /** The tags FFmpeg's demuxers find in the file (ID3v2, MP4 items, Vorbis
        comments, RIFF INFO); none for a file they cannot open. A tag, or a
        cover, that passes the limits of MediaLimits.h is left out and noted;
        the cover is never decoded, its size is read from its header. */
    MediaTags readMediaTags (const juce::File& file);

    /** The same of a file read under another name (an opened input's /proc
        entry, AudioFileReader::getOpenedFile()): named is the name it has. */
    MediaTags readMediaTags (const juce::File& file, const juce::File& named);

    /** Whether tags to be written keep within the limits of MediaLimits.h, so
        that no output is given a tag its format cannot hold; why says which not. */
    bool tagsWithinLimits (const MediaTags& tags, juce::String& why);
}
