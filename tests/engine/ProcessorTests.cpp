/*
 * Drives the processor as a host does: write parameters, prepare, process blocks in place, then
 * read the buffer, the latency and the public dsp member. Writing a parameter changes only its
 * stored value; the compressor and the reported latency take it over at the next prepareToPlay or
 * processBlock, and many tests depend on that order. The rendering tests compare bit for bit
 * against a second processor, a compressor run frame by frame or the untouched input, so both
 * sides need the same noise, the same gains and the same order of setup calls.
 */
#include <gtest/gtest.h>

#include "EngineSignals.h"
#include "plugin/QuorlinParameters.h"
#include "plugin/QuorlinProcessor.h"

#include <cmath>
#include <cstring>

namespace
{
    using engine_test::noiseBuffer;

    namespace ids = QuorlinParameterIDs;

    // Takes plain units and needs an existing id. The value passes through the 0 to 1 range on its
    // way, so the stored float can differ from the argument in its last bits.
    void setPlain (QuorlinProcessor& processor, const char* id, float value)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Returns the value as it was stored after that conversion. Expected gains are computed from
    // this rather than from the table, otherwise a bit-exact comparison could fail on rounding
    // alone.
    float rawValue (QuorlinProcessor& processor, const char* id)
    {
        return processor.apvts.getRawParameterValue (id)->load();
    }

    // Stricter than comparing floats with ==: +0.0 and -0.0 differ here, while two NaNs with the
    // same bits match. The length counts samples, not bytes.
    bool bitIdentical (const float* a, const float* b, int length)
    {
        return std::memcmp (a, b, sizeof (float) * (size_t) length) == 0;
    }

    /** Runs the processor over the buffer in blocks of blockSize, in place. */
    void processInBlocks (QuorlinProcessor& processor, juce::AudioBuffer<float>& buffer, int blockSize)
    {
        juce::MidiBuffer midi;

        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            // The last block may be shorter: 144000 samples in blocks of 512 make 281 full blocks
            // and one of 128.
            const auto length = juce::jmin (blockSize, buffer.getNumSamples() - start);
            // This buffer only refers to the caller's samples from start onwards, so processing it
            // writes straight into the original.
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
            processor.processBlock (block, midi);
        }
    }

    // Counts the change messages that concern latency. It has to be removed from the processor
    // before it is destroyed, as the processor holds a plain pointer to it.
    struct LatencyReports : public juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.latencyChanged)
                ++count;
        }

        int count = 0;
    };
}

TEST (QuorlinProcessor, HostFacingAnswers)
{
    QuorlinProcessor processor;

    EXPECT_EQ (processor.getName(), "Quorlin");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor.hasEditor());

    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    // There is a single program, so selecting another index has no effect, every index asked for
    // gives the same name, and renaming is ignored.
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (7), "Default");
    EXPECT_EQ (processor.getProgramName (0), "Default");
    processor.changeProgramName (0, "Other");
    EXPECT_EQ (processor.getProgramName (0), "Default");

    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabledByDefault());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabledByDefault());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
}

