/*
 * Feeds a processor states and presets that carry foreign content and checks that what it saves
 * afterwards holds nothing but its four parameters. The first two tests share one table of junk
 * documents: a processor is set to known values, a document is applied as a state block or as
 * preset text, and the resulting values and the next saves are compared with the table. The other
 * two tests put non-finite values straight into the parameter tree before saving, and compare the
 * bytes of a state that is saved, restored and saved again.
 */
#include "StateTestSupport.h"

#include "helpers/TempHome.h"
#include "state/PresetFiles.h"
#include "state/PresetRows.h"
#include "state/PresetXml.h"

#include <cmath>
#include <vector>

namespace StateTest
{
    namespace
    {
        // The order is lookahead, sensitivity, inputGain, outputVolume: the junk case that sets
        // lookahead to 6 expects 6.0 in first place. A parameter that a junk document does not set
        // must keep its number from here.
        constexpr Values before { 7.5f, 3.0f, -6.5f, -4.5f };

        // Skips the 8 bytes in front of the text and leaves out the zero byte behind it, hence the
        // 9 taken off the size: a block of 309 bytes holds 300 bytes of text. Text that does not
        // parse comes back as null, which the callers test for.
        std::unique_ptr<juce::XmlElement> xmlOfState (QuorlinProcessor& processor)
        {
            const auto block = saveState (processor);
            return juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9));
        }

        /** Exactly the root and one PARAM child per parameter, each with only
            "id" and "value", and the values those in force. */
        void expectCleanDocument (const juce::XmlElement* xml, QuorlinProcessor& processor)
        {
            // A failed ASSERT returns from this helper but does not stop the test that called it.
            // It keeps the lines below from dereferencing a null document.
            ASSERT_NE (xml, nullptr);
            EXPECT_EQ (xml->getTagName(), "Parameters");
            EXPECT_EQ (xml->getNumAttributes(), 0);
            ASSERT_EQ (xml->getNumChildElements(), 4);

            juce::StringArray ids;

            for (auto* child : xml->getChildIterator())
            {
                EXPECT_EQ (child->getTagName(), "PARAM");
                EXPECT_EQ (child->getNumAttributes(), 2);
                EXPECT_EQ (child->getNumChildElements(), 0);

                const auto id = child->getStringAttribute ("id");
                ids.add (id);
                ASSERT_TRUE (child->hasAttribute ("value")) << id;

                const auto saved = static_cast<float> (child->getDoubleAttribute ("value"));
                EXPECT_TRUE (std::isfinite (saved)) << id;
                // The comparison is exact, so the saved text must carry enough digits to give back
                // the same float once it is read as a double and narrowed.
                EXPECT_EQ (saved, valueOf (processor.apvts, id.toRawUTF8())) << id;
            }

            // Sorting makes the check independent of the order in which the parameters were
            // written. Together with the count of four above, it also rules out a repeated or
            // missing id.
            ids.sort (false);
            EXPECT_EQ (ids, juce::StringArray ({ "inputGain", "lookahead", "outputVolume", "sensitivity" }));
        }

        // Appends whole elements until the length is reached, so the result may run a little past
        // the number asked for but stays well formed.
        juce::String junk (int bytes)
        {
            juce::String text;

            while (text.length() < bytes)
                text << "<JUNK n=\"" << text.length() << "\"><DEEPER x=\"y\"/></JUNK>";

            return text;
        }

        struct JunkCase
        {
            const char* what;
            // Goes directly behind the tag name, so it has to be empty or begin with a space.
            juce::String rootAttributes;
            juce::String children;
            Values expected;
        };

        // Built on the first call and then shared by both junk tests. Expected values follow from
        // applying the children in order on top of the starting values: inputGain -12 followed by
        // -3 ends at -3, while -12 followed by "nan" stays at -12, and an "inf" for outputVolume
        // leaves it at -4.5.
        const std::vector<JunkCase>& junkCases()
        {
            static const std::vector<JunkCase> cases {
                { "foreign root attributes", " version=\"3\" extra=\"&amp;\"", param ("sensitivity", "9") + param ("inputGain", "-12"), { 7.5f, 9.0f, -12.0f, -4.5f } },
                { "foreign children and nested junk", "", "<JUNK a=\"1\"><MORE/></JUNK>" + param ("sensitivity", "9") + "<!-- note --><OTHER/>", { 7.5f, 9.0f, -6.5f, -4.5f } },
                { "junk inside a PARAM and extra attributes", "", "<PARAM id=\"sensitivity\" value=\"9\" extra=\"1\"><deep><deeper x=\"y\"/></deep></PARAM>", { 7.5f, 9.0f, -6.5f, -4.5f } },
                { "children without an id or with an unknown one", "", "<PARAM value=\"1\"/>" + param ("nonsense", "4") + param ("lookahead", "6"), { 6.0f, 3.0f, -6.5f, -4.5f } },
                { "two children for one id: the later wins", "", param ("inputGain", "-12") + param ("inputGain", "-3"), { 7.5f, 3.0f, -3.0f, -4.5f } },
                { "a later value that is no number keeps the earlier one", "", param ("inputGain", "-12") + param ("inputGain", "nan") + param ("outputVolume", "inf"), { 7.5f, 3.0f, -12.0f, -4.5f } },
                { "kilobytes of junk", " big=\"" + juce::String::repeatedString ("x", 1000) + "\"", junk (3000) + param ("outputVolume", "6"), { 7.5f, 3.0f, -6.5f, 6.0f } },
            };

            return cases;
        }
    }

    TEST (CleanState, JunkInARestoredStateNeverReachesTheNextSave)
    {
        for (const auto& c : junkCases())
        {
            SCOPED_TRACE (c.what);
            QuorlinProcessor processor;
            setValues (processor.apvts, before);

            const auto block = makeBlock ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters" + c.rootAttributes + ">"
                                          + c.children + "</Parameters>");
            processor.setStateInformation (block.getData(), (int) block.getSize());
            EXPECT_EQ (valuesOf (processor.apvts), c.expected);

            const auto xml = xmlOfState (processor);
            expectCleanDocument (xml.get(), processor);
            // The largest case feeds in more than 4000 characters, so junk carried over would
            // break this limit even where the structural check missed it.
            EXPECT_LT (saveState (processor).getSize(), 400u);
        }
    }

    TEST (CleanState, JunkInAPresetNeverReachesTheNextStateOrPreset)
    {
        const TempHome home;
        const auto folder = PresetFiles::defaultFolder();

        for (const auto& c : junkCases())
        {
            // Other letter case replaces the whole state, the exact tag sets
            // only the named values: both must leave clean saves behind.
            for (const auto* root : { "parameters", "Parameters" })
            {
                SCOPED_TRACE (juce::String (c.what) + ", root " + root);
                QuorlinProcessor processor;
                setValues (processor.apvts, before);

                PresetXml::apply (processor.apvts, "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + juce::String (root) + c.rootAttributes
                                                       + ">" + c.children + "</" + root + ">");
                // The expected values are the same for both root spellings, so parameters the
                // document does not name must keep their values even when the whole state is
                // replaced.
                EXPECT_EQ (valuesOf (processor.apvts), c.expected);

                const auto state = xmlOfState (processor);
                expectCleanDocument (state.get(), processor);

                // The name is reused on each pass, so from the second one on the file already
                // exists. The save must still answer with the same name, and the file must then
                // hold the values of the current processor.
                ASSERT_EQ (PresetFiles::save (processor.apvts, folder, "Next"), "Next");
                const auto preset = juce::parseXML (folder.getChildFile ("Next.preset"));
                expectCleanDocument (preset.get(), processor);
            }
        }
    }

    // A tree value that is not a finite number (from anywhere: a broken host,
    // a parameter that took it) is never written; the value in force is.
    TEST (CleanState, NonFiniteValuesInTheTreeAreNeverWritten)
    {
        const TempHome home;
        const auto folder = PresetFiles::defaultFolder();

        for (const auto bad : { std::nanf (""), INFINITY, -INFINITY })
        {
            SCOPED_TRACE (bad);
            QuorlinProcessor processor;
            setValues (processor.apvts, before);

            // A ValueTree is a handle to shared data, so setting the property on this child
            // changes the processor's own tree.
            auto child = processor.apvts.state.getChildWithProperty ("id", "inputGain");
            ASSERT_TRUE (child.isValid());
            child.setProperty ("value", bad, nullptr);

            // Read after the tree was changed, because the parameter may have taken the bad value
            // itself. In that case the number expected in the saves is 0.
            const auto inForce = std::isfinite (valueOf (processor.apvts, "inputGain")) ? valueOf (processor.apvts, "inputGain") : 0.0f;

            for (int round = 0; round < 2; ++round)
            {
                // Round 0 looks at the saved state and round 1 at a saved preset. The comma
                // expression saves the file before it is parsed.
                const auto xml = round == 0 ? xmlOfState (processor)
                                            : (PresetFiles::save (processor.apvts, folder, "Finite"),
                                               juce::parseXML (folder.getChildFile ("Finite.preset")));
                ASSERT_NE (xml, nullptr);

                for (auto* param : xml->getChildIterator())
                    EXPECT_TRUE (std::isfinite (param->getDoubleAttribute ("value"))) << param->getStringAttribute ("id");

                EXPECT_EQ (static_cast<float> (xml->getChildByAttribute ("id", "inputGain")->getDoubleAttribute ("value")), inForce);
            }
        }
    }

    TEST (CleanState, ASavedStateRestoresToTheSameBytes)
    {
        // A project saved by a fresh instance, opened and saved again, and
        // once more: the host sees no change it did not make.
        QuorlinProcessor fresh;
        const auto first = saveState (fresh);

        QuorlinProcessor reopened;
        reopened.setStateInformation (first.getData(), (int) first.getSize());
        EXPECT_EQ (saveState (reopened), first);

        // A restore that ignored its block could pass the check above, since both instances start
        // out alike. This pass repeats the round trip with values that were set explicitly.
        setValues (reopened.apvts, before);
        const auto changed = saveState (reopened);
        QuorlinProcessor again;
        again.setStateInformation (changed.getData(), (int) changed.getSize());
        EXPECT_EQ (saveState (again), changed);
    }
}
