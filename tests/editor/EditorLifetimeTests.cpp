/*
 * Opens and closes the editor 100 times on the test's thread while a second thread keeps calling
 * processBlock on the same processor. Each round checks that the processor's active editor is set
 * on opening and cleared on closing.
 */
#include "EditorFixture.h"

#include "helpers/PixelProbe.h"

#include <atomic>
#include <cmath>
#include <thread>

TEST_F (EditorFixture, OpeningAndClosingWhileAudioRunsIsSafe)
{
    // The fixture's own editor goes first, so the loop's editors are the only ones.
    editor.reset();

    constexpr auto blockSize = 256;
    processor.prepareToPlay (48000.0, blockSize);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        auto phase = 0.0f;

        while (running.load())
        {
            // The phase carries over between blocks, keeping both sines continuous.
            for (auto i = 0; i < blockSize; ++i, phase += 0.05f)
            {
                buffer.setSample (0, i, 0.4f * std::sin (phase));
                buffer.setSample (1, i, 0.4f * std::sin (phase * 1.1f));
            }

            processor.processBlock (buffer, midi);
            blocks.fetch_add (1);
        }
    });

    for (auto round = 0; round < 100; ++round)
    {
        // As a host does it: the processor makes the editor and knows it as active.
        std::unique_ptr<juce::AudioProcessorEditor> opened (processor.createEditorIfNeeded());
        ASSERT_NE (dynamic_cast<QuorlinEditor*> (opened.get()), nullptr);
        EXPECT_EQ (processor.getActiveEditor(), opened.get());

        // The assertion above has already proved the type, so the static cast holds.
        auto& shown = *static_cast<QuorlinEditor*> (opened.get());

        // Rounds 0, 10, 20 and so on open the preset panel, widening the editor to 760, and paint
        // it; the others close almost at once.
        if (round % 10 == 0)
        {
            click (Access::presetsButton (shown));
            click (Access::outButton (shown));
            MessagePump::runFor (40);
            EXPECT_EQ (PixelProbe::snapshot (shown).getWidth(), 760);
        }
        else
        {
            MessagePump::deliverPending();
        }

        // And closes it as a host's wrapper does: tells the processor first.
        processor.editorBeingDeleted (opened.get());
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
        opened.reset();
    }

    // Must precede the join, since the audio loop ends only on this flag.
    running = false;
    audio.join();

    EXPECT_GT (blocks.load(), 0);
}
