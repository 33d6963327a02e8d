#include <gtest/gtest.h>

#include "plugin/QuorlinNumberText.h"

#include <clocale>

// Numbers typed into a knob or stored in a state block or preset: read
// exactly, and never handed to a reader that overflows on a long exponent.
TEST (QuorlinNumberText, ReadsTheLeadingNumberAndHowFarItReaches)
{
    struct Case
    {
        const char* text;
        double value;
        int length;
    };
    const Case cases[] {
        { "0.5", 0.5, 3 },
        { "-18", -18.0, 3 },
        { "+3", 3.0, 2 },
        { "1e-05", 1e-05, 5 },
        { "-1E+1", -10.0, 5 },
        { ".5", 0.5, 2 },
        { "5.", 5.0, 2 },
        { "-.5", -0.5, 3 },
        { "4.200000762939453", 4.200000762939453, 17 },
        { "-3 dB", -3.0, 2 },
        { "12dB", 12.0, 2 },
        { "5em", 5.0, 1 },
        { "0x10", 0.0, 1 },
        { "1e0000000000000000005", 1e5, 21 },
        { "-3e38", -3e38, 5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto number = QuorlinNumberText::readLeading (c.text);
        ASSERT_TRUE (number.has_value());
        EXPECT_EQ (number->value, c.value);
        EXPECT_EQ (number->length, c.length);
    }
}

TEST (QuorlinNumberText, RefusesWhatIsNotAFiniteNumber)
{
    for (const auto* text : { "", " 5", "-", ".", "-.", "e5", "abc", "nan", "inf", "-inf", "1e999", "-1e39",
                              "-1e9928474426", "0e99999999999", "1e-99999", "1e12345" })
    {
        SCOPED_TRACE (text);
        EXPECT_FALSE (QuorlinNumberText::readLeading (text).has_value());
    }
}

TEST (QuorlinNumberText, WholeTextMustBeTheNumber)
{
    EXPECT_EQ (QuorlinNumberText::readWhole ("-4.5"), -4.5);
    EXPECT_EQ (QuorlinNumberText::readWhole ("1e-05"), 1e-05);

    for (const auto* text : { "5dB", "0x10", "-2,5", "7 ", "1e", "" })
    {
        SCOPED_TRACE (text);
        EXPECT_FALSE (QuorlinNumberText::readWhole (text).has_value());
    }
}

TEST (QuorlinNumberText, ReadsThePointWhateverTheHostsLocale)
{
    // A host may set a locale whose decimal mark is a comma; a stored "7.5"
    // must still read as seven and a half.
    const auto* previous = std::setlocale (LC_NUMERIC, nullptr);
    const std::string restore = previous != nullptr ? previous : "C";

    if (std::setlocale (LC_NUMERIC, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "no de_DE locale on this machine";

    EXPECT_EQ (QuorlinNumberText::readWhole ("7.5"), 7.5);
    std::setlocale (LC_NUMERIC, restore.c_str());
}
