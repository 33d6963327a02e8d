#include "NumberText.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace QuorlinHost
{
    namespace
    {
        bool isDigit (juce::juce_wchar c) { return c >= '0' && c <= '9'; }

        // Index of the first character after an optional sign.
        int afterSign (const juce::String& text)
        {
            return text.startsWithChar ('+') || text.startsWithChar ('-') ? 1 : 0;
        }
    }

    std::optional<double> parseDecimal (const juce::String& text)
    {
        auto digits = 0, points = 0;

        for (auto i = afterSign (text); i < text.length(); ++i)
        {
            if (isDigit (text[i]))
                ++digits;
            else if (text[i] == '.' && ++points == 1)
                continue;
            else
                return std::nullopt;
        }

        if (digits == 0)
            return std::nullopt;

        // The text is plain ASCII now, so the C library reads exactly it.
        const auto ascii = text.toStdString();
        char* end = nullptr;
        const auto value = std::strtod (ascii.c_str(), &end);

        if (end != ascii.c_str() + ascii.size() || ! std::isfinite (value))
            return std::nullopt;

        return value;
    }

    std::optional<juce::int64> parseWholeNumber (const juce::String& text, juce::int64 low, juce::int64 high)
    {
        const auto first = afterSign (text);
        const auto negative = text.startsWithChar ('-');

        if (first >= text.length())
            return std::nullopt;

        // Accumulated as a negative figure, whose range holds the smallest int64 too.
        juce::int64 value = 0;
        constexpr auto lowest = std::numeric_limits<juce::int64>::min();

        for (auto i = first; i < text.length(); ++i)
        {
            if (! isDigit (text[i]))
                return std::nullopt;

            const auto digit = (juce::int64) (text[i] - '0');

            if (value < (lowest + digit) / 10)
                return std::nullopt;

            value = value * 10 - digit;
        }

        if (! negative)
        {
            if (value == lowest)
                return std::nullopt;

            value = -value;
        }

        if (value < low || value > high)
            return std::nullopt;

        return value;
    }
}
