#include "StateTestSupport.h"

#include "helpers/TempHome.h"
#include "state/PresetFiles.h"
#include "state/PresetRows.h"
#include "state/PresetXml.h"
#include "state/SafeXml.h"

#include <string>
#include <vector>

namespace StateTest
{
    namespace
    {
        constexpr Values before { 7.5f, 3.0f, -6.5f, -4.5f };

        const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

        std::string paramXml (const std::string& id, const std::string& value)
        {
            return "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>";
        }

        // A document that would set every parameter away from the values above.
        std::string fullChildren()
        {
            return paramXml ("inputGain", "-12.0") + paramXml ("lookahead", "5.0")
                   + paramXml ("outputVolume", "6.0") + paramXml ("sensitivity", "9.0");
        }

        std::string document (const std::string& inside, const std::string& root = "Parameters")
        {
            return declaration + "<" + root + ">" + inside + "</" + root + ">";
        }

        juce::MemoryBlock rawBlock (const std::string& text)
        {
            juce::MemoryOutputStream out;
            out.writeInt (0x21324356);
            out.writeInt ((int) text.size());
            out.write (text.data(), text.size());
            out.writeByte (0);
            return out.getMemoryBlock();
        }

        std::string nested (int levels)
        {
            std::string open, close;

            for (int i = 0; i < levels; ++i)
            {
                open += "<a>";
                close += "</a>";
            }

            return open + close;
        }

        std::string padToSize (const std::string& inside, size_t size)
        {
            const auto bare = document (inside + "<!---->");
            return document (inside + "<!--" + std::string (size - bare.size(), 'x') + "-->");
        }

        struct HostileCase
        {
            const char* what;
            std::string text;
        };

        std::vector<HostileCase> hostileTexts()
        {
            const auto children = fullChildren();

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

        void expectUntouched (QuorlinProcessor& processor, const juce::MemoryBlock& savedBefore)
        {
            EXPECT_EQ (valuesOf (processor.apvts), before);
            EXPECT_EQ (saveState (processor), savedBefore);
        }
    }

    TEST (HostileInput, EveryAcceptedFormStillApplies)
    {
        // The forms a state or preset may use, so the refusals below are
        // refusals of what is hostile and not of the document itself.
        const auto children = fullChildren();
        const std::vector<HostileCase> accepted {
            { "the document as it is saved", document (children) },
            { "no declaration", document (children).substr (declaration.size()) },
            { "comments around and inside", declaration + "<!-- a -->" + document ("<!-- b -->" + children + "<!-- c -->").substr (declaration.size()) + "<!-- d -->\r\n" },
            { "single quotes and references", document ("<PARAM id='inputGain' value='&#45;12.0'/>" + children.substr (children.find ("<PARAM id=\"lookahead")) + "") },
            { "open and close tags, spaces, lines", document ("\r\n  <PARAM id = \"inputGain\"\tvalue=\"-12.0\" ></PARAM >\n" + children.substr (children.find ("<PARAM id=\"lookahead"))) },
            { "nesting exactly at the cap", document (children + nested (SafeXml::maxDepth - 1)) },
            { "exactly at the size cap", padToSize (children, SafeXml::maxTextBytes) },
        };

        for (const auto& c : accepted)
        {
            SCOPED_TRACE (c.what);
            ASSERT_TRUE (SafeXml::isAcceptable (c.text.data(), c.text.size()));

            QuorlinProcessor processor;
            setValues (processor.apvts, before);
            const auto block = rawBlock (c.text);
            processor.setStateInformation (block.getData(), (int) block.getSize());
            EXPECT_EQ (valuesOf (processor.apvts), (Values { 5.0f, 9.0f, -12.0f, 6.0f }));
        }
    }

    TEST (HostileInput, RefusedStateBlocksChangeNothing)
    {
        for (const auto& c : hostileTexts())
        {
            SCOPED_TRACE (c.what);
            EXPECT_FALSE (SafeXml::isAcceptable (c.text.data(), c.text.size()));

            QuorlinProcessor processor;
            setValues (processor.apvts, before);
            const auto savedBefore = saveState (processor);

            const auto block = rawBlock (c.text);
            processor.setStateInformation (block.getData(), (int) block.getSize());
            expectUntouched (processor, savedBefore);
        }
    }

    TEST (HostileInput, RefusedPresetFilesChangeNothing)
    {
        const TempHome home;
        const auto folder = PresetFiles::defaultFolder();
        ASSERT_TRUE (folder.createDirectory());

        for (const auto& c : hostileTexts())
        {
            SCOPED_TRACE (c.what);

            for (const auto* root : { "Parameters", "parameters" })
            {
                auto text = c.text;

                for (size_t at = text.find ("Parameters"); at != std::string::npos; at = text.find ("Parameters", at + 1))
                    text.replace (at, 10, root);

                const auto file = folder.getChildFile ("Hostile.preset");
                ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));

                QuorlinProcessor processor;
                setValues (processor.apvts, before);
                const auto savedBefore = saveState (processor);

                PresetXml::apply (processor.apvts, PresetRows::readText (folder, { "Hostile", false, false }));
                expectUntouched (processor, savedBefore);

                // The same text handed over as a string, as a caller of apply may.
                PresetXml::apply (processor.apvts, juce::String::fromUTF8 (text.data(), (int) text.size()));
                expectUntouched (processor, savedBefore);
            }
        }
    }

    TEST (HostileInput, ReaderReportsValuesThatAreNoFiniteNumbers)
    {
        const auto reading = PresetXml::read (juce::String (document (paramXml ("inputGain", "nan") + paramXml ("lookahead", "6")
                                                                      + paramXml ("outputVolume", "-inf") + paramXml ("sensitivity", "1e39")
                                                                      + paramXml ("inputGain", "loud") + "<PARAM id=\"lookahead\"/>")));
        EXPECT_TRUE (reading.setsNamedValues);
        EXPECT_FALSE (reading.replacesWholeState);
        EXPECT_EQ (reading.unusableIds, juce::StringArray ({ "inputGain", "outputVolume", "sensitivity", "inputGain" }));
        ASSERT_EQ (reading.values.size(), 2u);
        EXPECT_EQ (reading.values[0].id, "lookahead");
        EXPECT_EQ (reading.values[0].value, 6.0f);
        EXPECT_TRUE (reading.values[0].hasValue);
        EXPECT_EQ (reading.values[1].id, "lookahead");
        EXPECT_FALSE (reading.values[1].hasValue);

        EXPECT_TRUE (PresetXml::read (juce::String (document ("", "PARAMETERS"))).replacesWholeState);
        EXPECT_FALSE (PresetXml::read (juce::String (document ("", "Other"))).isDocument());
        EXPECT_FALSE (PresetXml::read (juce::String (document ("&x"))).isDocument());
    }
}
