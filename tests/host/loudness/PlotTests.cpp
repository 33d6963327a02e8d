#include "loudness/LoudnessPlot.h"
#include "loudness/LoudnessTrace.h"
#include "signals/SpeechLikeSignal.h"

#include "helpers/PixelProbe.h"
#include "helpers/TempHome.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <sys/resource.h>
#include <thread>

namespace
{
    using QuorlinHost::LoudnessCurves;
    using QuorlinHost::LoudnessTrace;

    juce::AudioBuffer<float> sine (int numChannels, double sampleRate, double seconds, float peakDb, double hz = 997.0)
    {
        juce::AudioBuffer<float> buffer (numChannels, (int) std::lround (seconds * sampleRate));
        const auto amplitude = juce::Decibels::decibelsToGain (peakDb);

        for (auto i = 0; i < buffer.getNumSamples(); ++i)
            for (auto ch = 0; ch < numChannels; ++ch)
                buffer.setSample (ch, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / sampleRate));

        return buffer;
    }

    juce::AudioBuffer<float> scaled (const juce::AudioBuffer<float>& audio, float gainDb)
    {
        juce::AudioBuffer<float> copy (audio);
        copy.applyGain (juce::Decibels::decibelsToGain (gainDb));
        return copy;
    }

    /** Feeds a whole buffer to one of the trace's streams in blocks of the given size. */
    template <typename Add>
    void feed (const juce::AudioBuffer<float>& audio, int blockSize, Add&& add)
    {
        std::vector<const float*> channels ((size_t) audio.getNumChannels());

        for (auto pos = 0; pos < audio.getNumSamples(); pos += blockSize)
        {
            for (auto ch = 0; ch < audio.getNumChannels(); ++ch)
                channels[(size_t) ch] = audio.getReadPointer (ch, pos);

            add (channels.data(), juce::jmin (blockSize, audio.getNumSamples() - pos));
        }
    }

    LoudnessCurves trace (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, double sampleRate,
                          double preGainDb = 0.0, double postGainDb = 0.0, std::optional<double> target = {},
                          int inputBlock = 512, int outputBlock = 480)
    {
        LoudnessTrace loudnessTrace (input.getNumChannels(), sampleRate);
        feed (input, inputBlock, [&] (const float* const* c, int n) { loudnessTrace.addInput (c, n); });
        feed (output, outputBlock, [&] (const float* const* c, int n) { loudnessTrace.addOutput (c, n); });
        return loudnessTrace.curves (preGainDb, postGainDb, target, "speech.wav");
    }

    /** Short-term loudness read from the meter itself after every 100 ms. */
    std::vector<double> meterShortTerm (const juce::AudioBuffer<float>& audio, double sampleRate)
    {
        const auto channels = audio.getNumChannels();
        auto* meter = ebur128_init ((unsigned int) channels, (unsigned long) sampleRate, EBUR128_MODE_S);
        const auto hop = (int) (sampleRate / 10.0);
        std::vector<float> frames ((size_t) (hop * channels));
        std::vector<double> result;

        for (auto pos = 0; pos + hop <= audio.getNumSamples(); pos += hop)
        {
            for (auto i = 0; i < hop; ++i)
                for (auto ch = 0; ch < channels; ++ch)
                    frames[(size_t) (i * channels + ch)] = audio.getSample (ch, pos + i);

            ebur128_add_frames_float (meter, frames.data(), (size_t) hop);
            auto lufs = 0.0;
            ebur128_loudness_shortterm (meter, &lufs);
            result.push_back (lufs);
        }

        ebur128_destroy (&meter);
        return result;
    }

    void expectNear (float actual, double expected, double tolerance, const juce::String& what)
    {
        if (std::isinf (expected))
            EXPECT_TRUE (std::isinf (actual) && actual < 0.0f) << what << ": " << actual;
        else
            EXPECT_NEAR (actual, expected, tolerance) << what;
    }
}

