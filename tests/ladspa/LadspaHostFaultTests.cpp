/*
 * Drives the module the way a careless host might and checks what comes out. One test takes away
 * each audio port in turn and expects zeros on the outputs still connected. The other mixes early,
 * empty and misdirected calls with a normal render, then compares that render with the processor
 * linked directly.
 */
#include <gtest/gtest.h>

#include "LadspaTestHost.h"
#include "LinkedProcessor.h"
#include "helpers/MovingLevelSignal.h"

#include <cmath>
#include <cstring>

// Hosts that call the module out of order or leave ports unconnected: the
// module never crashes, and what it outputs is silence or finite audio.

namespace
{
    const LADSPA_Descriptor& plugin()
    {
        static const LadspaTestModule module (QUORLIN_LADSPA_MODULE);
        EXPECT_NE (module.descriptor, nullptr) << module.error;
        return *module.descriptor;
    }

    bool allFinite (const std::vector<float>& samples)
    {
        for (const auto sample : samples)
            if (! std::isfinite (sample))
                return false;

        return true;
    }

    TEST (LadspaHostFaults, UnconnectedAudioPortsSilenceWhatIsConnected)
    {
        for (unsigned long missing = 0; missing < 4; ++missing)
        {
            SCOPED_TRACE ("port " + std::to_string (missing) + " unconnected");
            LadspaTestInstance instance (plugin(), 48000, 256);
            instance.activate();
            instance.in[0].assign (256, 0.5f);
            instance.in[1].assign (256, 0.5f);
            // NAN equals nothing, so an output the module leaves unwritten fails the comparison
            // with 0 below. The 0.5 at the inputs likewise exposes audio that is merely passed
            // through.
            instance.out[0].assign (256, NAN);
            instance.out[1].assign (256, NAN);
            instance.connectPort (missing, nullptr);
            instance.run (256);

            // Ports 0 and 1 are the inputs, 2 and 3 the outputs, hence output - 2 as the buffer
            // index. With port 2 missing only out[1] is checked; with an input missing both
            // outputs are.
            for (unsigned long output = 2; output < 4; ++output)
            {
                if (output == missing)
                    continue;

                for (const auto sample : instance.out[output - 2])
                    ASSERT_EQ (sample, 0.0f);
            }
        }
    }

    TEST (LadspaHostFaults, CarelessCallsLeaveThePlugInWorking)
    {
        const auto input = movingLevelSignal (48000.0, 0.5);
        LinkedProcessor linked (48000.0, { { "outputVolume", -3.0f } });
        const auto reference = linked.render (input, 256);

        LadspaTestInstance instance (plugin(), 48000, 256);
        instance.set ("outputVolume", -3.0f);

        // Blocks before activation pass the audio through unprocessed.
        instance.in[0].assign (256, 0.25f);
        instance.in[1].assign (256, -0.25f);
        instance.run (256);
        EXPECT_TRUE (allFinite (instance.out[0]));
        EXPECT_TRUE (allFinite (instance.out[1]));

        // Ports that do not exist, empty blocks, an unconnected control and
        // latency port: ignored.
        float stray = 1.0f;
        instance.connectPort (9, &stray);
        instance.connectPort (1000, nullptr);
        instance.activate();
        instance.run (0);
        // The reference is given no sensitivity, so the match below also requires an unconnected
        // control to leave the processor at that same value.
        instance.connectPort ((unsigned long) instance.port ("sensitivity"), nullptr);
        instance.connectPort ((unsigned long) instance.port ("latency"), nullptr);

        const auto hosted = instance.render (input, 256);

        // Compared bit by bit: nothing from the early block or the stray calls may linger in the
        // audio.
        for (size_t ch = 0; ch < 2; ++ch)
            EXPECT_EQ (std::memcmp (hosted[ch].data(), reference[ch].data(), sizeof (float) * hosted[ch].size()), 0);

        EXPECT_EQ (stray, 1.0f);
    }
}
