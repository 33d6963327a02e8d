/*
 * Checks the level and boost readings that the compressor publishes as atomics, loading them after
 * frames or blocks have been processed. Driven directly, the DSP shows its start values, the fall
 * of a held peak and the limits of the readings. Driven through the processor, it shows how the
 * input gain and output volume relate to the meters.
 */
#include <gtest/gtest.h>

#include "EngineSignals.h"
#include "plugin/QuorlinDSP.h"
#include "plugin/QuorlinParameters.h"
#include "plugin/QuorlinProcessor.h"

#include <cmath>

TEST (QuorlinMeters, StartAtSilenceAndNoBoost)
{
    QuorlinDSP dsp;
    EXPECT_EQ (dsp.boostDb.load(), 0.0f);
    EXPECT_EQ (dsp.inputLevelDb.load(), -96.0f);
    EXPECT_EQ (dsp.outputLevelDb.load(), -96.0f);
}

// After a full-scale peak and then silence, the held peak falls by 0.9999 per
// sample: through -96 dB after about 2.3 s, down to about -140 dB, and then
// the reading is -96 exactly.
TEST (QuorlinMeters, HeldPeakFallTimesAt48kHz)
{
    constexpr auto sampleRate = 48000.0;
    QuorlinDSP dsp;
    dsp.prepare (sampleRate);

    dsp.processFrame (1.0f, -1.0f, 1.0f);
    EXPECT_FLOAT_EQ (dsp.inputLevelDb.load(), 0.0f);

    // Both stay at -1 until found, so an event that never comes gives about 0 s and fails the
    // checks below.
    auto passedMinus96At = -1;
    auto silentAt = -1;
    auto lowestBeforeSilent = 0.0f;

    for (int i = 1; i < (int) (5.0 * sampleRate) && silentAt < 0; ++i)
    {
        const auto before = dsp.inputLevelDb.load();
        dsp.processFrame (0.0f, 0.0f, 1.0f);
        const auto reading = dsp.inputLevelDb.load();

        if (passedMinus96At < 0 && reading < -96.0f)
            passedMinus96At = i;

        // Counts only after the fall has gone below -96, because silence is a jump back up to that
        // value from about -140.
        if (passedMinus96At >= 0 && reading == -96.0f)
        {
            silentAt = i;
            lowestBeforeSilent = before;
        }
    }

    // A factor of 0.9999 is about -0.000869 dB per sample, so -96 dB takes some 110,500 samples,
    // or 2.30 s, and -140 dB some 161,200, or 3.36 s.
    EXPECT_NEAR (passedMinus96At / sampleRate, 2.3, 0.02);
    EXPECT_NEAR (silentAt / sampleRate, 3.36, 0.02);
    EXPECT_NEAR (lowestBeforeSilent, -140.0f, 0.01f);
}

TEST (QuorlinMeters, OutputMeterNeverAboveFullScaleAndBoostMeterNeverNegative)
{
    constexpr auto sampleRate = 44100.0;
    const auto signal = engine_test::movingNoise (4 * (int) sampleRate, sampleRate, 9);

    QuorlinDSP dsp;
    dsp.prepare (sampleRate);
    auto highestInput = -200.0f;

    for (size_t i = 0; i < signal.size(); ++i)
    {
        // Up to 24 dB beyond full scale, as a careless host may deliver.
        dsp.processFrame (16.0f * signal[i], signal[i], 1.0f);
        ASSERT_LE (dsp.outputLevelDb.load(), 0.0f) << "sample " << i;
        ASSERT_GE (dsp.boostDb.load(), 0.0f) << "sample " << i;
        highestInput = juce::jmax (highestInput, dsp.inputLevelDb.load());
    }

    // Makes sure the DSP really was overdriven: the 0 dB passage times 16 peaks near 24 dB.
    EXPECT_GT (highestInput, 20.0f);
}

TEST (QuorlinMeters, InputMeterFollowsTheInputGain)
{
    QuorlinProcessor processor;
    auto* inputGain = processor.apvts.getParameter (QuorlinParameterIDs::inputGain);
    inputGain->setValueNotifyingHost (inputGain->convertTo0to1 (-6.0f));
    processor.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    for (int block = 0; block < 4; ++block)
    {
        // Filled anew for each block, since processBlock writes its output into the same buffer.
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            buffer.setSample (0, i, (i & 1) == 0 ? 1.0f : -1.0f);
            buffer.setSample (1, i, 0.25f);
        }

        processor.processBlock (buffer, midi);
    }

    // The louder left channel sets the reading; the right one alone would give about -18 dB.
    EXPECT_NEAR (processor.dsp.inputLevelDb.load(), -6.0f, 0.01f);

    // The output volume does not show in the output meter.
    const auto outputBefore = processor.dsp.outputLevelDb.load();
    auto* volume = processor.apvts.getParameter (QuorlinParameterIDs::outputVolume);
    volume->setValueNotifyingHost (volume->convertTo0to1 (-24.0f));
    buffer.clear();
    processor.processBlock (buffer, midi);
    // A held peak falling by 0.9999 per sample loses about 0.44 dB over this silent block of 512,
    // just inside the 0.5 allowed.
    EXPECT_GT (processor.dsp.outputLevelDb.load(), outputBefore - 0.5f);
}
