/*
 * Decides whether an Ogg file is complete from its tail alone, reading no more than the longest
 * possible page. It searches backwards for a page whose header, lacing values and body end exactly
 * on the last byte, then looks at that page's end-of-stream flag. The exact fit passes over an
 * "OggS" that merely occurs inside packet data.
 */
#include "OggEnd.h"

namespace QuorlinHost
{
    namespace
    {
        constexpr int pageHeaderBytes = 27;
        constexpr int endOfStreamFlag = 0x04;

        // The longest page: its header, 255 lacing values and 255 segments of 255 bytes.
        constexpr juce::int64 longestPageBytes = pageHeaderBytes + 255 + 255 * 255;
    }

    bool oggEndsWhole (const juce::File& file, juce::String& why)
    {
        juce::FileInputStream in (file);
        const auto size = in.getTotalLength();
        // The longest page is 65,307 bytes, so a file of 1,000,000 is read from byte 934,693 and a
        // shorter one from 0.
        const auto start = juce::jmax ((juce::int64) 0, size - longestPageBytes);

        if (! in.openedOk() || ! in.setPosition (start))
        {
            why = "it cannot be read";
            return false;
        }

        juce::MemoryBlock tail;
        in.readIntoMemoryBlock (tail);
        const auto* bytes = static_cast<const uint8_t*> (tail.getData());
        const auto count = (juce::int64) tail.getSize();

        // The last page is the one whose header and segments reach exactly to the end.
        for (auto at = count - pageHeaderBytes; at >= 0; --at)
        {
            if (std::memcmp (bytes + at, "OggS", 4) != 0)
                continue;

            const auto segments = (juce::int64) bytes[at + 26];

            // The lacing values must lie within the tail before they are summed.
            if (at + pageHeaderBytes + segments > count)
                continue;

            juce::int64 body = 0;

            for (juce::int64 i = 0; i < segments; ++i)
                body += bytes[at + pageHeaderBytes + i];

            // Two segments of 255 and 10 bytes make a page of 27 + 2 + 265 = 294 bytes, which fits
            // only at count - 294.
            if (at + pageHeaderBytes + segments + body != count)
                continue;

            if ((bytes[at + 5] & endOfStreamFlag) != 0)
                return true;

            break;
        }

        why = "its data ends early (no end-of-stream page; a truncated file?)";
        return false;
    }
}
