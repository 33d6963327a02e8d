/*
 * Checks bytes against a small XML grammar before the framework's parser may see them. The parse
 * functions ask isAcceptable, which applies the size cap and the UTF-8 check, then runs one
 * Scanner over the same bytes; only a text that passes reaches juce::parseXML. The Scanner's
 * methods share one cursor that moves forward only, and most expect their caller to have matched
 * the opening characters already. A failed step leaves the cursor where it stopped, so callers
 * give up at once and a Scanner serves for one run.
 */
#include "SafeXml.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace SafeXml
{
    namespace
    {
        bool isContinuation (unsigned char c) noexcept { return (c & 0xc0) == 0x80; }

        bool isSpace (char c) noexcept
        {
            return c == ' ' || c == '\t' || c == '\r' || c == '\n';
        }

        // Only ASCII letters may begin a name, so bytes of 0x80 and above are refused here,
        // whether char is signed or not.
        bool isNameStart (char c) noexcept
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
        }

        bool isNameChar (char c) noexcept
        {
            return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
        }

        // Gives -1 for a character that is no hex digit, which reference() takes as a refusal.
        int hexValue (char c) noexcept
        {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        }

        // Shared by the UTF-8 check and by numeric references, so a character refused as raw bytes
        // cannot come in as a reference such as "&#0;" or "&#xd800;".
        bool isUsableCodePoint (long code) noexcept
        {
            return code > 0 && code <= 0x10ffff && ! (code >= 0xd800 && code <= 0xdfff);
        }

        /** Walks the accepted grammar over the bytes; the nesting is kept in
            an explicit stack, so no text can make the check itself recurse. */
        class Scanner
        {
        public:
            // Borrows the bytes, which need no terminating zero but must outlive the scan, since
            // names are kept as views into them.
            Scanner (const char* text, size_t numBytes) noexcept
                : pos (text), end (text + numBytes)
            {
            }

            bool document()
            {
                skipSpace();

                if (startsWith ("<?xml") && ! declaration())
                    return false;

                if (! skipMisc() || ! rootElement())
                    return false;

                // Whatever follows the root element other than white space and comments, such as a
                // second root, leaves pos short of end and fails here.
                return skipMisc() && pos == end;
            }

        private:
            bool startsWith (std::string_view s) const noexcept
            {
                // The length is compared first, so memcmp never reads beyond end.
                return static_cast<size_t> (end - pos) >= s.size() && std::memcmp (pos, s.data(), s.size()) == 0;
            }

            // Moves past the next occurrence of s, or fails when there is none.
            bool skipPast (std::string_view s) noexcept
            {
                for (; static_cast<size_t> (end - pos) >= s.size(); ++pos)
                {
                    if (std::memcmp (pos, s.data(), s.size()) == 0)
                    {
                        pos += s.size();
                        return true;
                    }
                }

                return false;
            }

            void skipSpace() noexcept
            {
                while (pos != end && isSpace (*pos))
                    ++pos;
            }

            // Expects pos at "<?xml". The white space required after it rules out longer names
            // such as "<?xml-stylesheet"; the rest is only searched for its end, not checked as
            // version or encoding.
            bool declaration() noexcept
            {
                pos += 5;

                if (pos == end || ! isSpace (*pos))
                    return false;

                for (; pos != end; ++pos)
                {
                    // A proper ending does not trip over this: at its '?' the test below takes
                    // both characters of "?>" together, before '>' is looked at alone.
                    if (*pos == '<' || *pos == '>' || *pos == '&')
                        return false;

                    if (startsWith ("?>"))
                    {
                        pos += 2;
                        return true;
                    }
                }

                return false;
            }

            // White space and comments, as may stand between elements.
            bool skipMisc() noexcept
            {
                for (;;)
                {
                    skipSpace();

                    if (! startsWith ("<!--"))
                        return true;

                    // Stepping over the opener first keeps its dashes from serving as the closer
                    // too: in "<!-->" only ">" is left to search, so the comment counts as
                    // unterminated.
                    pos += 4;

                    if (! skipPast ("-->"))
                        return false;
                }
            }

            bool name (std::string_view& result) noexcept
            {
                const auto* const start = pos;

                if (pos == end || ! isNameStart (*pos))
                    return false;

                while (pos != end && isNameChar (*pos))
                    ++pos;

                result = std::string_view (start, static_cast<size_t> (pos - start));
                return true;
            }

            // Expects pos at '&' and leaves it just after the ';'. The named forms are matched
            // with their ';', so "&amp" followed by anything else is refused.
            bool reference() noexcept
            {
                ++pos;

                for (const std::string_view named : { "amp;", "lt;", "gt;", "quot;", "apos;" })
                {
                    if (startsWith (named))
                    {
                        pos += named.size();
                        return true;
                    }
                }

                if (pos == end || *pos != '#')
                    return false;

                ++pos;
                const auto hex = pos != end && *pos == 'x';
                const auto base = hex ? 16 : 10;
                // Enough digits for the largest code point, 0x10ffff or 1114111, and few enough
                // that code stays within a 32-bit long: at most 0xffffff or 9999999. Leading zeros
                // count as digits.
                const auto maxDigits = hex ? 6 : 7;

                if (hex)
                    ++pos;

                long code = 0;
                int digits = 0;

                for (; pos != end && *pos != ';'; ++pos)
                {
                    const auto digit = hex ? hexValue (*pos) : (*pos >= '0' && *pos <= '9' ? *pos - '0' : -1);

                    if (digit < 0 || ++digits > maxDigits)
                        return false;

                    // For "&#x41;" code goes from 0 to 4 and then to 4 * 16 + 1 = 65.
                    code = code * base + digit;
                }

                // Refuses a text that ends before the ';', a reference without digits, and a
                // number that is no usable code point.
                if (pos == end || digits == 0 || ! isUsableCodePoint (code))
                    return false;

                ++pos;
                return true;
            }

            // Expects pos at the opening quote, which also decides the closing one; the other kind
            // of quote may stand inside the value.
            bool attributeValue() noexcept
            {
                const auto quote = *pos++;

                while (pos != end)
                {
                    const auto c = *pos;

                    if (c == quote)
                    {
                        ++pos;
                        return true;
                    }

                    // The cast matters where char is signed: bytes of 0x80 and above would be
                    // negative there and would be refused as control characters.
                    if (c == '<' || (static_cast<unsigned char> (c) < 0x20 && ! isSpace (c)))
                        return false;

                    if (c == '&')
                    {
                        // reference() has already moved past the ';', so pos is not advanced again
                        // on this path.
                        if (! reference())
                            return false;
                    }
                    else
                    {
                        ++pos;
                    }
                }

                return false;
            }

            // The tag's name and attributes up to '>' or "/>"; sets closed
            // for an empty-element tag.
            bool startTag (std::string_view& tagName, bool& closed)
            {
                ++pos;

                // A name must follow '<' directly, which is also where "<!DOCTYPE", "<![CDATA["
                // and "<?" are refused.
                if (! name (tagName))
                    return false;

                std::vector<std::string_view> attributeNames;

                for (;;)
                {
                    const auto* const beforeSpace = pos;
                    skipSpace();

                    if (startsWith ("/>"))
                    {
                        pos += 2;
                        closed = true;
                        return true;
                    }

                    if (startsWith (">"))
                    {
                        ++pos;
                        closed = false;
                        return true;
                    }

                    std::string_view attributeName;

                    // An unmoved pos means no white space stood before this attribute, so
                    // a="1"b="2" is refused at b.
                    if (pos == beforeSpace || ! name (attributeName))
                        return false;

                    for (const auto& seen : attributeNames)
                        if (seen == attributeName)
                            return false;

                    attributeNames.push_back (attributeName);
                    skipSpace();

                    if (pos == end || *pos != '=')
                        return false;

                    ++pos;
                    skipSpace();

                    if (pos == end || (*pos != '"' && *pos != '\''))
                        return false;

                    if (! attributeValue())
                        return false;
                }
            }

            // Expects pos at "</". The name must equal the innermost open element's, byte for byte
            // and with the same case.
            bool endTag (std::string_view expected) noexcept
            {
                pos += 2;
                std::string_view tagName;

                if (! name (tagName) || tagName != expected)
                    return false;

                skipSpace();

                if (pos == end || *pos != '>')
                    return false;

                ++pos;
                return true;
            }

            bool rootElement()
            {
                // Names of the elements still waiting for their close tag, innermost last.
                std::vector<std::string_view> open;

                // The first pass runs with an empty stack and so must read the root's start tag;
                // the loop ends once the stack is empty again, at once for a root like "<a/>".
                do
                {
                    if (! open.empty() && ! skipMisc())
                        return false;

                    if (! open.empty() && startsWith ("</"))
                    {
                        if (! endTag (open.back()))
                            return false;

                        open.pop_back();
                        // In a do loop this jumps to the condition, so closing the root ends the
                        // scan.
                        continue;
                    }

                    // Character data inside an element is refused here, because only a tag may
                    // follow the white space and comments.
                    if (pos == end || *pos != '<')
                        return false;

                    std::string_view tagName;
                    bool closed = false;

                    if (! startTag (tagName, closed))
                        return false;

                    if (! closed)
                    {
                        if (static_cast<int> (open.size()) >= maxDepth)
                            return false;

                        open.push_back (tagName);
                    }
                } while (! open.empty());

                return true;
            }

            // Never moves beyond end, which the loops rely on when they test for equality with it.
            const char* pos;
            const char* const end;
        };
    }

    bool isValidUtf8 (const char* text, size_t numBytes) noexcept
    {
        const auto* p = reinterpret_cast<const unsigned char*> (text);
        const auto* const end = p + numBytes;

        while (p != end)
        {
            const auto c = *p++;

            if (c == 0)
                return false;

            if (c < 0x80)
                continue;

            int extra = 0;
            long code = 0;
            // The lowest code point that needs this many bytes. The pair 0xc0 0xaf decodes to
            // 0x2f, below 0x80, and is refused as overlong.
            long smallest = 0;

            if ((c & 0xe0) == 0xc0)
            {
                extra = 1;
                code = c & 0x1f;
                smallest = 0x80;
            }
            else if ((c & 0xf0) == 0xe0)
            {
                extra = 2;
                code = c & 0x0f;
                smallest = 0x800;
            }
            else if ((c & 0xf8) == 0xf0)
            {
                extra = 3;
                code = c & 0x07;
                smallest = 0x10000;
            }
            else
                return false;

            // Tested before the loop below reads, so a sequence cut off by the end of the text is
            // refused without reading beyond it.
            if (end - p < extra)
                return false;

            for (int i = 0; i < extra; ++i)
            {
                if (! isContinuation (*p))
                    return false;

                // Each further byte adds six bits: 0xc3 0xa9 starts as 3 and becomes 3 * 64 + 41 =
                // 233.
                code = (code << 6) | (*p++ & 0x3f);
            }

            if (code < smallest || ! isUsableCodePoint (code))
                return false;
        }

        return true;
    }

    bool isAcceptable (const char* text, size_t numBytes) noexcept
    {
        if (text == nullptr || numBytes == 0 || numBytes > maxTextBytes || ! isValidUtf8 (text, numBytes))
            return false;

        // The Scanner's vectors can throw when memory runs out; leaving this noexcept function
        // that way would end the program, so it counts as a refusal.
        try
        {
            return Scanner (text, numBytes).document();
        }
        catch (...)
        {
            return false;
        }
    }

    std::unique_ptr<juce::XmlElement> parse (const char* text, size_t numBytes)
    {
        if (! isAcceptable (text, numBytes))
            return {};

        // The cast cannot overflow, since an accepted text is no longer than maxTextBytes.
        return juce::parseXML (juce::String::fromUTF8 (text, static_cast<int> (numBytes)));
    }

    std::unique_ptr<juce::XmlElement> parse (const juce::String& text)
    {
        const auto* const bytes = text.toRawUTF8();
        return parse (bytes, std::strlen (bytes));
    }
}
