#include <gtest/gtest.h>

#include "AllocationCount.h"
#include "EngineSignals.h"
#include "plugin/BypassCrossfade.h"
#include "plugin/ProcessorCreationWatch.h"
#include "plugin/QuorlinParameters.h"
#include "plugin/QuorlinProcessor.h"

#include <cmath>
#include <functional>
#include <thread>
#include <vector>

// Bypassed, the processor keeps its latency: the raw input comes out delayed
// by exactly the latency it reports, and a switch either way fades linearly
// between the processed and the dry signal.

namespace
{
    using engine_test::noiseBuffer;

    namespace ids = QuorlinParameterIDs;

    void setPlain (QuorlinProcessor& processor, const char* id, float value)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    juce::AudioBuffer<float> sineBuffer (int length, double sampleRate, double frequency, float level)
    {
        juce::AudioBuffer<float> buffer (2, length);

        for (int i = 0; i < length; ++i)
        {
            const auto sample = level * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);
            buffer.setSample (0, i, sample);
            buffer.setSample (1, i, sample);
        }

        return buffer;
    }

    /** Whether the block starting at this sample is bypassed. */
    using BypassPlan = std::function<bool (int start)>;

    /** Runs a copy of the input through the processor in blocks; before each
        block, beforeBlock may change parameters. */
    juce::AudioBuffer<float> render (QuorlinProcessor& processor, const juce::AudioBuffer<float>& input, int blockSize,
                                     const BypassPlan& bypassed,
                                     const std::function<void (int start)>& beforeBlock = nullptr)
    {
        juce::AudioBuffer<float> output (input);
        juce::MidiBuffer midi;

        for (int start = 0; start < output.getNumSamples(); start += blockSize)
        {
            if (beforeBlock != nullptr)
                beforeBlock (start);

            const auto length = juce::jmin (blockSize, output.getNumSamples() - start);
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, length);

            if (bypassed (start))
                processor.processBlockBypassed (block, midi);
            else
                processor.processBlock (block, midi);
        }

        return output;
    }

    /** The dry weight of each sample as the fade should move it: one step of
        1 / fadeLength per sample toward the side the block is switched to,
        starting at the first block's side. */
    std::vector<float> expectedWeights (int length, int blockSize, int fadeLength, const BypassPlan& bypassed)
    {
        std::vector<float> weights ((size_t) length);
        auto position = bypassed (0) ? fadeLength : 0;

        for (int i = 0; i < length; ++i)
        {
            const auto toward = bypassed (i - i % blockSize) ? fadeLength : 0;
            position += toward > position ? 1 : (toward < position ? -1 : 0);
            weights[(size_t) i] = (float) position / (float) fadeLength;
        }

        return weights;
    }

    float delayedInput (const juce::AudioBuffer<float>& input, int channel, int index, int delay)
    {
        return index >= delay ? input.getSample (channel, index - delay) : 0.0f;
    }

    struct Settings
    {
        float lookahead = 10.0f;
        float inputGain = 0.0f;
        float outputVolume = 0.0f;
    };

    void apply (QuorlinProcessor& processor, const Settings& settings)
    {
        setPlain (processor, ids::lookahead, settings.lookahead);
        setPlain (processor, ids::inputGain, settings.inputGain);
        setPlain (processor, ids::outputVolume, settings.outputVolume);
    }

    const BypassPlan always = [] (int) { return true; };
    const BypassPlan never = [] (int) { return false; };
}

TEST (Bypass, OutputIsTheRawInputDelayedByExactlyTheReportedLatency)
{
    struct Case
    {
        double sampleRate;
        int blockSize;
        int channels;
        Settings settings;
        int latency;
    };
    // Blocks of one sample, of the scratch's length and longer than the dry
    // delay's whole ring; input gain and output volume play no part.
    const Case cases[] {
        { 48000.0, 512, 2, {}, 480 },
        { 44100.0, 64, 2, { 5.0f, -6.0f, 6.0f }, 220 },
        { 96000.0, 4096, 2, { 7.5f, -18.0f, -24.0f }, 720 },
        { 48000.0, 1, 1, { 10.0f, -3.0f, 12.0f }, 480 },
        { 48000.0, 20000, 3, { 6.0f, 0.0f, -12.0f }, 288 },
        { 192000.0, 333, 2, {}, 1920 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sampleRate) + " Hz, block " + juce::String (c.blockSize) + ", "
                      + juce::String (c.channels) + " channels");
        QuorlinProcessor processor;
        apply (processor, c.settings);
        processor.prepareToPlay (c.sampleRate, c.blockSize);
        ASSERT_EQ (processor.getLatencySamples(), c.latency);

        const auto input = noiseBuffer (c.channels, 40000, c.sampleRate, 3);
        const auto output = render (processor, input, c.blockSize, always);
        auto mismatches = 0;

        for (int ch = 0; ch < c.channels; ++ch)
        {
            // The compressor delays only the first two channels; the others pass as they came.
            const auto delay = ch < 2 ? c.latency : 0;

            for (int i = 0; i < input.getNumSamples(); ++i)
                mismatches += output.getSample (ch, i) != delayedInput (input, ch, i, delay) ? 1 : 0;
        }

        EXPECT_EQ (mismatches, 0);
    }
}

