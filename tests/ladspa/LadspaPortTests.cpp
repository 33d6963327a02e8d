#include <gtest/gtest.h>

#include "LadspaTestHost.h"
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
        EXPECT_FALSE (LADSPA_IS_INPLACE_BROKEN (d.Properties));

        struct Case
        {
            const char* name;
            LADSPA_PortDescriptor kind;
        };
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

        // The default as a host reads it from the hints; sensitivity's 5 of
        // 1 to 10 is none of the values LADSPA's hints can name.
        struct Case
        {
            const char* id;
            LADSPA_PortRangeHintDescriptor defaultHint;
            bool integer;
        };
        const Case cases[] {
            { QuorlinParameterIDs::lookahead, LADSPA_HINT_DEFAULT_MAXIMUM, false },
            { QuorlinParameterIDs::sensitivity, LADSPA_HINT_DEFAULT_NONE, true },
            { QuorlinParameterIDs::inputGain, LADSPA_HINT_DEFAULT_MAXIMUM, false },
            { QuorlinParameterIDs::outputVolume, LADSPA_HINT_DEFAULT_0, false },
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
            EXPECT_EQ (hint.LowerBound, range.start);
            EXPECT_EQ (hint.UpperBound, range.end);
            EXPECT_EQ (hint.HintDescriptor & LADSPA_HINT_DEFAULT_MASK, c.defaultHint);
            EXPECT_EQ ((bool) LADSPA_IS_HINT_INTEGER (hint.HintDescriptor), c.integer);
            EXPECT_FALSE (LADSPA_IS_HINT_LOGARITHMIC (hint.HintDescriptor));
            EXPECT_FALSE (LADSPA_IS_HINT_TOGGLED (hint.HintDescriptor));
            EXPECT_FALSE (LADSPA_IS_HINT_SAMPLE_RATE (hint.HintDescriptor));

            const auto defaultValue = parameter->convertFrom0to1 (parameter->getDefaultValue());

            if (c.defaultHint == LADSPA_HINT_DEFAULT_MAXIMUM)
            {
                EXPECT_EQ (defaultValue, range.end);
            }
            else if (c.defaultHint == LADSPA_HINT_DEFAULT_0)
            {
                EXPECT_EQ (defaultValue, 0.0f);
            }
        }
    }

    TEST (LadspaPorts, OnlyOneDescriptorAndNoInstanceWithoutARate)
    {
        const LadspaTestModule module (QUORLIN_LADSPA_MODULE);
        ASSERT_NE (module.descriptor, nullptr) << module.error;
        EXPECT_EQ (module.entry (1), nullptr);
        EXPECT_EQ (module.entry (0), module.descriptor);
        EXPECT_EQ (module.descriptor->instantiate (module.descriptor, 0), nullptr);
    }
}
