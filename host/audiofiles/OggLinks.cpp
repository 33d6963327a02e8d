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

        /** How many comments a stream's comment header, at the start of the
            given page body, holds; -1 where the header is too long to say. */
        juce::int64 countComments (const uint8_t* body, int size)
        {
            const auto magic = size >= 8 && std::memcmp (body, "OpusTags", 8) == 0     ? 8
                               : size >= 7 && std::memcmp (body, "\x03vorbis", 7) == 0 ? 7
                                                                                       : 0;

            if (magic == 0)
                return 0; // another codec's header, which FFmpeg reads no comments from

            if (size < magic + 4)
                return -1;

            const auto vendorEnd = (juce::int64) magic + 4 + littleEndian32 (body + magic);

            if (vendorEnd + 4 > size)
                return -1;

            return littleEndian32 (body + vendorEnd);
        }

        juce::String describe (const OggLink& link)
        {
            return link.codec + ", " + juce::String (link.numChannels) + " channels at " + juce::String (link.sampleRate) + " Hz";
        }

        /** One page's header and the length of the body its lacing gives. */
        struct OggPage
        {
            uint8_t header[pageHeaderBytes] {};
            int segments = 0;
            juce::int64 body = 0;

            bool beginsStream() const { return (header[5] & beginningOfStreamFlag) != 0; }
            uint32_t serial() const { return juce::ByteOrder::littleEndianInt (header + 14); }
            juce::int64 totalBytes() const { return pageHeaderBytes + segments + body; }
        };

        /** Reads the page header at the given byte, leaving the stream at the
            page's body; false where no page starts there. */
        bool readPage (juce::FileInputStream& in, juce::int64 at, OggPage& page)
        {
            uint8_t lacing[255] {};

            if (! in.setPosition (at) || in.read (page.header, pageHeaderBytes) != pageHeaderBytes || std::memcmp (page.header, "OggS", 4) != 0)
                return false;

            page.segments = (int) page.header[26];

            if (in.read (lacing, page.segments) != page.segments)
                return false;

            for (int i = 0; i < page.segments; ++i)
                page.body += lacing[i];

            return true;
        }

        /** Sorts the pages into links as they come: a page starting a stream
            after data pages starts a new link, and each stream's comment
            header is counted on the page that carries it. */
        class OggLinkScan
        {
        public:
            OggLinkScan (juce::FileInputStream& inToRead, juce::int64 fileSize, std::vector<OggLink>& linksToFill, juce::String& whyToSet)
                : in (inToRead), size (fileSize), links (linksToFill), why (whyToSet)
            {
            }

            /** Takes the page at the given byte, its body next in the stream; false with why set where the file is refused. */
            bool takePage (juce::int64 at, const OggPage& page)
            {
                if (page.beginsStream())
                    return takeStreamStart (at, page);

                ++dataPagesInLink;
                return takeDataPage (page);
            }

        private:
            bool takeStreamStart (juce::int64 at, const OggPage& page)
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
                    awaitingComments.clear();
                }

                awaitingComments.add (page.serial());

                // The identification header is the first packet, alone on its page.
                uint8_t packet[64] {};
                const auto first = (int) juce::jmin ((juce::int64) sizeof (packet), page.body);
                auto& link = links.back();

                if (++link.numStreams == 1)
                    describeStream (packet, in.read (packet, first), link);

                return true;
            }

            bool takeDataPage (const OggPage& page)
            {
                const auto serial = page.serial();

                // A stream's comment header starts the first page after its
                // identification header. FFmpeg takes time growing with the
                // square of their count to read them, so it never sees too many.
                if (! awaitingComments.contains (serial))
                    return true;

                awaitingComments.removeFirstMatchingValue (serial);
                std::vector<uint8_t> body ((size_t) page.body);
                const auto comments = countComments (body.data(), in.read (body.data(), (int) page.body));

                if (comments < 0 || comments > MediaLimits::maxTagEntries)
                {
                    why = comments < 0 ? juce::String ("its comment header is damaged (its vendor text passes its first page)")
                                       : "its comment header holds " + juce::String (comments) + " comments, more than the "
                                             + juce::String (MediaLimits::maxTagEntries) + " this program reads";
                    return false;
                }

                return true;
            }

            juce::FileInputStream& in;
            const juce::int64 size;
            std::vector<OggLink>& links;
            juce::String& why;
            int dataPagesInLink = 0;

            // The streams of the link whose comment header has not been seen yet.
            juce::Array<uint32_t> awaitingComments;
        };

        /** FFmpeg reads a chain as one recording only where every link is one
            stream of the first link's codec, channels and rate. */
        bool linksReadAsOne (const std::vector<OggLink>& links, juce::String& why)
        {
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

    bool readOggLinks (const juce::File& file, juce::int64 from, std::vector<OggLink>& links, juce::String& why)
    {
        links.clear();
        juce::FileInputStream in (file);

        if (! in.openedOk())
        {
            why = "it cannot be read";
            return false;
        }

        const auto size = in.getTotalLength();
        OggLinkScan scan (in, size, links, why);

        // Pages follow one another; where they stop doing so the file is
        // damaged there, which the decoder finds and says.
        for (auto at = from; at + pageHeaderBytes <= size;)
        {
            OggPage page;

            if (! readPage (in, at, page))
                break;

            if (! scan.takePage (at, page))
                return false;

            at += page.totalBytes();
        }

        return links.size() <= 1 || linksReadAsOne (links, why);
    }
}
