#include "signals/SpeechLikeSignal.h"
#include "levelling/FrameLoudness.h"
#include "levelling/VoiceLeveller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace
{
    using QuorlinHost::VoiceLeveller;

    constexpr double rate = 48000.0;

    /** Steady noise of the given peak on every channel, from a fixed seed. */
    void addNoise (juce::AudioBuffer<float>& audio, float peakDb, int seed)
    {
        juce::Random random (seed);
        const auto amplitude = juce::Decibels::decibelsToGain (peakDb);

        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.addSample (ch, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));
    }

    /** The stage measured over the whole recording, in blocks of the given size, and its curve drawn. */
    void planFor (VoiceLeveller& leveller, const juce::AudioBuffer<float>& audio, int blockSize, double preGainDb = 0.0)
    {
        for (int start = 0; start < audio.getNumSamples(); start += blockSize)
        {
            const auto count = juce::jmin (blockSize, audio.getNumSamples() - start);
            juce::AudioBuffer<float> block (audio.getNumChannels(), count);

            for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                block.copyFrom (ch, 0, audio, ch, start, count);

            leveller.measure (block, count);
        }

        leveller.plan (preGainDb);
    }

    juce::AudioBuffer<float> applied (const VoiceLeveller& leveller, const juce::AudioBuffer<float>& audio, int blockSize)
    {
        juce::AudioBuffer<float> result (audio);

        for (int start = 0; start < audio.getNumSamples(); start += blockSize)
        {
            const auto count = juce::jmin (blockSize, audio.getNumSamples() - start);
            juce::AudioBuffer<float> block (result.getArrayOfWritePointers(), result.getNumChannels(), start, count);
            leveller.apply (block, start, count);
        }

        return result;
    }

    float peakDb (const juce::AudioBuffer<float>& audio)
    {
        return juce::Decibels::gainToDecibels (audio.getMagnitude (0, audio.getNumSamples()), -200.0f);
    }

    juce::AudioBuffer<float> joined (const std::vector<juce::AudioBuffer<float>>& parts)
    {
        auto length = 0;

        for (const auto& part : parts)
            length += part.getNumSamples();

        juce::AudioBuffer<float> whole (parts.front().getNumChannels(), length);
        auto at = 0;

        for (const auto& part : parts)
        {
            for (int ch = 0; ch < whole.getNumChannels(); ++ch)
                whole.copyFrom (ch, at, part, ch, 0, part.getNumSamples());

            at += part.getNumSamples();
        }

        return whole;
    }

    juce::AudioBuffer<float> silence (int numChannels, double seconds)
    {
        juce::AudioBuffer<float> quiet (numChannels, (int) (seconds * rate));
        quiet.clear();
        return quiet;
    }

    /** Three seconds of a tone pulsing on and off, at a rate of 1 kHz. */
    juce::AudioBuffer<float> sine1k (float peakDb)
    {
        juce::AudioBuffer<float> tone (1, 3000);

        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, (i / 500) % 2 == 0 ? juce::Decibels::decibelsToGain (peakDb) * (float) std::sin (0.9 * i) : 0.0f);

        return tone;
    }

    // Whatever it is given, the stage's gain moves no faster than its fades,
    // lifts by no more than its limit, never lifts a sample peak above its
    // ceiling, does not lift steady noise, and comes out the same whatever
    // blocks the file is read and played in.
    TEST (VoiceLeveller, KeepsItsBoundsOnAnyMaterial)
    {
        struct Case
        {
            const char* what;
            juce::AudioBuffer<float> audio;
            double preGainDb;
            bool expectsLift;
            bool finite = true; // every sample a number
            double sampleRate = rate;
        };

        const auto loudThenQuiet = joined ({ QuorlinHost::makeSpeechLike (rate, 2, { -6.0f, -6.0f }, 3.0, 1), silence (2, 2.0),
                                             QuorlinHost::makeSpeechLike (rate, 2, { -32.0f, -32.0f, -32.0f }, 3.0, 2) });
        auto inRoom = loudThenQuiet;
        addNoise (inRoom, -62.0f, 3);

        // A quiet talker with loud pops: the lift stops where a pop would pass the ceiling.
        auto pops = joined ({ QuorlinHost::makeSpeechLike (rate, 1, { -3.0f }, 3.0, 4), silence (1, 1.5),
                              QuorlinHost::makeSpeechLike (rate, 1, { -40.0f, -40.0f, -40.0f }, 3.0, 5) });
        for (const auto at : { 6.0, 8.2, 10.5 })
            pops.setSample (0, (int) (at * rate), 0.3f);

        auto noiseOnly = silence (2, 8.0);
        addNoise (noiseOnly, -55.0f, 6);

        auto broken = loudThenQuiet;
        broken.setSample (0, 1000, std::numeric_limits<float>::quiet_NaN());
        broken.setSample (1, 90000, std::numeric_limits<float>::infinity());

        Case cases[] {
            { "loud, then quiet talker", loudThenQuiet, 0.0, true },
            { "the same in a noisy room", inRoom, 0.0, true },
            { "after a pre-gain", inRoom, 6.0, true },
            { "a talker far below, beyond the largest lift", joined ({ QuorlinHost::makeSpeechLike (rate, 1, { -3.0f, -3.0f }, 3.0, 7), silence (1, 1.0), QuorlinHost::makeSpeechLike (rate, 1, { -48.0f, -48.0f, -48.0f }, 3.0, 8) }), 0.0, true },
            { "quiet talker with pops", pops, 0.0, true },
            { "room noise alone", noiseOnly, 0.0, false },
            { "digital silence", silence (2, 3.0), 0.0, false },
            { "a NaN and an infinity in the file", broken, 0.0, true, false },
            { "shorter than a frame", silence (1, 0.01), 0.0, false },
            { "at 8 kHz", QuorlinHost::makeSpeechLike (8000.0, 1, { -6.0f, -6.0f, -34.0f, -34.0f }, 3.0, 10), 0.0, true, true, 8000.0 },
            { "at 192 kHz", QuorlinHost::makeSpeechLike (192000.0, 2, { -6.0f, -6.0f, -34.0f, -34.0f }, 3.0, 11), 0.0, true, true, 192000.0 },
            { "at 1 kHz, too low for the weighting", joined ({ sine1k (-6.0f), sine1k (-36.0f) }), 0.0, true, true, 1000.0 },
        };

        for (auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            VoiceLeveller leveller (c.audio.getNumChannels(), c.sampleRate);
            planFor (leveller, c.audio, 4096, c.preGainDb);

            const auto range = leveller.gainRangeDb();
            EXPECT_TRUE (std::isfinite (range.getStart()) && std::isfinite (range.getEnd()));
            EXPECT_LE (range.getEnd(), VoiceLeveller::maxBoostDb + 1.0e-6);
            EXPECT_GE (range.getStart(), -VoiceLeveller::maxCutDb - 1.0e-6);
            EXPECT_EQ (range.getEnd() > 3.0, c.expectsLift) << range.getEnd() << " dB at most";

            if (c.what == std::string ("a talker far below, beyond the largest lift"))
            {
                EXPECT_NEAR (range.getEnd(), VoiceLeveller::maxBoostDb, 0.5);
            }

            // The slope of the gain applied to a steady signal, over each
            // millisecond (sample by sample, the float factor's rounding would be all one saw).
            juce::AudioBuffer<float> ones (1, c.audio.getNumSamples());
            std::fill (ones.getWritePointer (0), ones.getWritePointer (0) + ones.getNumSamples(), 1.0f);
            const auto gains = applied (leveller, ones, 4096);
            const auto span = juce::jmax (1, (int) (c.sampleRate / 1000.0));
            auto steepest = 0.0;

            for (int i = span; i < gains.getNumSamples(); ++i)
                steepest = juce::jmax (steepest, std::abs (20.0 * std::log10 ((double) gains.getSample (0, i) / gains.getSample (0, i - span))));

            EXPECT_LE (steepest * c.sampleRate / span, VoiceLeveller::steepestDbPerSecond() * 1.001);

            // Played in other blocks, the result is the same to the bit.
            auto preGained = c.audio;
            preGained.applyGain (juce::Decibels::decibelsToGain ((float) c.preGainDb));
            const auto inBigBlocks = applied (leveller, preGained, 4096);
            VoiceLeveller again (c.audio.getNumChannels(), c.sampleRate);
            planFor (again, c.audio, 37, c.preGainDb);
            const auto inOddBlocks = applied (again, preGained, 1000);

            for (int ch = 0; ch < preGained.getNumChannels(); ++ch)
                EXPECT_EQ (0, std::memcmp (inBigBlocks.getReadPointer (ch), inOddBlocks.getReadPointer (ch),
                                           sizeof (float) * (size_t) preGained.getNumSamples()));

            // No sample is lifted above the ceiling; one already above it stays where it was.
            if (c.finite)
            {
                EXPECT_LE (peakDb (inBigBlocks), juce::jmax ((float) VoiceLeveller::peakCeilingDbfs, peakDb (preGained)) + 0.01f);
            }

            // The pops of the quiet talker, lifted fully, would pass the ceiling.
            if (c.what == std::string ("quiet talker with pops"))
            {
                const auto from = (int) (4.5 * rate);
                const juce::AudioBuffer<float> quietPart (const_cast<float* const*> (inBigBlocks.getArrayOfReadPointers()), 1, from,
                                                          inBigBlocks.getNumSamples() - from);
                EXPECT_LE (peakDb (quietPart), VoiceLeveller::peakCeilingDbfs + 0.01);
                EXPECT_GT (range.getEnd(), 15.0);
            }
        }
    }

    /** What a plug-in that changes the stage's output by gainDb (of the time)
        would give, as its K-weighted frames. */
    std::vector<float> pluginFramesFor (const VoiceLeveller& leveller, const juce::AudioBuffer<float>& audio,
                                        const std::function<double (double)>& gainDb)
    {
        QuorlinHost::FrameLoudness frames (audio.getNumChannels(), rate, leveller.getFrameLength(), 0);
        frames.add (applied (leveller, audio, 4096), 0, audio.getNumSamples());
        auto energies = frames.finish();

        for (size_t i = 0; i < energies.size(); ++i)
            energies[i] *= (float) std::pow (10.0, gainDb (((double) i + 0.5) * VoiceLeveller::frameSeconds) / 10.0);

        return energies;
    }

    // Told what the plug-in made of its curve, the stage takes a swell of the
    // plug-in's boost out of the start of a lifted phrase and leaves the rest
    // of the phrase as it was; whatever it is told, its gain keeps its bounds.
    TEST (VoiceLeveller, TakesThePluginsSwellOutOfALiftedPhraseAndKeepsItsBounds)
    {
        auto talk = joined ({ QuorlinHost::makeSpeechLike (rate, 2, { -6.0f, -6.0f }, 3.0, 1), silence (2, 2.0),
                              QuorlinHost::makeSpeechLike (rate, 2, { -32.0f, -32.0f, -32.0f }, 3.0, 2) });
        addNoise (talk, -62.0f, 3);

        VoiceLeveller plain (2, rate);
        planFor (plain, talk, 4096);

        // Where the quiet talker's lift has opened, after the loud talker and the silence.
        auto quietStarts = 7.0;

        while (quietStarts < 12.0 && plain.gainDbAt (quietStarts) < 10.0)
            quietStarts += 0.01;

        ASSERT_GT (plain.gainDbAt (quietStarts + 1.5), 10.0);

        const auto swell = [&] (double t) { return t >= quietStarts && t < quietStarts + 0.3 ? 6.0 : 0.0; };
        const auto nan = std::numeric_limits<float>::quiet_NaN(), infinity = std::numeric_limits<float>::infinity();
        const auto frames = pluginFramesFor (plain, talk, [] (double) { return 0.0; });
        const auto filled = [&] (float value) { return std::vector<float> (frames.size(), value); };
        auto halfLength = frames;
        halfLength.resize (frames.size() / 2);

        struct Case
        {
            const char* what;
            std::vector<float> pluginFrames;
        };

        const Case cases[] {
            { "a swell at the quiet phrase's start", pluginFramesFor (plain, talk, swell) },
            { "the plug-in's output as it came in", frames },
            { "no frames", {} },
            { "half the frames", halfLength },
            { "silence", filled (0.0f) },
            { "not a number", filled (nan) },
            { "infinities", filled (infinity) },
            { "below zero", filled (-1.0f) },
            { "far too loud", filled (1.0e30f) },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            VoiceLeveller leveller (2, rate);
            planFor (leveller, talk, 4096);
            leveller.followPlugin (c.pluginFrames);

            const auto range = leveller.gainRangeDb();
            EXPECT_TRUE (std::isfinite (range.getStart()) && std::isfinite (range.getEnd()));
            EXPECT_LE (range.getEnd(), VoiceLeveller::maxBoostDb + 1.0e-6);
            EXPECT_GE (range.getStart(), -VoiceLeveller::maxCutDb - 1.0e-6);
            EXPECT_LE (peakDb (applied (leveller, talk, 4096)), VoiceLeveller::peakCeilingDbfs + 0.01);

            juce::AudioBuffer<float> ones (1, talk.getNumSamples());
            std::fill (ones.getWritePointer (0), ones.getWritePointer (0) + ones.getNumSamples(), 1.0f);
            const auto gains = applied (leveller, ones, 4096);
            auto steepest = 0.0;

            for (int i = 48; i < gains.getNumSamples(); ++i)
                steepest = juce::jmax (steepest, std::abs (20.0 * std::log10 ((double) gains.getSample (0, i) / gains.getSample (0, i - 48))));

            EXPECT_LE (steepest * 1000.0, VoiceLeveller::steepestDbPerSecond() * 1.001);

            // The loud talker is not lifted, so nothing the plug-in does there moves the curve.
            EXPECT_NEAR (leveller.gainDbAt (1.5), plain.gainDbAt (1.5), 1.0e-6);

            if (c.what == std::string ("a swell at the quiet phrase's start"))
            {
                EXPECT_LT (leveller.gainDbAt (quietStarts + 0.15), plain.gainDbAt (quietStarts + 0.15) - 4.0);
                EXPECT_NEAR (leveller.gainDbAt (quietStarts + 1.5), plain.gainDbAt (quietStarts + 1.5), 1.0);
            }
            else if (c.what == std::string ("the plug-in's output as it came in"))
            {
                for (const auto t : { quietStarts + 0.15, quietStarts + 1.5, quietStarts + 2.5 })
                    EXPECT_NEAR (leveller.gainDbAt (t), plain.gainDbAt (t), 0.1) << t << " s";
            }
        }
    }

    // Before it is planned the stage does nothing.
    TEST (VoiceLeveller, LeavesTheAudioAloneUntilPlanned)
    {
        const auto speech = QuorlinHost::makeSpeechLike (rate, 2, { -30.0f }, 2.0, 9);
        VoiceLeveller leveller (2, rate);
        EXPECT_EQ (leveller.gainDbAt (1.0), 0.0);
        const auto played = applied (leveller, speech, 512);

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (0, std::memcmp (played.getReadPointer (ch), speech.getReadPointer (ch), sizeof (float) * (size_t) speech.getNumSamples()));
    }
}

