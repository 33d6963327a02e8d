/*
 * Checks that a timer tick puts the level chosen by the meter mode into the editor's meter value.
 * Audio first runs through the processor so that its levels differ, then ticks are called by hand.
 */
#include "EditorFixture.h"

#include <cmath>

namespace
{
    // A few blocks of a 1 kHz tone at half scale, enough for the three meter
    // values to move away from their starting values and from each other.
    void runAudio (QuorlinProcessor& processor)
    {
        constexpr auto sampleRate = 48000.0;
        constexpr auto blockSize = 512;

        processor.prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        auto phase = 0.0;

        // 20 blocks of 512 samples are 10240 samples, about 213 ms at 48 kHz.
        for (auto block = 0; block < 20; ++block)
        {
            // The buffer is refilled for each block because processBlock works in place. The phase
            // carries on across blocks, so the tone has no jumps.
            for (auto i = 0; i < blockSize; ++i)
            {
                const auto sample = (float) (0.5 * std::sin (phase));
                phase += juce::MathConstants<double>::twoPi * 1000.0 / sampleRate;
                buffer.setSample (0, i, sample);
                buffer.setSample (1, i, sample);
            }

            processor.processBlock (buffer, midi);
        }
    }
}

TEST_F (EditorFixture, TimerSamplesTheSelectedMeterValue)
{
    // The ticks are called directly below; the framework runs them every 33 ms.
    EXPECT_EQ (Access::timerInterval (*editor), 33);

    runAudio (processor);

    auto& dsp = processor.dsp;
    const auto input = dsp.inputLevelDb.load();
    const auto boost = dsp.boostDb.load();
    const auto output = dsp.outputLevelDb.load();

    // With two equal levels, a tick that read the wrong one would still pass. Boost must also
    // differ from the 0 a new editor starts with.
    ASSERT_NE (input, output);
    ASSERT_NE (input, boost);
    ASSERT_NE (boost, output);
    ASSERT_NE (boost, 0.0f);

    struct Case
    {
        MeterMode mode;
        float expected;
    };
    const Case cases[] { { MeterMode::In, input }, { MeterMode::Out, output }, { MeterMode::Boost, boost }, { MeterMode::Out, output }, { MeterMode::In, input } };

    for (const auto& c : cases)
    {
        selectMode (c.mode);
        Access::tick (*editor);

        EXPECT_EQ (Access::meterValue (*editor), c.expected) << "mode " << (int) c.mode;
    }
}

TEST_F (EditorFixture, TimerLeavesTheValueAloneForAnUnknownMode)
{
    runAudio (processor);

    // 1.25 is set after the audio ran, so a tick that copied some level would overwrite it.
    Access::setMeterMode (*editor, static_cast<MeterMode> (7));
    Access::setMeterValue (*editor, 1.25f);
    Access::tick (*editor);

    EXPECT_EQ (Access::meterValue (*editor), 1.25f);
}
