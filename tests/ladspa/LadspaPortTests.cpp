/*
 * Checks what the module's LADSPA descriptor tells a host, and that the audio agrees where a
 * declared range is wider than the parameter's own. Port order and kinds are compared with fixed
 * tables. Ranges and defaults are compared with the parameters of a processor built in the test,
 * so a parameter change that does not reach the hints fails here. Each test opens the module for
 * itself and stops if there is no descriptor, since what follows reads through it.
 */
#include <gtest/gtest.h>

#include "LadspaTestHost.h"
#include "helpers/MovingLevelSignal.h"
#include "plugin/QuorlinParameters.h"
#include "plugin/QuorlinProcessor.h"

#include <cstring>

namespace
{
    TEST (LadspaPorts, DescribeTheAudioTheParametersAndTheLatency)
    {
        const LadspaTestModule module (QUORLIN_LADSPA_MODULE);
        ASSERT_NE (module.descriptor, nullptr) << module.error;
        const auto& d = *module.descriptor;

        EXPECT_STREQ (d.Label, "quorlin");
        EXPECT_STREQ (d.Name, "Quorlin");
        EXPECT_STREQ (d.Maker, "Ostravel");
        EXPECT_TRUE (LADSPA_IS_HARD_RT_CAPABLE (d.Properties));
        // LADSPA hosts may hand a plug-in the same buffer as input and output unless this property
        // is set, so its absence is a promise the processing has to keep.
        EXPECT_FALSE (LADSPA_IS_INPLACE_BROKEN (d.Properties));

        struct Case
        {
            const char* name;
            LADSPA_PortDescriptor kind;
        };
        // The row number is the port number, and hosts connect by number. The hint checks rely on
        // this order too: audio at 0 to 3, controls from 4, latency at 8.
        const Case cases[] {
            { "inLeft", LADSPA_PORT_INPUT | LADSPA_PORT_AUDIO },
            { "inRight", LADSPA_PORT_INPUT | LADSPA_PORT_AUDIO },
            { "outLeft", LADSPA_PORT_OUTPUT | LADSPA_PORT_AUDIO },
            { "outRight", LADSPA_PORT_OUTPUT | LADSPA_PORT_AUDIO },
            { "lookahead", LADSPA_PORT_INPUT | LADSPA_PORT_CONTROL },
            { "sensitivity", LADSPA_PORT_INPUT | LADSPA_PORT_CONTROL },
            { "inputGain", LADSPA_PORT_INPUT | LADSPA_PORT_CONTROL },
            { "outputVolume", LADSPA_PORT_INPUT | LADSPA_PORT_CONTROL },
            { "latency", LADSPA_PORT_OUTPUT | LADSPA_PORT_CONTROL },
        };

        // Must stop here on a mismatch: the loop counts to PortCount and would read past the table
        // if the module had more ports.
        ASSERT_EQ (d.PortCount, std::size (cases));

        for (unsigned long p = 0; p < d.PortCount; ++p)
        {
            EXPECT_STREQ (d.PortNames[p], cases[p].name) << p;
            EXPECT_EQ (d.PortDescriptors[p], cases[p].kind) << cases[p].name;
        }

        const auto& latency = d.PortRangeHints[8];
        EXPECT_TRUE (LADSPA_IS_HINT_INTEGER (latency.HintDescriptor));
        EXPECT_TRUE (LADSPA_IS_HINT_BOUNDED_BELOW (latency.HintDescriptor));
        EXPECT_EQ (latency.LowerBound, 0.0f);
    }

