#include "helpers/PixelProbe.h"
#include "HostTestSupport.h"
#include "LevellingFigures.h"
#include "TalkerRecording.h"

#include "audiofiles/AudioFiles.h"
#include "levelling/VoiceLeveller.h"
#include "loudness/Loudness.h"
#include "loudness/LoudnessPlot.h"
#include "signals/SpeechLikeSignal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>

namespace
{
    struct Figures
    {
        // The gap is a difference in dB and doesn't change when the whole recording gets louder;
        // the pause level is absolute, so the test subtracts the input's from it to get a rise.
        double gapDb, pausesLufs;
    };

    /** The gap between the loudest and the quietest talker (each the median of
        their phrases' median momentary loudness), and the median momentary
        loudness over windows wholly in pauses. */
    Figures measure (const juce::AudioBuffer<float>& audio, const TalkerRecording& recording, int numTalkers)
    {
        using namespace LevellingReadings;
        const auto momentary = loudnessEvery100ms (audio, recording.sampleRate, momentarySeconds);
        // Picks the readings belonging to one stretch of the recording; the window length goes in
        // as well because a reading covers a span of time, not an instant.
        const auto inside = [&] (juce::Range<double> stretch) { return at (momentary, within (momentary.size(), stretch, momentarySeconds)); };
        std::vector<double> talkerLevels;

        // Taking the median per phrase and then per talker gives a long phrase no more weight than
        // a short one, and one odd phrase barely moves the talker's level.
        for (int talker = 0; talker < numTalkers; ++talker)
        {
            std::vector<double> phraseLevels;

            for (const auto& phrase : recording.phrases)
                if (phrase.talker == talker)
                    phraseLevels.push_back (median (inside ({ phrase.start, phrase.end })));

            talkerLevels.push_back (median (phraseLevels));
        }

        // Unlike the phrases, the readings of all pauses go into one pool, so a longer pause
        // counts for more.
        std::vector<double> pauses;

        for (const auto& pause : recording.pauses)
            for (const auto value : inside (pause))
                pauses.push_back (value);

        // Both results are iterators into talkerLevels and are dereferenced at once, so there must
        // be at least one talker. Levels of -20, -30 and -40 give a gap of 20; the middle talker
        // doesn't affect it.
        const auto [low, high] = std::minmax_element (talkerLevels.begin(), talkerLevels.end());
        return { *high - *low, median (pauses) };
    }

    juce::AudioBuffer<float> readBack (const juce::File& file)
    {
        QuorlinHost::AudioFile audio;
        juce::String error;
        // An EXPECT, because gtest's ASSERT macros can't be used in a function that returns a
        // value. A failed read is recorded and the caller still gets a buffer.
        EXPECT_TRUE (QuorlinHost::readAudioFile (file, audio, error)) << error;
        return audio.samples;
    }

    juce::String figure (double value)
    {
        // One decimal, padded to six characters, keeps the printed table in columns: -16 becomes "
        // -16.0".
        return juce::String (value, 1).paddedLeft (' ', 6);
    }

    // Talkers at different levels, taking turns or one holding a long
    // passage, in a room whose noise sits at -60 dBFS: after the voice
    // levelling and the plug-in the talkers are close, the room noise between
    // their phrases is hardly lifted, and a loudness target is still met
    // under its true-peak ceiling. A recording whose talkers are already
    // close comes out as the plug-in alone leaves it.
    TEST (VoiceLevelling, EvensOutTalkersWithoutLiftingTheRoomNoiseInPauses)
    {
        const Talker loud { "en-us", 40, -20.0 };
        const std::vector<Turn> alternating { { 0, 2 }, { 1, 2 }, { 0, 2 }, { 1, 2 }, { 0, 1 }, { 1, 2 } };
        const std::vector<Turn> longQuietPassage { { 0, 2 }, { 1, 7 }, { 0, 2 } };

        struct Case
        {
            const char* layout;
            std::vector<Talker> talkers;
            std::vector<Turn> turns;
            int channels;
            double nominalGapDb;
            double aimGapDb; // at most, after the levelling and the plug-in; negative: as the plug-in alone, within 1.5 dB
        };

        const Case cases[] {
            { "alternating turns, 22 dB", { loud, { "en+f3", 60, -42.0 } }, alternating, 2, 22.0, 6.0 },
            { "one long quiet passage, 24 dB", { loud, { "en-gb+m3", 30, -44.0 } }, longQuietPassage, 2, 24.0, 6.0 },
            { "10 dB apart", { loud, { "en+f2", 55, -30.0 } }, alternating, 2, 10.0, 6.0 },
            { "20 dB apart, mono", { loud, { "en+f2", 55, -40.0 } }, alternating, 1, 20.0, 6.0 },
            { "30 dB apart", { loud, { "en+f3", 60, -50.0 } }, alternating, 2, 30.0, 10.0 },
            { "three talkers, 0, -10, -20 dB", { loud, { "en+f2", 55, -30.0 }, { "en-gb+m3", 30, -40.0 } }, { { 0, 2 }, { 1, 2 }, { 2, 2 }, { 0, 1 }, { 2, 2 }, { 1, 2 } }, 2, 20.0, 6.0 },
            { "within 2 dB", { loud, { "en+f3", 60, -21.5 } }, alternating, 2, 1.5, -1.0 },
        };

        constexpr double noiseDbfs = -60.0, maxPauseRiseDb = 8.0;
        const TemporaryFolder folder;
        std::cout << "layout                          gap: input alone  auto stage   pauses up: alone  auto stage   "
                     "target: LUFS  dBTP\n";

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.layout);
            const auto recording = makeTalkerRecording (folder.get(), c.talkers, c.turns, c.channels, noiseDbfs);
            const auto input = folder.file ("input.wav");
            juce::String error;
            ASSERT_TRUE (QuorlinHost::writeWavFile (input, { recording.samples, recording.sampleRate, 24 }, error)) << error;

