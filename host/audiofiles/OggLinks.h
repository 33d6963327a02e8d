#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace QuorlinHost
{
    /** One link of a chained Ogg file: a whole logical stream (or a group of
        streams that start together) from its first page to its last, with the
        codec, channel count and rate its first header declares. */
    struct OggLink
    {
        juce::int64 start = 0, end = 0;
        juce::String codec;
        int numChannels = 0, sampleRate = 0, numStreams = 0;
    };

    /** The links of an Ogg file, found by walking its pages from the byte
        given (past any ID3v2 tag); a file that is not chained has one. Where
        the links differ in codec, channel count or rate, or hold several
        streams each, it fails and why says so: FFmpeg's demuxer would hand
        the second link's packets to the first one's decoder. It fails too for
        a stream with more comments than MediaLimits::maxTagEntries. */
    bool readOggLinks (const juce::File& file, juce::int64 from, std::vector<OggLink>& links, juce::String& why);
}