TEST (LoudnessTrace, FollowsTheMetersShortTermLoudnessWhateverTheBlocks)
{
    struct Case
    {
        double sampleRate;
        int channels, inputBlock, outputBlock;
    };

    for (const auto& c : { Case { 48000.0, 2, 512, 480 }, Case { 44100.0, 1, 37, 4410 },
                           Case { 96000.0, 2, 9600, 1 << 16 }, Case { 22050.0, 2, 1, 777 } })
    {
        const auto audio = QuorlinHost::makeSpeechLike (c.sampleRate, c.channels, { -30.0f, -12.0f, -24.0f }, 2.0, 3);
        const auto curves = trace (audio, audio, c.sampleRate, 0.0, 0.0, {}, c.inputBlock, c.outputBlock);
        const auto expected = meterShortTerm (audio, c.sampleRate);
        const auto what = juce::String (c.sampleRate) + " Hz, " + juce::String (c.channels) + " channels";

        // A last point shorter than 100 ms counts too; the meter is read after full ones only here.
        ASSERT_EQ (curves.beforeLufs.size(), (size_t) std::ceil (audio.getNumSamples() / (c.sampleRate / 10.0))) << what;
        EXPECT_NEAR (curves.secondsPerPoint, 0.1, 1.0e-9) << what;

        for (size_t i = 0; i < expected.size(); ++i)
        {
            expectNear (curves.beforeLufs[i], expected[i], 0.01, what + ", point " + juce::String ((int) i));
            expectNear (curves.afterLufs[i], expected[i], 0.01, what + ", point " + juce::String ((int) i));
        }
    }
}

TEST (LoudnessTrace, GivesTheSameFiguresHoweverTheStreamsAreCut)
{
    const auto input = QuorlinHost::makeSpeechLike (44100.0, 2, { -20.0f, -36.0f }, 2.0, 9);
    const auto output = scaled (input, 3.0f);
    const auto whole = trace (input, output, 44100.0, 1.0, -2.0, {}, input.getNumSamples(), output.getNumSamples());
    juce::Random random (5);

    for (auto round = 0; round < 8; ++round)
    {
        LoudnessTrace cut (2, 44100.0);
        const auto feedRandomly = [&random] (const juce::AudioBuffer<float>& audio, auto&& add) {
            for (auto pos = 0; pos < audio.getNumSamples();)
            {
                const auto n = juce::jmin (audio.getNumSamples() - pos, random.nextInt (random.nextBool() ? 64 : 20000));
                const float* channels[] = { audio.getReadPointer (0, pos), audio.getReadPointer (1, pos) };
                add (channels, n);
                pos += n;
            }
        };

        feedRandomly (input, [&] (const float* const* c, int n) { cut.addInput (c, n); });
        feedRandomly (output, [&] (const float* const* c, int n) { cut.addOutput (c, n); });
        const auto curves = cut.curves (1.0, -2.0, {}, "cut.wav");

        ASSERT_EQ (curves.gainDb.size(), whole.gainDb.size());

        for (size_t i = 0; i < whole.gainDb.size(); ++i)
        {
            expectNear (curves.beforeLufs[i], whole.beforeLufs[i], 1.0e-4, "before at " + juce::String ((int) i));
            expectNear (curves.afterLufs[i], whole.afterLufs[i], 1.0e-4, "after at " + juce::String ((int) i));
            expectNear (curves.gainDb[i], whole.gainDb[i], 1.0e-4, "gain at " + juce::String ((int) i));
        }
    }
}

TEST (LoudnessTrace, ASteadySineReadsItsKnownLoudnessOnceTheWindowIsFull)
{
    // A 997 Hz sine at -20 dBFS on both channels measures -20 LUFS (-3.01 LUFS per channel at full scale).
    const auto audio = sine (2, 48000.0, 6.0, -20.0f);
    const auto curves = trace (audio, audio, 48000.0);

    ASSERT_EQ (curves.beforeLufs.size(), 60u);

    for (size_t i = 29; i < 60; ++i)
        EXPECT_NEAR (curves.beforeLufs[i], -20.0, 0.05) << "point " << i;

    // Less than 3 s in, the window still holds the silence before the start.
    EXPECT_NEAR (curves.beforeLufs[14], -20.0 + 10.0 * std::log10 (15.0 / 30.0), 0.05);
}

