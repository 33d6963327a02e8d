/*
 * Runs a stereo compressor one frame at a time and checks its output together with the state it
 * exposes, such as envelope, gain and boost. The tests set the public parameters, call prepare to
 * put them into force and then feed frames through processFrame. A closed-form peak of the gain
 * curve bounds the boost, and a separate model run in lockstep has to agree on outputs, gain,
 * envelope and meter readings. Where settings change between blocks, updateParams takes the place
 * of prepare.
 */
#include <gtest/gtest.h>

#include "EngineSignals.h"
#include "ReferenceCompressor.h"
#include "helpers/BitsOf.h"
#include "plugin/QuorlinDSP.h"

#include <cmath>
#include <limits>

namespace
{
    // The largest boost the curve can ask for: the peak of (1 - 1/ratio) x diff x gate.
    double staticCurveMaximumDb (double sensitivity)
    {
        // Maps sensitivity 1 to 10 onto d from 0 to 1, which moves the threshold from -24 to -12
        // dB and the ratio from 2 to 5.
        const auto d = (sensitivity - 1.0) / 9.0;
        const auto threshold = 12.0 * d - 24.0;
        const auto slope = 1.0 - 1.0 / (3.0 * d + 2.0);
        // Up to -30 dB the boost is a product of two straight lines, zero at the threshold and at
        // -50 dB, so it peaks halfway between. Sensitivity 1 gives (-24 - 50) / 2 = -37 dB and a
        // boost of 0.5 x 13 x 0.65 = 4.225 dB. Above -30 dB the gate stays at 1 and the boost only
        // shrinks, hence the cap.
        const auto peakLevel = juce::jmin (-30.0, (threshold - 50.0) / 2.0);
        const auto gate = juce::jlimit (0.0, 1.0, (peakLevel + 50.0) / 20.0);
        return slope * (threshold - peakLevel) * gate;
    }
}

