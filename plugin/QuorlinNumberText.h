#pragma once

#include <juce_core/juce_core.h>

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

/** Reading the numbers that arrive as text: typed into a knob, or stored in a
    state block or preset file. The framework's own reader overflows on an
    exponent of many digits, so every such text is read here first. */
namespace QuorlinNumberText
{
    struct Number
    {
        double value = 0.0;
        int length = 0; // characters the number spans at the start of the text
    };

    /** The number at the very start of text, in plain or exponent notation
        ("-18", "0.5", ".5", "1e-05"), read exactly and whatever the locale.
        Nothing when the text does not start with a digit, a sign or a point
        followed by one, when the exponent has more than four significant
        digits, or when the value is not finite as a float. */
    inline std::optional<Number> readLeading (const juce::String& text)
    {
        const std::string s = text.toStdString();
        const auto isDigit = [&s] (size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };

        size_t i = 0;
        const auto negative = i < s.size() && s[i] == '-';

        if (i < s.size() && (s[i] == '-' || s[i] == '+'))
            ++i;

        const auto mantissaStart = i;
        auto digits = 0;

        for (; isDigit (i); ++i)
            ++digits;

        if (i < s.size() && s[i] == '.')
            for (++i; isDigit (i); ++i)
                ++digits;

        if (digits == 0)
            return std::nullopt;

        auto end = i;

        if (i < s.size() && (s[i] == 'e' || s[i] == 'E'))
        {
            auto j = i + 1;

            if (j < s.size() && (s[j] == '-' || s[j] == '+'))
                ++j;

            auto significant = 0;
            auto exponentDigits = 0;

            for (; isDigit (j); ++j, ++exponentDigits)
                if (significant > 0 || s[j] != '0')
                    ++significant;

            // Without digits the "e" is not part of the number, as in "5em".
            if (exponentDigits > 0)
            {
                if (significant > 4)
                    return std::nullopt;

                end = j;
            }
        }

        // The sign is left out, since the standard reader refuses a '+'; it
        // reads ".5" and "5." as they stand.
        double magnitude = 0.0;
        const auto* const first = s.data() + mantissaStart;
        const auto* const last = s.data() + end;
        const auto result = std::from_chars (first, last, magnitude);

        if (result.ec != std::errc() || result.ptr != last)
            return std::nullopt;

        const auto value = negative ? -magnitude : magnitude;

        if (! std::isfinite (static_cast<float> (value)))
            return std::nullopt;

        // Every character of the number is ASCII: its length in bytes is its length in characters.
        return Number { value, static_cast<int> (end) };
    }

    /** The whole text as one number, or nothing. */
    inline std::optional<double> readWhole (const juce::String& text)
    {
        const auto number = readLeading (text);

        if (! number.has_value() || number->length != text.length())
            return std::nullopt;

        return number->value;
    }
}