TEST (Bypass, DryDelayFollowsTheReportedLatencyWhenTheLookaheadChangesWhileBypassed)
{
    constexpr auto blockSize = 256;
    struct Step
    {
        int atBlock;
        float lookahead;
        int latency;
    };
    const Step steps[] { { 0, 10.0f, 480 }, { 40, 5.0f, 240 }, { 80, 7.5f, 360 }, { 120, 10.0f, 480 }, { 160, 5.0f, 240 } };

    QuorlinProcessor processor;
    processor.prepareToPlay (48000.0, blockSize);
    const auto input = noiseBuffer (2, 200 * blockSize, 48000.0, 5);
    std::vector<int> latencyOfBlock;

    const auto output = render (processor, input, blockSize, always, [&] (int start) {
        for (const auto& step : steps)
            if (start == step.atBlock * blockSize)
                setPlain (processor, ids::lookahead, step.lookahead);

        // The latency the block reports is known once the block has run;
        // recorded here for the block before.
        latencyOfBlock.push_back (processor.getLatencySamples());
    });
    latencyOfBlock.push_back (processor.getLatencySamples());

    for (const auto& step : steps)
        EXPECT_EQ (latencyOfBlock[(size_t) step.atBlock + 1], step.latency) << step.atBlock;

    // Each block is delayed by the latency reported while it ran.
    auto mismatches = 0;

    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        const auto delay = latencyOfBlock[(size_t) (i / blockSize) + 1];

        for (int ch = 0; ch < 2; ++ch)
            mismatches += output.getSample (ch, i) != delayedInput (input, ch, i, delay) ? 1 : 0;
    }

    EXPECT_EQ (mismatches, 0);
}

