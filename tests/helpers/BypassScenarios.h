#pragma once

#include "../../plugin/BypassCrossfade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Bypass and re-activation checked the same way in every build of the
// plug-in: each test program that drives one build defines
// makeBuildUnderTest and instantiates the BypassAcrossBuilds table for it.

/** One instance of the plug-in in one of its builds, driven as its host drives it. */
class BuildUnderTest
{
public:
    virtual ~BuildUnderTest() = default;

    /** The host's bypass switch, in force from the next block. */
    virtual void setBypassed (bool bypassed) = 0;

    /** A parameter's plain value, in force from the next block. */
    virtual void setParameter (const std::string& id, float plainValue) = 0;

    /** One block of stereo audio in place, no longer than the block size. */
    virtual void process (float* left, float* right, int numSamples) = 0;

    /** The latency the plug-in reports to its host now. */
    virtual int latency() = 0;

    /** Deactivated and activated again, as a host does on a new block size
        or when the user switches the plug-in off and on. */
    virtual void reactivate() = 0;

    /** The state as the host would store it in its project. */
    virtual std::string saveState() = 0;
};

/** A new instance, activated at this rate for blocks up to this size. */
std::unique_ptr<BuildUnderTest> makeBuildUnderTest (double sampleRate, int blockSize);

namespace bypass_scenarios
{
    struct Stereo
    {
        std::vector<float> left, right;

        int size() const noexcept { return (int) left.size(); }
    };

    inline Stereo silence (int length)
    {
        return { std::vector<float> ((size_t) length), std::vector<float> ((size_t) length) };
    }

    inline Stereo impulse (int length, int at)
    {
        auto audio = silence (length);
        audio.left[(size_t) at] = audio.right[(size_t) at] = 0.25f;
        return audio;
    }

    inline Stereo sine (int length, double sampleRate, double frequency, float level)
    {
        auto audio = silence (length);

        for (int i = 0; i < length; ++i)
            audio.left[(size_t) i] = audio.right[(size_t) i] =
                level * (float) std::sin (2.0 * 3.14159265358979323846 * frequency * i / sampleRate);

        return audio;
    }

    /** Seeded noise whose level moves every tenth of a second between quiet
        and loud, so the compressor boosts, holds and falls back. */
    inline Stereo movingNoise (int length, double sampleRate, uint32_t seed)
    {
        static constexpr float levels[] = { 0.5f, 0.02f, 0.1f, 0.005f, 0.3f, 0.05f };
        auto audio = silence (length);
        auto state = seed;
        const auto passage = std::max (1, (int) (sampleRate / 10.0));

        for (int i = 0; i < length; ++i)
        {
            const auto level = levels[(size_t) (i / passage) % std::size (levels)];

            for (auto* channel : { &audio.left, &audio.right })
            {
                state = state * 1664525u + 1013904223u;
                (*channel)[(size_t) i] = level * ((float) (state >> 8) / 8388608.0f - 1.0f);
            }
        }

        return audio;
    }

    inline float delayed (const std::vector<float>& samples, int index, int delay)
    {
        return index >= delay ? samples[(size_t) (index - delay)] : 0.0f;
    }

    /** Whether the block starting at this sample is bypassed. */
    using BypassPlan = std::function<bool (int start)>;

    inline Stereo render (BuildUnderTest& build, const Stereo& input, int blockSize, const BypassPlan& bypassed)
    {
        auto output = input;

        for (int start = 0; start < output.size(); start += blockSize)
        {
            build.setBypassed (bypassed (start));
            const auto count = std::min (blockSize, output.size() - start);
            build.process (output.left.data() + start, output.right.data() + start, count);
        }

        return output;
    }

    inline int peakIndex (const std::vector<float>& samples)
    {
        return (int) (std::max_element (samples.begin(), samples.end(),
                                        [] (float a, float b) { return std::abs (a) < std::abs (b); })
                      - samples.begin());
    }