TEST (QuorlinProcessor, ReportsTheLookaheadAsLatency)
{
    struct Case
    {
        double sampleRate;
        float lookaheadMs;
        int latency;
    };
    // Latency is the lookahead in whole samples: 10 ms at 48 kHz is 480, and 5 ms at 44.1 kHz is
    // 220.5, reported as 220.
    const Case cases[] = {
        { 48000.0, 10.0f, 480 },
        { 44100.0, 5.0f, 220 },
        { 96000.0, 7.5f, 720 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        QuorlinProcessor processor;
        // Set before the prepare, which has to apply it without waiting for a first block.
        setPlain (processor, ids::lookahead, c.lookaheadMs);
        processor.prepareToPlay (c.sampleRate, 512);
        EXPECT_EQ (processor.getLatencySamples(), c.latency);
        EXPECT_EQ (processor.dsp.lookaheadMs, (double) c.lookaheadMs);
    }
}

TEST (QuorlinProcessor, LatencyFollowsALookaheadChangeAtTheNextBlock)
{
    QuorlinProcessor processor;
    LatencyReports reports;
    processor.addListener (&reports);

    // The default lookahead of 10 ms moves the latency from its initial 0 to 480, which is the
    // first report.
    processor.prepareToPlay (48000.0, 256);
    EXPECT_EQ (processor.getLatencySamples(), 480);
    EXPECT_EQ (reports.count, 1);

    setPlain (processor, ids::lookahead, 7.5f);
    // The write alone must not move the latency; the host learns of it from the next block.
    EXPECT_EQ (processor.getLatencySamples(), 480);

    auto buffer = noiseBuffer (2, 256, 48000.0, 1);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    // 7.5 ms at 48 kHz is 360 samples.
    EXPECT_EQ (processor.getLatencySamples(), 360);
    EXPECT_EQ (processor.dsp.lookaheadSamples, 360.0);
    EXPECT_EQ (reports.count, 2);

    // A new rate moves the latency too.
    processor.prepareToPlay (44100.0, 256);
    // 7.5 ms at 44.1 kHz is 330.75 samples and comes out as 330, so the fraction is dropped, not
    // rounded.
    EXPECT_EQ (processor.getLatencySamples(), 330);
    EXPECT_EQ (reports.count, 3);

    // The listener is declared after the processor and so destroyed before it; without this call
    // the processor would be left with a dangling pointer.
    processor.removeListener (&reports);
}

TEST (QuorlinProcessor, WritingAnUnchangedValueRecomputesNothingAndReportsNothing)
{
    QuorlinProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    // Attached after the prepare, so that the initial latency report does not count.
    LatencyReports reports;
    processor.addListener (&reports);

    // A marker in a coefficient survives unless the coefficients are recomputed.
    constexpr auto marker = 0.123456789;
    processor.dsp.attackCoeff = marker;

    // These three are the defaults, already applied by the prepare, so the writes bring no new
    // values.
    setPlain (processor, ids::lookahead, 10.0f);
    setPlain (processor, ids::sensitivity, 5.0f);
    setPlain (processor, ids::inputGain, 0.0f);

    // A buffer without samples lets processBlock apply parameters without rendering anything.
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    processor.processBlock (empty, midi);
    processor.processBlock (empty, midi);

    EXPECT_EQ (processor.dsp.attackCoeff, marker);
    EXPECT_EQ (reports.count, 0);
    EXPECT_EQ (processor.getLatencySamples(), 480);

    // A real change is applied at the next block, even an empty one.
    setPlain (processor, ids::sensitivity, 6.0f);
    processor.processBlock (empty, midi);
    EXPECT_NE (processor.dsp.attackCoeff, marker);
    EXPECT_EQ (processor.dsp.sensitivity, 6.0);
    // Sensitivity changes the coefficients but not the lookahead, so there is still nothing to
    // report.
    EXPECT_EQ (reports.count, 0);

    processor.removeListener (&reports);
}

// The first prepare computes the initial boost from the compressor's own
// sensitivity of 5, since the parameters are applied after it; a later
// prepare starts from the sensitivity applied by then.
TEST (QuorlinProcessor, InitialBoostComesFromTheSensitivityHeldAtPrepare)
{
    struct Case
    {
        float sensitivity;
        double laterBoostDb;
    };
    // With sensitivity 10 the first prepare starts at 8.4 dB, the boost for 5, and the second at
    // 9.6. Only the row for 5 gives the same boost both times.
    const Case cases[] = { { 1.0f, 6.0 }, { 5.0f, 8.4 }, { 10.0f, 9.6 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sensitivity);
        QuorlinProcessor processor;
        setPlain (processor, ids::sensitivity, c.sensitivity);

        processor.prepareToPlay (48000.0, 512);
        EXPECT_NEAR (processor.dsp.gainDb, 8.4, 1e-5);
        // The new sensitivity is already in place here although the boost above still stems from
        // the old one, which shows that it is applied after the compressor is prepared.
        EXPECT_EQ (processor.dsp.sensitivity, (double) c.sensitivity);

        processor.prepareToPlay (48000.0, 512);
        EXPECT_NEAR (processor.dsp.gainDb, c.laterBoostDb, 1e-5);
    }
}

// The comparison is by bit pattern: -0.0 after +0.0 is a change, though equal.
TEST (QuorlinProcessor, AnyOtherBitPatternCountsAsAChange)
{
    QuorlinProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    EXPECT_FALSE (std::signbit (processor.dsp.inputGainDb));

    // Stored directly, because the range conversion would lose the sign: -0.0 maps to 1, and -18 +
    // 18 * 1 gives +0.0.
    processor.apvts.getRawParameterValue (ids::inputGain)->store (-0.0f);
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    processor.processBlock (empty, midi);

    EXPECT_TRUE (std::signbit (processor.dsp.inputGainDb));
}

// The ceiling of the boost is the larger of the boost a prepare starts from
// and the peak of the static curve, for the sensitivity held at that prepare.
TEST (QuorlinProcessor, TheBoostMeterStaysUnderItsCeilingAfterEachPrepare)
{
    struct Case
    {
        float sensitivity;
        double firstCeilingDb, laterCeilingDb;
    };
    // For 5 and 10 the curve peaks above the starting boosts of 8.4 and 9.6 dB, so both prepares
    // share one ceiling.
    const Case cases[] = {
        { 1.0f, 8.4, 6.0 }, // curve peak 4.225: the initial boost is the ceiling
        { 5.0f, 8.5906, 8.5906 },
        { 10.0f, 14.44, 14.44 },
    };

    constexpr auto sampleRate = 48000.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sensitivity);
        QuorlinProcessor processor;
        setPlain (processor, ids::sensitivity, c.sensitivity);

        // Both passes use the same processor: the second prepare finds the sensitivity that the
        // first one applied, hence its own ceiling.
        for (const auto ceiling : { c.firstCeilingDb, c.laterCeilingDb })
        {
            processor.prepareToPlay (sampleRate, 256);
            // Eight seconds are 384000 samples, exactly 1500 blocks of 256. The loop below takes
            // full blocks only, so the length has to stay a multiple of 256.
            auto buffer = noiseBuffer (2, 8 * (int) sampleRate, sampleRate, 81);
            juce::MidiBuffer midi;
            auto highest = 0.0f;

            for (int start = 0; start < buffer.getNumSamples(); start += 256)
            {
                juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start, 256);
                processor.processBlock (block, midi);
                const auto boost = processor.dsp.boostDb.load();
                ASSERT_GE (boost, 0.0f);
                ASSERT_LE (boost, ceiling + 1e-3);
                highest = juce::jmax (highest, boost);
            }

            // A meter stuck at zero would pass both bounds above, so the boost must also climb
            // past half its ceiling.
            EXPECT_GT (highest, 0.5 * ceiling);
        }
    }
}

