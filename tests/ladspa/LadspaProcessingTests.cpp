/*
 * Renders a test signal through the loaded module and through the same processor linked straight
 * into the test, and requires the outputs to match bit for bit. LadspaTestInstance plays the host:
 * controls are set, the instance is activated, then blocks are run. LinkedProcessor serves as the
 * reference, so it has to see the same audio, settings and block sizes. On that basis the tests
 * vary rate and block size, send unusable values, restart, run two instances together and share
 * buffers between input and output.
 */
#include <gtest/gtest.h>

#include "LadspaTestHost.h"
#include "LinkedProcessor.h"
#include "helpers/MovingLevelSignal.h"

#include <cmath>
#include <cstring>

namespace
{
    // The static keeps the module object from first use to the end of the process, so one
    // descriptor serves the instances of every test here.
    const LADSPA_Descriptor& plugin()
    {
        static const LadspaTestModule module (QUORLIN_LADSPA_MODULE);
        EXPECT_NE (module.descriptor, nullptr) << module.error;
        return *module.descriptor;
    }

    // Sizes are compared before the bytes, so memcmp stays within both buffers. Comparing bytes is
    // stricter than == for zeros, as -0.0 and 0.0 differ, and lets equal NaN patterns match.
    bool identical (const Planar& a, const Planar& b)
    {
        if (a.size() != b.size())
            return false;

        for (size_t ch = 0; ch < a.size(); ++ch)
            if (a[ch].size() != b[ch].size()
                || std::memcmp (a[ch].data(), b[ch].data(), sizeof (float) * a[ch].size()) != 0)
                return false;

        return true;
    }

    /** The first frame where the two differ, or -1. */
    long firstDifference (const Planar& a, const Planar& b)
    {
        // Frames are the outer loop so that the earliest difference in either channel is found,
        // not the first one on the left. Both arguments need two channels, and b at least as many
        // frames as a.
        for (size_t i = 0; i < a[0].size(); ++i)
            for (size_t ch = 0; ch < 2; ++ch)
                if (std::memcmp (&a[ch][i], &b[ch][i], sizeof (float)) != 0)
                    return (long) i;

        return -1;
    }

    // Each control is away from its default, so a setting that does not reach the processor can
    // show in the output.
    const std::vector<ControlSetting> someSettings { { "lookahead", 6.5f },
                                                     { "sensitivity", 8.0f },
                                                     { "inputGain", -4.5f },
                                                     { "outputVolume", 3.2f } };

    TEST (LadspaProcessing, EqualsTheLinkedProcessorSampleForSample)
    {
        struct Case
        {
            unsigned long rate;
            size_t blockSize;
            std::vector<ControlSetting> initial;
            std::vector<BlockSettings> changes;
        };
        const Case cases[] {
            { 44100, 512, {}, {} },
            { 48000, 1024, someSettings, {} },
            { 96000, 256, {}, {} },
            // Changed between blocks: each acts from the block it arrives at.
            { 44100, 333, someSettings, { { 40, { { "outputVolume", -7.0f }, { "lookahead", 9.0f } } } } },
            { 48000, 1024, {}, { { 20, { { "sensitivity", 2.0f } } }, { 60, { { "inputGain", -12.0f } } } } },
            { 96000, 700, {}, { { 100, someSettings }, { 200, { { "lookahead", 5.0f } } } } },
            // Longer than the module's own blocks: processed in pieces.
            { 48000, 10000, someSettings, { { 5, { { "outputVolume", 1.5f } } } } },
            // Values between the steps come out as the parameter rounds them.
            { 48000, 480, { { "lookahead", 7.3f }, { "outputVolume", -1.23f }, { "inputGain", -0.2f } }, {} },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE ("rate " + std::to_string (c.rate) + ", block " + std::to_string (c.blockSize));
            const auto input = movingLevelSignal ((double) c.rate, 3.0);

            LadspaTestInstance instance (plugin(), c.rate, c.blockSize);
            ASSERT_TRUE (instance.isValid());

            for (const auto& setting : c.initial)
                instance.set (setting.id, setting.value);

            instance.activate();
            const auto hosted = instance.render (input, c.blockSize, c.changes);

            LinkedProcessor linked ((double) c.rate, c.initial);
            const auto reference = linked.render (input, c.blockSize, c.changes);

            EXPECT_TRUE (identical (hosted, reference)) << "first difference at frame "
                                                        << firstDifference (hosted, reference);
            // Read after the render, so it reflects the lookahead in force at the end, also in the
            // rows that change it midway.
            EXPECT_EQ (instance.latency(), (float) linked.latency());
        }
    }

