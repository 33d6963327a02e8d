#include "HostTestSupport.h"
#include "TestBundle.h"

#include "audiofiles/AudioFiles.h"
#include "loudness/Loudness.h"
#include "signals/SpeechLikeSignal.h"

namespace
{
    TEST (NamedTargets, ANameGivesItsLoudnessAndItsCeiling)
    {
        const TemporaryFolder folder;
        juce::String error;
        const auto in = folder.file ("talk.wav");
        ASSERT_TRUE (QuorlinHost::writeWavFile (in, { QuorlinHost::makeSpeechLike (48000.0, 2, { -20.0f, -30.0f }, 2.0, 4), 48000.0, 24 }, error));

        struct Case
        {
            const char* name;
            double lufs, ceiling;
            const char* maxTruePeak; // given beside the name, or nullptr
        };
        const Case cases[] { { "podcast", -16.0, -1.0, nullptr }, { "ebu-r128", -23.0, -1.0, nullptr }, { "atsc-a85", -24.0, -2.0, nullptr }, { "spotify", -14.0, -1.0, nullptr }, { "apple-podcasts", -16.0, -1.0, nullptr }, { "podcast", -16.0, -3.0, "-3" } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            juce::StringArray args { "render", in.getFullPathName(), "-o", folder.file ("out.wav").getFullPathName(), "--force", "--json",
                                     "--target-lufs", c.name };

            if (c.maxTruePeak != nullptr)
                args.addArray ({ "--max-true-peak", c.maxTruePeak });

            const auto result = runHost (args, folder.get(), Capture::stdoutOnly);
            ASSERT_EQ (result.exitCode, 0) << result.output;
            const auto report = juce::JSON::parse (result.output);
            EXPECT_EQ ((double) report["targetLufs"], c.lufs) << result.output;
            EXPECT_TRUE ((bool) report["targetReached"]) << result.output;

            const auto written = QuorlinHost::measureLoudness (readWav (folder.file ("out.wav")).samples, 48000.0);
            EXPECT_LE (written.truePeakDbtp, c.ceiling) << result.output;
        }

        const auto unknown = runHost ({ "render", in.getFullPathName(), "-o", folder.file ("out.wav").getFullPathName(), "--force",
                                        "--target-lufs", "broadcast" },
                                      folder.get());
        EXPECT_NE (unknown.exitCode, 0);
        EXPECT_TRUE (unknown.output.contains ("or one of podcast, apple-podcasts, spotify, ebu-r128, atsc-a85, got \"broadcast\""))
            << unknown.output;
    }

    TEST (Analyse, MeasuresWithoutWritingAndSaysWhichTargetsTheFileMeets)
    {
        const TemporaryFolder folder;
        juce::String error;
        const auto in = folder.file ("talk.wav");
        ASSERT_TRUE (QuorlinHost::writeWavFile (in, { QuorlinHost::makeSpeechLike (48000.0, 2, { -14.0f, -34.0f, -16.0f }, 2.0, 5), 48000.0, 24 }, error));

        // A file rendered to EBU R 128's target passes it, and fails the podcast's by about 7 LU.
        const auto rendered = runHost ({ "render", in.getFullPathName(), "-o", folder.file ("ebu.wav").getFullPathName(), "--target-lufs", "ebu-r128" },
                                       folder.get(), Capture::stdoutOnly);
        ASSERT_EQ (rendered.exitCode, 0) << rendered.output;
        const auto before = folder.get().findChildFiles (juce::File::findFilesAndDirectories, true).size();

        const auto json = runHost ({ "analyse", folder.file ("ebu.wav").getFullPathName(), in.getFullPathName(), "--json", "--level-voices" },
                                   folder.get(), Capture::stdoutOnly);
        ASSERT_EQ (json.exitCode, 0) << json.output;
        EXPECT_EQ (folder.get().findChildFiles (juce::File::findFilesAndDirectories, true).size(), before) << "nothing written";

        const auto lines = juce::StringArray::fromLines (json.output.trim());
        ASSERT_EQ (lines.size(), 2) << json.output;
        const auto ebu = juce::JSON::parse (lines[0]);
        const auto original = juce::JSON::parse (lines[1]);
        const auto measured = QuorlinHost::measureLoudness (readWav (in).samples, 48000.0);

        EXPECT_NEAR ((double) original["integratedLufs"], measured.integratedLufs, 0.01);
        EXPECT_NEAR ((double) original["rangeLu"], measured.rangeLu, 0.01);
        EXPECT_NEAR ((double) original["truePeakDbtp"], measured.truePeakDbtp, 0.01);
        EXPECT_GT ((double) original["levelVoicesDb"]["max"], 3.0) << "the quiet talker would be lifted: " << json.output;

        const auto verdict = [] (const juce::var& file, const char* name) {
            for (const auto& target : *file["targets"].getArray())
                if (target["name"].toString() == name)
                    return target;

            return juce::var();
        };

        EXPECT_TRUE ((bool) verdict (ebu, "ebu-r128")["passes"]) << json.output;
        EXPECT_FALSE ((bool) verdict (ebu, "podcast")["passes"]) << json.output;
        EXPECT_NEAR ((double) verdict (ebu, "podcast")["loudnessOffLu"], -7.0, 0.2) << json.output;

        const auto text = runHost ({ "analyse", folder.file ("ebu.wav").getFullPathName() }, folder.get(), Capture::stdoutOnly);
        ASSERT_EQ (text.exitCode, 0) << text.output;
        EXPECT_TRUE (text.output.contains ("  ebu-r128       -23.0 LUFS, -1.0 dBTP: passes\n")) << text.output;
        EXPECT_TRUE (text.output.contains ("  podcast        -16.0 LUFS, -1.0 dBTP: fails: quiet by 7.0 LU\n")) << text.output;

        const auto folderGiven = runHost ({ "analyse", folder.get().getFullPathName() }, folder.get());
        EXPECT_EQ (folderGiven.exitCode, 1);
        EXPECT_TRUE (folderGiven.output.contains ("is a folder, not an audio file")) << folderGiven.output;
    }
}