TEST (LoudnessTrace, MeasuresAConstantGainAndShiftsByThePreAndPostGains)
{
    struct Case
    {
        float outputGainDb; // what the made-up plug-in does to its input, pre-gain included
        double preGainDb, postGainDb;
    };

    const auto input = sine (2, 48000.0, 5.0, -24.0f, 440.0);
    const auto inputAlone = trace (input, input, 48000.0);

    for (const auto& c : { Case { -6.0f, 0.0, 0.0 }, Case { 9.0f, 3.0, 0.0 }, Case { 0.0f, -6.0, 2.5 },
                           Case { 12.0f, 12.0, -4.0 } })
    {
        const auto curves = trace (input, scaled (input, c.outputGainDb), 48000.0, c.preGainDb, c.postGainDb);
        const auto what = juce::String (c.outputGainDb) + " dB through, pre " + juce::String (c.preGainDb) + ", post " + juce::String (c.postGainDb);

        ASSERT_EQ (curves.gainDb.size(), 50u);

        for (size_t i = 0; i < 50; ++i)
        {
            expectNear (curves.gainDb[i], c.outputGainDb - c.preGainDb, 0.01, what + ", gain at point " + juce::String ((int) i));
            expectNear (curves.beforeLufs[i], inputAlone.beforeLufs[i], 1.0e-4, what + ", before");
            expectNear (curves.afterLufs[i], inputAlone.beforeLufs[i] + c.outputGainDb + c.postGainDb, 0.01, what + ", after");
        }
    }
}

// With a stage before the plug-in whose gain moves, the plug-in's gain is
// measured against what went into it, and so is the gate: the pre-gain and the
// stage are not the plug-in's doing.
TEST (LoudnessTrace, MeasuresThePluginAgainstWhatAStageBeforeItGaveIt)
{
    struct Case
    {
        float inputPeakDb, stagedGainDb, pluginGainDb; // the stage's gain holds the pre-gain
        double preGainDb;
        bool gainDefined;
    };

    for (const auto& c : { Case { -24.0f, 10.0f, 4.0f, 3.0, true }, Case { -24.0f, -3.0f, -6.0f, 0.0, true },
                           Case { -80.0f, 0.0f, 4.0f, 0.0, false }, Case { -80.0f, 20.0f, 4.0f, 0.0, true } })
    {
        const auto input = sine (2, 48000.0, 2.0, c.inputPeakDb, 440.0);
        const auto staged = scaled (input, c.stagedGainDb);
        LoudnessTrace loudnessTrace (2, 48000.0);
        feed (input, 512, [&] (const float* const* ch, int n) { loudnessTrace.addInput (ch, n); });
        feed (staged, 4096, [&] (const float* const* ch, int n) { loudnessTrace.addStaged (ch, n); });
        feed (scaled (staged, c.pluginGainDb), 480, [&] (const float* const* ch, int n) { loudnessTrace.addOutput (ch, n); });
        const auto curves = loudnessTrace.curves (c.preGainDb, 0.0, {}, "staged.wav");
        const auto what = juce::String (c.inputPeakDb) + " dBFS, staged " + juce::String (c.stagedGainDb);

        ASSERT_EQ (curves.gainDb.size(), 20u);

        for (const auto gain : curves.gainDb)
        {
            if (c.gainDefined)
                EXPECT_NEAR (gain, c.pluginGainDb, 0.01) << what;
            else
                EXPECT_TRUE (std::isinf (gain) && gain < 0.0f) << what << ": " << gain;
        }
    }
}

TEST (LoudnessTrace, LeavesTheGainUndefinedBelowTheGateAndInSilence)
{
    struct Case
    {
        float inputPeakDb;
        double preGainDb;
        bool gainDefined;
    };

    // The gate looks at the level the plug-in sees: the input after the pre-gain.
    for (const auto& c : { Case { -90.0f, 0.0, false }, Case { -80.0f, 0.0, false }, Case { -80.0f, 20.0, true },
                           Case { -40.0f, -40.0, false }, Case { -40.0f, 0.0, true } })
    {
        const auto input = sine (2, 48000.0, 2.0, c.inputPeakDb, 440.0);
        const auto curves = trace (input, scaled (input, 4.0f), 48000.0, c.preGainDb);
        const auto what = juce::String (c.inputPeakDb) + " dBFS, pre-gain " + juce::String (c.preGainDb);

        for (const auto gain : curves.gainDb)
        {
            if (c.gainDefined)
                EXPECT_NEAR (gain, 4.0 - c.preGainDb, 0.01) << what;
            else
                EXPECT_TRUE (std::isinf (gain) && gain < 0.0f) << what << ": " << gain;
        }
    }

    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    const auto curves = trace (silence, silence, 48000.0, 6.0, 6.0);

    for (const auto* values : { &curves.beforeLufs, &curves.afterLufs, &curves.gainDb })
    {
        ASSERT_EQ (values->size(), 10u);

        for (const auto v : *values)
            EXPECT_TRUE (std::isinf (v) && v < 0.0f) << v;
    }
}

