#include "HostTestSupport.h"
#include "TestBundle.h"

#include "audiofiles/AudioFiles.h"
#include "signals/SpeechLikeSignal.h"

namespace
{
    TEST (ForgivingOptions, AnUnknownOptionNamesTheNearestAndPointsToTheHelp)
    {
        const TemporaryFolder folder;
        juce::String error;
        const auto in = folder.file ("talk.wav");
        ASSERT_TRUE (QuorlinHost::writeWavFile (in, { QuorlinHost::makeSpeechLike (48000.0, 2, { -20.0f }, 0.3, 1), 48000.0, 24 }, error));
        const auto out = folder.file ("out.wav").getFullPathName();

        struct Case
        {
            juce::StringArray args;
            const char* message;
            bool pointsToHelp = true;
        };
        const Case cases[] {
            { { "render", in.getFullPathName(), "-o", out, "--target-lfus", "-16" }, "unknown option --target-lfus; did you mean --target-lufs?" },
            { { "render", in.getFullPathName(), "-o", out, "--level-voice" }, "unknown option --level-voice; did you mean --level-voices?" },
            { { "render", in.getFullPathName(), "-o", out, "--target-LUFS", "-16" }, "unknown option --target-LUFS; did you mean --target-lufs?" },
            { { "render", in.getFullPathName(), "-o", out, "--skip" }, "did you mean --skip-existing?" },
            { { "render", in.getFullPathName(), "-o", out, "--frobnicate" }, "unknown option --frobnicate (quorlin-host --help" },
            { { "render", in.getFullPathName(), "-o", out, "--json=yes" }, "--json takes no value", false },
            { { "render", in.getFullPathName(), "-o", out, "--target-lufs=" }, "--target-lufs needs a value", false },
            { { "info", "--jsno" }, "did you mean --json?" },
            { { "rendr", in.getFullPathName() }, "unknown command rendr; did you mean render?" },
            { { "--verison" }, "did you mean --version?" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.args.joinIntoString (" "));
            const auto result = runHost (c.args, folder.get());
            EXPECT_NE (result.exitCode, 0);
            EXPECT_TRUE (result.output.contains (c.message)) << result.output;
            EXPECT_EQ (result.output.contains ("--help"), c.pointsToHelp) << result.output;
            EXPECT_EQ (messageLines (result.output).size(), 1) << result.output;
            EXPECT_FALSE (folder.file ("out.wav").exists());
        }
    }

    TEST (ForgivingOptions, AValueMayFollowAnEqualsSign)
    {
        const TemporaryFolder folder;
        juce::String error;
        const auto in = folder.file ("talk.wav");
        ASSERT_TRUE (QuorlinHost::writeWavFile (in, { QuorlinHost::makeSpeechLike (48000.0, 2, { -20.0f, -30.0f }, 1.0, 1), 48000.0, 24 }, error));

        const auto result = runHost ({ "render", in.getFullPathName(), "-o", folder.file ("out.flac").getFullPathName(), "--target-lufs=-16",
                                       "--set=sensitivity=7", "--max-true-peak=-2", "--json" },
                                     folder.get(), Capture::stdoutOnly);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        const auto report = juce::JSON::parse (result.output);
        EXPECT_EQ ((double) report["targetLufs"], -16.0) << result.output;
        EXPECT_TRUE ((bool) report["targetReached"]) << result.output;
        EXPECT_LE ((double) report["after"]["truePeakDbtp"], -2.0) << result.output;
    }

    TEST (ForgivingOptions, VersionIsTheBuildsOwn)
    {
        const TemporaryFolder folder;
        const auto version = runHost ({ "--version" }, folder.get(), Capture::stdoutOnly);
        ASSERT_EQ (version.exitCode, 0) << version.output;

        // The plug-in and the host are built from the one version the project declares.
        const auto info = runHost ({ "info", "--json" }, folder.get(), Capture::stdoutOnly);
        ASSERT_EQ (info.exitCode, 0) << info.output;
        EXPECT_EQ (version.output, "quorlin-host " + juce::JSON::parse (info.output)["version"].toString() + "\n");
    }
}
