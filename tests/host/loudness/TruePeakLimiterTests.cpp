#include "loudness/Loudness.h"
#include "loudness/TruePeakLimiter.h"
#include "signals/SpeechLikeSignal.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    using QuorlinHost::TruePeakLimiter;

    constexpr double rate = 48000.0;

    /** The audio through a limiter in blocks of the given size, the delay taken out. */
    juce::AudioBuffer<float> limited (TruePeakLimiter& limiter, const juce::AudioBuffer<float>& audio, int blockSize)
    {
        const auto channels = audio.getNumChannels(), length = audio.getNumSamples();
        juce::AudioBuffer<float> out (channels, length);
        juce::AudioBuffer<float> block (channels, blockSize);
        auto written = -limiter.getLatency();

        const auto keep = [&] (const juce::AudioBuffer<float>& from, int count) {
            for (int i = 0; i < count; ++i, ++written)
                if (written >= 0 && written < length)
                    for (int ch = 0; ch < channels; ++ch)
                        out.setSample (ch, written, from.getSample (ch, i));
        };

        for (int start = 0; start < length; start += blockSize)
        {
            const auto count = juce::jmin (blockSize, length - start);

            for (int ch = 0; ch < channels; ++ch)
                block.copyFrom (ch, 0, audio, ch, start, count);

            limiter.process (block, 0, count);
            keep (block, count);
        }

        juce::AudioBuffer<float> tail;
        limiter.flush (tail);
        keep (tail, tail.getNumSamples());
        return out;
    }

    /** A tone at a quarter of the rate whose samples miss its crests: its true peak is 3 dB above its samples'. */
    juce::AudioBuffer<float> quarterRateTone (double peakDb, double seconds)
    {
        juce::AudioBuffer<float> audio (2, (int) (seconds * rate));
        const auto amplitude = std::pow (10.0, peakDb / 20.0);

        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                audio.setSample (ch, i, (float) (amplitude * std::sin (juce::MathConstants<double>::halfPi * i + juce::MathConstants<double>::pi / 4.0)));

        return audio;
    }

    juce::AudioBuffer<float> louder (juce::AudioBuffer<float> audio, float gainDb)
    {
        audio.applyGain (juce::Decibels::decibelsToGain (gainDb));
        return audio;
    }

    // Whatever the input, the output's true peak (as the loudness meter finds
    // it) stays under the ceiling, and the loudness drops little more than
    // the peaks asked for.
    TEST (TruePeakLimiter, KeepsTheTruePeakUnderTheCeiling)
    {
        struct Case
        {
            const char* what;
            juce::AudioBuffer<float> audio;
            double ceilingDbtp;
            double mostLoudnessLossLu;
        };

        const Case cases[] {
            { "speech-like, peaks 8 dB over", louder (QuorlinHost::makeSpeechLike (rate, 2, { -6.0f, -3.0f, -9.0f }), 7.0f), -1.0, 3.0 },
            { "speech-like, mono, peaks 3 dB over", louder (QuorlinHost::makeSpeechLike (rate, 1, { -6.0f, -2.0f }), 4.0f), -2.0, 2.0 },
            { "tone with crests between its samples", quarterRateTone (0.0, 1.0), -1.0, 1.3 },
            { "tone far over the ceiling", quarterRateTone (6.0, 1.0), -1.0, 7.3 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            TruePeakLimiter limiter (c.audio.getNumChannels(), rate, c.ceilingDbtp);
            const auto out = limited (limiter, c.audio, 512);
            const auto before = QuorlinHost::measureLoudness (c.audio, rate);
            const auto after = QuorlinHost::measureLoudness (out, rate);

            EXPECT_LE (after.truePeakDbtp, c.ceilingDbtp);
            EXPECT_GT (before.truePeakDbtp, c.ceilingDbtp);
            EXPECT_GE (after.integratedLufs, before.integratedLufs - c.mostLoudnessLossLu);
            EXPECT_GT (limiter.largestReductionDb(), 0.0);
            EXPECT_LE (limiter.typicalReductionDb(), limiter.largestReductionDb());
        }
    }

    // Audio under the ceiling comes out exactly as it went in, delayed only;
    // the result does not depend on the blocks it is cut into.
    TEST (TruePeakLimiter, LeavesAudioUnderTheCeilingAndIgnoresTheBlocks)
    {
        const auto quiet = QuorlinHost::makeSpeechLike (rate, 2, { -12.0f, -8.0f });
        TruePeakLimiter untouched (2, rate, -1.0);
        const auto same = limited (untouched, quiet, 300);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < quiet.getNumSamples(); ++i)
                ASSERT_EQ (same.getSample (ch, i), quiet.getSample (ch, i)) << "at " << i;

        EXPECT_EQ (untouched.largestReductionDb(), 0.0);
        EXPECT_EQ (untouched.typicalReductionDb(), 0.0);

        const auto loud = louder (quiet, 14.0f);
        TruePeakLimiter inBigBlocks (2, rate, -1.0), inSmallBlocks (2, rate, -1.0);
        const auto big = limited (inBigBlocks, loud, 4096), small = limited (inSmallBlocks, loud, 37);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < loud.getNumSamples(); ++i)
                ASSERT_EQ (big.getSample (ch, i), small.getSample (ch, i)) << "at " << i;

        EXPECT_EQ (inBigBlocks.reductionRecord(), inSmallBlocks.reductionRecord());
    }

    // The gain never moves in a step: from one sample to the next it changes
    // by a small fraction of a decibel, even on a lone spike.
    TEST (TruePeakLimiter, MovesTheGainSmoothlyAroundALoneSpike)
    {
        juce::AudioBuffer<float> audio (1, (int) rate);
        audio.clear();

        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (0, i, 0.1f * std::sin (0.05f * (float) i));

        audio.setSample (0, 24000, 1.0f);
        TruePeakLimiter limiter (1, rate, -1.0);
        const auto out = limited (limiter, audio, 512);
        auto largestStepDb = 0.0;

        for (int i = 1000; i < audio.getNumSamples() - 1000; ++i)
        {
            const auto x0 = audio.getSample (0, i - 1), x1 = audio.getSample (0, i);

            if (i == 24000 || i == 24001 || std::abs (x0) < 0.02f || std::abs (x1) < 0.02f)
                continue;

            const auto g0 = out.getSample (0, i - 1) / x0, g1 = out.getSample (0, i) / x1;
            largestStepDb = juce::jmax (largestStepDb, std::abs (20.0 * std::log10 ((double) g1 / (double) g0)));
        }

        EXPECT_LT (largestStepDb, 0.1);
        EXPECT_LE (QuorlinHost::measureLoudness (out, rate).truePeakDbtp, -1.0);
        EXPECT_GT (limiter.largestReductionDb(), 0.5);
    }
}
