#include "helpers/PixelProbe.h"
#include "HostTestSupport.h"
#include "TestBundle.h"

#include "audiofiles/AudioFiles.h"
#include "loudness/Loudness.h"
#include "loudness/LoudnessPlot.h"
#include "signals/SpeechLikeSignal.h"

#include <regex>
#include <string>

namespace
{
    void writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, int bits = 24)
    {
        juce::String error;
        ASSERT_TRUE (QuorlinHost::writeWavFile (file, { samples, 48000.0, bits }, error)) << error;
    }

    /** The recording the install script levels as its demonstration. */
    juce::AudioBuffer<float> demoRecording()
    {
        return QuorlinHost::makeSpeechLike (48000.0, 2, { -12.0f, -34.0f, -18.0f, -40.0f, -10.0f, -28.0f }, 2.5, 7);
    }

    TEST (BatchRender, SeveralAtOnceGiveTheSameFilesInInputOrderAndABrokenOneFailsAlone)
    {
        const TemporaryFolder folder;
        juce::StringArray inputs;

        for (int i = 0; i < 8; ++i)
        {
            const auto file = folder.file ("talk" + juce::String (i) + ".wav");
            writeWav (file, QuorlinHost::makeSpeechLike (48000.0, 1 + i % 2, { -38.0f + 4.0f * (float) i, -12.0f }, 0.6, i + 1));
            inputs.add (file.getFullPathName());
        }

        // Its header is whole, so it passes the check before rendering; its data ends a little early.
        juce::MemoryBlock data;
        folder.file ("talk5.wav").loadFileAsData (data);
        folder.file ("talk5.wav").replaceWithData (data.getData(), data.getSize() - 9);

        const auto renderInto = [&] (const juce::String& jobs) {
            auto args = inputs;
            args.insert (0, "render");
            args.addArray ({ "-o", folder.file ("out-j" + jobs).getFullPathName(), "-j", jobs });
            return runHost (args, folder.get(), Capture::stdoutOnly);
        };

        const auto one = renderInto ("1");
        const auto four = renderInto ("4");
        EXPECT_NE (one.exitCode, 0);
        EXPECT_NE (four.exitCode, 0);
        EXPECT_EQ (one.output.replace ("out-j1", "out"), four.output.replace ("out-j4", "out")) << "the same lines in the same order";

        auto lastLine = -1;
        const auto lines = juce::StringArray::fromLines (four.output);

        for (int i = 0; i < 8; ++i)
        {
            SCOPED_TRACE (i);
            const auto name = "talk" + juce::String (i) + ".wav";
            const auto line = lines.indexOf (name + " -> " + folder.file ("out-j4/" + name).getFullPathName());

            if (i == 5)
            {
                EXPECT_LT (line, 0) << four.output;
                EXPECT_FALSE (folder.file ("out-j4/" + name).exists());
                continue;
            }

            EXPECT_GT (line, lastLine) << four.output;
            lastLine = line;
            EXPECT_TRUE (bytesOf (folder.file ("out-j1/" + name)) == bytesOf (folder.file ("out-j4/" + name)));
        }

        auto args = inputs;
        args.insert (0, "render");
        args.addArray ({ "-o", folder.file ("out-again").getFullPathName(), "-j", "3" });
        const auto messages = runHost (args, folder.get(), Capture::stderrOnly);
        EXPECT_NE (messages.exitCode, 0);
        EXPECT_TRUE (messages.output.contains ("talk5.wav: its audio data ends early")) << messages.output;
        EXPECT_TRUE (messages.output.contains ("1 of 8 files failed: talk5.wav")) << messages.output;
    }

    TEST (BatchRender, OneProgressBarForTheWholeBatchOnATerminal)
    {
        const TemporaryFolder folder;
        juce::StringArray command { "env", "HOME=" + folder.get().getFullPathName(), QUORLIN_HOST_EXE, "render" };

        for (int i = 0; i < 4; ++i)
        {
            writeWav (folder.file ("talk" + juce::String (i) + ".wav"), QuorlinHost::makeSpeechLike (48000.0, 2, { -20.0f }, 1.0, i));
            command.add (folder.file ("talk" + juce::String (i) + ".wav").getFullPathName());
        }

        command.addArray ({ "-o", folder.file ("out").getFullPathName(), "-j", "2", "--plugin", testBundle().getFullPathName() });

        // script(1) runs the command with its stdout on a pseudo-terminal.
        juce::StringArray quoted;

        for (const auto& word : command)
            quoted.add ("'" + word + "'");

        const auto result = runProcess ({ "script", "-qec", quoted.joinIntoString (" "), "/dev/null" });
        ASSERT_EQ (result.exitCode, 0) << result.output;
        EXPECT_TRUE (result.output.contains ("] 100%")) << result.output;

        // One bar for the batch: it never starts again from the left, as one bar per file would.
        auto last = -1;

        for (auto at = result.output.indexOf ("%"); at >= 0; at = result.output.indexOf (at + 1, "%"))
        {
            const auto percent = result.output.substring (at - 3, at).trim().getIntValue();
            EXPECT_GE (percent, last) << result.output;
            last = percent;
        }

        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE (folder.file ("out/talk" + juce::String (i) + ".wav").existsAsFile());
    }

    TEST (BatchRender, ALoudnessTargetIsReachedUnderTheCeilingWhereverItLies)
    {
        const TemporaryFolder folder;
        writeWav (folder.file ("demo.wav"), demoRecording());

        // A target the ceiling would stop is reached all the same: the
        // limiter after the plug-in takes the rest, and says how much. Only
        // a target far beyond what speech gives under the ceiling is missed.
        struct Case
        {
            const char* target;
            const char* ceiling;
            bool reached;
        };
        const Case cases[] { { "-16", nullptr, true }, { "-23", nullptr, true }, { "-16", "-0.5", true }, { "-12", nullptr, true }, { "-6", nullptr, false }, { "-9", "-6", false } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.target) + " LUFS, ceiling " + (c.ceiling != nullptr ? c.ceiling : "default"));
            juce::StringArray args { "render", folder.file ("demo.wav").getFullPathName(), "-o",
                                     folder.file ("out.wav").getFullPathName(), "--force", "--target-lufs", c.target };

            if (c.ceiling != nullptr)
                args.addArray ({ "--max-true-peak", c.ceiling });

            const auto result = runHost (args, folder.get(), Capture::stdoutOnly);
            ASSERT_EQ (result.exitCode, 0) << result.output;

            const auto written = QuorlinHost::measureLoudness (readWav (folder.file ("out.wav")).samples, 48000.0);
            const auto target = juce::String (c.target).getDoubleValue();
            const auto ceiling = c.ceiling != nullptr ? juce::String (c.ceiling).getDoubleValue() : -1.0;
            EXPECT_LE (written.truePeakDbtp, ceiling);
            // It says how much it took, or that it took nothing.
            EXPECT_TRUE (result.output.contains ("  limiter: at most -") || result.output.contains ("  limiter: did not act (the true peak stayed under"))
                << result.output;
            EXPECT_FALSE (result.output.contains ("at most -0.0 dB")) << result.output;

            if (c.reached)
            {
                EXPECT_NEAR (written.integratedLufs, target, 0.1);
                EXPECT_TRUE (result.output.contains ("target: " + juce::String (target, 1) + " LUFS reached")) << result.output;
            }
            else
            {
                EXPECT_LT (written.integratedLufs, target - 0.5);
                EXPECT_NEAR (written.truePeakDbtp, ceiling, 0.3);
                EXPECT_TRUE (result.output.contains ("not reached: the true-peak ceiling of " + juce::String (ceiling, 1) + " dBTP"))
                    << result.output;
                EXPECT_TRUE (result.output.contains ("giving " + juce::String (written.integratedLufs, 1) + " LUFS")) << result.output;
            }
        }
    }

    TEST (BatchRender, ATargetIsJudgedReachedByWhatTheWrittenFileMeasures)
    {
        // Near -70 LUFS the measure's gate drops the quiet parts as the gain
        // lowers them, and the file measures louder than the target.
        const TemporaryFolder folder;
        writeWav (folder.file ("demo.wav"), demoRecording());

        for (const auto* target : { "-70", "-69.5", "-40" })
        {
            SCOPED_TRACE (target);
            const auto out = folder.file ("out.wav");
            const auto text = runHost ({ "render", folder.file ("demo.wav").getFullPathName(), "-o", out.getFullPathName(), "--force",
                                         "--target-lufs", target },
                                       folder.get(), Capture::stdoutOnly);
            ASSERT_EQ (text.exitCode, 0) << text.output;
            const auto written = QuorlinHost::measureLoudness (readWav (out).samples, 48000.0);
            const auto reached = std::abs (written.integratedLufs - juce::String (target).getDoubleValue()) <= 0.1;
            const auto named = "target: " + juce::String (juce::String (target).getDoubleValue(), 1) + " LUFS ";

            EXPECT_TRUE (text.output.contains (named + (reached ? "reached" : "not reached: "))) << text.output;

            if (! reached && std::isfinite (written.integratedLufs))
            {
                EXPECT_TRUE (text.output.contains (juce::String (written.integratedLufs, 1) + " LUFS\n")) << text.output;
            }

            const auto json = runHost ({ "render", folder.file ("demo.wav").getFullPathName(), "-o", out.getFullPathName(), "--force",
                                         "--target-lufs", target, "--json" },
                                       folder.get(), Capture::stdoutOnly);
            EXPECT_TRUE (json.output.contains (juce::String ("\"targetReached\": ") + (reached ? "true" : "false"))) << json.output;
        }
    }

    TEST (BatchRender, ATargetUnderTheGateNeverTurnsTheFileIntoSilence)
    {
        // A file that measures louder than a target near -70 LUFS does so
        // because the gate drops its quiet parts; turning it down further
        // would only drop more, until nothing is left to measure.
        const TemporaryFolder folder;
        writeWav (folder.file ("demo.wav"), demoRecording());

        for (const auto* name : { "out.wav", "out.mp3", "out.opus" })
            for (const auto* target : { "-70", "-65" })
            {
                SCOPED_TRACE (juce::String (name) + " at " + target);
                const auto result = runHost ({ "render", folder.file ("demo.wav").getFullPathName(), "-o", folder.file (name).getFullPathName(),
                                               "--force", "--target-lufs", target, "--json" },
                                             folder.get(), Capture::stdoutOnly);
                ASSERT_EQ (result.exitCode, 0) << result.output;
                const auto report = juce::JSON::parse (result.output);
                const auto after = (double) report["after"]["integratedLufs"];
                EXPECT_FALSE (report["after"]["integratedLufs"].isVoid()) << result.output;
                EXPECT_GT (after, juce::String (target).getDoubleValue()) << result.output;
                EXPECT_LT (after, juce::String (target).getDoubleValue() + 4.0) << result.output;
                EXPECT_FALSE ((bool) report["targetReached"]) << result.output;
            }
    }

    TEST (BatchRender, JsonReportsOneObjectPerFileWithNullForMinusInfinity)
    {
        const TemporaryFolder folder;
        writeWav (folder.file ("demo.wav"), demoRecording());
        juce::AudioBuffer<float> silence (2, 48000);
        silence.clear();
        writeWav (folder.file ("silence.wav"), silence);

        const auto result = runHost ({ "render", folder.file ("demo.wav").getFullPathName(), folder.file ("silence.wav").getFullPathName(),
                                       "-o", folder.file ("out").getFullPathName(), "--json", "--pre-gain", "3",
                                       "--target-lufs", "-18" },
                                     folder.get(), Capture::stdoutOnly);
        ASSERT_EQ (result.exitCode, 0) << result.output;

        const auto lines = messageLines (result.output);
        ASSERT_EQ (lines.size(), 2) << result.output;

        const auto demo = juce::JSON::parse (lines[0]);
        EXPECT_EQ (demo["input"].toString(), folder.file ("demo.wav").getFullPathName());
        EXPECT_EQ (demo["output"].toString(), folder.file ("out/demo.wav").getFullPathName());
        EXPECT_NEAR ((double) demo["after"]["integratedLufs"], -18.0, 0.1);
        EXPECT_LT ((double) demo["before"]["integratedLufs"], -18.0);
        EXPECT_GT ((double) demo["before"]["rangeLu"], (double) demo["after"]["rangeLu"]);
        EXPECT_TRUE (demo["after"]["truePeakDbtp"].isDouble());
        EXPECT_EQ ((double) demo["preGainDb"], 3.0);
        EXPECT_TRUE (demo["gainDb"].isDouble());
        EXPECT_EQ ((double) demo["targetLufs"], -18.0);
        EXPECT_TRUE ((bool) demo["targetReached"]);
        EXPECT_GE ((double) demo["seconds"], 0.0);

        // Every figure is printed rounded, as the text report rounds: two
        // decimals, three for the seconds, never the double's long tail.
        for (const auto& line : lines)
        {
            const std::string text = line.toStdString();
            const std::regex figure ("\"(\\w+)\": (-?[0-9][0-9.eE+-]*)");
            auto count = 0;

            for (std::sregex_iterator match (text.begin(), text.end(), figure), end; match != end; ++match, ++count)
            {
                const auto decimals = (*match)[1] == "seconds" ? "3" : "2";
                EXPECT_TRUE (std::regex_match ((*match)[2].str(), std::regex (std::string ("-?[0-9]+\\.[0-9]{") + decimals + "}")))
                    << (*match)[1] << ": " << (*match)[2] << " in " << text;
            }

            EXPECT_GE (count, 3) << text;
        }

        const auto silent = juce::JSON::parse (lines[1]);
        EXPECT_EQ (silent["input"].toString(), folder.file ("silence.wav").getFullPathName());
        EXPECT_TRUE (silent["before"]["integratedLufs"].isVoid()) << lines[1];
        EXPECT_TRUE (silent["after"]["truePeakDbtp"].isVoid()) << lines[1];
        EXPECT_FALSE ((bool) silent["targetReached"]);
    }

    /** Integrated loudness of a stretch of a file, in seconds. */
    double loudnessOfStretch (const juce::AudioBuffer<float>& audio, double from, double to)
    {
        const auto start = (int) (from * 48000.0), length = (int) ((to - from) * 48000.0);
        juce::AudioBuffer<float> stretch (audio.getNumChannels(), length);

        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            stretch.copyFrom (ch, 0, audio, ch, start, length);

        return QuorlinHost::measureLoudness (stretch, 48000.0).integratedLufs;
    }

    TEST (BatchRender, AutomaticPreGainNarrowsTheGapBetweenAQuietAndALoudTalker)
    {
        const TemporaryFolder folder;
        // A talker far from the microphone, then one close to it, both quiet as recorded.
        writeWav (folder.file ("distant.wav"), QuorlinHost::makeSpeechLike (48000.0, 2, { -45.0f, -45.0f, -33.0f, -33.0f }, 3.0, 9));

        const auto gapAfter = [&] (const juce::StringArray& extra) {
            juce::StringArray args { "render", folder.file ("distant.wav").getFullPathName(), "-o",
                                     folder.file ("out.wav").getFullPathName(), "--force" };
            args.addArray (extra);
            const auto result = runHost (args, folder.get(), Capture::stdoutOnly);
            EXPECT_EQ (result.exitCode, 0) << result.output;
            const auto out = readWav (folder.file ("out.wav")).samples;
            return loudnessOfStretch (out, 7.0, 11.5) - loudnessOfStretch (out, 1.0, 5.5);
        };

        const auto gapBefore = [&] {
            const auto in = readWav (folder.file ("distant.wav")).samples;
            return loudnessOfStretch (in, 7.0, 11.5) - loudnessOfStretch (in, 1.0, 5.5);
        }();

        const auto plain = gapAfter ({});
        const auto staged = gapAfter ({ "--pre-gain", "auto" });
        EXPECT_GT (gapBefore, 10.0);
        EXPECT_LT (staged, plain - 2.0) << "gap before " << gapBefore << " LU, levelled " << plain << " LU, staged " << staged << " LU";
    }

    TEST (BatchRender, PlotsShowTheLoudnessBeforeAndAfterForOneFileOrAFolderOfThem)
    {
        const TemporaryFolder folder;
        writeWav (folder.file ("demo.wav"), demoRecording());
        writeWav (folder.file ("quiet.wav"), QuorlinHost::makeSpeechLike (48000.0, 1, { -40.0f, -30.0f }, 2.0, 4));
        folder.file ("plots").createDirectory();

        const auto one = runHost ({ "render", folder.file ("demo.wav").getFullPathName(), "-o", folder.file ("demo-out.wav").getFullPathName(),
                                    "--plot", folder.file ("demo.png").getFullPathName(), "--target-lufs", "-16" },
                                  folder.get());
        const auto several = runHost ({ "render", folder.file ("demo.wav").getFullPathName(), folder.file ("quiet.wav").getFullPathName(),
                                        "-o", folder.file ("out").getFullPathName(), "--plot", folder.file ("plots").getFullPathName() },
                                      folder.get());
        // A picture folder not there yet is made, with its parents, as an output folder is.
        const auto fresh = runHost ({ "render", folder.file ("demo.wav").getFullPathName(), "-o", folder.file ("fresh-out").getFullPathName() + "/",
                                      "--plot", folder.file ("fresh/plots").getFullPathName() + "/" },
                                    folder.get());
        ASSERT_EQ (one.exitCode, 0) << one.output;
        ASSERT_EQ (several.exitCode, 0) << several.output;
        ASSERT_EQ (fresh.exitCode, 0) << fresh.output;

        for (const auto* name : { "demo.png", "plots/demo.png", "plots/quiet.png", "fresh/plots/demo.png" })
        {
            SCOPED_TRACE (name);
            const auto image = juce::ImageFileFormat::loadFrom (folder.file (name));
            ASSERT_TRUE (image.isValid());
            EXPECT_EQ (image.getWidth(), 1200);
            EXPECT_EQ (image.getHeight(), 500);
            EXPECT_TRUE (PixelProbe::showsColour (image, QuorlinHost::PlotColours::before)) << "the curve before";
            EXPECT_TRUE (PixelProbe::showsColour (image, QuorlinHost::PlotColours::after)) << "the curve after";
        }
    }

    TEST (BatchRender, PicturesDrawnManyAtOnceMatchThemDrawnOneByOne)
    {
        const TemporaryFolder folder;
        juce::StringArray inputs;

        // Names of letters of their own, so each picture's title meets the typeface's glyphs fresh.
        const char* names[] { "alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india", "juliett", "kilo", "lima" };

        for (int i = 0; i < 12; ++i)
        {
            const auto file = folder.file (juce::String (names[i]) + "-" + juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar) ('A' + 2 * i)), 3) + ".wav");
            writeWav (file, QuorlinHost::makeSpeechLike (48000.0, 1 + i % 2, { -36.0f + 2.0f * (float) i, -14.0f }, 0.5, i + 1));
            inputs.add (file.getFullPathName());
        }

        const auto drawWith = [&] (const juce::String& jobs) {
            auto args = inputs;
            args.insert (0, "render");
            args.addArray ({ "-o", folder.file ("out-j" + jobs).getFullPathName() + "/", "-j", jobs, "--plot",
                             folder.file ("plots-j" + jobs).getFullPathName() + "/", "--target-lufs", "-16" });
            folder.file ("plots-j" + jobs).createDirectory();
            return runHost (args, folder.get());
        };

        const auto oneByOne = drawWith ("1");
        ASSERT_EQ (oneByOne.exitCode, 0) << oneByOne.output;

        for (int round = 0; round < 3; ++round)
        {
            SCOPED_TRACE ("round " + std::to_string (round));
            folder.file ("plots-j12").deleteRecursively();
            folder.file ("out-j12").deleteRecursively();
            const auto atOnce = drawWith ("12");
            ASSERT_EQ (atOnce.exitCode, 0) << atOnce.output;

            for (const auto& input : inputs)
            {
                const auto png = juce::File (input).getFileNameWithoutExtension() + ".png";
                const auto one = juce::ImageFileFormat::loadFrom (folder.file ("plots-j1").getChildFile (png));
                const auto many = juce::ImageFileFormat::loadFrom (folder.file ("plots-j12").getChildFile (png));
                ASSERT_TRUE (one.isValid() && many.isValid()) << png;
                EXPECT_TRUE (PixelProbe::sameImage (one, many)) << png;
            }
        }
    }
}