TEST (LoudnessTrace, CountsAShortLastPointAndPadsAShorterStream)
{
    const auto audio = sine (2, 44100.0, 1.005, -20.0f); // ten points and 5 ms
    const auto curves = trace (audio, audio, 44100.0);

    ASSERT_EQ (curves.beforeLufs.size(), 11u);
    ASSERT_EQ (curves.gainDb.size(), 11u);
    EXPECT_TRUE (std::isfinite (curves.beforeLufs.back()));
    EXPECT_NEAR (curves.gainDb.back(), 0.0, 0.01);

    // Asked while the output still lags behind, the missing points read as undefined.
    LoudnessTrace partial (2, 44100.0);
    feed (audio, 512, [&] (const float* const* c, int n) { partial.addInput (c, n); });
    juce::AudioBuffer<float> half (audio);
    half.setSize (2, audio.getNumSamples() / 2, true);
    feed (half, 512, [&] (const float* const* c, int n) { partial.addOutput (c, n); });
    const auto early = partial.curves (0.0, 0.0, -16.0, "early.wav");

    ASSERT_EQ (early.afterLufs.size(), 11u);
    EXPECT_TRUE (std::isinf (early.afterLufs.back()));
    EXPECT_TRUE (std::isinf (early.gainDb.back()));
    EXPECT_EQ (early.targetLufs, std::optional<double> (-16.0));
    EXPECT_EQ (early.title, "early.wav");
}

TEST (LoudnessTrace, RecoversFromSamplesThatAreNotNumbers)
{
    auto input = sine (2, 48000.0, 8.0, -20.0f);
    input.setSample (0, 1000, std::numeric_limits<float>::quiet_NaN());
    input.setSample (1, 2000, std::numeric_limits<float>::infinity());
    const auto curves = trace (input, input, 48000.0);

    for (size_t i = 40; i < curves.beforeLufs.size(); ++i)
    {
        EXPECT_NEAR (curves.beforeLufs[i], -20.0, 0.05) << "point " << i;
        EXPECT_NEAR (curves.gainDb[i], 0.0, 0.01) << "point " << i;
    }

    for (const auto* values : { &curves.beforeLufs, &curves.afterLufs, &curves.gainDb })
        for (const auto v : *values)
            EXPECT_FALSE (std::isnan (v));
}

TEST (LoudnessTrace, ToleratesNoChannelsAndNoSampleRate)
{
    for (const auto& [channels, rate] : { std::pair { 0, 48000.0 }, std::pair { 2, 0.0 }, std::pair { 2, -1.0 } })
    {
        LoudnessTrace empty (channels, rate);
        const float* none[2] = { nullptr, nullptr };
        empty.addInput (none, 0);
        empty.addOutput (nullptr, 100);
        const auto curves = empty.curves (0.0, 0.0, {}, "none.wav");
        EXPECT_TRUE (curves.beforeLufs.empty() && curves.afterLufs.empty() && curves.gainDb.empty());
    }
}

TEST (LoudnessTrace, TenHoursKeepOnlyTheirPoints)
{
    // One second of low-rate audio fed over and over: the trace grows by its points alone.
    constexpr double rate = 8000.0;
    const auto second = sine (1, rate, 1.0, -20.0f, 440.0);
    const float* channels[] = { second.getReadPointer (0) };
    LoudnessTrace loudnessTrace (1, rate);

    for (auto s = 0; s < 10 * 3600; ++s)
    {
        loudnessTrace.addInput (channels, second.getNumSamples());
        loudnessTrace.addOutput (channels, second.getNumSamples());
    }

    const auto curves = loudnessTrace.curves (0.0, 0.0, {}, "ten hours.wav");

    for (const auto* values : { &curves.beforeLufs, &curves.afterLufs, &curves.gainDb })
    {
        EXPECT_EQ (values->size(), 360000u);
        EXPECT_LE (values->capacity(), 360000u);
    }

    EXPECT_NEAR (curves.beforeLufs.back(), curves.beforeLufs[curves.beforeLufs.size() / 2], 0.01);
}

