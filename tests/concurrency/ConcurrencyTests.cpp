#include <gtest/gtest.h>

#include "editor/EditorTestAccess.h"
#include "editor/MessagePump.h"
#include "helpers/AllFinite.h"
#include "helpers/TempHome.h"
#include "plugin/QuorlinParameters.h"
#include "plugin/QuorlinProcessor.h"

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

// The plug-in as a busy host drives it: audio on one thread, automation on a
// second, project saves and restores on a third, while the editor opens and
// closes on the message thread. Run under ThreadSanitizer this finds any
// data race between them; on its own it checks that the audio stays finite
// and every saved state holds usable values.
namespace
{
    const char* const parameterIDs[] = { QuorlinParameterIDs::lookahead, QuorlinParameterIDs::sensitivity,
                                         QuorlinParameterIDs::inputGain, QuorlinParameterIDs::outputVolume };

    // Normalised values as automation sends them, a broken lane's NaN and
    // infinities among them.
    const float automationValues[] = { 0.0f, 0.25f, 0.5f, std::numeric_limits<float>::quiet_NaN(), 0.75f, 1.0f,
                                       std::numeric_limits<float>::infinity(), 0.1f, -std::numeric_limits<float>::infinity(), 0.9f };

    constexpr int editorOpenings = 12;
    constexpr int maxBlocks = 20000;
    constexpr int maxParameterChanges = 200000;
    constexpr int maxStateRoundTrips = 20000;