    TEST (LadspaPorts, ControlsCarryTheParametersRangesDefaultsAndSteps)
    {
        const LadspaTestModule module (QUORLIN_LADSPA_MODULE);
        ASSERT_NE (module.descriptor, nullptr) << module.error;
        QuorlinProcessor processor;

        // Sensitivity's 5 of 1 to 10 is none of the values LADSPA's hints can
        // name: its port declares 0 to 10, whose middle is 5, and holds
        // values below 1 at 1.
        struct Case
        {
            const char* id;
            LADSPA_PortRangeHintDescriptor defaultHint;
            float declaredLower;
            bool integer;
        };
        // LADSPA names a default by a rule rather than a free value. Lookahead and inputGain start
        // at their upper bound, outputVolume at 0. Sensitivity uses the middle: (0 + 10) / 2 gives
        // 5, where its real range would give (1 + 10) / 2 = 5.5.
        const Case cases[] {
            { QuorlinParameterIDs::lookahead, LADSPA_HINT_DEFAULT_MAXIMUM, 5.0f, false },
            { QuorlinParameterIDs::sensitivity, LADSPA_HINT_DEFAULT_MIDDLE, 0.0f, true },
            { QuorlinParameterIDs::inputGain, LADSPA_HINT_DEFAULT_MAXIMUM, -18.0f, false },
            { QuorlinParameterIDs::outputVolume, LADSPA_HINT_DEFAULT_0, -24.0f, false },
        };

        for (unsigned long i = 0; i < std::size (cases); ++i)
        {
            const auto& c = cases[i];
            SCOPED_TRACE (c.id);
            const auto& hint = module.descriptor->PortRangeHints[4 + i];
            auto* parameter = processor.apvts.getParameter (c.id);
            const auto& range = parameter->getNormalisableRange();

            EXPECT_TRUE (LADSPA_IS_HINT_BOUNDED_BELOW (hint.HintDescriptor));
            EXPECT_TRUE (LADSPA_IS_HINT_BOUNDED_ABOVE (hint.HintDescriptor));
            EXPECT_EQ (hint.LowerBound, c.declaredLower);
            // The declared range may reach below the parameter's but not start above it, or a host
            // that keeps to the hints could not set the lowest values.
            EXPECT_LE (hint.LowerBound, range.start);
            EXPECT_EQ (hint.UpperBound, range.end);
            EXPECT_EQ (hint.HintDescriptor & LADSPA_HINT_DEFAULT_MASK, c.defaultHint);
            EXPECT_EQ ((bool) LADSPA_IS_HINT_INTEGER (hint.HintDescriptor), c.integer);
            EXPECT_FALSE (LADSPA_IS_HINT_LOGARITHMIC (hint.HintDescriptor));
            EXPECT_FALSE (LADSPA_IS_HINT_TOGGLED (hint.HintDescriptor));
            EXPECT_FALSE (LADSPA_IS_HINT_SAMPLE_RATE (hint.HintDescriptor));

            // A host that applies the hints starts every control where the
            // other builds start the parameter, at every rate.
            const auto defaultValue = parameter->convertFrom0to1 (parameter->getDefaultValue());

            // LADSPA can mark bounds as multiples of the sample rate. Equal defaults at three
            // rates show that nothing here scales with it.
            for (const float rate : { 44100.0f, 48000.0f, 96000.0f })
                EXPECT_EQ (ladspaHintedDefault (hint, rate), defaultValue) << rate;
        }
    }

    TEST (LadspaPorts, SensitivityBelowItsOwnRangeIsHeldAtOne)
    {
        const LadspaTestModule module (QUORLIN_LADSPA_MODULE);
        ASSERT_NE (module.descriptor, nullptr) << module.error;
        const auto input = movingLevelSignal (48000.0, 1.0);

        const auto renderAt = [&] (float sensitivity) {
            LadspaTestInstance instance (*module.descriptor, 48000, 1024);
            instance.set (QuorlinParameterIDs::sensitivity, sensitivity);
            instance.activate();
            return instance.render (input, 1024);
        };

        const auto atOne = renderAt (1.0f);
        EXPECT_EQ (renderAt (0.0f), atOne);
        EXPECT_EQ (renderAt (0.4f), atOne);
        // Without this, the equalities above would also hold for a signal that sensitivity does
        // not affect.
        EXPECT_NE (renderAt (2.0f), atOne);
    }

    TEST (LadspaPorts, SayWhoHoldsTheCopyright)
    {
        const LadspaTestModule module (QUORLIN_LADSPA_MODULE);
        ASSERT_NE (module.descriptor, nullptr) << module.error;
        EXPECT_STREQ (module.descriptor->Copyright, "2026, Ostravel (GPL-3)");
    }

    TEST (LadspaPorts, OnlyOneDescriptorAndNoInstanceWithoutARate)
    {
        const LadspaTestModule module (QUORLIN_LADSPA_MODULE);
        ASSERT_NE (module.descriptor, nullptr) << module.error;
        // LADSPA hosts ask for index 0, 1 and so on until they get null, so null at 1 ends the
        // list after one plug-in.
        EXPECT_EQ (module.entry (1), nullptr);
        EXPECT_EQ (module.entry (0), module.descriptor);
        EXPECT_EQ (module.descriptor->instantiate (module.descriptor, 0), nullptr);
    }
}
