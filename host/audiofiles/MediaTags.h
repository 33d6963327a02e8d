#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace QuorlinHost
{
    /** A chapter: where it starts and ends in the audio, and its title. */
    struct MediaChapter
    {
        double startSeconds = 0.0, endSeconds = 0.0;
        juce::String title;
    };

    /** The tags of a recording that an episode's output keeps: title, artist,
        album, album artist, genre, comment, track and date under FFmpeg's
        names for them, a front cover and the chapters. */
    struct MediaTags
    {
        juce::StringPairArray text;
        juce::MemoryBlock cover;
        juce::String coverMimeType; // "image/jpeg" or "image/png"; other pictures are not kept
        int coverWidth = 0, coverHeight = 0;
        std::vector<MediaChapter> chapters;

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

    /** What the command line sets over the input's tags: each text tag given
        (an empty value removes it), and the cover and the chapters where given. */
    struct TagChanges
    {
        juce::StringPairArray text;
        MediaTags given; // its cover and chapters
        bool coverGiven = false, chaptersGiven = false;

        bool isEmpty() const { return text.size() == 0 && ! coverGiven && ! chaptersGiven; }
    };

    void applyTagChanges (const TagChanges& changes, MediaTags& tags);

    /** A JPEG or PNG picture file read as the front cover, within the limits
        of MediaLimits.h; false, with why, for anything else. */
    bool readCoverFile (const juce::File& file, MediaTags& tags, juce::String& why);

    /** Whether tags to be written keep within the limits of MediaLimits.h, so
        that no output is given a tag its format cannot hold; why says which not. */
    bool tagsWithinLimits (const MediaTags& tags, juce::String& why);
}