namespace
{
    // The turns it found, as analyse reports them: in order, each turn's
    // loudness as read whatever the pre-gain, and the curve's gain over its words.
    TEST (VoiceLeveller, TellsItsTurnsWithTheirLoudnessAndGain)
    {
        const auto talk = joined ({ QuorlinHost::makeSpeechLike (rate, 2, { -6.0f, -6.0f }, 3.0, 1), silence (2, 2.0),
                                    QuorlinHost::makeSpeechLike (rate, 2, { -32.0f, -32.0f, -32.0f }, 3.0, 2) });
        VoiceLeveller plain (2, rate), lowered (2, rate);
        EXPECT_TRUE (plain.turnLevels().empty()) << "none before plan()";
        planFor (plain, talk, 512);
        planFor (lowered, talk, 512, -6.0);

        const auto turns = plain.turnLevels();
        const auto loweredTurns = lowered.turnLevels();
        ASSERT_GE (turns.size(), 2u);
        ASSERT_EQ (turns.size(), loweredTurns.size());

        for (size_t t = 0; t < turns.size(); ++t)
        {
            SCOPED_TRACE (t);
            EXPECT_LT (turns[t].startSeconds, turns[t].endSeconds);
            EXPECT_TRUE (t == 0 || turns[t - 1].endSeconds <= turns[t].startSeconds);
            // Over digital silence the words are found above an absolute gate, so a
            // pre-gain moves their edges, and their loudness by a few tenths.
            EXPECT_NEAR (turns[t].loudnessLufs, loweredTurns[t].loudnessLufs, 0.5);
            EXPECT_NEAR (turns[t].gainDb, plain.gainDbAt ((turns[t].startSeconds + turns[t].endSeconds) / 2.0), 3.0);
        }

        // The quiet talk stands about as far under the loud as it was made, and is lifted toward it.
        EXPECT_NEAR (turns.front().loudnessLufs - turns.back().loudnessLufs, 26.0, 3.0);
        EXPECT_GT (turns.back().gainDb, turns.front().gainDb + 15.0);
    }
}
