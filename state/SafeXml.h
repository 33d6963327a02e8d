#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

/**
    The one way the plug-in parses text it did not write itself.

    The framework's parser trusts its input: an '&' without its ';', invalid
    UTF-8 or an unterminated comment makes it read past the end of the text,
    an '&' without ';' between elements makes it loop for ever, and deep
    nesting overflows the stack. So the text is first checked against what a
    state or preset document can be: an optional XML declaration, one root
    element with elements inside it, attributes in quotes whose '&' each
    starts a well-formed character reference, white space between the
    elements, and comments outside the tags. Anything else (text or CDATA
    inside an element, a DOCTYPE, processing instructions, a repeated
    attribute, a close tag that does not match) is refused unparsed.
*/
namespace SafeXml
{
    /** The longest text accepted, in bytes. A state document is about 220
        bytes and a preset file well under 1 KB. */
    inline constexpr size_t maxTextBytes = 64 * 1024;

    /** The deepest element nesting accepted; a state document is two deep. */
    inline constexpr int maxDepth = 16;

    /** True when the bytes are valid UTF-8 (no overlong forms, surrogates or
        code points past U+10FFFF) and hold no zero byte. */
    bool isValidUtf8 (const char* text, size_t numBytes) noexcept;

    /** True when the bytes are a document of the accepted form within the
        caps above, and so safe to hand to the framework's parser. */
    bool isAcceptable (const char* text, size_t numBytes) noexcept;

    /** The document element of the text, or nullptr when the text is refused
        or does not parse. */
    std::unique_ptr<juce::XmlElement> parse (const char* text, size_t numBytes);

    /** The same for a string; its bytes up to the first zero are checked. */
    std::unique_ptr<juce::XmlElement> parse (const juce::String& text);
}
