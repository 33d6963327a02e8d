/*
 * Sets four parameters in one plug-in instance, saves its state to memory and loads that state
 * into a second, newly loaded instance. The parameters are compared as text and then the sound as
 * rendered audio, so a value that is shown correctly but does not reach the processing still
 * fails. Plug-in messages are delivered after the first instance has run and again after the
 * second has taken the state, each time before the parameters are read.
 */
#include "HostTestSupport.h"
#include "HostedRender.h"

#include "signals/SpeechLikeSignal.h"

namespace
{
    juce::StringArray currentTexts (juce::AudioPluginInstance& instance)
    {
        juce::StringArray texts;

        // The texts follow the order of parameterIds(), and the expected arrays below are written
        // in that order.
        for (const auto& id : QuorlinHost::parameterIds())
            texts.add (QuorlinHost::findParameter (instance, id)->getCurrentValueAsText());

        return texts;
    }

    TEST (HostedState, AllFourParametersRestoreExactlyInASecondInstance)
    {
        const Settings changed { { "lookahead", "6.5" }, { "sensitivity", "3" }, { "inputGain", "-4.5" }, { "outputVolume", "2.3" } };

        auto first = configuredPlugin (2, 48000.0, 512, changed);
        ASSERT_NE (first.instance, nullptr);

        // A host saves its project while the plug-in runs: the values have reached it.
        first.instance->prepareToPlay (48000.0, 512);
        // A cleared buffer is enough, because the run matters here and its output is not looked
        // at.
        juce::AudioBuffer<float> block (2, 512);
        block.clear();
        juce::MidiBuffer midi;
        first.instance->processBlock (block, midi);
        first.instance->releaseResources();
        QuorlinHost::deliverPluginMessages();

        juce::MemoryBlock state;
        first.instance->getStateInformation (state);
        EXPECT_EQ (currentTexts (*first.instance), juce::StringArray ({ "6.5", "3", "-4.5", "2.3" }));

        auto second = loadTestPlugin();
        ASSERT_NE (second.instance, nullptr);
        second.instance->setStateInformation (state.getData(), (int) state.getSize());
        QuorlinHost::deliverPluginMessages();
        EXPECT_EQ (currentTexts (*second.instance), juce::StringArray ({ "6.5", "3", "-4.5", "2.3" }));

        // The restored instance sounds exactly like one set up by hand.
        const auto input = QuorlinHost::makeSpeechLike (48000.0, 2, { -30.0f, -10.0f }, 1.0, 9);
        const auto restored = QuorlinHost::renderOffline (*second.instance, input, { 48000.0, 512, true });
        const auto byHand = hostRender (input, 48000.0, 512, changed, true);
        EXPECT_TRUE (identical (restored, byHand));
        EXPECT_EQ (hostLatencyOnceDelivered (*second.instance, 312), 312);
    }
}
