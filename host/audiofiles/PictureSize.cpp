/*
 * Reads a picture's width and height straight from its header bytes, without decoding it. The
 * caller says whether to read the bytes as PNG or JPEG, and nothing falls back to the other
 * format. The PNG reader looks at fixed offsets, while the JPEG one walks from marker to marker.
 * Either gives a zero size for bytes it cannot follow, and checks the length before it reads.
 */
#include "PictureSize.h"

#include <cstring>

namespace QuorlinHost
{
    namespace
    {
        uint32_t bigEndian (const uint8_t* b, int count)
        {
            uint32_t value = 0;

            // Each step shifts the earlier bytes up by eight bits: 0x01, 0x02 gives 1 * 256 + 2 =
            // 258. More than four bytes would push the first ones out of the 32 bits.
            for (int i = 0; i < count; ++i)
                value = (value << 8) | b[i];

            return value;
        }

        PictureSize pngSize (const uint8_t* bytes, size_t size)
        {
            // The signature, then the IHDR chunk: length, type, width, height.
            static const uint8_t signature[] { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

            if (size < 24 || std::memcmp (bytes, signature, 8) != 0 || std::memcmp (bytes + 12, "IHDR", 4) != 0)
                return {};

            const auto width = bigEndian (bytes + 16, 4), height = bigEndian (bytes + 20, 4);

            // Anything above 0x7fffffff would not fit the int fields of the result.
            if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff)
                return {};

            return { (int) width, (int) height };
        }

        PictureSize jpegSize (const uint8_t* bytes, size_t size)
        {
            if (size < 4 || bytes[0] != 0xff || bytes[1] != 0xd8)
                return {};

            // Marker segments up to the first start of frame (SOF0..SOF15 but
            // DHT, JPG and DAC), which holds the height and the width.
            for (size_t at = 2; at + 4 <= size;)
            {
                if (bytes[at] != 0xff)
                    return {};

                const auto marker = bytes[at + 1];

                if (marker == 0xff)
                {
                    ++at; // fill byte
                    continue;
                }

                // These markers stand alone, with no length after them; reading one would take the
                // next marker's bytes for a length.
                if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7))
                {
                    at += 2;
                    continue;
                }

                if (marker == 0xd9 || marker == 0xda)
                    return {}; // the image's data starts, or it ends, before any frame header

                const auto length = (size_t) bigEndian (bytes + at + 2, 2);

                if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc)
                {
                    // The fields read below end at byte at + 8: marker (2), length (2), precision
                    // (1), height (2), width (2). The length counts itself but not the marker,
                    // hence 7 against 9.
                    if (length < 7 || at + 9 > size)
                        return {};

                    const auto height = (int) bigEndian (bytes + at + 5, 2), width = (int) bigEndian (bytes + at + 7, 2);
                    return width > 0 && height > 0 ? PictureSize { width, height } : PictureSize {};
                }

                if (length < 2)
                    return {};

                // The length includes its own two bytes but not the marker's: a segment at 2 with
                // length 16 puts the next marker at 20.
                at += 2 + length;
            }

            return {};
        }
    }

    PictureSize readPictureSize (const uint8_t* bytes, size_t size, bool png)
    {
        return png ? pngSize (bytes, size) : jpegSize (bytes, size);
    }
}