    TEST (LadspaProcessing, ValuesOutsideARangeOrNotFiniteHoldTheLastGoodOne)
    {
        const float hostile[] { NAN, INFINITY, -INFINITY, 1.0e30f, -1.0e30f };
        const struct
        {
            const char* id;
            float good, above, below;
        } controls[] {
            { "lookahead", 7.0f, 10.5f, 4.5f },
            { "sensitivity", 3.0f, 11.0f, -0.5f }, // 0 to 1 is held at 1
            { "inputGain", -6.0f, 0.5f, -18.5f },
            { "outputVolume", 4.0f, 12.1f, -24.1f },
        };

        const auto input = movingLevelSignal (48000.0, 1.0);

        for (const auto& control : controls)
        {
            std::vector<float> values (std::begin (hostile), std::end (hostile));
            values.push_back (control.above);
            values.push_back (control.below);

            for (const auto value : values)
            {
                SCOPED_TRACE (std::string (control.id) + " = " + std::to_string (value));
                LadspaTestInstance instance (plugin(), 48000, 512);
                instance.set (control.id, control.good);
                instance.activate();
                const auto hosted = instance.render (input, 512, { { 30, { { control.id, value } } } });

                LinkedProcessor linked (48000.0, { { control.id, control.good } });
                // The reference gets no change at all, so a match means the value was dropped, not
                // clamped. Lookahead 10.5 arriving after 7 must leave 7 in force, and with it the
                // latency.
                const auto reference = linked.render (input, 512);

                EXPECT_TRUE (identical (hosted, reference)) << "first difference at frame "
                                                            << firstDifference (hosted, reference);
                EXPECT_EQ (instance.latency(), (float) linked.latency());
            }
        }
    }

    TEST (LadspaProcessing, ReactivationForgetsThePastAndKeepsTheSettings)
    {
        const unsigned long rate = 48000;
        const size_t block = 1024;
        const auto programme = movingLevelSignal ((double) rate, 2.0);
        // Half a second of zeros, played first: programme audio still held in the module would
        // come out here, before the impulse is sent.
        const Planar silence (2, std::vector<float> (rate / 2, 0.0f));
        Planar impulse (2, std::vector<float> (block * 2, 0.0f));
        impulse[0][0] = impulse[1][0] = 0.5f;

        LadspaTestInstance instance (plugin(), rate, block);
        const std::vector<ControlSetting> settings { { "lookahead", 7.5f }, { "outputVolume", -2.0f } };

        for (const auto& setting : settings)
            instance.set (setting.id, setting.value);

        instance.activate();
        instance.render (programme, block);

        // Stopped and started again mid-programme, as a host does when the
        // chain is suspended.
        instance.activate();
        const auto afterSilence = instance.render (silence, block);
        const auto afterImpulse = instance.render (impulse, block);

        // A lookahead of 7.5 ms at 48 frames per millisecond delays the audio by exactly 360
        // frames, so the cast drops nothing. The impulse buffer's 2048 frames leave room for that
        // delay.
        const auto latency = (size_t) (7.5 * 48.0);
        EXPECT_EQ (instance.latency(), (float) latency);

        for (size_t ch = 0; ch < 2; ++ch)
        {
            for (size_t i = 0; i < afterSilence[ch].size(); ++i)
                ASSERT_EQ (afterSilence[ch][i], 0.0f) << "frame " << i << " of the silence";

            for (size_t i = 0; i < afterImpulse[ch].size(); ++i)
            {
                // The processing may change the impulse's level, so only its place is fixed: sent
                // at frame 0, it must appear at frame 360 and nowhere else.
                if (i != latency)
                {
                    ASSERT_EQ (afterImpulse[ch][i], 0.0f) << "frame " << i << " after the impulse";
                }
            }

            EXPECT_GT (std::abs (afterImpulse[ch][latency]), 0.0f);
        }

        // The same calls on the processor linked directly: the settings
        // survived, and the restart is the processor's own prepareToPlay.
        LinkedProcessor linked ((double) rate, settings);
        linked.render (programme, block);
        // Stands for the second activate(). The renders must follow in the order used above,
        // silence then impulse, since each leaves its state to the next.
        linked.prepare();
        EXPECT_TRUE (identical (afterSilence, linked.render (silence, block)));
        EXPECT_TRUE (identical (afterImpulse, linked.render (impulse, block)));
    }