namespace
{
    using PixelProbe::matches;

    bool isColour (juce::Colour pixel, juce::Colour colour) { return matches (pixel, colour, 2); }

    int count (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        return PixelProbe::countWhere (image, area, [colour] (juce::Colour p) { return isColour (p, colour); });
    }

    /** The columns of the loudness area that show the given stretch of time. */
    juce::Rectangle<int> timeSlice (juce::Rectangle<int> area, double totalSeconds, double from, double to)
    {
        const auto x0 = area.getX() + (int) (from / totalSeconds * area.getWidth());
        const auto x1 = area.getX() + (int) (to / totalSeconds * area.getWidth());
        return { x0, area.getY(), x1 - x0, area.getHeight() };
    }

    /** The mean row of the colour's pixels in the area; larger is lower down. */
    double meanRow (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        auto sum = 0.0, n = 0.0;

        for (auto y = area.getY(); y < area.getBottom(); ++y)
            for (auto x = area.getX(); x < area.getRight(); ++x)
                if (isColour (image.getPixelAt (x, y), colour))
                {
                    sum += y;
                    n += 1.0;
                }

        return n > 0.0 ? sum / n : -1.0;
    }

    class LoudnessPlot : public ::testing::Test
    {
    protected:
        /** The picture as written and read back. */
        juce::Image writeAndRead (const LoudnessCurves& curves, const juce::String& name = "plot.png")
        {
            const auto png = home.getFolder().getChildFile (name);
            juce::String error;
            EXPECT_TRUE (QuorlinHost::writeLoudnessPlot (curves, png, QuorlinHost::Replacing::allowed, error)) << error;
            return juce::ImageFileFormat::loadFrom (png);
        }

        /** Twelve seconds of a quiet talker and then a loud one, through a made-up plug-in that lifts everything by 6 dB. */
        static LoudnessCurves quietThenLoud (std::optional<double> target = {})
        {
            const auto input = QuorlinHost::makeSpeechLike (48000.0, 2, { -38.0f, -38.0f, -38.0f, -10.0f, -10.0f, -10.0f }, 2.0, 5);
            return trace (input, scaled (input, 6.0f), 48000.0, 0.0, 0.0, target);
        }

        TempHome home;
    };
}

TEST_F (LoudnessPlot, ShowsTheQuietPassageBelowTheLoudOneAndTheOutputAboveTheInput)
{
    const auto image = writeAndRead (quietThenLoud());
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1200);
    EXPECT_EQ (image.getHeight(), 500);

    const auto area = QuorlinHost::loudnessPlotArea();
    const auto quiet = timeSlice (area, 12.0, 4.0, 6.0);
    const auto loud = timeSlice (area, 12.0, 10.0, 12.0);

    for (const auto& slice : { quiet, loud })
    {
        EXPECT_GT (count (image, slice, QuorlinHost::PlotColours::before), 100);
        EXPECT_GT (count (image, slice, QuorlinHost::PlotColours::after), 100);
    }

    EXPECT_GT (meanRow (image, quiet, QuorlinHost::PlotColours::before), meanRow (image, loud, QuorlinHost::PlotColours::before) + 50.0);
    EXPECT_GT (meanRow (image, quiet, QuorlinHost::PlotColours::before), meanRow (image, quiet, QuorlinHost::PlotColours::after) + 10.0);

    // The gain has its own band, and only there.
    EXPECT_GT (count (image, QuorlinHost::gainPlotArea(), QuorlinHost::PlotColours::gain), 500);
    EXPECT_EQ (count (image, area, QuorlinHost::PlotColours::gain), 0);

    // No curve strays out of its area.
    for (const auto colour : { QuorlinHost::PlotColours::before, QuorlinHost::PlotColours::after })
        EXPECT_EQ (count (image, { 0, area.getBottom(), 1200, 500 - area.getBottom() }, colour), 0);
}