TEST (QuorlinDSPSignal, AnImpulseComesOutExactlyTheLookaheadLater)
{
    struct Case
    {
        double sampleRate, lookaheadMs;
        int delay;
    };
    // 5 ms at 44.1 kHz is 220.5 samples and has to give 220; 10 ms at 1 MHz would be 10000, but
    // the delay stops at 8191.
    const Case cases[] = {
        { 48000.0, 10.0, 480 },
        { 44100.0, 5.0, 220 },
        { 48000.0, 7.5, 360 },
        { 1000000.0, 10.0, 8191 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        QuorlinDSP dsp;
        dsp.lookaheadMs = c.lookaheadMs;
        dsp.prepare (c.sampleRate);

        constexpr int impulseAt = 100;
        const auto length = impulseAt + c.delay + 1000;

        for (int i = 0; i < length; ++i)
        {
            const auto x = i == impulseAt ? 1.0f : 0.0f;
            const auto out = dsp.processFrame (x, -x, 1.0f);

            if (i == impulseAt + c.delay)
            {
                // Read after the call, so this is the gain of this very frame. An input of 1 comes
                // out as g / (1 + g), and narrowing the double product to float before the
                // division lets the test ask for equality.
                const auto g = (float) (dsp.makeupGain * dsp.gainLinear);
                ASSERT_EQ (out.left, g / (1.0f + g));
                ASSERT_EQ (out.right, -g / (1.0f + g));
            }
            else
            {
                ASSERT_EQ (out.left, 0.0f) << "sample " << i;
                ASSERT_EQ (out.right, 0.0f) << "sample " << i;
            }
        }
    }
}

TEST (QuorlinDSPSignal, ASilentInputGivesASilentOutputAndTheBoostFallsBack)
{
    QuorlinDSP dsp;
    dsp.prepare (48000.0);

    for (int i = 0; i < 10 * 48000; ++i)
    {
        const auto out = dsp.processFrame (0.0f, 0.0f, 1.0f);
        ASSERT_EQ (out.left, 0.0f);
        ASSERT_EQ (out.right, 0.0f);
    }

    EXPECT_LT (dsp.envelope, 1e-7);
    EXPECT_LT (dsp.gainDb, 0.01);
    EXPECT_GE (dsp.gainDb, 0.0);
}

TEST (QuorlinDSPSignal, HugeFiniteInputsStayWithinFullScale)
{
    const float inputs[] = { 1.0f, 10.0f, -1.0e6f, 3.0e20f, -8.0e37f, 1.0e38f, std::numeric_limits<float>::max(),
                             -std::numeric_limits<float>::max(), 0.5f, 0.0f };

    QuorlinDSP dsp;
    dsp.prepare (48000.0);

    for (int i = 0; i < 48000; ++i)
    {
        // Holds each value for seven samples, so the ten inputs repeat every 70 samples.
        const auto x = inputs[(size_t) (i / 7) % std::size (inputs)];
        const auto out = dsp.processFrame (x, -0.5f * x, 1.0f);
        // A NaN fails this too, since no ordered comparison with NaN is true.
        ASSERT_LE (std::abs (out.left), 1.0f) << "sample " << i;
        ASSERT_LE (std::abs (out.right), 1.0f) << "sample " << i;
    }
}

TEST (QuorlinDSPSignal, IdenticalChannelsGiveIdenticalOutputs)
{
    const auto signal = engine_test::movingNoise (3 * 48000, 48000.0, 7);

    QuorlinDSP dsp;
    dsp.prepare (48000.0);

    for (size_t i = 0; i < signal.size(); ++i)
    {
        const auto out = dsp.processFrame (signal[i], signal[i], 0.7f);
        ASSERT_EQ (bitsOf (out.left), bitsOf (out.right)) << "sample " << i;
    }
}

TEST (QuorlinDSPSignal, ConstantInputGetsNoBoostOnceTheHighPassHasSettled)
{
    QuorlinDSP dsp;
    dsp.prepare (48000.0);

    QuorlinFrame out;
    for (int i = 0; i < 8 * 48000; ++i)
        out = dsp.processFrame (0.25f, 0.25f, 1.0f);

    // The curve's gate reaches zero at -50 dB, so an envelope below that asks for no boost. The
    // floor of 1e-12, or -240 dB, keeps log10 away from zero.
    EXPECT_LT (20.0 * std::log10 (juce::jmax (dsp.envelope, 1e-12)), -50.0);
    EXPECT_LT (dsp.boostDb.load(), 0.01f);
    EXPECT_GE (dsp.boostDb.load(), 0.0f);

    // The only gain left is the make-up gain.
    const auto x = (float) (0.25 * dsp.makeupGain);
    EXPECT_NEAR (out.left, x / (1.0f + x), 1e-4);
}

TEST (QuorlinDSPSignal, TheBoostStaysBetweenZeroAndItsCeiling)
{
    constexpr auto sampleRate = 48000.0;
    const auto signal = engine_test::movingNoise (12 * (int) sampleRate, sampleRate, 3);

    for (const auto sensitivity : { 1.0, 5.0, 10.0 })
    {
        SCOPED_TRACE (sensitivity);
        QuorlinDSP dsp;
        dsp.sensitivity = sensitivity;
        dsp.prepare (sampleRate);

        // The boost starts from the gain that prepare leaves behind, so the bound is the larger of
        // that and the curve's peak. It has to be taken before the first frame changes gainDb.
        const auto ceiling = juce::jmax (dsp.gainDb, staticCurveMaximumDb (sensitivity));
        auto highest = 0.0f;

        for (size_t i = 0; i < signal.size(); ++i)
        {
            // The right channel walks the same noise in steps of seven. As 7 shares no factor with
            // the 576000 samples, it visits each of them once, in another order than the left.
            dsp.processFrame (signal[i], 0.5f * signal[(i * 7) % signal.size()], 1.0f);
            const auto boost = dsp.boostDb.load();
            ASSERT_GE (boost, 0.0f) << "sample " << i;
            ASSERT_GE (dsp.gainDb, 0.0) << "sample " << i;
            ASSERT_LE (boost, ceiling + 1e-4) << "sample " << i;
            highest = juce::jmax (highest, boost);
        }

        // The signal reaches the curve's peak region, so the bound is not idle.
        EXPECT_GT (highest, 0.5 * ceiling);
    }

    EXPECT_NEAR (staticCurveMaximumDb (1.0), 4.225, 1e-9);
    EXPECT_NEAR (staticCurveMaximumDb (5.0), 8.5906, 1e-4);
    EXPECT_NEAR (staticCurveMaximumDb (10.0), 14.44, 1e-9);
}

// Every float and double step, the narrowings and the order of the sums are
// pinned down by comparing bit for bit with the step-by-step model, across
// sensitivity and lookahead changes between blocks and a new prepare.
TEST (QuorlinDSPSignal, MatchesTheStepByStepModelBitForBit)
{
    // A step without prepareFirst goes on with the same two objects and only calls updateParams;
    // the first step has to prepare them.
    struct Step
    {
        double sampleRate, lookaheadMs, sensitivity;
        float gIn;
        bool prepareFirst;
    };
    const Step steps[] = {
        { 48000.0, 10.0, 5.0, 1.0f, true },
        { 48000.0, 7.5, 5.0, 1.0f, false },
        { 48000.0, 7.5, 10.0, 0.5f, false },
        { 48000.0, 5.0, 1.0, 0.25f, false },
        { 44100.0, 5.0, 1.0, 1.0f, true },
        { 44100.0, 9.5, 7.0, 0.125f, false },
        { 96000.0, 10.0, 3.0, 1.0f, true },
    };

    QuorlinDSP dsp;
    engine_test::ReferenceCompressor model;
    auto seed = 11;

    for (const auto& step : steps)
    {
        SCOPED_TRACE (testing::Message() << step.sampleRate << " Hz, " << step.lookaheadMs << " ms, s " << step.sensitivity);

        dsp.lookaheadMs = model.lookaheadMs = step.lookaheadMs;
        dsp.sensitivity = model.sensitivity = step.sensitivity;

        if (step.prepareFirst)
        {
            dsp.prepare (step.sampleRate);
            model.prepare (step.sampleRate);
        }
        else
        {
            dsp.updateParams();
            model.updateParams();
        }

        // The derived values are compared first, so a wrong coefficient shows up here and not as a
        // mismatch somewhere in the audio.
        ASSERT_EQ (dsp.lookaheadSamples, model.lookaheadSamples);
        ASSERT_EQ (dsp.makeupGain, model.makeupGain);
        ASSERT_EQ (dsp.hpCoeff, model.hpCoeff);
        ASSERT_EQ (dsp.releaseFastCoeff, model.releaseFastCoeff);

        const auto left = engine_test::movingNoise (2 * (int) step.sampleRate, step.sampleRate, seed++);
        const auto right = engine_test::movingNoise (2 * (int) step.sampleRate, step.sampleRate, seed++);

        for (size_t i = 0; i < left.size(); ++i)
        {
            float expectedL, expectedR;
            model.process (left[i], right[i], step.gIn, expectedL, expectedR);
            const auto out = dsp.processFrame (left[i], right[i], step.gIn);

            ASSERT_EQ (bitsOf (out.left), bitsOf (expectedL)) << "sample " << i;
            ASSERT_EQ (bitsOf (out.right), bitsOf (expectedR)) << "sample " << i;
            // The double state can reveal a drift still too small to change the float output.
            ASSERT_EQ (dsp.gainDb, model.gainDb) << "sample " << i;
            ASSERT_EQ (dsp.envelope, model.envelope) << "sample " << i;
            ASSERT_EQ (bitsOf (dsp.inputLevelDb.load()), bitsOf (model.inputLevelDb)) << "sample " << i;
            ASSERT_EQ (bitsOf (dsp.outputLevelDb.load()), bitsOf (model.outputLevelDb)) << "sample " << i;
            ASSERT_EQ (bitsOf (dsp.boostDb.load()), bitsOf (model.boostDb)) << "sample " << i;
        }
    }
}