    inline float peakOf (const Stereo& audio)
    {
        auto peak = 0.0f;

        for (const auto* channel : { &audio.left, &audio.right })
            for (const auto sample : *channel)
                peak = std::max (peak, std::abs (sample));

        return peak;
    }

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    // An impulse at frame 24000 comes out after exactly the reported latency,
    // processed or bypassed; bypassed it comes out unchanged, and nothing else
    // comes out at all.
    inline void impulseAlignment()
    {
        struct Case
        {
            const char* name;
            bool bypassed;
            bool reactivateFirst;
        };
        const Case cases[] { { "processing", false, false },
                             { "bypassed", true, false },
                             { "bypassed across a re-activation", true, true } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            auto build = makeBuildUnderTest (sampleRate, blockSize);
            ASSERT_NE (build, nullptr);

            const auto input = impulse (48000, 24000);
            const BypassPlan plan = [&] (int) { return c.bypassed; };

            if (c.reactivateFirst)
            {
                render (*build, silence (blockSize), blockSize, plan);
                build->reactivate();
            }

            const auto output = render (*build, input, blockSize, plan);
            const auto latency = build->latency();
            EXPECT_EQ (latency, 480);

            for (const auto* channel : { &output.left, &output.right })
            {
                const auto at = peakIndex (*channel);
                EXPECT_EQ (at, 24000 + latency);
                ::testing::Test::RecordProperty (std::string (c.name) + " peak at",
                                                 std::to_string (at) + ", latency " + std::to_string (latency));

                auto elsewhere = 0;

                for (int i = 0; i < output.size(); ++i)
                    elsewhere += i != at && (*channel)[(size_t) i] != 0.0f ? 1 : 0;

                EXPECT_EQ (elsewhere, 0);

                if (c.bypassed)
                {
                    EXPECT_EQ ((*channel)[(size_t) at], 0.25f);
                }
            }
        }
    }

    // Bypass switched on and off while a steady sine plays. Through the fade
    // each sample mixes the processed and the dry signal with a dry weight
    // that moves by 1 / fadeLength per sample, so no step exceeds the larger
    // of the two signals' own steps plus their largest difference over the
    // fade's length; a hard switch would step by that whole difference. Off
    // the fade the output is either signal exactly.
    inline void toggleOnASteadySine()
    {
        const auto input = sine (96000, sampleRate, 220.0, 0.05f);
        const auto fadeLength = (int) std::round (BypassCrossfade::fadeSeconds * sampleRate);
        const auto on = 94 * blockSize, off = 141 * blockSize;
        const BypassPlan plan = [&] (int start) { return start >= on && start < off; };

        auto reference = makeBuildUnderTest (sampleRate, blockSize);
        auto build = makeBuildUnderTest (sampleRate, blockSize);
        ASSERT_NE (reference, nullptr);
        ASSERT_NE (build, nullptr);

        const auto processed = render (*reference, input, blockSize, [] (int) { return false; });
        const auto output = render (*build, input, blockSize, plan);
        const auto latency = build->latency();
        ASSERT_EQ (latency, 480);

        auto ownStep = 0.0f, difference = 0.0f, largestStep = 0.0f, largestFadeStep = 0.0f;
        auto inexact = 0;

        for (int i = on - 4800; i < input.size(); ++i)
        {
            const auto p = processed.left[(size_t) i], d = delayed (input.left, i, latency);
            ownStep = std::max ({ ownStep, std::abs (p - processed.left[(size_t) i - 1]),
                                  std::abs (d - delayed (input.left, i - 1, latency)) });
            difference = std::max (difference, std::abs (p - d));
            const auto step = std::abs (output.left[(size_t) i] - output.left[(size_t) i - 1]);
            largestStep = std::max (largestStep, step);

            if ((i >= on && i <= on + fadeLength) || (i >= off && i <= off + fadeLength))
                largestFadeStep = std::max (largestFadeStep, step);

            const auto settledBypassed = i >= on + fadeLength && i < off;
            const auto settledProcessing = i < on || i >= off + fadeLength;

            if (settledBypassed || settledProcessing)
            {
                const auto expected = settledBypassed ? d : p;
                inexact += output.left[(size_t) i] != expected || output.right[(size_t) i] != expected ? 1 : 0;
            }
        }

        const auto bound = ownStep + difference / (float) fadeLength;
        EXPECT_EQ (inexact, 0);
        EXPECT_LE (largestStep, bound * 1.0001f);
        EXPECT_GT (difference, 2.0f * bound);
        ::testing::Test::RecordProperty ("largest step", std::to_string (largestStep));
        ::testing::Test::RecordProperty ("largest step in the fades", std::to_string (largestFadeStep));
        ::testing::Test::RecordProperty ("steady step", std::to_string (ownStep));
        ::testing::Test::RecordProperty ("bound", std::to_string (bound));
        ::testing::Test::RecordProperty ("hard switch step", std::to_string (difference));
    }

