/*
 * Saves the plug-in's parameters and gives them back along two paths: the complete text form
 * through saveState and restoreState, and single properties through savedStateString and
 * restoreProperties. The second lets a test alter the stored string, its key or its type before
 * the plug-in sees it. Queued values reach the plug-in with the next run, so each test runs a
 * block before it reads or saves them.
 */
#include "LV2Fixture.h"
#include "helpers/StateText.h"

// The plug-in's state through the LV2 state extension: saved by lilv as a
// host keeps it in its project, restored into a fresh instance, and handed
// back damaged.

namespace
{
    const ParameterSettings stored { { "lookahead", 6.5f }, { "sensitivity", 8.0f }, { "inputGain", -4.5f }, { "outputVolume", 3.2f } };

    std::map<std::string, float> valuesOf (LV2TestInstance& instance)
    {
        return parameterValuesOf (decodeStateString (instance.savedStateString()));
    }

    // A value sent through the parameter interface comes back as the nearest
    // value the parameter's normalised form holds.
    void expectValuesNear (const std::map<std::string, float>& values, const ParameterSettings& settings)
    {
        // Equal sizes together with a lookup of every id mean that both hold the same ids. A
        // failed ASSERT leaves this helper only, not the calling test.
        ASSERT_EQ (values.size(), settings.size());

        for (const auto& [id, value] : settings)
        {
            ASSERT_EQ (values.count (id), 1u) << id;
            EXPECT_NEAR (values.at (id), value, 1.0e-5f) << id;
        }
    }

    TEST (LV2State, SavedStateRestoresTheFourValuesIntoAFreshInstance)
    {
        std::string saved;
        std::map<std::string, float> sourceValues;

        {
            LV2TestInstance source (testWorld(), pluginUnderTest(), 48000.0, 512);
            ASSERT_TRUE (source.isValid());
            source.queueParameters (stored);
            source.run (512);
            // The values as the plug-in holds them, after its rounding, are what the restored
            // instance has to match exactly.
            sourceValues = valuesOf (source);
            expectValuesNear (sourceValues, stored);
            saved = source.saveState();
        }

        ASSERT_FALSE (saved.empty());
        EXPECT_NE (saved.find (std::string (QUORLIN_LV2_URI) + ":StateString"), std::string::npos);

        // The sample rate differs from the source's, so the latency has to be worked out anew from
        // the restored value: 6.5 ms at 44.1 samples per ms is 286.65, reported as 286.
        LV2TestInstance restored (testWorld(), pluginUnderTest(), 44100.0, 256);
        ASSERT_TRUE (restored.isValid());
        ASSERT_TRUE (restored.restoreState (saved));
        EXPECT_EQ (valuesOf (restored), sourceValues);

        // The restored lookahead reaches the latency port.
        restored.run (256);
        EXPECT_EQ (restored.latency(), 286.0f);
    }

    TEST (LV2State, DamagedOrForeignStatesLeaveTheInstanceWorkingAndItsValuesUnchanged)
    {
        const auto atomString = "http://lv2plug.in/ns/ext/atom#String";
        std::string good;

        {
            LV2TestInstance source (testWorld(), pluginUnderTest(), 48000.0, 512);
            ASSERT_TRUE (source.isValid());
            // These differ from the stored values (2 against 8, -6 against 3.2), so a damaged
            // state that was taken over would show.
            source.queueParameters ({ { "sensitivity", 2.0f }, { "outputVolume", -6.0f } });
            source.run (512);
            good = source.savedStateString();
        }

        // The cases below cut the string and the block by position, so the text has to have some
        // length.
        ASSERT_GT (good.size(), 20u);
        const auto block = decodeStateString (good);
        const auto foreignXml = std::string ("<?xml version=\"1.0\"?><OtherPlugin><PARAM id=\"sensitivity\" value=\"2\"/></OtherPlugin>");

        struct Case
        {
            const char* what;
            std::vector<StateProperty> properties;
        };
        const auto key = LV2TestInstance (testWorld(), pluginUnderTest(), 48000.0, 64).stateStringKey();
        // Some cases damage the encoded text; others cut the decoded block and encode it again, so
        // that the outer form is sound and the damage lies inside. The cut inside the last
        // parameter keeps 20 characters of the last PARAM element.
        const Case cases[] {
            { "nothing", {} },
            { "empty string", { { key, "", atomString } } },
            { "only the terminator", { { key, std::string (1, '\0'), atomString } } },
            { "truncated to half", { { key, good.substr (0, good.size() / 2), atomString } } },
            { "cut inside the last parameter", { { key, encodeStateString (block.substr (0, block.rfind ("<PARAM") + 20)), atomString } } },
            { "length without data", { { key, good.substr (0, good.find ('.') + 1), atomString } } },
            { "block cut before its end", { { key, encodeStateString (block.substr (0, block.size() - 12)), atomString } } },
            { "not the framework's text form", { { key, "hello, world", atomString } } },
            { "another plug-in's XML", { { key, encodeStateString (foreignXml), atomString } } },
            { "a bare XML text", { { key, "<Parameters><PARAM id=\"sensitivity\" value=\"2\"/></Parameters>", atomString } } },
            { "the right text with the wrong type", { { key, good, "http://lv2plug.in/ns/ext/atom#Int" } } },
            { "another plug-in's property", { { "urn:elsewhere:plugin:StateString", good, atomString } } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            LV2TestInstance instance (testWorld(), pluginUnderTest(), 48000.0, 512);
            ASSERT_TRUE (instance.isValid());
            instance.queueParameters (stored);
            instance.run (512);
            const auto before = valuesOf (instance);
            expectValuesNear (before, stored);

            // The returned status is not looked at: the values and the next block decide.
            instance.restoreProperties (c.properties);
            EXPECT_EQ (valuesOf (instance), before);

            instance.audioIn[0].assign (512, 0.25f);
            instance.audioIn[1].assign (512, -0.25f);
            instance.run (512);
            EXPECT_TRUE (allFinite (instance.audioOut[0]));
            EXPECT_TRUE (allFinite (instance.audioOut[1]));
            // 6.5 ms at 48 samples per ms.
            EXPECT_EQ (instance.latency(), 312.0f);
        }
    }
}
