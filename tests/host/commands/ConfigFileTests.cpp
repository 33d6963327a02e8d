#include "HostTestSupport.h"
#include "TestBundle.h"

#include "audiofiles/AudioFiles.h"
#include "signals/SpeechLikeSignal.h"

namespace
{
    TEST (ConfigFile, DefaultsComeFromTheFileAndTheCommandLineWins)
    {
        const TemporaryFolder home;
        juce::String error;
        const auto in = home.file ("talk.wav");
        ASSERT_TRUE (QuorlinHost::writeWavFile (in, { QuorlinHost::makeSpeechLike (48000.0, 2, { -20.0f, -30.0f }, 1.5, 2), 48000.0, 24 }, error));
        const auto conf = home.file (".config/quorlin/host.conf");
        ASSERT_TRUE (conf.getParentDirectory().createDirectory());
        ASSERT_TRUE (conf.replaceWithText ("# defaults\n"
                                           "[render]\n"
                                           "--target-lufs ebu-r128   # broadcast\n"
                                           "--json\n"
                                           "[analyse]\n"
                                           "--level-voices\n"));

        const auto byFile = runHost ({ "render", in.getFullPathName(), "-o", home.file ("a.wav").getFullPathName() }, home.get(), Capture::stdoutOnly);
        ASSERT_EQ (byFile.exitCode, 0) << byFile.output;
        EXPECT_EQ ((double) juce::JSON::parse (byFile.output)["targetLufs"], -23.0) << byFile.output;

        const auto overridden = runHost ({ "render", in.getFullPathName(), "-o", home.file ("b.wav").getFullPathName(), "--target-lufs=-16" },
                                         home.get(), Capture::stdoutOnly);
        ASSERT_EQ (overridden.exitCode, 0) << overridden.output;
        EXPECT_EQ ((double) juce::JSON::parse (overridden.output)["targetLufs"], -16.0) << overridden.output;

        // Each command takes its own section only.
        const auto analysed = runHost ({ "analyse", in.getFullPathName() }, home.get(), Capture::stdoutOnly);
        ASSERT_EQ (analysed.exitCode, 0) << analysed.output;
        EXPECT_TRUE (analysed.output.contains ("level voices would apply")) << analysed.output;

        struct Case
        {
            const char* text;
            const char* message;
        };
        const Case broken[] {
            { "[render]\n--target-lfus -16\n", "unknown option --target-lfus in " },
            { "[render]\nlevel-voices\n", "host.conf:2: \"level-voices\" is not an option" },
        };

        for (const auto& c : broken)
        {
            SCOPED_TRACE (c.text);
            ASSERT_TRUE (conf.replaceWithText (c.text));
            const auto result = runHost ({ "render", in.getFullPathName(), "-o", home.file ("c.wav").getFullPathName() }, home.get());
            EXPECT_EQ (result.exitCode, 1);
            EXPECT_TRUE (result.output.contains (c.message)) << result.output;
            EXPECT_TRUE (result.output.contains (conf.getFullPathName())) << result.output;
            EXPECT_FALSE (home.file ("c.wav").exists());
        }
    }
}