TEST (QuorlinProcessor, MatchesTheCompressorRunDirectlyAndAppliesTheOutputVolumeOnTop)
{
    struct Case
    {
        float inputGainDb, outputVolumeDb, sensitivity;
    };
    const Case cases[] = {
        { 0.0f, 0.0f, 5.0f },
        { -6.0f, 0.0f, 10.0f },
        { -0.5f, -3.2f, 1.0f },
        { -18.0f, 12.0f, 7.0f },
    };

    constexpr auto sampleRate = 48000.0;
    constexpr auto length = 3 * 48000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.inputGainDb << " dB in, " << c.outputVolumeDb << " dB out");

        QuorlinProcessor processor;
        setPlain (processor, ids::inputGain, c.inputGainDb);
        setPlain (processor, ids::outputVolume, c.outputVolumeDb);
        setPlain (processor, ids::sensitivity, c.sensitivity);
        processor.prepareToPlay (sampleRate, 512);

        // The order matters: prepare first, then sensitivity and updateParams, as the processor
        // does it. Setting a sensitivity of 10 before the prepare would start the boost at 9.6 dB
        // instead of 8.4, and the renders would differ from the start.
        QuorlinDSP dsp;
        dsp.prepare (sampleRate);
        dsp.sensitivity = c.sensitivity;
        dsp.updateParams();

        const auto input = noiseBuffer (2, length, sampleRate, 21);
        auto buffer = input;
        processInBlocks (processor, buffer, 512);

        // The input gain is computed in double and then narrowed, the output gain in float
        // throughout. The precision of each formula is part of the expectation, since a different
        // last bit would fail the comparison.
        const auto gIn = (float) std::pow (10.0, (double) rawValue (processor, ids::inputGain) * 0.05);
        const auto gOut = std::pow (10.0f, rawValue (processor, ids::outputVolume) / 20.0f);

        juce::AudioBuffer<float> expected (2, length);
        for (int i = 0; i < length; ++i)
        {
            const auto out = dsp.processFrame (input.getSample (0, i), input.getSample (1, i), gIn);
            expected.setSample (0, i, out.left);
            expected.setSample (1, i, out.right);
        }

        // A zero exponent makes the gain exactly 1, so leaving out the multiplication at 0 dB
        // changes no bit.
        if (c.outputVolumeDb != 0.0f)
            expected.applyGain (gOut);
        else
            EXPECT_EQ (gOut, 1.0f);

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_TRUE (bitIdentical (buffer.getReadPointer (ch), expected.getReadPointer (ch), length)) << "channel " << ch;
    }
}

