#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace QuorlinHost
{
    /** Every bound the host sets on what an input file may declare, each with
        its reason. Without them the libraries would take these figures from
        the file: a header's word would decide how much memory, time and
        output a render costs, or reach code that was never made for it. */
    namespace MediaLimits
    {
        /** Sample rates a file may have, in Hz. 8 kHz is the lowest rate speech
            is recorded at (the telephone's); below a few kHz the loudness
            meter's K-weighting filters have no meaning, and at 16 or 17 Hz the
            meter's library writes past its buffers. 384 kHz is the highest rate
            audio converters run at (eight times 48 kHz); above it the meters'
            and the plug-in's buffers, sized by the rate, grow for no audio
            anyone records. */
        constexpr double minSampleRate = 8000.0;
        constexpr double maxSampleRate = 384000.0;

        /** The longest recording rendered, in seconds: a day. The longest
            episodes and meetings run a few hours; the loudness meters keep
            about 5 MB an hour for their gates, and a lossy file a few
            kilobytes long can declare, or decode to, hours of silence. */
        constexpr double maxSeconds = 24.0 * 60.0 * 60.0;

        /** Channels a decoder is opened for. Only mono and stereo are rendered;
            up to 8 (7.1) are opened so that a surround file is refused by its
            channel count, while a header's 255 channels never size a buffer. */
        constexpr int maxDecodedChannels = 8;

        /** A cover's encoded bytes. Podcast directories ask for at most a few
            megabytes; a cover is copied into every output, so one of 100 MB
            would cost that much per open and per output. */
        constexpr size_t maxCoverBytes = 8u * 1024u * 1024u;

        /** A cover's width and height in pixels. Directories ask for at most
            3000 x 3000; a player decodes the picture, so a declared 16000 x
            16000 would cost it gigabytes. The host never decodes pictures: the
            size is read from the picture's header. */
        constexpr int maxCoverSidePixels = 4096;

        /** One tag's text in bytes. A long episode description is a few
            kilobytes; 64 KiB keeps any real one. */
        constexpr size_t maxTagValueBytes = 64u * 1024u;

        /** The text of all kept tags together, in bytes; with the cover this
            bounds the tag an output is given well below ID3v2's 256 MB. */
        constexpr size_t maxTagTextBytes = 256u * 1024u;

        /** An input's ID3v2 tags in bytes, all of them together: the cover and
            the text above plus room for the frames the host does not keep
            (chapters, lyrics). A larger tag is left out whole, unread: FFmpeg
            would read every byte of it into memory at every open. */
        constexpr int64_t maxId3TagBytes = (int64_t) maxCoverBytes + 8 * 1024 * 1024;

        /** Entries in an input's tags: ID3v2 frames, Ogg comments, MP4 items.
            A tag with chapters has a few hundred; FFmpeg's readers take time
            growing with the square of the count (100,000 ID3v2 frames or Ogg
            comments take a minute or more at every open). An ID3v2 tag with
            more is left out unread; Ogg comments and MP4 items cannot be
            skipped past, so such a file is refused. */
        constexpr int maxTagEntries = 4096;

        /** Streams in a container: a podcast file has its audio, a cover and
            perhaps a chapter track. FFmpeg would allow 1000, each with its own
            parsing state. */
        constexpr int maxStreams = 16;

        /** Bytes the demuxer reads, and microseconds of audio it decodes, to
            learn the streams' parameters at open. */
        constexpr int64_t probeBytes = 5'000'000;
        constexpr int64_t analyzeMicroseconds = 5'000'000;

        /** An MP4 header compressed with zlib (a "cmov" atom), inflated. No
            current encoder writes one; a real header of this size holds days of
            audio, while the atom's 32-bit size would let it claim 4 GB. */
        constexpr int64_t maxCompressedHeaderBytes = 16 * 1024 * 1024;

        /** Any single allocation by FFmpeg's libraries. The largest a real file
            needs is a long recording's sample index (about 100 MB for a day of
            AAC); this stops a header that declares gigabytes from getting them. */
        constexpr size_t maxFfmpegAllocationBytes = 256u * 1024u * 1024u;

        /** Links in a chained Ogg file: each is opened as a stream of its own. */
        constexpr int maxOggLinks = 256;
    }

    inline bool isSupportedSampleRate (double rate) noexcept
    {
        return rate >= MediaLimits::minSampleRate && rate <= MediaLimits::maxSampleRate;
    }

    /** Whether a recording of that many frames at that rate is within maxSeconds. */
    inline bool isSupportedLength (juce::int64 frames, double rate) noexcept
    {
        return (double) frames <= MediaLimits::maxSeconds * rate;
    }

    /** "it holds more than 24 hours of audio" */
    inline juce::String unsupportedLength()
    {
        return "it holds more than " + juce::String ((int) (MediaLimits::maxSeconds / 3600.0)) + " hours of audio, the longest this program renders";
    }

    /** "its sample rate of 16 Hz is outside the 8000 to 384000 Hz this program reads" */
    inline juce::String unsupportedRate (double rate)
    {
        return "its sample rate of " + juce::String (rate) + " Hz is outside the "
               + juce::String ((int) MediaLimits::minSampleRate) + " to " + juce::String ((int) MediaLimits::maxSampleRate)
               + " Hz this program reads";
    }
}