TEST_F (LoudnessPlot, DrawsTheTargetOnlyWhenOneIsGiven)
{
    const auto area = QuorlinHost::loudnessPlotArea();
    const auto withTarget = writeAndRead (quietThenLoud (-16.0), "target.png");
    const auto withoutTarget = writeAndRead (quietThenLoud(), "no-target.png");

    // -16 LUFS on an axis from 0 down to -60.
    const auto targetRow = area.getY() + (int) std::lround (16.0 / 60.0 * (area.getHeight() - 1));
    const auto onTheLine = count (withTarget, { area.getX(), targetRow - 2, area.getWidth(), 4 }, QuorlinHost::PlotColours::target);
    EXPECT_GT (onTheLine, area.getWidth() / 2);
    EXPECT_LT (onTheLine, area.getWidth() * 2); // dashed
    EXPECT_EQ (count (withoutTarget, withoutTarget.getBounds(), QuorlinHost::PlotColours::target), 0);
}

TEST_F (LoudnessPlot, SaysSoForSilenceAndDrawsNoCurves)
{
    juce::AudioBuffer<float> silence (2, 48000 * 5);
    silence.clear();
    const auto image = writeAndRead (trace (silence, silence, 48000.0, 0.0, 0.0, -23.0));
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 1200, 500));

    for (const auto colour : { QuorlinHost::PlotColours::before, QuorlinHost::PlotColours::after,
                               QuorlinHost::PlotColours::gain, QuorlinHost::PlotColours::target })
        EXPECT_EQ (count (image, image.getBounds(), colour), 0) << colour.toString();

    // The message stands in the middle of the loudness area, in light grey text, where a drawn plot has none.
    const auto middle = QuorlinHost::loudnessPlotArea().withSizeKeepingCentre (400, 60);
    const auto isText = [] (juce::Colour p) { return matches (p, juce::Colour (0xffbbbbbb), 40); };
    EXPECT_GT (PixelProbe::countWhere (image, middle, isText), 200);

    const auto plotted = writeAndRead (quietThenLoud(), "speech.png");
    EXPECT_LT (PixelProbe::countWhere (plotted, middle, isText), 20);

    // No points at all is silence too.
    const auto empty = writeAndRead (LoudnessCurves {}, "empty.png");
    EXPECT_GT (PixelProbe::countWhere (empty, middle, isText), 200);
}

TEST_F (LoudnessPlot, SpreadsAnyLengthOverTheWholeWidth)
{
    for (const auto points : { 1, 10, 3000, 36000, 360000 })
    {
        LoudnessCurves curves;

        for (auto i = 0; i < points; ++i)
        {
            const auto wave = (float) std::sin (i * 0.05);
            curves.beforeLufs.push_back (-30.0f + 10.0f * wave);
            curves.afterLufs.push_back (-18.0f + 2.0f * wave);
            curves.gainDb.push_back (12.0f - 8.0f * wave);
        }

        const auto image = QuorlinHost::drawLoudnessPlot (curves);
        const auto area = QuorlinHost::loudnessPlotArea (image.getWidth());
        const auto drawn = PixelProbe::boundsWhere (image, area, [] (juce::Colour p) { return isColour (p, QuorlinHost::PlotColours::after); });
        const auto what = juce::String (points) + " points";

        EXPECT_LE (drawn.getX(), area.getX() + juce::jmax (2, area.getWidth() / points)) << what;
        EXPECT_GE (drawn.getRight(), area.getRight() - 2) << what;
        EXPECT_GT (count (image, QuorlinHost::gainPlotArea (image.getWidth()), QuorlinHost::PlotColours::gain), area.getWidth() / 2) << what;
    }
}

