/*
 * Pins the compressor's numbers: the values derived from sensitivity, lookahead and sample rate,
 * the state left by preparation, and the static and moving boost. Sensitivity and lookahead are
 * set first, then preparation turns them into working state, and frames are run one at a time
 * while the public fields and meters are read back. The curve test lets everything settle before
 * it reads. The speed test overwrites the detector and boost after preparation and runs a single
 * frame, so one smoothing step can be isolated.
 */
#include <gtest/gtest.h>

#include "plugin/QuorlinDSP.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace
{
    // Both settings go in before prepare(), which derives the lookahead, threshold and starting
    // boost from them. The caller's own object is changed and returned.
    QuorlinDSP& preparedDsp (QuorlinDSP& dsp, double sampleRate, double sensitivity, double lookaheadMs = 10.0)
    {
        dsp.sensitivity = sensitivity;
        dsp.lookaheadMs = lookaheadMs;
        dsp.prepare (sampleRate);
        return dsp;
    }

    // A full-scale-rate square wave of amplitude A comes out of the one-pole
    // high-pass as a square of constant magnitude 2aA / (1 + a), so the linked
    // detector sees one steady level: this is the amplitude that gives levelDb.
    float nyquistSquareAmplitude (const QuorlinDSP& dsp, double levelDb)
    {
        // Needs a prepared dsp, since hpCoeff is read here. At 48 kHz it is about 0.98056, so the
        // amplitude is about 1.0099 times the wanted level, making up for the filter's small loss.
        const auto a = dsp.hpCoeff;
        return (float) (std::pow (10.0, levelDb / 20.0) * (1.0 + a) / (2.0 * a));
    }
}

TEST (QuorlinDSPCurve, CoefficientsAt48kHz)
{
    QuorlinDSP dsp;
    preparedDsp (dsp, 48000.0, 5.0);

    // The closer a coefficient is to 1, the slower the movement: here the fast release is slightly
    // quicker than the attack, and the slow release is the slowest of the four.
    EXPECT_NEAR (dsp.attackCoeff, 0.9994793, 5e-8);
    EXPECT_NEAR (dsp.releaseSlowCoeff, 0.9999405, 5e-8);
    EXPECT_NEAR (dsp.releaseMidCoeff, 0.9998611, 5e-8);
    EXPECT_NEAR (dsp.releaseFastCoeff, 0.9993058, 5e-8);
    EXPECT_NEAR (dsp.hpCoeff, 0.9805566, 5e-8);
}

TEST (QuorlinDSPCurve, SensitivityMapsToThresholdRatioMakeupAndKnee)
{
    struct Case
    {
        double sensitivity, thresholdDb, ratio, makeupDb, kneeStartDb;
    };
    // The expected values lie on straight lines between sensitivity 1 and 10. At 5, four ninths of
    // the way, the threshold is -24 + 12 x 4/9 = -18.6667 dB and the ratio 2 + 3 x 4/9 = 3.3333.
    const Case cases[] = {
        { 1.0, -24.0, 2.0, 1.0, -30.0 },
        { 5.0, -18.6667, 3.3333, 3.2222, -24.6667 },
        { 10.0, -12.0, 5.0, 6.0, -18.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sensitivity);
        QuorlinDSP dsp;
        dsp.sensitivity = c.sensitivity;
        dsp.updateParams();

        EXPECT_NEAR (dsp.thresholdDb, c.thresholdDb, 1e-4);
        EXPECT_NEAR (dsp.ratio, c.ratio, 1e-4);
        EXPECT_NEAR (20.0 * std::log10 (dsp.makeupGain), c.makeupDb, 1e-4);
        EXPECT_NEAR (dsp.kneeStartDb, c.kneeStartDb, 1e-4);
        EXPECT_DOUBLE_EQ (dsp.kneeStartDb, dsp.thresholdDb - 6.0);
    }
}