    // Re-activated in the middle of a loud passage and fed silence: the
    // lookahead held nothing over, processed or bypassed.
    inline void silenceAfterReactivation()
    {
        for (const auto bypassed : { false, true })
        {
            SCOPED_TRACE (bypassed ? "bypassed" : "processing");
            auto build = makeBuildUnderTest (sampleRate, blockSize);
            ASSERT_NE (build, nullptr);
            const BypassPlan plan = [&] (int) { return bypassed; };

            const auto loud = render (*build, movingNoise (24000, sampleRate, 7), blockSize, plan);
            ASSERT_GT (peakOf (loud), 0.1f);

            build->reactivate();
            const auto after = render (*build, silence (24000), blockSize, plan);
            EXPECT_EQ (peakOf (after), 0.0f);
        }
    }

    // Parameters and state are the same after a re-activation, and the
    // instance sounds exactly like a fresh one set up the same way and
    // activated again once the settings had reached it.
    inline void settingsSurviveReactivation()
    {
        const std::pair<const char*, float> settings[] {
            { "lookahead", 6.5f }, { "sensitivity", 3.0f }, { "inputGain", -4.5f }, { "outputVolume", 2.3f }
        };
        const auto setUp = [&] {
            auto build = makeBuildUnderTest (sampleRate, blockSize);

            if (build != nullptr)
                for (const auto& [id, value] : settings)
                    build->setParameter (id, value);

            return build;
        };

        for (const auto bypassed : { false, true })
        {
            SCOPED_TRACE (bypassed ? "bypassed" : "processing");
            const BypassPlan plan = [&] (int) { return bypassed; };

            auto build = setUp();
            auto reference = setUp();
            ASSERT_NE (build, nullptr);
            ASSERT_NE (reference, nullptr);

            render (*build, movingNoise (24000, sampleRate, 3), blockSize, plan);
            render (*reference, silence (blockSize), blockSize, plan);
            const auto stateBefore = build->saveState();
            EXPECT_EQ (build->latency(), 312);

            build->reactivate();
            reference->reactivate();
            EXPECT_EQ (build->saveState(), stateBefore);

            const auto input = movingNoise (48000, sampleRate, 5);
            const auto output = render (*build, input, blockSize, plan);
            const auto expected = render (*reference, input, blockSize, plan);
            EXPECT_EQ (build->latency(), 312);
            EXPECT_TRUE (output.left == expected.left && output.right == expected.right);
        }
    }

    struct Scenario
    {
        const char* name;
        void (*check)();
    };

    inline const Scenario table[] { { "ImpulseAlignment", impulseAlignment },
                                    { "ToggleOnASteadySine", toggleOnASteadySine },
                                    { "SilenceAfterReactivation", silenceAfterReactivation },
                                    { "SettingsSurviveReactivation", settingsSurviveReactivation } };
}

class BypassAcrossBuilds : public ::testing::TestWithParam<bypass_scenarios::Scenario>
{
public:
    static std::string nameOf (const ::testing::TestParamInfo<bypass_scenarios::Scenario>& info)
    {
        return info.param.name;
    }
};

TEST_P (BypassAcrossBuilds, Holds)
{
    GetParam().check();
}
