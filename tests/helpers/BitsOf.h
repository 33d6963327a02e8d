#pragma once

#include <cstdint>
#include <cstring>

/** The bit pattern of a float, for comparisons that must be exact, where
    -0 and +0 differ and a NaN equals the same NaN. */
inline uint32_t bitsOf (float value)
{
    uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}