    TEST (LadspaProcessing, InstancesSideBySidePlayAlikeAndOutliveEachOther)
    {
        const auto input = movingLevelSignal (48000.0, 1.0);
        LinkedProcessor linked (48000.0, someSettings);
        const auto reference = linked.render (input, 256);

        auto first = std::make_unique<LadspaTestInstance> (plugin(), 48000, 256);
        LadspaTestInstance second (plugin(), 48000, 256);

        for (auto* instance : { first.get(), &second })
        {
            for (const auto& setting : someSettings)
                instance->set (setting.id, setting.value);

            instance->activate();
        }

        Planar outputs[2] { Planar (2, std::vector<float> (input[0].size())),
                            Planar (2, std::vector<float> (input[0].size())) };

        // Interleaved block by block, and the first goes half-way through.
        for (size_t pos = 0; pos < input[0].size(); pos += 256)
        {
            // Position 25600 is a whole number of blocks, so the loop lands on it exactly, and by
            // then the first instance has played blocks 0 to 99.
            if (pos == 256 * 100)
                first.reset();

            for (size_t k = 0; k < 2; ++k)
            {
                auto* instance = k == 0 ? first.get() : &second;

                if (instance == nullptr)
                    continue;

                // The last block may be short: 48000 frames, for example, are 187 blocks of 256
                // and one of 128.
                const auto count = std::min<size_t> (256, input[0].size() - pos);

                for (size_t ch = 0; ch < 2; ++ch)
                    std::copy_n (input[ch].begin() + (long) pos, count, instance->in[ch].begin());

                instance->run (count);

                for (size_t ch = 0; ch < 2; ++ch)
                    std::copy_n (instance->out[ch].begin(), count, outputs[k][ch].begin() + (long) pos);
            }
        }

        EXPECT_TRUE (identical (outputs[1], reference));

        // Only the 25600 frames played before the first instance was destroyed are compared; the
        // rest of outputs[0] keeps its initial zeros.
        for (size_t ch = 0; ch < 2; ++ch)
            EXPECT_EQ (std::memcmp (outputs[0][ch].data(), reference[ch].data(), sizeof (float) * 256 * 100), 0);
    }

    TEST (LadspaProcessing, InPlaceBuffersGiveTheSameOutput)
    {
        const auto input = movingLevelSignal (48000.0, 1.0);
        LinkedProcessor linked (48000.0, {});
        const auto reference = linked.render (input, 512);

        LadspaTestInstance instance (plugin(), 48000, 512);
        instance.activate();
        auto audio = input;

        // Each input and its output on the same buffer.
        for (size_t pos = 0; pos < audio[0].size(); pos += 512)
        {
            const auto count = std::min<size_t> (512, audio[0].size() - pos);
            // The pointers move on with pos, so the ports are connected again before each run. The
            // module must take what it needs from a block's input before writing over it; the
            // blocks further on still hold input.
            instance.connectInPlace (audio[0].data() + pos, audio[1].data() + pos);
            instance.run (count);
        }

        EXPECT_TRUE (identical (audio, reference));
    }
}
