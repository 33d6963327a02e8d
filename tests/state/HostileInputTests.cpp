/*
 * Checks which documents the processor and the preset code take in, and that a refused one leaves
 * no trace. Accepted forms must all lead to the same four values; the refused texts are sent
 * through the state block, a preset file and a plain string, and afterwards both the parameter
 * values and the saved bytes must be as they were. A last test looks at what the preset reader
 * reports for a well-formed document whose values cannot be used.
 */
#include "HostileTexts.h"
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

        // Needs a processor that was set to the starting values, and a save taken after that.
        // Comparing the bytes as well catches a change in the saved state that the four values
        // alone would not show.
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
        // Every form has to set lookahead 5, sensitivity 9, inputGain -12 and outputVolume 6. The
        // two rewritten ones replace the leading inputGain element and keep the rest from
        // lookahead on; in one, "&#45;12.0" reads as -12.0 because character 45 is the minus sign.
        // The root counts as a level, so maxDepth - 1 nested elements inside it reach the cap
        // exactly.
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
            // Has to be taken after the values are set, or the later comparison would fail without
            // any fault in the restore.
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
        // The file is written directly and not through the preset save, so the folder has to exist
        // first.
        ASSERT_TRUE (folder.createDirectory());

        for (const auto& c : hostileTexts())
        {
            SCOPED_TRACE (c.what);

            for (const auto* root : { "Parameters", "parameters" })
            {
                auto text = c.text;

                // Both spellings have ten letters, so the text keeps its length and the cases
                // around the size cap stay on their side of it. Searching on from at + 1 ends the
                // loop even when the replacement equals what was found.
                for (size_t at = text.find ("Parameters"); at != std::string::npos; at = text.find ("Parameters", at + 1))
                    text.replace (at, 10, root);

                const auto file = folder.getChildFile ("Hostile.preset");
                // Writes the raw bytes, so invalid UTF-8 reaches the reader as it stands.
                ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));

                QuorlinProcessor processor;
                setValues (processor.apvts, before);
                const auto savedBefore = saveState (processor);

                PresetXml::apply (processor.apvts, PresetRows::readText (folder, { "Hostile", false, false }));
                expectUntouched (processor, savedBefore);

                // The same text handed over as a string, as a caller of apply may.
                PresetXml::apply (processor.apvts, juce::String::fromUTF8 (text.data(), (int) text.size()));
                // The same processor serves both attempts without a reset, because the first one
                // has just been shown to change nothing.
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
        // Ids are listed in document order and repeated when they occur again. The value 1e39 is a
        // finite double but exceeds the largest float, about 3.4e38, so it counts as unusable too.
        // The lookahead without a value is not listed here; it appears among the values with
        // hasValue false.
        EXPECT_EQ (reading.unusableIds, juce::StringArray ({ "inputGain", "outputVolume", "sensitivity", "inputGain" }));
        ASSERT_EQ (reading.values.size(), 2u);
        EXPECT_EQ (reading.values[0].id, "lookahead");
        EXPECT_EQ (reading.values[0].value, 6.0f);
        EXPECT_TRUE (reading.values[0].hasValue);
        EXPECT_EQ (reading.values[1].id, "lookahead");
        EXPECT_FALSE (reading.values[1].hasValue);

        // A root that differs in letter case alone still counts as a document, even an empty one.
        // Another name, or text that is refused, does not.
        EXPECT_TRUE (PresetXml::read (juce::String (document ("", "PARAMETERS"))).replacesWholeState);
        EXPECT_FALSE (PresetXml::read (juce::String (document ("", "Other"))).isDocument());
        EXPECT_FALSE (PresetXml::read (juce::String (document ("&x"))).isDocument());
    }
}
