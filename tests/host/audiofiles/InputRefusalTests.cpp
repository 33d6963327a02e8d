#include "HostTestSupport.h"
#include "TestBundle.h"

#include "audiofiles/AudioFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

// Inputs that cannot be rendered are refused before anything is written, with
// the reason as it is: the system's own for a file that cannot be opened, and
// what is in it for one whose samples are none.
namespace
{
    TEST (InputRefusal, AnInputThatCannotBeOpenedGivesTheSystemsReason)
    {
        const TemporaryFolder folder;
        const auto input = folder.file ("locked.wav"), output = folder.file ("out.wav");
        juce::String error;
        ASSERT_TRUE (QuorlinHost::writeWavFile (input, { juce::AudioBuffer<float> (2, 4800), 48000.0, 16 }, error)) << error;
        ASSERT_EQ (::chmod (input.getFullPathName().toRawUTF8(), 0), 0);
        ASSERT_EQ (::chmod (folder.get().getFullPathName().toRawUTF8(), 0777), 0);

        // The superuser may read any file: the host runs as nobody then.
        const HostForAnyUser copies (folder.get());
        juce::StringArray command;

        if (::geteuid() == 0)
            command.addArray ({ "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" });

        command.addArray ({ "env", "HOME=" + folder.get().getFullPathName(), copies.host.getFullPathName(), "render", input.getFullPathName(), "-o",
                            output.getFullPathName(), "--plugin", copies.bundle.getFullPathName() });
        const auto result = runProcess (command);

        EXPECT_EQ (result.exitCode, 1) << result.output;
        EXPECT_EQ (messageLines (result.output).joinIntoString ("\n"), "quorlin-host: cannot read " + input.getFullPathName() + ": Permission denied");
        EXPECT_FALSE (output.exists());
    }

    TEST (InputRefusal, AnInputOfNoSampleThatIsANumberIsRefused)
    {
        struct Case
        {
            const char* name;
            float value;
        };

        for (const auto& c : { Case { "nan.wav", std::numeric_limits<float>::quiet_NaN() }, Case { "infinite.wav", std::numeric_limits<float>::infinity() } })
        {
            SCOPED_TRACE (c.name);
            const TemporaryFolder folder;
            const auto input = folder.file (c.name), output = folder.file ("out.wav");
            juce::AudioBuffer<float> samples (2, 48000 * 3 + 7);

            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (samples.getWritePointer (ch), c.value, samples.getNumSamples());

            juce::String error;
            ASSERT_TRUE (QuorlinHost::writeWavFile (input, { samples, 48000.0, 32 }, error)) << error;

            for (const auto& extra : { juce::StringArray(), juce::StringArray { "--target-lufs", "-16" } })
            {
                auto args = juce::StringArray { "render", input.getFullPathName(), "-o", output.getFullPathName() };
                args.addArray (extra);
                const auto result = runHost (args, folder.get());
                EXPECT_EQ (result.exitCode, 1) << result.output;
                EXPECT_EQ (messageLines (result.output).joinIntoString ("\n"),
                           "quorlin-host: cannot read " + input.getFullPathName() + ": every sample in it is NaN or infinite, not a number (a damaged file?)");
                EXPECT_FALSE (output.exists());
                EXPECT_TRUE (folder.get().findChildFiles (juce::File::findFiles, false, ".*").isEmpty()) << "no part file";
            }
        }
    }
}
