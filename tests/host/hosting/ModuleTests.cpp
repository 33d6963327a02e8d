/*
 * Loads the built module and checks what a host is told about it: its description, its channels,
 * its parameters and its latency. Each test loads a fresh instance, so values are read as they
 * stand before anything has changed them. The expected texts and numbers are written out here, so
 * a deliberate change to the plug-in's version, ranges or defaults has to be made here as well.
 */
#include "TestBundle.h"

#include "hosting/PluginParameters.h"

namespace
{
    TEST (BuiltModule, DescribesOneStereoEffectByOstravel)
    {
        const auto plugin = loadTestPlugin();
        ASSERT_NE (plugin.instance, nullptr);

        const auto& description = plugin.description;
        EXPECT_EQ (description.pluginFormatName, "VST3");
        EXPECT_EQ (description.name, "Quorlin");
        EXPECT_EQ (description.manufacturerName, "Ostravel");
        EXPECT_EQ (description.version, "1.9.0");
        EXPECT_TRUE (description.category.contains ("Fx")) << description.category;
        EXPECT_FALSE (description.isInstrument);
        EXPECT_EQ (description.numInputChannels, 2);
        EXPECT_EQ (description.numOutputChannels, 2);

        EXPECT_FALSE (plugin.instance->acceptsMidi());
        EXPECT_FALSE (plugin.instance->producesMidi());
        EXPECT_EQ (plugin.instance->getTotalNumInputChannels(), 2);
        EXPECT_EQ (plugin.instance->getTotalNumOutputChannels(), 2);
    }

    TEST (BuiltModule, ListsTheFourParametersWithUnitsRangesAndDefaults)
    {
        struct Case
        {
            const char* id;
            const char* name;
            const char* unit;
            const char* minimum;
            const char* maximum;
            const char* defaultText;
        };

        const Case cases[] {
            { "lookahead", "Lookahead (ms)", " ms", "5.0", "10.0", "10.0" },
            { "sensitivity", "Sensitivity", "", "1", "10", "5" },
            { "inputGain", "Input Gain (dB)", " dB", "-18.0", "0.0", "0.0" },
            { "outputVolume", "Output Volume (dB)", " dB", "-24.0", "12.0", "0.0" },
        };

        const auto plugin = loadTestPlugin();
        ASSERT_NE (plugin.instance, nullptr);
        const auto& parameters = plugin.instance->getParameters();
        // More than four are allowed, since the module also has a bypass parameter, but the four
        // listed have to come first and in this order.
        ASSERT_GE (parameters.size(), 4);

        for (int i = 0; i < 4; ++i)
        {
            const auto& c = cases[i];
            auto& parameter = *parameters[i];
            SCOPED_TRACE (c.id);

            // Compares addresses: the parameter at position i and the one found by id have to be
            // the same object.
            EXPECT_EQ (&parameter, QuorlinHost::findParameter (*plugin.instance, c.id));
            EXPECT_EQ (QuorlinHost::idOf (parameter), c.id);
            EXPECT_EQ (parameter.getName (100), c.name);
            EXPECT_EQ (parameter.getLabel(), c.unit);
            EXPECT_TRUE (parameter.isAutomatable());
            // The normalised values 0 and 1 are the ends of the range, so their texts give minimum
            // and maximum. The unit is not part of the text; getLabel() supplies it separately.
            EXPECT_EQ (parameter.getText (0.0f, 64), c.minimum);
            EXPECT_EQ (parameter.getText (1.0f, 64), c.maximum);
            EXPECT_EQ (parameter.getText (parameter.getDefaultValue(), 64), c.defaultText);
            // Nothing has been set on this instance yet, so its current value has to read as the
            // default.
            EXPECT_EQ (parameter.getCurrentValueAsText(), c.defaultText);
        }

        // The bypass switch is not reachable under this id, and the line after it shows that ids
        // are case-sensitive, since "sensitivity" does exist.
        EXPECT_EQ (QuorlinHost::findParameter (*plugin.instance, "bypass"), nullptr);
        EXPECT_EQ (QuorlinHost::findParameter (*plugin.instance, "Sensitivity"), nullptr);
    }

    TEST (BuiltModule, ReportsTheLookaheadAsLatencyAt48kHz)
    {
        const auto plugin = loadTestPlugin();
        ASSERT_NE (plugin.instance, nullptr);

        plugin.instance->prepareToPlay (48000.0, 512);
        // The default lookahead is 10 ms, and 48 samples per millisecond make 480.
        EXPECT_EQ (QuorlinHost::reportedLatency (*plugin.instance), 480) << "asked of the plug-in at once";

        EXPECT_EQ (hostLatencyOnceDelivered (*plugin.instance, 480), 480) << "after the plug-in's notice reached the host";
        plugin.instance->releaseResources();
    }
}
