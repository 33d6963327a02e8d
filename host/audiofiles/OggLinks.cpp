#include "OggLinks.h"

#include "MediaLimits.h"

namespace QuorlinHost
{
    namespace
    {
        constexpr int pageHeaderBytes = 27;
        constexpr int beginningOfStreamFlag = 0x02;

        uint32_t littleEndian32 (const uint8_t* b)
        {
            return (uint32_t) b[0] | ((uint32_t) b[1] << 8) | ((uint32_t) b[2] << 16) | ((uint32_t) b[3] << 24);
        }

        /** The codec, channels and rate of a stream's identification header. */
        void describeStream (const uint8_t* packet, int size, OggLink& link)
        {
            if (size >= 19 && std::memcmp (packet, "OpusHead", 8) == 0)
            {
                link.codec = "Opus";
                link.numChannels = packet[9];
                link.sampleRate = 48000; // Opus decodes at 48 kHz whatever rate the header names
            }
            else if (size >= 30 && std::memcmp (packet, "\x01vorbis", 7) == 0)
            {
                link.codec = "Vorbis";
                link.numChannels = packet[11];
                link.sampleRate = (int) juce::jmin (littleEndian32 (packet + 12), (uint32_t) 0x7fffffff);
            }
            else if (size >= 30 && std::memcmp (packet, "\x7f"
                                                        "FLAC",
                                                5)
                                       == 0)
            {
                // The STREAMINFO block after the mapping header: 20 bits of rate, 3 of channels less one.
                link.codec = "FLAC";
                link.sampleRate = (packet[27] << 12) | (packet[28] << 4) | (packet[29] >> 4);
                link.numChannels = ((packet[29] >> 1) & 7) + 1;
            }
            else
            {
                link.codec = "an unknown codec";
            }
        }

        juce::String describe (const OggLink& link)
        {
            return link.codec + ", " + juce::String (link.numChannels) + " channels at " + juce::String (link.sampleRate) + " Hz";
        }
    }

    bool readOggLinks (const juce::File& file, std::vector<OggLink>& links, juce::String& why)
    {
        links.clear();
        juce::FileInputStream in (file);

        if (! in.openedOk())
        {
            why = "it cannot be read";
            return false;
        }

        const auto size = in.getTotalLength();
        auto dataPagesInLink = 0;

        // Pages follow one another; where they stop doing so the file is
        // damaged there, which the decoder finds and says.
        for (juce::int64 at = 0; at + pageHeaderBytes <= size;)
        {
            uint8_t header[pageHeaderBytes] {}, lacing[255] {};

            if (! in.setPosition (at) || in.read (header, pageHeaderBytes) != pageHeaderBytes || std::memcmp (header, "OggS", 4) != 0)
                break;

            const auto segments = (int) header[26];

            if (in.read (lacing, segments) != segments)
                break;

            juce::int64 body = 0;

            for (int i = 0; i < segments; ++i)
                body += lacing[i];

            if ((header[5] & beginningOfStreamFlag) != 0)
            {
                if (links.empty() || dataPagesInLink > 0)
                {
                    if ((int) links.size() == MediaLimits::maxOggLinks)
                    {
                        why = "it chains more than " + juce::String (MediaLimits::maxOggLinks) + " Ogg streams";
                        return false;
                    }

                    if (! links.empty())
                        links.back().end = at;

                    links.push_back ({ at, size, {}, 0, 0, 0 });
                    dataPagesInLink = 0;
                }

                // The identification header is the first packet, alone on its page.
                uint8_t packet[64] {};
                const auto first = (int) juce::jmin ((juce::int64) sizeof (packet), body);
                auto& link = links.back();

                if (++link.numStreams == 1)
                    describeStream (packet, in.read (packet, first), link);
            }
            else
            {
                ++dataPagesInLink;
            }

            at += pageHeaderBytes + segments + body;
        }

        if (links.size() <= 1)
            return true;

        for (const auto& link : links)
        {
            if (link.numStreams > 1)
            {
                why = "it chains Ogg links of several streams each, which cannot be read as one recording";
                return false;
            }

            const auto& first = links.front();

            if (link.codec != first.codec || link.numChannels != first.numChannels || link.sampleRate != first.sampleRate)
            {
                why = "its chained Ogg streams change part way through, from " + describe (first) + " to " + describe (link)
                      + " (only chains of one kind can be read)";
                return false;
            }
        }

        return true;
    }
}