TEST (Bypass, SwitchingFadesLinearlyBetweenTheProcessedAndTheDrySignal)
{
    constexpr auto sampleRate = 48000.0;
    struct Case
    {
        const char* name;
        int blockSize;
        int channels;
        Settings settings;
        BypassPlan bypassed;
    };
    // A third channel, which the compressor does not delay, fades between
    // the output volume and none.
    const Case cases[] {
        { "on, then off", 128, 2, {}, [] (int start) { return start >= 12800 && start < 25600; } },
        { "settings, long blocks", 700, 3, { 6.0f, -6.0f, 4.0f }, [] (int start) { return start >= 14000 && start < 28000; } },
        // Switched back before the fade is through: it turns round where it stands.
        { "back mid-fade", 128, 2, {}, [] (int start) { return start >= 12800 && start < 13056; } },
        { "bypassed from the start", 256, 1, { 7.5f, 0.0f, -3.0f }, [] (int start) { return start < 12800; } },
        { "single samples", 1, 3, { 10.0f, 0.0f, -6.0f }, [] (int start) { return (start / 300) % 2 == 1; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = noiseBuffer (c.channels, 48000, sampleRate, 11);

        QuorlinProcessor reference;
        apply (reference, c.settings);
        reference.prepareToPlay (sampleRate, c.blockSize);
        const auto processed = render (reference, input, c.blockSize, never);

        QuorlinProcessor processor;
        apply (processor, c.settings);
        processor.prepareToPlay (sampleRate, c.blockSize);
        const auto output = render (processor, input, c.blockSize, c.bypassed);
        const auto latency = processor.getLatencySamples();

        const auto fadeLength = (int) std::round (BypassCrossfade::fadeSeconds * sampleRate);
        const auto weights = expectedWeights (input.getNumSamples(), c.blockSize, fadeLength, c.bypassed);
        auto inexact = 0;
        auto largestError = 0.0f;

        for (int ch = 0; ch < c.channels; ++ch)
        {
            for (int i = 0; i < input.getNumSamples(); ++i)
            {
                const auto w = weights[(size_t) i];
                const auto p = processed.getSample (ch, i);
                const auto d = delayedInput (input, ch, i, ch < 2 ? latency : 0);
                const auto out = output.getSample (ch, i);

                // Wholly one side, the output is that side's signal exactly.
                if (w == 0.0f || w == 1.0f)
                    inexact += out != (w == 0.0f ? p : d) ? 1 : 0;
                else
                    largestError = juce::jmax (largestError, std::abs (out - (p * (1.0f - w) + d * w)));
            }
        }

        EXPECT_EQ (inexact, 0);
        EXPECT_LT (largestError, 1.0e-6f);
    }
}

// A switch on a steady sine: each sample of the fade mixes two signals whose
// own steps are bounded, and the dry weight moves by 1 / fadeLength per
// sample, so no step exceeds the larger of the two signals' own steps plus
// their largest difference divided by the fade's length. Without the fade
// the step would be that whole difference.
TEST (Bypass, ASwitchOnASteadySineStepsNoMoreThanTheFadeAllows)
{
    constexpr auto sampleRate = 48000.0;
    constexpr auto blockSize = 480;
    const auto input = sineBuffer (96000, sampleRate, 220.0, 0.05f);
    const auto fadeLength = (int) std::round (BypassCrossfade::fadeSeconds * sampleRate);
    const BypassPlan plan = [] (int start) { return start >= 48000 && start < 72000; };

    QuorlinProcessor reference;
    reference.prepareToPlay (sampleRate, blockSize);
    const auto processed = render (reference, input, blockSize, never);

    QuorlinProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    const auto output = render (processor, input, blockSize, plan);
    const auto latency = processor.getLatencySamples();

    auto ownStep = 0.0f, difference = 0.0f, largestStep = 0.0f;

    for (int i = 40000; i < input.getNumSamples(); ++i)
    {
        const auto p = processed.getSample (0, i), d = delayedInput (input, 0, i, latency);
        ownStep = juce::jmax (ownStep, std::abs (p - processed.getSample (0, i - 1)),
                              std::abs (d - delayedInput (input, 0, i - 1, latency)));
        difference = juce::jmax (difference, std::abs (p - d));
        largestStep = juce::jmax (largestStep, std::abs (output.getSample (0, i) - output.getSample (0, i - 1)));
    }

    const auto bound = ownStep + difference / (float) fadeLength;
    EXPECT_LE (largestStep, bound * 1.0001f);
    EXPECT_GT (difference, 2.0f * bound) << "a switch without the fade would step by the whole difference";
    RecordProperty ("largestStep", juce::String (largestStep, 6).toStdString());
    RecordProperty ("bound", juce::String (bound, 6).toStdString());
}

TEST (Bypass, MetersShowTheInputAndNoBoostWhileBypassed)
{
    constexpr auto sampleRate = 48000.0;
    constexpr auto blockSize = 240;
    // -26 dBFS after the input gain: the compressor boosts it while processing.
    const auto input = sineBuffer (3 * 48000, sampleRate, 440.0, 0.1f);

    QuorlinProcessor processor;
    setPlain (processor, ids::inputGain, -6.0f);
    processor.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;

    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, blockSize);
        const auto bypassed = start >= 48000 && start < 96000;

        if (bypassed)
            processor.processBlockBypassed (block, midi);
        else
            processor.processBlock (block, midi);

        if (start == 48000 - blockSize || start == 3 * 48000 - blockSize)
        {
            EXPECT_GT (processor.dsp.boostDb.load(), 3.0f) << start;
            EXPECT_GT (processor.dsp.outputLevelDb.load(), -20.0f) << start;
        }

        if (bypassed)
        {
            ASSERT_EQ (processor.dsp.boostDb.load(), 0.0f) << start;
        }

        if (start == 96000 - blockSize)
        {
            EXPECT_NEAR (processor.dsp.inputLevelDb.load(), -26.0f, 0.1f);
            EXPECT_NEAR (processor.dsp.outputLevelDb.load(), -20.0f, 0.1f);
        }
    }
}

