#include <gtest/gtest.h>

#include "EngineSignals.h"
#include "plugin/QuorlinParameters.h"
#include "plugin/QuorlinProcessor.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    namespace ids = QuorlinParameterIDs;

    constexpr auto quietNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr auto infinity = std::numeric_limits<float>::infinity();
    constexpr auto sampleRate = 48000.0;
    constexpr auto blockSize = 256;

    const char* const allIds[] = { ids::lookahead, ids::sensitivity, ids::inputGain, ids::outputVolume };

    /** A processor with every parameter away from its default, so that a
        value falling back to the default would show in the output. */
    struct ConfiguredProcessor
    {
        ConfiguredProcessor()
        {
            setPlain (ids::lookahead, 7.5f);
            setPlain (ids::sensitivity, 8.0f);
            setPlain (ids::inputGain, -4.5f);
            setPlain (ids::outputVolume, -2.3f);
            processor.prepareToPlay (sampleRate, blockSize);
        }

        void setPlain (const char* id, float value)
        {
            auto* parameter = processor.apvts.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        juce::AudioBuffer<float> process (int block)
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            const auto left = engine_test::movingNoise (blockSize, sampleRate, 3 * block + 1);
            const auto right = engine_test::movingNoise (blockSize, sampleRate, 3 * block + 2);
            buffer.copyFrom (0, 0, left.data(), blockSize);
            buffer.copyFrom (1, 0, right.data(), blockSize);

            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);
            return buffer;
        }

        QuorlinProcessor processor;
    };

    bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;

        return true;
    }
}

// A broken automation lane sends NaN as a normalised value: the parameter
// keeps its last finite value, the tree and the host read that value back,
// and the audio is bit for bit what it would have been without the NaN.
TEST (HostileParameters, ANaNNormalisedValueChangesNothing)
{
    for (const auto* id : allIds)
    {
        for (const auto bad : { quietNaN, -quietNaN })
        {
            SCOPED_TRACE (id);
            ConfiguredProcessor clean, hit;
            auto* parameter = hit.processor.apvts.getParameter (id);
            const auto normalised = parameter->getValue();
            const auto plain = hit.processor.apvts.getRawParameterValue (id)->load();

            for (int block = 0; block < 400; ++block)
            {
                // Every few blocks, from the host's side and as the editor would.
                if (block % 7 == 3)
                    parameter->setValue (bad);
                if (block % 7 == 5)
                    parameter->setValueNotifyingHost (bad);

                ASSERT_EQ (parameter->getValue(), normalised) << "block " << block;
                ASSERT_EQ (hit.processor.apvts.getRawParameterValue (id)->load(), plain) << "block " << block;
                ASSERT_TRUE (identical (hit.process (block), clean.process (block))) << "block " << block;
            }

            EXPECT_EQ (parameter->getCurrentValueAsText(), parameter->getText (normalised, 0));
            EXPECT_EQ ((float) hit.processor.apvts.copyState().getChildWithProperty ("id", id).getProperty ("value"), plain);
        }
    }
}

// After a refused NaN the parameter still takes every finite value as before.
TEST (HostileParameters, FiniteValuesAfterANaNAreAppliedAsUsual)
{
    ConfiguredProcessor clean, hit;

    for (const auto* id : allIds)
        hit.processor.apvts.getParameter (id)->setValueNotifyingHost (quietNaN);

    hit.process (0);
    clean.process (0);

    for (auto* c : { &clean, &hit })
    {
        c->setPlain (ids::lookahead, 5.5f);
        c->setPlain (ids::sensitivity, 2.0f);
        c->setPlain (ids::inputGain, -10.0f);
        c->setPlain (ids::outputVolume, 6.0f);
    }

    EXPECT_EQ (hit.processor.apvts.getRawParameterValue (ids::sensitivity)->load(), 2.0f);

    for (int block = 1; block < 200; ++block)
        ASSERT_TRUE (identical (hit.process (block), clean.process (block))) << "block " << block;

    EXPECT_EQ (hit.processor.getLatencySamples(), 264);
}