TEST (QuorlinDSPCurve, LookaheadInWholeSamplesClampedToTheDelayLine)
{
    struct Case
    {
        double sampleRate, lookaheadMs, samples;
    };
    // Each delay line holds 8192 samples, so the longest lookahead is 8191. At the other end, 100
    // Hz x 5 ms is 0.5, which truncates to 0 and is raised to 1.
    const Case cases[] = {
        { 48000.0, 10.0, 480.0 },
        { 44100.0, 5.0, 220.0 }, // 220.5 truncated
        { 48000.0, 7.5, 360.0 },
        { 96000.0, 10.0, 960.0 },
        { 1000000.0, 10.0, 8191.0 }, // 10000 does not fit the delay line
        { 100.0, 5.0, 1.0 }, // never 0
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        QuorlinDSP dsp;
        preparedDsp (dsp, c.sampleRate, 5.0, c.lookaheadMs);
        EXPECT_EQ (dsp.lookaheadSamples, c.samples);
    }
}

TEST (QuorlinDSPCurve, PrepareStartsTheDetectorTwelveDbBelowThresholdWithFullRatioBoost)
{
    struct Case
    {
        double sensitivity, boostDb;
    };
    // The boost is 12 dB x (1 - 1 / ratio): ratio 2 gives 6, ratio 3.3333 gives 8.4 and ratio 5
    // gives 9.6.
    const Case cases[] = { { 1.0, 6.0 }, { 5.0, 8.4 }, { 10.0, 9.6 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sensitivity);
        QuorlinDSP dsp;
        preparedDsp (dsp, 48000.0, c.sensitivity);

        EXPECT_NEAR (20.0 * std::log10 (dsp.envelope), dsp.thresholdDb - 12.0, 1e-5);
        // The starting level must survive a round trip through float unchanged, so it is held at
        // float precision although the field is wider.
        EXPECT_EQ (dsp.envelope, (double) (float) dsp.envelope);
        EXPECT_NEAR (dsp.gainDb, c.boostDb, 1e-5);
        EXPECT_NEAR (dsp.gainLinear, std::pow (10.0, c.boostDb / 20.0), 1e-5);
        EXPECT_EQ (dsp.writePos, 0);
        EXPECT_EQ (dsp.delayL.size(), 8192u);
        EXPECT_EQ (dsp.delayR.size(), 8192u);
    }
}

TEST (QuorlinDSPCurve, PrepareClearsTheSignalStateButNotThePublishedMeters)
{
    QuorlinDSP dsp;
    preparedDsp (dsp, 48000.0, 5.0);

    // Loud, unequal channels for longer than the 480-sample lookahead leave something in the delay
    // lines, filters and meters for the second prepare() to clear or keep.
    for (int i = 0; i < 1000; ++i)
        dsp.processFrame (0.8f, -0.7f, 1.0f);

    const auto inputDb = dsp.inputLevelDb.load();
    const auto outputDb = dsp.outputLevelDb.load();
    const auto boostDb = dsp.boostDb.load();

    dsp.prepare (44100.0);

    for (const auto v : dsp.delayL)
        ASSERT_EQ (v, 0.0f);
    for (const auto v : dsp.delayR)
        ASSERT_EQ (v, 0.0f);

    for (const auto* highPass : { &dsp.highPassL, &dsp.highPassR })
    {
        EXPECT_EQ (highPass->lastOutput, 0.0f);
        EXPECT_EQ (highPass->lastInput, 0.0f);
    }
    EXPECT_EQ (dsp.inputPeak, 0.0f);
    EXPECT_EQ (dsp.outputPeak, 0.0f);
    EXPECT_NEAR (dsp.gainDb, 8.4, 1e-5);
    EXPECT_EQ (dsp.sampleRate, 44100.0);
    EXPECT_EQ (dsp.lookaheadSamples, 441.0);

    EXPECT_EQ (dsp.inputLevelDb.load(), inputDb);
    EXPECT_EQ (dsp.outputLevelDb.load(), outputDb);
    EXPECT_EQ (dsp.boostDb.load(), boostDb);
}

