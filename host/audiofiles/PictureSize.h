#pragma once

#include <cstddef>
#include <cstdint>

namespace QuorlinHost
{
    struct PictureSize
    {
        int width = 0, height = 0;
    };

    /** The width and height a PNG or JPEG picture's header declares, read
        without decoding the picture; zero for bytes that are neither. */
    PictureSize readPictureSize (const uint8_t* bytes, size_t size, bool png);
}
