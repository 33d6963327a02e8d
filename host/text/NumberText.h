#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace QuorlinHost
{
    /** The longest number taken, in characters: room for any figure an option
        needs with its sign, leading zeros and decimals. */
    constexpr int maxNumberLength = 40;

    /** A decimal number as a user types it: an optional sign, digits and an
        optional fraction ("7", "-3.25", "+.5"). The whole text must be the
        number; exponents, hexadecimal, "inf", "nan" and surrounding spaces
        are refused, so the value checked is always the value used. Longer than
        maxNumberLength, it is refused without being read. */
    std::optional<double> parseDecimal (const juce::String& text);

    /** A whole number (optional sign, digits only) from low to high; nothing
        for anything else, including a number too large to hold. */
    std::optional<juce::int64> parseWholeNumber (const juce::String& text, juce::int64 low, juce::int64 high);
}