// The detector is driven with a steady level, first from far below so that
// it settles from below with the fast attack, and the boost left to settle on
// its target: the boost meter then shows the static curve.
TEST (QuorlinDSPCurve, SteadyDetectorLevelsGiveTheStaticBoostCurve)
{
    struct Case
    {
        double sensitivity, levelDb, boostDb;
    };
    // Below the threshold the boost is depth x (1 - 1 / ratio), eased in over the first 6 dB and
    // faded out from -30 to -50 dB. At sensitivity 5 and -22 dB, the depth is 3.3333, so 0.7 x
    // 3.3333 x (3.3333 / 6)² = 0.72. At -40 dB, 0.7 x 21.3333 x 0.5 = 7.47.
    const Case cases[] = {
        { 5.0, -10.0, 0.0 },
        { 5.0, -18.6667, 0.0 },
        { 5.0, -22.0, 0.72 },
        { 5.0, -24.667, 4.2 },
        { 5.0, -30.0, 7.93 },
        { 5.0, -35.0, 8.58 },
        { 5.0, -40.0, 7.47 },
        { 5.0, -45.0, 4.61 },
        { 5.0, -50.0, 0.0 },
        { 5.0, -60.0, 0.0 },
        { 10.0, -30.0, 14.4 },
        { 10.0, -40.0, 11.2 },
        { 1.0, -30.0, 3.0 },
        { 1.0, -40.0, 4.0 },
    };

    constexpr auto sampleRate = 48000.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "sensitivity " << c.sensitivity << ", level " << c.levelDb);
        QuorlinDSP dsp;
        preparedDsp (dsp, sampleRate, c.sensitivity);

        for (int i = 0; i < (int) (3.0 * sampleRate); ++i)
            dsp.processFrame (0.0f, 0.0f, 1.0f);

        const auto amplitude = nyquistSquareAmplitude (dsp, c.levelDb);

        // The slow release needs about 16,800 samples per time constant, so these 192,000 frames
        // span more than eleven, enough to bring the boost within the tolerance.
        for (int i = 0; i < (int) (4.0 * sampleRate); ++i)
        {
            const auto x = (i & 1) == 0 ? amplitude : -amplitude;
            dsp.processFrame (x, x, 1.0f);
        }

        EXPECT_NEAR (20.0 * std::log10 (dsp.envelope), c.levelDb, 0.002);
        EXPECT_NEAR (dsp.boostDb.load(), c.boostDb, 0.006);
        EXPECT_NEAR (dsp.gainDb, c.boostDb, 0.006);
    }
}

// The boost falls at one of three speeds chosen by how far it has to fall, and
// rises with the attack. Silence in a silent detector asks for 0 dB.
TEST (QuorlinDSPCurve, TheBoostFallsFasterTheFurtherItHasToFall)
{
    struct Case
    {
        double boostDb;
        const char* speed;
    };
    // Both limits are exclusive: exactly 15 dB still falls at the middle speed, and exactly 6 dB
    // at the slow one.
    const Case cases[] = {
        { 40.0, "fast" },
        { 15.0001, "fast" },
        { 15.0, "mid" },
        { 10.0, "mid" },
        { 6.0001, "mid" },
        { 6.0, "slow" },
        { 2.0, "slow" },
        { 0.0, "slow" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.boostDb);
        QuorlinDSP dsp;
        dsp.prepare (48000.0);
        // An empty detector makes the target 0 dB, so the distance to fall is the boost itself and
        // one step is a plain multiplication by the chosen coefficient.
        dsp.envelope = 0.0;
        dsp.gainDb = c.boostDb;

        dsp.processFrame (0.0f, 0.0f, 1.0f);

        const auto coeff = juce::String (c.speed) == "fast"  ? dsp.releaseFastCoeff
                           : juce::String (c.speed) == "mid" ? dsp.releaseMidCoeff
                                                             : dsp.releaseSlowCoeff;
        EXPECT_EQ (dsp.gainDb, coeff * c.boostDb);
        EXPECT_EQ (dsp.gainLinear, std::pow (10.0, dsp.gainDb * 0.05));
    }

    // Below the threshold in the gate-free region, a boost under its target rises with the attack.
    QuorlinDSP dsp;
    dsp.prepare (48000.0);
    // The silent frame below lets the detector decay by one slow-release step; dividing by that
    // coefficient beforehand makes it land on -25 dB, beyond the 6 dB knee but above -30 dB, where
    // the fade-out begins.
    dsp.envelope = (double) (float) (std::pow (10.0, -25.0 / 20.0) / dsp.releaseSlowCoeff);
    dsp.gainDb = 0.0;
    dsp.processFrame (0.0f, 0.0f, 1.0f);
    // Starting from 0 dB, one attack step covers (1 - attackCoeff) of the way, so dividing by that
    // share recovers the target: 0.7 x (-18.6667 + 25), about 4.43 dB.
    const auto target = dsp.gainDb / (1.0 - dsp.attackCoeff);
    EXPECT_NEAR (target, 0.7 * (dsp.thresholdDb + 25.0), 1e-3);
}
