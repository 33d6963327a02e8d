#include "MessageText.h"

#include <cstdio>

namespace QuorlinHost
{
    namespace
    {
        bool isControl (juce::juce_wchar c)
        {
            return c < 0x20 || (c >= 0x7f && c <= 0x9f);
        }

        void appendEscaped (juce::String& out, juce::juce_wchar c)
        {
            char utf8[8] {};
            juce::CharPointer_UTF8 (utf8).write (c);

            for (const auto* p = utf8; *p != 0; ++p)
            {
                char escape[5];
                std::snprintf (escape, sizeof (escape), "\\x%02x", (unsigned char) *p);
                out << escape;
            }
        }
    }

    juce::String printable (const juce::String& text)
    {
        auto needsEscapes = false;

        for (auto p = text.getCharPointer(); ! p.isEmpty() && ! needsEscapes; ++p)
            needsEscapes = isControl (*p);

        if (! needsEscapes)
            return text;

        juce::String out;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            if (isControl (*p))
                appendEscaped (out, *p);
            else
                out << juce::String::charToString (*p);
        }

        return out;
    }

    juce::String quotedValue (const juce::String& text)
    {
        auto p = text.getCharPointer();
        juce::String start;
        int length = 0;

        for (; ! p.isEmpty() && length < maxQuotedLength; ++p, ++length)
            start << juce::String::charToString (*p);

        if (p.isEmpty())
            return printable (start);

        const auto total = length + (int) p.length();
        return printable (start) + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6")) + " (" + juce::String (total)
               + " characters)";
    }
}
