/*
 * Drives the hosted plug-in with input outside normal use and checks that its output stays finite
 * and its parameter values stay as expected. The tests build fresh instances, so no plug-in state
 * carries over from one case to the next. Audio goes in through audioIn, a call to run carries it
 * and the queued messages to the plug-in, and the results are read from audioOut, the latency port
 * and the saved state. The order matters: a message queued after a run waits for the next one.
 */
#include "LV2Fixture.h"
#include "LinkedReference.h"
#include "helpers/StateText.h"

#include <cstring>

// Hosts that break the rules: blocks of no frames, ports not connected yet,
// parameter messages with values no control could produce.

namespace
{
    // Reads the values back out of the state the plug-in saves, not from what was sent to it, so
    // the tests see what it actually holds.
    std::map<std::string, float> valuesOf (LV2TestInstance& instance)
    {
        return parameterValuesOf (decodeStateString (instance.savedStateString()));
    }

    // Maps are compared whole and exactly, so a missing or extra parameter fails as a changed
    // value does. The 10 ms lookahead is 480 samples at 48 kHz.
    const std::map<std::string, float> defaults { { "lookahead", 10.0f }, { "sensitivity", 5.0f }, { "inputGain", 0.0f }, { "outputVolume", 0.0f } };

    TEST (LV2HostFaults, BlocksOfNoFramesChangeNeitherTheStreamNorTheValues)
    {
        const auto input = movingLevelSignal (48000.0, 0.5);
        LV2TestInstance plain (testWorld(), pluginUnderTest(), 48000.0, 128);
        LV2TestInstance interrupted (testWorld(), pluginUnderTest(), 48000.0, 128);
        ASSERT_TRUE (plain.isValid() && interrupted.isValid());

        // Two empty blocks precede the first audio, the point where first-block setup would meet a
        // length of zero.
        interrupted.run (0);
        interrupted.run (0);
        const auto expected = plain.render (input, 128);
        PlanarAudio received (2);

        for (size_t pos = 0; pos < input[0].size(); pos += 128)
        {
            // The last block is shorter when the length is no multiple of 128; only count samples
            // of audioOut then belong to it.
            const auto count = std::min<size_t> (128, input[0].size() - pos);

            for (size_t ch = 0; ch < 2; ++ch)
                std::copy_n (input[ch].begin() + (std::ptrdiff_t) pos, count, interrupted.audioIn[ch].begin());

            interrupted.run ((int) count);

            for (size_t ch = 0; ch < 2; ++ch)
                received[ch].insert (received[ch].end(), interrupted.audioOut[ch].begin(),
                                     interrupted.audioOut[ch].begin() + (std::ptrdiff_t) count);

            interrupted.run (0);
        }

        for (size_t ch = 0; ch < 2; ++ch)
        {
            ASSERT_EQ (received[ch].size(), expected[ch].size());
            // Bytes are compared, not values: a single rounding difference fails, and so does 0.0
            // against -0.0.
            EXPECT_EQ (std::memcmp (received[ch].data(), expected[ch].data(), expected[ch].size() * sizeof (float)), 0);
        }

        EXPECT_EQ (valuesOf (interrupted), defaults);
        EXPECT_EQ (interrupted.latency(), 480.0f);
    }