    /** Quiet and loud passages of noise, so the boost keeps moving. */
    void fillBlock (juce::AudioBuffer<float>& buffer, juce::Random& random, int blockIndex)
    {
        const auto level = (blockIndex / 20) % 2 == 0 ? 0.01f : 0.5f;

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * level);
    }

    bool holdsUsableValues (const juce::MemoryBlock& block)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());

        if (xml == nullptr)
            return false;

        for (const auto* child : xml->getChildIterator())
            if (! std::isfinite (child->getDoubleAttribute ("value")))
                return false;

        return xml->getNumChildElements() == (int) std::size (parameterIDs);
    }

    void turnEveryKnob (juce::Component& component, double proportion)
    {
        for (auto* child : component.getChildren())
        {
            if (auto* slider = dynamic_cast<juce::Slider*> (child))
                slider->setValue (slider->proportionOfLengthToValue (proportion), juce::sendNotificationSync);

            turnEveryKnob (*child, proportion);
        }
    }

    // Inside a plug-in the framework leaves X errors to the host, and Xlib's
    // default handler ends the process on the first harmless one (a property
    // set with an atom the server lacks when no window manager runs). A host
    // installs its own; this one ignores them.
    void keepXErrorsNonFatal()
    {
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    }

    TEST (Concurrency, AudioAutomationStateAndEditorOnTheirOwnThreads)
    {
        keepXErrorsNonFatal();
        const TempHome home;
        QuorlinProcessor processor;
        processor.prepareToPlay (48000.0, 512);

        std::atomic<bool> editorDone { false };
        std::atomic<int> blocks { 0 }, nonFiniteBlocks { 0 };
        std::atomic<int> parameterChanges { 0 };
        std::atomic<int> stateRoundTrips { 0 }, unusableStates { 0 };

        std::thread audio ([&] {
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            juce::Random random (1);

            for (int i = 0; i < maxBlocks && ! editorDone; ++i)
            {
                fillBlock (buffer, random, i);
                processor.processBlock (buffer, midi);
                nonFiniteBlocks += allFinite (buffer) ? 0 : 1;
                ++blocks;

                // Paced, so the blocks keep coming while the editor opens and closes.
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });

        std::thread automation ([&] {
            for (int i = 0; i < maxParameterChanges && ! editorDone; ++i)
            {
                auto* parameter = processor.apvts.getParameter (parameterIDs[i % 4]);
                parameter->setValueNotifyingHost (automationValues[(size_t) (i / 4) % std::size (automationValues)]);
                ++parameterChanges;

                if (i % 64 == 0)
                    std::this_thread::yield();
            }
        });

        std::thread projectState ([&] {
            for (int i = 0; i < maxStateRoundTrips && ! editorDone; ++i)
            {
                juce::MemoryBlock block;
                processor.getStateInformation (block);
                unusableStates += holdsUsableValues (block) ? 0 : 1;
                processor.setStateInformation (block.getData(), (int) block.getSize());
                ++stateRoundTrips;
            }
        });

        for (int i = 0; i < editorOpenings; ++i)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            auto& quorlinEditor = dynamic_cast<QuorlinEditor&> (*editor);

            editor->addToDesktop (0);
            editor->setVisible (true);
            MessagePump::runFor (40);

            // A user at work: meter modes, the preset panel, a preset loaded
            // and the knobs turned, while the other threads keep going.
            QuorlinEditorTestAccess::modeButton (quorlinEditor, (QuorlinEditorTestAccess::MeterMode) (i % 3)).triggerClick();
            QuorlinEditorTestAccess::presetsButton (quorlinEditor).triggerClick();
            MessagePump::runFor (20);
            QuorlinEditorTestAccess::presetPanel (quorlinEditor).applyXml ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Parameters><PARAM id=\"sensitivity\" value=\"7\"/></Parameters>");
            turnEveryKnob (*editor, (i % 5) / 4.0);
            MessagePump::runFor (40);

            editor.reset();
            MessagePump::deliverPending();
        }

        editorDone = true;
        audio.join();
        automation.join();
        projectState.join();

        EXPECT_GT (blocks.load(), 0);
        EXPECT_GT (parameterChanges.load(), 0);
        EXPECT_GT (stateRoundTrips.load(), 0);
        EXPECT_EQ (nonFiniteBlocks.load(), 0) << "of " << blocks.load() << " blocks";
        EXPECT_EQ (unusableStates.load(), 0) << "of " << stateRoundTrips.load() << " saved states";
    }

    /** Opens and closes the editor on the message thread, turning its knobs
        and loading a preset, as often as editorOpenings says. */
    void workTheEditor (QuorlinProcessor& processor)
    {
        for (int i = 0; i < editorOpenings; ++i)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            auto& quorlinEditor = dynamic_cast<QuorlinEditor&> (*editor);

            editor->addToDesktop (0);
            editor->setVisible (true);
            MessagePump::runFor (40);
            QuorlinEditorTestAccess::presetPanel (quorlinEditor).applyXml ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Parameters><PARAM id=\"lookahead\" value=\"4\"/></Parameters>");
            turnEveryKnob (*editor, (i % 5) / 4.0);
            MessagePump::runFor (40);

            editor.reset();
            MessagePump::deliverPending();
        }
    }

    // Every entry point of the formats that reaches the processor, each from
    // the thread a host may call it on, all at once:
    // - audio: LV2 run, VST3 process, LADSPA run;
    // - the host's control thread, while the audio waits: activation with a
    //   new rate (LADSPA activate, VST3 setActive, the framework's LV2
    //   instantiate), which prepares the processor;
    // - the host's UI thread at any moment: LV2 activate and the VST3's
    //   setProcessing, which ask for a fresh start;
    // - a state thread: saving (LV2 may save during run) and restoring;
    // - the message thread: the editor, as LV2 instance access opens it.
    TEST (Concurrency, EveryEntryPointFromTheThreadAHostCallsItOn)
    {
        keepXErrorsNonFatal();
        const TempHome home;
        QuorlinProcessor processor;
        processor.prepareToPlay (48000.0, 512);

        std::atomic<bool> editorDone { false };
        std::atomic<int> blocks { 0 }, nonFiniteBlocks { 0 }, activations { 0 }, freshStarts { 0 };
        std::atomic<int> stateRoundTrips { 0 }, unusableStates { 0 };

        // The audio stops for each activation, as a host stops it; the
        // control thread then prepares and hands the audio back.
        std::mutex handOver;
        std::condition_variable turn;
        bool activationDue = false;

        std::thread audio ([&] {
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            juce::Random random (2);

            for (int i = 0; i < maxBlocks && ! editorDone; ++i)
            {
                fillBlock (buffer, random, i);

                if (i % 3 == 0)
                    processor.processBlockBypassed (buffer, midi);
                else
                    processor.processBlock (buffer, midi);

                nonFiniteBlocks += allFinite (buffer) ? 0 : 1;
                ++blocks;

                if (i % 50 == 49)
                {
                    std::unique_lock<std::mutex> lock (handOver);
                    activationDue = true;
                    turn.notify_all();
                    turn.wait (lock, [&] { return ! activationDue || editorDone; });
                }

                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }

            const std::lock_guard<std::mutex> lock (handOver);
            editorDone = true;
            turn.notify_all();
        });

        std::thread control ([&] {
            const double rates[] { 44100.0, 48000.0, 96000.0 };

            for (int i = 0;; ++i)
            {
                std::unique_lock<std::mutex> lock (handOver);
                turn.wait (lock, [&] { return activationDue || editorDone; });

                if (! activationDue)
                    return;

                processor.setRateAndBufferSizeDetails (rates[i % 3], 512);
                processor.prepareToPlay (rates[i % 3], 512);
                ++activations;
                activationDue = false;
                turn.notify_all();
            }
        });

        std::thread hostUI ([&] {
            for (int i = 0; ! editorDone; ++i)
            {
                if (i % 2 == 0)
                    processor.startOverBeforeNextBlock();
                else
                    processor.reset();

                ++freshStarts;
                std::this_thread::sleep_for (std::chrono::milliseconds (3));
            }
        });

        std::thread projectState ([&] {
            for (int i = 0; i < maxStateRoundTrips && ! editorDone; ++i)
            {
                juce::MemoryBlock block;
                processor.getStateInformation (block);
                unusableStates += holdsUsableValues (block) ? 0 : 1;
                processor.setStateInformation (block.getData(), (int) block.getSize());
                ++stateRoundTrips;
            }
        });

        workTheEditor (processor);

        {
            const std::lock_guard<std::mutex> lock (handOver);
            editorDone = true;
            turn.notify_all();
        }

        audio.join();
        control.join();
        hostUI.join();
        projectState.join();

        EXPECT_GT (blocks.load(), 0);
        EXPECT_GT (activations.load(), 0);
        EXPECT_GT (freshStarts.load(), 0);
        EXPECT_GT (stateRoundTrips.load(), 0);
        EXPECT_EQ (nonFiniteBlocks.load(), 0) << "of " << blocks.load() << " blocks";
        EXPECT_EQ (unusableStates.load(), 0) << "of " << stateRoundTrips.load() << " saved states";

        // After all that, a fresh start still leaves nothing of before.
        processor.startOverBeforeNextBlock();
        juce::AudioBuffer<float> silence (2, 512);
        juce::MidiBuffer midi;

        for (int i = 0; i < 40; ++i)
        {
            silence.clear();
            processor.processBlock (silence, midi);
            ASSERT_EQ (silence.getMagnitude (0, 512), 0.0f) << "block " << i;
        }
    }
}