TEST_F (LoudnessPlot, ALongRecordingGetsAWiderPictureWithTheTargetOnTop)
{
    struct Case
    {
        double seconds;
        int width;
    };
    const Case cases[] { { 60.0, 1200 }, { 600.0, 1300 }, { 1800.0, 3700 }, { 3600.0, 7200 }, { 36000.0, 7200 } };

    for (const auto& c : cases)
    {
        // Speech that lands on the target: the after curve lies over the target's row.
        LoudnessCurves curves;
        curves.targetLufs = -16.0;

        for (auto i = 0; i < (int) (c.seconds * 10.0); ++i)
        {
            const auto phrase = (float) std::sin (i * 0.02);
            curves.beforeLufs.push_back (-30.0f + 12.0f * phrase);
            curves.afterLufs.push_back (-16.0f + 0.3f * phrase);
            curves.gainDb.push_back (14.0f - 12.0f * phrase);
        }

        const auto image = QuorlinHost::drawLoudnessPlot (curves);
        const auto what = juce::String (c.seconds) + " s";
        EXPECT_EQ (image.getWidth(), c.width) << what;

        // The dashed target shows over the curve along the whole panel: its dashes take 10 of every 16 pixels.
        const auto area = QuorlinHost::loudnessPlotArea (image.getWidth());
        const auto targetRow = area.getY() + juce::roundToInt (16.0 / 60.0 * (area.getHeight() - 1));
        const auto onTheLine = count (image, { area.getX(), targetRow - 1, area.getWidth(), 2 }, QuorlinHost::PlotColours::target);
        EXPECT_GT (onTheLine, area.getWidth() / 2) << what;
    }
}

TEST_F (LoudnessPlot, DrawsWhateverTheCurvesHold)
{
    // Figures a caller should never pass still give a picture of the stated size and nothing outside the areas.
    constexpr auto inf = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    juce::Random random (11);

    for (auto round = 0; round < 40; ++round)
    {
        LoudnessCurves curves;
        const auto points = random.nextInt (round % 4 == 0 ? 5 : 5000);
        const float oddValues[] = { inf, -inf, nan, 1.0e30f, -1.0e30f, 0.0f, 500.0f, -500.0f };

        for (auto* values : { &curves.beforeLufs, &curves.afterLufs, &curves.gainDb })
        {
            const auto length = points + (random.nextBool() ? random.nextInt (3) : 0);

            for (auto i = 0; i < length; ++i)
                values->push_back (random.nextInt (4) == 0 ? oddValues[random.nextInt (8)] : random.nextFloat() * 80.0f - 70.0f);
        }

        const double spacings[] = { 0.1, 0.0, -1.0, 1.0e-12, 1.0e12, std::numeric_limits<double>::quiet_NaN() };
        curves.secondsPerPoint = spacings[random.nextInt (6)];

        const double targets[] = { -16.0, -70.0, -1000.0, 12.0, std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::quiet_NaN() };
        if (random.nextBool())
            curves.targetLufs = targets[random.nextInt (6)];

        curves.title = random.nextBool() ? juce::String() : juce::String::repeatedString ("very long name ", 20);

        const auto image = QuorlinHost::drawLoudnessPlot (curves);
        ASSERT_EQ (image.getHeight(), 500);
        ASSERT_GE (image.getWidth(), 1200);
        ASSERT_LE (image.getWidth(), 7200);

        const auto outside = [&] (juce::Colour colour) {
            return PixelProbe::countWhere (image, { 0, QuorlinHost::gainPlotArea().getBottom() + 1, image.getWidth(), 40 },
                                           [colour] (juce::Colour p) { return isColour (p, colour); });
        };

        for (const auto colour : { QuorlinHost::PlotColours::before, QuorlinHost::PlotColours::after, QuorlinHost::PlotColours::gain })
            EXPECT_EQ (outside (colour), 0) << "round " << round;
    }
}

TEST_F (LoudnessPlot, DrawsTheSamePictureOnSeveralThreadsAtOnce)
{
    // Several renders may draw their pictures at the same time.
    const auto curves = quietThenLoud (-16.0);
    const auto alone = QuorlinHost::drawLoudnessPlot (curves);
    std::vector<juce::Image> pictures (4);
    std::vector<std::thread> threads;

    for (auto& picture : pictures)
        threads.emplace_back ([&curves, &picture] { picture = QuorlinHost::drawLoudnessPlot (curves); });

    for (auto& thread : threads)
        thread.join();

    for (const auto& picture : pictures)
        EXPECT_TRUE (PixelProbe::sameImage (picture, alone));
}