    TEST (LV2HostFaults, RunningBeforeThePortsAreConnectedLeavesThePlugInWorking)
    {
        struct Case
        {
            const char* what;
            std::vector<const char*> connected;
        };
        const Case cases[] {
            { "no port", {} },
            { "outputs only", { "audio_out_1", "audio_out_2" } },
            { "audio without control messages", { "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2" } },
            { "all but the message output", { "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2", "in" } },
            { "all but one input", { "audio_in_1", "audio_out_1", "audio_out_2", "in", "out" } },
        };

        const char* everyPort[] { "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2", "in", "out",
                                  "latency", "freeWheeling", "enabled" };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            LV2TestInstance instance (testWorld(), pluginUnderTest(), 48000.0, 256);
            ASSERT_TRUE (instance.isValid());

            // Every port is cleared first because the constructor has already connected them all.
            for (const auto* symbol : everyPort)
                instance.connect (symbol, nullptr);

            instance.audioIn[0].assign (256, 0.5f);
            instance.audioIn[1].assign (256, 0.5f);
            // NaN in the outputs shows whether the plug-in wrote them: a block left untouched
            // fails allFinite. Assigning 256 samples to vectors of that size keeps their storage.
            instance.audioOut[0].assign (256, NAN);
            instance.audioOut[1].assign (256, NAN);
            instance.connectAll();

            // Clears whatever the case does not name. No case names latency, freeWheeling or
            // enabled, so these three stay unconnected in the first two runs of each.
            for (const auto* symbol : everyPort)
                if (std::find_if (c.connected.begin(), c.connected.end(),
                                  [symbol] (const char* s) { return std::strcmp (s, symbol) == 0; })
                    == c.connected.end())
                    instance.connect (symbol, nullptr);

            instance.run (256);
            instance.run (0);

            for (const auto* symbol : c.connected)
            {
                if (std::strncmp (symbol, "audio_out", 9) == 0)
                {
                    // Character 10 of audio_out_1 is the digit, so 1 picks channel 0 and 2 picks
                    // channel 1.
                    EXPECT_TRUE (allFinite (instance.audioOut[symbol[10] == '1' ? 0 : 1])) << symbol;
                }
            }

            // Once the host connects everything, the plug-in runs as usual.
            instance.connectAll();
            instance.run (256);
            EXPECT_TRUE (allFinite (instance.audioOut[0]));
            EXPECT_TRUE (allFinite (instance.audioOut[1]));
            EXPECT_EQ (instance.latency(), 480.0f);
            EXPECT_EQ (valuesOf (instance), defaults);
        }
    }

    TEST (LV2HostFaults, ParameterMessagesOutsideTheRangesAreClampedNeverPassedOn)
    {
        struct Case
        {
            float value;
            float lookahead, outputVolume;
        };
        // Expected values follow from the ranges 5 to 10 for lookahead and -24 to 12 for
        // outputVolume. 12.5 is above both and becomes 10 and 12; 4.0 is below the first only, so
        // it becomes 5 there and stays 4 in the second.
        const Case cases[] {
            { 1.0e9f, 10.0f, 12.0f },
            { -1.0e9f, 5.0f, -24.0f },
            { INFINITY, 10.0f, 12.0f },
            { -INFINITY, 5.0f, -24.0f },
            { 12.5f, 10.0f, 12.0f },
            { 4.0f, 5.0f, 4.0f },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.value);
            LV2TestInstance instance (testWorld(), pluginUnderTest(), 48000.0, 256);
            ASSERT_TRUE (instance.isValid());
            instance.queueParameters ({ { "lookahead", c.value }, { "outputVolume", c.value } });
            instance.audioIn[0].assign (256, 0.25f);
            instance.audioIn[1].assign (256, 0.25f);
            instance.run (256);

            EXPECT_TRUE (allFinite (instance.audioOut[0]));
            EXPECT_TRUE (allFinite (instance.audioOut[1]));
            const auto values = valuesOf (instance);
            EXPECT_EQ (values.at ("lookahead"), c.lookahead);
            EXPECT_EQ (values.at ("outputVolume"), c.outputVolume);
        }
    }

    TEST (LV2HostFaults, MalformedParameterMessagesChangeNothing)
    {
        using Value = PatchMessage::Value;
        // Only supplies parameter URIs; no audio runs through it.
        LV2TestInstance probe (testWorld(), pluginUnderTest(), 48000.0, 64);
        const auto sensitivity = probe.parameterUri ("sensitivity");

        struct Case
        {
            const char* what;
            PatchMessage message;
        };
        // The string case sends the text 7 and ignores its number, and the case without a value
        // sends the property alone.
        const Case cases[] {
            { "NaN", { sensitivity, Value::floatValue, NAN } },
            { "negative NaN", { sensitivity, Value::floatValue, -NAN } },
            { "NaN as a double", { sensitivity, Value::doubleValue, NAN } },
            { "a string", { sensitivity, Value::stringValue, 0.0 } },
            { "no value", { sensitivity, Value::noValue, 0.0 } },
            { "a property of no parameter", { probe.parameterUri ("threshold"), Value::floatValue, 3.0 } },
            { "another plug-in's parameter", { "urn:elsewhere:plugin:sensitivity", Value::floatValue, 3.0 } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            LV2TestInstance instance (testWorld(), pluginUnderTest(), 48000.0, 256);
            ASSERT_TRUE (instance.isValid());
            instance.audioIn[0].assign (256, 0.1f);
            instance.audioIn[1].assign (256, 0.1f);
            instance.run (256);
            // Taken after a first block, so the comparison covers only what the message did.
            const auto before = valuesOf (instance);

            instance.queueMessage (c.message);
            instance.run (256);
            // The second block carries no message and would show a change that takes effect late.
            instance.run (256);

            EXPECT_TRUE (allFinite (instance.audioOut[0]));
            EXPECT_TRUE (allFinite (instance.audioOut[1]));
            EXPECT_EQ (valuesOf (instance), before);
            EXPECT_EQ (instance.latency(), 480.0f);
        }

        // A number of another atom type is still a number.
        LV2TestInstance instance (testWorld(), pluginUnderTest(), 48000.0, 256);
        ASSERT_TRUE (instance.isValid());
        instance.queueMessage ({ sensitivity, Value::intValue, 7.0 });
        // 7.5 ms at 48 samples per ms gives the 360 samples expected below.
        instance.queueMessage ({ instance.parameterUri ("lookahead"), Value::doubleValue, 7.5 });
        instance.run (256);
        EXPECT_EQ (valuesOf (instance).at ("sensitivity"), 7.0f);
        EXPECT_EQ (instance.latency(), 360.0f);
    }
}