TEST (QuorlinProcessor, MonoBufferGivesTheSameOutputAsStereoWithThatSignalTwice)
{
    constexpr auto sampleRate = 44100.0;
    constexpr auto length = 2 * 44100;

    QuorlinProcessor mono, stereo;
    setPlain (mono, ids::outputVolume, -2.0f);
    setPlain (stereo, ids::outputVolume, -2.0f);
    mono.prepareToPlay (sampleRate, 300);
    stereo.prepareToPlay (sampleRate, 300);

    auto monoBuffer = noiseBuffer (1, length, sampleRate, 31);
    juce::AudioBuffer<float> stereoBuffer (2, length);
    // Copied before any processing, because the mono buffer is overwritten in place.
    stereoBuffer.copyFrom (0, 0, monoBuffer, 0, 0, length);
    stereoBuffer.copyFrom (1, 0, monoBuffer, 0, 0, length);

    processInBlocks (mono, monoBuffer, 300);
    processInBlocks (stereo, stereoBuffer, 300);

    EXPECT_TRUE (bitIdentical (monoBuffer.getReadPointer (0), stereoBuffer.getReadPointer (0), length));
    // Equal channels must also stay equal to each other, so neither side may be treated
    // differently.
    EXPECT_TRUE (bitIdentical (stereoBuffer.getReadPointer (0), stereoBuffer.getReadPointer (1), length));
    // The meters must not depend on whether the signal came in on one channel or on two.
    EXPECT_EQ (mono.dsp.inputLevelDb.load(), stereo.dsp.inputLevelDb.load());
    EXPECT_EQ (mono.dsp.outputLevelDb.load(), stereo.dsp.outputLevelDb.load());
}

TEST (QuorlinProcessor, ChannelsBeyondTheSecondOnlyGetTheOutputVolume)
{
    constexpr auto sampleRate = 48000.0;
    constexpr auto length = 48000;

    for (const auto volumeDb : { 0.0f, -6.0f })
    {
        SCOPED_TRACE (volumeDb);
        QuorlinProcessor wide, pair;
        setPlain (wide, ids::outputVolume, volumeDb);
        setPlain (pair, ids::outputVolume, volumeDb);
        wide.prepareToPlay (sampleRate, 512);
        pair.prepareToPlay (sampleRate, 512);

        // The pair gets the first two of these four channels. If the extra channels fed the level
        // detection, the boost and with it the first two outputs would differ between the
        // processors.
        const auto input = noiseBuffer (4, length, sampleRate, 41);
        auto wideBuffer = input;
        juce::AudioBuffer<float> pairBuffer (2, length);
        pairBuffer.copyFrom (0, 0, input, 0, 0, length);
        pairBuffer.copyFrom (1, 0, input, 1, 0, length);

        processInBlocks (wide, wideBuffer, 512);
        processInBlocks (pair, pairBuffer, 512);

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_TRUE (bitIdentical (wideBuffer.getReadPointer (ch), pairBuffer.getReadPointer (ch), length));

        const auto gOut = std::pow (10.0f, rawValue (wide, ids::outputVolume) / 20.0f);

        // Output and input are compared at the same index, so these channels carry neither boost
        // nor lookahead delay. At 0 dB they come out unchanged, at -6 dB scaled by about 0.501.
        for (int ch = 2; ch < 4; ++ch)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (wideBuffer.getSample (ch, i), input.getSample (ch, i) * gOut) << "channel " << ch << ", sample " << i;
    }
}

