/*
 * Checks that the latency port follows the lookahead and that audio rendered through lilv matches,
 * bit for bit, the output of linkedRender for the same input, sample rate, block size and
 * settings. Settings are queued before a run and travel with its first block, so both checks cover
 * that block too.
 */
#include "LV2Fixture.h"
#include "LinkedReference.h"

#include <cstring>

// The plug-in run block by block through lilv: the latency port a host
// compensates with, and the audio stream against the processor linked
// directly.

namespace
{
    TEST (LV2Processing, LatencyPortReportsTheLookaheadAndFollowsItsChanges)
    {
        struct Case
        {
            double sampleRate;
            ParameterSettings settings;
            float latency;
        };
        // The expected latency is the lookahead in ms times the samples per ms, with the fraction
        // dropped: 5 ms at 44100 Hz is 220.5 samples, reported as 220. The empty settings leave
        // the default of 10 ms, 480 samples at 48 kHz.
        const Case cases[] {
            { 48000.0, {}, 480.0f },
            { 48000.0, { { "lookahead", 10.0f } }, 480.0f },
            { 44100.0, { { "lookahead", 5.0f } }, 220.0f },
            { 48000.0, { { "lookahead", 7.5f } }, 360.0f },
            { 96000.0, { { "lookahead", 5.0f } }, 480.0f },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.sampleRate);
            LV2TestInstance instance (testWorld(), pluginUnderTest(), c.sampleRate, 512);
            ASSERT_TRUE (instance.isValid());

            instance.queueParameters (c.settings);
            instance.run (512);
            EXPECT_EQ (instance.latency(), c.latency);
        }

        // A change through the parameter interface reaches the port at the
        // block that carries it.
        LV2TestInstance instance (testWorld(), pluginUnderTest(), 48000.0, 256);
        ASSERT_TRUE (instance.isValid());
        instance.run (256);
        EXPECT_EQ (instance.latency(), 480.0f);

        for (const auto& [lookahead, latency] : { std::pair { 7.5f, 360.0f }, { 5.0f, 240.0f }, { 10.0f, 480.0f } })
        {
            instance.queueParameters ({ { "lookahead", lookahead } });
            instance.run (256);
            EXPECT_EQ (instance.latency(), latency) << lookahead;
            // This block carries no message, so it shows that the latency holds and does not fall
            // back.
            instance.run (256);
            EXPECT_EQ (instance.latency(), latency) << lookahead;
        }
    }

    TEST (LV2Processing, StreamEqualsTheProcessorLinkedDirectly)
    {
        const ParameterSettings settings { { "lookahead", 7.5f }, { "sensitivity", 7.0f }, { "inputGain", -2.0f }, { "outputVolume", -3.2f } };

        for (const auto sampleRate : { 44100.0, 48000.0, 96000.0 })
        {
            const auto input = movingLevelSignal (sampleRate, 1.5);

            for (const auto blockSize : { 64, 512 })
            {
                // Three rates, two block sizes and two sets of settings give twelve comparisons,
                // each on a fresh instance.
                for (const auto& applied : { ParameterSettings {}, settings })
                {
                    SCOPED_TRACE (std::to_string (sampleRate) + " Hz, block " + std::to_string (blockSize)
                                  + (applied.empty() ? ", defaults" : ", settings"));

                    LV2TestInstance instance (testWorld(), pluginUnderTest(), sampleRate, blockSize);
                    ASSERT_TRUE (instance.isValid());
                    instance.queueParameters (applied);
                    const auto hosted = instance.render (input, blockSize);
                    const auto linked = linkedRender (input, sampleRate, blockSize, applied);

                    ASSERT_EQ (linked.size(), hosted.size());

                    for (size_t ch = 0; ch < hosted.size(); ++ch)
                    {
                        // Sizes come first, since memcmp reads hosted[ch].size() samples from both
                        // buffers.
                        ASSERT_EQ (linked[ch].size(), hosted[ch].size());
                        // Equal bytes alone would also accept the same NaN on both sides, so
                        // finiteness is checked separately.
                        EXPECT_TRUE (allFinite (hosted[ch]));
                        EXPECT_EQ (std::memcmp (linked[ch].data(), hosted[ch].data(), hosted[ch].size() * sizeof (float)), 0)
                            << "channel " << ch;
                    }
                }
            }
        }
    }
}
