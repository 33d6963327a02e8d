#pragma once

#include "FfmpegSupport.h"
#include "OggLinks.h"

#include <memory>

namespace QuorlinHost
{
    /** An input opened by FFmpeg's demuxers within the host's limits
        (MediaLimits.h): only the formats named, only from the file itself,
        with bounded probing and streams. Before FFmpeg sees the file, its
        leading ID3v2 tags are measured, and left out unread when they pass the
        limits; an MP4 header that would inflate past its limit is refused, and
        so is an Ogg file whose links change or hold too many comments.
        Pictures are never decoded. */
    struct MediaContainer
    {
        MediaContainer();
        ~MediaContainer();
        MediaContainer (const MediaContainer&) = delete;
        MediaContainer& operator= (const MediaContainer&) = delete;

        /** On failure nothing stays open, and why names the reason alone where
            a limit refused the file; it stays empty where FFmpeg could not open it.
            A file read under another name than its own (an opened input's
            /proc entry) is read through the host's own I/O, and FFmpeg is
            told the name, whose extension helps it tell the format. */
        bool open (const juce::File& file, const char* formats, juce::String& why, const juce::File& named = {});

        /** Opens the bytes [start, end) of the file alone, as a file of their
            own: one link of a chained Ogg file. */
        bool openRange (const juce::File& file, juce::int64 start, juce::int64 end, const char* formats, juce::String& why);

        /** Looks at the first packets to complete the streams' parameters,
            decoding audio only. */
        bool findStreamInfo();

        void close();

        AVFormatContext* context = nullptr;

    private:
        struct Range;

        bool openWith (const juce::File& file, const char* formats, juce::int64 skipped, juce::String& why,
                       const juce::String& url = {});
        bool useOwnInput (const juce::File& file, juce::int64 start, juce::int64 end);

        std::unique_ptr<Range> range;
        AVIOContext* io = nullptr;

    public:
        /** For an Ogg file, its links, walked before FFmpeg opens it. */
        std::vector<OggLink> oggLinks;

        /** What was left out of the file, one line each ("its ID3v2 tag ... is left out"). */
        juce::StringArray notes;
    };

    /** The bytes of ID3v2 tags at the start of the stream and how many frames they hold. */
    struct LeadingId3
    {
        juce::int64 bytes = 0;
        int frames = 0;
    };

    LeadingId3 measureLeadingId3 (juce::InputStream& in, juce::int64 from = 0);

    /** The ID3v2 tag a WAV or AIFF file holds as a chunk; none for other files. */
    LeadingId3 measureId3Chunk (juce::InputStream& in);

    /** What an MP4 file's header declares before FFmpeg reads it: the size a
        compressed header ("cmov") inflates to, 0 for none, and how many tag
        items it holds (counted to one past MediaLimits::maxTagEntries). */
    struct MovieHeader
    {
        juce::int64 compressedBytes = 0;
        int tagItems = 0;
    };

    MovieHeader scanMovieHeader (juce::InputStream& in);
}
