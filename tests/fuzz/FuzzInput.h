#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

/** Reads a fuzzer's bytes as a stream of small values; past the end every
    read gives zero, so any input, even an empty one, is a whole program. */
class FuzzInput
{
public:
    FuzzInput (const uint8_t* bytes, size_t size) noexcept : data (bytes), remaining (size) {}

    bool exhausted() const noexcept { return remaining == 0; }

    uint8_t byte() noexcept
    {
        if (remaining == 0)
            return 0;

        --remaining;
        return *data++;
    }

    uint16_t word() noexcept
    {
        const auto low = byte();
        return (uint16_t) (low | (byte() << 8));
    }

    uint32_t quad() noexcept
    {
        const auto low = word();
        return (uint32_t) low | ((uint32_t) word() << 16);
    }

    /** Any bit pattern: NaNs, infinities and denormals included. */
    float rawFloat() noexcept
    {
        const auto bits = quad();
        float value;
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }

    template <typename T, size_t N>
    const T& pick (const T (&table)[N]) noexcept
    {
        return table[byte() % N];
    }

private:
    const uint8_t* data;
    size_t remaining;
};
