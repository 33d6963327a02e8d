/*
 * Checks two text parsers against tables of text and expected result, one for decimals and one for
 * whole numbers within given bounds. Both must consume the complete text or return nullopt, so a
 * stray space, unit or exponent rejects it instead of yielding the digits before it. Each loop
 * hands a row to the parser and traces its text, which tells a failing row from the others.
 */
#include "text/NumberText.h"

#include <gtest/gtest.h>

namespace
{
    TEST (NumberText, DecimalsAreTakenWholeOrNotAtAll)
    {
        struct Case
        {
            const char* text;
            std::optional<double> expected;
        };
        const Case cases[] {
            { "7", 7.0 },
            { "-3.25", -3.25 },
            { "+0.5", 0.5 },
            { ".5", 0.5 },
            { "5.", 5.0 },
            { "-0", -0.0 },
            { "007.50", 7.5 },
            { "", std::nullopt },
            { "-", std::nullopt },
            { ".", std::nullopt },
            { "1e1", std::nullopt },
            { "7E-3", std::nullopt },
            { "0x7", std::nullopt },
            { "inf", std::nullopt },
            { "nan", std::nullopt },
            { " 7", std::nullopt },
            { "7 ", std::nullopt },
            { "1..5", std::nullopt },
            { "1.2.3", std::nullopt },
            { "--1", std::nullopt },
            { "+-1", std::nullopt },
            { "7dB", std::nullopt },
            { "1,5", std::nullopt },
            { juce::String::repeatedString ("9", 400).toRawUTF8(), std::nullopt },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.text);
            // Comparing optionals checks presence and value together. As -0.0 == 0.0, the "-0" row
            // accepts either zero.
            EXPECT_EQ (QuorlinHost::parseDecimal (c.text), c.expected);
        }
    }

    TEST (NumberText, WholeNumbersStayInTheirRangeAndNeverWrap)
    {
        struct Case
        {
            const char* text;
            juce::int64 low, high;
            std::optional<juce::int64> expected;
        };
        constexpr auto most = std::numeric_limits<juce::int64>::max();
        constexpr auto least = std::numeric_limits<juce::int64>::min();
        // The bounds are inclusive: 1 within 1 to 1 is accepted, while 0 and 65537 fall just
        // outside 1 to 65536. Two rows would pass as 1 if digits wrapped: 4294967297 is 2^32 + 1
        // and 18446744073709551617 is 2^64 + 1. The int64 limits must parse and the values one
        // beyond them must not; the lowest has no positive int64 counterpart, so it cannot be
        // built as a positive value and negated last.
        const Case cases[] {
            { "512", 1, 65536, 512 },
            { "+4", 1, 10, 4 },
            { "-3", -5, 5, -3 },
            { "1", 1, 1, 1 },
            { "0", 1, 65536, std::nullopt },
            { "65537", 1, 65536, std::nullopt },
            { "4294967297", 1, 65536, std::nullopt },
            { "18446744073709551617", least, most, std::nullopt },
            { "9223372036854775807", least, most, most },
            { "9223372036854775808", least, most, std::nullopt },
            { "-9223372036854775808", least, most, least },
            { "-9223372036854775809", least, most, std::nullopt },
            { "5e2", 1, 65536, std::nullopt },
            { "512.0", 1, 65536, std::nullopt },
            { "0x10", 1, 65536, std::nullopt },
            { "", 1, 10, std::nullopt },
            { "+", 1, 10, std::nullopt },
            { " 5", 1, 10, std::nullopt },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.text);
            EXPECT_EQ (QuorlinHost::parseWholeNumber (c.text, c.low, c.high), c.expected);
        }
    }
}
