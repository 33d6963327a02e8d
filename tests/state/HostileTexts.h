/*
 * Builds the documents that the state and preset tests feed in, both well-formed and broken. Small
 * string builders make a parameter element, a full document, nested elements and a document of an
 * exact size, and one more wraps a text into a state block; the table of refused texts is put
 * together from them. The depth and size cases are computed from the limits in SafeXml, so they
 * move along when those limits change.
 */
#pragma once

#include "state/SafeXml.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** Texts the guarded parser must refuse, and the pieces they are built of:
    each would make the framework's parser read past the end, loop, recurse
    without bound or accept what no state, preset or settings file holds. */
namespace StateTest
{
    // Ends with a space that belongs to it. Tests cut the declaration off with substr
    // (declaration.size()), which works because document() puts exactly this string in front.
    inline const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

    // Nothing is escaped, so a value such as "9&amp" or a stray byte lands in the text unchanged.
    inline std::string paramXml (const std::string& id, const std::string& value)
    {
        return "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>";
    }

    // A document that sets every parameter away from its default and from
    // the values the tests start from.
    inline std::string fullChildren()
    {
        // The order matters: tests swap the first element for another spelling by keeping
        // everything from the lookahead element on, so inputGain has to stay in front of it.
        return paramXml ("inputGain", "-12.0") + paramXml ("lookahead", "5.0")
               + paramXml ("outputVolume", "6.0") + paramXml ("sensitivity", "9.0");
    }

    inline std::string document (const std::string& inside, const std::string& root = "Parameters")
    {
        return declaration + "<" + root + ">" + inside + "</" + root + ">";
    }

    // Lays the block out by hand: two four-byte integers, the text, and a zero byte that the
    // stored length does not count. A text of 10 bytes gives a block of 19 with 10 as its length.
    // The bytes do not pass through a string class, so malformed ones arrive as written.
    inline juce::MemoryBlock rawBlock (const std::string& text)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) text.size());
        out.write (text.data(), text.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    // Two levels give "<a><a></a></a>", and zero gives an empty string. Inside document() the root
    // adds one more level.
    inline std::string nested (int levels)
    {
        std::string open, close;

        for (int i = 0; i < levels; ++i)
        {
            open += "<a>";
            close += "</a>";
        }

        return open + close;
    }

    // Measures the document with an empty comment in it, then fills that comment with the missing
    // number of characters: if the bare document has 250 bytes and 1000 are wanted, 750 are added.
    // The size must not be below the bare one, since the unsigned subtraction would wrap around.
    inline std::string padToSize (const std::string& inside, size_t size)
    {
        const auto bare = document (inside + "<!---->");
        return document (inside + "<!--" + std::string (size - bare.size(), 'x') + "-->");
    }

    // Also used for the table of accepted forms, so being in this struct does not mean that a text
    // is refused.
    struct HostileCase
    {
        const char* what;
        // A std::string keeps its own length and takes any byte, which the cases with invalid
        // UTF-8 depend on.
        std::string text;
    };

    // Builds the whole list anew on each call, including texts of a megabyte and more, so callers
    // loop over one result.
    inline std::vector<HostileCase> hostileTexts()
    {
        const auto children = fullChildren();

        // Many cases place the four valid parameters before the broken part, so a parser that
        // applied what it had read up to the error would visibly change the values. Several broken
        // values would pass for a plain 9 if read leniently: "&#57" lacks its semicolon, and the
        // overlong pair C0 B9 carries the bits of character 0x39, the digit 9. The depth case uses
        // maxDepth nested elements, which together with the root is one level too many.
        return {
            // References the parser reads past the end for, or mangles.
            { "ampersand without semicolon in a value", document (children + paramXml ("sensitivity", "9&amp")) },
            { "unknown named reference", document (children + paramXml ("sensitivity", "&nine;")) },
            { "named reference in upper case", document (children + paramXml ("sensitivity", "9&AMP;")) },
            { "hex reference at the end of the text", declaration + "<Parameters>" + children + "<PARAM id=\"x\" value=\"&#x" },
            { "hex reference before a tag", declaration + "<Parameters>; &#x" },
            { "decimal reference never closed", document (children + paramXml ("sensitivity", "&#57")) },
            { "reference to character zero", document (children + paramXml ("sensitivity", "&#0;")) },
            { "reference past U+10FFFF", document (children + paramXml ("sensitivity", "&#x110000;")) },
            { "reference to a surrogate", document (children + paramXml ("sensitivity", "&#xD800;")) },
            { "ampersand between elements", document (children + "&junk") },
            { "reference between elements", document (children + "&amp;") },
            { "text inside the root", document (children + "hello") },

            // Invalid UTF-8.
            { "lone continuation byte", document (children + paramXml ("sensitivity", "9\x80")) },
            { "overlong encoding", document (children + paramXml ("sensitivity", "\xc0\xb9")) },
            { "encoded surrogate", document (children + paramXml ("sensitivity", "\xed\xa0\x80")) },
            { "code point past U+10FFFF", document (children + paramXml ("sensitivity", "\xf4\x90\x80\x80")) },
            { "lead byte at the end of the text", document (children) + "\xf0" },
            { "lead byte inside an open comment", document (children + "<!-- \xf0") },
            { "byte that never starts a character", document (children + paramXml ("sensitivity", "\xff")) },

            // Constructs left open, or that no state or preset holds.
            { "comment never closed", document (children + "<!-- x") },
            { "CDATA never closed", document (children + "<![CDATA[x") },
            { "CDATA closed", document (children + "<![CDATA[x]]>") },
            { "attribute never closed", declaration + "<Parameters>" + children + "<PARAM id=\"sensitivity\" value=\"9/></Parameters>" },
            { "DOCTYPE never closed", declaration + "<!DOCTYPE Parameters [ <!ENTITY" },
            { "DOCTYPE with an entity", declaration + "<!DOCTYPE Parameters [<!ENTITY e \"9\">]>" + document (children + paramXml ("sensitivity", "&e;")).substr (declaration.size()) },
            { "processing instruction in the root", document ("<?pi x?>" + children) },
            { "processing instruction never closed", document (children + "<?pi x") },
            { "stray instructions in the root", document (children + "/><?/>?>><?") },
            { "declaration never closed", "<?xml version=\"1.0\" " + document (children).substr (declaration.size()) },
            { "second declaration", declaration + document (children) },
            { "close tag of another element", declaration + "<Parameters>" + children + "</Param>" },
            { "element never closed", declaration + "<Parameters>" + children },
            { "repeated attribute", document (children + "<PARAM id=\"sensitivity\" value=\"9\" value=\"2\"/>") },
            { "attributes without space between", document (children + "<PARAM id=\"sensitivity\"value=\"9\"/>") },
            { "space after the opening bracket", document (children + "< PARAM id=\"sensitivity\" value=\"9\"/>") },
            { "comment inside a tag", document (children + "<PARAM <!-- x --> id=\"sensitivity\" value=\"9\"/>") },
            { "unquoted attribute", document (children + "<PARAM id=sensitivity value=9/>") },
            { "raw control character in a value", document (children + paramXml ("sensitivity", "9\x01")) },
            { "second root after the first", document (children) + "<Parameters/>" },

            // Size and depth.
            { "nesting tens of thousands deep", document (children + nested (50000)) },
            { "nesting one level past the cap", document (children + nested (SafeXml::maxDepth)) },
            { "one byte over the size cap", padToSize (children, SafeXml::maxTextBytes + 1) },
            { "a megabyte of attributes", document (children + "<a b=\"" + std::string (1 << 20, 'x') + "\"/>") },
        };
    }
}
