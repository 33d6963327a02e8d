#include "NumberText.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace QuorlinHost
{
    namespace
    {
        bool isDigit (char c) { return c >= '0' && c <= '9'; }

        // Index of the first character after an optional sign.
        size_t afterSign (const std::string& text)
        {
            return ! text.empty() && (text.front() == '+' || text.front() == '-') ? 1 : 0;
        }

        /** The text as bytes, or nothing when it is longer than any number
            taken: the framework's string finds a character by walking from the
            start, so the text is read once, as bytes, and a long one not at all. */
        std::optional<std::string> boundedText (const juce::String& text)
        {
            if (text.getNumBytesAsUTF8() > (size_t) maxNumberLength)
                return std::nullopt;

            return text.toStdString();
        }
    }

    std::optional<double> parseDecimal (const juce::String& text)
    {
        const auto bytes = boundedText (text);

        if (! bytes.has_value())
            return std::nullopt;

        const auto& ascii = *bytes;
        auto digits = 0, points = 0;

        for (auto i = afterSign (ascii); i < ascii.size(); ++i)
        {
            if (isDigit (ascii[i]))
                ++digits;
            else if (ascii[i] == '.' && ++points == 1)
                continue;
            else
                return std::nullopt;
        }

        if (digits == 0)
            return std::nullopt;

        // The text is plain ASCII now, so the C library reads exactly it.
        char* end = nullptr;
        const auto value = std::strtod (ascii.c_str(), &end);

        if (end != ascii.c_str() + ascii.size() || ! std::isfinite (value))
            return std::nullopt;

        return value;
    }

    std::optional<juce::int64> parseWholeNumber (const juce::String& text, juce::int64 low, juce::int64 high)
    {
        const auto bytes = boundedText (text);

        if (! bytes.has_value())
            return std::nullopt;

        const auto& ascii = *bytes;
        const auto first = afterSign (ascii);
        const auto negative = ! ascii.empty() && ascii.front() == '-';

        if (first >= ascii.size())
            return std::nullopt;

        // Accumulated as a negative figure, whose range holds the smallest int64 too.
        juce::int64 value = 0;
        constexpr auto lowest = std::numeric_limits<juce::int64>::min();

        for (auto i = first; i < ascii.size(); ++i)
        {
            if (! isDigit (ascii[i]))
                return std::nullopt;

            const auto digit = (juce::int64) (ascii[i] - '0');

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