            const auto numTalkers = (int) c.talkers.size();
            const auto before = measure (recording.samples, recording, numTalkers);

            const auto render = [&] (const juce::StringArray& extra) {
                const auto output = folder.file ("output.wav");
                juce::StringArray args { "render", input.getFullPathName(), "-o", output.getFullPathName(), "--force" };
                args.addArray (extra);
                const auto result = runHost (args, folder.get(), Capture::stdoutOnly);
                EXPECT_EQ (result.exitCode, 0) << result.output;
                return readBack (output);
            };

            const auto alone = measure (render ({}), recording, numTalkers);
            const auto automatic = measure (render ({ "--pre-gain", "auto" }), recording, numTalkers);
            const auto stage = measure (render ({ "--level-voices" }), recording, numTalkers);
            const auto targeted = QuorlinHost::measureLoudness (render ({ "--level-voices", "--target-lufs", "-16", "--max-true-peak", "-1" }),
                                                                recording.sampleRate);

            std::cout << juce::String (c.layout).paddedRight (' ', 36) << figure (before.gapDb) << figure (alone.gapDb)
                      << figure (automatic.gapDb) << figure (stage.gapDb) << "          "
                      << figure (alone.pausesLufs - before.pausesLufs) << figure (automatic.pausesLufs - before.pausesLufs)
                      << figure (stage.pausesLufs - before.pausesLufs) << "     " << figure (targeted.integratedLufs)
                      << figure (targeted.truePeakDbtp) << std::endl;

            EXPECT_NEAR (before.gapDb, c.nominalGapDb, 3.0) << "the recording is not what the case says";
            EXPECT_LE (targeted.truePeakDbtp, -1.0);

            // Speech as peaky as this reaches -16 LUFS under a -1 dBTP ceiling
            // in two channels; one channel, measured 3 dB lower for the same
            // samples, would need a limiter: the ceiling holds the gain short.
            if (c.channels == 2)
                EXPECT_NEAR (targeted.integratedLufs, -16.0, 0.5);
            else
                EXPECT_LE (targeted.integratedLufs, -16.0 + 0.5);

