#include <gtest/gtest.h>

#include "EngineSignals.h"
#include "ReferenceCompressor.h"
#include "helpers/BitsOf.h"
#include "plugin/QuorlinDSP.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
    bool stateIsFinite (const QuorlinDSP& dsp)
    {
        return std::isfinite (dsp.envelope) && std::isfinite (dsp.gainDb) && std::isfinite (dsp.gainLinear)
               && dsp.highPassL.isFinite() && dsp.highPassR.isFinite()
               && std::isfinite (dsp.inputPeak) && std::isfinite (dsp.outputPeak)
               && std::isfinite (dsp.inputLevelDb.load()) && std::isfinite (dsp.outputLevelDb.load())
               && std::isfinite (dsp.boostDb.load());
    }

    constexpr auto infinity = std::numeric_limits<float>::infinity();
    constexpr auto quietNaN = std::numeric_limits<float>::quiet_NaN();
}

// A broken upstream plug-in may deliver NaN or infinity. Such a sample is
// heard as silence: the result is bit for bit what a 0 there would give, the
// state stays finite throughout, and the output is normal again at once.
TEST (QuorlinDSPFaults, NonFiniteInputIsTreatedAsSilence)
{
    constexpr auto sampleRate = 48000.0;
    const auto signal = engine_test::movingNoise (4 * (int) sampleRate, sampleRate, 5);
    const float bad[] = { quietNaN, infinity, -infinity, -quietNaN };

    QuorlinDSP dsp;
    dsp.prepare (sampleRate);
    engine_test::ReferenceCompressor silenced;
    silenced.prepare (sampleRate);

    for (size_t i = 0; i < signal.size(); ++i)
    {
        auto left = signal[i];
        auto right = 0.5f * signal[i];
        auto modelLeft = left;
        auto modelRight = right;

        // Bursts of bad samples on one channel, on the other, and on both.
        const auto phase = i % 20000;
        if (phase >= 1000 && phase < 1200)
            left = bad[i % 4], modelLeft = 0.0f;
        if (phase >= 5000 && phase < 5003)
            right = bad[(i + 1) % 4], modelRight = 0.0f;
        if (phase == 9000)
            left = right = quietNaN, modelLeft = modelRight = 0.0f;

        float expectedL, expectedR;
        silenced.process (modelLeft, modelRight, 0.5f, expectedL, expectedR);
        const auto out = dsp.processFrame (left, right, 0.5f);

        ASSERT_TRUE (stateIsFinite (dsp)) << "sample " << i;
        ASSERT_TRUE (std::isfinite (out.left) && std::isfinite (out.right)) << "sample " << i;
        ASSERT_EQ (bitsOf (out.left), bitsOf (expectedL)) << "sample " << i;
        ASSERT_EQ (bitsOf (out.right), bitsOf (expectedR)) << "sample " << i;
    }
}

TEST (QuorlinDSPFaults, NonFiniteInputGainFactorIsTreatedAsSilence)
{
    QuorlinDSP dsp;
    dsp.prepare (48000.0);

    for (int i = 0; i < 2000; ++i)
    {
        const auto out = dsp.processFrame (0.5f, 0.5f, infinity);
        ASSERT_EQ (out.left, 0.0f);
        ASSERT_TRUE (stateIsFinite (dsp));
    }

    // Gained input 0 x infinity is NaN too.
    dsp.processFrame (0.0f, 0.0f, infinity);
    EXPECT_TRUE (stateIsFinite (dsp));
}

// A finite input so large that input x total gain overflows float would give
// inf / inf. Such an output is exactly full scale with the product's sign;
// every other output is exactly what the soft-clip formula gives.
TEST (QuorlinDSPFaults, OverflowingProductIsPinnedToFullScale)
{
    constexpr auto sampleRate = 48000.0;
    constexpr auto biggest = std::numeric_limits<float>::max();

    // Runs of huge samples, one sign per channel and full scale only between
    // zeros, so that the side-chain filter itself stays within float range.
    struct Run
    {
        float value;
        int length;
    };
    const Run runs[] = { { 1.0e38f, 3 }, { 0.0f, 3 }, { biggest, 1 }, { 0.0f, 3 }, { 9.5e37f, 4 }, { 0.3f, 2 }, { 5.0e37f, 3 }, { 0.0f, 2 }, { 1.2e38f, 2 }, { 0.0f, 1 } };

    std::vector<float> pattern;
    for (const auto& run : runs)
        pattern.insert (pattern.end(), (size_t) run.length, run.value);

    QuorlinDSP dsp;
    dsp.prepare (sampleRate);
    engine_test::ReferenceCompressor model;
    model.prepare (sampleRate);

    // The initial total gain is make-up x boost: 3.22 dB + 8.4 dB, about 3.8.
    const auto initialGain = (float) (dsp.makeupGain * dsp.gainLinear);
    EXPECT_GT (9.0e37f * initialGain, biggest);

    std::vector<float> lefts, rights;
    for (size_t i = 0; i < 20000; ++i)
    {
        lefts.push_back (pattern[i % pattern.size()]);
        rights.push_back (-pattern[(i + 7) % pattern.size()]);
    }

    const auto delay = (size_t) dsp.lookaheadSamples;
    auto pinned = 0;

    for (size_t i = 0; i < lefts.size(); ++i)
    {
        float expectedL, expectedR;
        model.process (lefts[i], rights[i], 1.0f, expectedL, expectedR);
        const auto out = dsp.processFrame (lefts[i], rights[i], 1.0f);

        struct Channel
        {
            float actual, expected;
            const std::vector<float>& input;
        };
        for (const auto& channel : { Channel { out.left, expectedL, lefts }, Channel { out.right, expectedR, rights } })
        {
            if (std::isnan (channel.expected))
            {
                ASSERT_GE (i, delay);
                const auto sign = channel.input[i - delay] > 0.0f ? 1.0f : -1.0f;
                ASSERT_EQ (channel.actual, sign) << "sample " << i;
                ++pinned;
            }
            else
            {
                ASSERT_EQ (bitsOf (channel.actual), bitsOf (channel.expected)) << "sample " << i;
            }
        }
    }

    EXPECT_GT (pinned, 1000);
}