TEST (QuorlinProcessor, LeavesTheMidiBufferAlone)
{
    QuorlinProcessor processor;
    processor.prepareToPlay (48000.0, 128);

    // The events sit on the first sample, in the middle and on the last sample of the 128-sample
    // block, so trimming at either edge would show.
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (2, 7, 64), 17);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 127);
    const auto before = midi;

    auto buffer = noiseBuffer (2, 128, 48000.0, 51);
    processor.processBlock (buffer, midi);

    // Must stop the test on a mismatch, since the second iterator advances in step with the loop
    // and could run past its end.
    ASSERT_EQ (midi.getNumEvents(), before.getNumEvents());

    auto expected = before.cbegin();
    for (const auto metadata : midi)
    {
        const auto other = *expected++;
        EXPECT_EQ (metadata.samplePosition, other.samplePosition);
        // The byte comparison below reads this many bytes from both events, so the sizes have to
        // agree first.
        ASSERT_EQ (metadata.numBytes, other.numBytes);
        EXPECT_EQ (std::memcmp (metadata.data, other.data, (size_t) metadata.numBytes), 0);
    }
}

TEST (QuorlinProcessor, ABlockWithoutChannelsStillAppliesTheParameters)
{
    QuorlinProcessor processor;
    juce::AudioBuffer<float> none (0, 256);
    juce::MidiBuffer midi;

    // Neither channels nor a prepare yet: the call only has to return.
    processor.processBlock (none, midi);

    processor.prepareToPlay (48000.0, 256);
    setPlain (processor, ids::lookahead, 7.5f);
    processor.processBlock (none, midi);
    // The default of 480 has become 360, although there was no audio to process.
    EXPECT_EQ (processor.getLatencySamples(), 360);

    juce::AudioBuffer<float> noSamples (2, 0);
    processor.processBlock (noSamples, midi);
    EXPECT_EQ (processor.getLatencySamples(), 360);
}

TEST (QuorlinProcessor, ABlockBeforeAnyPrepareLeavesTheAudioUntouched)
{
    QuorlinProcessor processor;
    // A volume other than 0 dB makes the test sharper: before a prepare, even the plain output
    // gain must not be applied.
    setPlain (processor, ids::outputVolume, -6.0f);

    const auto input = noiseBuffer (2, 512, 48000.0, 61);
    auto buffer = input;
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_TRUE (bitIdentical (buffer.getReadPointer (ch), input.getReadPointer (ch), 512));

    // The input meter still shows -96 although noise went through, so the block was not measured
    // either.
    EXPECT_EQ (processor.dsp.inputLevelDb.load(), -96.0f);

    // Once prepared, it processes normally.
    processor.prepareToPlay (48000.0, 512);
    // The buffer still holds the input, as the first call left it alone, so any difference below
    // comes from this call.
    processor.processBlock (buffer, midi);
    EXPECT_FALSE (bitIdentical (buffer.getReadPointer (0), input.getReadPointer (0), 512));
    EXPECT_EQ (processor.getLatencySamples(), 480);
}

TEST (QuorlinProcessor, NonFiniteInputLeavesTheProcessorFiniteAndRecovers)
{
    constexpr auto sampleRate = 48000.0;
    QuorlinProcessor processor;
    processor.prepareToPlay (sampleRate, 512);

    auto buffer = noiseBuffer (2, 512, sampleRate, 71);
    // Each kind of non-finite value occurs once, spread over both channels. With a latency of 480
    // samples, the one at 300 is due at 780, inside the first block checked below.
    buffer.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    buffer.setSample (1, 11, std::numeric_limits<float>::infinity());
    buffer.setSample (0, 300, -std::numeric_limits<float>::infinity());
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    // 200 blocks of 512 samples are about 2.1 seconds of clean noise with a new seed each time.
    // Any NaN kept in state that carries over from frame to frame would keep showing up here.
    for (int block = 0; block < 200; ++block)
    {
        buffer = noiseBuffer (2, 512, sampleRate, 72 + block);
        processor.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    }

    EXPECT_TRUE (std::isfinite (processor.dsp.envelope));
    EXPECT_TRUE (std::isfinite (processor.dsp.gainDb));
    EXPECT_TRUE (std::isfinite (processor.dsp.inputLevelDb.load()));
    EXPECT_TRUE (std::isfinite (processor.dsp.outputLevelDb.load()));
    // Finite alone would also hold for a meter stuck at -96, so the level has to rise above that
    // and follow the signal again.
    EXPECT_GT (processor.dsp.outputLevelDb.load(), -96.0f);
}