TEST_F (LoudnessPlot, ManyDifferentPicturesDrawnAtOnceMatchThemDrawnOneByOne)
{
    // Each picture's title has letters no other picture has (Latin, Greek and
    // Cyrillic), and the ones at once come first: the framework loads a
    // typeface's glyphs as they are first drawn, so the drawings meet there.
    const auto base = quietThenLoud();
    std::vector<LoudnessCurves> variants;
    const juce::juce_wchar blocks[] = { 0x0100, 0x0391, 0x0410 };

    for (int i = 0; i < 24; ++i)
    {
        auto curves = base;
        curves.title = "talk " + juce::String (i) + " ";

        for (int letter = 0; letter < 12; ++letter)
            curves.title << juce::String::charToString (blocks[i % 3] + (juce::juce_wchar) ((i / 3) * 12 + letter) % 48);

        if (i % 3 != 0)
            curves.targetLufs = -10.0 - i;

        for (auto& value : curves.gainDb)
            value += (float) (i % 7) * 1.5f;

        variants.push_back (curves);
    }

    std::vector<juce::Image> atOnce (variants.size());
    std::vector<std::thread> threads;

    for (size_t i = 0; i < variants.size(); ++i)
        threads.emplace_back ([&, i] { atOnce[i] = QuorlinHost::drawLoudnessPlot (variants[i]); });

    for (auto& thread : threads)
        thread.join();

    for (size_t i = 0; i < variants.size(); ++i)
        EXPECT_TRUE (PixelProbe::sameImage (atOnce[i], QuorlinHost::drawLoudnessPlot (variants[i]))) << "picture " << i;
}

TEST_F (LoudnessPlot, FailsClearlyWithoutAFolderAndReplacesAnExistingFile)
{
    const auto missing = home.getFolder().getChildFile ("no such folder").getChildFile ("plot.png");
    juce::String error;

    EXPECT_FALSE (QuorlinHost::writeLoudnessPlot (quietThenLoud(), missing, QuorlinHost::Replacing::allowed, error));
    EXPECT_TRUE (error.contains ("No such file or directory")) << error;
    EXPECT_TRUE (error.contains (missing.getParentDirectory().getFullPathName())) << error;
    EXPECT_FALSE (missing.getParentDirectory().exists());

    const auto png = home.getFolder().getChildFile ("plot.png");
    ASSERT_TRUE (png.replaceWithText ("not a picture"));
    EXPECT_FALSE (QuorlinHost::writeLoudnessPlot (quietThenLoud(), png, QuorlinHost::Replacing::never, error));
    EXPECT_TRUE (error.contains ("left as it is")) << error;
    EXPECT_EQ (png.loadFileAsString(), "not a picture");
    ASSERT_TRUE (QuorlinHost::writeLoudnessPlot (quietThenLoud(), png, QuorlinHost::Replacing::allowed, error)) << error;
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (png).isValid());

    // Nothing but the picture is left beside it.
    EXPECT_EQ (home.getFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (home.getFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    EXPECT_FALSE (QuorlinHost::writeLoudnessPlot (quietThenLoud(), home.getFolder(), QuorlinHost::Replacing::allowed, error));
    EXPECT_FALSE (error.isEmpty());
}

TEST_F (LoudnessPlot, AFullDiskLeavesTheExistingPictureAndNoPartialFile)
{
    const auto curves = quietThenLoud();
    juce::MemoryOutputStream encoded;
    juce::PNGImageFormat format;
    ASSERT_TRUE (format.writeImageToStream (QuorlinHost::drawLoudnessPlot (curves), encoded));
    const auto fullSize = (rlim_t) encoded.getDataSize();
    const auto png = home.getFolder().getChildFile ("plot.png");

    // Files may grow only to the limit while it is set: the disk fills early
    // on, in the last buffered bytes, or one byte short of the end.
    rlimit previous {};
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);

    for (const auto limit : { (rlim_t) 20, fullSize / 2, fullSize - 100, fullSize - 1 })
    {
        SCOPED_TRACE ("files of at most " + juce::String ((juce::int64) limit) + " bytes");
        ASSERT_TRUE (png.replaceWithText ("a good earlier picture"));
        juce::String error;

        const rlimit lowered { limit, previous.rlim_max };
        ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &lowered), 0);
        const auto written = QuorlinHost::writeLoudnessPlot (curves, png, QuorlinHost::Replacing::allowed, error);
        ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &previous), 0);

        EXPECT_FALSE (written);
        EXPECT_FALSE (error.isEmpty());
        EXPECT_EQ (png.loadFileAsString(), "a good earlier picture");
        EXPECT_EQ (home.getFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "no part file left";
    }

    std::signal (SIGXFSZ, previousHandler);
}