// Finite samples at the float limit overflow the side-chain high-pass. The
// side chain then starts over as after prepare(): the state stays finite, and
// once ordinary audio follows, the boost moves again and settles where a
// freshly prepared compressor's boost settles on the same audio. (Each burst
// ends on an overflow; one that ends on a huge sample the filter still holds
// leaves a huge but finite detector level, which falls as any level does.)
TEST (QuorlinDSPFaults, ASideChainThatOverflowsStartsOver)
{
    constexpr auto sampleRate = 48000.0;
    constexpr auto biggest = std::numeric_limits<float>::max();

    struct Burst
    {
        const char* name;
        std::vector<float> left, right;
    };
    const Burst bursts[] {
        { "both channels", { biggest, -biggest }, { biggest, -biggest } },
        { "left only", { biggest, -biggest, biggest, -biggest }, { 0.0f, 0.0f, 0.0f, 0.0f } },
        { "right only", { 0.0f, 0.0f, 0.0f, 0.0f }, { -biggest, biggest, -biggest, biggest } },
        { "opposite signs", { biggest, -biggest }, { -biggest, biggest } },
    };

    const auto before = engine_test::movingNoise ((int) sampleRate, sampleRate, 31);
    const auto after = engine_test::movingNoise (6 * (int) sampleRate, sampleRate, 32);

    for (const auto& burst : bursts)
    {
        SCOPED_TRACE (burst.name);
        QuorlinDSP hit, fresh;
        hit.prepare (sampleRate);
        fresh.prepare (sampleRate);

        for (const auto x : before)
            hit.processFrame (x, 0.5f * x, 1.0f);

        for (size_t i = 0; i < burst.left.size(); ++i)
        {
            const auto out = hit.processFrame (burst.left[i], burst.right[i], 1.0f);
            ASSERT_TRUE (stateIsFinite (hit)) << "burst sample " << i;
            ASSERT_TRUE (std::isfinite (out.left) && std::isfinite (out.right));
        }

        auto highestBoost = 0.0f;

        for (const auto x : after)
        {
            const auto out = hit.processFrame (x, 0.5f * x, 1.0f);
            fresh.processFrame (x, 0.5f * x, 1.0f);
            ASSERT_TRUE (stateIsFinite (hit));
            ASSERT_TRUE (std::isfinite (out.left) && std::isfinite (out.right));
            highestBoost = std::max (highestBoost, hit.boostDb.load());
        }

        EXPECT_GT (highestBoost, 3.0f);
        EXPECT_EQ (hit.envelope, fresh.envelope);
        EXPECT_NEAR (hit.gainDb, fresh.gainDb, 1.0e-6);
        EXPECT_NEAR (hit.boostDb.load(), fresh.boostDb.load(), 1.0e-5f);
    }
}

// The side chain starts over only when it stops being finite: huge samples
// that stay within float range are run exactly as the formulas give them.
TEST (QuorlinDSPFaults, HugeSamplesThatStayInRangeAreRunAsUsual)
{
    constexpr auto sampleRate = 48000.0;
    const float huge[] = { 1.0e38f, 0.0f, -1.0e38f, 0.0f, 3.0e38f, 0.0f, 0.0f, -3.0e38f };

    QuorlinDSP dsp;
    dsp.prepare (sampleRate);
    engine_test::ReferenceCompressor model;
    model.prepare (sampleRate);

    const auto speech = engine_test::movingNoise ((int) sampleRate, sampleRate, 33);

    for (size_t i = 0; i < speech.size(); ++i)
    {
        const auto x = i >= 1000 && i < 1000 + std::size (huge) ? huge[i - 1000] : speech[i];
        float expectedL, expectedR;
        model.process (x, 0.25f * x, 1.0f, expectedL, expectedR);
        const auto out = dsp.processFrame (x, 0.25f * x, 1.0f);

        // The delayed huge samples times the gain overflow the soft clipper's
        // input; that pinning has its own test.
        if (std::isnan (expectedL) || std::isnan (expectedR))
            continue;

        ASSERT_EQ (bitsOf (out.left), bitsOf (expectedL)) << "sample " << i;
        ASSERT_EQ (bitsOf (out.right), bitsOf (expectedR)) << "sample " << i;
    }

    EXPECT_GT (dsp.envelope, 1.0e30);
}
