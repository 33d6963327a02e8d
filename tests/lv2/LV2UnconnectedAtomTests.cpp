/*
 * Exercises a plug-in whose atom ports are given null buffers. One test reads the port
 * declarations through lilv, one renders the same signal through a hosted instance and a separate
 * reference program and compares the bytes, and one disconnects and reconnects the ports of a
 * single instance. Reported latency is the outward sign of the lookahead value: at 48 kHz the
 * expected figures are 48 frames for each unit of lookahead.
 */
#include "LV2Fixture.h"
#include "LinkedReference.h"

#include <cstring>

// A host that only routes audio, as a desktop's filter chain does, leaves the
// two atom ports unconnected: the plug-in then plays with the parameter
// values it has, the defaults or a restored state's.

namespace
{
    TEST (LV2UnconnectedAtoms, TheAtomPortsAreOptionalAndTheAudioPortsAreNot)
    {
        const auto* plugin = pluginUnderTest();
        ASSERT_NE (plugin, nullptr);
        auto* optional = lilv_new_uri (testWorld().world, (uris::lv2 + "connectionOptional").c_str());

        const struct
        {
            const char* symbol;
            bool optional;
        } rows[] { { "audio_in_1", false }, { "audio_in_2", false }, { "audio_out_1", false }, { "audio_out_2", false }, { "in", true }, { "out", true } };

        for (const auto& row : rows)
        {
            auto* symbol = lilv_new_string (testWorld().world, row.symbol);
            const auto* port = lilv_plugin_get_port_by_symbol (plugin, symbol);
            ASSERT_NE (port, nullptr) << row.symbol;
            EXPECT_EQ (lilv_port_has_property (plugin, port, optional), row.optional) << row.symbol;
            lilv_node_free (symbol);
        }

        lilv_node_free (optional);
    }

    TEST (LV2UnconnectedAtoms, PlayTheCurrentValuesAsTheProcessorLinkedDirectly)
    {
        const ParameterSettings stored { { "lookahead", 6.5f }, { "sensitivity", 8.0f }, { "inputGain", -4.5f }, { "outputVolume", 3.2f } };

        std::string savedState;
        {
            // The source instance lives only in this scope. The state text outlives it, so the
            // restoring cases below start from fresh instances that share nothing else with it.
            LV2TestInstance source (testWorld(), pluginUnderTest(), 48000.0, 512);
            ASSERT_TRUE (source.isValid());
            source.queueParameters (stored);
            // Queued settings travel in the control input of the next block, so this run has to
            // come between queueing them and saving the state.
            source.run (512);
            savedState = source.saveState();
            ASSERT_FALSE (savedState.empty());
        }

        struct Case
        {
            const char* what;
            std::vector<const char*> unconnected;
            bool restore;
        };
        const Case cases[] {
            { "both unconnected, defaults", { "in", "out" }, false },
            { "input unconnected, defaults", { "in" }, false },
            { "output unconnected, defaults", { "out" }, false },
            { "both unconnected, restored state", { "in", "out" }, true },
            { "output unconnected, restored state", { "out" }, true },
        };

        const auto input = movingLevelSignal (48000.0, 1.5);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            LV2TestInstance instance (testWorld(), pluginUnderTest(), 48000.0, 512);
            ASSERT_TRUE (instance.isValid());

            // Restoring happens while the ports still have the buffers the constructor gave them;
            // they are taken away afterwards, before the first block runs.
            if (c.restore)
            {
                ASSERT_TRUE (instance.restoreState (savedState));
            }

            for (const auto* symbol : c.unconnected)
                instance.connect (symbol, nullptr);

            const auto hosted = instance.render (input, 512);
            // The reference gets the same block size and, for a restored case, the very values
            // that went into the state. Without settings it runs on its own defaults. A failed
            // reference render comes back empty and stops at the size check, before any channel is
            // indexed.
            const auto linked = linkedRender (input, 48000.0, 512, c.restore ? stored : ParameterSettings {});
            ASSERT_EQ (linked.size(), hosted.size());

            for (size_t ch = 0; ch < hosted.size(); ++ch)
            {
                ASSERT_EQ (linked[ch].size(), hosted[ch].size());
                // A byte comparison leaves no tolerance: even 0.0 against -0.0 would count as a
                // difference.
                EXPECT_EQ (std::memcmp (linked[ch].data(), hosted[ch].data(), hosted[ch].size() * sizeof (float)), 0)
                    << "channel " << ch;
            }

            // The stored lookahead of 6.5 gives 6.5 * 48 = 312 frames, while 480 frames belong to
            // the default.
            EXPECT_EQ (instance.latency(), c.restore ? 312.0f : 480.0f);
        }
    }

    TEST (LV2UnconnectedAtoms, ReconnectedPortsCarryMessagesAgain)
    {
        LV2TestInstance instance (testWorld(), pluginUnderTest(), 48000.0, 256);
        ASSERT_TRUE (instance.isValid());
        instance.connect ("in", nullptr);
        instance.connect ("out", nullptr);
        instance.run (256);
        EXPECT_EQ (instance.latency(), 480.0f);

        // Messages queued while the input was unconnected never reach the plug-in.
        instance.queueParameters ({ { "lookahead", 5.0f } });
        instance.run (256);
        EXPECT_EQ (instance.latency(), 480.0f);

        // Every port gets the instance's own buffer back, so the message queued next can arrive:
        // 5.0 * 48 = 240 frames.
        instance.connectAll();
        instance.queueParameters ({ { "lookahead", 5.0f } });
        instance.run (256);
        EXPECT_EQ (instance.latency(), 240.0f);
    }
}
