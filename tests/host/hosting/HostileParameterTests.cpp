/*
 * Checks that NaN parameter values sent by a host change neither the sound nor the saved project.
 * Two instances with the same settings process the same speech block by block, and only one of
 * them receives NaNs. Its state is then loaded into a third instance, whose render has to match
 * one made with the settings applied directly.
 */
#include "HostTestSupport.h"
#include "HostedRender.h"
#include "helpers/AllFinite.h"

#include "signals/SpeechLikeSignal.h"

#include <cmath>
#include <limits>

namespace
{
    // All four values differ from the plug-in's defaults of 10.0, 5, 0.0 and 0.0, so a NaN that
    // reset a parameter would show up in the comparison.
    const Settings changed { { "lookahead", "6.5" }, { "sensitivity", "7" }, { "inputGain", "-4.5" }, { "outputVolume", "-2.3" } };

    // A host with a broken automation lane sends NaN as the normalised value of
    // every parameter, now and then, while audio runs. The module's output is
    // exactly what it gives without those NaNs, and a project saved afterwards
    // restores the finite values.
    TEST (HostedHostileParameters, NaNFromTheHostLeavesTheOutputAsWithoutIt)
    {
        constexpr auto sampleRate = 48000.0;
        constexpr auto blockSize = 512;
        const auto input = QuorlinHost::makeSpeechLike (sampleRate, 2, { -35.0f, -18.0f, -6.0f }, 1.0, 5);

        auto clean = configuredPlugin (2, sampleRate, blockSize, changed);
        auto hit = configuredPlugin (2, sampleRate, blockSize, changed);
        ASSERT_NE (clean.instance, nullptr);
        ASSERT_NE (hit.instance, nullptr);

        clean.instance->prepareToPlay (sampleRate, blockSize);
        hit.instance->prepareToPlay (sampleRate, blockSize);

        const float nans[] = { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN() };
        juce::MidiBuffer midi;
        auto blocksWithNaN = 0;

        for (int start = 0, block = 0; start + blockSize <= input.getNumSamples(); start += blockSize, ++block)
        {
            // Hits blocks 2, 7, 12, 17 and so on. Because the step is odd, block % 2 alternates
            // between the two NaNs, so both signs are sent.
            if (block % 5 == 2)
            {
                for (const auto& id : QuorlinHost::parameterIds())
                    QuorlinHost::findParameter (*hit.instance, id)->setValue (nans[block % 2]);

                ++blocksWithNaN;
            }

            juce::AudioBuffer<float> expected (2, blockSize), actual (2, blockSize);
            for (int ch = 0; ch < 2; ++ch)
            {
                expected.copyFrom (ch, 0, input, ch, start, blockSize);
                actual.copyFrom (ch, 0, input, ch, start, blockSize);
            }

            clean.instance->processBlock (expected, midi);
            hit.instance->processBlock (actual, midi);

            // Finiteness is asserted first, so that a NaN in the audio is reported as such and not
            // as a mere difference.
            ASSERT_TRUE (allFinite (actual)) << "block " << block;
            ASSERT_TRUE (identical (actual, expected)) << "block " << block;
        }

        // Guards against an input so short that the loop proves next to nothing.
        EXPECT_GT (blocksWithNaN, 10);

        hit.instance->releaseResources();
        QuorlinHost::deliverPluginMessages();

        juce::MemoryBlock state;
        hit.instance->getStateInformation (state);

        auto restored = loadTestPlugin (sampleRate, blockSize);
        ASSERT_NE (restored.instance, nullptr);
        restored.instance->setStateInformation (state.getData(), (int) state.getSize());
        QuorlinHost::deliverPluginMessages();

        const auto fromState = QuorlinHost::renderOffline (*restored.instance, input, { sampleRate, blockSize, true });
        // This render never sees the saved state, so a match shows that the state carried the
        // finite settings.
        const auto byHand = hostRender (input, sampleRate, blockSize, changed, true);
        EXPECT_TRUE (allFinite (fromState));
        EXPECT_TRUE (identical (fromState, byHand));
    }
}