TEST (Bypass, BypassedAndSwitchingBlocksAndResetsAllocateNothing)
{
    if (! AllocationCount::isAvailable())
        GTEST_SKIP() << "the sanitizer's allocator cannot be counted";

    QuorlinProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    auto input = noiseBuffer (3, 12000, 48000.0, 2);
    juce::MidiBuffer midi;

    // The counter sees an allocation made in the framework's code.
    const auto probe = AllocationCount::onThisThread();
    const auto text = juce::String::repeatedString ("allocated", 100);
    ASSERT_GT (AllocationCount::onThisThread(), probe);
    ASSERT_EQ (text.length(), 900);

    const auto before = AllocationCount::onThisThread();

    for (const auto blockSize : { 64, 512, 1000, 12000 })
    {
        for (int round = 0; round < 4; ++round)
        {
            juce::AudioBuffer<float> block (input.getArrayOfWritePointers(), 3, 0, blockSize);

            if (round % 2 == 0)
                processor.processBlockBypassed (block, midi);
            else
                processor.processBlock (block, midi);
        }

        // A host may stop and start processing from its audio thread.
        processor.reset();
    }

    EXPECT_EQ (AllocationCount::onThisThread(), before);

    // Setting a value may notify listeners, which is the caller's business;
    // the block that applies it allocates nothing.
    setPlain (processor, ids::lookahead, 5.0f);
    const auto beforeChange = AllocationCount::onThisThread();
    juce::AudioBuffer<float> block (input.getArrayOfWritePointers(), 3, 0, 512);
    processor.processBlockBypassed (block, midi);
    EXPECT_EQ (AllocationCount::onThisThread(), beforeChange);
}

TEST (Bypass, BeforeTheFirstPrepareTheAudioIsLeftAsItCame)
{
    QuorlinProcessor processor;
    const auto input = noiseBuffer (2, 512, 48000.0, 4);
    juce::AudioBuffer<float> block (input);
    juce::MidiBuffer midi;
    processor.processBlockBypassed (block, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (block.getSample (ch, i), input.getSample (ch, i));
}

// A host re-activates after deactivating: whatever played before, the
// processor starts from silence, bypassed or not, with its settings kept.
TEST (Bypass, ARestartPlaysNothingFromBefore)
{
    struct Case
    {
        const char* name;
        bool bypassedBefore;
        bool bypassedAfter;
        std::function<void (QuorlinProcessor&)> restart;
    };
    const Case cases[] {
        { "prepare, processing", false, false, [] (QuorlinProcessor& p) { p.prepareToPlay (48000.0, 256); } },
        { "prepare, bypassed", true, true, [] (QuorlinProcessor& p) { p.prepareToPlay (48000.0, 256); } },
        { "restart, bypassed then processing", true, false, [] (QuorlinProcessor& p) { startOverBeforeNextBlock (p); } },
        { "restart, processing then bypassed", false, true, [] (QuorlinProcessor& p) { startOverBeforeNextBlock (p); } },
        { "reset, processing", false, false, [] (QuorlinProcessor& p) { p.reset(); } },
        { "reset, bypassed then processing", true, false, [] (QuorlinProcessor& p) { p.reset(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        QuorlinProcessor processor;
        setPlain (processor, ids::lookahead, 7.5f);
        setPlain (processor, ids::sensitivity, 8.0f);
        processor.prepareToPlay (48000.0, 256);

        const auto loud = noiseBuffer (2, 256 * 40, 48000.0, 9);
        render (processor, loud, 256, [&] (int) { return c.bypassedBefore; });

        c.restart (processor);
        EXPECT_EQ (processor.dsp.sampleRate, 48000.0);
        EXPECT_EQ (processor.getLatencySamples(), 360);
        EXPECT_EQ (processor.dsp.sensitivity, 8.0);

        juce::AudioBuffer<float> silence (2, 256 * 8);
        silence.clear();
        const auto after = render (processor, silence, 256, [&] (int) { return c.bypassedAfter; });
        EXPECT_EQ (after.getMagnitude (0, after.getNumSamples()), 0.0f);
    }
}

TEST (Bypass, ACreationWatchFindsTheProcessorMadeOnItsThread)
{
    {
        const ProcessorCreationWatch watch;
        EXPECT_EQ (watch.created(), nullptr);

        QuorlinProcessor first;
        EXPECT_EQ (watch.created(), &first);

        {
            const ProcessorCreationWatch inner;
            QuorlinProcessor second;
            EXPECT_EQ (inner.created(), &second);
        }

        EXPECT_EQ (watch.created(), &first);

        // One made on another thread is none of this watch's business.
        std::thread other ([] { QuorlinProcessor elsewhere; });
        other.join();
        EXPECT_EQ (watch.created(), &first);
    }

    // With no watch, a processor goes unnoticed.
    QuorlinProcessor unwatched;
    const ProcessorCreationWatch later;
    EXPECT_EQ (later.created(), nullptr);
}
