#include "text/MessageText.h"
#include "text/NumberText.h"

#include <gtest/gtest.h>

namespace
{
    TEST (MessageText, ControlCharactersAreEscapedAndTheRestKept)
    {
        struct Case
        {
            juce::String text, expected;
        };
        const Case cases[] {
            { "talk.wav", "talk.wav" },
            { juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9 \xe2\x80\x94 \xe6\x97\xa5.wav")), juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9 \xe2\x80\x94 \xe6\x97\xa5.wav")) },
            { "a\x1b]0;x\x07.wav", "a\\x1b]0;x\\x07.wav" },
            { "two\nlines\r\t", "two\\x0alines\\x0d\\x09" },
            { "del\x7f", "del\\x7f" },
            { juce::String (juce::CharPointer_UTF8 ("csi\xc2\x9b"
                                                    "31m")),
              "csi\\xc2\\x9b31m" },
            { "back\\slash", "back\\slash" },
            { "a\\x1b", "a\\x1b" },
        };

        for (const auto& c : cases)
        {
            EXPECT_EQ (QuorlinHost::printable (c.text), c.expected);
            EXPECT_EQ (QuorlinHost::printable (QuorlinHost::printable (c.text)), c.expected) << "a second pass changes nothing";
        }
    }

    TEST (MessageText, AQuotedValueIsCutAfterItsStartWithItsLength)
    {
        EXPECT_EQ (QuorlinHost::quotedValue ("-16.5"), "-16.5");
        EXPECT_EQ (QuorlinHost::quotedValue (juce::String::repeatedString ("7", QuorlinHost::maxQuotedLength)),
                   juce::String::repeatedString ("7", QuorlinHost::maxQuotedLength));

        const auto quoted = QuorlinHost::quotedValue ("5." + juce::String::repeatedString ("0", 130000));
        EXPECT_TRUE (quoted.startsWith ("5.000")) << quoted;
        EXPECT_TRUE (quoted.endsWith ("(130002 characters)")) << quoted;
        EXPECT_LT (quoted.length(), 80);

        // Cut by characters, never inside one.
        const auto accents = QuorlinHost::quotedValue (juce::String::repeatedString (juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")), 100));
        EXPECT_TRUE (accents.startsWith (juce::String::repeatedString (juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")), QuorlinHost::maxQuotedLength)));
        EXPECT_TRUE (accents.endsWith ("(100 characters)")) << accents;
    }

    TEST (MessageText, NumbersLongerThanAnyTakenAreRefusedUnread)
    {
        const auto zeros = juce::String::repeatedString ("0", 130000);

        for (const auto& text : { "-16." + zeros, zeros + "7", "+" + zeros })
        {
            EXPECT_FALSE (QuorlinHost::parseDecimal (text).has_value());
            EXPECT_FALSE (QuorlinHost::parseWholeNumber (text, -100, 100).has_value());
        }

        // The longest taken still reads.
        const auto longest = "-16." + juce::String::repeatedString ("0", QuorlinHost::maxNumberLength - 4);
        EXPECT_EQ (QuorlinHost::parseDecimal (longest), -16.0);
        EXPECT_FALSE (QuorlinHost::parseDecimal (longest + "0").has_value());
    }
}