// Whatever reaches the raw values the audio thread reads, a value that is
// not finite is never applied: the last finite one stays in force.
TEST (HostileParameters, TheSyncSkipsRawValuesThatAreNotFinite)
{
    for (const auto* id : allIds)
    {
        for (const auto bad : { quietNaN, infinity, -infinity })
        {
            SCOPED_TRACE (juce::String (id) + " " + juce::String (bad));
            ConfiguredProcessor clean, hit;
            auto* raw = hit.processor.apvts.getRawParameterValue (id);
            const auto finite = raw->load();

            for (int block = 0; block < 300; ++block)
            {
                raw->store (block % 5 < 3 ? bad : finite);
                ASSERT_TRUE (identical (hit.process (block), clean.process (block))) << "block " << block;
                ASSERT_EQ (hit.processor.getLatencySamples(), 360);
            }
        }
    }
}

// A host may pass any rate and block size to prepareToPlay. A rate that is
// not a positive finite number leaves the previous one in force; the block
// size is not used at all.
TEST (HostileParameters, PrepareWithAHostileRateOrBlockSizeKeepsTheAudioFinite)
{
    struct Case
    {
        double rate;
        int blockSize;
        bool keepsThePreviousRate;
    };
    const Case cases[] {
        { 0.0, blockSize, true },
        { -48000.0, blockSize, true },
        { (double) quietNaN, blockSize, true },
        { (double) infinity, blockSize, true },
        { -(double) infinity, blockSize, true },
        { std::numeric_limits<double>::denorm_min(), blockSize, false },
        { 1.0e-300, blockSize, false },
        { 1.0, blockSize, false },
        { 1.0e300, blockSize, false },
        { sampleRate, 0, false },
        { sampleRate, -1, false },
        { sampleRate, std::numeric_limits<int>::max(), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " / " + juce::String (c.blockSize));
        ConfiguredProcessor reference, hit;
        hit.processor.prepareToPlay (c.rate, c.blockSize);
        reference.processor.prepareToPlay (sampleRate, blockSize);

        if (c.keepsThePreviousRate)
        {
            EXPECT_EQ (hit.processor.dsp.sampleRate, sampleRate);
        }

        EXPECT_GE (hit.processor.getLatencySamples(), 1);
        EXPECT_LE (hit.processor.getLatencySamples(), 8191);

        for (int block = 0; block < 100; ++block)
        {
            const auto output = hit.process (block);
            const auto expected = reference.process (block);

            if (c.keepsThePreviousRate || c.rate == sampleRate)
            {
                ASSERT_TRUE (identical (output, expected)) << "block " << block;
            }

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_TRUE (std::isfinite (output.getSample (ch, i))) << "block " << block;
        }

        const auto& dsp = hit.processor.dsp;
        EXPECT_TRUE (std::isfinite (dsp.envelope) && std::isfinite (dsp.gainDb) && std::isfinite (dsp.gainLinear));
        EXPECT_TRUE (std::isfinite (dsp.boostDb.load()) && std::isfinite (dsp.inputLevelDb.load())
                     && std::isfinite (dsp.outputLevelDb.load()));
    }
}

// An infinite normalised value is limited to 0..1 by the framework's range
// before the parameter holds it, as the framework's own edit controller limits
// every normalised value: the parameter ends at its minimum or maximum and
// stays finite, and so does the audio.
TEST (HostileParameters, AnInfiniteNormalisedValueEndsAtTheRangeEnd)
{
    for (const auto* id : allIds)
    {
        for (const auto bad : { infinity, -infinity })
        {
            SCOPED_TRACE (juce::String (id) + " " + juce::String (bad));
            ConfiguredProcessor hit;
            auto* parameter = hit.processor.apvts.getParameter (id);
            parameter->setValueNotifyingHost (bad);

            const auto& range = parameter->getNormalisableRange();
            EXPECT_EQ (hit.processor.apvts.getRawParameterValue (id)->load(), bad > 0.0f ? range.end : range.start);

            for (int block = 0; block < 50; ++block)
            {
                const auto output = hit.process (block);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        ASSERT_TRUE (std::isfinite (output.getSample (ch, i))) << "block " << block;
            }
        }
    }
}
