/*
 * Runs the host's render and mix commands on a very quiet clip with loudness targets it cannot
 * reach, and checks that gain and limiting stay bounded and that the shortfall is reported. Each
 * case runs twice on the same input and output, once for the JSON report and once for the text.
 * The text is then compared with the JSON figures, so both runs must come to the same loudness.
 */
#include "HostTestSupport.h"
#include "TestBundle.h"

#include "audiofiles/AudioFiles.h"
#include "loudness/Loudness.h"
#include "signals/SpeechLikeSignal.h"

namespace
{
    TEST (TargetBound, AnAbsurdTargetIsHeldAtTheBoundAndReportedNotReached)
    {
        // A quiet clip: speech far down in the file, as a microphone left low records it.
        const TemporaryFolder folder;
        juce::String error;
        const auto in = folder.file ("quiet.wav");
        ASSERT_TRUE (QuorlinHost::writeWavFile (in, { QuorlinHost::makeSpeechLike (48000.0, 2, { -58.0f, -62.0f }, 2.0, 3), 48000.0, 24 }, error));

        // mix bounds its target gain as render does: the one track is the mix.
        struct Case
        {
            const char* command;
            const char* target;
            const char* output;
        };
        const Case cases[] { { "render", "0", "zero.wav" }, { "render", "-6", "six.wav" }, { "render", "0", "zero.mp3" }, { "mix", "0", "mixed.wav" }, { "mix", "0", "mixed.mp3" } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.command) + " " + c.target + " LUFS into " + c.output);
            const auto out = folder.file (c.output);
            const auto json = runHost ({ c.command, in.getFullPathName(), "-o", out.getFullPathName(), "--force", "--target-lufs", c.target, "--json" },
                                       folder.get(), Capture::stdoutOnly);
            ASSERT_EQ (json.exitCode, 0) << json.output;
            const auto report = juce::JSON::parse (json.output);

            EXPECT_LE ((double) report["gainDb"], 30.0 + 0.005) << json.output;
            // The half decibel is tolerance over the 12 dB that the text report names as the
            // limiter's most.
            EXPECT_LE ((double) report["limiterReductionDb"]["largest"], 12.0 + 0.5) << json.output;
            EXPECT_FALSE ((bool) report["targetReached"]) << json.output;

            const auto text = runHost ({ c.command, in.getFullPathName(), "-o", out.getFullPathName(), "--force", "--target-lufs", c.target },
                                       folder.get(), Capture::stdoutOnly);
            ASSERT_EQ (text.exitCode, 0) << text.output;
            // JUCE returns an empty string when the marker is absent, so a report without a target
            // line fails the checks below.
            const auto line = text.output.fromFirstOccurrenceOf ("  target: ", false, false).upToFirstOccurrenceOf ("\n", false, false);
            EXPECT_TRUE (line.contains ("not reached: ")) << text.output;
            // Either limit may be the one that stops the gain, so naming one of them is enough.
            EXPECT_TRUE (line.contains ("bound of +30.0 dB") || line.contains ("the limiter taking at most 12 dB")) << text.output;

            // The loudness it gives is the written file's.
            const auto after = juce::JSON::parse (json.output)["after"]["integratedLufs"].toString();
            // The text is matched to one decimal: a JSON loudness of -23.44 must end the line as
            // "giving -23.4 LUFS".
            EXPECT_TRUE (line.endsWith ("giving " + juce::String ((double) report["after"]["integratedLufs"], 1) + " LUFS")) << text.output << after;
        }
    }
}