            if (c.aimGapDb >= 0.0)
            {
                EXPECT_LE (stage.gapDb, c.aimGapDb);
                EXPECT_LE (stage.pausesLufs - before.pausesLufs, maxPauseRiseDb);
            }
            else
            {
                // An even talk keeps the plug-in's gap; its pauses keep the
                // plug-in's level too, unless that lifts them past the rise
                // any pause may take.
                EXPECT_NEAR (stage.gapDb, alone.gapDb, 1.5);
                EXPECT_LE (stage.pausesLufs, alone.pausesLufs + 3.0);
                EXPECT_GE (stage.pausesLufs, juce::jmin (alone.pausesLufs, before.pausesLufs + QuorlinHost::VoiceLeveller::roomRiseDb) - 3.0);
            }
        }
    }

    // The stage's report: its gain range in the text and the JSON (null
    // without it), its own curve in the picture, and the same files and lines
    // whether the files are rendered one at a time or several at once.
    TEST (VoiceLevelling, ReportsItsGainAndGivesTheSameFilesWhateverTheJobs)
    {
        const TemporaryFolder folder;
        juce::StringArray inputs;

        for (int i = 0; i < 3; ++i)
        {
            const auto file = folder.file ("talk" + juce::String (i) + ".wav");
            // The three files differ on purpose: 1, 2 and 1 channels, with a third level of -36,
            // -39 and -42, so a mix-up between parallel jobs would show in the files.
            auto speech = QuorlinHost::makeSpeechLike (48000.0, 1 + i % 2, { -12.0f, -12.0f, -36.0f - 3.0f * (float) i, -36.0f }, 2.5, i + 3);
            juce::String error;
            ASSERT_TRUE (QuorlinHost::writeWavFile (file, { speech, 48000.0, 24 }, error)) << error;
            inputs.add (file.getFullPathName());
        }

        // The job count also names the output folder, so runs with different counts don't
        // overwrite each other's files. It works on a copy of inputs, which stays a plain list of
        // paths for later use.
        const auto renderInto = [&] (const juce::String& jobs, const juce::StringArray& extra) {
            auto args = inputs;
            args.insert (0, "render");
            args.addArray ({ "-o", folder.file ("out-j" + jobs).getFullPathName(), "-j", jobs, "--force", "--level-voices" });
            args.addArray (extra);
            return runHost (args, folder.get(), Capture::stdoutOnly);
        };

        const auto one = renderInto ("1", { "--target-lufs", "-18" });
        const auto several = renderInto ("8", { "--target-lufs", "-18" });
        ASSERT_EQ (one.exitCode, 0) << one.output;
        ASSERT_EQ (several.exitCode, 0) << several.output;
        // The folder name is the one expected difference in the text, so it is made equal first;
        // the order of the lines must match too.
        EXPECT_EQ (one.output.replace ("out-j1", "out"), several.output.replace ("out-j8", "out"));
        EXPECT_TRUE (one.output.contains ("  level voices: ")) << one.output;

        for (int i = 0; i < 3; ++i)
        {
            const auto name = "talk" + juce::String (i) + ".wav";
            // Comparing inside EXPECT_TRUE keeps a failure message to the file name instead of a
            // dump of bytes.
            EXPECT_TRUE (bytesOf (folder.file ("out-j1/" + name)) == bytesOf (folder.file ("out-j8/" + name))) << name;
        }

        folder.file ("plots").createDirectory();
        const auto json = renderInto ("2", { "--json", "--plot", folder.file ("plots").getFullPathName() });
        // Rendered without the levelling or a target, as the counterpart whose report must have
        // neither gain range nor limiter reduction.
        const auto plain = runHost ({ "render", inputs[0], "-o", folder.file ("plain.wav").getFullPathName(), "--json" }, folder.get(),
                                    Capture::stdoutOnly);
        ASSERT_EQ (json.exitCode, 0) << json.output;
        ASSERT_EQ (plain.exitCode, 0) << plain.output;

        for (const auto& line : messageLines (json.output))
        {
            const auto report = juce::JSON::parse (line);
            const auto range = report["levelVoicesDb"];
            // The range must reach down to 0 dB or below, and its top must lie above 12 and at
            // most at 30 dB, so a stage that hardly acts fails as well as one that boosts without
            // bound.
            EXPECT_LE ((double) range["min"], 0.0) << line;
            EXPECT_GT ((double) range["max"], 12.0) << line;
            EXPECT_LE ((double) range["max"], 30.0) << line;
        }

        // A JSON null parses to a void var.
        EXPECT_TRUE (juce::JSON::parse (plain.output)["levelVoicesDb"].isVoid()) << plain.output;

        for (int i = 0; i < 3; ++i)
        {
            const auto image = juce::ImageFileFormat::loadFrom (folder.file ("plots/talk" + juce::String (i) + ".png"));
            ASSERT_TRUE (image.isValid());
            EXPECT_TRUE (PixelProbe::showsColour (image, QuorlinHost::PlotColours::levelling)) << "the stage's curve";
            EXPECT_TRUE (PixelProbe::showsColour (image, QuorlinHost::PlotColours::gain)) << "the plug-in's curve";
        }

        // With a target beyond what the ceiling lets the gain reach, the
        // limiter acts: its reduction in the JSON and as its own curve.
        folder.file ("limited").createDirectory();
        // Uses the two-channel input, talk1, with a target 8 dB above the -18 of the earlier runs.
        const auto limited = runHost ({ "render", inputs[1], "-o", folder.file ("limited/talk1.wav").getFullPathName(), "--level-voices",
                                        "--target-lufs", "-10", "--json", "--plot", folder.file ("limited/talk1.png").getFullPathName() },
                                      folder.get(), Capture::stdoutOnly);
        ASSERT_EQ (limited.exitCode, 0) << limited.output;
        const auto reduction = juce::JSON::parse (limited.output)["limiterReductionDb"];
        EXPECT_GT ((double) reduction["largest"], 1.0) << limited.output;
        EXPECT_GT ((double) reduction["typical"], 0.0) << limited.output;
        // Together with the check above, this places the typical reduction above zero and no
        // higher than the largest.
        EXPECT_LE ((double) reduction["typical"], (double) reduction["largest"]) << limited.output;
        EXPECT_TRUE (juce::JSON::parse (plain.output)["limiterReductionDb"].isVoid()) << plain.output;
        const auto limitedImage = juce::ImageFileFormat::loadFrom (folder.file ("limited/talk1.png"));
        ASSERT_TRUE (limitedImage.isValid());
        EXPECT_TRUE (PixelProbe::showsColour (limitedImage, QuorlinHost::PlotColours::limiter)) << "the limiter's curve";
        EXPECT_TRUE (PixelProbe::showsColour (limitedImage, QuorlinHost::PlotColours::levelling)) << "the stage's curve";

        const auto help = runHost ({ "--help" }, folder.get(), Capture::stdoutOnly);
        EXPECT_TRUE (help.output.contains ("--level-voices")) << help.output;
        EXPECT_TRUE (help.output.contains ("between words and in pauses")) << help.output;
    }
}
